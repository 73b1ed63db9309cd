// Test tables are written with plain literals.

#include "components/wdef.h"
#include "db/field.h"
#include "db/table.h"
#include "soakcheck.h"
#include "testdb.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using soak::Entry;
using soak::Violation;

// The soak's verdict: a register and the workstations' logs as a clean run leaves them show no
// violation; one planted violation of each kind is reported as that kind.
class TstSoakCheck : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void logLinesRoundTrip_data();
    void logLinesRoundTrip();
    void brokenLogIsRefused();
    void cleanRunHasNoViolation();
    void plantedViolation_data();
    void plantedViolation();
    void unknownOutcomeSettledByTheDatabase_data();
    void unknownOutcomeSettledByTheDatabase();

private:
    void put(const QString& table, const QList<std::pair<QString, QString>>& values);
    void setText(const QString& table, const QVariantList& key, const QString& field,
                 const QString& value);
    void cleanRun();
    // The log through files, as the soak hands it over: every other entry per workstation.
    QList<Entry> throughFiles(const QList<Entry>& log);

    std::unique_ptr<TestDb> m_db;
    QList<Entry> m_log;
};

// Each test starts on a fresh test database, and the log is cleared so that entries from an
// earlier test's cleanRun do not carry over.
void TstSoakCheck::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    m_log.clear();
}

void TstSoakCheck::cleanup()
{
    m_db.reset();
}

// Appends one row and sets only the listed fields, each from a string; fields that are not listed
// keep whatever the table gives a new row.
void TstSoakCheck::put(const QString& table, const QList<std::pair<QString, QString>>& values)
{
    TTable t(m_db->engine(), table);
    t.Open();
    t.Append();
    for (const auto& [field, value] : values)
        t.FieldByName(field)->SetAsString(value);
    t.Post();
}

// Overwrites one field of an existing row found by its key; a missing key fails the test at the
// QVERIFY before anything is edited.
void TstSoakCheck::setText(const QString& table, const QVariantList& key, const QString& field,
                           const QString& value)
{
    TTable t(m_db->engine(), table);
    t.Open();
    QVERIFY(t.FindKey(key));
    t.Edit();
    t.FieldByName(field)->SetAsString(value);
    t.Post();
}

// What eight workstations could leave behind, every kind of row and outcome once: customer 1
// created and edited (one edit refused), with a class, a person, a memo page edited once and a
// log entry; customer 2 deleted with its memo page, its log entry staying; customer 3 edited,
// deleted, and brought back by a save that had loaded it before the edit; a code and a
// parameter.
void TstSoakCheck::cleanRun()
{
    // Rows store customer numbers through PadAsNo, while the log names them unpadded, as "1" or
    // "2".
    const QString c1 = PadAsNo("1");
    const QString c2 = PadAsNo("2");
    const QString c3 = PadAsNo("3");
    put("ASIAKAS", {{"AsNo", c1}, {"AsNimi", "Yksi"}, {"Huomioitavaa1", "p2-1"}});
    put("ASLUOKKA", {{"Asno", c1}, {"Luokka01", "SK1"}, {"Luokka02", "A"}});
    put("ASIYHTHE", {{"No", c1}, {"YHNo", PadLeft("1", 6)}, {"Teksti1", "p1-2"}});
    put("ASIMUIST", {{"AsNo", c1}, {"No", PadLeft("1", 8)}, {"Muistio", "p2-2"}});
    put("ASIYHTEYS", {{"AsNo", c1}, {"No", PadLeft("1", 8)}, {"Muistio", "p1-4"}});
    put("ASIYHTEYS", {{"AsNo", c2}, {"No", PadLeft("1", 8)}, {"Muistio", "p2-3"}});
    put("ASIAKAS", {{"AsNo", c3}, {"AsNimi", "Kolme"}, {"Huomioitavaa1", "p3-2"}});
    put("LUOKAT01", {{"Koodi", "SK1"}, {"Selite", "p1-6"}, {"Monivalinta", "1"}});
    put("PARAM", {{"Avain", "SOAKP1"}, {"ArvoInt32", "1"}, {"ArvoStr", "p1-7"}});
    // Each row's text field holds the token of the last accepted write. For customer 1, p1-1 was
    // replaced by p2-1, and a second edit that also read p1-1 was refused, so the row holds p2-1.
    // Customer 3 was deleted after p2-4, and an accepted edit that had read p1-8 saved it back
    // with p3-2. Customer 2's memo page is gone, but its contact entry p2-3 stays.
    m_log = {
        {"draw", "draw", "1", "", "", "ok"},
        {"customer", "create", "1", "", "p1-1", "ok"},
        {"customer", "edit", "1", "p1-1", "p2-1", "ok"},
        {"customer", "edit", "1", "p1-1", "p3-1", "refused"},
        {"person", "create", "1/1", "", "p1-2", "ok"},
        {"memo", "create", "1/1", "", "p1-3", "ok"},
        {"memo", "edit", "1/1", "p1-3", "p2-2", "ok"},
        {"contact", "create", "1/1", "", "p1-4", "ok"},
        {"draw", "draw", "2", "", "", "ok"},
        {"customer", "create", "2", "", "p1-5", "ok"},
        {"memo", "create", "2/1", "", "p2-5", "ok"},
        {"contact", "create", "2/1", "", "p2-3", "ok"},
        {"customer", "delete", "2", "p1-5", "", "ok"},
        {"memo", "create", "2/", "", "p3-3", "refused"},
        {"draw", "draw", "3", "", "", "ok"},
        {"customer", "create", "3", "", "p1-8", "ok"},
        {"customer", "edit", "3", "p1-8", "p2-4", "ok"},
        {"customer", "delete", "3", "p2-4", "", "ok"},
        {"customer", "edit", "3", "p1-8", "p3-2", "ok"},
        {"code", "create", "SK1", "", "p1-6", "ok"},
        {"code", "edit", "SK1", "p1-6", "p2-6", "refused"},
        {"param", "create", "SOAKP1", "", "p1-7", "ok"},
    };
}

