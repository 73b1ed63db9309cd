// Test tables are written with plain literals.

#include "components/appmessagebox.h"
#include "db/dbengine.h"
#include "reports/mckayntiraportit.h"
#include "reports/visitchart.h"
#include "testdb.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDateEdit>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The report window driven by keys on both engines: the heat map of the default range as it
// opens, a place chosen from its list, the months beside the year before, and the worklist of
// customers who have stopped coming with its address list, export, picture and print.
class TstMcKayntiRaportit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void opensOnHeatMapOfLastTwelveMonths();
    void placeChosenByKeys();
    void monthsBesideYearBefore();
    void lapsedWorklist_data();
    void lapsedWorklist();
    void lapsedListAndCustomerWindow();
    void csvExportOnlyForAdministrators();
    void pictureAndPrint();

private:
    std::unique_ptr<TMdiCKayntiRaportit> open();
    // Looks a child up by object name and returns null with a warning naming it when none matches.
    template <typename T> T* child(QWidget* w, const char* name)
    {
        T* c = w->findChild<T*>(QLatin1String(name));
        if (!c)
            qWarning("no %s", name);
        return c;
    }
    // Reads the seven day cells of one hour row of the grid. Column 0 is Monday, the day of the
    // fixture's 2026-03-02 visit.
    QList<qint64> gridColumn(TVisitChart* chart, int row);

    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<ScopedMessageBoxHook> m_boxHook;
    QList<MessageBoxRequest> m_boxes;
};

void TstMcKayntiRaportit::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    m_db->settings().programDir = m_db->programDir();
    m_boxes.clear();
    // Every box is recorded and answered Yes, so confirmations go ahead without a user.
    m_boxHook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        m_boxes.append(r);
        return QMessageBox::Yes;
    });
    // Today is fixed at 2026-06-30 so the default range and the lapsed cut stay the same whatever
    // the real date. Cleanup clears it.
    TMdiCKayntiRaportit::todaySource = [] { return QDate(2026, 6, 30); };
    // Aino (1) has visits on 2026-03-02, 2026-03-03 and 2025-03-02, and Bertta (2) on 2026-03-04
    // and 2026-04-06. The tests below expect the row with TapVara 2 to count as two visits.
    const QStringList fixture = {
        u"INSERT INTO ASIRYHMA (Koodi, Selite) VALUES ('A', 'Aamu'), ('B', 'Ilta')"_s,
        u"INSERT INTO panimi (Koodi, Selite) VALUES ('P1', 'Sali'), ('P2', 'Allas')"_s,
        u"INSERT INTO ASIAKAS (AsNo, AsRyhma, AsNimi, MatkaPuh, Email1) VALUES ('1', 'A', "
        "'Aino', '=0401', 'aino@esim.fi'), ('2', 'B', 'Bertta', '', 'bertta@esim.fi')"_s,
        // Mon 17, Tue 17 (two), Wed 7 at P2, Mon 17 at P2, and one a year before the range.
        u"INSERT INTO TILASTO (TapPvm, TapAika, TapPaikka, TapAsiNro, TapVara) VALUES "
        "('2026-03-02', '17:10:00', 'P1', '1', NULL), ('2026-03-03', '17:20:00', 'P1', '1', 2), "
        "('2026-03-04', '07:00:00', 'P2', '2', NULL), ('2026-04-06', '17:30:00', 'P2', '2', "
        "NULL), ('2025-03-02', '10:00:00', 'P1', '1', NULL)"_s,
    };
    for (const QString& sql : fixture) {
        if (!m_db->exec(sql))
            QFAIL(qPrintable(m_db->error()));
    }
}

void TstMcKayntiRaportit::cleanup()
{
    TMdiCKayntiRaportit::todaySource = nullptr;
    m_boxHook.reset();
    m_db.reset();
}

