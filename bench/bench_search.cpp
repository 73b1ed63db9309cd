// Customer search benchmark: queries of six kinds drawn by a fixed seed from the demo customers
// (a surname part, some of them three letters common to many surnames; a phone fragment; a
// whole phone in three spellings; an e-mail part; a street; two words), each timed to the
// first page of 30 ranked rows through the search of the windows, over 10,000 and 1,000,000
// demo customers, on SQLite and on a local PostgreSQL cluster; against a plain LIKE '%...%'
// scan over the same columns. Prints figures and the index's size, asserts nothing.
//
//   bench_search [--engine sqlite|postgres|both] [--customers N] [--small N] [--work DIR]
//
// The search ranks without a candidate cap. SQLite keeps its index in name order and reads each
// match class only as far as the page needs; PostgreSQL looks at the first 2,000 rows of the name
// order, then gathers a class of fewer than 20,000 candidates through the index and sorts it, and
// walks the name order for a larger one.
#include "benchdb.h"
#include "components/wdef.h"
#include "customers/customersearch.h"
#include "db/dbengine.h"
#include "db/schema.h"
#include "db/searchindex.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <map>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;
using namespace bench;

namespace {

constexpr int PerKind = 21;
constexpr int Rounds = 5;
constexpr int ScansPerKind = 3;
constexpr int CountCap = 100000;

struct Query
{
    QString kind;
    QString text;
};

const QStringList Kinds = {u"surname part"_s, u"phone fragment"_s, u"whole phone"_s,
                           u"e-mail part"_s,  u"street"_s,         u"two words"_s};

struct Customer
{
    QString name, phone, mobile, email, street;
};

Customer customer(TDbEng& db, int number)
{
    QSqlQuery q(db.Database());
    q.prepare(u"SELECT AsNimi, PuhNo, MatkaPuh, Email1, KatuOsoite1 FROM ASIAKAS WHERE AsNo = ?"_s);
    q.addBindValue(PadAsNo(QString::number(number)));
    if (!q.exec() || !q.next())
        die(u"no customer %1"_s.arg(number));
    return {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
            q.value(3).toString(), q.value(4).toString()};
}

// The queries, drawn from the first `n` customers so both sizes hold them.
std::vector<Query> drawQueries(TDbEng& db, int n)
{
    std::mt19937 rng(20261214);
    const auto pick = [&](int below) { return int(rng() % unsigned(below)); };
    const auto any = [&] { return customer(db, 1 + pick(n)); };
    const auto part = [&](const QString& s, int len) {
        if (s.size() <= len)
            return s;
        return s.mid(pick(int(s.size()) - len + 1), len);
    };
    std::vector<Query> out;
    for (int i = 0; i < PerKind; ++i) {
        const Customer c = any();
        const QString surname = c.name.section(u' ', 0, 0);
        // The first few: the last three letters, which many surnames share ("nen").
        out.push_back({Kinds[0], i < 5 ? surname.right(3) : part(surname, 4 + pick(3))});
    }
    for (int i = 0; i < PerKind; ++i) {
        const Customer c = any();
        const QString digits = QString(pick(2) ? c.phone : c.mobile).remove(u' ');
        out.push_back({Kinds[1], part(digits.mid(1), 4 + pick(2))});
    }
    for (int i = 0; i < PerKind / 3; ++i) {
        const Customer c = any();
        const QString area = c.mobile.section(u' ', 0, 0);
        const QString local = c.mobile.section(u' ', 1);
        out.push_back({Kinds[2], u"+358 %1 %2 %3"_s.arg(area.mid(1), local.left(3), local.mid(3))});
        out.push_back({Kinds[2], area + u'-' + local});
        out.push_back({Kinds[2], local});
    }
    for (int i = 0; i < PerKind;) {
        const Customer c = any();
        if (c.email.isEmpty())
            continue;
        out.push_back({Kinds[3], part(c.email.section(u'@', 0, 0), 6)});
        ++i;
    }
    for (int i = 0; i < PerKind; ++i)
        out.push_back({Kinds[4], any().street.section(u' ', 0, 0)});
    for (int i = 0; i < PerKind; ++i) {
        const Customer c = any();
        const QString surname = c.name.section(u' ', 0, 0);
        const QString first = c.name.section(u' ', 1, 1);
        out.push_back({Kinds[5], first.isEmpty() ? surname : first + u' ' + surname.left(4)});
    }
    return out;
}

double timeFind(TCustomerSearch& search, const QString& text)
{
    std::vector<double> t;
    for (int r = 0; r < Rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        const auto rows = search.find(text);
        t.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (rows.rows.isEmpty())
            die(u"\"%1\" found nothing"_s.arg(text));
    }
    return median(t);
}

// The plain scan: every word in some column, LIKE '%word%', counted over the whole register.
double timeScan(TDbEng& db, const QString& text)
{
    const QStringList cols = searchindex::searchedColumns();
    QStringList where;
    QVariantList binds;
    for (const QString& w : TCustomerSearch::words(text)) {
        QStringList any;
        for (const QString& c : cols) {
            any << (db.IsPostgres() ? u"upper(%1) LIKE ?"_s : u"%1 LIKE ?"_s).arg(c);
            binds << u'%' + w + u'%';
        }
        where << u'(' + any.join(u" OR "_s) + u')';
    }
    QSqlQuery q(db.Database());
    q.prepare(u"SELECT COUNT(*) FROM ASIAKAS WHERE "_s + where.join(u" AND "_s));
    for (const QVariant& v : binds)
        q.addBindValue(v);
    QElapsedTimer timer;
    timer.start();
    if (!q.exec() || !q.next())
        die(q.lastError().text());
    return double(timer.nsecsElapsed()) / 1e6;
}

QString indexSize(TDbEng& db)
{
    QSqlQuery q(db.Database());
    const QString sql =
        db.IsPostgres()
            ? u"SELECT SUM(pg_relation_size(indexrelid)) FROM pg_index i JOIN pg_class c ON "
              "c.oid = i.indexrelid WHERE c.relname LIKE 'asiakas_haku_%'"_s
            : u"SELECT SUM(pgsize) FROM dbstat WHERE name LIKE 'ASIAKAS_HAKU%'"_s;
    if (!q.exec(sql) || !q.next())
        return u"unknown (%1)"_s.arg(q.lastError().text());
    return u"%1 MB"_s.arg(q.value(0).toDouble() / 1048576.0, 0, 'f', 1);
}

// A database of `n` demo customers in `home`. SQLite files are kept. The demo builds the search
// index once after loading, on both engines; its time includes that.
std::unique_ptr<TDbEng> prepareSearch(const QString& home, int n, const Pg* pg)
{
    writeIni(home, pg ? u"search_%1"_s.arg(n) : u"BENCH"_s, pg);
    if (!pg) {
        try {
            auto db = connectTo(home);
            if (schema::storedVersion(*db) == schema::CurrentVersion && customers(*db) == n)
                return db;
        } catch (...) {
        }
        QDir(home + u"data"_s).removeRecursively();
    }
    out() << "  preparing " << n << " customers in " << home << Qt::endl;
    runAdmin({u"init"_s, u"--home"_s, home}, "bench\nBench\nbench\n");
    runAdmin({u"demo"_s, u"--customers"_s, QString::number(n), u"--home"_s, home});
    auto db = connectTo(home);
    QSqlQuery q(db->Database());
    q.exec(u"ANALYZE"_s);
    return db;
}

struct Figures
{
    double median = 0;
    double slowestKind = 0;
    double scan = 0;
};

Figures measure(TDbEng& db, const std::vector<Query>& queries, bool print)
{
    TCustomerSearch search(db);
    for (const Query& q : queries) // warm the statements and the caches
        search.find(q.text);
    std::map<QString, std::vector<double>> byKind;
    std::vector<double> all;
    std::vector<double> scans;
    std::map<QString, int> scanned;
    for (const Query& q : queries) {
        const double ms = timeFind(search, q.text);
        byKind[q.kind].push_back(ms);
        all.push_back(ms);
        if (print) {
            const qsizetype count = search.find(q.text, CountCap).rows.size();
            out() << u"    %1 \"%2\": %3 matches, %4 ms"_s.arg(q.kind, q.text)
                         .arg(count >= CountCap ? u">=%1"_s.arg(CountCap) : QString::number(count))
                         .arg(ms, 0, 'f', 2)
                  << Qt::endl;
        }
        if (scanned[q.kind]++ < ScansPerKind)
            scans.push_back(timeScan(db, q.text));
    }
    Figures f;
    f.median = median(all);
    for (const QString& k : Kinds) {
        const double m = median(byKind[k]);
        out() << u"  %1: median %2 ms"_s.arg(k).arg(m, 0, 'f', 2) << Qt::endl;
        f.slowestKind = std::max(f.slowestKind, m);
    }
    f.scan = median(scans);
    out() << u"  index size %1"_s.arg(indexSize(db)) << Qt::endl;
    return f;
}

void bench(const QString& engine, const QString& work, int small, int large, const Pg* pg)
{
    out() << "engine " << engine << Qt::endl;
    const QString base = work + engine + u'-';
    Figures few;
    std::vector<Query> queries;
    {
        auto db = prepareSearch(base + QString::number(small) + u'/', small, pg);
        queries = drawQueries(*db, small);
        out() << "  " << small << " customers" << Qt::endl;
        few = measure(*db, queries, false);
    }
    auto db = prepareSearch(base + QString::number(large) + u'/', large, pg);
    out() << "  " << large << " customers" << Qt::endl;
    const Figures many = measure(*db, queries, true);
    out() << u"search %1: median %2 ms, slowest kind %3 ms, scan %4 ms, 10k->1M growth %5"_s
                 .arg(engine)
                 .arg(many.median, 0, 'f', 2)
                 .arg(many.slowestKind, 0, 'f', 2)
                 .arg(many.scan, 0, 'f', 1)
                 .arg(many.median / few.median, 0, 'f', 2)
          << Qt::endl;
}

int run(const QCoreApplication& app)
{
    const Args args(app);
    const int large = args.number(u"--customers"_s, 1000000);
    const int small = args.number(u"--small"_s, 10000);
    forEachEngine(args, u"pg-search"_s, [&](const QString& engine, const Pg* pg) {
        bench(engine, args.work(), small, large, pg);
    });
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return guardedMain("bench_search", [&] { return run(app); });
}
