/*
 * Turns a QListWidget into a check list. fill() replaces its items with unticked checkable ones,
 * and checkedTexts() collects the ticked texts in row order. layoutColumns() sets up wrapped
 * top-to-bottom columns sized from the viewport's current width.
 */
#include "mail/checklist.h"

#include <QListWidget>

namespace checklist {

namespace {
constexpr int kRowHeight = 20;
} // namespace

void fill(QListWidget* list, const QStringList& names)
{
    list->clear();
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

QStringList checkedTexts(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            texts.append(list->item(i)->text());
    }
    return texts;
}

void layoutColumns(QListWidget* list, int columns)
{
    list->setFlow(QListView::TopToBottom);
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    list->setUniformItemSizes(true);
    // Worked: a 300-pixel viewport in 3 columns gives cells 100 wide; 90 in 3 would give 30,
    // raised to 40.
    const int width = qMax(40, list->viewport()->width() / columns);
    list->setGridSize(QSize(width, kRowHeight));
}

} // namespace checklist
