// Test helper: draws customer numbers as the customer window does, on its own connection.
//   customerdraw ENGINE SERVERNAME SERVERADDRESS PORT ALIAS DBUSER COUNT
// Connects, prints "ready", waits for one line on standard input, then draws COUNT numbers and
// prints each, so several copies started together draw at the same moment.
#include "customers/customerstore.h"
#include "db/dberror.h"
#include "helperdb.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const std::optional<QStringList> own = helperdb::ownArgs(a, {QStringLiteral("COUNT")});
    if (!own)
        return 2;
    const int count = (*own)[0].toInt();
    QTextStream out(stdout);
    try {
        const std::unique_ptr<TDbEng> db = helperdb::open(a);
        const CustomerStore store(*db);
        if (!helperdb::waitForStart(out))
            return 3;
        for (int i = 0; i < count; ++i)
            out << store.drawNumber() << '\n';
        out.flush();
    } catch (const EDatabaseError& e) {
        QTextStream(stderr) << e.message() << '\n';
        return 1;
    }
    return 0;
}
