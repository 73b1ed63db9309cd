// Test tables are written with plain literals.

#include "db/dberror.h"
#include "db/schema.h"
#include "db/table.h"
#include "testdb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

// The schema as the database holds it after createSchema/upgradeSchema, on the run's engine.
class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    void catalogShape();
    void everyTableAndIndexCreated();
    void createTwiceChangesNothing();
    void upgradeKeepsRowsAndFillsTwins();
    void requiredTextRefusedByTheDatabase_data();
    void requiredTextRefusedByTheDatabase();
    void textOrderIsBytewise();
    void pagesAreIndexBacked_data();
    void pagesAreIndexBacked();

private:
    static QStringList queryColumn(TDbEng* eng, const QString& sql);
};

QStringList TestSchema::queryColumn(TDbEng* eng, const QString& sql)
{
    QSqlQuery q(eng->Database());
    if (!q.exec(sql))
        return {"ERROR " + q.lastError().text()};
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

void TestSchema::catalogShape()
{
    QCOMPARE(schema::tables().size(), 18);
    const schema::TableDef* groups = schema::findTable("asiryhma");
    QVERIFY(groups);
    // The code-list loader reads the first two fields without naming them.
    QCOMPARE(groups->visibleFields().at(0).name, QString("Koodi"));
    QCOMPARE(groups->visibleFields().at(1).name, QString("Selite"));
    for (const char* t : {"ASLUOKKA", "EMAILOS"}) {
        const schema::TableDef* def = schema::findTable(t);
        QVERIFY(def->indexByFields(def->primaryKey)->unique);
    }
    // Physical index names carry the table's name, so two tables' "idxAsNoAika" never clash.
    const auto* memo = schema::findTable("ASIMUIST")->indexByName("idxAsNoAika");
    const auto* log = schema::findTable("ASIYHTEYS")->indexByName("idxAsNoAika");
    QVERIFY(memo->physical != log->physical);
    QVERIFY(memo->physical.startsWith("asimuist_"));
    // The name order is case-insensitive through the twin, with the key as tie-breaker.
    const schema::TableDef* cust = schema::findTable("ASIAKAS");
    QCOMPARE(cust->orderColumns(*cust->indexByFields({"AsNimi"})),
             (QStringList{"AsNimi_Fold", "AsNimi", "AsNo"}));
    QVERIFY(cust->field("AsNimi_Fold")->hidden);
    QVERIFY(!schema::findTable("TILASTO")->primaryKey.isEmpty());
}

void TestSchema::everyTableAndIndexCreated()
{
    TestDb db;
    TAVOLIN_OPEN_TEST_DB(db);
    QCOMPARE(schema::storedVersion(*db.engine()), schema::CurrentVersion);
    for (const schema::TableDef& t : schema::tables()) {
        const QSqlRecord rec =
            db.engine()->Database().record(db.isPostgres() ? t.name.toLower() : t.name);
        QCOMPARE(rec.count(), int(t.fields.size()));
        TTable table(db.engine(), t.name);
        for (const schema::IndexDef& ix : t.indexes) {
            if (ix.name.isEmpty())
                table.SetIndexFieldNames(ix.fields.join(';'));
            else
                table.SetIndexName(ix.name);
            table.Open(); // checks that the physical index exists
            QCOMPARE(table.IndexFields(), ix.fields);
            table.Close();
        }
    }
}

void TestSchema::createTwiceChangesNothing()
{
    TestDb db;
    TAVOLIN_OPEN_TEST_DB(db);
    {
        TTable t(db.engine(), "ASIAKAS");
        t.Open();
        t.Append();
        t.FieldByName("AsNo")->SetAsString("              1");
        t.FieldByName("AsNimi")->SetAsString("öljy");
        t.Post();
    }
    const QString objects = db.isPostgres() ? "SELECT indexname FROM pg_indexes WHERE schemaname = "
                                              "current_schema() ORDER BY 1"
                                            : "SELECT name FROM sqlite_master ORDER BY 1";
    const QStringList before = queryColumn(db.engine(), objects);
    QCOMPARE(schema::createSchema(*db.engine()), 0);
    QCOMPARE(schema::upgradeSchema(*db.engine()), 0);
    QCOMPARE(queryColumn(db.engine(), objects), before);
    QCOMPARE(queryColumn(db.engine(), "SELECT COUNT(*) FROM KANTAVERSIO"), QStringList{"1"});
    QCOMPARE(queryColumn(db.engine(), "SELECT AsNimi_Fold FROM ASIAKAS"), QStringList{"ÖLJY"});
    QCOMPARE(schema::recomputeTwins(*db.engine()), 0);
}

void TestSchema::upgradeKeepsRowsAndFillsTwins()
{
    TestDb db;
    TAVOLIN_OPEN_TEST_DB_WITH(db, TestDb::Schema::None);
    QCOMPARE(schema::storedVersion(*db.engine()), 0);
    // An older customer table: fewer columns, no twin, rows written by another program.
    QVERIFY2(db.exec("CREATE TABLE ASIAKAS (AsNo VARCHAR(15) NOT NULL, AsNimi VARCHAR(35) NOT "
                     "NULL, PuhNo VARCHAR(15), PRIMARY KEY (AsNo))"),
             qPrintable(db.error()));
    QVERIFY(db.exec("INSERT INTO ASIAKAS (AsNo, AsNimi, PuhNo) VALUES ('              1', "
                    "'kärkkäinen', '040')"));
    QVERIFY(db.exec("INSERT INTO ASIAKAS (AsNo, AsNimi) VALUES ('              2', 'Aalto')"));
    QCOMPARE(schema::upgradeSchema(*db.engine()), 2);
    QCOMPARE(schema::storedVersion(*db.engine()), schema::CurrentVersion);

    TTable t(db.engine(), "ASIAKAS");
    t.SetIndexFieldNames("AsNimi");
    t.Open();
    QCOMPARE(t.RecordCount(), 2);
    t.SetSearchRange("KÄR");
    QCOMPARE(t.RecordCount(), 1);
    QCOMPARE(t.FieldByName("PuhNo")->AsString(), QString("040"));
    QVERIFY(t.FieldByName("Email1")->IsNull()); // added column, empty on old rows
    t.Edit();
    t.FieldByName("Email1")->SetAsString("k@example.fi");
    t.Post();
    // Every other table came into being too.
    TTable users(db.engine(), "KAYTTAJA");
    users.Open();
    QVERIFY(users.IsEmpty());
}

void TestSchema::requiredTextRefusedByTheDatabase_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("empty required text") << "INSERT INTO ASIRYHMA (Koodi, Selite) VALUES ('', 'x')";
    QTest::newRow("null required text")
        << "INSERT INTO ASIRYHMA (Koodi, Selite) VALUES ('K', NULL)";
    QTest::newRow("null required yes/no")
        << "INSERT INTO LUOKAT01 (Koodi, Selite, Monivalinta) VALUES ('K', 'S', NULL)";
    QTest::newRow("duplicate list address")
        << "INSERT INTO EMAILOS (eMRyhma, eMail) VALUES ('L', 'a@b')";
}

