// Test tables are written with plain literals.

#include "db/dberror.h"
#include "db/schema.h"
#include "db/table.h"
#include "testdb.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace Qt::StringLiterals;

// The schema as the database holds it after createSchema/upgradeSchema, on the run's engine.
class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    void catalogShape();
    void documentedFieldsSizesAndTypes();
    void everyTableAndIndexCreated();
    void createTwiceChangesNothing();
    void upgradeKeepsRowsAndFillsTwins();
    void upgradeFromTwoAddsTheSendLedger();
    void upgradeGivesListRowsTheirCustomer();
    void sendLedgerPagesKeepRoomForUpdates();
    void templatesCountAsMarketingUnlessUnticked();
    void requiredTextRefusedByTheDatabase_data();
    void requiredTextRefusedByTheDatabase();
    void foreignTablesAcceptNullText_data();
    void foreignTablesAcceptNullText();
    void textOrderIsBytewise();
    void pagesAreIndexBacked_data();
    void pagesAreIndexBacked();

private:
    // Runs sql and returns its first column as text, one entry per row.
    static QStringList queryColumn(TDbEng* eng, const QString& sql);
};

QStringList TestSchema::queryColumn(TDbEng* eng, const QString& sql)
{
    QSqlQuery q(eng->Database());
    // A failed query yields a single ERROR entry that carries the driver's message. Any comparison
    // against the expected rows then fails and prints why.
    if (!q.exec(sql))
        return {"ERROR " + q.lastError().text()};
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

void TestSchema::catalogShape()
{
    // The catalog must hold 29 tables. documentedFieldsSizesAndTypes checks that the documented
    // list covers the same number.
    QCOMPARE(schema::tables().size(), 29);
    // The table is looked up in lower case, so the lookup is expected to ignore case.
    const schema::TableDef* groups = schema::findTable("asiryhma");
    QVERIFY(groups);
    // The code-list loader reads the first two fields without naming them.
    QCOMPARE(groups->visibleFields().at(0).name, QString("Koodi"));
    QCOMPARE(groups->visibleFields().at(1).name, QString("Selite"));
    // For these two tables, the index built on the primary key fields must be unique.
    for (const char* t : {"ASLUOKKA", "EMAILOS"}) {
        const schema::TableDef* def = schema::findTable(t);
        QVERIFY(def->indexByFields(def->primaryKey)->unique);
    }
    // Physical index names carry the table's name, so two tables' "idxAsNoAika" never clash.
    const auto* memo = schema::findTable("ASIMUIST")->indexByName("idxAsNoAika");
    const auto* log = schema::findTable("ASIYHTEYS")->indexByName("idxAsNoAika");
    // The two physical names must differ even though the logical index names are the same. The
    // memo table's name carries the asimuist_ prefix.
    QVERIFY(memo->physical != log->physical);
    QVERIFY(memo->physical.startsWith("asimuist_"));
    // The name order is case-insensitive through the twin, with the key as tie-breaker.
    const schema::TableDef* cust = schema::findTable("ASIAKAS");
    // For example, two names that fold to the same upper-case text are ordered by AsNimi, and two
    // identical names are ordered by AsNo.
    QCOMPARE(cust->orderColumns(*cust->indexByFields({"AsNimi"})),
             (QStringList{"AsNimi_Fold", "AsNimi", "AsNo"}));
    // The twin is hidden, so it is left out of visibleFields and of the documented list.
    QVERIFY(cust->field("AsNimi_Fold")->hidden);
    // TILASTO must carry a primary key in the catalog as well.
    QVERIFY(!schema::findTable("TILASTO")->primaryKey.isEmpty());
}

namespace {

// The field kinds of the documented list. Each maps one to one onto a schema::FieldType, except
// Number.
enum Kind
{
    String,
    SmallInt,
    Integer,
    Float,
    Boolean,
    Date,
    Time,
    DateTime,
    Memo,
    FormattedMemo,
    Number, // any number type
};
// Req and Opt stand for the required flag in the rows below.
constexpr bool Req = true;
constexpr bool Opt = false;

// One documented field: its table, name, kind, size and whether it is required.
struct Documented
{
    const char* table;
    const char* field;
    Kind kind;
    int size; // characters of a string; 0: not fixed
    bool required;
};

// Every table's fields as documented, in declared order. The translation table's sizes are ours
// (0 here), and its key fields are required as the keys of its unique index.
const Documented documented[] = {
    {"ASIAKAS", "AsNo", String, 15, Req},
    {"ASIAKAS", "AsRyhma", String, 5, Opt},
    {"ASIAKAS", "AsNimi", String, 35, Req},
    {"ASIAKAS", "PostiNo", String, 5, Opt},
    {"ASIAKAS", "PostiToimiPaikka", String, 25, Opt},
    {"ASIAKAS", "KatuOsoite1", String, 30, Opt},
    {"ASIAKAS", "KatuOsoite2", String, 30, Opt},
    {"ASIAKAS", "YhteysHenkilo", String, 35, Opt},
    {"ASIAKAS", "PuhNo", String, 15, Opt},
    {"ASIAKAS", "AsLasNo", String, 15, Opt},
    {"ASIAKAS", "Huomioitavaa1", String, 40, Opt},
    {"ASIAKAS", "Huomioitavaa2", String, 40, Opt},
    {"ASIAKAS", "SyntymaAika", Date, 0, Opt},
    {"ASIAKAS", "AikaLeima", DateTime, 0, Opt},
    {"ASIAKAS", "MatkaPuh", String, 15, Opt},
    {"ASIAKAS", "Email1", String, 80, Opt},
    {"ASIAKAS", "Laskutettu", Float, 0, Opt},
    {"ASIAKAS", "LaskutettuEdVuosi", Float, 0, Opt},
    {"ASIAKAS", "SaakoMarkkinoida", SmallInt, 0, Opt},
    {"ASIRYHMA", "Koodi", String, 5, Req},
    {"ASIRYHMA", "Selite", String, 35, Req},
    {"LUOKAT01", "Koodi", String, 5, Req},
    {"LUOKAT01", "Selite", String, 35, Req},
    {"LUOKAT01", "Monivalinta", Boolean, 0, Req},
    {"LUOKAT02", "Luokka01", String, 5, Req},
    {"LUOKAT02", "Koodi", String, 5, Req},
    {"LUOKAT02", "Selite", String, 35, Req},
    {"ASLUOKKA", "Asno", String, 15, Req},
    {"ASLUOKKA", "Luokka01", String, 5, Req},
    {"ASLUOKKA", "Luokka02", String, 5, Req},
    {"POSTINRO", "PostiNo", String, 5, Req},
    {"POSTINRO", "PostiToimiPaikka", String, 25, Req},
    {"ASIYHTHE", "No", String, 15, Req},
    {"ASIYHTHE", "Nimi", String, 35, Opt},
    {"ASIYHTHE", "Teksti1", String, 50, Opt},
    {"ASIYHTHE", "Teksti2", String, 50, Opt},
    {"ASIYHTHE", "YHNo", String, 6, Opt},
    {"ASIYHTHE", "Osasto", String, 35, Opt},
    {"ASIYHTHE", "PostiNo", String, 5, Opt},
    {"ASIYHTHE", "PostiToimiPaikka", String, 25, Opt},
    {"ASIYHTHE", "Osoite1", String, 30, Opt},
    {"ASIYHTHE", "Osoite2", String, 30, Opt},
    {"ASIMUIST", "AsNo", String, 15, Req},
    {"ASIMUIST", "No", String, 8, Req},
    {"ASIMUIST", "Aika", DateTime, 0, Opt},
    {"ASIMUIST", "Tunnus", String, 25, Opt},
    {"ASIMUIST", "KirjoittajaNimi", String, 35, Opt},
    {"ASIMUIST", "YHNo", String, 6, Opt},
    {"ASIMUIST", "YHNimi", String, 35, Opt},
    {"ASIMUIST", "Muistio", FormattedMemo, 0, Opt},
    {"ASIYHTEYS", "AsNo", String, 15, Req},
    {"ASIYHTEYS", "No", String, 8, Req},
    {"ASIYHTEYS", "Aika", DateTime, 0, Opt},
    {"ASIYHTEYS", "YHPuh", String, 15, Opt},
    {"ASIYHTEYS", "Tunnus", String, 25, Opt},
    {"ASIYHTEYS", "Tallentaja", String, 35, Opt},
    {"ASIYHTEYS", "YHOttajaTunnus", String, 25, Opt},
    {"ASIYHTEYS", "YHOttaja", String, 35, Opt},
    {"ASIYHTEYS", "YHNo", String, 6, Opt},
    {"ASIYHTEYS", "YHNimi", String, 35, Opt},
    {"ASIYHTEYS", "YHTapa", SmallInt, 0, Opt},
    {"ASIYHTEYS", "YHTila", SmallInt, 0, Opt},
    {"ASIYHTEYS", "Muistio", Memo, 0, Opt},
    {"ZNetAsi", "AsNo", String, 15, Req},
    {"ZNetAsi", "AsRyhma", String, 5, Opt},
    {"ZNetAsi", "AsNimi", String, 35, Req},
    {"ZNetAsi", "PostiNo", String, 5, Opt},
    {"ZNetAsi", "PostiToimiPaikka", String, 25, Opt},
    {"ZNetAsi", "KatuOsoite1", String, 30, Opt},
    {"ZNetAsi", "KatuOsoite2", String, 30, Opt},
    {"ZNetAsi", "YhteysHenkilo", String, 35, Opt},
    {"ZNetAsi", "PuhNo", String, 15, Opt},
    {"ZNetAsi", "Pankki", String, 25, Opt},
    {"ZNetAsi", "TiliNo", String, 15, Opt},
    {"ZNetAsi", "AsLasNo", String, 15, Opt},
    {"ZNetAsi", "Laskutettu", Float, 0, Opt},
    {"ZNetAsi", "LaskutettuEdVuosi", Float, 0, Opt},
    {"ZNetAsi", "Huomioitavaa1", String, 40, Opt},
    {"ZNetAsi", "Huomioitavaa2", String, 40, Opt},
    {"ZNetAsi", "SyntymaAika", Date, 0, Opt},
    {"ZNetAsi", "MatkaPuh", String, 15, Opt},
    {"ZNetAsi", "Email1", String, 80, Opt},
    {"ZNetAsi", "Aikaleima", DateTime, 0, Opt},
    {"TILASTO", "TapPvm", Date, 0, Req},
    {"TILASTO", "TapAika", Time, 0, Req},
    {"TILASTO", "TapPaikka", String, 5, Req},
    {"TILASTO", "TapKortti", String, 16, Req},
    {"TILASTO", "TapAsiNro", String, 15, Req},
    {"TILASTO", "TapYriNro", String, 15, Opt},
    {"TILASTO", "TapTyyppi", SmallInt, 0, Opt},
    {"TILASTO", "TapNode", String, 5, Req},
    {"TILASTO", "TapVara", SmallInt, 0, Opt},
    {"TILASTO", "TapAsiSum", Float, 0, Opt},
    {"TILASTO", "TapYriSum", Float, 0, Opt},
    {"panimi", "Koodi", String, 5, Req},
    {"panimi", "Selite", String, 35, Req},
    {"KAYTTAJA", "Tunnus", String, 25, Req},
    {"KAYTTAJA", "Nimi", String, 35, Req},
    {"KAYTTAJA", "Salasana", String, 25, Opt},
    {"KAYTTAJA", "LoginPvm", Date, 0, Opt},
    {"KAYTTAJA", "LoginAika", Time, 0, Opt},
    {"KAYTTAJA", "Admin", Boolean, 0, Opt},
    {"KAYTTAJA", "Oikeus", SmallInt, 0, Opt},
    {"PARAM", "Avain", String, 10, Req},
    {"PARAM", "ArvoInt32", Integer, 0, Opt},
    {"PARAM", "ArvoStr", String, 80, Opt},
    {"KAANNOS", "LGKieli", String, 0, Req},
    {"KAANNOS", "LGSovellus", String, 0, Req},
    {"KAANNOS", "LGAvain", String, 0, Req},
    {"KAANNOS", "LGTeksti", String, 0, Opt},
    {"KAANNOS", "LGKaytossa", Boolean, 0, Opt},
    {"KAANNOS", "LGKaannetty", Number, 0, Opt},
    {"EMAIL", "eMID", String, 35, Req},
    {"EMAIL", "eMAihe", String, 255, Opt},
    {"EMAIL", "eMLiite", String, 255, Opt},
    {"EMAIL", "eMViesti", Memo, 0, Opt},
    {"EMAIL", "Markkinointi", SmallInt, 0, Req},
    {"EMAILOS", "eMRyhma", String, 35, Req},
    {"EMAILOS", "eMail", String, 80, Req},
    {"EMAILOS", "eMNimi", String, 35, Opt},
    {"EMAILOS", "AsNo", String, 15, Opt},
    {"EMAILIDRY", "eMID", String, 35, Req},
    {"EMAILIDRY", "eMRyhma", String, 35, Req},
    {"EMAILAJO", "AjoId", Integer, 0, Req},
    {"EMAILAJO", "eMID", String, 35, Req},
    {"EMAILAJO", "Alku", DateTime, 0, Opt},
    {"EMAILAJO", "Loppu", DateTime, 0, Opt},
    {"EMAILAJO", "Kayttaja", String, 30, Opt},
    {"EMAILAJO", "Tila", String, 10, Req},
    {"EMAILAJO", "eMAihe", String, 255, Opt},
    {"EMAILAJO", "eMLiite", String, 255, Opt},
    {"EMAILAJO", "eMViesti", Memo, 0, Opt},
    {"EMAILAJO", "FromName", String, 255, Opt},
    {"EMAILAJO", "Reply", String, 255, Opt},
    {"EMAILAJO", "ToName", String, 255, Opt},
    {"EMAILAJO", "Palvelin", String, 255, Opt},
    {"EMAILAJO", "Suojaus", String, 10, Opt},
    {"EMAILAJO", "Listat", Memo, 0, Opt},
    {"EMAILAJOOS", "AjoId", Integer, 0, Req},
    {"EMAILAJOOS", "eMRyhma", String, 35, Req},
    {"EMAILAJOOS", "eMail", String, 80, Req},
    {"EMAILAJOOS", "Tila", String, 10, Req},
    {"EMAILAJOOS", "Vastaus", String, 512, Opt},
    {"EMAILAJOOS", "Aika", DateTime, 0, Opt},
    {"EMAILAJOOS", "AsNo", String, 15, Opt},
    {"ASMARKLUPA", "AsNo", String, 15, Req},
    {"ASMARKLUPA", "Aika", DateTime, 0, Opt},
    {"ASMARKLUPA", "Lupa", SmallInt, 0, Req},
    {"ASMARKLUPA", "Tapa", String, 20, Req},
    {"ASMARKLUPA", "Tunnus", String, 25, Opt},
    {"ESTOLISTA", "Tiiviste", String, 64, Req},
    {"ESTOLISTA", "eMail", String, 80, Opt},
    {"ESTOLISTA", "Syy", String, 10, Req},
    {"ESTOLISTA", "Aika", DateTime, 0, Opt},
    {"ESTOLISTA", "Tunnus", String, 25, Opt},
    {"POISTOLOKI", "Aika", DateTime, 0, Req},
    {"POISTOLOKI", "Tunnus", String, 25, Opt},
    {"POISTOLOKI", "AsNo", String, 15, Req},
    {"KAYNTITUNTI", "Pvm", Date, 0, Req},
    {"KAYNTITUNTI", "Tunti", SmallInt, 0, Req},
    {"KAYNTITUNTI", "Paikka", String, 5, Opt},
    {"KAYNTITUNTI", "Kaynnit", Integer, 0, Req},
    {"KAYNTITUNTI", "Rivit", Integer, 0, Req},
    {"KAYNTIKUU", "Kuu", Date, 0, Req},
    {"KAYNTIKUU", "AsNo", String, 15, Opt},
    {"KAYNTIKUU", "Paikka", String, 5, Opt},
    {"KAYNTIKUU", "Kaynnit", Integer, 0, Req},
    {"KAYNTIKUU", "Rivit", Integer, 0, Req},
    {"KAVIJATPAIKKA", "Kuu", Date, 0, Req},
    {"KAVIJATPAIKKA", "Paikka", String, 5, Opt},
    {"KAVIJATPAIKKA", "Kavijat", Integer, 0, Req},
    {"KAVIJAT", "Kuu", Date, 0, Req},
    {"KAVIJAT", "Kavijat", Integer, 0, Req},
    {"KAYNTIPAIVA", "AsNo", String, 15, Opt},
    {"KAYNTIPAIVA", "Pvm", Date, 0, Req},
    {"KAYNTIPAIVA", "Paikka", String, 5, Opt},
    {"KAYNTIPAIVA", "Kaynnit", Integer, 0, Req},
    {"KAYNTIPAIVA", "Rivit", Integer, 0, Req},
    {"KAYNTIPAIVA", "Viimeisin", Time, 0, Req},
    {"KAYNTIVIIM", "AsNo", String, 15, Opt},
    {"KAYNTIVIIM", "Pvm", Date, 0, Req},
    {"KAYNTIVIIM", "KaynnitJakso", Integer, 0, Req},
};

} // namespace

// The fields, their order, types, sizes and required flags, in the catalog and as the database
// made them, against the documented list.
void TestSchema::documentedFieldsSizesAndTypes()
{
    // Each test opens a database of its own with the full schema.
    TestDb db;
    TAVOLIN_OPEN_TEST_DB(db);
    QStringList tables;
    // Table names in the order they first appear, each listed once.
    for (const Documented& d : documented) {
        if (!tables.contains(QLatin1String(d.table)))
            tables << QLatin1String(d.table);
    }
    // The same count as the catalog, together with every name being found below, means the list
    // and the catalog name the same tables.
    QCOMPARE(tables.size(), int(schema::tables().size()));
    for (const QString& table : tables) {
        const schema::TableDef* def = schema::findTable(table);
        QVERIFY2(def, qPrintable(table));
        // The stored name must match the documented spelling exactly, case included, even though
        // the lookup ignores case.
        QCOMPARE(def->name, table);
        QStringList names;
        for (const Documented& d : documented) {
            if (table == QLatin1String(d.table))
                names << QLatin1String(d.field);
        }
        QStringList declared;
        for (const schema::FieldDef& f : def->visibleFields())
            declared << f.name;
        // The visible fields in declared order must equal the documented ones in list order.
        // Hidden twins are not compared here.
        QCOMPARE(declared, names);

        // As the database has them: declared type and length per column.
        QHash<QString, QPair<QString, int>> columns; // lower-case name -> type, length
        QSqlQuery q(db.engine()->Database());
        // PostgreSQL folds unquoted table names to lower case, hence table.toLower(). COALESCE
        // gives 0 for columns that have no character length.
        if (db.isPostgres()) {
            QVERIFY(q.exec(u"SELECT column_name, data_type, COALESCE(character_maximum_length, 0) "
                           "FROM information_schema.columns WHERE table_schema = "
                           "current_schema() AND table_name = '%1'"_s.arg(table.toLower())));
            while (q.next())
                columns.insert(q.value(0).toString().toLower(),
                               {q.value(1).toString(), q.value(2).toInt()});
        } else {
            QVERIFY(q.exec(u"PRAGMA table_info(%1)"_s.arg(table)));
            // Static, so the pattern is built only once for the whole run.
            static const QRegularExpression varchar(u"^VARCHAR\\((\\d+)\\)$"_s);
            while (q.next()) {
                const QString type = q.value(2).toString().toUpper();
                // VARCHAR(35) splits into (VARCHAR, 35). Any other declared type keeps its text,
                // with length 0.
                const auto m = varchar.match(type);
                columns.insert(q.value(1).toString().toLower(),
                               m.hasMatch() ? qMakePair(u"VARCHAR"_s, m.captured(1).toInt())
                                            : qMakePair(type, 0));
            }
        }
        for (const Documented& d : documented) {
            if (table != QLatin1String(d.table))
                continue;
            const QString where = table + u'.' + QLatin1String(d.field);
            const schema::FieldDef* f = def->field(QLatin1String(d.field));
            // Every documented field must exist and be visible. QVERIFY2 returns before f is used
            // when f is null.
            QVERIFY2(f && !f->hidden, qPrintable(where));
            QVERIFY2(f->required == d.required, qPrintable(where));
            using T = schema::FieldType;
            // Maps each kind except Number to its FieldType.
            static const QHash<int, T> types = {
                {String, T::String},   {SmallInt, T::SmallInt},
                {Integer, T::Integer}, {Float, T::Float},
                {Boolean, T::Boolean}, {Date, T::Date},
                {Time, T::Time},       {DateTime, T::DateTime},
                {Memo, T::Memo},       {FormattedMemo, T::FormattedMemo}};
            // Number accepts any of the three numeric types.
            if (d.kind == Number)
                QVERIFY2(f->type == T::SmallInt || f->type == T::Integer || f->type == T::Float,
                         qPrintable(where));
            else
                QVERIFY2(f->type == types.value(d.kind), qPrintable(where));
            // A documented size must match exactly. Size 0 only requires some positive size.
            if (d.kind == String)
                QVERIFY2(d.size ? f->size == d.size : f->size > 0, qPrintable(where));

            // Column names are compared in lower case on both sides, since PostgreSQL reports them
            // folded.
            QVERIFY2(columns.contains(f->name.toLower()), qPrintable(where));
            const auto [type, length] = columns.value(f->name.toLower());
            // sqlite declared type / PostgreSQL data_type for each kind
            static const QHash<int, QPair<QString, QString>> dbTypes = {
                {String, {u"VARCHAR"_s, u"character varying"_s}},
                {SmallInt, {u"SMALLINT"_s, u"smallint"_s}},
                {Integer, {u"INTEGER"_s, u"integer"_s}},
                {Float, {u"REAL"_s, u"double precision"_s}},
                {Boolean, {u"INTEGER"_s, u"boolean"_s}},
                {Date, {u"TEXT"_s, u"date"_s}},
                {Time, {u"TEXT"_s, u"time without time zone"_s}},
                {DateTime, {u"TEXT"_s, u"timestamp without time zone"_s}},
                {Memo, {u"TEXT"_s, u"text"_s}},
                {FormattedMemo, {u"TEXT"_s, u"text"_s}}};
            // Number has no single expected database type, so only its presence is checked for it.
            if (d.kind != Number) {
                const auto expected = dbTypes.value(d.kind);
                // Picks the SQLite declared type or the PostgreSQL data_type. For example, a
                // Boolean is INTEGER on SQLite and boolean on PostgreSQL.
                QCOMPARE(type, db.isPostgres() ? expected.second : expected.first);
            }
            // The column length must equal the documented size, or the catalog's own size where
            // none is documented, as in KAANNOS.
            if (d.kind == String)
                QVERIFY2(d.size ? length == d.size : length == f->size, qPrintable(where));
        }
    }
}

void TestSchema::everyTableAndIndexCreated()
{
    TestDb db;
    TAVOLIN_OPEN_TEST_DB(db);
    // Opening the database brings its stored version to CurrentVersion.
    QCOMPARE(schema::storedVersion(*db.engine()), schema::CurrentVersion);
    for (const schema::TableDef& t : schema::tables()) {
        // PostgreSQL takes the lower-case name, because it folded the unquoted table name.
        const QSqlRecord rec =
            db.engine()->Database().record(db.isPostgres() ? t.name.toLower() : t.name);
        // Every field, hidden twins included, must exist as a column.
        QCOMPARE(rec.count(), int(t.fields.size()));
        TTable table(db.engine(), t.name);
        for (const schema::IndexDef& ix : t.indexes) {
            // An index without a name is selected by its fields, joined with ';'.
            if (ix.name.isEmpty())
                table.SetIndexFieldNames(ix.fields.join(';'));
            else
                table.SetIndexName(ix.name);
            table.Open(); // checks that the physical index exists
            // The table must report the same fields for the chosen index, in the same order.
            QCOMPARE(table.IndexFields(), ix.fields);
            // Closed so that the next index of this table can be selected.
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
        // A stored row gives the twin a value to check after the second create.
        t.FieldByName("AsNo")->SetAsString("              1");
        t.FieldByName("AsNimi")->SetAsString("öljy");
        t.Post();
    }
    // The objects to compare: PostgreSQL's index names in the current schema, or everything in
    // sqlite_master. Both are sorted so the comparison is stable.
    const QString objects = db.isPostgres() ? "SELECT indexname FROM pg_indexes WHERE schemaname = "
                                              "current_schema() ORDER BY 1"
                                            : "SELECT name FROM sqlite_master ORDER BY 1";
    const QStringList before = queryColumn(db.engine(), objects);
    // Both calls return 0 on a database that is already current: nothing is left to create or
    // upgrade.
    QCOMPARE(schema::createSchema(*db.engine()), 0);
    QCOMPARE(schema::upgradeSchema(*db.engine()), 0);
    QCOMPARE(queryColumn(db.engine(), objects), before);
    // The version table keeps a single row.
    QCOMPARE(queryColumn(db.engine(), "SELECT COUNT(*) FROM KANTAVERSIO"), QStringList{"1"});
    // The twin holds the folded name: öljy becomes ÖLJY.
    QCOMPARE(queryColumn(db.engine(), "SELECT AsNimi_Fold FROM ASIAKAS"), QStringList{"ÖLJY"});
    // 0: every twin already matches its source.
    QCOMPARE(schema::recomputeTwins(*db.engine()), 0);
}

void TestSchema::upgradeKeepsRowsAndFillsTwins()
{
    TestDb db;
    // With Schema::None the database starts without tables, so the test builds the old layout
    // itself.
    TAVOLIN_OPEN_TEST_DB_WITH(db, TestDb::Schema::None);
    // Without a version table, the stored version reads 0.
    QCOMPARE(schema::storedVersion(*db.engine()), 0);
    // An older customer table: fewer columns, no twin, rows written by another program.
    QVERIFY2(db.exec("CREATE TABLE ASIAKAS (AsNo VARCHAR(15) NOT NULL, AsNimi VARCHAR(35) NOT "
                     "NULL, PuhNo VARCHAR(15), PRIMARY KEY (AsNo))"),
             qPrintable(db.error()));
    // Rows written before the upgrade, which the test then reads back through the new layout.
    QVERIFY(db.exec("INSERT INTO ASIAKAS (AsNo, AsNimi, PuhNo) VALUES ('              1', "
                    "'kärkkäinen', '040')"));
    QVERIFY(db.exec("INSERT INTO ASIAKAS (AsNo, AsNimi) VALUES ('              2', 'Aalto')"));
    // For this layout the upgrade returns 2 and ends at CurrentVersion.
    QCOMPARE(schema::upgradeSchema(*db.engine()), 2);
    QCOMPARE(schema::storedVersion(*db.engine()), schema::CurrentVersion);

    TTable t(db.engine(), "ASIAKAS");
    // The name order, which runs over the folded twin.
    t.SetIndexFieldNames("AsNimi");
    t.Open();
    QCOMPARE(t.RecordCount(), 2);
    // The upper-case prefix KÄR matches the first row's lower-case name through the twin the
    // upgrade filled. The second row falls outside the range.
    t.SetSearchRange("KÄR");
    QCOMPARE(t.RecordCount(), 1);
    QCOMPARE(t.FieldByName("PuhNo")->AsString(), QString("040"));
    QVERIFY(t.FieldByName("Email1")->IsNull()); // added column, empty on old rows
    // The old row can be edited, and the added column can be written.
    t.Edit();
    t.FieldByName("Email1")->SetAsString("k@example.fi");
    t.Post();
    // Every other table came into being too.
    TTable users(db.engine(), "KAYTTAJA");
    users.Open();
    // The upgrade also created the tables this database never had, such as KAYTTAJA, and left them
    // empty.
    QVERIFY(users.IsEmpty());
}

// A database of version 2 (everything but the send ledger) gets the ledger's tables in place;
// its rows stay.
void TestSchema::upgradeFromTwoAddsTheSendLedger()
{
    TestDb db;
    TAVOLIN_OPEN_TEST_DB_WITH(db, TestDb::Schema::None);
    // Statements in the dialect of the run's engine.
    const schema::Dialect dialect =
        db.isPostgres() ? schema::Dialect::Postgres : schema::Dialect::Sqlite;
    for (const schema::TableDef& t : schema::tables()) {
        // Skips EMAILAJO and EMAILAJOOS, the two tables whose names start with EMAILAJO, to build
        // a version 2 database.
        if (t.name.startsWith("EMAILAJO"))
            continue;
        for (const QString& sql : schema::createTableStatements(t, dialect))
            QVERIFY2(db.exec(sql), qPrintable(db.error()));
    }
    // A version table that marks the database as version 2.
    QVERIFY(db.exec("CREATE TABLE KANTAVERSIO (Versio INTEGER NOT NULL)"));
    QVERIFY(db.exec("INSERT INTO KANTAVERSIO (Versio) VALUES (2)"));
    QVERIFY(db.exec("INSERT INTO EMAILOS (eMRyhma, eMail, eMNimi) VALUES ('A', 'a@b.fi', 'N')"));
    // The ledger table must not exist yet, so this query fails.
    QVERIFY(!db.exec("SELECT COUNT(*) FROM EMAILAJOOS"));

    // The return value is not checked here; the version and the tables below are.
    schema::upgradeSchema(*db.engine());
    QCOMPARE(schema::storedVersion(*db.engine()), schema::CurrentVersion);
    QCOMPARE(queryColumn(db.engine(), "SELECT eMail FROM EMAILOS"), QStringList{"a@b.fi"});
    for (const char* table : {"EMAILAJO", "EMAILAJOOS"})
        QCOMPARE(queryColumn(db.engine(), QString("SELECT COUNT(*) FROM %1").arg(table)),
                 QStringList{"0"});
    // The ledger's key holds: one row per recipient of a list of a run.
    QVERIFY(db.exec("INSERT INTO EMAILAJOOS (AjoId, eMRyhma, eMail, Tila) VALUES "
                    "(1, 'A', 'a@b.fi', 'pending')"));
    // Same run, list and address as the row above, with only Tila different. The key refuses the
    // row, so Tila is not part of the key.
    QVERIFY(!db.exec("INSERT INTO EMAILAJOOS (AjoId, eMRyhma, eMail, Tila) VALUES "
                     "(1, 'A', 'a@b.fi', 'accepted')"));
}

// A database of version 3: its address list rows stay, with no customer (the empty text); a row
// built from the register can name one after the upgrade.
void TestSchema::upgradeGivesListRowsTheirCustomer()
{
    TestDb db;
    TAVOLIN_OPEN_TEST_DB_WITH(db, TestDb::Schema::None);
    // A version 3 address list, without AsNo.
    QVERIFY2(db.exec("CREATE TABLE EMAILOS (eMRyhma VARCHAR(35) NOT NULL, eMail VARCHAR(80) NOT "
                     "NULL, eMNimi VARCHAR(35), PRIMARY KEY (eMRyhma, eMail))"),
             qPrintable(db.error()));
    QVERIFY(db.exec("CREATE TABLE KANTAVERSIO (Versio INTEGER NOT NULL)"));
    QVERIFY(db.exec("INSERT INTO KANTAVERSIO (Versio) VALUES (3)"));
    QVERIFY(db.exec("INSERT INTO EMAILOS (eMRyhma, eMail, eMNimi) VALUES ('A', 'a@b.fi', 'N')"));

    schema::upgradeSchema(*db.engine());
    QCOMPARE(schema::storedVersion(*db.engine()), schema::CurrentVersion);
    QCOMPARE(queryColumn(db.engine(), "SELECT eMail || '|' || eMNimi || '|' || "
                                      "COALESCE(AsNo, 'null') || '|' FROM EMAILOS"),
             QStringList{"a@b.fi|N||"});
    // After the upgrade, a row can name a customer in AsNo while leaving eMNimi out.
    QVERIFY2(db.exec("INSERT INTO EMAILOS (eMRyhma, eMail, AsNo) VALUES ('A', 'c@b.fi', "
                     "'              7')"),
             qPrintable(db.error()));
}

// A template from before the marketing flag, one written by raw SQL without it and one the table
// layer appends without setting it all count as marketing.
void TestSchema::templatesCountAsMarketingUnlessUnticked()
{
    TestDb db;
    TAVOLIN_OPEN_TEST_DB_WITH(db, TestDb::Schema::None);
    // A version 5 template table, without Markkinointi.
    QVERIFY2(db.exec("CREATE TABLE EMAIL (eMID VARCHAR(35) NOT NULL, eMAihe VARCHAR(255), "
                     "eMLiite VARCHAR(255), eMViesti TEXT, PRIMARY KEY (eMID))"),
             qPrintable(db.error()));
    QVERIFY(db.exec("CREATE TABLE KANTAVERSIO (Versio INTEGER NOT NULL)"));
    QVERIFY(db.exec("INSERT INTO KANTAVERSIO (Versio) VALUES (5)"));
    // A row from before the flag existed.
    QVERIFY(db.exec("INSERT INTO EMAIL (eMID, eMAihe) VALUES ('OLD', 'Vanha')"));

    schema::upgradeSchema(*db.engine());
    QCOMPARE(schema::storedVersion(*db.engine()), schema::CurrentVersion);
    // Raw SQL that leaves out the flag: the column default must make it 1.
    QVERIFY2(db.exec("INSERT INTO EMAIL (eMID, eMAihe) VALUES ('RAW', 'Suora')"),
             qPrintable(db.error()));
    TTable t(db.engine(), "EMAIL");
    t.Open();
    t.Append();
    t.FieldByName("eMID")->SetAsString("NEW");
    // Appended through the table layer without setting the flag.
    t.Post();
    t.Append();
    t.FieldByName("eMID")->SetAsString("PLAIN");
    // The only row that sets the flag to 0 explicitly.
    t.FieldByName("Markkinointi")->SetAsInteger(0);
    t.Post();
    t.Close();
    // Sorted by eMID. Every row except PLAIN reads 1.
    QCOMPARE(
        queryColumn(db.engine(), "SELECT eMID || '=' || Markkinointi FROM EMAIL ORDER BY eMID"),
        (QStringList{"NEW=1", "OLD=1", "PLAIN=0", "RAW=1"}));
    // The column is never null: a row cannot lose its flag by raw SQL either.
    QVERIFY(!db.exec("UPDATE EMAIL SET Markkinointi = NULL"));
}

// PostgreSQL: recipient rows are updated right after they are written; half of each page is left
// for the new versions, on a fresh database and on one created before the setting.
void TestSchema::sendLedgerPagesKeepRoomForUpdates()
{
    TestDb db;
    TAVOLIN_OPEN_TEST_DB(db);
    if (!db.isPostgres())
        QSKIP("a PostgreSQL storage setting");
    // reloptions joined as text. NULL options come back as the empty string.
    const QString options = "SELECT array_to_string(reloptions, ',') FROM pg_class "
                            "WHERE relname = 'emailajoos'";
    // A fresh database already has fillfactor 50 on the ledger's recipient table.
    QCOMPARE(queryColumn(db.engine(), options), QStringList{"fillfactor=50"});
    // Removes the setting, as it would be on a database created before it.
    QVERIFY(db.exec("ALTER TABLE EMAILAJOOS RESET (fillfactor)"));
    QCOMPARE(queryColumn(db.engine(), options), QStringList{""});
    // The upgrade puts fillfactor back even though the stored version is already current.
    schema::upgradeSchema(*db.engine());
    QCOMPARE(queryColumn(db.engine(), options), QStringList{"fillfactor=50"});
}

void TestSchema::requiredTextRefusedByTheDatabase_data()
{
    // The constraint each refusal must come from: PostgreSQL's SQLSTATE, SQLite's extended code.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("pgState");
    // A list, because a refusal may arrive with more than one SQLite code.
    QTest::addColumn<QStringList>("sqliteCodes");
    // Empty text, not NULL, which is a different constraint from the NULL rows below.
    QTest::newRow("empty required text") << "INSERT INTO ASIRYHMA (Koodi, Selite) VALUES ('', 'x')"
                                         << "23514" << QStringList{"275"};
    QTest::newRow("null required text") << "INSERT INTO ASIRYHMA (Koodi, Selite) VALUES ('K', NULL)"
                                        << "23502" << QStringList{"1299"};
    // Nimi is optional in the catalog, yet a table this program writes still refuses NULL text.
    QTest::newRow("null optional text of a table this program writes")
        << "INSERT INTO ASIYHTHE (No, YHNo, Nimi) VALUES ('1', '1', NULL)"
        << "23502" << QStringList{"1299"};
    QTest::newRow("null required yes/no")
        << "INSERT INTO LUOKAT01 (Koodi, Selite, Monivalinta) VALUES ('K', 'S', NULL)"
        << "23502" << QStringList{"1299"};
    // A NULL key of panimi is refused, even though its Selite may be NULL, as
    // foreignTablesAcceptNullText shows.
    QTest::newRow("null key of a place") << "INSERT INTO panimi (Koodi, Selite) VALUES (NULL, 'x')"
                                         << "23502" << QStringList{"1299"};
    // Collides with the row every case inserts first. Either of the listed SQLite codes is
    // accepted.
    QTest::newRow("duplicate list address")
        << "INSERT INTO EMAILOS (eMRyhma, eMail) VALUES ('L', 'a@b')"
        << "23505" << QStringList{"1555", "2067"};
}

void TestSchema::requiredTextRefusedByTheDatabase()
{
    // The table layer checks first; the database refuses what other writers try, by the
    // constraint meant, not by any error (a misspelt column would fail too).
    QFETCH(QString, sql);
    QFETCH(QString, pgState);
    QFETCH(QStringList, sqliteCodes);
    TestDb db;
    TAVOLIN_OPEN_TEST_DB(db);
    // Inserted before every case; only the duplicate-address row relies on it.
    QVERIFY(db.exec("INSERT INTO EMAILOS (eMRyhma, eMail) VALUES ('L', 'a@b')"));
    QSqlQuery q(db.engine()->Database());
    // The statement must fail.
    QVERIFY(!q.exec(sql));
    // The native code must match, not merely the failure: PostgreSQL's SQLSTATE exactly, SQLite's
    // code from the list.
    const QString code = q.lastError().nativeErrorCode();
    if (db.isPostgres())
        QVERIFY2(code == pgState, qPrintable(code + " " + q.lastError().text()));
    else
        QVERIFY2(sqliteCodes.contains(code), qPrintable(code + " " + q.lastError().text()));
}

void TestSchema::foreignTablesAcceptNullText_data()
{
    QTest::addColumn<bool>("upgrade");
    QTest::newRow("made now") << false;
    QTest::newRow("made by the first version, upgraded in place") << true;
}

// The visit log and the place names are written by other programs, which may leave a text
// null: the database takes it, the table reads it as empty, keys still refuse it.
void TestSchema::foreignTablesAcceptNullText()
{
    QFETCH(bool, upgrade);
    TestDb db;
    // Upgrade rows start empty and build the first version's layout by hand. The other row starts
    // with the current schema.
    TAVOLIN_OPEN_TEST_DB_WITH(db, upgrade ? TestDb::Schema::None : TestDb::Schema::Create);
    if (upgrade) {
        // As the first version made them: texts NOT NULL, required ones checked non-empty.
        const QString text = u" NOT NULL DEFAULT ''"_s;
        // PostgreSQL columns used the C collation. SQLite gets no collation clause.
        const QString pg = db.isPostgres() ? u" COLLATE \"C\""_s : QString();
        // req("Koodi", 5) gives Koodi VARCHAR(5) NOT NULL DEFAULT '' CHECK (Koodi <> '') on
        // SQLite. On PostgreSQL, COLLATE "C" follows the length.
        auto req = [&](const char* c, int n) {
            return u"%1 VARCHAR(%2)%3%4 CHECK (%1 <> '')"_s.arg(QLatin1String(c))
                .arg(n)
                .arg(pg, text);
        };
        // The same without the check: the text may be empty but not NULL.
        auto opt = [&](const char* c, int n) {
            return u"%1 VARCHAR(%2)%3%4"_s.arg(QLatin1String(c)).arg(n).arg(pg, text);
        };
        // A generated row id as the primary key, in each engine's own syntax.
        const QString id = db.isPostgres()
                               ? u"RiviId BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"_s
                               : u"RiviId INTEGER PRIMARY KEY"_s;
        // TILASTO and panimi as the first version had them, with one row each and version 1.
        // TILASTO also has another program's TapLisa column and tilasto_muu index.
        const QStringList older = {
            u"CREATE TABLE TILASTO (TapPvm %1 NOT NULL, TapAika %2 NOT NULL, %3, %4, %5, %6, "
            "TapTyyppi SMALLINT, %7, TapVara SMALLINT, TapAsiSum %8, TapYriSum %8, %9, "
            "TapLisa VARCHAR(10))"_s.arg(
                db.isPostgres() ? u"DATE"_s : u"TEXT"_s, db.isPostgres() ? u"TIME(3)"_s : u"TEXT"_s,
                req("TapPaikka", 5), req("TapKortti", 16), req("TapAsiNro", 15),
                opt("TapYriNro", 15), req("TapNode", 5),
                db.isPostgres() ? u"DOUBLE PRECISION"_s : u"REAL"_s, id),
            u"CREATE INDEX tilasto_tapasinro_tappvm_tapaika ON TILASTO (TapAsiNro, TapPvm, "
            "TapAika, RiviId)"_s,
            u"CREATE TABLE panimi (%1, %2, PRIMARY KEY (Koodi))"_s.arg(req("Koodi", 5),
                                                                       req("Selite", 35)),
            // A column and an index of another program's own.
            u"CREATE INDEX tilasto_muu ON TILASTO (TapKortti)"_s,
            u"INSERT INTO TILASTO (TapPvm, TapAika, TapPaikka, TapKortti, TapAsiNro, TapNode, "
            "TapLisa) VALUES ('2024-01-01', '09:00:00', 'P1', 'K1', '              5', 'N1', "
            "'oma')"_s,
            u"INSERT INTO panimi (Koodi, Selite) VALUES ('P1', 'Halli')"_s,
            u"CREATE TABLE KANTAVERSIO (Versio INTEGER NOT NULL)"_s,
            u"INSERT INTO KANTAVERSIO (Versio) VALUES (1)"_s,
        };
        for (const QString& sql : older)
            QVERIFY2(db.exec(sql), qPrintable(sql + "\n" + db.error()));
        // Before the upgrade, a NULL Selite is refused.
        QVERIFY(!db.exec(u"INSERT INTO panimi (Koodi, Selite) VALUES ('P9', NULL)"_s));
        schema::upgradeSchema(*db.engine());
        QCOMPARE(schema::storedVersion(*db.engine()), schema::CurrentVersion);
        // Nothing left to do a second time.
        QCOMPARE(schema::upgradeSchema(*db.engine()), 0);
        // What the other program added is still there.
        QCOMPARE(queryColumn(db.engine(), "SELECT TapLisa FROM TILASTO"), QStringList{"oma"});
        QCOMPARE(
            queryColumn(db.engine(),
                        db.isPostgres()
                            ? "SELECT indexname FROM pg_indexes WHERE indexname = 'tilasto_muu'"
                            : "SELECT name FROM sqlite_master WHERE name = 'tilasto_muu'"),
            QStringList{"tilasto_muu"});
    }
    // A row with every text NULL, required ones included, must be accepted.
    QVERIFY2(db.exec(u"INSERT INTO TILASTO (TapPvm, TapAika, TapPaikka, TapKortti, TapAsiNro, "
                     "TapYriNro, TapNode) VALUES ('2024-01-02', '10:00:00', NULL, NULL, NULL, "
                     "NULL, NULL)"_s),
             qPrintable(db.error()));
    // Empty required texts must be accepted too, so no non-empty check remains.
    QVERIFY2(db.exec(u"INSERT INTO TILASTO (TapPvm, TapAika, TapPaikka, TapKortti, TapAsiNro, "
                     "TapNode) VALUES ('2024-01-03', '10:00:00', '', '', '', '')"_s),
             qPrintable(db.error()));
    // A NULL Selite is now accepted.
    QVERIFY2(db.exec(u"INSERT INTO panimi (Koodi, Selite) VALUES ('P2', NULL)"_s),
             qPrintable(db.error()));
    // A NULL key is still refused.
    QVERIFY(!db.exec(u"INSERT INTO panimi (Koodi, Selite) VALUES (NULL, 'x')"_s));
    // Read in the index's order, nulls first, and as empty texts.
    TTable t(db.engine(), u"TILASTO"_s);
    // The order of the index that was made again on TILASTO.
    t.SetIndexFieldNames(u"TapAsiNro;TapPvm;TapAika"_s);
    t.Open();
    QStringList seen;
    for (; !t.Eof(); t.Next())
        seen << t.FieldByName(u"TapPvm"_s)->AsString() + u'|' +
                    t.FieldByName(u"TapPaikka"_s)->AsString() + u'|' +
                    t.FieldByName(u"TapAsiNro"_s)->AsString().trimmed();
    // The row with a NULL TapAsiNro sorts first and the one with empty text next. The old row's
    // space-padded 5 comes last, because a space sorts after the empty text.
    QStringList expected = {u"2024-01-02||"_s, u"2024-01-03||"_s};
    if (upgrade)
        expected << u"2024-01-01|P1|5"_s; // the row of before the upgrade
    QCOMPARE(seen, expected);
    TTable places(db.engine(), u"panimi"_s);
    places.SetIndexName(u"PrimaryKey"_s);
    places.Open();
    // The row with a NULL Selite is found by its key and reads as an empty QString.
    QVERIFY(places.FindKey({u"P2"_s}));
    QCOMPARE(places.FieldByName(u"Selite"_s)->AsString(), QString());
    if (db.isPostgres()) {
        // The index was made again in the cursor's order.
        QCOMPARE(queryColumn(db.engine(),
                             "SELECT indexdef LIKE '%tapasinro NULLS FIRST%' FROM pg_indexes "
                             "WHERE indexname = 'tilasto_tapasinro_tappvm_tapaika'"),
                 QStringList{"true"});
    }
}

void TestSchema::textOrderIsBytewise()
{
    TestDb db;
    TAVOLIN_OPEN_TEST_DB(db);
    // Keys that mix case, a non-ASCII letter and a leading space.
    for (const char* k : {"b", "B", "a", "Ä", "10", " 9", "A"})
        QVERIFY(
            db.exec(QString("INSERT INTO PARAM (Avain) VALUES ('%1')").arg(QString::fromUtf8(k))));
    // Plain byte order: the space, then digits, upper case, lower case, and finally Ä, whose UTF-8
    // bytes lie above all of ASCII.
    QCOMPARE(queryColumn(db.engine(), "SELECT Avain FROM PARAM ORDER BY Avain"),
             (QStringList{" 9", "10", "A", "B", "a", "b", "Ä"}));
}

void TestSchema::pagesAreIndexBacked_data()
{
    // typed is the prefix given to SetSearchRange, and physical is the index name the plan must
    // show.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("physical");
    QTest::addColumn<bool>("nullInRow");  // the row paged from has nulls in nullable columns
    QTest::addColumn<bool>("keysetSeek"); // the whole keyset bound is a seek condition
    QTest::newRow("customer name order, typed prefix") << "ASIAKAS"
                                                       << "AsNimi"
                                                       << "kä"
                                                       << "asiakas_asnimi" << false << true;
    QTest::newRow("customer name order, no prefix") << "ASIAKAS"
                                                    << "AsNimi"
                                                    << ""
                                                    << "asiakas_asnimi" << false << true;
    QTest::newRow("post office order, typed prefix")
        << "POSTINRO"
        << "PostiToimiPaikka"
        << "tam"
        << "postinro_postitoimipaikka" << false << true;
    // The memo index has no keyset check, so the ROW( and tuple checks are skipped for it.
    QTest::newRow("memo pages by time") << "ASIMUIST"
                                        << "idxAsNoAika"
                                        << ""
                                        << "asimuist_idxasnoaika" << false << false;
    // The same case, with NULL in the nullable columns of the row paged from.
    QTest::newRow("memo pages by time, from a row without time")
        << "ASIMUIST"
        << "idxAsNoAika"
        << ""
        << "asimuist_idxasnoaika" << true << false;
    QTest::newRow("contact log by taker and time, from a row without time")
        << "ASIYHTEYS"
        << "idxAsNoYHTunAika"
        << ""
        << "asiyhteys_idxasnoyhtunaika" << true << false;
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
    // Names that start with idx are catalog index names; the others are field lists.
    if (index.startsWith("idx"))
        t.SetIndexName(index);
    else
        t.SetIndexFieldNames(index);
    t.Open();
    // A prefix narrows the range, so even the first page must seek.
    if (!typed.isEmpty())
        t.SetSearchRange(typed);
    // A row to page from, inside the typed prefix (a row value of "KÄ..." / "TAM...").
    TTable::Row row;
    // The row passed to PageSql holds one value per catalog field, in declared order, hidden twins
    // included.
    for (const schema::FieldDef& f : t.Def()->fields) {
        // Nullable fields are left NULL when the case asks for it.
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
            // Text values stay inside the typed range: kä gives KÄX, tam gives TAMX, and no prefix
            // gives X. All other fields get 1.
            row << (f.isText() ? QVariant(typed.isEmpty() ? QString("X") : typed.toUpper() + "X")
                               : QVariant(1));
        }
    }
    QStringList orderCols;
    // The index's order columns, for example AsNimi_Fold, AsNimi, AsNo for the name order, joined
    // below into the expected tuple.
    for (const QString& c : t.Def()->orderColumns(*t.Def()->indexByFields(t.IndexFields())))
        orderCols << c;
    // A page to plan: its label, the row paged from (or nullptr), and the direction.
    struct Page
    {
        const char* name;
        const TTable::Row* row;
        bool backward;
    };
    // Three pages: the first from the start of the range, the next one after the row, and the
    // previous one read backwards from it.
    const Page pages[] = {{"first page", nullptr, false},
                          {"page after a row", &row, false},
                          {"page before a row", &row, true}};
    for (const Page& page : pages) {
        QVariantList binds;
        // PageSql returns the statement and fills binds with one value per ?, in order.
        QString sql = t.PageSql(&binds, page.row, page.backward);
        // EXPLAIN takes no parameters on every engine: put the (plain) values in as literals.
        for (const QVariant& v : binds) {
            // Each value replaces the leftmost remaining ?, so binds must be in placeholder order.
            // Strings are quoted; other values are written as their text.
            const qsizetype at = sql.indexOf('?');
            QVERIFY(at >= 0);
            sql.replace(at, 1,
                        v.typeId() == QMetaType::QString ? "'" + v.toString() + "'" : v.toString());
        }
        // A seek is expected when paging from a row or within a prefix. Only the first page of a
        // whole table may scan.
        const bool seek = page.row || !typed.isEmpty();
        QStringList plan;
        if (db.isPostgres()) {
            // On a tiny table the planner would rather scan and sort; forbid that to see
            // whether the index can serve the order and the range at all.
            QVERIFY(db.exec("SET enable_seqscan = off"));
            QVERIFY(db.exec("SET enable_sort = off"));
            // Each row of PostgreSQL's EXPLAIN is one line of the plan.
            plan = queryColumn(db.engine(), "EXPLAIN " + sql);
        } else {
            QSqlQuery q(db.engine()->Database());
            // In SQLite's EXPLAIN QUERY PLAN, the fourth column holds the text of each step.
            QVERIFY(q.exec("EXPLAIN QUERY PLAN " + sql));
            while (q.next())
                plan << q.value(3).toString();
        }
        const QString text = plan.join('\n');
        // The failure message: the page, the statement with its literals, and the plan.
        const QByteArray why = QByteArray(page.name) + "\n" + sql.toUtf8() + "\n" + text.toUtf8();
        // The plan must use the expected physical index.
        QVERIFY2(text.contains(physical, Qt::CaseInsensitive), why.constData());
        // No sort step on either engine: Sort in PostgreSQL's plan, TEMP B-TREE in SQLite's.
        QVERIFY2(!text.contains("Sort") && !text.contains("TEMP B-TREE"), why.constData());
        if (db.isPostgres()) {
            QVERIFY2(!text.contains("Seq Scan"), why.constData());
            QVERIFY2(!seek || text.contains("Index Cond"), why.constData());
            // ROW( shows that the whole keyset bound is compared as a row value in the index
            // condition.
            if (seek && keysetSeek && page.row)
                QVERIFY2(text.contains("ROW("), why.constData());
        } else {
            // On SQLite the plan must read SEARCH when it seeks, and SCAN only for an unbounded
            // first page.
            QVERIFY2(seek ? text.startsWith("SEARCH") && !text.contains("SCAN")
                          : text.startsWith("SCAN"),
                     why.constData());
            // The keyset bound leads the seek (not a filter behind a seek on the prefix alone),
            // so reading deep into a long prefix costs what the first page does.
            if (keysetSeek && page.row)
                QVERIFY2(
                    text.contains("(" + orderCols.join(',') + ")" + (page.backward ? "<" : ">")),
                    why.constData());
        }
    }
}

// Builds main for a test run without a GUI application.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
