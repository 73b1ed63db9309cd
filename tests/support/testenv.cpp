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

QString pgValue(const QString& key)
{
    static const QHash<QString, QString> values = [] {
        QHash<QString, QString> v;
        QString path = qEnvironmentVariable("TAVOLIN_PG_STATE");
        if (path.isEmpty())
            path = QStringLiteral(TAVOLIN_PG_STATE_DEFAULT);
        QFile f(path);
        if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            QTextStream in(&f);
            while (!in.atEnd()) {
                const QString line = in.readLine();
                const qsizetype eq = line.indexOf(u'=');
                if (eq > 0)
                    v.insert(line.left(eq), line.mid(eq + 1));
            }
        }
        return v;
    }();
    return values.value(key);
}

bool restartPgServer(QString* why)
{
    const QString data = pgValue(u"PGDATA"_s);
    const QString dir = pgValue(u"PGDIR"_s);
    if (data.isEmpty()) {
        *why = u"PostgreSQL test cluster is not running (no state file)"_s;
        return false;
    }
    QStringList command = {u"/usr/lib/postgresql/15/bin/pg_ctl"_s,
                           u"-D"_s,
                           data,
                           u"-l"_s,
                           dir + u"/server.log"_s,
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
    p.start(geteuid() == 0 ? u"runuser"_s : command.takeFirst(), command);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = u"pg_ctl restart failed: "_s + QString::fromLocal8Bit(p.readAll()) + p.errorString();
        return false;
    }
    return true;
}

} // namespace testenv
