/*
 * Reports what the test run provides: which engine data-layer tests use, the PostgreSQL cluster's
 * connection values from its state file, and a way to restart that cluster's server with pg_ctl.
 * Only the exact value "postgres" selects PostgreSQL; anything else, including an unset variable,
 * means SQLite.
 */
#include "testenv.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTextStream>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace testenv {

Engine engine()
{
    return qEnvironmentVariable("TAVOLIN_TEST_ENGINE") == "postgres"_L1 ? Engine::Postgres
                                                                        : Engine::Sqlite;
}

QString engineName()
{
    return engine() == Engine::Postgres ? u"postgres"_s : u"sqlite"_s;
}

namespace {

// Parses KEY=VALUE lines; a missing or unreadable file yields an empty map.
QHash<QString, QString> readState(const QString& path)
{
    QHash<QString, QString> v;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            const qsizetype eq = line.indexOf(u'=');
            // Lines without '=' or beginning with '=' are skipped; "A=b=c" gives A → "b=c", and a
            // repeated key keeps its last value.
            if (eq > 0)
                v.insert(line.left(eq), line.mid(eq + 1));
        }
    }
    return v;
}

QString defaultState()
{
    const QString path = qEnvironmentVariable("TAVOLIN_PG_STATE");
    return path.isEmpty() ? QStringLiteral(TAVOLIN_PG_STATE_DEFAULT) : path;
}

} // namespace

QString pgValue(const QString& key)
{
    // Read once, at the first call, for the life of the process; later changes to the state file
    // are not seen here.
    static const QHash<QString, QString> values = readState(defaultState());
    return values.value(key);
}

bool restartPgServer(QString* why)
{
    return restartPgServer(defaultState(), why);
}

bool restartPgServer(const QString& stateFile, QString* why)
{
    // Reads the given file afresh instead of using the cached values of pgValue().
    const QHash<QString, QString> state = readState(stateFile);
    const QString data = state.value(u"PGDATA"_s);
    if (data.isEmpty()) {
        *why = u"PostgreSQL cluster is not running (no data folder in %1)"_s.arg(stateFile);
        return false;
    }
    // -w with -t 60 makes pg_ctl wait up to 60 seconds until the server takes connections again;
    // -m fast ends open sessions without waiting for them.
    QStringList command = {u"/usr/lib/postgresql/15/bin/pg_ctl"_s,
                           u"-D"_s,
                           data,
                           u"-l"_s,
                           state.value(u"PGDIR"_s) + u"/server.log"_s,
                           u"-m"_s,
                           u"fast"_s,
                           u"-w"_s,
                           u"-t"_s,
                           u"60"_s,
                           u"restart"_s};
    // The server refuses to run as root; the harness runs it as "postgres" then.
    if (geteuid() == 0)
        command = QStringList{u"-u"_s, u"postgres"_s, u"--"_s} + command;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // As root the program is runuser with "-u postgres -- pg_ctl ..."; otherwise takeFirst() moves
    // the pg_ctl path out of the argument list to become the program.
    p.start(geteuid() == 0 ? u"runuser"_s : command.takeFirst(), command);
    // The 120-second limit exceeds pg_ctl's own 60 seconds. A timeout, a crash or a nonzero exit
    // code all fail, and the merged output goes into why.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = u"pg_ctl restart failed: "_s + QString::fromLocal8Bit(p.readAll()) + p.errorString();
        return false;
    }
    return true;
}

} // namespace testenv
