#pragma once

#include "customers/customersearch.h"

#include <QObject>
#include <QString>

#include <memory>

class QLineEdit;
class QTableWidget;
class QWidget;
class QTimer;
class TDbEng;
class TFHaku;

// The customer search as the user drives it: typing in `field` runs the search after a pause
// (TCustomerSearch::PauseMs) and lists at most a page of rows in `grid` (number, name, phone,
// mobile, e-mail, street, post office, the matched parts in bold). Down moves from the field
// into the list; Return in either, or a double click, chooses a row (the field chooses the
// current row, else the first); Escape in the list returns to the field. A query too short to
// search and a search without the index (a scan) are told through note(); errors of the data
// layer reach the caller's error report. Used by the main window's search field and by the
// customer lookup's search mode.
class TCustomerSearchView : public QObject
{
    Q_OBJECT

public:
    // The hint shown for a query too short to search.
    static QString shortHint();
    // The note shown when the search had to scan.
    static QString scanNote();

    // The customer lookup's search mode: a result list with a note line under it, fed by the
    // dialog's search box; a chosen row ends the dialog with its number and the values of the
    // dialog's return fields (AsNo, AsNimi, PuhNo, MatkaPuh, Email1, KatuOsoite1,
    // PostiToimiPaikka; any other field returns empty).
    static QWidget* lookupMode(TFHaku* dialog, TDbEng* db);

    // `page`: while it is hidden (another mode of the window in front) the view ignores the
    // field; none: the view always serves the field.
    TCustomerSearchView(TDbEng* db, QLineEdit* field, QTableWidget* grid, QObject* parent = nullptr,
                        QWidget* page = nullptr);
    ~TCustomerSearchView() override;

    // The rows listed now.
    const QList<TCustomerSearch::Row>& rows() const { return m_rows; }
    // Runs the search for the field's text at once (the pause's end).
    void search();

signals:
    // A row was chosen: its number as stored (padded) and as shown.
    void chosen(const QString& storedAsNo, const TCustomerSearch::Row& row);
    // The status text: the short-query hint, the scan note, or empty.
    void note(const QString& text);
    // The list was filled (rows may be none) or emptied.
    void listed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(int row);

    TDbEng* m_db;
    QLineEdit* m_field;
    QTableWidget* m_grid;
    QWidget* m_page;
    QTimer* m_pause;
    std::unique_ptr<TCustomerSearch> m_search;
    QList<TCustomerSearch::Row> m_rows;
};
