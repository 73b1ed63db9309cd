/*
 * Shows one customer's memo pages in a read-only grid and edits one page at a time, saving and
 * deleting through the host's CustomerPagesStore. attach builds the grid's table and model and
 * wires the buttons, so it must run before OpenGrid, NewMuistio or any handler. The editor holds
 * either a new page, with an invalid m_muistioRow and a number proposed by nextNumber, or a loaded
 * page, with the row image loadMemo read. The store uses that row image to refuse writes over a
 * row changed elsewhere. m_shownMemo records the editable fields after each reset or load, and
 * entryTyped compares against it.
 */
#include "customers/memopage.h"
#include "ui_memopage.h"

#include "app/msgwin.h"
#include "components/appmessagebox.h"
#include "components/dbmgrid.h"
#include "components/errorreport.h"
#include "components/wdef.h"
#include "config/appcontext.h"
#include "customers/pagehost.h"
#include "customers/pagewidgets.h"
#include "db/table.h"
#include "db/tablemodel.h"

#include <QPlainTextEdit>

using namespace Qt::StringLiterals;
using namespace customerpages;

namespace {

const QList<GridColumn>& memoColumns()
{
    // Field name, heading and width of each grid column, built once and shared by showColumns and
    // every applyGridWidths call.
    static const QList<GridColumn> cols = {{"Aika", u"Aika"_s, 150},
                                           {"KirjoittajaNimi", u"Yhteydenottaja"_s, 140},
                                           {"YHNimi", u"Yhteyshenkilö"_s, 140}};
    return cols;
}

} // namespace

BillingMemoPage::BillingMemoPage(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::MemoPage>())
{
    ui->setupUi(this);
}

BillingMemoPage::~BillingMemoPage()
{
    // The grid's table goes after the grid: its last reset must not reach this page.
    if (m_dsMuistio)
        m_dsMuistio->disconnect(this);
}

void BillingMemoPage::attach(CustomerPageHost& host)
{
    m_host = &host;
    // The page owns the table and opens it read-only; OpenGrid gives SetRange one key value, the
    // stored customer number.
    m_tblMuistioHaku = new TTable(host.pageContext().db, u"ASIMUIST"_s, this);
    m_tblMuistioHaku->setObjectName(u"TblMuistioHaku"_s);
    m_tblMuistioHaku->SetReadOnly(true);
    m_tblMuistioHaku->SetIndexName(u"idxAsNoAika"_s);
    showColumns(m_tblMuistioHaku, memoColumns());
    m_dsMuistio = new TTableModel(m_tblMuistioHaku, this);
    setupGrid(ui->DBGridMuistio, m_dsMuistio);
    // Widths are applied again on each model reset, and once now for the grid as it stands.
    connect(m_dsMuistio, &QAbstractItemModel::modelReset, this,
            [this] { applyGridWidths(ui->DBGridMuistio, m_dsMuistio, memoColumns()); });
    applyGridWidths(ui->DBGridMuistio, m_dsMuistio, memoColumns());
    setInfoColour(ui->EdtMuistioAika);
    setInfoColour(ui->EdtMuistioKirjoittaja);
    setupMemoEditor(ui->REdtMuistio);

    connect(ui->BBtnMuistioUusi, &QPushButton::clicked, this,
            guard(this, &BillingMemoPage::BBtnMuistioUusiClick));
    // With TabFocus a mouse click on the button does not take the focus, so the field being edited
    // keeps it; only Tab moves the focus to the button.
    ui->BBtnMuistioTalleta->setFocusPolicy(Qt::TabFocus);
    connect(ui->BBtnMuistioTalleta, &QPushButton::clicked, this,
            guard(this, &BillingMemoPage::BBtnMuistioTalletaClick));
    connect(ui->BBtnMuistioPoista, &QPushButton::clicked, this,
            guard(this, &BillingMemoPage::BBtnMuistioPoistaClick));
    connect(ui->BBtnLisaaAika, &QPushButton::clicked, this,
            guard(this, &BillingMemoPage::BBtnLisaaAikaClick));
    connect(ui->BBtnYhteyshenkiloHaku, &QPushButton::clicked, this,
            guard(this, &BillingMemoPage::BBtnYhteyshenkiloHakuClick));
    // A double click and a right click both load the row at the grid's current index.
    connect(ui->DBGridMuistio, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { DBGridMuistioDblClick(); }); });
    connect(ui->DBGridMuistio, &TDBMouseGrid::rightMouseClick, this,
            guard(this, &BillingMemoPage::DBGridMuistioDblClick));
}

