#pragma once

#include "customers/pagestore.h"
#include "db/rowimage.h"

#include <QWidget>

#include <memory>

class CustomerPageHost;
class QAbstractItemDelegate;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class TDBMouseGrid;
class TLookUpDlg;
class TTable;
class TTableModel;

namespace Ui {
class ContactLogPage;
}

// The customer window's contact log page (ASIYHTEYS): the grid of the entries the logged-in
// user may see of the loaded customer and the editor of one entry, and below them the messages
// the send ledger holds for the customer's address (read from the ledger each time). A double click
// or a right click on the grid loads an entry; the editor otherwise stands at a new entry taken now
// by the logged-in user, with the customer's telephone number.
class ContactLogPage : public QWidget
{
    Q_OBJECT

public:
    explicit ContactLogPage(QWidget* parent = nullptr);
    ~ContactLogPage() override;

    // Ties the page to its window; before any other call and before the window translates.
    void attach(CustomerPageHost& host);

    void CloseGrid();
    // The contact log of the customer, and the mail the send ledger holds for their address.
    void RangeYhteydet(const QString& customerNo);
    void RangePostit(const QString& customerNo);

    void NewYhteys();
    void LoadYhteys(const QString& customerNo, const QString& entryNo);
    void BBtnYhteysUusiClick() { NewYhteys(); }
    void BBtnYhteysTalletaClick();
    void BBtnYhteysPoistaClick();
    void BBtnYhteysLisaaAikaClick();
    void BBtnYhteysYhtHenkiloHakuClick();
    void BBtnYhteysYhteydenottajaClick();
    void DBGridYhteysDblClick();

    // What Return in the page's fields presses: the page's own "Talleta".
    QPushButton* saveButton() const;
    // Before a save: the focused date takes its text, or refuses it with a message and keeps
    // the focus (false).
    bool takeFocusedInput();
    // The editor holds text typed since it was reset or loaded.
    bool entryTyped() const { return screenEntry() != m_shownEntry; }

    // The editor's entry number and the state remembered at loading.
    QString contactNumber() const { return m_yhteysNo; }
    int rememberedState() const { return m_rememberedState; }
    // The editor as an entry saved by the logged-in user, before the save rules.
    ContactEntry screenEntry() const;

    TDBMouseGrid* DBGridYhteys() const;
    QTableWidget* SGPostit() const;
    QPlainTextEdit* REdtYhteys() const;
    TTable* TblYhteydetHaku() const { return m_tblYhteydetHaku; }
    TLookUpDlg* LookUpKayttaja() const { return m_lookUpKayttaja; }

private:
    void applyGridWidths();

    std::unique_ptr<Ui::ContactLogPage> ui;
    CustomerPageHost* m_host = nullptr;
    TTable* m_tblYhteydetHaku = nullptr;
    TTableModel* m_dsYhteydet = nullptr;
    QAbstractItemDelegate* m_calcTila = nullptr;
    QAbstractItemDelegate* m_calcTapa = nullptr;
    TLookUpDlg* m_lookUpKayttaja = nullptr;
    QString m_yhteysNo;
    int m_yhteysYHNo = 0;
    QString m_yhteysOttajaTunnus;
    TRowImage m_yhteysRow;
    int m_rememberedState = 0;
    ContactEntry m_shownEntry;
};
