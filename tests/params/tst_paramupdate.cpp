// Compare-and-write of PARAM rows on both engines: the write happens exactly when the row is as
// loaded, and several processes saving the same number at once never both get through.
#include "db/dberror.h"
#include "db/paramupdate.h"
#include "helperdb.h"
#include "paramrows.h"
#include "processrace.h"
#include "testdb.h"

#include <QSet>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

class TestParamUpdate : public QObject
{
    Q_OBJECT

private slots:
    // Qt runs init before every test function and every data row, so each case starts from a fresh
    // TestDb holding only the rows it puts itself.
    void init();
    void cleanup();

    void writeIfUnchanged_data();
    void writeIfUnchanged();
    void readParamRowTellsMissingFromEmpty();
    void withoutConnectionRaises();
    void processesRacingForOneNumber();

private:
    std::unique_ptr<TestDb> m_db;
};

void TestParamUpdate::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
}

void TestParamUpdate::cleanup()
{
    m_db.reset();
}

// One row of the compare-and-write table: the row set up before saving, the snapshot of what the
// editor loaded, the text to save, and the expected result and stored row.
struct WriteCase
{
    bool rowBefore;        // the row exists when saving
    QVariant numberBefore; // its number (null: NULL)
    ParamAsLoaded loaded;  // what the editor saw
    // Text saved with the number. With nullopt the stored text is kept on update, and the call's
    // description argument is used on insert.
    std::optional<QString> text;
    bool written;
    // A null QVariant expects either a missing row or a NULL number after the call.
    QVariant numberAfter;
    QString textAfter;
};
Q_DECLARE_METATYPE(WriteCase)

void TestParamUpdate::writeIfUnchanged_data()
{
    QTest::addColumn<WriteCase>("c");
    const std::optional<QString> none;
    QTest::newRow("row as loaded: written")
        << WriteCase{true, 5, {.found = true, .number = 5, .nullAs = 0}, none, true, 7, u"old"_s};
    QTest::newRow("row changed elsewhere: refused")
        << WriteCase{true, 6, {.found = true, .number = 5, .nullAs = 0}, none, false, 6, u"old"_s};
    // A NULL number counts as its nullAs value here, 14. That equals the loaded 14, so 7 is
    // written.
    QTest::newRow("null number compared as shown") << WriteCase{
        true, {}, {.found = true, .number = 14, .nullAs = 14}, none, true, 7, u"old"_s};
    QTest::newRow("null number shown otherwise: refused") << WriteCase{
        true, {}, {.found = true, .number = 0, .nullAs = 14}, none, false, {}, u"old"_s};
    QTest::newRow("row deleted elsewhere: refused, not recreated")
        << WriteCase{false, {}, {.found = true, .number = 5, .nullAs = 0}, none, false, {}, {}};
    QTest::newRow("text written with the number") << WriteCase{
        true,          1, {.found = true, .number = 1, .nullAs = 0}, u"a~b~1~N~N"_s, true, 7,
        u"a~b~1~N~N"_s};
    QTest::newRow("number and text as loaded: both written") << WriteCase{
        true,
        5,
        {.found = true, .number = 5, .nullAs = 0, .compareText = true, .text = u"old"_s},
        u"new"_s,
        true,
        7,
        u"new"_s};
    // With compareText set, a mismatch in text alone refuses the save. Stored old differs from
    // loaded older, so number 5 and text old stay.
    QTest::newRow("text changed elsewhere, number as loaded: refused") << WriteCase{
        true,
        5,
        {.found = true, .number = 5, .nullAs = 0, .compareText = true, .text = u"older"_s},
        u"new"_s,
        false,
        5,
        u"old"_s};
    // found false expects no row. The insert takes number 7 and, with no text given, the
    // description argument.
    QTest::newRow("missing row inserted with the description") << WriteCase{
        false, {}, {.found = false, .number = -1, .nullAs = 0}, none, true, 7, u"description"_s};
    QTest::newRow("missing row inserted with its text") << WriteCase{
        false,           {}, {.found = false, .number = 0, .nullAs = 0}, u"1KK~x~1~N~N"_s, true, 7,
        u"1KK~x~1~N~N"_s};
    // A row that appears after a load that found none is refused, even though its -1 equals the
    // loaded number.
    QTest::newRow("row created elsewhere since loading: refused") << WriteCase{
        true, -1, {.found = false, .number = -1, .nullAs = 0}, none, false, -1, u"old"_s};
}

