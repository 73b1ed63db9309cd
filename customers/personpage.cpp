/*
 * The contact persons page keeps a read-only ASIYHTHE table, ranged to the host's customer, behind
 * a grid, plus an editor for one person. attach builds the table, model and connections and must
 * run first. A double click on the grid loads a row through the host's CustomerPagesStore together
 * with its row image. A save or delete hands that image back, so the store writes only over the
 * row as it was read. After each successful save or delete, the editor resets to the next free
 * number and the grid is reopened; m_shownPerson holds the editor as reset or loaded, which is
 * what entryTyped compares against.
 */
#include "customers/personpage.h"
#include "ui_personpage.h"

#include "app/msgwin.h"
#include "components/dbmgrid.h"
#include "components/errorreport.h"
#include "components/lookup.h"
#include "config/appcontext.h"
#include "customers/pagehost.h"
#include "customers/pagewidgets.h"
#include "db/table.h"
#include "db/tablemodel.h"

using namespace Qt::StringLiterals;
using namespace customerpages;

namespace {

const QList<GridColumn>& personColumns()
{
    // The grid's columns in display order, each with its field, title and width in pixels.
    static const QList<GridColumn> cols = {{"Nimi", {}, 165},
                                           {"Osasto", {}, 75},
                                           {"PostiNo", u"Postino"_s, 0},
                                           {"PostiToimiPaikka", u"Postitoimipaikka"_s, 95},
                                           {"Osoite1", u"Osoite 1"_s, 0},
                                           {"Osoite2", u"Osoite 2"_s, 0}};
    return cols;
}

} // namespace

ContactPersonsPage::ContactPersonsPage(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::PersonPage>())
{
    ui->setupUi(this);
}

// m_dsYH is still null when attach never ran. Only the page's own connections to the model are cut
// here.
ContactPersonsPage::~ContactPersonsPage()
{
    // The grid's table goes after the grid: its last reset must not reach this page.
    if (m_dsYH)
        m_dsYH->disconnect(this);
}

void ContactPersonsPage::attach(CustomerPageHost& host)
{
    m_host = &host;
    // The table and model are children of the page and go with it. OpenGrid ranges the table on
    // the customer under this index.
    m_tblYHHaku = new TTable(host.pageContext().db, u"ASIYHTHE"_s, this);
    m_tblYHHaku->setObjectName(u"TblYHHaku"_s);
    m_tblYHHaku->SetReadOnly(true);
    m_tblYHHaku->SetIndexName(u"FF$PRIMARY"_s);
    showColumns(m_tblYHHaku, personColumns());
    m_dsYH = new TTableModel(m_tblYHHaku, this);
    setupGrid(ui->DBYHGrid, m_dsYH);
    // Each reset lays the header out anew, so order and widths are applied after every reset as
    // well as once now.
    connect(m_dsYH, &QAbstractItemModel::modelReset, this,
            [this] { applyGridWidths(ui->DBYHGrid, m_dsYH, personColumns()); });
    applyGridWidths(ui->DBYHGrid, m_dsYH, personColumns());
    setInfoColour(ui->EdtYHNo);

    connect(ui->BBtnYHUusi, &QPushButton::clicked, this,
            guard(this, &ContactPersonsPage::BBtnYHUusiClick));
    // A click leaves the focus in the field, so the save takes it in as Return does.
    ui->BBtnYHTalleta->setFocusPolicy(Qt::TabFocus);
    connect(ui->BBtnYHTalleta, &QPushButton::clicked, this, [this] {
        guarded([this] {
            // takeFocusedInput first runs the post code field's exit, so a code still being typed
            // fills the post office before screenPerson reads the fields.
            if (takeFocusedInput())
                BBtnYHTalletaClick();
        });
    });
    connect(ui->BBtnYHPoista, &QPushButton::clicked, this,
            guard(this, &ContactPersonsPage::BBtnYHPoistaClick));
    connect(ui->BBtnYHPostiNoHaku, &QPushButton::clicked, this,
            guard(this, &ContactPersonsPage::BBtnYHPostiNoHakuClick));
    connect(ui->DBYHGrid, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { DBYHGridDblClick(); }); });
    // Lets eventFilter notice when the post code field is left, so it can fill in the post office.
    ui->EdtYHPostiNo->installEventFilter(this);
}

