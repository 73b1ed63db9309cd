#include "testenv.h"

#include <QFile>
#include <QHash>
#include <QTextStream>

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

} // namespace testenv
