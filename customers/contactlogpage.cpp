/*
 * Drives a customer window's contact-log page: a read-only grid of the customer's ASIYHTEYS rows,
 * an editor for one entry and a grid of the customer's mail history. attach must run first,
 * because every other method goes through the host it stores and the table, model, delegates and
 * lookup it creates. A double or right click in the grid loads an entry into the editor through
 * the host's page store. Save reads the editor back with screenEntry, applies the save rules to
 * that copy and writes it through the store. Both save and delete then start a new entry and
 * refresh the grids.
 */
#include "customers/contactlogpage.h"
#include "ui_contactlogpage.h"

#include "app/msgwin.h"
#include "components/appmessagebox.h"
#include "components/dbmgrid.h"
#include "components/errorreport.h"
#include "components/lookup.h"
#include "components/wdef.h"
#include "config/appcontext.h"
#include "customers/customerdata.h"
#include "customers/dateedit.h"
#include "customers/pagehost.h"
#include "customers/pagewidgets.h"
#include "db/table.h"
#include "db/tablemodel.h"

#include <QApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTableWidget>

using namespace Qt::StringLiterals;
using namespace customerpages;

namespace {

// A combo index is the stored number itself, so these counts are also the ranges LoadYhteys
// accepts for stored ways and states.
constexpr int kWayCount = 20;
constexpr int kStateCount = 4;

// The log grid's calculated columns: the stored way and state shown as their fixed texts.
class CalcTextDelegate : public QStyledItemDelegate
{
public:
    CalcTextDelegate(QString (*text)(int), QObject* parent)
        : QStyledItemDelegate(parent), m_text(text)
    {
    }

    QString displayText(const QVariant& value, const QLocale&) const override
    {
        // The stored value is trimmed and read as an integer; text that is not a number reads as 0
        // and shows the text of 0.
        return m_text(value.toString().trimmed().toInt());
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    }

private:
    QString (*m_text)(int);
};

// In the grid's order (the table's own order differs; the header moves the columns).
const QList<GridColumn>& contactColumns()
{
    static const QList<GridColumn> cols = {{"Aika", u"Aika"_s, 140},
                                           {"YHOttaja", u"Yhteydenottaja"_s, 140},
                                           {"YHNimi", u"Yhteyshenkilö"_s, 140},
                                           {"YHPuh", u"Puhelin"_s, 90},
                                           {"YHTila", u"Tila"_s, 70},
                                           {"YHTapa", u"Tapa"_s, 150}};
    return cols;
}

} // namespace

ContactLogPage::ContactLogPage(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::ContactLogPage>())
{
    ui->setupUi(this);
}

ContactLogPage::~ContactLogPage()
{
    // The grid's table goes after the grid: its last reset must not reach this page.
    if (m_dsYhteydet)
        m_dsYhteydet->disconnect(this);
}