TDBMouseGrid* ContactPersonsPage::DBYHGrid() const
{
    return ui->DBYHGrid;
}

QPushButton* ContactPersonsPage::saveButton() const
{
    return ui->BBtnYHTalleta;
}

bool ContactPersonsPage::takeFocusedInput()
{
    // Both checks must hold: the field is the page's focus widget and it really has focus. A page
    // whose window is inactive runs no exit.
    if (focusWidget() == ui->EdtYHPostiNo && ui->EdtYHPostiNo->hasFocus())
        EdtYHPostiNoExit();
    // Always true, so a save always follows.
    return true;
}

QString ContactPersonsPage::personNumber() const
{
    return ui->EdtYHNo->text();
}

void ContactPersonsPage::OpenGrid()
{
    // Closed first, so with no customer the grid stays closed and empty.
    m_tblYHHaku->Close();
    const QString customer = m_host->pagesCustomer();
    if (customer.isEmpty())
        return;
    m_tblYHHaku->Open();
    // The same start and end key limits the rows to this customer.
    m_tblYHHaku->SetRange({customer}, {customer});
}

void ContactPersonsPage::CloseGrid()
{
    m_tblYHHaku->Close();
}

void ContactPersonsPage::NewYhteysHenkilo(bool closeGrid)
{
    // With false (the "Uusi" button) the grid stays as it is.
    if (closeGrid)
        m_tblYHHaku->Close();
    const QString customer = m_host->pagesCustomer();
    // With no customer the number field is left empty. Otherwise it gets the store's next number
    // for this customer.
    ui->EdtYHNo->setText(customer.isEmpty() ? QString()
                                            : m_host->pagesStore().nextNumber(
                                                  CustomerPagesStore::Page::Persons, customer));
    for (QLineEdit* e :
         {ui->EdtYHNimi, ui->EdtYHOsasto, ui->EdtYHOsoite1, ui->EdtYHOsoite2, ui->EdtYHPostiNo,
          ui->EdtYHPostiToimiPaikka, ui->EdtYHTeksti1, ui->EdtYHTeksti2})
        e->clear();
    // An invalid row image marks the editor as a new row, so the next save inserts.
    m_yhRow = TRowImage();
    ui->BBtnYHTalleta->setEnabled(true);
    // Delete stays off until a row is loaded.
    ui->BBtnYHPoista->setEnabled(false);
    // Taken after the clearing, so entryTyped reports only what is typed from here on.
    m_shownPerson = screenPerson();
}

void ContactPersonsPage::LoadYhteysHenkilo(const QString& customerNo, const QString& personNo)
{
    ContactPerson p;
    TRowImage row;
    // A row that is not found leaves the editor showing what it showed before.
    if (!m_host->pagesStore().loadPerson(customerNo, personNo, &p, &row))
        return;
    ui->EdtYHNo->setText(p.yhNo);
    ui->EdtYHNimi->setText(p.nimi);
    ui->EdtYHOsasto->setText(p.osasto);
    ui->EdtYHOsoite1->setText(p.osoite1);
    ui->EdtYHOsoite2->setText(p.osoite2);
    ui->EdtYHPostiNo->setText(p.postiNo);
    ui->EdtYHPostiToimiPaikka->setText(p.postiToimiPaikka);
    ui->EdtYHTeksti1->setText(p.teksti1);
    ui->EdtYHTeksti2->setText(p.teksti2);
    // The image as read goes with the next save or delete, so the store can tell whether the row
    // changed elsewhere.
    m_yhRow = row;
    ui->BBtnYHPoista->setEnabled(true);
    m_shownPerson = screenPerson();
}

