// Test helper: draws customer numbers as the customer window does, on its own connection.
//   customerdraw ENGINE SERVERNAME SERVERADDRESS PORT ALIAS DBUSER COUNT
// Connects, prints "ready", waits for one line on standard input, then draws COUNT numbers and
// prints each, so several copies started together draw at the same moment.
#include "customers/customerstore.h"
#include "db/dbengine.h"
#include "db/dberror.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 8) {
        std::fputs("usage: customerdraw ENGINE SERVERNAME SERVERADDRESS PORT ALIAS DBUSER COUNT\n",
                   stderr);
        return 2;
    }
    FamilySettings s;
    s.engine = static_cast<ConnectionKind>(a[1].toInt());
    s.serverName = a[2];
    s.serverAddress = a[3];
    s.port = a[4].toInt();
    s.alias = a[5];
    s.dbUser = a[6];
    const int count = a[7].toInt();
    QTextStream out(stdout);
    try {
        TDbEng db;
        db.SetSettings(s);
        db.Configure(s.engine, s.alias);
        db.Open();
        const CustomerStore store(db);
        out << "ready\n" << Qt::flush;
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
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
