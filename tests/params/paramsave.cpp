// Test helper: saves one PARAM number over and over on its own connection, each time against the
// value it expects, and prints every save that went through.
//   paramsave ENGINE SERVERNAME SERVERADDRESS PORT ALIAS DBUSER KEY ROUNDS
// Connects, prints "ready", waits for one line on standard input; then first tries to create the
// row (prints "insert" when it did), and in round r tries to move the number from r to r + 1
// (prints r when it did), then waits until the round is decided, so copies started together race
// for every round.
#include "db/dberror.h"
#include "db/paramstore.h"
#include "db/paramupdate.h"
#include "helperdb.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const std::optional<QStringList> own =
        helperdb::ownArgs(a, {QStringLiteral("KEY"), QStringLiteral("ROUNDS")});
    if (!own)
        return 2;
    const QString& key = (*own)[0];
    const int rounds = (*own)[1].toInt();
    QTextStream out(stdout);
    try {
        const std::unique_ptr<TDbEng> db = helperdb::open(a);
        if (!helperdb::waitForStart(out))
            return 3;
        if (writeParamIfUnchanged(*db, key, {.found = false, .number = 0, .nullAs = 0}, 0,
                                  std::nullopt, QStringLiteral("test")))
            out << "insert\n";
        for (int r = 0; r < rounds; ++r) {
            if (writeParamIfUnchanged(*db, key, {.found = true, .number = r, .nullAs = 0}, r + 1))
                out << r << '\n';
            while (ReadParamInt(*db, key, false).toInt() <= r) {
            }
        }
        out.flush();
    } catch (const EDatabaseError& e) {
        QTextStream(stderr) << e.message() << '\n';
        return 1;
    }
    return 0;
}
