// tavolin-admin report run as an administrator would, on both engines: the CSV of a small
// fixture of visits, and bad input refused with exit code 2 before anything is read.
#include "components/wdef.h"
#include "testdb.h"
#include "testenv.h"

#include <QProcess>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// Each test function gets its own fixture: init builds it and cleanup releases it, so rows written
// for one test never reach the next.
class TestAdminReport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void csv_data();
    void csv();
    void badInput_data();
    void badInput();

private:
    struct Run
    {
        // Stays -1 when the child did not exit normally, so a crash never passes for a real exit
        // code.
        int exitCode = -1;
        QString out;
        QString err;
    };
    // Appends --home with the fixture's program directory, so callers pass only the command and
    // its options.
    Run admin(QStringList args);

    std::unique_ptr<TestDb> m_db;
};

// Customer 1 (group A) at P1: Monday 2026-03-02 10:00, Tuesday 03-03 10:30 counted twice,
// Wednesday 03-04 18:00. Customer 2 (group B) at P2: Thursday 03-05 23:59:59. A card of no
// customer at P1: Monday 04-06 00:00.
void TestAdminReport::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    // The visit rows below reuse these same PadAsNo values, so they refer to exactly these two
    // customers.
    const QString one = PadAsNo(u"1"_s);
    const QString two = PadAsNo(u"2"_s);
    QVERIFY2(m_db->exec(u"INSERT INTO ASIAKAS (AsNo, AsNimi, AsRyhma, MatkaPuh, Email1) VALUES "
                        "('%1', 'Aho Antti', 'A', '0401234567', 'antti@example.fi'), ('%2', "
                        "'Berg Bertta', 'B', '', '')"_s.arg(one, two)),
             qPrintable(m_db->error()));
    // TapVara 2 on the second row makes that visit count twice in every report here, and the last
    // row has no customer, so it adds a visit but no visitor.
    QVERIFY2(m_db->exec(u"INSERT INTO TILASTO (TapPvm, TapAika, TapPaikka, TapAsiNro, TapVara) "
                        "VALUES ('2026-03-02', '10:00:00', 'P1', '%1', NULL), ('2026-03-03', "
                        "'10:30:00', 'P1', '%1', 2), ('2026-03-04', '18:00:00', 'P1', '%1', "
                        "NULL), ('2026-03-05', '23:59:59', 'P2', '%2', NULL), ('2026-04-06', "
                        "'00:00:00', 'P1', NULL, NULL)"_s.arg(one, two)),
             qPrintable(m_db->error()));
    // admin() points tavolin-admin at this program directory, so the ini has to be written before
    // any run.
    QVERIFY2(m_db->writeIni(), qPrintable(m_db->error()));
}

void TestAdminReport::cleanup()
{
    // Releases the fixture after each test function; init builds a new one for the next.
    m_db.reset();
}

