/*
 * Checks the SQL that keysetsql builds for counting, paging and key lookup against a brute-force
 * oracle run over the same rows. initTestCase creates one table with every index in the current
 * dialect and fills it with 60 seeded random rows. Every ninth row is kept only in m_all, so it
 * serves as a seek point that is not in the table. Oracle filters m_stored by a RowSet, sorts by
 * the order columns from keysetsql::orderOf and cuts the expected page. Rows from the driver and
 * from the test's own pools both pass through normal, so row lists compare with ==.
 */
#include "components/fold.h"
#include "db/dbengine.h"
#include "db/keysetsql.h"
#include "db/schema.h"
#include "db/textorder.h"
#include "testdb.h"
#include "testenv.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>

using namespace Qt::StringLiterals;
using keysetsql::Op;
using keysetsql::RowSet;
using schema::FieldDef;
using schema::FieldType;

// Lets QTest data columns carry a RowSet, so that QFETCH can read it in pages.
Q_DECLARE_METATYPE(keysetsql::RowSet)

namespace {

using Row = QVariantList; // in the table's column order, as stored

// The INSERT in initTestCase spells this name literally, so the two must change together.
const QString Table = u"KSROWS"_s;

schema::FieldDef field(const QString& name, FieldType type, bool required = false)
{
    FieldDef f;
    f.name = name;
    f.type = type;
    // Only String fields get a size, 20; every other type gets 0.
    f.size = type == FieldType::String ? 20 : 0;
    f.required = required;
    return f;
}

// One table for every index shape: a nullable and a non-null integer, a text with a folded
// twin, a text other programs may leave null, a nullable date.
schema::TableDef makeTable()
{
    schema::TableDef t;
    t.name = Table;
    t.foreignWritten = true;
    t.fields << field(u"Id"_s, FieldType::Integer, true) << field(u"A"_s, FieldType::Integer)
             << field(u"B"_s, FieldType::Integer, true) << field(u"N"_s, FieldType::String)
             << field(u"T"_s, FieldType::String) << field(u"D"_s, FieldType::Date);
    // fields[4] is T, in the order Id, A, B, N, T, D, so T is the text allowed to hold null.
    t.fields[4].nullText = true;
    // The twin is appended last, at index 6, which is where Col::NFold expects it.
    FieldDef twin = field(schema::twinName(u"N"_s), FieldType::String);
    twin.hidden = true;
    twin.twinOf = u"N"_s;
    t.fields << twin;
    t.primaryKey = QStringList{u"Id"_s};
    // The primary index gets no physical name, unlike the secondary indexes below.
    t.indexes << schema::IndexDef{.name = u"PrimaryKey"_s,
                                  .fields = {u"Id"_s},
                                  .unique = true,
                                  .primary = true,
                                  .physical = QString()};
    // Each secondary index is named by its fields joined with '_'; for example {A, N} gives "A_N"
    // with the physical name "ksrows_a_n".
    for (const QStringList& fields : {QStringList{u"A"_s}, QStringList{u"B"_s}, QStringList{u"N"_s},
                                      QStringList{u"A"_s, u"N"_s}, QStringList{u"T"_s, u"B"_s},
                                      QStringList{u"B"_s, u"A"_s}, QStringList{u"D"_s}})
        t.indexes << schema::IndexDef{.name = fields.join(u'_'),
                                      .fields = fields,
                                      .unique = false,
                                      .primary = false,
                                      .physical = u"ksrows_"_s + fields.join(u'_').toLower()};
    return t;
}

const schema::TableDef& table()
{
    // Built once on first use; every caller then shares the same definition.
    static const schema::TableDef t = makeTable();
    return t;
}

// Positions within a Row; they must match the field order in makeTable, twin included.
enum Col
{
    Id,
    A,
    B,
    N,
    T,
    D,
    NFold
};

bool isNull(const QVariant& v)
{
    // Both an invalid and a null QVariant count as null, because a driver may return either.
    return !v.isValid() || v.isNull();
}

// The one form a value is compared in here, whichever engine or driver gave it.
QVariant normal(const FieldDef& f, const QVariant& v)
{
    // Integers become qlonglong and everything else, dates included, becomes QString; for example
    // an int 5 from the driver and the literal 5 both become qlonglong 5.
    if (isNull(v))
        return QVariant();
    if (f.type == FieldType::Integer)
        return QVariant(v.toLongLong());
    return QVariant(v.toString());
}

// Nulls first, numbers by value, text code point by code point.
int compareValue(const QVariant& a, const QVariant& b)
{
    // Null sorts before any value: null against 3 gives 0 - 1 = -1, and two nulls give 0.
    if (isNull(a) || isNull(b))
        return int(!isNull(a)) - int(!isNull(b));
    // Only a's type is checked; this relies on both sides having been passed through normal for
    // the same field.
    if (a.typeId() == QMetaType::LongLong) {
        const qlonglong x = a.toLongLong();
        const qlonglong y = b.toLongLong();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const QString x = a.toString();
    const QString y = b.toString();
    // Two texts are equal when neither is below the other by textorder.
    return textorder::below(x, y) ? -1 : textorder::below(y, x) ? 1 : 0;
}

int compareTuple(const QVariantList& a, const QVariantList& b)
{
    // The loop runs over a's size, so b must be at least as long; callers build both sides from
    // the same count.
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (const int c = compareValue(a[i], b[i]))
            return c;
    }
    return 0;
}

// Turns a comparison sign into the truth of op; for example cmp -1 with Le gives true.
bool holds(int cmp, Op op)
{
    switch (op) {
    case Op::Eq:
        return cmp == 0;
    case Op::Gt:
        return cmp > 0;
    case Op::Ge:
        return cmp >= 0;
    case Op::Lt:
        return cmp < 0;
    case Op::Le:
        return cmp <= 0;
    }
    // Reached only by a value outside the listed enumerators.
    return false;
}

// What a typed key value is stored as: text is never null, dates are ISO text.
QVariant storedOf(const FieldDef& f, const QVariant& typed)
{
    // A null text key is stored as empty text, while a null of any other type stays null;
    // QDate(2000, 1, 1) is stored as "2000-01-01".
    if (isNull(typed))
        return f.isText() ? QVariant(QString(""_L1)) : QVariant();
    if (typed.typeId() == QMetaType::QDate)
        return QVariant(typed.toDate().toString(Qt::ISODate));
    return normal(f, typed);
}

// Order, membership and pages by brute force over all rows, in the order the cursor means.
struct Oracle
{
    // Taken from keysetsql::orderOf; orderCols are the Row columns the cursor sorts on, and
    // keyCols are the index's fields.
    keysetsql::Order order;

