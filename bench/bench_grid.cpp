// Grid benchmark: the grid model over the customer table in name order, scrolled page by page
// from the first row to the last and back to the first, as a user holding Page Down and then
// Page Up would, on SQLite with 1,000,000 demo customers. Prints the most rows the model held,
// the process's resident memory, and the time of each direction. Asserts nothing.
//
//   bench_grid [--customers N] [--page N] [--work DIR]
//
// The database is filled by tavolin-admin init and demo in the work folder (the same place
// bench_lookup uses, default build/bench-data) and reused while it holds the wanted number of
// customers.
#include "components/apperror.h"
#include "config/settings.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/table.h"
#include "db/tablemodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTextStream>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

struct BenchError
{
    QString text;
};

[[noreturn]] void die(const QString& text)
{
    throw BenchError{text};
}

void runAdmin(const QStringList& args, const QByteArray& input = QByteArray())
{
    const QString admin = QStringLiteral(TAVOLIN_BINARY_DIR "/bin/tavolin-admin");
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(admin, args);
    if (!p.waitForStarted())
        die(u"cannot start "_s + admin);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        die(u"tavolin-admin %1 failed: %2"_s.arg(args.join(u' '),
                                                 QString::fromUtf8(p.readAllStandardOutput())));
}

std::unique_ptr<TDbEng> connectTo(const QString& home)
{
    const FamilySettings s = LoadSettings(home);
    auto db = std::make_unique<TDbEng>();
    db->SetSettings(s);
    db->Configure(s.engine, s.alias);
    db->Open();
    return db;
}

qint64 customers(TDbEng& db)
{
    QSqlQuery q(db.Database());
    if (!q.exec(u"SELECT COUNT(*) FROM ASIAKAS"_s) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// A SQLite database with `n` demo customers in `home`; reused when it is there already.
std::unique_ptr<TDbEng> prepare(const QString& home, int n)
{
    QDir().mkpath(home);
    QFile ini(home + u"Rimelko.ini"_s);
    if (!ini.open(QIODevice::WriteOnly) || ini.write("[DataBase]\nAlias=BENCH\nEngine=COM\n") < 0)
        die(u"cannot write "_s + ini.fileName());
    ini.close();
    try {
        auto db = connectTo(home);
        if (schema::storedVersion(*db) == schema::CurrentVersion && customers(*db) == n)
            return db;
    } catch (const EDatabaseError&) {
    }
    QDir(home + u"data"_s).removeRecursively();
    out() << "  preparing " << n << " customers in " << home << Qt::endl;
    runAdmin({u"init"_s, u"--home"_s, home}, "bench\nBench\nbench\n");
    runAdmin({u"demo"_s, u"--customers"_s, QString::number(n), u"--home"_s, home});
    return connectTo(home);
}

qint64 residentKb()
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

int run(const QCoreApplication& app)
{
    const QStringList args = app.arguments();
    auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const int n = option(u"--customers"_s, u"1000000"_s).toInt();
    const int page = option(u"--page"_s, u"50"_s).toInt();
    QString work = option(u"--work"_s, QStringLiteral(TAVOLIN_BINARY_DIR "/bench-data"));
    if (!work.endsWith(u'/'))
        work += u'/';
    auto db = prepare(work + u"sqlite-%1/"_s.arg(n), n);

    TTable t(db.get(), u"ASIAKAS"_s);
    t.SetIndexFieldNames(u"AsNimi"_s);
    t.SetPageSize(page);
    t.Open();
    TTableModel model(&t);
    const qint64 rssBefore = residentKb();
    int held = model.HeldRows();
    QElapsedTimer timer;
    timer.start();
    while (model.canFetchMore(QModelIndex())) {
        model.fetchMore(QModelIndex());
        held = qMax(held, model.HeldRows());
    }
    const double down = double(timer.nsecsElapsed()) / 1e6;
    const qint64 rssEnd = residentKb();
    timer.restart();
    while (model.CanFetchBefore()) {
        model.FetchBefore();
        held = qMax(held, model.HeldRows());
    }
    const double up = double(timer.nsecsElapsed()) / 1e6;
    if (!model.AtStart() || model.rowCount() == 0)
        die(u"the scroll back did not reach the first row"_s);
    out() << u"  page %1 rows, window %2 pages; resident memory %3 kB before the scroll, %4 kB "
             "at the end"_s.arg(page)
                 .arg(model.WindowPages())
                 .arg(rssBefore)
                 .arg(rssEnd)
          << Qt::endl;
    out() << u"grid sqlite %1: rows held %2, scroll to end %3 ms, back to top %4 ms"_s
                 .arg(n == 1000000 ? u"1M"_s : QString::number(n))
                 .arg(held)
                 .arg(down, 0, 'f', 0)
                 .arg(up, 0, 'f', 0)
          << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        QCoreApplication app(argc, argv);
        return run(app);
    } catch (const BenchError& e) {
        QTextStream(stderr) << "bench_grid: " << e.text << Qt::endl;
    } catch (...) {
        QTextStream(stderr) << "bench_grid: "
                            << errorText(std::current_exception(), u"unknown error"_s) << Qt::endl;
    }
    return 1;
}
