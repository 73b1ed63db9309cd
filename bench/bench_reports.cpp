// Visit reports benchmark: the heat map and the monthly view over the last 12 months and the
// list of customers who have stopped coming, over 1,000,000 and 10,000,000 visits of 100,000
// customers (tavolin-admin demo --visits), on SQLite and on a local PostgreSQL cluster, each
// view against one hand-written aggregate over the raw rows (the heat map counted from TILASTO).
// Also the window as the menu opens it, to its first view painted at the default range, with the
// longest stall of the event loop meanwhile (a 1 ms timer). Medians of --runs runs. Prints
// figures, asserts nothing.
//
//   bench_reports [--engine sqlite|postgres|both] [--visits N] [--customers N] [--runs N]
//                 [--work DIR]
//
// Prints, per engine and size, `reports <engine> <visits>: ...` lines for the whole register,
// one place, and a customer group (which joins the customers to the rows), then per engine
// `reports <engine>: heatmap <ms> ms, months <ms> ms, lapsed <ms> ms, raw <ms> ms, 1M->10M
// growth <x>` for the larger size, growth being the largest ratio of a view's time at the larger
// size to its time at 1,000,000. The databases stay in the work folder (SQLite files, and the
// PostgreSQL cluster stopped between runs) and are reused while they hold the wanted numbers.
#include "benchdb.h"
#include "config/appcontext.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "reports/mckayntiraportit.h"
#include "reports/visitchart.h"
#include "reports/visitreports.h"
#include "stallwatch.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMdiArea>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

using namespace bench;

namespace {

qint64 scalar(TDbEng& db, const QString& sql)
{
    QSqlQuery q(db.Database());
    if (!q.exec(sql) || !q.next())
        die(q.lastError().text());
    return q.value(0).toLongLong();
}

std::unique_ptr<TDbEng> prepareVisits(const QString& home, int customers, int visits, const Pg* pg)
{
    writeIni(home, pg ? u"reports_%1"_s.arg(visits) : u"REPORTS"_s, pg);
    // A database of an interrupted demo has its schema and no customers (the demo is one
    // transaction): it takes the demo again without init.
    bool initialised = false;
    try {
        auto db = connectTo(home);
        const qint64 have = bench::customers(*db);
        if (schema::storedVersion(*db) == schema::CurrentVersion && have == customers &&
            scalar(*db, u"SELECT COUNT(*) FROM TILASTO"_s) == visits)
            return db;
        if (have > 0 && pg)
            die(u"the database reports_%1 holds other data: drop it first"_s.arg(visits));
        initialised = have == 0;
    } catch (const EDatabaseError&) {
    }
    if (!pg && !initialised)
        QDir(home + u"data"_s).removeRecursively();
    out() << "  preparing " << customers << " customers, " << visits << " visits in " << home
          << Qt::endl;
    if (!initialised)
        runAdmin({u"init"_s, u"--home"_s, home}, "bench\nBench\nbench\n");
    runAdmin({u"demo"_s, u"--customers"_s, QString::number(customers), u"--visits"_s,
              QString::number(visits), u"--home"_s, home});
    auto db = connectTo(home);
    QSqlQuery q(db->Database());
    q.exec(u"ANALYZE"_s);
    return db;
}

struct Times
{
    double heat = 0, months = 0, lapsed = 0, raw = 0;
};

template <typename F> double medianMs(int runs, F&& f)
{
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        v.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return median(v);
}

// The heat map by one statement over the rows, as someone would write it by hand.
qint64 rawHeatMap(TDbEng& db, const visitreports::Filter& f)
{
    const QString sql =
        db.IsPostgres()
            ? u"SELECT EXTRACT(ISODOW FROM TapPvm), EXTRACT(HOUR FROM TapAika), "
              "SUM(COALESCE(TapVara, 1)) FROM TILASTO WHERE TapPvm BETWEEN '%1' AND '%2' GROUP "
              "BY 1, 2"_s
            : u"SELECT strftime('%w', TapPvm), substr(TapAika, 1, 2), SUM(COALESCE(TapVara, 1)) "
              "FROM TILASTO WHERE TapPvm BETWEEN '%1' AND '%2' GROUP BY 1, 2"_s;
    QSqlQuery q(db.Database());
    q.setForwardOnly(true);
    if (!q.exec(sql.arg(f.from.toString(Qt::ISODate), f.to.toString(Qt::ISODate))))
        die(q.lastError().text());
    qint64 sum = 0;
    while (q.next())
        sum += q.value(2).toLongLong();
    return sum;
}

Times measure(TDbEng& db, const visitreports::Filter& f, int runs, bool withRaw)
{
    Times t;
    qint64 heatTotal = 0;
    t.heat = medianMs(runs, [&] { heatTotal = visitreports::heatMap(db, f).total(); });
    t.months = medianMs(runs, [&] { visitreports::months(db, f); });
    qsizetype lapsed = 0;
    t.lapsed = medianMs(runs, [&] { lapsed = visitreports::lapsed(db, f, {}).size(); });
    if (withRaw) {
        qint64 rawTotal = 0;
        t.raw = medianMs(runs, [&] { rawTotal = rawHeatMap(db, f); });
        if (rawTotal != heatTotal && f.place.isEmpty() && f.group.isEmpty())
            die(u"heat map %1 visits, the rows %2"_s.arg(heatTotal).arg(rawTotal));
    }
    out() << "    (" << heatTotal << " visits in the range, " << lapsed << " lapsed)" << Qt::endl;
    return t;
}

// Paints of one widget: ends `loop` once the widget has painted (after its paint event is done).
class PaintWatch : public QObject
{
public:
    PaintWatch(QWidget* w, QEventLoop* loop) : m_loop(loop) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
        return false;
    }

private:
    QEventLoop* m_loop;
};

