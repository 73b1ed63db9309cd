/*
 * Tests the parameter store's functions (ReadParamInt, ReadParam, ReadParamStr, WriteParam and
 * ParamKey) against a fresh test database for each case. Fixtures are written and checked with raw
 * SQL on PARAM through putRow, stored and rowCount, so no assertion depends on the code under test
 * to see what it stored. The data-driven cases carry whole scenarios in the IntCase and WriteCase
 * structs. The concurrency case starts helper processes that draw from one counter at the same
 * moment, then checks all of their printed numbers together.
 */
#include "db/dberror.h"
#include "db/paramstore.h"
#include "helperdb.h"
#include "processrace.h"
#include "testdb.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

// The parameter store on both engines: reads, writes, keys cut to 10 characters, and the atomic
// draw of new numbers from several processes at once.
class TestParamStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readParamInt_data();
    void readParamInt();
    void readParam_data();
    void readParam();
    void longKeyFindsItsFirstTenCharacters();
    void writeParam_data();
    void writeParam();
    void counterAtLargestValueIsRefused();
    void withoutConnectionRaises();
    void fourProcessesDrawDistinctNumbers();

private:
    // A PARAM row as a fixture (bypassing the code under test); a null number is stored as NULL.
    [[nodiscard]] bool putRow(const QString& key, const QVariant& number, const QString& text);
    // What raw SQL finds for one key. When no row matches, exists stays false and the other
    // members stay empty.
    struct Stored
    {
        bool exists = false;
        QVariant number;
        QString text;
    };
    Stored stored(const QString& key);
    // Counts every PARAM row, so a test can prove that no row was added or lost.
    int rowCount();

    // init replaces it for every test function and data row, so no case sees another case's rows.
    std::unique_ptr<TestDb> m_db;
};

void TestParamStore::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
}

void TestParamStore::cleanup()
{
    m_db.reset();
}

bool TestParamStore::putRow(const QString& key, const QVariant& number, const QString& text)
{
    QSqlQuery q(m_db->engine()->Database());
    q.prepare(u"INSERT INTO PARAM (Avain, ArvoInt32, ArvoStr) VALUES (?, ?, ?)"_s);
    q.addBindValue(key);
    // A null QVariant becomes Qt SQL's int-typed null, so the column is stored as NULL.
    q.addBindValue(number.isNull() ? QVariant(QMetaType::fromType<int>()) : number);
    q.addBindValue(text.isNull() ? u""_s : text); // text is never null when stored
    if (!q.exec())
        qWarning("%s", qPrintable(q.lastError().text()));
    // True only when the insert went through. The error text is printed first, so a failing
    // QVERIFY shows why.
    return q.lastError().type() == QSqlError::NoError;
}

TestParamStore::Stored TestParamStore::stored(const QString& key)
{
    QSqlQuery q(m_db->engine()->Database());
    q.prepare(u"SELECT ArvoInt32, ArvoStr FROM PARAM WHERE Avain = ?"_s);
    q.addBindValue(key);
    // A failing probe query aborts the run, so it is never mistaken for a missing row.
    if (!q.exec())
        qFatal("%s", qPrintable(q.lastError().text()));
    Stored s;
    if (q.next()) {
        s.exists = true;
        // Turns the number into a plain int, or an empty QVariant for NULL. Comparisons with
        // QVariant(41) or QVariant() then do not depend on the integer type the driver reports.
        s.number = q.value(0).isNull() ? QVariant() : QVariant(q.value(0).toInt());
        s.text = q.value(1).toString();
    }
    return s;
}

int TestParamStore::rowCount()
{
    QSqlQuery q(m_db->engine()->Database());
    if (!q.exec(u"SELECT COUNT(*) FROM PARAM"_s) || !q.next())
        qFatal("%s", qPrintable(q.lastError().text()));
    return q.value(0).toInt();
}