void ContactLogPage::attach(CustomerPageHost& host)
{
    m_host = &host;
    AppContext& context = host.pageContext();
    // The grid's table is read-only; entries are written and removed through the host's page store
    // instead.
    m_tblYhteydetHaku = new TTable(context.db, u"ASIYHTEYS"_s, this);
    m_tblYhteydetHaku->setObjectName(u"TblYhteydetHaku"_s);
    m_tblYhteydetHaku->SetReadOnly(true);
    showColumns(m_tblYhteydetHaku, contactColumns());
    m_dsYhteydet = new TTableModel(m_tblYhteydetHaku, this);
    setupGrid(ui->DBGridYhteys, m_dsYhteydet);
    // Every reset, such as the table opening for another customer, rebuilds the columns, so widths
    // and the two delegates must be applied again.
    connect(m_dsYhteydet, &QAbstractItemModel::modelReset, this, [this] { applyGridWidths(); });
    // The delegates have to exist before the first applyGridWidths below, which installs them.
    m_calcTila = new CalcTextDelegate(&contactStateText, this);
    m_calcTapa = new CalcTextDelegate(&contactWayText, this);
    applyGridWidths();

    m_lookUpKayttaja = new TLookUpDlg(this);
    m_lookUpKayttaja->setObjectName(u"LookUpKayttaja"_s);
    m_lookUpKayttaja->SetDatabase(context.db);
    m_lookUpKayttaja->SetTableName(u"KAYTTAJA"_s);
    m_lookUpKayttaja->SetLookupDisplay(u"Tunnus;Nimi"_s);
    m_lookUpKayttaja->SetHeaders({u"Tunnus"_s, u"Nimi"_s});
    // The lookup returns Tunnus and Nimi; BBtnYhteysYhteydenottajaClick keeps the first as the
    // contact maker's id and shows the second.
    m_lookUpKayttaja->SetLookupField(u"Tunnus"_s);
    // Ordered and searched by the user id, and the one choice of order says so.
    m_lookUpKayttaja->SetRGNameList({u"Tunnus"_s});
    m_lookUpKayttaja->SetIndexList({u"Tunnus"_s});
    m_lookUpKayttaja->SetKeyIndex(0);
    m_lookUpKayttaja->SetRetFldList({u"Tunnus"_s, u"Nimi"_s});
    m_lookUpKayttaja->SetFormCaption(u"Käyttäjän haku."_s);
    m_lookUpKayttaja->SetFormWidth(442);
    m_lookUpKayttaja->SetEnableHaku(true);

    setInfoColour(ui->EdtYhteysYhteydenottaja);
    setInfoColour(ui->DEdtYhteysAika);
    setupMemoEditor(ui->REdtYhteys);
    ui->REdtYhteys->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ui->REdtYhteys->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Long memo lines stay unwrapped, with both scroll bars always shown.
    ui->REdtYhteys->setLineWrapMode(QPlainTextEdit::NoWrap);
    ui->SGPostit->verticalHeader()->hide();
    ui->SGPostit->horizontalHeader()->setStretchLastSection(true);
    // The first two mail columns get fixed widths and the last, the state, stretches to fill the
    // grid.
    ui->SGPostit->setColumnWidth(0, 140);
    ui->SGPostit->setColumnWidth(1, 300);
    // Minutes only, which matches NewYhteys dropping the seconds from the current time.
    ui->TEdtYhteysAika->setDisplayFormat(u"H:mm"_s);
    ui->TEdtYhteysAika->setTimeRange(QTime(0, 0), QTime(23, 59));
    // The texts are the fixed texts of the stored numbers, so they come from the same place.
    for (int i = 0; i < kWayCount; ++i)
        ui->CBoxYhteysTapa->addItem(contactWayText(i));
    for (int i = 0; i < kStateCount; ++i)
        ui->CBoxYhteysTila->addItem(contactStateText(i));
    // All ways show at once in the open list, without scrolling.
    ui->CBoxYhteysTapa->setMaxVisibleItems(kWayCount);

    connect(ui->BBtnYhteysUusi, &QPushButton::clicked, this,
            guard(this, &ContactLogPage::BBtnYhteysUusiClick));
    // A click leaves the focus in the field, so the save takes it in as Return does.
    ui->BBtnYhteysTalleta->setFocusPolicy(Qt::TabFocus);
    connect(ui->BBtnYhteysTalleta, &QPushButton::clicked, this, [this] {
        guarded([this] {
            if (takeFocusedInput())
                BBtnYhteysTalletaClick();
        });
    });
    connect(ui->BBtnYhteysPoista, &QPushButton::clicked, this,
            guard(this, &ContactLogPage::BBtnYhteysPoistaClick));
    connect(ui->BBtnYhteysLisaaAika, &QPushButton::clicked, this,
            guard(this, &ContactLogPage::BBtnYhteysLisaaAikaClick));
    connect(ui->BBtnYhteysYhtHenkiloHaku, &QPushButton::clicked, this,
            guard(this, &ContactLogPage::BBtnYhteysYhtHenkiloHakuClick));
    connect(ui->BBtnYhteysYhteydenottaja, &QPushButton::clicked, this,
            guard(this, &ContactLogPage::BBtnYhteysYhteydenottajaClick));
    connect(ui->DBGridYhteys, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { DBGridYhteysDblClick(); }); });
    // A right click opens the entry just as a double click does.
    connect(ui->DBGridYhteys, &TDBMouseGrid::rightMouseClick, this,
            guard(this, &ContactLogPage::DBGridYhteysDblClick));
}