// Deals the entries alternately into two files, even indexes to workstation0 and odd ones to
// workstation1, then reads both back into one list. The result holds all even entries before all
// odd ones, so check must not rely on the original order. For the 22-entry clean run, that makes
// 11 per file.
QList<Entry> TstSoakCheck::throughFiles(const QList<Entry>& log)
{
    // The temporary directory and its files are removed when it goes out of scope, which happens
    // after readLog has already read them.
    QTemporaryDir dir;
    QList<Entry> back;
    for (int w = 0; w < 2; ++w) {
        const QString name = dir.filePath(QString("workstation%1.log").arg(w));
        QFile f(name);
        // A file that cannot be opened yields an empty list. A readLog failure only warns, so a
        // short result shows up in the size comparison in cleanRunHasNoViolation.
        if (!f.open(QIODevice::WriteOnly))
            return {};
        for (qsizetype i = w; i < log.size(); i += 2)
            f.write(soak::formatEntry(log[i]).toUtf8() + '\n');
        f.close();
        QString error;
        if (!soak::readLog(name, &back, &error))
            qWarning("%s", qPrintable(error));
    }
    return back;
}

void TstSoakCheck::logLinesRoundTrip_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("plain") << "";
    QTest::newRow("driver text over lines")
        << "ERROR:  deadlock detected\nDETAIL:  Process 1 waits\r\n(40P01)";
    QTest::newRow("tabs and backslashes") << "a\tb\\tc\\\\";
}

void TstSoakCheck::logLinesRoundTrip()
{
    QFETCH(QString, message);
    const Entry e{"customer", "edit", "12", "p1-1", "p2-9", "error", message};
    const QString line = soak::formatEntry(e);
    // formatEntry must escape line breaks so that each entry takes exactly one line. parseEntry
    // must restore them exactly, along with the \r, the real tab, and the literal backslashes in
    // the "tabs and backslashes" row.
    QVERIFY(!line.contains('\n'));
    Entry back;
    QVERIFY(soak::parseEntry(line, &back));
    QCOMPARE(back, e);
}