// One ReadParamInt scenario: whether the AsiNo row exists, its number, whether the call draws, the
// text expected back and the number stored afterwards.
struct IntCase
{
    bool rowExists;
    QVariant number; // null: NULL in the row
    bool increment;
    // A null QString when the key is missing.
    QString result;
    QVariant after; // the stored number afterwards
};
Q_DECLARE_METATYPE(IntCase)

void TestParamStore::readParamInt_data()
{
    QTest::addColumn<IntCase>("c");
    // An empty QVariant stands for NULL, both in number and in after.
    const QVariant null;
    QTest::newRow("number, read") << IntCase{
        .rowExists = true, .number = 41, .increment = false, .result = u"41"_s, .after = 41};
    QTest::newRow("number, draw") << IntCase{
        .rowExists = true, .number = 41, .increment = true, .result = u"42"_s, .after = 42};
    QTest::newRow("null reads as 0, stays null") << IntCase{
        .rowExists = true, .number = null, .increment = false, .result = u"0"_s, .after = null};
    // A NULL counter counts as 0, so a draw returns and stores 1.
    QTest::newRow("null, draw stores 1") << IntCase{
        .rowExists = true, .number = null, .increment = true, .result = u"1"_s, .after = 1};
    // Negative numbers step up as well: -3 becomes -2.
    QTest::newRow("negative, draw") << IntCase{
        .rowExists = true, .number = -3, .increment = true, .result = u"-2"_s, .after = -2};
    // A missing key answers with a null string. Even on a draw, no row is created.
    QTest::newRow("missing key, read") << IntCase{
        .rowExists = false, .number = null, .increment = false, .result = QString(), .after = null};
    QTest::newRow("missing key, draw") << IntCase{
        .rowExists = false, .number = null, .increment = true, .result = QString(), .after = null};
}

void TestParamStore::readParamInt()
{
    QFETCH(IntCase, c);
    // An unrelated row, which proves that a read or a draw touches only its own key.
    QVERIFY(putRow(u"KausiVrk"_s, 7, u"other row"_s));
    if (c.rowExists)
        QVERIFY(putRow(u"AsiNo"_s, c.number, u"teksti"_s));

    QCOMPARE(ReadParamInt(*m_db->engine(), u"AsiNo"_s, c.increment), c.result);

    const Stored s = stored(u"AsiNo"_s);
    QCOMPARE(s.exists, c.rowExists); // a missing key is never created
    QCOMPARE(s.number, c.after);
    if (c.rowExists)
        QCOMPARE(s.text, u"teksti"_s);
    QCOMPARE(stored(u"KausiVrk"_s).number, QVariant(7)); // only its own row changes
    // Two rows when AsiNo was put, one otherwise, which shows that a missing key was not inserted.
    QCOMPARE(rowCount(), c.rowExists ? 2 : 1);
}

void TestParamStore::readParam_data()
{
    QTest::addColumn<bool>("rowExists");
    QTest::addColumn<QVariant>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expectedNumber");

    QTest::newRow("both values") << true << QVariant(2) << u"77001122"_s << u"2"_s;
    QTest::newRow("null number gives empty number text")
        << true << QVariant() << u"Kassa~asiakas"_s << QString();
    // The smallest qint32 prints as 11 characters, and the number text must not be cut. putRow
    // stores the null text as an empty one.
    QTest::newRow("largest negative number, not cut")
        << true << QVariant(std::numeric_limits<qint32>::min()) << QString() << u"-2147483648"_s;
    // With no row, both outputs must come back null.
    QTest::newRow("missing key") << false << QVariant() << QString() << QString();
}

void TestParamStore::readParam()
{
    QFETCH(bool, rowExists);
    QFETCH(QVariant, number);
    QFETCH(QString, text);
    QFETCH(QString, expectedNumber);
    if (rowExists)
        QVERIFY(putRow(u"CashCard"_s, number, text));

    // Preset outputs show that ReadParam overwrites both of them, even for a missing key.
    QString gotText = u"unchanged"_s;
    QString gotNumber = u"unchanged"_s;
    ReadParam(*m_db->engine(), u"CashCard"_s, &gotText, &gotNumber);
    QCOMPARE(gotText, text);
    QCOMPARE(gotNumber, expectedNumber);
    QCOMPARE(ReadParamStr(*m_db->engine(), u"CashCard"_s), text);
    // The window side reaches the same store through its context.
    QCOMPARE(ReadParamStr(m_db->context(), u"CashCard"_s), text);
}