void ContactLogPage::applyGridWidths()
{
    customerpages::applyGridWidths(ui->DBGridYhteys, m_dsYhteydet, contactColumns());
    // The model's columns exist only while its table is open.
    for (auto [field, delegate] :
         {std::pair{u"YHTila"_s, m_calcTila}, std::pair{u"YHTapa"_s, m_calcTapa}}) {
        // columnOf gives a negative column while the table is closed, and no delegate is set then.
        const int col = columnOf(m_dsYhteydet, field);
        if (col >= 0)
            ui->DBGridYhteys->setItemDelegateForColumn(col, delegate);
    }
}

TDBMouseGrid* ContactLogPage::DBGridYhteys() const
{
    return ui->DBGridYhteys;
}

QPushButton* ContactLogPage::saveButton() const
{
    return ui->BBtnYhteysTalleta;
}

bool ContactLogPage::takeFocusedInput()
{
    TDateEdit* date = ui->DEdtYhteysAika;
    // Only the date field needs this: when it has the focus its typed text is taken in first, and
    // text that does not parse stops the save with a warning and returns the focus there.
    if (!date->hasFocus() || date->takeTyped())
        return true;
    QApplication::beep();
    showMessageBox(
        m_host->pageText(u"MdiCUpdAsi.C11"_s, u"Syötetty päivämäärä on virheellinen: "_s) +
            date->text(),
        QString(), QMessageBox::Warning, QMessageBox::Ok);
    date->setFocus();
    return false;
}

QPlainTextEdit* ContactLogPage::REdtYhteys() const
{
    return ui->REdtYhteys;
}

QTableWidget* ContactLogPage::SGPostit() const
{
    return ui->SGPostit;
}

void ContactLogPage::CloseGrid()
{
    // Empties both grids: the contact grid by closing its table, the mail grid by removing its
    // rows.
    m_tblYhteydetHaku->Close();
    ui->SGPostit->setRowCount(0);
}

void ContactLogPage::RangeYhteydet(const QString& customerNo)
{
    ::RangeYhteydet(*m_tblYhteydetHaku, customerNo, m_host->pageContext().login);
    RangePostit(customerNo);
}