void TstSoakCheck::brokenLogIsRefused()
{
    QTemporaryDir dir;
    QFile f(dir.filePath("w.log"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(soak::formatEntry({"customer", "edit", "1", "p1-1", "p1-2", "ok"}).toUtf8() + '\n');
    f.write("customer\tedit\t1\tp1-2\n"); // cut short
    f.close();
    QList<Entry> entries;
    QString error;
    QVERIFY(!soak::readLog(f.fileName(), &entries, &error));
    QVERIFY2(error.contains(":2:"), qPrintable(error));
}

void TstSoakCheck::cleanRunHasNoViolation()
{
    cleanRun();
    const QList<Entry> log = throughFiles(m_log);
    // The sizes match only if both workstation files were read whole.
    QCOMPARE(log.size(), m_log.size());
    const QList<Violation> found = soak::check(*m_db->engine(), log);
    // Violations are printed before the check fails, so a failing run shows what was found.
    for (const Violation& v : found)
        qWarning("%s: %s", qPrintable(soak::kindName(v.kind)), qPrintable(v.text));
    QVERIFY(found.isEmpty());
}

namespace {

// Names the one fault that plantedViolation adds on top of the clean run; it travels through the
// data table as an int and is cast back.
enum class Plant
{
    NumberDrawnTwice,
    DrawnNumberTaken,
    TwoWritesFromOneToken,
    RowHoldsARefusedToken,
    AcceptedWriteOverwritten,
    ReadATokenNeverAccepted,
    OrphanClass,
    OrphanMemoPage,
    OrphanPerson,
    DriverError,
    UnknownWriteLandedOverAnAcceptedOne,
};

} // namespace

void TstSoakCheck::plantedViolation_data()
{
    QTest::addColumn<int>("plant");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* name, Plant p, Violation::Kind k, const char* text) {
        QTest::newRow(name) << int(p) << int(k) << QString(text);
    };
    using K = Violation::Kind;
    row("number drawn twice", Plant::NumberDrawnTwice, K::DuplicateNumber, "1 was drawn twice");
    row("drawn number already taken", Plant::DrawnNumberTaken, K::DuplicateNumber,
        "the drawn number 4 was taken");
    row("two accepted saves of one loaded row", Plant::TwoWritesFromOneToken, K::LostUpdate,
        "customer 1: 2 accepted writes read p1-1");
    row("refused save that wrote", Plant::RowHoldsARefusedToken, K::LostUpdate,
        "customer 1 holds \"p3-1\"");
    row("accepted save overwritten unseen", Plant::AcceptedWriteOverwritten, K::LostUpdate,
        "memo 1/1: the accepted write p4-1 is lost");
    row("save from a state never accepted", Plant::ReadATokenNeverAccepted, K::LostUpdate,
        "param SOAKP1: the accepted write p5-1 read p9-9");
    row("class without customer", Plant::OrphanClass, K::Orphan, "class 9/SK1/A");
    row("memo page without customer", Plant::OrphanMemoPage, K::Orphan, "memo page 2/1");
    row("person without customer", Plant::OrphanPerson, K::Orphan, "contact person 9/1");
    row("driver error", Plant::DriverError, K::Error, "deadlock detected");
    row("write with a lost answer landed over an accepted one",
        Plant::UnknownWriteLandedOverAnAcceptedOne, K::LostUpdate,
        "customer 1: 2 accepted writes read p1-1");
}

// Every violation found must be of the expected kind, so a plant that also trips another kind
// fails. At least one violation's text must contain the expected phrase.
void TstSoakCheck::plantedViolation()
{
    QFETCH(int, plant);
    QFETCH(int, kind);
    QFETCH(QString, text);
    cleanRun();
    switch (Plant(plant)) {
    case Plant::NumberDrawnTwice:
        m_log.append({"draw", "draw", "1", "", "", "ok"});
        break;
    case Plant::DrawnNumberTaken:
        m_log.append({"draw", "draw", "4", "", "", "ok"});
        m_log.append({"customer", "create", "4", "", "p6-1", "refused"});
        break;
    case Plant::TwoWritesFromOneToken:
        // A second save over p1-1 got through as well and holds the row now: p2-1 is gone.
        m_log.append({"customer", "edit", "1", "p1-1", "p4-2", "ok"});
        setText("ASIAKAS", {PadAsNo("1")}, "Huomioitavaa1", "p4-2");
        break;
    case Plant::RowHoldsARefusedToken:
        // The row holds p3-1, the token of the edit the log shows as refused.
        setText("ASIAKAS", {PadAsNo("1")}, "Huomioitavaa1", "p3-1");
        break;
    case Plant::AcceptedWriteOverwritten:
        // An accepted save whose text is gone: the row still holds what it read.
        m_log.append({"memo", "edit", "1/1", "p2-2", "p4-1", "ok"});
        break;
    case Plant::ReadATokenNeverAccepted:
        // p9-9 was refused, yet the accepted p5-1 read it, and the row holds p5-1; the last
        // refused entry, which read p1-7, has no part in the expected report.
        m_log.append({"param", "edit", "SOAKP1", "p1-7", "p9-9", "refused"});
        m_log.append({"param", "edit", "SOAKP1", "p9-9", "p5-1", "ok"});
        m_log.append({"param", "edit", "SOAKP1", "p1-7", "p5-2", "refused"});
        setText("PARAM", {"SOAKP1"}, "ArvoStr", "p5-1");
        break;
    case Plant::OrphanClass:
        // A class row for customer 9, which has no ASIAKAS row; no log entry goes with it.
        put("ASLUOKKA", {{"Asno", PadAsNo("9")}, {"Luokka01", "SK1"}, {"Luokka02", "A"}});
        break;
    case Plant::OrphanMemoPage:
        // A memo page saved after its customer was deleted.
        put("ASIMUIST", {{"AsNo", PadAsNo("2")}, {"No", PadLeft("1", 8)}, {"Muistio", "p3-4"}});
        m_log.append({"memo", "create", "2/1", "", "p3-4", "ok"});
        break;
    case Plant::OrphanPerson:
        put("ASIYHTHE", {{"No", PadAsNo("9")}, {"YHNo", PadLeft("1", 6)}, {"Teksti1", "p3-5"}});
        m_log.append({"person", "create", "9/1", "", "p3-5", "ok"});
        break;
    case Plant::DriverError:
        // The error message spans two lines and has to survive the trip through the files; the
        // check reports it as an Error.
        m_log.append({"customer", "edit", "1", "p2-1", "p3-6", "error",
                      "ERROR:  deadlock detected\n(40P01)"});
        break;
    case Plant::UnknownWriteLandedOverAnAcceptedOne:
        // The row holds p7-6, so this write counts as landed. That makes it a second accepted
        // write that read p1-1, next to p2-1, which is why the expected text matches
        // TwoWritesFromOneToken.
        m_log.append({"customer", "edit", "1", "p1-1", "p7-6", "unknown"});
        setText("ASIAKAS", {PadAsNo("1")}, "Huomioitavaa1", "p7-6");
        break;
    }
    const QList<Violation> found = soak::check(*m_db->engine(), throughFiles(m_log));
    QVERIFY(!found.isEmpty());
    bool named = false;
    for (const Violation& v : found) {
        QVERIFY2(int(v.kind) == kind,
                 qPrintable(soak::kindName(v.kind) + QStringLiteral(": ") + v.text));
        named = named || v.text.contains(text);
    }
    QVERIFY2(named, qPrintable(found.first().text));
}

// A write whose answer was lost counts as accepted exactly when the database shows it landed.
void TstSoakCheck::unknownOutcomeSettledByTheDatabase_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("landed: its row holds it") << "holds";
    QTest::newRow("landed: an accepted write read it") << "read";
    QTest::newRow("did not land") << "not landed";
    QTest::newRow("new customer that did not land") << "new customer not landed";
    QTest::newRow("new page whose number never came back") << "page";
}