std::unique_ptr<TMdiCKayntiRaportit> TstMcKayntiRaportit::open()
{
    auto w = std::make_unique<TMdiCKayntiRaportit>(m_db->context());
    // Shown and activated because the tests drive it by keys, which need the window to have focus.
    // A timeout only warns.
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("window not active");
    return w;
}

QList<qint64> TstMcKayntiRaportit::gridColumn(TVisitChart* chart, int row)
{
    QList<qint64> out;
    for (int d = 0; d < 7; ++d)
        out << chart->cell(row, d);
    return out;
}

void TstMcKayntiRaportit::opensOnHeatMapOfLastTwelveMonths()
{
    auto w = open();
    // The default range is the twelve months ending today, so the 2025-03-02 visit falls outside
    // it.
    QCOMPARE(child<QDateEdit>(w.get(), "DatAlku")->date(), QDate(2025, 7, 1));
    QCOMPARE(child<QDateEdit>(w.get(), "DatLoppu")->date(), QDate(2026, 6, 30));
    TVisitChart* chart = w->heatMapChart();
    QVERIFY(chart->isGrid());
    QCOMPARE(chart->rowLabels().size(), 24);
    // Hour 17: Monday has 2 from 03-02 and 04-06, and Tuesday has 2 from the single 03-03 row
    // counted twice. With 03-04 at 7, the total is 1+2+1+1 = 5.
    QCOMPARE(gridColumn(chart, 17), (QList<qint64>{2, 2, 0, 0, 0, 0, 0}));
    QCOMPARE(gridColumn(chart, 7), (QList<qint64>{0, 0, 1, 0, 0, 0, 0}));
    // The 10 o'clock visit of 2025-03-02 is out of range, so its row stays zero.
    QCOMPARE(gridColumn(chart, 10), (QList<qint64>{0, 0, 0, 0, 0, 0, 0}));
    // Monday and Tuesday both have 2 at 17, and the label names Monday.
    QCOMPARE(child<QLabel>(w.get(), "LblVilkkain")->text(),
             u"Vilkkain tunti: maanantai klo 17–18, 2 käyntiä (yhteensä 5)."_s);
    // The other pages are counted only when shown.
    QVERIFY(w->monthsChart()->categories().isEmpty());
}

