// List builder benchmark: an address list from the register (group + not visited for 8 weeks)
// on 1,000,000 customers with 10,000,000 visits, on SQLite and on a local PostgreSQL cluster.
// The count through the list builder (its statements and the address check on the candidates)
// against the same count by one hand-written statement, alternately, medians; then the save of
// the result as one list. Prints figures, asserts nothing.
//
//   bench_listbuild [--engine sqlite|postgres|both] [--customers N] [--visits N] [--runs N]
//                   [--work DIR]
//
// Prints `listbuild <engine>: count <ms> ms, hand sql <ms> ms, ratio <x>, save <ms> ms,
// rows <n>`, then `listbuild <engine> live: count <ms> ms, longest stall <ms> ms, newer count
// after 100 ms <ms> ms`: the dialog's count on its worker, with a 1 ms timer ticking on the
// calling thread meanwhile (the longest gap between two ticks is the longest a window could not
// answer), and the time a count started 100 ms into an older one takes to answer. One customer in
// five is in group "A"; every other customer has visited within the last 8 weeks, so a tenth of the
// register is the list. The SQLite file stays in the work folder and is reused while it holds the
// wanted numbers; the PostgreSQL cluster is started for the run (tests/support/pgcluster.sh) and
// removed afterwards.
#include "benchdb.h"
#include "components/wdef.h"
#include "db/bulkinsert.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "mail/listbuild.h"
#include "mail/listcount.h"
#include "stallwatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

using namespace bench;