void TestParamStore::longKeyFindsItsFirstTenCharacters()
{
    // A key of exactly ten characters.
    QVERIFY(putRow(u"VuoroEnnen"_s, 3, u"kuvaus"_s));
    TDbEng& db = *m_db->engine();
    const QString longKey = u"VuoroEnnenXYZ"_s;

    // The 13-character key is cut to its first ten before the lookup, so it finds VuoroEnnen. A
    // read gives 3, a draw gives 4 and a write stores 9.
    QCOMPARE(ReadParamInt(db, longKey, false), u"3"_s);
    QCOMPARE(ReadParamStr(db, longKey), u"kuvaus"_s);
    QCOMPARE(ReadParamInt(db, longKey, true), u"4"_s);
    WriteParam(db, longKey, 9);
    QCOMPARE(stored(u"VuoroEnnen"_s).number, QVariant(9));
    // A new long key is stored cut, so the next read finds it.
    WriteParam(db, u"CrdBtn01-extra"_s, 1, u"Kk~Kuukausi~1~Y~N"_s);
    QCOMPARE(stored(u"CrdBtn01-e"_s).text, u"Kk~Kuukausi~1~Y~N"_s);
    // Still two rows: nothing was stored under an uncut key.
    QCOMPARE(rowCount(), 2);
    QCOMPARE(ParamKey(longKey), u"VuoroEnnen"_s);
    // Characters, not UTF-16 units: an emoji counts one and is never cut in half.
    QCOMPARE(ParamKey(u"Väri🎨ABCDEFG"_s), u"Väri🎨ABCDE"_s);
    // Here the tenth character is the emoji itself, and the X is dropped. A cut by UTF-16 units
    // would keep only the first half of the emoji.
    QCOMPARE(ParamKey(u"Väri12345🎨X"_s), u"Väri12345🎨"_s);
    WriteParam(db, u"Väri12345🎨X"_s, 5);
    // The write stored the cut key, so a read with the cut key finds the value.
    QCOMPARE(ReadParamInt(db, u"Väri12345🎨"_s, false), u"5"_s);
}

// One WriteParam scenario: whether a row exists first, the optional text and description passed,
// and the text expected in the row.
struct WriteCase
{
    bool rowExists;
    // std::nullopt means no text is passed. An existing row then keeps its text.
    std::optional<QString> text;
    std::optional<QString> description;
    QString expectedText;
};
Q_DECLARE_METATYPE(WriteCase)

void TestParamStore::writeParam_data()
{
    QTest::addColumn<WriteCase>("c");
    const QString desc = u"Määrä, jonka pääsee kausikortilla/vuorokausi."_s;
    QTest::newRow("existing row, text given") << WriteCase{
        .rowExists = true, .text = u"uusi"_s, .description = desc, .expectedText = u"uusi"_s};
    QTest::newRow("existing row, no text keeps its text") << WriteCase{
        .rowExists = true, .text = std::nullopt, .description = desc, .expectedText = u"vanha"_s};
    QTest::newRow("new row takes the text") << WriteCase{
        .rowExists = false, .text = u"teksti"_s, .description = desc, .expectedText = u"teksti"_s};
    QTest::newRow("new row without text takes the description") << WriteCase{
        .rowExists = false, .text = std::nullopt, .description = desc, .expectedText = desc};
    // With neither a text nor a description, a new row gets empty text.
    QTest::newRow("new row without either") << WriteCase{.rowExists = false,
                                                         .text = std::nullopt,
                                                         .description = std::nullopt,
                                                         .expectedText = QString()};
    // 90 characters are stored as the first 80.
    QTest::newRow("text longer than 80 is cut") << WriteCase{.rowExists = false,
                                                             .text = QString(90, u'x'),
                                                             .description = std::nullopt,
                                                             .expectedText = QString(80, u'x')};
}