    // sortedSet and page compare rows by this list of values.
    QVariantList orderKey(const Row& r) const
    {
        QVariantList k;
        for (int c : order.orderCols)
            k << r[c];
        return k;
    }

    // The first `count` key fields of a row, each led by its twin (the order columns they
    // make), and the same of typed values.
    QVariantList rowPrefix(const Row& r, int count) const
    {
        QVariantList out;
        for (int k = 0; k < count; ++k) {
            const int c = order.keyCols[k];
            // The twin is found by field name; for index {A, N} with count 2, the prefix is [A,
            // N_Fold, N].
            if (const FieldDef* tw = table().twinFor(table().fields[c].name))
                out << r[table().fieldIndex(tw->name)];
            out << r[c];
        }
        return out;
    }
    QVariantList typedPrefix(const QVariantList& typed, int count) const
    {
        QVariantList out;
        for (int k = 0; k < count; ++k) {
            const FieldDef& f = table().fields[order.keyCols[k]];
            const QVariant stored = storedOf(f, typed[k]);
            if (table().twinFor(f.name))
                out << QVariant(UpperCaseFin(stored.toString()));
            out << stored;
        }
        return out;
    }
    bool prefixHolds(const Row& r, const QVariantList& typed, int count, Op op) const
    {
        // n is clipped to the shortest of count, key and values; for example count 2 on index {D}
        // gives 1.
        const int n = qMin<int>(count, qMin<int>(int(order.keyCols.size()), int(typed.size())));
        return holds(compareTuple(rowPrefix(r, n), typedPrefix(typed, n)), op);
    }

