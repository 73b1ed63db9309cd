/*
 * Visit report window with a heat-map page, a months page and a lapsed-customers page, all
 * filtered by the dates and the group and place boxes. Refreshing marks every page stale but
 * queries only the page shown. Another page is queried when it is first shown after that. The
 * lapsed rows of the last query are kept in m_lapsed. Building an address list, the CSV export,
 * printing and the double click all work from them. When set, the on... hooks and todaySource
 * replace the dialogs and the system date.
 */
#include "reports/mckayntiraportit.h"
#include "ui_mckayntiraportit.h"

#include "components/appmessagebox.h"
#include "components/dbkoodi.h"
#include "components/errorreport.h"
#include "config/appcontext.h"
#include "config/filemode.h"
#include "customers/mcupdasi.h"
#include "mail/csv.h"
#include "mail/listbuild.h"
#include "mail/mailstore.h"
#include "reports/hourspage.h"
#include "reports/lapsedlist.h"
#include "reports/lapsedpage.h"
#include "reports/monthspage.h"
#include "reports/visitchart.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QShortcut>

using namespace Qt::StringLiterals;

// When empty, today() falls back to the system date.
std::function<QDate()> TMdiCKayntiRaportit::todaySource;

namespace {

QDate today()
{
    return TMdiCKayntiRaportit::todaySource ? TMdiCKayntiRaportit::todaySource()
                                            : QDate::currentDate();
}

// A code list into a drop-down: "(kaikki)" first, then "CODE Description" with the code as data.
void fillCodes(QComboBox* box, TDbEng* db, const QString& table)
{
    // The "(kaikki)" item carries an empty code, so filter() passes an empty group or place when
    // it is chosen.
    box->clear();
    box->addItem(u"(kaikki)"_s, QString());
    TDBKoodisto codes;
    codes.SetDatabase(db);
    codes.SetTableName(table);
    codes.SetIndexFieldNames(u"Koodi"_s);
    codes.Execute();
    // The description is fetched with value(i), which gives an empty text when the description
    // list is shorter than the code list.
    for (qsizetype i = 0; i < codes.RetVal0List().size(); ++i) {
        const QString code = codes.RetVal0List().at(i);
        box->addItem(code + u"  "_s + codes.RetVal1List().value(i), code);
    }
}

} // namespace

TMdiCKayntiRaportit::TMdiCKayntiRaportit(AppContext& context, QWidget* parent)
    : TMdiChild(context, parent), ui(std::make_unique<Ui::MdiCKayntiRaportit>())
{
    ui->setupUi(this);
    setWindowStateSection(u"MdiCKayntiRaportit"_s, true);
    setDefaultButton(ui->BBtnPaivita);
    // The default range is derived from today(), so a test that sets todaySource gets fixed dates.
    const visitreports::Filter range = visitreports::defaultRange(today());
    ui->DatAlku->setDate(range.from);
    ui->DatLoppu->setDate(range.to);
    // The worklist holds phones and e-mails of every customer on it: its export is for
    // administrators, as the register's export is.
    ui->TabLopettaneet->BBtnVieCsv()->setVisible(context.login.admin);

    connect(ui->BBtnPaivita, &QPushButton::clicked, this,
            guard(this, &TMdiCKayntiRaportit::BBtnPaivitaClick));
    connect(ui->PgcRaportit, &QTabWidget::currentChanged, this,
            [this](int) { guarded([this] { PgcRaportitChange(); }); });
    connect(ui->TabLopettaneet->BBtnLuoLista(), &QPushButton::clicked, this,
            guard(this, &TMdiCKayntiRaportit::BBtnLuoListaClick));
    connect(ui->TabLopettaneet->BBtnVieCsv(), &QPushButton::clicked, this,
            guard(this, &TMdiCKayntiRaportit::BBtnVieCsvClick));
    connect(ui->BBtnTallennaKuva, &QPushButton::clicked, this,
            guard(this, &TMdiCKayntiRaportit::BBtnTallennaKuvaClick));
    connect(ui->BBtnTulosta, &QPushButton::clicked, this,
            guard(this, &TMdiCKayntiRaportit::BBtnTulostaClick));
    connect(ui->BBtnExit, &QPushButton::clicked, this, [this] { closeChild(); });
    // The pages turn from wherever the focus is, the date fields included (which keep Tab for
    // their own parts); Ctrl+Tab is the MDI area's, for the next window.
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), this);
    // WidgetWithChildrenShortcut fires only while focus is inside this window. Other MDI windows
    // keep their own Ctrl+PageUp/PageDown.
    next->setContext(Qt::WidgetWithChildrenShortcut);
    connect(next, &QShortcut::activated, this, [this] { guarded([this] { turnPage(1); }); });
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), this);
    previous->setContext(Qt::WidgetWithChildrenShortcut);
    connect(previous, &QShortcut::activated, this, [this] { guarded([this] { turnPage(-1); }); });
    connect(ui->TabLopettaneet->GrdLopettaneet(), &QTableWidget::cellDoubleClicked, this,
            [this](int, int) { guarded([this] { GrdLopettaneetDblClick(); }); });

    // Fills the code boxes first, because filter() reads them when the page shown at opening is
    // built.
    guarded([this] {
        loadCodes();
        showPage(ui->PgcRaportit->currentIndex());
    });
}