void TstMcKayntiRaportit::placeChosenByKeys()
{
    auto w = open();
    QTest::keyClick(w.get(), Qt::Key_I, Qt::AltModifier);
    auto* place = child<QComboBox>(w.get(), "CBoxPaikka");
    QCOMPARE(QApplication::focusWidget(), place);
    QTest::keyClick(place, Qt::Key_Down);
    QTest::keyClick(place, Qt::Key_Down);
    QCOMPARE(place->currentData().toString(), u"P2"_s);
    QTest::keyClick(place, Qt::Key_Return); // Päivitä is the default button
    // Only P2 now: Monday 17 keeps the 04-06 visit, Tuesday's P1 visit drops out, and the 07:00
    // Wednesday visit stays.
    QCOMPARE(gridColumn(w->heatMapChart(), 17), (QList<qint64>{1, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(gridColumn(w->heatMapChart(), 7), (QList<qint64>{0, 0, 1, 0, 0, 0, 0}));
}

void TstMcKayntiRaportit::monthsBesideYearBefore()
{
    auto w = open();
    // Ctrl+PageDown sent to whatever has focus moves the tab widget on by one page.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(child<QTabWidget>(w.get(), "PgcRaportit")->currentIndex(), 1);
    TVisitChart* chart = w->monthsChart();
    QCOMPARE(chart->categories().size(), 12);
    // Twelve months ending with June 2026, labelled month/two-digit year, so index 8 is March
    // 2026.
    QCOMPARE(chart->categories().first(), u"7/25"_s);
    QCOMPARE(chart->categories().at(8), u"3/26"_s);
    const QList<TVisitChart::Series> s = chart->series();
    QCOMPARE(s.size(), 3);
    QCOMPARE(s[0].name, u"Käynnit"_s);
    QList<qint64> visits(12, 0);
    // March has 1 + 2 + 1 visits, with the 03-03 row counted twice. April has the one 04-06 visit.
    visits[8] = 4;
    visits[9] = 1;
    QCOMPARE(s[0].values, visits);
    QList<qint64> visitors(12, 0);
    // Distinct customers per month: Aino and Bertta in March, Bertta alone in April.
    visitors[8] = 2;
    visitors[9] = 1;
    QCOMPARE(s[1].values, visitors);
    QList<qint64> before(12, 0);
    // The year before has only the 2025-03-02 visit, placed beside March 2026.
    before[8] = 1;
    QCOMPARE(s[2].values, before);
}

void TstMcKayntiRaportit::lapsedWorklist_data()
{
    QTest::addColumn<QString>("minVisits");
    QTest::addColumn<QString>("weeks");
    QTest::addColumn<QStringList>("numbers");
    // Cut 2026-06-30: 4 weeks quiet from 06-03, counted from 2025-12-03 on.
    QTest::newRow("two visits") << u"2"_s << u"4"_s << QStringList{u"1"_s, u"2"_s};
    // A minimum of three leaves Bertta's two visits short.
    QTest::newRow("three visits") << u"3"_s << u"4"_s << QStringList{u"1"_s};
    // Twelve quiet weeks reach back to 04-07: Bertta's visit of 04-06 is before them.
    QTest::newRow("twelve weeks") << u"2"_s << u"12"_s << QStringList{u"1"_s, u"2"_s};
    // Thirteen reach back to 03-31, past her last visit: she came twice before them still.
    QTest::newRow("sixteen weeks") << u"2"_s << u"16"_s << QStringList{u"1"_s};
}

void TstMcKayntiRaportit::lapsedWorklist()
{
    QFETCH(QString, minVisits);
    QFETCH(QString, weeks);
    QFETCH(QStringList, numbers);
    auto w = open();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(child<QTabWidget>(w.get(), "PgcRaportit")->currentIndex(), 2);
    QTest::keyClick(w.get(), Qt::Key_K, Qt::AltModifier);
    auto* count = child<QSpinBox>(w.get(), "NEdtKaynnit");
    QCOMPARE(QApplication::focusWidget(), count);
    // Select all so the typed digits replace the value instead of adding to it.
    count->selectAll();
    QTest::keyClicks(count, minVisits);
    QTest::keyClick(count, Qt::Key_Tab);
    auto* quiet = child<QSpinBox>(w.get(), "NEdtViikot");
    QCOMPARE(QApplication::focusWidget(), quiet);
    quiet->selectAll();
    QTest::keyClicks(quiet, weeks);
    // Return in the weeks box is expected to fill the grid at once, with no waiting.
    QTest::keyClick(quiet, Qt::Key_Return);
    auto* grid = child<QTableWidget>(w.get(), "GrdLopettaneet");
    QStringList shown;
    for (int r = 0; r < grid->rowCount(); ++r)
        shown << grid->item(r, 0)->text();
    QCOMPARE(shown, numbers);
}

void TstMcKayntiRaportit::lapsedListAndCustomerWindow()
{
    auto w = open();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    QTest::keyClick(w.get(), Qt::Key_K, Qt::AltModifier);
    child<QSpinBox>(w.get(), "NEdtKaynnit")->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), u"2"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(w->lapsedRows().size(), 2);
    auto* grid = child<QTableWidget>(w.get(), "GrdLopettaneet");
    // Row 0 is Aino: last visit 2026-03-03 17:20, and 3 visits with that row counted twice. Her
    // phone is shown as stored, leading = included.
    QCOMPARE(grid->item(0, 2)->text(), u"2026-03-03 17:20:00"_s);
    QCOMPARE(grid->item(0, 3)->text(), u"3"_s);
    QCOMPARE(grid->item(0, 4)->text(), u"=0401"_s);

    // Bertta's address is on the suppression list.
    QVERIFY(m_db->exec(
        u"INSERT INTO ESTOLISTA (Tiiviste, Syy) VALUES ('%1', 'PYYNTO')"_s.arg(QString::fromLatin1(
            QCryptographicHash::hash("bertta@esim.fi", QCryptographicHash::Sha256).toHex()))));
    w->onAskListName = [] { return u"Soitettavat"_s; };
    QTest::keyClick(w.get(), Qt::Key_L, Qt::AltModifier);
    // The list is made a moment after Alt+L, so the test waits for its one summary box.
    QTRY_COMPARE(m_boxes.size(), 1);
    QSqlQuery q(m_db->engine()->Database());
    // ESTOLISTA holds SHA-256 hex digests of addresses, so Bertta's is left out. Only Aino lands
    // in the list under the given name.
    QVERIFY(q.exec(u"SELECT eMail, AsNo FROM EMAILOS WHERE eMRyhma = 'Soitettavat'"_s));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), u"aino@esim.fi"_s);
    QCOMPARE(q.value(1).toString(), u"1"_s);
    QVERIFY(!q.next());
    QVERIFY(m_boxes[0].text.contains(u"Estolistalla: 1"_s));

    QString opened;
    w->onOpenCustomer = [&opened](const QString& no) { opened = no; };
    // Row 1 is Bertta, and column 1 holds her name.
    const QRect cell = grid->visualItemRect(grid->item(1, 1));
    // A double click starts with a press and release of its own.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(opened, u"2"_s);
}

