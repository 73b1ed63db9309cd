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
// rows <n>`. One customer in five is in group "A"; every other customer has visited within the
// last 8 weeks, so a tenth of the register is the list. The SQLite file stays in the work folder
// and is reused while it holds the wanted numbers; the PostgreSQL cluster is started for the run
// (tests/support/pgcluster.sh) and removed afterwards.
#include "components/apperror.h"
#include "components/wdef.h"
#include "config/settings.h"
#include "db/bulkinsert.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "mail/listbuild.h"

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

using namespace Qt::StringLiterals;

namespace {

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

struct BenchError
{
    QString text;
};

[[noreturn]] void die(const QString& text)
{
    throw BenchError{text};
}

struct Pg
{
    QString state;
    QString port;
    QString user;
};

void runAdmin(const QStringList& args, const QByteArray& input)
{
    const QString admin = QStringLiteral(TAVOLIN_BINARY_DIR "/bin/tavolin-admin");
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(admin, args);
    if (!p.waitForStarted())
        die(u"cannot start "_s + admin);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        die(u"tavolin-admin %1 failed: %2"_s.arg(args.join(u' '),
                                                 QString::fromUtf8(p.readAllStandardOutput())));
}

void writeIni(const QString& home, const QString& alias, const Pg* pg)
{
    QDir().mkpath(home);
    QByteArray ini = "[DataBase]\nAlias=" + alias.toUtf8() + "\n";
    if (pg)
        ini +=
            "Engine=TCPIP\nServerName=bench\nServerAddress=127.0.0.1\nPort=" + pg->port.toUtf8() +
            "\nDbUser=" + pg->user.toUtf8() + "\n";
    else
        ini += "Engine=COM\n";
    QFile f(home + u"Rimelko.ini"_s);
    if (!f.open(QIODevice::WriteOnly) || f.write(ini) != ini.size())
        die(u"cannot write "_s + f.fileName());
}

std::unique_ptr<TDbEng> connectTo(const QString& home)
{
    const FamilySettings s = LoadSettings(home);
    auto db = std::make_unique<TDbEng>();
    db->SetSettings(s);
    db->Configure(s.engine, s.alias);
    db->Open();
    return db;
}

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

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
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

    QList<double> product;
    QList<double> bare;
    ListBuildResult result;
    qint64 handCount = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        result = listbuild::build(db.get(), f);
        product << t.nsecsElapsed() / 1e6;
        t.restart();
        handCount = scalar(*db, hand, {u"A"_s, sinceValue});
        bare << t.nsecsElapsed() / 1e6;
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
}

int run(QCoreApplication& app)
{
    QStringList args = app.arguments().mid(1);
    auto option = [&args](const QString& name, const QString& fallback) {
        const qsizetype i = args.indexOf(name);
        if (i < 0 || i + 1 >= args.size())
            return fallback;
        return args.at(i + 1);
    };
    const QString engine = option(u"--engine"_s, u"both"_s);
    const int customers = option(u"--customers"_s, u"1000000"_s).toInt();
    const qint64 visits = option(u"--visits"_s, u"10000000"_s).toLongLong();
    const int runs = option(u"--runs"_s, u"5"_s).toInt();
    QString work = option(u"--work"_s, QStringLiteral(TAVOLIN_BINARY_DIR "/bench-data"));
    if (!work.endsWith(u'/'))
        work += u'/';
    if (customers < 1 || visits < 1 || runs < 1)
        die(u"--customers, --visits and --runs take a positive number"_s);

    if (engine == "sqlite"_L1 || engine == "both"_L1)
        bench(u"sqlite"_s, work, customers, visits, runs, nullptr);
    if (engine == "postgres"_L1 || engine == "both"_L1) {
        Pg pg;
        pg.state = work + u"pg-listbuild/state.env"_s;
        const QString script = QStringLiteral(TAVOLIN_SOURCE_DIR "/tests/support/pgcluster.sh");
        if (QProcess::execute(script, {u"start"_s, pg.state}) != 0)
            die(u"cannot start the PostgreSQL cluster"_s);
        QFile f(pg.state);
        if (!f.open(QIODevice::ReadOnly))
            die(u"no cluster state"_s);
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QString l = QString::fromUtf8(line);
            if (l.startsWith("PGPORT="_L1))
                pg.port = l.mid(7);
            else if (l.startsWith("PGUSER="_L1))
                pg.user = l.mid(7);
        }
        try {
            bench(u"postgres"_s, work, customers, visits, runs, &pg);
        } catch (...) {
            QProcess::execute(script, {u"stop"_s, pg.state});
            throw;
        }
        QProcess::execute(script, {u"stop"_s, pg.state});
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        QCoreApplication app(argc, argv);
        return run(app);
    } catch (const BenchError& e) {
        QTextStream(stderr) << "bench_listbuild: " << e.text << Qt::endl;
    } catch (...) {
        QTextStream(stderr) << "bench_listbuild: "
                            << errorText(std::current_exception(), u"unknown error"_s) << Qt::endl;
    }
    return 1;
}
