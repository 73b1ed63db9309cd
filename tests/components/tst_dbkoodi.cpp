// Test fixtures are written with plain literals.

#include "components/dbkoodi.h"
#include "db/dberror.h"
#include "db/table.h"
#include "testdb.h"

#include <QTest>

#include <memory>

namespace {

struct CodeRow
{
    const char* table;
    QStringList values;
};

} // namespace

// The code-list loader on a fresh database of the run's engine.
class TestDBKoodisto : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadsParallelLists_data();
    void loadsParallelLists();
    void emptyTable();
    void fldCountLoweredToFieldCount();
    void loadingTwiceGivesSameLists();
    void windowTableConfiguredAndClosed();
    void errorsReachCallerWithTableClosed();
    void positionAndCode();

private:
    void add(const QString& table, const QStringList& values);

    std::unique_ptr<TestDb> m_db;
};

void TestDBKoodisto::init()
{
    // Each test function gets a fresh database, so rows added in one test never reach the next.
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
}

void TestDBKoodisto::cleanup()
{
    m_db.reset();
}

void TestDBKoodisto::add(const QString& table, const QStringList& values)
{
    // Values are assigned by field position, so each list must follow the table's column order.
    TTable t(m_db->engine(), table);
    t.Open();
    t.Append();
    for (int i = 0; i < values.size(); ++i)
        t.Fields(i)->SetAsString(values.at(i));
    t.Post();
}

void TestDBKoodisto::loadsParallelLists_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("index");
    QTest::addColumn<int>("fldCount");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("third");

    // The rows go in as 10, 01, 02 and must come back as 01, 02, 10, ordered by Koodi. With
    // fldCount 2 the third list stays empty.
    QTest::newRow("groups by code")
        << "ASIRYHMA"
        << "Koodi" << 2 << QStringList{"01", "02", "10"}
        << QStringList{"Kuntosali", "Jumppa", "Kuntosali"} << QStringList{};
    // Names order by their folded form, as the lookup dialog shows them.
    QTest::newRow("post offices by name, duplicates kept")
        << "POSTINRO"
        << "PostiToimiPaikka" << 2 << QStringList{"00100", "00180", "40100", "33100"}
        << QStringList{"HELSINKI", "HELSINKI", "jyväskylä", "TAMPERE"} << QStringList{};
    // With fldCount 3, RetVal2List is filled from the third column, parallel to the codes.
    QTest::newRow("classes with the third column")
        << "LUOKAT01"
        << "Koodi" << 3 << QStringList{"A", "B"} << QStringList{"Aamu", "Ilta"}
        << QStringList{"True", "False"};
    // Two index fields, separated by ";", sort by Luokka01 first and then by Koodi. The rows go in
    // as B/1, A/2, A/1 and come back as A/1, A/2, B/1.
    QTest::newRow("class contents by class and code")
        << "LUOKAT02"
        << "Luokka01;Koodi" << 3 << QStringList{"A", "A", "B"} << QStringList{"1", "2", "1"}
        << QStringList{"Aamu 1", "Aamu 2", "Ilta 1"};
}

void TestDBKoodisto::loadsParallelLists()
{
    QFETCH(QString, table);
    QFETCH(QString, index);
    QFETCH(int, fldCount);
    QFETCH(QStringList, codes);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, third);

    // Rows go in out of order; the lists follow the index.
    if (table == "ASIRYHMA") {
        // The branches insert rows out of index order, so a list in insertion order would fail the
        // comparison.
        add(table, {"10", "Kuntosali"});
        add(table, {"01", "Kuntosali"});
        add(table, {"02", "Jumppa"});
    } else if (table == "POSTINRO") {
        add(table, {"40100", "jyväskylä"});
        add(table, {"33100", "TAMPERE"});
        add(table, {"00180", "HELSINKI"});
        add(table, {"00100", "HELSINKI"});
    } else if (table == "LUOKAT01") {
        add(table, {"B", "Ilta", "False"});
        add(table, {"A", "Aamu", "True"});
    } else {
        add(table, {"B", "1", "Ilta 1"});
        add(table, {"A", "2", "Aamu 2"});
        add(table, {"A", "1", "Aamu 1"});
    }

    TDBKoodisto k;
    k.SetDatabase(m_db->engine());
    k.SetTableName(table);
    k.SetIndexFieldNames(index);
    k.SetFldCount(fldCount);
    QVERIFY(k.Execute());
    QCOMPARE(k.RetVal0List(), codes);
    QCOMPARE(k.RetVal1List(), texts);
    QCOMPARE(k.RetVal2List(), third);
    // FldCount stays as set when the table has that many fields.
    QCOMPARE(k.FldCount(), fldCount);
}