    bool inSet(const Row& r, const RowSet& s) const
    {
        // masterEmpty rejects every row, whatever the master values are.
        if (s.master) {
            if (s.masterEmpty)
                return false;
            // The master values must equal the leading key fields, one field for each value given.
            const int n = int(s.masterValues.size());
            if (!prefixHolds(r, s.masterValues, n, Op::Eq))
                return false;
        }
        if (s.range) {
            // A bound with count 0 leaves that side open, which is how the "end only" cases work.
            if (s.start.count > 0 && !prefixHolds(r, s.start.values, s.start.count, Op::Ge))
                return false;
            if (s.end.count > 0 && !prefixHolds(r, s.end.values, s.end.count, Op::Le))
                return false;
        }
        if (s.search) {
            // At least one key field is left for the text; search "a" with fixed {0} on {A, N}
            // gives fixed 1, so the text is matched on N.
            const int fixed = qMin<int>(int(s.searchFixed.size()), int(order.keyCols.size()) - 1);
            if (fixed > 0 && !prefixHolds(r, s.searchFixed, fixed, Op::Eq))
                return false;
            if (!s.searchText.isEmpty()) {
                const FieldDef& f = table().fields[order.keyCols[fixed]];
                const FieldDef* tw = table().twinFor(f.name);
                // When the field has a twin, the twin is matched and the search text is folded to
                // fit it.
                const QVariant& v = r[tw ? table().fieldIndex(tw->name) : order.keyCols[fixed]];
                const QString p = tw ? UpperCaseFin(s.searchText) : s.searchText;
                // The match is a byte prefix on UTF-8; null never matches, and empty search text
                // skips this check so that every row passes.
                if (isNull(v) || !v.toString().toUtf8().startsWith(p.toUtf8()))
                    return false;
            }
        }
        return true;
    }

    QList<Row> sortedSet(const QList<Row>& rows, const RowSet& s) const
    {
        QList<Row> out;
        for (const Row& r : rows) {
            if (inSet(r, s))
                out << r;
        }
        std::sort(out.begin(), out.end(), [this](const Row& x, const Row& y) {
            return compareTuple(orderKey(x), orderKey(y)) < 0;
        });
        return out;
    }