struct Opening
{
    double painted = 0; // from the menu's handler to the first view painted, ms
    double stall = 0;   // the longest the event loop went without a turn meanwhile, ms
};

// What the menu item does (the window made and shown in the MDI area, at the default range),
// until its first view has painted; medians of `runs`.
Opening openWindow(TDbEng& db, const QString& home, int runs)
{
    AppContext context;
    context.db = &db;
    context.settings.programDir = home;
    QMdiArea area;
    area.resize(1000, 700);
    area.show();
    std::vector<double> painted, stalls;
    for (int i = 0; i < runs; ++i) {
        StallWatch stall;
        QEventLoop loop;
        QElapsedTimer t;
        stall.start();
        t.start();
        auto* w = new TMdiCKayntiRaportit(context);
        const PaintWatch watch(w->heatMapChart(), &loop);
        w->showInArea(&area);
        loop.exec();
        painted.push_back(double(t.nsecsElapsed()) / 1e6);
        stalls.push_back(stall.stop());
        area.closeAllSubWindows();
        QCoreApplication::processEvents();
    }
    return {median(painted), median(stalls)};
}

QString line(const Times& t)
{
    return u"heatmap %1 ms, months %2 ms, lapsed %3 ms"_s.arg(t.heat, 0, 'f', 1)
        .arg(t.months, 0, 'f', 1)
        .arg(t.lapsed, 0, 'f', 1);
}

} // namespace

int main(int argc, char** argv)
{
    // The window is measured off screen unless a display is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return guardedMain("bench_reports", [&] {
        const Args args(app);
        const int customers = args.number(u"--customers"_s, 100000);
        const int large = args.number(u"--visits"_s, 10000000);
        const int runs = args.number(u"--runs"_s, 5);
        const std::vector<int> sizes =
            large <= 1000000 ? std::vector<int>{large} : std::vector<int>{1000000, large};
        forEachEngine(
            args, u"reports-pg"_s,
            [&](const QString& engine, const Pg* pg) {
                Times small;
                Times big;
                for (const int visits : sizes) {
                    const QString home = args.work() + u"reports-%1-%2/"_s.arg(engine).arg(visits);
                    QDir().mkpath(home);
                    auto db = prepareVisits(home, customers, visits, pg);
                    visitreports::Filter f = visitreports::defaultRange(QDate::currentDate());
                    const Times whole = measure(*db, f, runs, true);
                    out() << "reports " << engine << " " << visits << ": " << line(whole)
                          << ", raw " << QString::number(whole.raw, 'f', 1) << " ms" << Qt::endl;
                    const Opening opened = openWindow(*db, home, runs);
                    out() << "reports " << engine << " " << visits << " window: menu to first view "
                          << QString::number(opened.painted, 'f', 1) << " ms, longest stall "
                          << QString::number(opened.stall, 'f', 1) << " ms" << Qt::endl;
                    // Measured before the line starts: measure() prints a line of its own.
                    f.place = u"UIMA"_s;
                    const Times place = measure(*db, f, runs, false);
                    out() << "reports " << engine << " " << visits << " place: " << line(place)
                          << Qt::endl;
                    f.place.clear();
                    f.group = u"OPI"_s;
                    const Times group = measure(*db, f, runs, false);
                    out() << "reports " << engine << " " << visits << " group: " << line(group)
                          << Qt::endl;
                    (visits == 1000000 ? small : big) = whole;
                    if (sizes.size() == 1)
                        big = whole;
                }
                const double growth =
                    small.heat > 0 ? std::max({big.heat / small.heat, big.months / small.months,
                                               big.lapsed / small.lapsed})
                                   : 1.0;
                out() << "reports " << engine << ": " << line(big) << ", raw "
                      << QString::number(big.raw, 'f', 1) << " ms, 1M->10M growth "
                      << QString::number(growth, 'f', 2) << Qt::endl;
            },
            true);
        return 0;
    });
}
