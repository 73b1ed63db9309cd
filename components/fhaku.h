#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QLineEdit;
class QTableView;
class TBrkApart;
class TRadioGroup;
class TTable;
class TTableModel;

namespace Ui {
class FHaku;
}

// The lookup dialog's window ("Tietokantahaku"), created by TLookUpDlg::Execute for one call.
// PanelHaku on top (LbHaku, EdtHaku, RGOrder), the read-only grid DBLookUp over the table
// TbleHaku below. Public so that Execute and tests reach the parts.
class TFHaku : public QDialog
{
    Q_OBJECT

public:
    explicit TFHaku(QWidget* parent = nullptr);
    ~TFHaku() override;

    QFrame* PanelHaku() const;
    QLabel* LbHaku() const;
    QLineEdit* EdtHaku() const;
    TRadioGroup* RGOrder() const;
    QTableView* DBLookUp() const;
    TTable* TbleHaku() const { return m_tbleHaku; }
    TTableModel* DSHaku() const { return m_dsHaku; }
    TBrkApart* BreakAPart() const { return m_breakAPart; }

    // Window state handed over by Execute.
    bool Ready() const { return m_ready; }
    void SetReady(bool ready) { m_ready = ready; }
    QString ChosenValue() const { return m_chosenValue; }
    void SetChosenValue(const QString& value) { m_chosenValue = value; }
    QString LookupField() const { return m_lookupField; }
    void SetLookupField(const QString& field) { m_lookupField = field; }
    QStringList& Orders() { return m_orders; }
    QStringList& RetFields() { return m_retFields; }
    QStringList& RetValues() { return m_retValues; }
    QStringList& RangeFields() { return m_rangeFields; }
    QStringList& RangeValues() { return m_rangeValues; }

    // Enables the search box when every field of the selected order is a string field.
    void EnableEdtHaku();
    // Restricts the rows: the range fields' values (when a key range is given) and the rows
    // whose search field begins with `text`.
    void SetKeyRange(const QString& text);
    // The grid after the table was opened or its rows changed: back on the first row.
    void SyncGridToTable();

    // Picks the grid's current row and closes (what Enter and a double-click do).
    void ChooseCurrent();

    // A search mode of its own beside the orders: selecting item `index` of RGOrder shows the
    // widget `make` builds (once, on first use) in place of the grid, and the search box feeds
    // that widget instead of narrowing the table.
    void SetSearchMode(int index, std::function<QWidget*(TFHaku*)> make);
    bool InSearchMode() const;
    QWidget* SearchWidget() const { return m_searchWidget; }
    // Ends the dialog with a row the search mode found: its lookup value and return values.
    void ChooseFound(const QString& value, const QStringList& retValues);

    // Handlers.
    void EdtHakuChange();
    void RGOrderClick();
    void DBLookUpDblClick();

    // Runs FormClose on every close, whichever way.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormClose();
    QString selectedOrder() const;
    bool hasKeyRange() const;

    std::unique_ptr<Ui::FHaku> m_ui;
    TTable* m_tbleHaku;
    TTableModel* m_dsHaku;
    TBrkApart* m_breakAPart;
    bool m_ready = false;
    bool m_closed = false;
    QString m_chosenValue;
    QString m_lookupField;
    QStringList m_orders;
    QStringList m_retFields;
    QStringList m_retValues;
    QStringList m_rangeFields;
    QStringList m_rangeValues;
    int m_searchIndex = -1;
    std::function<QWidget*(TFHaku*)> m_makeSearch;
    QWidget* m_searchWidget = nullptr;
    bool m_found = false;
};