TMdiCKayntiRaportit::~TMdiCKayntiRaportit() = default;

TVisitChart* TMdiCKayntiRaportit::heatMapChart() const
{
    return ui->TabTunnit->chart();
}

TVisitChart* TMdiCKayntiRaportit::monthsChart() const
{
    return ui->TabKuukaudet->chart();
}

void TMdiCKayntiRaportit::loadCodes()
{
    fillCodes(ui->CBoxRyhma, context().db, u"ASIRYHMA"_s);
    fillCodes(ui->CBoxPaikka, context().db, u"panimi"_s);
}

visitreports::Filter TMdiCKayntiRaportit::filter() const
{
    visitreports::Filter f;
    f.from = ui->DatAlku->date();
    f.to = ui->DatLoppu->date();
    f.group = ui->CBoxRyhma->currentData().toString();
    f.place = ui->CBoxPaikka->currentData().toString();
    return f;
}

void TMdiCKayntiRaportit::turnPage(int step)
{
    const int count = ui->PgcRaportit->count();
    // Adding count before the modulo makes stepping back from the first page wrap around. With 3
    // pages, (0 - 1 + 3) % 3 = 2.
    ui->PgcRaportit->setCurrentIndex((ui->PgcRaportit->currentIndex() + step + count) % count);
}

void TMdiCKayntiRaportit::BBtnPaivitaClick()
{
    // The dates are checked before anything is marked stale, so a reversed range leaves the pages
    // as they were.
    if (ui->DatAlku->date() > ui->DatLoppu->date()) {
        AppMessageBox(u"Alkupäivä on loppupäivän jälkeen."_s);
        ui->DatAlku->setFocus();
        return;
    }
    // Only the current page is queried now. The others are queried when they are next shown.
    for (bool& stale : m_stale)
        stale = true;
    showPage(ui->PgcRaportit->currentIndex());
}

void TMdiCKayntiRaportit::PgcRaportitChange()
{
    showPage(ui->PgcRaportit->currentIndex());
}

void TMdiCKayntiRaportit::showPage(int page)
{
    // Pages outside 0 to 2, and pages already built since the last refresh, are skipped.
    if (page < 0 || page > 2 || !m_stale[page])
        return;
    // Marked first: a failed query is not run again by every change of page.
    m_stale[page] = false;
    // Any page other than the heat map and the months is the lapsed page.
    if (page == PageHeatMap)
        showHeatMap();
    else if (page == PageMonths)
        showMonths();
    else
        showLapsed();
}

void TMdiCKayntiRaportit::showHeatMap()
{
    ui->TabTunnit->showMap(visitreports::heatMap(*context().db, filter()));
}