void TstSoakCheck::unknownOutcomeSettledByTheDatabase()
{
    QFETCH(QString, situation);
    cleanRun();
    // Each situation adds one entry whose outcome is unknown and sets the database to show either
    // that it landed or that it did not; either way, check must report nothing.
    if (situation == "holds") {
        // The row holds p7-1, so the write landed. It read p2-1, the last accepted token, so
        // nothing was lost.
        m_log.append({"customer", "edit", "1", "p2-1", "p7-1", "unknown"});
        setText("ASIAKAS", {PadAsNo("1")}, "Huomioitavaa1", "p7-1");
    } else if (situation == "read") {
        // p7-2 never reaches the row, but the accepted p7-3 read it, which proves it landed.
        // Without this, it would look like ReadATokenNeverAccepted.
        m_log.append({"param", "edit", "SOAKP1", "p1-7", "p7-2", "unknown"});
        m_log.append({"param", "edit", "SOAKP1", "p7-2", "p7-3", "ok"});
        setText("PARAM", {"SOAKP1"}, "ArvoStr", "p7-3");
    } else if (situation == "not landed") {
        // The row still holds p2-1, so p7-4 counts as never landed and is not a lost update.
        m_log.append({"customer", "edit", "1", "p2-1", "p7-4", "unknown"});
    } else if (situation == "new customer not landed") {
        // Number 5 is drawn, but no ASIAKAS row 5 is written, and the check must accept that.
        m_log.append({"draw", "draw", "5", "", "", "ok"});
        m_log.append({"customer", "create", "5", "", "p7-7", "unknown"});
    } else {
        // The key ends in "?" because the new page's number never came back; page 2 holding p7-5
        // is what shows that it landed.
        m_log.append({"memo", "create", "1/?", "", "p7-5", "unknown"});
        put("ASIMUIST", {{"AsNo", PadAsNo("1")}, {"No", PadLeft("2", 8)}, {"Muistio", "p7-5"}});
    }
    const QList<Violation> found = soak::check(*m_db->engine(), throughFiles(m_log));
    for (const Violation& v : found)
        qWarning("%s: %s", qPrintable(soak::kindName(v.kind)), qPrintable(v.text));
    QVERIFY(found.isEmpty());
}

// Runs without a GUI application, as these tests show no windows.
QTEST_GUILESS_MAIN(TstSoakCheck)
#include "tst_soakcheck.moc"