    // The page a statement should give: nearest row first.
    QList<Row> page(const QList<Row>& sorted, const Row* from, Op op, bool forward, int limit) const
    {
        QList<Row> in = sorted;
        if (!forward)
            std::reverse(in.begin(), in.end());
        QList<Row> out;
        for (const Row& r : in) {
            if (out.size() == limit)
                break;
            if (!from || holds(compareTuple(orderKey(r), orderKey(*from)), op))
                out << r;
        }
        return out;
    }
};

// Lists ids only, so the failure messages and the full-walk comparison go by Id.
QString describe(const QList<Row>& rows)
{
    QStringList ids;
    for (const Row& r : rows)
        ids << r[Id].toString();
    return u"["_s + ids.join(u' ') + u"]"_s;
}

keysetsql::Bound bound(const QVariantList& values, int count = -1)
{
    // count -1 takes every value; an explicit count may take fewer values than the list holds.
    return {.values = values, .count = count < 0 ? int(values.size()) : count};
}

RowSet range(const QVariantList& start, const QVariantList& end, int startCount = -1,
             int endCount = -1)
{
    return {.range = true, .start = bound(start, startCount), .end = bound(end, endCount)};
}

RowSet master(const QVariantList& values)
{
    return {.master = true, .masterValues = values};
}

RowSet search(const QString& text, const QVariantList& fixed = {})
{
    return {.search = true, .searchText = text, .searchFixed = fixed};
}

// name labels the test row, and index must be the field list of an index built in makeTable.
struct SetCase
{
    const char* name;
    QStringList index;
    RowSet rows;
};

QList<SetCase> setCases()
{
    const QVariant null;
    const int lo = INT_MIN;
    const int hi = INT_MAX;
    // Combines a master value 1 with a search for "ab" whose fixed field is also 1.
    RowSet detailSearch = search(u"ab"_s, {1});
    detailSearch.master = true;
    detailSearch.masterValues = {1};
    RowSet noMasterRow = master({0});
    // masterEmpty is set even though a value is given; the oracle then expects no rows.
    noMasterRow.masterEmpty = true;
    return {
        {"primary key", {u"Id"_s}, {}},
        {"primary key, range", {u"Id"_s}, range({5}, {20})},
        {"nullable integer", {u"A"_s}, {}},
        {"nullable integer, range from a value", {u"A"_s}, range({-1}, {hi})},
        {"nullable integer, range from null", {u"A"_s}, range({null}, {0})},
        {"nullable integer, end only", {u"A"_s}, range({}, {0})},
        {"nullable integer, empty range", {u"A"_s}, range({1}, {-1})},
        {"nullable integer, master value", {u"A"_s}, master({0})},
        {"nullable integer, master null", {u"A"_s}, master({null})},
        {"nullable integer, master without a row", {u"A"_s}, noMasterRow},
        {"integer with extremes", {u"B"_s}, {}},
        {"integer with extremes, range from the lowest", {u"B"_s}, range({lo}, {0})},
        {"integer with extremes, range to the highest", {u"B"_s}, range({0}, {hi})},
        {"integer with extremes, master highest", {u"B"_s}, master({hi})},
        {"folded text", {u"N"_s}, {}},
        {"folded text, range", {u"N"_s}, range({u"abc"_s}, {u"É"_s})},
        {"folded text, range from empty text", {u"N"_s}, range({u""_s}, {u"b"_s})},
        {"folded text, search", {u"N"_s}, search(u"ab"_s)},
        {"folded text, search folds ä", {u"N"_s}, search(u"ä"_s)},
        {"folded text, search keeps é", {u"N"_s}, search(u"é"_s)},
        {"folded text, empty search", {u"N"_s}, search(QString())},
        {"folded text, master", {u"N"_s}, master({u"abc"_s})},
        {"integer then text", {u"A"_s, u"N"_s}, {}},
        {"integer then text, range on both", {u"A"_s, u"N"_s}, range({0, u"abc"_s}, {1}, 2, 1)},
        {"integer then text, range from null", {u"A"_s, u"N"_s}, range({null}, {0, u"b"_s}, 1, 2)},
        {"integer then text, search in a value", {u"A"_s, u"N"_s}, search(u"a"_s, {0})},
        {"integer then text, search in null", {u"A"_s, u"N"_s}, search(u"a"_s, {null})},
        {"integer then text, master", {u"A"_s, u"N"_s}, master({1})},
        {"integer then text, master on both", {u"A"_s, u"N"_s}, master({0, u"abc"_s})},
        {"integer then text, search in a master's rows", {u"A"_s, u"N"_s}, detailSearch},
        {"nullable text", {u"T"_s, u"B"_s}, {}},
        {"nullable text, range from empty text", {u"T"_s, u"B"_s}, range({u""_s}, {u"x"_s})},
        {"nullable text, end only", {u"T"_s, u"B"_s}, range({}, {u"X"_s})},
        {"nullable text, search", {u"T"_s, u"B"_s}, search(u"x"_s)},
        {"nullable text, master on empty text", {u"T"_s, u"B"_s}, master({QString()})},
        {"integer then nullable integer", {u"B"_s, u"A"_s}, {}},
        {"integer then nullable integer, range from null",
         {u"B"_s, u"A"_s},
         range({0, null}, {5}, 2, 1)},
        {"integer then nullable integer, end only", {u"B"_s, u"A"_s}, range({}, {0, -1}, 0, 2)},
        {"integer then nullable integer, master", {u"B"_s, u"A"_s}, master({0})},
        {"nullable date", {u"D"_s}, {}},
        {"nullable date, range", {u"D"_s}, range({QDate(2000, 1, 1)}, {QDate(2024, 12, 31)})},
        {"nullable date, end only", {u"D"_s}, range({}, {QDate(2024, 1, 1)})},
    };
}

} // namespace