void TMdiCKayntiRaportit::showMonths()
{
    ui->TabKuukaudet->showMonths(visitreports::months(*context().db, filter()));
}

void TMdiCKayntiRaportit::showLapsed()
{
    // The rows are kept so that the list, export, print and double click act on this query. They
    // are not re-read if the filter is changed without a refresh.
    m_lapsed = visitreports::lapsed(*context().db, filter(), ui->TabLopettaneet->rule());
    ui->TabLopettaneet->showRows(m_lapsed);
}

TVisitChart* TMdiCKayntiRaportit::currentChart() const
{
    // The lapsed page has no chart, so the result is null. Saving a picture then asks for a chart,
    // and printing prints the worklist as text instead.
    switch (ui->PgcRaportit->currentIndex()) {
    case PageHeatMap:
        return heatMapChart();
    case PageMonths:
        return monthsChart();
    default:
        return nullptr;
    }
}

void TMdiCKayntiRaportit::BBtnLuoListaClick()
{
    // m_lapsed is also empty until the lapsed page has been shown once.
    if (m_lapsed.isEmpty()) {
        AppMessageBox(u"Listalla ei ole asiakkaita."_s);
        return;
    }
    QString name = onAskListName
                       ? onAskListName()
                       : QInputDialog::getText(this, u"Luo lista"_s, u"Osoitelistan nimi:"_s,
                                               QLineEdit::Normal, u"Lopettaneet"_s);
    // The name is cut to mailstore::ListNameLength. A cancelled dialog gives an empty text, so it
    // ends here like an empty name.
    name = name.trimmed().left(mailstore::ListNameLength);
    if (name.isEmpty())
        return;
    const LapsedListResult result = lapsedlist::build(context().db, m_lapsed);
    const QStringList names = listbuild::listNamesFor(name, int(result.built.members.size()), 0);
    // The first call passes false. If it returns names already in use, the save is repeated with
    // true only after the user answers Yes.
    QStringList taken = listbuild::save(context().db, names, result.built.members, 0, false);
    if (!taken.isEmpty()) {
        if (showMessageBox(
                u"Osoitelista %1 on jo olemassa. Korvataanko se?"_s.arg(taken.join(u", "_s)),
                QString(), QMessageBox::Question,
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        listbuild::save(context().db, names, result.built.members, 0, true);
    }
    const ListBuildResult& b = result.built;
    // The first name from listNamesFor is the one reported, followed by the builder's counts of
    // left-out addresses and the suppressed count.
    AppMessageBox(u"Osoitelistaan %1 tallennettiin %2 osoitetta.\nEi markkinointilupaa: %3\nEi "
                  "osoitetta: %4\nVirheellinen osoite: %5\nSama osoite jo listalla: %6\n"
                  "Estolistalla: %7"_s.arg(names.first())
                      .arg(b.members.size())
                      .arg(b.noPermission)
                      .arg(b.noAddress)
                      .arg(b.badAddress)
                      .arg(b.repeated)
                      .arg(result.suppressed));
}

void TMdiCKayntiRaportit::BBtnVieCsvClick()
{
    // The button is hidden for non-administrators, and this check also stops the export when it is
    // reached some other way.
    if (!context().login.admin)
        return;
    const QString path = onChooseFile
                             ? onChooseFile(false)
                             : QFileDialog::getSaveFileName(this, u"Vie CSV"_s, QDir::homePath(),
                                                            u"Taulukkotiedostot (*.csv)"_s);
    if (path.isEmpty())
        return;
    // Each failure ends in the same message. This covers opening, and also the final commit after
    // the writes.
    filemode::SaveFile file(path);
    bool ok = file.open();
    if (ok) {
        // The byte-order mark goes first. Every cell, the header row included, passes through
        // guardFormula before the line is written.
        file.device().write(csv::bom());
        for (const QStringList& row : visitreports::lapsedTable(m_lapsed)) {
            QStringList cells;
            for (const QString& c : row)
                cells << csv::guardFormula(c);
            file.device().write(csv::line(cells));
        }
        ok = file.commit();
    }
    if (!ok)
        AppMessageBox(u"Tiedostoon %1 ei voi kirjoittaa: %2"_s.arg(path, file.errorString()));
}

void TMdiCKayntiRaportit::BBtnTallennaKuvaClick()
{
    TVisitChart* chart = currentChart();
    if (!chart) {
        AppMessageBox(u"Valitse kaavio, jonka haluat tallentaa."_s);
        return;
    }
    const QString path =
        onChooseFile ? onChooseFile(true)
                     : QFileDialog::getSaveFileName(this, u"Tallenna kuva"_s, QDir::homePath(),
                                                    u"PNG-kuvat (*.png)"_s);
    if (path.isEmpty())
        return;
    // The picture is always 1200×800, whatever size the chart has on screen.
    if (!chart->toImage(QSize(1200, 800)).save(path, "PNG"))
        AppMessageBox(u"Kuvaa ei voi tallentaa tiedostoon %1."_s.arg(path));
}

void TMdiCKayntiRaportit::BBtnTulostaClick()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(u"Käyntiraportit"_s);
    bool go = false;
    // The hook, when set, takes the place of the print dialog and decides whether anything is
    // printed.
    if (onPrintDialog) {
        go = onPrintDialog(&printer);
    } else {
        // The dialog offers a PDF file as well as the printers.
        QPrintDialog dialog(&printer, this);
        go = dialog.exec() == QDialog::Accepted;
    }
    if (go)
        printTo(printer);
}

void TMdiCKayntiRaportit::printTo(QPrinter& printer)
{
    QPainter p;
    if (!p.begin(&printer)) {
        AppMessageBox(u"Tulostus ei onnistu."_s);
        return;
    }
    // Works in device pixels: a title band 1.5 lines high, then the body starting two line heights
    // down and filling the rest of the page.
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    const QString range = u"%1 – %2"_s.arg(ui->DatAlku->date().toString(u"d.M.yyyy"_s),
                                           ui->DatLoppu->date().toString(u"d.M.yyyy"_s));
    const QFontMetricsF fm(p.font(), &printer);
    p.drawText(QRectF(0, 0, page.width(), fm.height() * 1.5), Qt::AlignLeft,
               u"Käyntiraportit  "_s + range);
    const QRectF body(0, fm.height() * 2, page.width(), page.height() - fm.height() * 2);
    if (TVisitChart* chart = currentChart()) {
        chart->render(p, body);
    } else {
        // The worklist as text lines, as many as the page holds.
        qreal y = body.top();
        for (const QStringList& row : visitreports::lapsedTable(m_lapsed)) {
            // Stops at the first line that would cross the bottom. The rest of the worklist is not
            // printed, and no second page starts.
            if (y + fm.height() > body.bottom())
                break;
            p.drawText(QPointF(0, y + fm.ascent()), row.join(u"   "_s));
            y += fm.height() * 1.2;
        }
    }
    p.end();
}

void TMdiCKayntiRaportit::GrdLopettaneetDblClick()
{
    const int row = ui->TabLopettaneet->GrdLopettaneet()->currentRow();
    // currentRow is -1 when nothing is selected. Grid rows follow m_lapsed in order, so the row
    // number indexes it directly.
    if (row < 0 || row >= m_lapsed.size())
        return;
    const QString customer = m_lapsed.at(row).number;
    if (onOpenCustomer) {
        onOpenCustomer(customer);
        return;
    }
    // Without the hook, the customer window opens in this window's MDI area. Nothing happens when
    // this window is not in one.
    QMdiSubWindow* own = subWindow();
    if (!own || !own->mdiArea())
        return;
    auto* window = new TMdiCUpdAsi(context());
    window->showInArea(own->mdiArea());
    // The window is shown first, then asked to find the customer by number with the key name
    // "AsNo".
    window->Haku(customer, u"AsNo"_s);
}