TDBMouseGrid* BillingMemoPage::DBGridMuistio() const
{
    return ui->DBGridMuistio;
}

QPushButton* BillingMemoPage::saveButton() const
{
    return ui->BBtnMuistioTalleta;
}

QStringList BillingMemoPage::shownMemo() const
{
    return {QString::number(m_muistioYHNo), ui->EdtMuistioYhteysHenkilo->text(),
            ui->REdtMuistio->toPlainText()};
}

QPlainTextEdit* BillingMemoPage::REdtMuistio() const
{
    return ui->REdtMuistio;
}

void BillingMemoPage::OpenGrid()
{
    // Closing first means a customer change never leaves the previous customer's rows shown, and
    // with no customer loaded the grid stays closed.
    m_tblMuistioHaku->Close();
    const QString customer = m_host->pagesCustomer();
    if (customer.isEmpty())
        return;
    m_tblMuistioHaku->Open();
    m_tblMuistioHaku->SetRange({customer}, {customer});
}

void BillingMemoPage::CloseGrid()
{
    m_tblMuistioHaku->Close();
}

void BillingMemoPage::NewMuistio(bool closeGrid)
{
    // The "Uusi" button passes false and keeps the grid open; save and delete pass true and reopen
    // the grid with OpenGrid afterwards.
    if (closeGrid)
        m_tblMuistioHaku->Close();
    const QString customer = m_host->pagesCustomer();
    // The number is one past the customer's highest stored memo number, so a last stored 7 gives
    // "8". It is only a proposal: writeRow moves past it when another workstation takes it first.
    // It is empty when no customer is loaded.
    m_muistioNo = customer.isEmpty()
                      ? QString()
                      : m_host->pagesStore().nextNumber(CustomerPagesStore::Page::Memo, customer);
    ui->EdtMuistioYhteysHenkilo->clear();
    m_muistioYHNo = 0;
    ui->EdtMuistioAika->setText(momentText(QDateTime::currentDateTime()));
    ui->EdtMuistioKirjoittaja->setText(m_host->pageContext().login.fullName);
    ui->REdtMuistio->clear();
    ui->REdtMuistio->setReadOnly(false);
    // An invalid row image makes the store append a new row instead of editing one, and there is
    // nothing stored to delete, so Poista is disabled.
    m_muistioRow = TRowImage();
    ui->BBtnMuistioTalleta->setEnabled(true);
    ui->BBtnMuistioPoista->setEnabled(false);
    // The record is taken after every field is set, so entryTyped starts out false.
    m_shownMemo = shownMemo();
}

void BillingMemoPage::LoadMuistio(const QString& customerNo, const QString& pageNo)
{
    MemoPage m;
    TRowImage row;
    // When the page cannot be found, the editor stays as it was.
    if (!m_host->pagesStore().loadMemo(customerNo, pageNo, &m, &row))
        return;
    m_muistioNo = m.no;
    ui->EdtMuistioKirjoittaja->setText(m.kirjoittajaNimi);
    ui->EdtMuistioYhteysHenkilo->setText(m.yhNimi);
    m_muistioYHNo = m.yhNo;
    ui->REdtMuistio->setPlainText(m.muistio);
    ui->REdtMuistio->setReadOnly(false);
    ui->EdtMuistioAika->setText(momentText(m.aika));
    // saveMemo and removeLoaded compare the row as read against the stored row to detect changes
    // made elsewhere.
    m_muistioRow = row;
    ui->BBtnMuistioPoista->setEnabled(true);
    m_shownMemo = shownMemo();
}