void ContactLogPage::RangePostit(const QString& customerNo)
{
    QTableWidget* grid = ui->SGPostit;
    grid->setRowCount(0);
    // An empty customer number leaves the mail grid empty.
    if (customerNo.isEmpty())
        return;
    const QList<MailHistoryRow> rows =
        CustomerData(*m_host->pageContext().db).mailHistory(customerNo);
    grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const MailHistoryRow& m = rows[r];
        // Three cells per row: time, subject and state text; an invalid time leaves the first cell
        // empty.
        const QStringList cells = {m.when.isValid() ? momentText(m.when) : QString(), m.subject,
                                   CustomerData::stateText(m.state)};
        for (int c = 0; c < cells.size(); ++c)
            grid->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

void ContactLogPage::NewYhteys()
{
    const QString customer = m_host->pagesCustomer();
    const LoginState& login = m_host->pageContext().login;
    // A number is reserved from the store only when a customer is shown; otherwise the entry has
    // none, and delete later refuses it.
    m_yhteysNo =
        customer.isEmpty()
            ? QString()
            : m_host->pagesStore().nextNumber(CustomerPagesStore::Page::ContactLog, customer);
    ui->EdtYhteysYhtHenkilo->clear();
    m_yhteysYHNo = 0;
    const QDateTime now = QDateTime::currentDateTime();
    ui->DEdtYhteysAika->setDate(now.date());
    // Seconds are dropped so the time matches the editor's H:mm format.
    ui->TEdtYhteysAika->setTime(QTime(now.time().hour(), now.time().minute()));
    m_yhteysOttajaTunnus = login.loggedInUserId;
    ui->EdtYhteysYhteydenottaja->setText(login.fullName);
    // The number comes from the customer on the screen, never from the one before it.
    ui->EdtYhteysPuh->clear();
    const QString mobile = m_host->customerMobileText();
    const QString phone = m_host->customerPhoneText();
    // The mobile number wins; the other phone is used only when no mobile number is shown.
    if (!mobile.isEmpty())
        ui->EdtYhteysPuh->setText(mobile);
    if (ui->EdtYhteysPuh->text().trimmed().isEmpty() && !phone.isEmpty())
        ui->EdtYhteysPuh->setText(phone);
    ui->CBoxYhteysTapa->setCurrentIndex(0);
    ui->CBoxYhteysTila->setCurrentIndex(0);
    ui->REdtYhteys->clear();
    ui->REdtYhteys->setReadOnly(false);
    // An empty row image marks the entry as not stored yet, so delete refuses it.
    m_yhteysRow = TRowImage();
    // A new entry starts from no state, so whether it gets the done line never depends on
    // which entry was loaded before it.
    m_rememberedState = 0;
    ui->BBtnYhteysTalleta->setEnabled(true);
    ui->BBtnYhteysPoista->setEnabled(false);
    // The snapshot is taken after every field is set, so it holds the editor exactly as filled.
    m_shownEntry = screenEntry();
}

void ContactLogPage::LoadYhteys(const QString& customerNo, const QString& entryNo)
{
    ContactEntry e;
    TRowImage row;
    // If the store cannot load the entry, the editor keeps what it had.
    if (!m_host->pagesStore().loadContact(customerNo, entryNo, &e, &row))
        return;
    m_yhteysNo = e.no;
    m_yhteysOttajaTunnus = e.yhOttajaTunnus;
    ui->EdtYhteysYhteydenottaja->setText(e.yhOttaja);
    ui->EdtYhteysYhtHenkilo->setText(e.yhNimi);
    m_yhteysYHNo = e.yhNo;
    ui->REdtYhteys->setPlainText(e.muistio);
    ui->DEdtYhteysAika->setDate(e.aika.date());
    // An entry without a valid time shows 0:00.
    ui->TEdtYhteysAika->setTime(e.aika.isValid() ? e.aika.time() : QTime(0, 0));
    ui->EdtYhteysPuh->setText(e.yhPuh);
    // Out-of-range stored numbers fall back: a way of 25 shows the first way, and a state of 7
    // shows no state (index -1), which is also what gets remembered for the save rules.
    ui->CBoxYhteysTapa->setCurrentIndex(e.yhTapa >= 0 && e.yhTapa < kWayCount ? e.yhTapa : 0);
    ui->CBoxYhteysTila->setCurrentIndex(e.yhTila >= 0 && e.yhTila < kStateCount ? e.yhTila : -1);
    m_rememberedState = ui->CBoxYhteysTila->currentIndex();
    m_yhteysRow = row;
    ui->REdtYhteys->setReadOnly(false);
    ui->BBtnYhteysPoista->setEnabled(true);
    m_shownEntry = screenEntry();
}

void ContactLogPage::DBGridYhteysDblClick()
{
    const QModelIndex current = ui->DBGridYhteys->currentIndex();
    if (!current.isValid() || !m_tblYhteydetHaku->Active())
        return;
    // Moves the table's current row to the clicked one, so No is read from that row.
    m_dsYhteydet->SetCurrentRow(current.row());
    if (m_tblYhteydetHaku->IsEmpty())
        return;
    const QString no = m_tblYhteydetHaku->FieldByName(u"No"_s)->AsString();
    // Nothing loads when the window has no customer number or the row's entry number is blank.
    if (m_host->customerNumberText().isEmpty() || DelSpaces(no).isEmpty())
        return;
    LoadYhteys(m_host->pagesCustomer(), no);
}

ContactEntry ContactLogPage::screenEntry() const
{
    const LoginState& login = m_host->pageContext().login;
    ContactEntry e;
    e.no = m_yhteysNo;
    e.yhNo = m_yhteysYHNo;
    e.yhNimi = ui->EdtYhteysYhtHenkilo->text();
    const QDate date = ui->DEdtYhteysAika->date();
    // An invalid date leaves aika null, whatever the time field holds.
    if (date.isValid())
        e.aika = QDateTime(date, ui->TEdtYhteysAika->time());
    // The saver fields come from the current login, not from whoever first made the entry.
    e.tallentaja = login.fullName;
    e.tunnus = login.loggedInUserId;
    e.yhPuh = ui->EdtYhteysPuh->text();
    e.yhOttajaTunnus = m_yhteysOttajaTunnus;
    e.yhOttaja = ui->EdtYhteysYhteydenottaja->text();
    // A way with no selection is stored as 0, while a state with none stays -1.
    e.yhTapa = qMax(ui->CBoxYhteysTapa->currentIndex(), 0);
    e.yhTila = ui->CBoxYhteysTila->currentIndex();
    e.muistio = ui->REdtYhteys->toPlainText();
    return e;
}

void ContactLogPage::BBtnYhteysTalletaClick()
{
    const QString customer = m_host->pagesCustomer();
    // Both the visible customer number and the host's customer must be non-empty.
    if (DelSpaces(m_host->customerNumberText()).isEmpty() || customer.isEmpty()) {
        showMessageBox(m_host->pageText(u"MdiCUpdAsi.C05"_s, u"Asiakasnumero tyhjä!"_s), QString(),
                       QMessageBox::Information, QMessageBox::Ok);
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    ContactEntry e = screenEntry();
    ContactSaveContext rules;
    rules.customerName = m_host->customerNameText();
    rules.customerMobile = m_host->customerMobileText();
    rules.customerPhone = m_host->customerPhoneText();
    // The state as loaded, or 0 for a new entry, goes to the save rules together with the done
    // line stamped with the current time.
    rules.rememberedState = m_rememberedState;
    rules.doneLine =
        m_host->pageText(u"MdiCUpdAsi.C09"_s, u"\nYhteyden otto valmis "_s) + momentText(now);
    // The rules work on a copy: a refused save leaves the editor as the user left it.
    applyContactSaveRules(e, rules);
    // When the store refuses the save, the editor keeps the entry as it was.
    if (!m_host->pagesStore().saveContact(customer, e, m_yhteysRow).saved) {
        m_host->reportChangedElsewhere();
        return;
    }
    // After a save the editor starts a new entry and both grids are read again.
    NewYhteys();
    RangeYhteydet(customer);
}

void ContactLogPage::BBtnYhteysPoistaClick()
{
    const QString customer = m_host->pagesCustomer();
    if (m_host->customerNumberText().isEmpty() || customer.isEmpty() || m_yhteysNo.isEmpty() ||
        !m_yhteysRow.IsValid())
        return;
    const CustomerPagesStore& store = m_host->pagesStore();
    // The checks run in order: an entry already gone, or a declined confirmation, skips the
    // removal but still reaches the new entry below; only a removal the store reports as changed
    // elsewhere returns early.
    if (store.exists(CustomerPagesStore::Page::ContactLog, customer, m_yhteysNo) &&
        ConfirmMessage(
            m_host->pageText(u"MdiCUpdAsi.C08"_s, u"Poistetaanko yhteysrivin tiedot?"_s)) &&
        store.removeLoaded(CustomerPagesStore::Page::ContactLog, m_yhteysRow) ==
            CustomerPagesStore::RemoveResult::ChangedElsewhere) {
        // Another workstation reused the number or changed the entry: the editor keeps it.
        m_host->reportChangedElsewhere();
        return;
    }
    // Kept or not, the editor starts a new entry.
    m_tblYhteydetHaku->Close();
    NewYhteys();
    RangeYhteydet(customer);
}

void ContactLogPage::BBtnYhteysLisaaAikaClick()
{
    insertMoment(ui->REdtYhteys);
}

void ContactLogPage::BBtnYhteysYhtHenkiloHakuClick()
{
    int no = 0;
    QString name;
    // A cancelled pick leaves both the contact person and its number as they were.
    if (!m_host->pickContactPerson(&no, &name))
        return;
    m_yhteysYHNo = no;
    ui->EdtYhteysYhtHenkilo->setText(name);
}

void ContactLogPage::BBtnYhteysYhteydenottajaClick()
{
    if (!m_lookUpKayttaja->Execute())
        return;
    const QStringList values = m_lookUpKayttaja->RetValList();
    // value() gives an empty string for a missing item, so a short return list clears the field
    // rather than failing.
    m_yhteysOttajaTunnus = values.value(0);
    ui->EdtYhteysYhteydenottaja->setText(values.value(1));
}