void TestParamStore::writeParam()
{
    QFETCH(WriteCase, c);
    if (c.rowExists)
        QVERIFY(putRow(u"KausiVrk"_s, QVariant(), u"vanha"_s));

    // Writes through the window-side context. Every case must end with -1 stored, whether or not
    // the row existed.
    WriteParam(m_db->context(), u"KausiVrk"_s, -1, c.text, c.description);

    const Stored s = stored(u"KausiVrk"_s);
    QVERIFY(s.exists);
    QCOMPARE(s.number, QVariant(-1));
    QCOMPARE(s.text, c.expectedText);
    // Exactly one row: an existing key is updated, not inserted a second time.
    QCOMPARE(rowCount(), 1);
}

void TestParamStore::counterAtLargestValueIsRefused()
{
    // The largest qint32. A draw would have to store a value one past it.
    const int top = std::numeric_limits<qint32>::max();
    QVERIFY(putRow(u"AsiNo"_s, top, QString()));
    // The draw must fail with EDatabaseError rather than wrap around.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, ReadParamInt(*m_db->engine(), u"AsiNo"_s, true));
    // The refused draw leaves the stored number as it was, and a plain read still returns it.
    QCOMPARE(stored(u"AsiNo"_s).number, QVariant(top));
    QCOMPARE(ReadParamInt(*m_db->engine(), u"AsiNo"_s, false), QString::number(top));
}

void TestParamStore::withoutConnectionRaises()
{
    AppContext nothing;
    // A default-constructed AppContext: both a draw and a write must raise EDatabaseError.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, ReadParamInt(nothing, u"AsiNo"_s, true));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, WriteParam(nothing, u"AsiNo"_s, 1));
}

void TestParamStore::fourProcessesDrawDistinctNumbers()
{
    // Four processes each draw 250 numbers from a counter that starts at 5000.
    constexpr int Processes = 4;
    constexpr int Draws = 250;
    constexpr int Start = 5000;
    QVERIFY(putRow(u"AsiNo"_s, Start, QString()));

    // Each helper gets the test database's connection settings, the key and its number of draws.
    const QStringList args = helperdb::connectionArgs(m_db->settings())
                             << u"AsiNo"_s << QString::number(Draws);
    // Starts the helpers together and collects each one's exit code, output and error text.
    const RaceResult race =
        raceHelpers(QStringLiteral(TAVOLIN_BINARY_DIR "/tests/paramdraw"), args, Processes);
    QVERIFY2(race.ok(), qPrintable(race.error));

    QSet<int> seen;
    int total = 0;
    for (const HelperOutcome& p : race.outcomes) {
        QVERIFY2(p.exitCode == 0, p.errors.constData());
        const QList<QByteArray> lines = p.output.split('\n');
        for (const QByteArray& line : lines) {
            // Blank lines are skipped, including the empty piece after the final newline.
            if (line.trimmed().isEmpty())
                continue;
            bool ok = false;
            const int n = line.trimmed().toInt(&ok);
            QVERIFY2(ok, line.constData());
            seen.insert(n);
            ++total;
        }
    }
    // The run must print 1000 numbers in all and 1000 distinct ones, the smallest 5001 and the
    // largest 6000. 1000 distinct integers within 5001..6000 must be all of them, so no number was
    // repeated and none was skipped.
    QCOMPARE(total, Processes * Draws);
    QCOMPARE(seen.size(), Processes * Draws); // no number drawn twice
    QCOMPARE(*std::min_element(seen.cbegin(), seen.cend()), Start + 1);
    QCOMPARE(*std::max_element(seen.cbegin(), seen.cend()), Start + Processes * Draws);
    // The counter ends at the last number drawn: 5000 + 4 × 250 = 6000.
    QCOMPARE(stored(u"AsiNo"_s).number, QVariant(Start + Processes * Draws));
}

QTEST_GUILESS_MAIN(TestParamStore)
#include "tst_paramstore.moc"
