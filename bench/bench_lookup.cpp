// Lookup benchmark: opening the customer table in name order over a typed prefix and reading
// its first page of 30 rows through the table object, against the same rows through one bare
// SQL query on the same connection; with 1,000 and with 1,000,000 demo customers, on SQLite and
// on a local PostgreSQL cluster. Both fetch every column of the rows and read the three the
// customer lookup shows (number, name, address). Then a deep page: in name order, positioned by
// key on the 100,000th row of the longest one-letter typed prefix, one next-page read with the
// prefix against the same read without it. Prints figures, asserts nothing.
//
//   bench_lookup [--engine sqlite|postgres|both] [--customers N] [--small N] [--work DIR]
//
// Databases are filled by tavolin-admin init and demo. SQLite files stay in the work folder
// and are reused while they hold the wanted number of customers; the PostgreSQL cluster is
// started for the run (tests/support/pgcluster.sh) and removed afterwards.
#include "benchdb.h"
#include "components/fold.h"
#include "config/settings.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/table.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

using namespace bench;

namespace {

constexpr int PageRows = 30;
constexpr int Rounds = 30;

// Prefixes a user would type into the name lookup: common and rare surnames, Finnish letters.
const char* const Prefixes[] = {"kor", "mä", "vi", "sa", "lei", "kär", "öh", "ber", "ny", "ju"};

// The table object as the name lookup uses it: name order, the typed prefix, the first page.
QStringList viaTable(TDbEng& db, const QString& prefix)
{
    QStringList names;
    TTable t(&db, u"ASIAKAS"_s);
    t.SetIndexFieldNames(u"AsNimi"_s);
    t.SetPageSize(PageRows);
    t.SetSearchRange(prefix);
    t.Open();
    TField* number = t.FieldByName(u"AsNo"_s);
    TField* name = t.FieldByName(u"AsNimi"_s);
    TField* address = t.FieldByName(u"KatuOsoite1"_s);
    // The rows of the first page, without moving past its last one (that reads the next page).
    for (int row = 0; !t.IsEmpty();) {
        const QString line = number->AsString() + name->AsString() + address->AsString();
        names << line;
        if (++row == PageRows)
            break;
        t.Next();
        if (t.Eof())
            break;
    }
    t.Close();
    return names;
}

// The same rows through one query on the same connection.
QStringList viaSql(TDbEng& db, const QString& prefix)
{
    const schema::TableDef* def = schema::findTable(u"ASIAKAS"_s);
    QStringList cols;
    for (const schema::FieldDef& f : def->visibleFields())
        cols << f.name;
    const QString folded = UpperCaseFin(prefix);
    QString upper = folded;
    upper[upper.size() - 1] = QChar(upper.back().unicode() + 1);
    QSqlQuery q(db.Database());
    q.setForwardOnly(true);
    q.prepare(u"SELECT %1 FROM ASIAKAS WHERE AsNimi_Fold >= ? AND AsNimi_Fold < ? "
              "ORDER BY AsNimi_Fold, AsNimi, AsNo LIMIT %2"_s.arg(cols.join(u", "_s))
                  .arg(PageRows));
    q.addBindValue(folded);
    q.addBindValue(upper);
    if (!q.exec())
        die(q.lastError().text());
    QStringList names;
    const int numberCol = int(cols.indexOf(u"AsNo"_s));
    const int nameCol = int(cols.indexOf(u"AsNimi"_s));
    const int addressCol = int(cols.indexOf(u"KatuOsoite1"_s));
    while (q.next()) {
        names << q.value(numberCol).toString() + q.value(nameCol).toString() +
                     q.value(addressCol).toString();
    }
    return names;
}

// Where the table object's time goes: opening over the range (index check, first page) and
// reading the rows (field conversions, closing).
void breakdown(TDbEng& db)
{
    std::vector<double> open, read;
    for (int r = 0; r < Rounds; ++r) {
        for (const char* p : Prefixes) {
            QElapsedTimer t;
            t.start();
            TTable table(&db, u"ASIAKAS"_s);
            table.SetIndexFieldNames(u"AsNimi"_s);
            table.SetPageSize(PageRows);
            table.SetSearchRange(QString::fromUtf8(p));
            table.Open();
            open.push_back(double(t.nsecsElapsed()) / 1e6);
            t.restart();
            for (int row = 0; !table.IsEmpty();) {
                for (const char* f : {"AsNo", "AsNimi", "KatuOsoite1"})
                    table.FieldByName(QLatin1String(f))->AsString();
                if (++row == PageRows)
                    break;
                table.Next();
                if (table.Eof())
                    break;
            }
            table.Close();
            read.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    out() << u"  table object: open over the range %1 ms, reading and closing %2 ms"_s
                 .arg(median(open), 0, 'f', 3)
                 .arg(median(read), 0, 'f', 3)
          << Qt::endl;
}

struct Timing
{
    double table = 0; // ms per lookup through the table object
    double bare = 0;  // ms per lookup through the bare query
};

// Medians over rounds; each round runs every prefix both ways, alternately, so both see the
// same caches and the same load of the machine.
Timing timeBoth(TDbEng& db)
{
    for (const char* p : Prefixes) { // warm the caches and the statements
        viaTable(db, QString::fromUtf8(p));
        viaSql(db, QString::fromUtf8(p));
    }
    std::vector<double> table, bare;
    for (int r = 0; r < Rounds; ++r) {
        for (const char* p : Prefixes) {
            const QString prefix = QString::fromUtf8(p);
            QElapsedTimer t;
            t.start();
            viaTable(db, prefix);
            table.push_back(double(t.nsecsElapsed()) / 1e6);
            t.restart();
            viaSql(db, prefix);
            bare.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    return {median(table), median(bare)};
}

constexpr int DeepRow = 100000;

// The one-letter prefix that matches the most customers, and how many it matches.
QPair<QString, qint64> longestPrefix(TDbEng& db)
{
    QSqlQuery q(db.Database());
    if (!q.exec(u"SELECT SUBSTR(AsNimi_Fold, 1, 1) AS c, COUNT(*) AS n FROM ASIAKAS "
                "GROUP BY SUBSTR(AsNimi_Fold, 1, 1) ORDER BY n DESC, c LIMIT 1"_s) ||
        !q.next())
        die(q.lastError().text());
    return {q.value(0).toString().toLower(), q.value(1).toLongLong()};
}

// The `n`th row (from 1) of the name order within the typed prefix, with its order columns set.
TTable::Row nthRow(TDbEng& db, const QString& prefix, int n)
{
    const schema::TableDef* def = schema::findTable(u"ASIAKAS"_s);
    const QString folded = UpperCaseFin(prefix);
    QString upper = folded;
    upper[upper.size() - 1] = QChar(upper.back().unicode() + 1);
    QSqlQuery q(db.Database());
    q.prepare(u"SELECT AsNimi_Fold, AsNimi, AsNo FROM ASIAKAS WHERE AsNimi_Fold >= ? AND "
              "AsNimi_Fold < ? ORDER BY AsNimi_Fold, AsNimi, AsNo LIMIT 1 OFFSET %1"_s.arg(n - 1));
    q.addBindValue(folded);
    q.addBindValue(upper);
    if (!q.exec() || !q.next())
        die(u"no row %1 in prefix %2"_s.arg(n).arg(prefix));
    TTable::Row row(def->fields.size());
    row[def->fieldIndex(u"AsNimi_Fold"_s)] = q.value(0);
    row[def->fieldIndex(u"AsNimi"_s)] = q.value(1);
    row[def->fieldIndex(u"AsNo"_s)] = q.value(2);
    return row;
}

// Positions `t` on `row` by key, moves to the last row of the page in hand and times the move
// onto the next row, which reads the next page. The names of that page go to `names`.
double nextPageAfter(TTable& t, const TTable::Row& row, QStringList* names)
{
    t.GotoRow(row);
    for (int i = 1; i < PageRows; ++i)
        t.Next();
    QElapsedTimer timer;
    timer.start();
    t.Next();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    names->clear();
    TField* name = t.FieldByName(u"AsNimi"_s);
    for (int i = 0; i < 5 && !t.Eof(); ++i, t.Next())
        *names << name->AsString();
    return ms;
}

// The deep page, with the prefix and without, alternately.
void deepPage(const QString& engine, TDbEng& db)
{
    const auto [prefix, matches] = longestPrefix(db);
    if (matches < DeepRow + 2 * PageRows)
        die(u"the longest prefix matches only %1 customers"_s.arg(matches));
    const TTable::Row row = nthRow(db, prefix, DeepRow);
    TTable with(&db, u"ASIAKAS"_s);
    with.SetIndexFieldNames(u"AsNimi"_s);
    with.SetPageSize(PageRows);
    with.SetSearchRange(prefix);
    with.Open();
    TTable without(&db, u"ASIAKAS"_s);
    without.SetIndexFieldNames(u"AsNimi"_s);
    without.SetPageSize(PageRows);
    without.Open();
    std::vector<double> a, b;
    QStringList namesWith, namesWithout;
    for (int r = 0; r < 3; ++r) { // warm the statements and the caches
        nextPageAfter(with, row, &namesWith);
        nextPageAfter(without, row, &namesWithout);
    }
    if (namesWith != namesWithout || namesWith.isEmpty())
        die(u"the deep page differs with and without the prefix"_s);
    for (int r = 0; r < Rounds * 3; ++r) {
        a.push_back(nextPageAfter(with, row, &namesWith));
        b.push_back(nextPageAfter(without, row, &namesWithout));
    }
    out() << u"  deep page: prefix \"%1\" matches %2 customers; next page after row %3"_s
                 .arg(prefix)
                 .arg(matches)
                 .arg(DeepRow)
          << Qt::endl;
    out() << u"lookup %1 deep: with prefix %2 ms, without %3 ms, ratio %4"_s.arg(engine)
                 .arg(median(a), 0, 'f', 3)
                 .arg(median(b), 0, 'f', 3)
                 .arg(median(a) / median(b), 0, 'f', 2)
          << Qt::endl;
}

void bench(const QString& engine, const QString& work, int small, int large, const Pg* pg)
{
    out() << "engine " << engine << Qt::endl;
    const QString base = work + engine + u'-';
    Timing few;
    {
        auto db = prepare(base + QString::number(small) + u'/', small, pg);
        few = timeBoth(*db);
    }
    auto db = prepare(base + QString::number(large) + u'/', large, pg);
    // Both ways must give the same rows, or the comparison means nothing.
    for (const char* p : Prefixes) {
        if (viaTable(*db, QString::fromUtf8(p)) != viaSql(*db, QString::fromUtf8(p)))
            die(u"table object and bare SQL differ for prefix %1"_s.arg(QString::fromUtf8(p)));
    }
    const Timing many = timeBoth(*db);
    const double table = many.table;
    const double bare = many.bare;
    breakdown(*db);
    deepPage(engine, *db);
    // The index itself grows deeper: the bare query's own growth is the floor for the table's.
    out() << u"  bare sql 1k->1M growth %1"_s.arg(bare / few.bare, 0, 'f', 2) << Qt::endl;
    out() << u"lookup %1: table %2 ms, bare sql %3 ms, ratio %4, 1k->1M growth %5"_s.arg(engine)
                 .arg(table, 0, 'f', 3)
                 .arg(bare, 0, 'f', 3)
                 .arg(table / bare, 0, 'f', 2)
                 .arg(table / few.table, 0, 'f', 2)
          << Qt::endl;
}

int run(const QCoreApplication& app)
{
    const Args args(app);
    const int large = args.number(u"--customers"_s, 1000000);
    const int small = args.number(u"--small"_s, 1000);
    forEachEngine(args, u"pg"_s, [&](const QString& engine, const Pg* pg) {
        bench(engine, args.work(), small, large, pg);
    });
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return guardedMain("bench_lookup", [&] { return run(app); });
}