void ContactPersonsPage::DBYHGridDblClick()
{
    const QModelIndex current = ui->DBYHGrid->currentIndex();
    if (!current.isValid() || !m_tblYHHaku->Active())
        return;
    // The model's current row follows the grid's selection first, so YHNo is read from the clicked
    // row.
    m_dsYH->SetCurrentRow(current.row());
    if (m_tblYHHaku->IsEmpty())
        return;
    LoadYhteysHenkilo(m_host->pagesCustomer(), m_tblYHHaku->FieldByName(u"YHNo"_s)->AsString());
}

ContactPerson ContactPersonsPage::screenPerson() const
{
    ContactPerson p;
    p.yhNo = ui->EdtYHNo->text();
    p.nimi = ui->EdtYHNimi->text();
    p.osasto = ui->EdtYHOsasto->text();
    p.osoite1 = ui->EdtYHOsoite1->text();
    p.osoite2 = ui->EdtYHOsoite2->text();
    p.postiNo = ui->EdtYHPostiNo->text();
    p.postiToimiPaikka = ui->EdtYHPostiToimiPaikka->text();
    p.teksti1 = ui->EdtYHTeksti1->text();
    p.teksti2 = ui->EdtYHTeksti2->text();
    return p;
}

void ContactPersonsPage::BBtnYHTalletaClick()
{
    const QString customer = m_host->pagesCustomer();
    if (customer.isEmpty())
        return;
    // saved is false when the row changed elsewhere since the load. The editor keeps its text, so
    // nothing typed is lost.
    if (!m_host->pagesStore().savePerson(customer, screenPerson(), m_yhRow).saved) {
        m_host->reportChangedElsewhere();
        return;
    }
    // On success the editor moves to a new person at the next number, and the grid is reopened to
    // show the written row.
    NewYhteysHenkilo(true);
    OpenGrid();
}

void ContactPersonsPage::BBtnYHPoistaClick()
{
    const QString customer = m_host->pagesCustomer();
    const QString number = ui->EdtYHNo->text();
    // A new, unsaved entry or a missing customer gives nothing to delete.
    if (customer.isEmpty() || number.isEmpty() || !m_yhRow.IsValid())
        return;
    const CustomerPagesStore& store = m_host->pagesStore();
    // A row already gone asks nothing and only resets the editor. A Gone result from removeLoaded
    // also falls through to the reset.
    if (store.exists(CustomerPagesStore::Page::Persons, customer, number)) {
        if (!ConfirmMessage(
                m_host->pageText(u"MdiCUpdAsi.C07"_s, u"Poistetaanko yhteyshenkilön tiedot?"_s)))
            return;
        // Another workstation may have reused the number: only the person shown goes.
        if (store.removeLoaded(CustomerPagesStore::Page::Persons, m_yhRow) ==
            CustomerPagesStore::RemoveResult::ChangedElsewhere) {
            m_host->reportChangedElsewhere();
            return;
        }
    }
    NewYhteysHenkilo(true);
    OpenGrid();
}

void ContactPersonsPage::EdtYHPostiNoExit()
{
    // Unlike the basic data page there is no remembered code: a typed post office is replaced.
    ui->EdtYHPostiToimiPaikka->setText(m_host->postOfficeOf(ui->EdtYHPostiNo->text()));
}

void ContactPersonsPage::BBtnYHPostiNoHakuClick()
{
    TLookUpDlg* lookup = m_host->postCodeLookup();
    // A cancelled lookup changes nothing.
    if (!lookup->Execute())
        return;
    const QStringList values = lookup->RetValList();
    // value() gives empty strings when the lookup returned fewer than two values.
    ui->EdtYHPostiNo->setText(values.value(0));
    ui->EdtYHPostiToimiPaikka->setText(values.value(1));
    ui->EdtYHTeksti1->setFocus();
}

bool ContactPersonsPage::eventFilter(QObject* watched, QEvent* event)
{
    // After detach m_host is null, so leaving the field during window teardown does nothing.
    // pageFieldLeft decides whether the event means leaving the field. The event is always passed
    // on.
    if (m_host && watched == ui->EdtYHPostiNo && m_host->pageFieldLeft(event, ui->EdtYHPostiNo))
        guarded([this] { EdtYHPostiNoExit(); });
    return QWidget::eventFilter(watched, event);
}