// The statements of the keyset cursor run on real rows with nulls, ties and extreme values,
// against a brute-force filter and sort of the same rows: on SQLite in memory, and on the test
// cluster in the PostgreSQL run.
class TstKeysetSql : public QObject
{
    Q_OBJECT

private slots:
    // Each case in pages_data yields four rows: forward and backward, with pages of 1 and 4.
    void initTestCase();
    void cleanupTestCase();
    void pages_data();
    void pages();
    void keyEquals_data();
    void keyEquals();

private:
    QList<Row> run(const keysetsql::Statement& st);
    keysetsql::Order orderFor(const QStringList& index) const;

    // Set only in the PostgreSQL run; cleanupTestCase uses it to decide whether to remove the
    // SQLite connection.
    std::unique_ptr<TestDb> m_pg;
    QSqlDatabase m_db;
    schema::Dialect m_dialect = schema::Dialect::Sqlite;
    // m_all holds 60 rows: ids 9, 18, … 54 are not inserted, so m_stored holds 54.
    QList<Row> m_all;    // every row, the ghosts too
    QList<Row> m_stored; // the rows in the table
};

void TstKeysetSql::initTestCase()
{
    // PostgreSQL goes through TestDb; otherwise a named SQLite connection in memory is used.
    if (testenv::engine() == testenv::Engine::Postgres) {
        m_pg = std::make_unique<TestDb>();
        TAVOLIN_OPEN_TEST_DB_WITH(*m_pg, TestDb::Schema::None);
        m_db = m_pg->engine()->Database();
        m_dialect = schema::Dialect::Postgres;
    } else {
        m_db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"keysetsql"_s);
        m_db.setDatabaseName(u":memory:"_s);
        QVERIFY2(m_db.open(), qPrintable(m_db.lastError().text()));
    }
    QSqlQuery q(m_db);
    // Tables are created before indexes, and a failing statement is printed with its error.
    for (const QString& sql : schema::createTableStatements(table(), m_dialect) +
                                  schema::createIndexStatements(table(), m_dialect))
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text() + u'\n' + sql));

    // Small pools, so that leading keys tie often; texts apart only in case or accent.
    const QList<QVariant> as{QVariant(), INT_MIN, -1, 0, 1, INT_MAX};
    const QList<QVariant> bs{INT_MIN, 0, 5, INT_MAX};
    const QStringList ns{u""_s,    u"ab"_s, u"abc"_s, u"ABC"_s, u"Abc"_s, u"abd"_s, u"äbc"_s,
                         u"ÄBC"_s, u"e"_s,  u"é"_s,   u"É"_s,   u"b"_s,   u"Å"_s,   u"å"_s};
    const QList<QVariant> ts{QVariant(), u""_s, u"x"_s, u"X"_s, u"ä"_s};
    const QList<QVariant> ds{QVariant(), u"1999-06-15"_s, u"2024-01-01"_s, u"2024-12-31"_s};
    // A fixed seed gives the same rows on every run and on both engines.
    std::mt19937 pick(7);
    auto any = [&pick](const auto& pool) { return pool[qsizetype(pick() % pool.size())]; };
    QVERIFY(q.prepare(
        u"INSERT INTO KSROWS (Id, A, B, N, T, D, N_Fold) VALUES (?, ?, ?, ?, ?, ?, ?)"_s));
    for (int id = 1; id <= 60; ++id) {
        const QString n = any(ns);
        // The twin column is filled with UpperCaseFin of the same text, matching what the oracle
        // folds.
        Row raw{id, any(as), any(bs), n, any(ts), any(ds), UpperCaseFin(n)};
        Row r;
        for (int c = 0; c < raw.size(); ++c)
            r << normal(table().fields[c], raw[c]);
        m_all << r;
        // Every ninth row only to page from, as a row deleted meanwhile.
        if (id % 9 == 0)
            continue;
        m_stored << r;
        for (int c = 0; c < raw.size(); ++c)
            q.bindValue(c, raw[c]);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
}

