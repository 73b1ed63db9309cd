/*
 * Implements the radio group on a QGroupBox. A QButtonGroup whose button ids are the item indices
 * holds the selection, and a grid layout places the buttons. rebuild recreates every button from
 * m_items and keeps the checked index when it still fits.
 */
#include "components/radiogroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

TRadioGroup::TRadioGroup(QWidget* parent)
    : QGroupBox(parent), m_group(new QButtonGroup(this)), m_layout(new QGridLayout(this))
{
    m_group->setExclusive(true);
    m_layout->setContentsMargins(6, 2, 6, 2);
    m_layout->setSpacing(0);
    // The id is the item index given in rebuild, so it serves directly as the new ItemIndex.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        emit ItemIndexChanged(id);
        emit Click();
    });
}

void TRadioGroup::SetItems(const QStringList& items)
{
    const int old = ItemIndex();
    m_items = items;
    rebuild();
    // With 3 items and item 2 selected, replacing them with 2 items leaves 2 not below Count.
    // SetItemIndex(-1) then clears the selection.
    SetItemIndex(old < Count() ? old : -1);
}

void TRadioGroup::SetItem(int index, const QString& text)
{
    if (index < 0 || index >= Count())
        return;
    m_items[index] = text;
    m_buttons[index]->setText(text);
}

int TRadioGroup::ItemIndex() const
{
    return m_group->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    const int old = ItemIndex();
    if (index >= 0 && index < Count()) {
        m_buttons[index]->setChecked(true);
    } else if (QAbstractButton* checked = m_group->checkedButton()) {
        // An exclusive group never unchecks its last button by itself.
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
    // The signal is emitted only on a real change, which covers both checking a button and
    // clearing the selection.
    if (ItemIndex() != old)
        emit ItemIndexChanged(ItemIndex());
}

void TRadioGroup::SetColumns(int columns)
{
    m_columns = qMax(1, columns);
    rebuild();
}

QRadioButton* TRadioGroup::Button(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

void TRadioGroup::rebuild()
{
    const int checked = ItemIndex();
    for (QRadioButton* b : std::as_const(m_buttons)) {
        m_group->removeButton(b);
        delete b;
    }
    m_buttons.clear();
    // Rows are rounded up and filled column by column. Five items in 2 columns give 3 rows, so
    // item 4 goes to row 1, column 1. With no items, rows is 0 and the loop never runs.
    const int rows = (Count() + m_columns - 1) / m_columns;
    for (int i = 0; i < Count(); ++i) {
        auto* b = new QRadioButton(m_items[i], this);
        m_group->addButton(b, i);
        m_layout->addWidget(b, rows ? i % rows : 0, rows ? i / rows : 0);
        m_buttons << b;
    }
    if (checked >= 0 && checked < Count())
        m_buttons[checked]->setChecked(true);
}
