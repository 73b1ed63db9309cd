#include "testenv.h"

#include <QFile>
#include <QHash>
#include <QTextStream>

namespace testenv {

Engine engine()
{
    return qEnvironmentVariable("TAVOLIN_TEST_ENGINE") == QLatin1String("postgres") ? Engine::Postgres
                                                                                    : Engine::Sqlite;
}

QString engineName()
{
    return engine() == Engine::Postgres ? QStringLiteral("postgres") : QStringLiteral("sqlite");
}

bool inCi()
{
    const QString ci = qEnvironmentVariable("CI");
    return !ci.isEmpty() && ci != QLatin1String("false") && ci != QLatin1String("0");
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
                const qsizetype eq = line.indexOf(QLatin1Char('='));
                if (eq > 0)
                    v.insert(line.left(eq), line.mid(eq + 1));
            }
        }
        return v;
    }();
    return values.value(key);
}

} // namespace testenv
