// Test helper for the race harness itself: shows whether the copies of a race were let go together.
//   racebarrier PEERDIR EXITCODE
// Leaves a file in PEERDIR before it prints "ready", waits for the start line, then prints how
// many files it finds there and exits with EXITCODE. Copies let go only once all were ready each
// find all of them; a copy let go before the others started finds fewer.
#include "helperdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 3) {
        QTextStream(stderr) << "usage: racebarrier PEERDIR EXITCODE\n";
        return 2;
    }
    const QDir peers(a[1]);
    QFile mark(peers.filePath(QString::number(QCoreApplication::applicationPid())));
    if (!mark.open(QIODevice::WriteOnly)) {
        QTextStream(stderr) << mark.errorString() << '\n';
        return 2;
    }
    mark.close();
    QTextStream out(stdout);
    if (!helperdb::waitForStart(out))
        return 3;
    out << peers.entryList(QDir::Files).size() << '\n';
    return a[2].toInt();
}
