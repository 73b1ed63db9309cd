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
#include "benchdb.h"
#include "db/dbengine.h"
#include "db/table.h"
#include "db/tablemodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <memory>

using namespace Qt::StringLiterals;

using namespace bench;

namespace {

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
    const Args args(app);
    const int n = args.number(u"--customers"_s, 1000000);
    const int page = args.number(u"--page"_s, 50);
    auto db = prepare(args.work() + u"sqlite-%1/"_s.arg(n), n, nullptr);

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
    QCoreApplication app(argc, argv);
    return guardedMain("bench_grid", [&] { return run(app); });
}