void TestSchema::requiredTextRefusedByTheDatabase()
{
    // The table layer checks first; the database refuses what other writers try.
    QFETCH(QString, sql);
    TestDb db;
    TAVOLIN_OPEN_TEST_DB(db);
    QVERIFY(db.exec("INSERT INTO EMAILOS (eMRyhma, eMail) VALUES ('L', 'a@b')"));
    QVERIFY(!db.exec(sql));
}

void TestSchema::textOrderIsBytewise()
{
    TestDb db;
    TAVOLIN_OPEN_TEST_DB(db);
    for (const char* k : {"b", "B", "a", "Ä", "10", " 9", "A"})
        QVERIFY(
            db.exec(QString("INSERT INTO PARAM (Avain) VALUES ('%1')").arg(QString::fromUtf8(k))));
    QCOMPARE(queryColumn(db.engine(), "SELECT Avain FROM PARAM ORDER BY Avain"),
             (QStringList{" 9", "10", "A", "B", "a", "b", "Ä"}));
}

void TestSchema::pagesAreIndexBacked_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("physical");
    QTest::addColumn<bool>("nullInRow");  // the row paged from has nulls in nullable columns
    QTest::addColumn<bool>("keysetSeek"); // the whole keyset bound is a seek condition
    QTest::newRow("customer name order, typed prefix")
        << "ASIAKAS" << "AsNimi" << "kä" << "asiakas_asnimi" << false << true;
    QTest::newRow("customer name order, no prefix")
        << "ASIAKAS" << "AsNimi" << "" << "asiakas_asnimi" << false << true;
    QTest::newRow("post office order, typed prefix")
        << "POSTINRO" << "PostiToimiPaikka" << "tam" << "postinro_postitoimipaikka" << false
        << true;
    QTest::newRow("memo pages by time")
        << "ASIMUIST" << "idxAsNoAika" << "" << "asimuist_idxasnoaika" << false << false;
    QTest::newRow("memo pages by time, from a row without time")
        << "ASIMUIST" << "idxAsNoAika" << "" << "asimuist_idxasnoaika" << true << false;
    QTest::newRow("contact log by taker and time, from a row without time")
        << "ASIYHTEYS" << "idxAsNoYHTunAika" << "" << "asiyhteys_idxasnoyhtunaika" << true
        << false;
}