namespace {

qint64 scalar(TDbEng& db, const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(db.Database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        die(q.lastError().text());
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        die(q.lastError().text());
    return q.value(0).toLongLong();
}

const QDate kToday(2026, 6, 15);

struct LiveCount
{
    double ms = 0;
    double stallMs = 0;
    int rows = 0;
};

// One count through the dialog's counter; `supersedeAfterMs` > 0 starts it again that long
// into the first, and the time is the newer count's.
LiveCount liveCount(const TDbEng& db, const ListFilter& f, int supersedeAfterMs)
{
    ListCounter counter(&db);
    QEventLoop loop;
    LiveCount r;
    QElapsedTimer t;
    QObject::connect(&counter, &ListCounter::counted, &loop, [&](const ListBuildResult& result) {
        r.ms = t.nsecsElapsed() / 1e6;
        r.rows = int(result.members.size());
        loop.quit();
    });
    QObject::connect(&counter, &ListCounter::failed, &loop,
                     [&](const QString& message) { die(message); });
    StallWatch watch;
    watch.start();
    t.start();
    counter.start(f);
    if (supersedeAfterMs > 0)
        QTimer::singleShot(supersedeAfterMs, &loop, [&] {
            t.restart();
            counter.start(f);
        });
    loop.exec();
    r.stallMs = watch.stop();
    return r;
}

void fill(TDbEng& db, int customers, qint64 visits)
{
    QElapsedTimer t;
    t.start();
    const int perCustomer = int(std::max<qint64>(1, visits / customers));
    const int batch = 50000;
    for (int from = 1; from <= customers; from += batch) {
        TDbTransaction tx(db);
        TBulkInsert cust(db, u"ASIAKAS"_s);
        TBulkInsert vis(db, u"TILASTO"_s);
        for (int i = from; i < from + batch && i <= customers; ++i) {
            const QString no = PadAsNo(QString::number(i));
            cust.Add({no, i % 5 == 0 ? u"A"_s : u"B%1"_s.arg(i % 4), u"Asiakas %1"_s.arg(i),
                      u"%1"_s.arg(i % 100000, 5, 10, QChar(u'0')), QString(), QString(), QString(),
                      QString(), QString(), PadAsNo(QString()), QString(), QString(),
                      QDate(1950 + i % 50, 1 + i % 12, 1 + i % 28), QVariant(), QString(),
                      u"asiakas%1@example.fi"_s.arg(i), double(i % 1000), QVariant(), QVariant()});
            for (int k = 0; k < perCustomer; ++k) {
                // Every other customer's first visit is within the last 8 weeks.
                const int daysAgo = (k == 0 && i % 2 == 0) ? i % 50 : 60 + (k * 37 + i) % 600;
                vis.Add({kToday.addDays(-daysAgo), QTime(8 + k % 12, i % 60), u"P1"_s,
                         u"C%1"_s.arg(i), no, QString(), QVariant(), u"N1"_s});
            }
        }
        cust.Flush();
        vis.Flush();
        tx.Commit();
    }
    // Fresh statistics, as a running database would have them.
    QSqlQuery analyze(db.Database());
    analyze.exec(u"ANALYZE"_s);
    out() << "  filled " << customers << " customers, " << qint64(customers) * perCustomer
          << " visits in " << t.elapsed() / 1000 << " s" << Qt::endl;
}

void bench(const QString& engine, const QString& work, int customers, qint64 visits, int runs,
           const Pg* pg)
{
    const QString home = work + u"listbuild-"_s + engine + u'/';
    const QString alias = pg ? u"bench_listbuild"_s : u"BENCHLIST"_s;
    writeIni(home, alias, pg);
    std::unique_ptr<TDbEng> db;
    bool ready = false;
    if (!pg) {
        try {
            db = connectTo(home);
            ready = schema::storedVersion(*db) == schema::CurrentVersion &&
                    scalar(*db, u"SELECT COUNT(*) FROM ASIAKAS"_s) == customers &&
                    scalar(*db, u"SELECT COUNT(*) FROM TILASTO"_s) >= visits;
        } catch (const EDatabaseError&) {
        }
        if (!ready) {
            db.reset();
            QDir(home + u"data"_s).removeRecursively();
        }
    }
    if (!ready) {
        runAdmin({u"init"_s, u"--home"_s, home}, "bench\nBench\nbench\n");
        db = connectTo(home);
        fill(*db, customers, visits);
    }

    ListFilter f;
    f.group = u"A"_s;
    f.visits = ListFilter::Visits::NotWithin;
    f.visitWeeks = 8;
    f.today = kToday;
    const QDate since = kToday.addDays(-56);
    const QString hand =
        u"SELECT COUNT(DISTINCT LOWER(a.Email1)) FROM ASIAKAS a WHERE a.AsRyhma = ? AND "
        "(a.SaakoMarkkinoida IS NULL OR a.SaakoMarkkinoida < 2) AND a.Email1 LIKE '%@%' AND "
        "NOT EXISTS (SELECT 1 FROM TILASTO t WHERE t.TapAsiNro = a.AsNo AND t.TapPvm >= ?)"_s;
    const QVariant sinceValue =
        db->IsPostgres() ? QVariant(since) : QVariant(since.toString(Qt::ISODate));

    std::vector<double> product;
    std::vector<double> bare;
    ListBuildResult result;
    qint64 handCount = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        result = listbuild::build(db.get(), f);
        product.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        handCount = scalar(*db, hand, {u"A"_s, sinceValue});
        bare.push_back(t.nsecsElapsed() / 1e6);
    }
    if (handCount != result.members.size())
        out() << "  counts differ: builder " << result.members.size() << ", hand sql " << handCount
              << Qt::endl;

    QElapsedTimer t;
    t.start();
    const QStringList names = {u"Bench"_s};
    listbuild::save(db.get(), names, result.members, int(result.members.size()), true);
    const double save = t.nsecsElapsed() / 1e6;

    const double p = median(product);
    const double h = median(bare);
    out() << "listbuild " << engine << ": count " << qRound(p) << " ms, hand sql " << qRound(h)
          << " ms, ratio " << QString::number(h > 0 ? p / h : 0, 'f', 2) << ", save "
          << qRound(save) << " ms, rows " << result.members.size() << Qt::endl;

    std::vector<double> live;
    std::vector<double> newer;
    double stall = 0;
    for (int r = 0; r < runs; ++r) {
        const LiveCount one = liveCount(*db, f, 0);
        if (one.rows != result.members.size())
            die(u"the live count gave %1 rows"_s.arg(one.rows));
        live.push_back(one.ms);
        stall = std::max(stall, one.stallMs);
        const LiveCount again = liveCount(*db, f, 100);
        newer.push_back(again.ms);
        stall = std::max(stall, again.stallMs);
    }
    out() << "listbuild " << engine << " live: count " << qRound(median(live))
          << " ms, longest stall " << QString::number(stall, 'f', 1) << " ms, newer count after "
          << "100 ms " << qRound(median(newer)) << " ms" << Qt::endl;
}

int run(const QCoreApplication& app)
{
    const Args args(app);
    const int customers = args.number(u"--customers"_s, 1000000);
    const int visits = args.number(u"--visits"_s, 10000000);
    const int runs = args.number(u"--runs"_s, 5);
    forEachEngine(args, u"pg-listbuild"_s, [&](const QString& engine, const Pg* pg) {
        bench(engine, args.work(), customers, visits, runs, pg);
    });
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return guardedMain("bench_listbuild", [&] { return run(app); });
}
