// Test helper: draws numbers from one PARAM counter on its own connection and prints each.
//   paramdraw ENGINE SERVERNAME SERVERADDRESS PORT ALIAS DBUSER KEY COUNT
// Connects, prints "ready", waits for one line on standard input, then draws COUNT numbers, so
// several copies started together draw at the same moment.
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/paramstore.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 9) {
        std::fputs("usage: paramdraw ENGINE SERVERNAME SERVERADDRESS PORT ALIAS DBUSER KEY COUNT\n",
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
    const QString& key = a[7];
    const int count = a[8].toInt();
    QTextStream out(stdout);
    try {
        TDbEng db;
        db.SetSettings(s);
        db.Configure(s.engine, s.alias);
        db.Open();
        out << "ready\n" << Qt::flush;
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 3;
        for (int i = 0; i < count; ++i)
            out << ReadParamInt(db, key, true) << '\n';
        out.flush();
    } catch (const EDatabaseError& e) {
        QTextStream(stderr) << e.message() << '\n';
        return 1;
    }
    return 0;
}