void TstMcKayntiRaportit::csvExportOnlyForAdministrators()
{
    {
        auto w = open();
        // Without admin rights the export button is hidden. The block closes this window before
        // the flag changes.
        QVERIFY(!child<QPushButton>(w.get(), "BBtnVieCsv")->isVisible());
    }
    // Set before the second window is made, which is expected to show the button on the worklist
    // page.
    m_db->context().login.admin = true;
    auto w = open();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    QVERIFY(child<QPushButton>(w.get(), "BBtnVieCsv")->isVisible());
    QTemporaryDir dir;
    const QString path = dir.filePath(u"lopettaneet.csv"_s);
    w->onChooseFile = [&path](bool) { return QString(path); };
    QTest::keyClick(w.get(), Qt::Key_C, Qt::AltModifier);
    // The click lands a moment after the key, so the test waits for the file.
    QTRY_VERIFY(QFile::exists(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Default rule (8 visits): nobody; the header alone, with the byte-order mark.
    QCOMPARE(f.readAll(), QByteArray("\xEF\xBB\xBFNumero;Nimi;Viimeisin käynti;Käyntejä;Puhelin;"
                                     "Sähköposti\r\n"));
    // The export must not be readable by group or others.
    QCOMPARE(int(f.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup)), 0);
}

void TstMcKayntiRaportit::pictureAndPrint()
{
    auto w = open();
    QTemporaryDir dir;
    const QString png = dir.filePath(u"tunnit.png"_s);
    // Only a request for an image gets the path. Any other file choice gets an empty string.
    w->onChooseFile = [&png](bool image) { return image ? png : QString(); };
    // A button's Alt+letter clicks it the way a mouse would, a moment later.
    QTest::keyClick(w.get(), Qt::Key_U, Qt::AltModifier);
    QTRY_VERIFY(QFile::exists(png));
    QImage image(png);
    QCOMPARE(image.size(), QSize(1200, 800));
    const QString pdf = dir.filePath(u"tunnit.pdf"_s);
    // Takes the place of the print dialog: points the printer at a PDF file and returns true as if
    // accepted.
    w->onPrintDialog = [&pdf](QPrinter* p) {
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(pdf);
        return true;
    };
    QTest::keyClick(w.get(), Qt::Key_T, Qt::AltModifier);
    QTRY_VERIFY(QFile::exists(pdf));
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.read(5) == "%PDF-");
    QVERIFY(m_boxes.isEmpty());
}

QTEST_MAIN(TstMcKayntiRaportit)
#include "tst_mckayntiraportit.moc"