void TstKeysetSql::cleanupTestCase()
{
    // The handle is released first; Qt warns when removeDatabase finds the connection still in
    // use.
    m_db = QSqlDatabase();
    if (!m_pg)
        QSqlDatabase::removeDatabase(u"keysetsql"_s);
    m_pg.reset();
}

keysetsql::Order TstKeysetSql::orderFor(const QStringList& index) const
{
    // Q_ASSERT is active only in debug builds; every list passed here names an index from
    // makeTable.
    const schema::IndexDef* ix = table().indexByFields(index);
    Q_ASSERT(ix);
    return keysetsql::orderOf(table(), *ix);
}

QList<Row> TstKeysetSql::run(const keysetsql::Statement& st)
{
    QSqlQuery q(m_db);
    // qFatal ends the whole run and prints the SQL, rather than failing a single data row.
    if (!q.prepare(st.text))
        qFatal("%s\n%s", qPrintable(q.lastError().text()), qPrintable(st.text));
    for (int i = 0; i < st.binds.size(); ++i)
        q.bindValue(i, st.binds[i]);
    if (!q.exec())
        qFatal("%s\n%s", qPrintable(q.lastError().text()), qPrintable(st.text));
    QList<Row> rows;
    while (q.next()) {
        Row r;
        // Columns are read by position, so the statement must return every table field, twin
        // included, in table order.
        for (int c = 0; c < table().fields.size(); ++c)
            r << normal(table().fields[c], q.value(c));
        rows << r;
    }
    return rows;
}

void TstKeysetSql::pages_data()
{
    QTest::addColumn<QStringList>("index");
    QTest::addColumn<RowSet>("rows");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("limit");
    for (const SetCase& c : setCases()) {
        for (const bool forward : {true, false}) {
            for (const int limit : {1, 4})
                QTest::addRow("%s, %s, pages of %d", c.name, forward ? "forward" : "backward",
                              limit)
                    << c.index << c.rows << forward << limit;
        }
    }
}

