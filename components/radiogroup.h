#pragma once

#include <QGroupBox>
#include <QList>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QRadioButton;
class QGridLayout;

// A radio group: a captioned frame with one radio button per item and one selected item
// (ItemIndex, -1 = none). Items are laid out top to bottom, in Columns columns.
// Click() is emitted when the user selects an item (not when ItemIndex is set from code).
class TRadioGroup : public QGroupBox
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex NOTIFY ItemIndexChanged)
    Q_PROPERTY(int Columns READ Columns WRITE SetColumns)

public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    QString Caption() const { return title(); }
    void SetCaption(const QString& caption) { setTitle(caption); }

    QStringList Items() const { return m_items; }
    // Replaces the items; the selection goes to none when it no longer fits.
    void SetItems(const QStringList& items);
    // Changes the caption of one item (translation); out of range: nothing.
    void SetItem(int index, const QString& text);
    int Count() const { return int(m_items.size()); }

    int ItemIndex() const;
    // -1 (or any value outside the items) selects none.
    void SetItemIndex(int index);

    int Columns() const { return m_columns; }
    void SetColumns(int columns);

    // The radio button of item `index` (tests, focus), nullptr when out of range.
    QRadioButton* Button(int index) const;

signals:
    void Click();
    void ItemIndexChanged(int index);

private:
    void rebuild();

    QStringList m_items;
    int m_columns = 1;
    QButtonGroup* m_group;
    QGridLayout* m_layout;
    QList<QRadioButton*> m_buttons;
};