TestAdminReport::Run TestAdminReport::admin(QStringList args)
{
    args << u"--home"_s << m_db->programDir();
    QProcess p;
    p.start(QStringLiteral(TAVOLIN_BINARY_DIR "/bin/tavolin-admin"), args);
    if (!p.waitForStarted())
        qFatal("tavolin-admin did not start");
    // With standard input closed, anything that tried to read it would get end of input instead of
    // blocking until the timeout.
    p.closeWriteChannel();
    // Waits at most 120000 ms, two minutes.
    p.waitForFinished(120000);
    // exitCode() carries no meaning after an abnormal exit, so -1 is returned in its place.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

namespace {

// The heat map's 24 rows with the given "hour;weekday;visits" cells, every other cell 0.
QStringList heatRows(const QStringList& cells)
{
    QStringList rows{u"Tunti;Ma;Ti;Ke;To;Pe;La;Su"_s};
    for (int h = 0; h < 24; ++h) {
        // Hours are zero-padded to two digits: hour 7 gives "07".
        QStringList row{u"%1"_s.arg(h, 2, 10, QChar(u'0'))};
        for (int d = 0; d < 7; ++d)
            row << u"0"_s;
        for (const QString& c : cells) {
            const QStringList p = c.split(u';');
            // The cell's hour goes through toInt, so "00" matches hour 0. Weekday 0 is Monday and
            // lands in column 1, just after the hour.
            if (p[0].toInt() == h)
                row[p[1].toInt() + 1] = p[2];
        }
        // Worked example: the cell "10;1;2" on hour 10 gives the line "10;0;2;0;0;0;0;0".
        rows << row.join(u';');
    }
    return rows;
}

} // namespace

void TestAdminReport::csv_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("lines");
    // The two ends use the two accepted date forms, so every row also checks that both parse.
    const QStringList range{u"--from"_s, u"2026-03-01"_s, u"--to"_s, u"30.4.2026"_s};
    // Each visit lands on its hour and weekday: the doubled visit gives 2, and the card of no
    // customer still counts as a visit at hour 00.
    QTest::newRow("heatmap") << QStringList{u"report"_s, u"heatmap"_s} + range
                             << heatRows({u"10;0;1"_s, u"10;1;2"_s, u"18;2;1"_s, u"23;3;1"_s,
                                          u"00;0;1"_s});
    // The single visit at P2 drops out, as the missing hour-23 cell shows.
    QTest::newRow("heatmap at P1")
        << QStringList{u"report"_s, u"heatmap"_s, u"--place"_s, u"P1"_s} + range
        << heatRows({u"10;0;1"_s, u"10;1;2"_s, u"18;2;1"_s, u"00;0;1"_s});
    // The first month has five visits, the doubled row counting twice, by two customers. The
    // second month's only visit belongs to no customer, so it has no visitor.
    QTest::newRow("months") << QStringList{u"report"_s, u"months"_s} + range
                            << QStringList{u"Kuukausi;Käynnit;Kävijät;Edellinen vuosi"_s,
                                           u"2026-03;5;2;0"_s, u"2026-04;1;0;0"_s};
    // Only the one group B visit is left, and the second month still gets a line, all zeros.
    QTest::newRow("months of group B")
        << QStringList{u"report"_s, u"months"_s, u"--group"_s, u"B"_s} + range
        << QStringList{u"Kuukausi;Käynnit;Kävijät;Edellinen vuosi"_s, u"2026-03;1;1;0"_s,
                       u"2026-04;0;0;0"_s};
    const QString lapsedHeader = u"Numero;Nimi;Viimeisin käynti;Käyntejä;Puhelin;Sähköposti"_s;
    // Only the first customer has at least three visits (four, with the doubled row), and their
    // last visit lies more than four weeks before --to.
    QTest::newRow("lapsed")
        << QStringList{u"report"_s,       u"lapsed"_s, u"--to"_s,    u"2026-04-30"_s,
                       u"--min-visits"_s, u"3"_s,      u"--weeks"_s, u"4"_s}
        << QStringList{lapsedHeader,
                       u"1;Aho Antti;2026-03-04 18:00:00;4;0401234567;antti@example.fi"_s};
    // With --to moved back, the same last visit falls inside the four quiet weeks, so only the
    // header is left.
    QTest::newRow("lapsed, the last visit inside the quiet weeks")
        << QStringList{u"report"_s,       u"lapsed"_s, u"--to"_s,    u"2026-03-31"_s,
                       u"--min-visits"_s, u"3"_s,      u"--weeks"_s, u"4"_s}
        << QStringList{lapsedHeader};
    // Lowering --min-visits to 1 lets in the customer with a single visit. Their empty phone and
    // mail leave the line ending in ";;".
    QTest::newRow("lapsed, one visit is enough")
        << QStringList{u"report"_s,     u"lapsed"_s,       u"--to"_s,
                       u"2026-04-30"_s, u"--min-visits"_s, u"1"_s}
        << QStringList{lapsedHeader,
                       u"1;Aho Antti;2026-03-04 18:00:00;4;0401234567;antti@example.fi"_s,
                       u"2;Berg Bertta;2026-03-05 23:59:59;1;;"_s};
}

void TestAdminReport::csv()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, lines);
    const Run r = admin(args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // SkipEmptyParts drops the empty piece after the final newline; the next line checks that
    // newline separately.
    QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts), lines);
    QVERIFY(r.out.endsWith(u'\n'));
}

void TestAdminReport::badInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said");
    // Every wrong shape of the command line gets this same usage line.
    const QString usage = u"usage: report heatmap|months|lapsed"_s;
    QTest::newRow("no report") << QStringList{u"report"_s} << usage;
    QTest::newRow("unknown report") << QStringList{u"report"_s, u"weekly"_s} << usage;
    QTest::newRow("two reports") << QStringList{u"report"_s, u"months"_s, u"heatmap"_s} << usage;
    QTest::newRow("not a date")
        << QStringList{u"report"_s, u"months"_s, u"--from"_s, u"2026-13-01"_s}
        << u"--from wants a date (yyyy-MM-dd or d.M.yyyy), not \"2026-13-01\""_s;
    QTest::newRow("from after to") << QStringList{u"report"_s,     u"heatmap"_s, u"--from"_s,
                                                  u"2026-05-01"_s, u"--to"_s,    u"2026-04-30"_s}
                                   << u"--from 2026-05-01 is after --to 2026-04-30"_s;
    QTest::newRow("no visits wanted")
        << QStringList{u"report"_s, u"lapsed"_s, u"--min-visits"_s, u"0"_s}
        << u"--min-visits wants a number 1-1000000, not \"0\""_s;
    QTest::newRow("weeks not a number")
        << QStringList{u"report"_s, u"lapsed"_s, u"--weeks"_s, u"neljä"_s}
        << u"--weeks wants a number 1-520, not \"neljä\""_s;
}

void TestAdminReport::badInput()
{
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    const Run r = admin(args);
    // Exit code 2 marks refused arguments; since nothing is read first, standard output must stay
    // empty.
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
}

QTEST_GUILESS_MAIN(TestAdminReport)
#include "tst_admin_report.moc"