// Walks the whole set page by page, and reads a page from every row (those of the set, those
// outside it and those no longer stored) both exclusive and inclusive.
void TstKeysetSql::pages()
{
    QFETCH(QStringList, index);
    QFETCH(RowSet, rows);
    QFETCH(bool, forward);
    QFETCH(int, limit);
    const Oracle oracle{orderFor(index)};
    const QList<Row> expected = oracle.sortedSet(m_stored, rows);
    keysetsql::Page page{.order = oracle.order,
                         .dialect = m_dialect,
                         .rows = rows,
                         .from = std::nullopt,
                         .forward = forward,
                         .limit = limit,
                         .extra = {}};
    // The walk continues strictly past the last row it got.
    const Op past = forward ? Op::Gt : Op::Lt;

    // The count statement's single cell must equal the oracle's set size.
    QCOMPARE(run(keysetsql::count(oracle.order, rows)).value(0).value(0).toLongLong(),
             qlonglong(expected.size()));

    QList<Row> walked;
    // The guard bounds the walk: with limit 1, 54 stored rows take 55 pages, the last one empty.
    for (int guard = 0; guard <= m_stored.size() + 1; ++guard) {
        const QList<Row> got = run(keysetsql::page(page));
        const QList<Row> want =
            oracle.page(expected, page.from ? &page.from->row : nullptr, past, forward, limit);
        QVERIFY2(got == want, qPrintable(u"walk: got %1, want %2\n%3"_s.arg(
                                  describe(got), describe(want), keysetsql::page(page).text)));
        walked << got;
        // A short page ends the walk; a full last page leads to one more, empty, page.
        if (got.size() < limit)
            break;
        page.from = keysetsql::Seek{.row = got.last(), .op = past};
    }
    // A backward walk collects rows in descending order, so it is reversed to match expected.
    if (!forward)
        std::reverse(walked.begin(), walked.end());
    QCOMPARE(describe(walked), describe(expected));

    // Computed the same way as in Oracle::inSet.
    const int fixed =
        rows.search ? qMin<int>(int(rows.searchFixed.size()), int(index.size()) - 1) : 0;
    for (const Row& from : m_all) {
        // A typed search's seek row shares its fixed fields (see keysetsql::Seek).
        if (fixed > 0 && !rows.master && !oracle.prefixHolds(from, rows.searchFixed, fixed, Op::Eq))
            continue;
        // Each direction is tried with both its strict and its inclusive op.
        for (const Op op : forward ? QList<Op>{Op::Gt, Op::Ge} : QList<Op>{Op::Lt, Op::Le}) {
            page.from = keysetsql::Seek{.row = from, .op = op};
            const keysetsql::Statement st = keysetsql::page(page);
            const QList<Row> got = run(st);
            const QList<Row> want = oracle.page(expected, &from, op, forward, limit);
            QVERIFY2(got == want, qPrintable(u"from row %1 (op %2): got %3, want %4\n%5"_s.arg(
                                      from[Id].toString(), QString::number(int(op)), describe(got),
                                      describe(want), st.text)));
        }
    }
}

void TstKeysetSql::keyEquals_data()
{
    QTest::addColumn<QStringList>("index");
    QTest::addColumn<bool>("throughTwins");
    for (const QStringList& index :
         {QStringList{u"A"_s, u"N"_s}, QStringList{u"T"_s, u"B"_s}, QStringList{u"D"_s}}) {
        for (const bool twins : {true, false})
            QTest::addRow("%s, %s", qPrintable(index.join(u',')),
                          twins ? "through twins" : "fields only")
                << index << twins;
    }
}

// The condition a key is found by: every stored row is found by its leading key fields, with
// exactly the rows that share them.
void TstKeysetSql::keyEquals()
{
    QFETCH(QStringList, index);
    QFETCH(bool, throughTwins);
    const Oracle oracle{orderFor(index)};
    for (const Row& r : m_stored) {
        for (int n = 1; n <= index.size(); ++n) {
            QVariantList typed;
            for (int k = 0; k < n; ++k) {
                const QVariant v = r[oracle.order.keyCols[k]];
                // A date is typed as a date; a null text is typed as no text.
                typed << (table().fields[oracle.order.keyCols[k]].type == FieldType::Date &&
                                  !isNull(v)
                              ? QVariant(QDate::fromString(v.toString(), Qt::ISODate))
                              : v);
            }
            // limit 1000 exceeds the row count, so the statement returns every match of the extra
            // condition.
            const keysetsql::Statement st = keysetsql::page(
                {.order = oracle.order,
                 .dialect = m_dialect,
                 .rows = {},
                 .from = std::nullopt,
                 .forward = true,
                 .limit = 1000,
                 .extra = keysetsql::keyEquals(oracle.order, typed, n, throughTwins)});
            QList<Row> want;
            // The expected rows are the stored rows whose leading n key fields equal the typed
            // values.
            for (const Row& s : oracle.sortedSet(m_stored, {})) {
                if (oracle.prefixHolds(s, typed, n, Op::Eq))
                    want << s;
            }
            // want can be empty only when T is null: a null text is typed as empty text by
            // storedOf, and null differs from empty, so the row does not find itself.
            QVERIFY2(!want.isEmpty() || isNull(r[T]), qPrintable(r[Id].toString()));
            QCOMPARE(describe(run(st)), describe(want));
        }
    }
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TstKeysetSql)
#include "tst_keysetsql.moc"