// Each page is read through an index seek: SQLite's plan says "SEARCH" on the index (never
// "SCAN", except for the first page of a whole table, which reads the index from its start),
// PostgreSQL's has an "Index Cond" on it; neither sorts.
void TestSchema::pagesAreIndexBacked()
{
    QFETCH(QString, table);
    QFETCH(QString, index);
    QFETCH(QString, typed);
    QFETCH(QString, physical);
    QFETCH(bool, nullInRow);
    QFETCH(bool, keysetSeek);
    TestDb db;
    TAVOLIN_OPEN_TEST_DB(db);
    TTable t(db.engine(), table);
    if (index.startsWith("idx"))
        t.SetIndexName(index);
    else
        t.SetIndexFieldNames(index);
    t.Open();
    if (!typed.isEmpty())
        t.SetSearchRange(typed);
    // A row to page from, inside the typed prefix (a row value of "KÄ..." / "TAM...").
    TTable::Row row;
    for (const schema::FieldDef& f : t.Def()->fields) {
        if (nullInRow && f.nullable()) {
            row << QVariant();
            continue;
        }
        switch (f.type) {
        case schema::FieldType::Date:
            row << QVariant(QString("2024-01-02"));
            break;
        case schema::FieldType::Time:
            row << QVariant(QString("10:00:00"));
            break;
        case schema::FieldType::DateTime:
            row << QVariant(QString("2024-01-02 10:00:00"));
            break;
        default:
            row << (f.isText() ? QVariant(typed.isEmpty() ? QString("X") : typed.toUpper() + "X")
                               : QVariant(1));
        }
    }
    QStringList orderCols;
    for (const QString& c : t.Def()->orderColumns(*t.Def()->indexByFields(t.IndexFields())))
        orderCols << c;
    struct Page
    {
        const char* name;
        const TTable::Row* row;
        bool backward;
    };
    const Page pages[] = {{"first page", nullptr, false},
                          {"page after a row", &row, false},
                          {"page before a row", &row, true}};
    for (const Page& page : pages) {
        QVariantList binds;
        QString sql = t.PageSql(&binds, page.row, page.backward);
        // EXPLAIN takes no parameters on every engine: put the (plain) values in as literals.
        for (const QVariant& v : binds) {
            const qsizetype at = sql.indexOf('?');
            QVERIFY(at >= 0);
            sql.replace(at, 1,
                        v.typeId() == QMetaType::QString ? "'" + v.toString() + "'" : v.toString());
        }
        const bool seek = page.row || !typed.isEmpty();
        QStringList plan;
        if (db.isPostgres()) {
            // On a tiny table the planner would rather scan and sort; forbid that to see
            // whether the index can serve the order and the range at all.
            QVERIFY(db.exec("SET enable_seqscan = off"));
            QVERIFY(db.exec("SET enable_sort = off"));
            plan = queryColumn(db.engine(), "EXPLAIN " + sql);
        } else {
            QSqlQuery q(db.engine()->Database());
            QVERIFY(q.exec("EXPLAIN QUERY PLAN " + sql));
            while (q.next())
                plan << q.value(3).toString();
        }
        const QString text = plan.join('\n');
        const QByteArray why = QByteArray(page.name) + "\n" + sql.toUtf8() + "\n" + text.toUtf8();
        QVERIFY2(text.contains(physical, Qt::CaseInsensitive), why.constData());
        QVERIFY2(!text.contains("Sort") && !text.contains("TEMP B-TREE"), why.constData());
        if (db.isPostgres()) {
            QVERIFY2(!text.contains("Seq Scan"), why.constData());
            QVERIFY2(!seek || text.contains("Index Cond"), why.constData());
            if (seek && keysetSeek && page.row)
                QVERIFY2(text.contains("ROW("), why.constData());
        } else {
            QVERIFY2(seek ? text.startsWith("SEARCH") && !text.contains("SCAN")
                          : text.startsWith("SCAN"),
                     why.constData());
            // The keyset bound leads the seek (not a filter behind a seek on the prefix alone),
            // so reading deep into a long prefix costs what the first page does.
            if (keysetSeek && page.row)
                QVERIFY2(text.contains("(" + orderCols.join(',') + ")" +
                                       (page.backward ? "<" : ">")),
                         why.constData());
        }
    }
}

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
