/*
 * Shared helpers for the database benchmarks. startCluster runs the cluster script and reads the
 * connection values back from its state file. writeIni points a program directory at SQLite or at
 * that cluster. prepare reuses a matching SQLite database, or else fills a fresh one with
 * tavolin-admin init and demo. forEachEngine runs a body per chosen engine. Errors go through die
 * as BenchError, which guardedMain turns into a message on stderr and exit code 1.
 */
#include "benchdb.h"

#include "components/apperror.h"
#include "config/settings.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bench {

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

[[noreturn]] void die(const QString& text)
{
    // Throwing rather than exiting lets forEachEngine stop the cluster on the way out and
    // guardedMain print the text.
    throw BenchError{text};
}

namespace {
QString clusterScript()
{
    return QStringLiteral(TAVOLIN_SOURCE_DIR "/tests/support/pgcluster.sh");
}
} // namespace

Pg startCluster(const QString& stateFile, const QString& keep)
{
    Pg pg;
    pg.state = stateFile;
    QDir().mkpath(QFileInfo(stateFile).absolutePath());
    QStringList args{u"start"_s, pg.state};
    if (!keep.isEmpty())
        args << keep;
    if (QProcess::execute(clusterScript(), args) != 0)
        die(u"cannot start the PostgreSQL cluster"_s);
    QFile f(pg.state);
    if (!f.open(QIODevice::ReadOnly))
        die(u"no cluster state"_s);
    // Lines are KEY=value, and mid(7) drops the key and '=': PGPORT=5433 gives "5433". Other lines
    // are ignored, and a missing key leaves its field empty.
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QString l = QString::fromUtf8(line);
        if (l.startsWith("PGPORT="_L1))
            pg.port = l.mid(7);
        else if (l.startsWith("PGUSER="_L1))
            pg.user = l.mid(7);
        else if (l.startsWith("PGHOST="_L1))
            pg.host = l.mid(7);
    }
    return pg;
}

void stopCluster(const Pg& pg)
{
    // The exit code is not checked, so stopping is best effort, also on the error path of
    // forEachEngine.
    QProcess::execute(clusterScript(), {u"stop"_s, pg.state});
}

QString adminPath()
{
    return QStringLiteral(TAVOLIN_BINARY_DIR "/bin/tavolin-admin");
}

void runAdmin(const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(adminPath(), args);
    if (!p.waitForStarted())
        die(u"cannot start "_s + adminPath());
    p.write(input);
    p.closeWriteChannel();
    // No timeout. stdout is read only after the process ends, while stderr is forwarded straight
    // to the benchmark's own stderr.
    p.waitForFinished(-1);
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        die(u"tavolin-admin %1 failed: %2"_s.arg(args.join(u' '), text));
    const QStringList lines = text.split(u'\n');
    // Only the last output line is echoed, and only when it is the demo's summary.
    if (!lines.isEmpty() && lines.last().startsWith("demo data"_L1))
        out() << "  " << lines.last() << Qt::endl;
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
    // home is concatenated directly, so it must end with '/', as Args::work gives it.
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

qint64 customers(TDbEng& db)
{
    QSqlQuery q(db.Database());
    // -1 on a failed query, e.g. a table not yet created, so prepare treats the database as not
    // matching.
    if (!q.exec(u"SELECT COUNT(*) FROM ASIAKAS"_s) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

std::unique_ptr<TDbEng> prepare(const QString& home, int n, const Pg* pg)
{
    writeIni(home, pg ? u"bench_%1"_s.arg(n) : u"BENCH"_s, pg);
    // Only SQLite is reused. A PostgreSQL database always goes through init and demo again.
    if (!pg) {
        try {
            auto db = connectTo(home);
            if (schema::storedVersion(*db) == schema::CurrentVersion && customers(*db) == n)
                return db;
        } catch (const EDatabaseError&) {
        }
        QDir(home + u"data"_s).removeRecursively();
    }
    out() << "  preparing " << n << " customers in " << home << Qt::endl;
    runAdmin({u"init"_s, u"--home"_s, home}, "bench\nBench\nbench\n");
    QElapsedTimer t;
    t.start();
    runAdmin({u"demo"_s, u"--customers"_s, QString::number(n), u"--home"_s, home});
    auto db = connectTo(home);
    if (pg) {
        // Fresh statistics, as a server that has run for a while has them.
        QSqlQuery q(db->Database());
        q.exec(u"ANALYZE"_s);
    }
    return db;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // For even sizes this takes the upper middle: {1,2,3,4} gives 3. The vector must not be empty.
    return v[v.size() / 2];
}

Args::Args(const QCoreApplication& app) : m_args(app.arguments().mid(1)) {}

QString Args::text(const QString& name, const QString& fallback) const
{
    const qsizetype i = m_args.indexOf(name);
    // Uses the first occurrence of name. A name given as the last argument, with no value after
    // it, yields fallback.
    return i >= 0 && i + 1 < m_args.size() ? m_args.at(i + 1) : fallback;
}

int Args::number(const QString& name, int fallback) const
{
    bool ok = false;
    // The fallback goes through the same check, so a default below 1 also ends the benchmark.
    const int n = text(name, QString::number(fallback)).toInt(&ok);
    if (!ok || n < 1)
        die(name + u" takes a positive number"_s);
    return n;
}

QString Args::work() const
{
    QString work = text(u"--work"_s, QStringLiteral(TAVOLIN_BINARY_DIR "/bench-data"));
    // "/tmp/b" becomes "/tmp/b/", and "/tmp/b/" stays as it is.
    return work.endsWith(u'/') ? work : work + u'/';
}

void forEachEngine(const Args& args, const QString& cluster,
                   const std::function<void(const QString& engine, const Pg* pg)>& body,
                   bool keepCluster)
{
    const QString engine = args.text(u"--engine"_s, u"both"_s);
    if (engine != "sqlite"_L1 && engine != "postgres"_L1 && engine != "both"_L1)
        die(u"--engine takes sqlite, postgres or both"_s);
    // SQLite runs first. The cluster is started only for postgres or both, and it exists only
    // around the body's call.
    if (engine != "postgres"_L1)
        body(u"sqlite"_s, nullptr);
    if (engine == "sqlite"_L1)
        return;
    const Pg pg = startCluster(args.work() + cluster + u"/state.env"_s,
                               keepCluster ? args.work() + cluster + u"/cluster"_s : QString());
    try {
        body(u"postgres"_s, &pg);
    } catch (...) {
        stopCluster(pg);
        throw;
    }
    stopCluster(pg);
}

int guardedMain(const char* name, const std::function<int()>& run)
{
    try {
        return run();
    } catch (const BenchError& e) {
        QTextStream(stderr) << name << ": " << e.text << Qt::endl;
    } catch (...) {
        // Exceptions other than BenchError are described by errorText, with "unknown error" as the
        // fallback.
        QTextStream(stderr) << name << ": "
                            << errorText(std::current_exception(), u"unknown error"_s) << Qt::endl;
    }
    return 1;
}

} // namespace bench
