/*
 * Shows the suppression list in a grid and lets administrators add entries to it or take them off.
 * Each address cell keeps its entry's full hash under HashRole, so removal works alike for entries
 * that still have an address and for erased customers' entries that have only a hash. An opt-out
 * for an address some customers hold is confirmed with the user and then handed, together with
 * those customers, to suppression::optOut; the other reasons go through suppression::add in a
 * transaction opened here. The grid is read again whenever the page is shown and after each
 * change.
 */
#include "mail/suppressionpage.h"
#include "ui_suppressionpage.h"

#include "components/appmessagebox.h"
#include "components/errorreport.h"
#include "config/appcontext.h"
#include "customers/consent.h"
#include "customers/customerstore.h"
#include "db/transaction.h"
#include "mail/suppression.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>

using namespace Qt::StringLiterals;

namespace {

// Set on each row's address cell; removal reads the hash from here and not from the shown text,
// which for an erased entry is cut short.
constexpr int HashRole = Qt::UserRole;

// The reasons as users read them; the list keeps the codes.
QString reasonText(const QString& code)
{
    if (code == QStringView(suppression::ReasonOptOut))
        return u"peruutus"_s;
    if (code == QStringView(suppression::ReasonBounce))
        return u"palautus"_s;
    if (code == QStringView(suppression::ReasonErased))
        return u"poistettu asiakas"_s;
    if (code == QStringView(suppression::ReasonManual))
        return u"käsin"_s;
    // A code the page does not know is shown as it is stored.
    return code;
}

} // namespace

MailSuppressionPage::MailSuppressionPage(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::MailSuppressionPage>())
{
    ui->setupUi(this);
    // An erased customer's entry is written by the erasure only.
    for (const char16_t* code :
         {suppression::ReasonOptOut, suppression::ReasonBounce, suppression::ReasonManual}) {
        const QString c = QString::fromUtf16(code);
        // The item's data is the reason code, which BBtnEstoLisaaClick passes on; the text is only
        // the label users read.
        ui->CBoxEstoSyy->addItem(reasonText(c), c);
    }
    ui->SGEstetyt->verticalHeader()->hide();
    ui->SGEstetyt->horizontalHeader()->setStretchLastSection(true);
    // Lets eventFilter turn Enter in the address field into an add.
    ui->EdtEstoOsoite->installEventFilter(this);
    connect(ui->BBtnEstoLisaa, &QPushButton::clicked, this,
            guard(this, &MailSuppressionPage::BBtnEstoLisaaClick));
    connect(ui->BBtnEstoPoista, &QPushButton::clicked, this,
            guard(this, &MailSuppressionPage::BBtnEstoPoistaClick));
}

MailSuppressionPage::~MailSuppressionPage() = default;

void MailSuppressionPage::attach(AppContext& context)
{
    m_context = &context;
    // Everyone may see the list; only administrators change it.
    const bool admin = context.login.admin;
    for (QWidget* w : std::initializer_list<QWidget*>{ui->EdtEstoOsoite, ui->CBoxEstoSyy,
                                                      ui->BBtnEstoLisaa, ui->BBtnEstoPoista})
        w->setEnabled(admin);
}

bool MailSuppressionPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->EdtEstoOsoite && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Return and the keypad's Enter both add the address as the button would; returning
            // true keeps the key from going any further.
            guarded([this] { BBtnEstoLisaaClick(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MailSuppressionPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Until attach there is no context to read, so showing the page before then fills nothing.
    if (m_context)
        guarded([this] { Refresh(); });
}

void MailSuppressionPage::Refresh()
{
    QTableWidget* grid = ui->SGEstetyt;
    const QList<suppression::Entry> entries = suppression::list(*context().db, MaxRows);
    // Rows beyond the new count are dropped, and each setItem below replaces the item that was in
    // its cell.
    grid->setRowCount(int(entries.size()));
    for (int row = 0; row < entries.size(); ++row) {
        const suppression::Entry& e = entries.at(row);
        auto* address = new QTableWidgetItem(
            e.address.isEmpty() ? u"(tiiviste) "_s + e.hash.left(16) : e.address);
        address->setData(HashRole, e.hash);
        grid->setItem(row, 0, address);
        grid->setItem(row, 1, new QTableWidgetItem(reasonText(e.reason)));
        // An invalid time gives an empty cell.
        grid->setItem(row, 2, new QTableWidgetItem(e.aika.toString(u"d.M.yyyy HH:mm"_s)));
        grid->setItem(row, 3, new QTableWidgetItem(e.tunnus));
    }
    grid->resizeColumnsToContents();
}

void MailSuppressionPage::BBtnEstoLisaaClick()
{
    if (!context().login.admin)
        return;
    // Taken as typed; entryProblem and the suppression functions trim and lower-case it
    // themselves.
    const QString address = ui->EdtEstoOsoite->text();
    if (const QString problem = suppression::entryProblem(address); !problem.isEmpty()) {
        AppMessageBox(problem);
        ui->EdtEstoOsoite->setFocus();
        return;
    }
    TDbEng& db = *context().db;
    const QString reason = ui->CBoxEstoSyy->currentData().toString();
    const QString user = context().login.loggedInUserId;
    if (reason == QStringView(suppression::ReasonOptOut)) {
        const QStringList holders = suppression::holders(db, address);
        // With no holders nothing is asked, and optOut still puts the address on the list with an
        // empty customer list.
        if (!holders.isEmpty()) {
            const CustomerStore store(db);
            QStringList lines;
            for (const QString& no : holders)
                lines << no.trimmed() + u' ' + store.customerName(no);
            const QString question =
                u"Osoite %1 on näillä asiakkailla:\n%2\n\nEstetäänkö osoite ja perutaanko "
                "asiakkaiden markkinointilupa?"_s.arg(suppression::normalized(address),
                                                      lines.join(u'\n'));
            if (showMessageBox(question, QString(), QMessageBox::Question,
                               QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
                return;
        }
        // optOut opens and commits a transaction of its own, so none is opened here; an address
        // that was already on the list is not reported on this branch.
        suppression::optOut(db, address, holders, QString::fromUtf16(consent::MethodReply), user,
                            now());
    } else {
        // add writes in the caller's transaction, so one is opened here and committed before the
        // result is looked at.
        TDbTransaction tx(db);
        const bool added = suppression::add(db, address, reason, user, now());
        tx.Commit();
        if (!added)
            AppMessageBox(u"Osoite %1 on jo estetty."_s.arg(suppression::normalized(address)));
    }
    // The field is cleared only once a change has gone through; a failure raised above, a refused
    // question or a problem with the address leaves the typed text in place.
    ui->EdtEstoOsoite->clear();
    Refresh();
}

void MailSuppressionPage::BBtnEstoPoistaClick()
{
    if (!context().login.admin)
        return;
    // With no current row the item is null; a current cell that is no longer selected, for example
    // after a refresh, removes nothing.
    const QTableWidgetItem* item = ui->SGEstetyt->item(ui->SGEstetyt->currentRow(), 0);
    if (!item || !item->isSelected())
        return;
    if (showMessageBox(u"Poistetaanko %1 estetyistä osoitteista?"_s.arg(item->text()), QString(),
                       QMessageBox::Question,
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    TDbTransaction tx(*context().db);
    // The entry is removed by its hash, so an erased customer's entry goes the same way as any
    // other.
    suppression::remove(*context().db, item->data(HashRole).toString());
    tx.Commit();
    Refresh();
}
