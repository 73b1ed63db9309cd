// Test helper: draws numbers from one PARAM counter on its own connection and prints each.
//   paramdraw ENGINE SERVERNAME SERVERADDRESS PORT ALIAS DBUSER KEY COUNT
// Connects, prints "ready", waits for one line on standard input, then draws COUNT numbers, so
// several copies started together draw at the same moment.
#include "db/dberror.h"
#include "db/paramstore.h"
#include "helperdb.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const std::optional<QStringList> own =
        helperdb::ownArgs(a, {QStringLiteral("KEY"), QStringLiteral("COUNT")});
    if (!own)
        return 2;
    const QString& key = (*own)[0];
    const int count = (*own)[1].toInt();
    QTextStream out(stdout);
    try {
        const std::unique_ptr<TDbEng> db = helperdb::open(a);
        if (!helperdb::waitForStart(out))
            return 3;
        for (int i = 0; i < count; ++i)
            out << ReadParamInt(*db, key, true) << '\n';
        out.flush();
    } catch (const EDatabaseError& e) {
        QTextStream(stderr) << e.message() << '\n';
        return 1;
    }
    return 0;
}