void BillingMemoPage::DBGridMuistioDblClick()
{
    const QModelIndex current = ui->DBGridMuistio->currentIndex();
    if (!current.isValid() || !m_tblMuistioHaku->Active())
        return;
    // Moves the table's cursor to the clicked row, so FieldByName below reads that row and not the
    // previously current one.
    m_dsMuistio->SetCurrentRow(current.row());
    if (m_tblMuistioHaku->IsEmpty())
        return;
    const QString no = m_tblMuistioHaku->FieldByName(u"No"_s)->AsString();
    if (m_host->customerNumberText().isEmpty() || DelSpaces(no).isEmpty())
        return;
    // The page is looked up by the stored customer number, not by the number typed on the basic
    // data page.
    LoadMuistio(m_host->pagesCustomer(), no);
}

MemoPage BillingMemoPage::screenMemo(const QDateTime& moment) const
{
    // The writer and the user id come from the login and not from the loaded page, and the caller
    // passes the time. A save of an edited page therefore rewrites its writer and its time.
    const LoginState& login = m_host->pageContext().login;
    MemoPage m;
    m.no = m_muistioNo;
    m.yhNo = m_muistioYHNo;
    m.yhNimi = ui->EdtMuistioYhteysHenkilo->text();
    m.aika = moment;
    m.kirjoittajaNimi = login.fullName;
    m.tunnus = login.loggedInUserId;
    m.muistio = ui->REdtMuistio->toPlainText();
    return m;
}

void BillingMemoPage::BBtnMuistioTalletaClick()
{
    const QString customer = m_host->pagesCustomer();
    // A number typed on the basic data page is not enough; the customer must also be loaded.
    if (DelSpaces(m_host->customerNumberText()).isEmpty() || customer.isEmpty()) {
        showMessageBox(m_host->pageText(u"MdiCUpdAsi.C05"_s, u"Asiakasnumero tyhjä!"_s), QString(),
                       QMessageBox::Information, QMessageBox::Ok);
        return;
    }
    // A false saved covers a row changed elsewhere, a customer row that could not be held, and
    // exhausted number attempts. All of these get the same report, and the editor keeps its text.
    if (!m_host->pagesStore()
             .saveMemo(customer, screenMemo(QDateTime::currentDateTime()), m_muistioRow)
             .saved) {
        m_host->reportChangedElsewhere();
        return;
    }
    // After a save the editor starts a fresh page and the grid reopens with the saved row in it.
    NewMuistio(true);
    OpenGrid();
}

void BillingMemoPage::BBtnMuistioPoistaClick()
{
    const QString customer = m_host->pagesCustomer();
    // Only a loaded page can be deleted: a new page has a proposed number but an invalid row
    // image.
    if (m_host->customerNumberText().isEmpty() || customer.isEmpty() || m_muistioNo.isEmpty() ||
        !m_muistioRow.IsValid())
        return;
    const CustomerPagesStore& store = m_host->pagesStore();
    // A page that is already gone is not asked about; the editor is simply reset.
    if (store.exists(CustomerPagesStore::Page::Memo, customer, m_muistioNo)) {
        if (!ConfirmMessage(
                m_host->pageText(u"MdiCUpdAsi.C06"_s, u"Poistetaanko muutosrivin tiedot?"_s)))
            return;
        // Another workstation may have reused the number: only the page shown goes.
        if (store.removeLoaded(CustomerPagesStore::Page::Memo, m_muistioRow) ==
            CustomerPagesStore::RemoveResult::ChangedElsewhere) {
            // The row is still there but differs from what was loaded, so the editor and the grid
            // stay as they are. Removed and Gone both go on to the reset below.
            m_host->reportChangedElsewhere();
            return;
        }
    }
    NewMuistio(true);
    OpenGrid();
}

void BillingMemoPage::BBtnLisaaAikaClick()
{
    insertMoment(ui->REdtMuistio);
}

void BillingMemoPage::BBtnYhteyshenkiloHakuClick()
{
    int no = 0;
    QString name;
    // A cancelled pick leaves the contact person's number and name unchanged.
    if (!m_host->pickContactPerson(&no, &name))
        return;
    m_muistioYHNo = no;
    ui->EdtMuistioYhteysHenkilo->setText(name);
}