void TestParamUpdate::writeIfUnchanged()
{
    QFETCH(WriteCase, c);
    if (c.rowBefore)
        QVERIFY(paramrows::put(m_db->engine(), u"KausiVrk"_s, c.numberBefore, u"old"_s));
    // Every case saves 7 under the same key. The description argument is what an insert without
    // text receives.
    QCOMPARE(writeParamIfUnchanged(*m_db->engine(), u"KausiVrk"_s, c.loaded, 7, c.text,
                                   u"description"_s),
             c.written);
    const paramrows::Stored after = paramrows::stored(m_db->engine(), u"KausiVrk"_s);
    // A refused save never creates a row, and a successful one leaves a row either way.
    QCOMPARE(after.exists, c.rowBefore || c.written);
    QCOMPARE(after.number, c.numberAfter);
    if (after.exists)
        QCOMPARE(after.text, c.textAfter);
}

void TestParamUpdate::readParamRowTellsMissingFromEmpty()
{
    // A row with a NULL number and empty text, so found has to tell it apart from a key with no
    // row.
    QVERIFY(paramrows::put(m_db->engine(), u"KaynPv"_s, QVariant(), QString()));
    const StoredParam empty = readParamRow(*m_db->engine(), u"KaynPv"_s);
    QVERIFY(empty.found);
    QVERIFY(!empty.number);
    const StoredParam missing = readParamRow(*m_db->engine(), u"CrdBtn01"_s);
    QVERIFY(!missing.found);
    QVERIFY(paramrows::put(m_db->engine(), u"VuoroEnnen"_s, 2, u"a~b~c"_s));
    // Read through the context overload. The 13-character key is cut to its first 10, VuoroEnnen,
    // which matches the row put above.
    const StoredParam full = readParamRow(m_db->context(), u"VuoroEnnenXYZ"_s); // cut to 10
    QVERIFY(full.found);
    QCOMPARE(full.number, std::optional<int>(2));
    QCOMPARE(full.text, u"a~b~c"_s);
}

void TestParamUpdate::withoutConnectionRaises()
{
    // A default-constructed AppContext is passed, and the save must throw EDatabaseError instead
    // of returning false.
    AppContext nothing;
    QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                             (void)writeParamIfUnchanged(nothing, u"VuoroNo"_s, {}, 1));
}

// Each process first tries to create the row, then to move its number from r to r + 1 in round
// r. A check and a write apart would let two processes through in the same round.
void TestParamUpdate::processesRacingForOneNumber()
{
    constexpr int Processes = 4;
    constexpr int Rounds = 200;
    const QStringList args = helperdb::connectionArgs(m_db->settings())
                             << u"VuoroNo"_s << QString::number(Rounds);
    // Runs Processes copies of the paramsave helper with these arguments and collects each one's
    // exit code, output and errors.
    const RaceResult race =
        raceHelpers(QStringLiteral(TAVOLIN_BINARY_DIR "/tests/paramsave"), args, Processes);
    QVERIFY2(race.ok(), qPrintable(race.error));

    int inserts = 0;
    QList<int> won;
    QSet<int> winners; // processes that won at least one round
    for (int i = 0; i < Processes; ++i) {
        const HelperOutcome& p = race.outcomes[i];
        QVERIFY2(p.exitCode == 0, p.errors.constData());
        // A helper prints insert when its creation of the row succeeded, and the round number for
        // each round it won. Blank lines are skipped.
        for (const QByteArray& raw : p.output.split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty())
                continue;
            if (line == "insert") {
                ++inserts;
                continue;
            }
            won.append(line.toInt());
            winners.insert(i);
        }
    }
    QCOMPARE(inserts, 1);
    const QSet<int> rounds(won.cbegin(), won.cend());
    // Repeats collapse in the set, so equal sizes mean no round number came from two processes.
    QCOMPARE(rounds.size(), won.size()); // no round won twice
    QCOMPARE(won.size(), Rounds);        // and none lost: the number went 0 .. Rounds
    // Two hundred wins of one step each, starting from 0, leave the number at 200.
    QCOMPARE(paramrows::stored(m_db->engine(), u"VuoroNo"_s).number, QVariant(Rounds));
    // The spread of wins is logged but not checked, since one process may take every round.
    qInfo("rounds won by %d of %d processes", int(winners.size()), Processes);
}

QTEST_GUILESS_MAIN(TestParamUpdate)
#include "tst_paramupdate.moc"