void TestDBKoodisto::emptyTable()
{
    TDBKoodisto k;
    k.SetDatabase(m_db->engine());
    k.SetTableName("ASIRYHMA");
    k.SetIndexFieldNames("Koodi");
    // Stale values are put in first, so the test proves Execute clears every list even when the
    // table has no rows.
    k.SetRetVal0List({"stale"});
    k.SetRetVal1List({"stale"});
    k.SetRetVal2List({"stale"});
    QVERIFY(k.Execute());
    QVERIFY(k.RetVal0List().isEmpty());
    QVERIFY(k.RetVal1List().isEmpty());
    QVERIFY(k.RetVal2List().isEmpty());
}

void TestDBKoodisto::fldCountLoweredToFieldCount()
{
    add("ASIRYHMA", {"01", "Kuntosali"});
    add("ASIRYHMA", {"02", "Jumppa"});
    TDBKoodisto k;
    k.SetDatabase(m_db->engine());
    k.SetTableName("ASIRYHMA");
    k.SetIndexFieldNames("Koodi");
    // Three fields are asked of a two-column table. The test expects the count lowered to 2 and
    // the third list left empty.
    k.SetFldCount(3);
    QVERIFY(k.Execute());
    QCOMPARE(k.RetVal0List(), (QStringList{"01", "02"}));
    QCOMPARE(k.RetVal1List(), (QStringList{"Kuntosali", "Jumppa"}));
    QVERIFY(k.RetVal2List().isEmpty());
    QCOMPARE(k.FldCount(), 2);
    // It stays lowered for a table that has the third field.
    k.SetTableName("LUOKAT01");
    add("LUOKAT01", {"A", "Aamu", "True"});
    // FldCount is now 2, so the third column of LUOKAT01 is not read even though it exists.
    QVERIFY(k.Execute());
    QVERIFY(k.RetVal2List().isEmpty());
}

void TestDBKoodisto::loadingTwiceGivesSameLists()
{
    add("ASIRYHMA", {"01", "Kuntosali"});
    add("ASIRYHMA", {"02", "Jumppa"});
    TDBKoodisto k;
    k.SetDatabase(m_db->engine());
    k.SetTableName("ASIRYHMA");
    k.SetIndexFieldNames("Koodi");
    QVERIFY(k.Execute());
    const QStringList codes = k.RetVal0List();
    const QStringList texts = k.RetVal1List();
    // A second Execute must replace the lists, not append to them: codes.size() stays 2.
    QVERIFY(k.Execute());
    QCOMPARE(k.RetVal0List(), codes);
    QCOMPARE(k.RetVal1List(), texts);
    QCOMPARE(codes.size(), 2);
}

void TestDBKoodisto::windowTableConfiguredAndClosed()
{
    add("LUOKAT01", {"A", "Aamu", "True"});
    // The given table starts with another name. Execute is expected to point it at the koodisto's
    // table and leave it closed afterwards.
    TTable windowTable;
    windowTable.SetTableName("ASIRYHMA");
    TDBKoodisto k;
    k.SetDatabase(m_db->engine());
    k.SetTableName("LUOKAT01");
    k.SetIndexFieldNames("Koodi");
    k.SetTblHaku(&windowTable);
    QVERIFY(k.Execute());
    QCOMPARE(k.RetVal1List(), QStringList{"Aamu"});
    QCOMPARE(windowTable.TableName(), QString("LUOKAT01"));
    QVERIFY(!windowTable.Active());
}

void TestDBKoodisto::errorsReachCallerWithTableClosed()
{
    TTable windowTable;
    TDBKoodisto k;
    k.SetDatabase(m_db->engine());
    k.SetTblHaku(&windowTable);
    k.SetTableName("EIOLE");
    // A missing table must raise EDatabaseError to the caller, and the given table must still be
    // closed after the exception.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, k.Execute());
    QVERIFY(!windowTable.Active());
    k.SetTableName("ASIRYHMA");
    k.SetIndexFieldNames("Selite;Koodi");
    // A second failing setup, with an index list the test expects to be rejected, must also throw
    // and leave the table closed.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, k.Execute());
    QVERIFY(!windowTable.Active());
}

void TestDBKoodisto::positionAndCode()
{
    // No database is needed here: CodeAt and IndexOfCode work only on RetVal0List.
    TDBKoodisto k;
    k.SetRetVal0List({"01", "02", "ab"});
    QCOMPARE(k.CodeAt(0), QString("01"));
    QCOMPARE(k.CodeAt(2), QString("ab"));
    // Positions outside 0..size-1, on either side, give an empty string instead of failing.
    QCOMPARE(k.CodeAt(3), QString());
    QCOMPARE(k.CodeAt(-1), QString());
    QCOMPARE(k.IndexOfCode("02"), 1);
    // The code lookup is case-sensitive: "AB" does not find "ab".
    QCOMPARE(k.IndexOfCode("AB"), -1);
}

QTEST_GUILESS_MAIN(TestDBKoodisto)
#include "tst_dbkoodi.moc"
