// Test helper: saves one PARAM number over and over on its own connection, each time against the
// value it expects, and prints every save that went through.
//   paramsave ENGINE SERVERNAME SERVERADDRESS PORT ALIAS DBUSER KEY ROUNDS
// Connects, prints "ready", waits for one line on standard input; then first tries to create the
// row (prints "insert" when it did), and in round r tries to move the number from r to r + 1
// (prints r when it did), then waits until the round is decided, so copies started together race
// for every round.
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/paramstore.h"
#include "db/paramupdate.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 9) {
        std::fputs(
            "usage: paramsave ENGINE SERVERNAME SERVERADDRESS PORT ALIAS DBUSER KEY ROUNDS\n",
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
    const int rounds = a[8].toInt();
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
        if (writeParamIfUnchanged(db, key, {.found = false, .number = 0, .nullAs = 0}, 0,
                                  std::nullopt, QStringLiteral("test")))
            out << "insert\n";
        for (int r = 0; r < rounds; ++r) {
            if (writeParamIfUnchanged(db, key, {.found = true, .number = r, .nullAs = 0}, r + 1))
                out << r << '\n';
            while (ReadParamInt(db, key, false).toInt() <= r) {
            }
        }
        out.flush();
    } catch (const EDatabaseError& e) {
        QTextStream(stderr) << e.message() << '\n';
        return 1;
    }
    return 0;
}
