// Customer window benchmark: the time from leaving the number edit to the loaded window (the
// real window, offscreen), the time of one save of a loaded customer (the customer row, its
// classification and the ZNetAsi copy in one transaction, through CustomerStore) and the time
// to fill the visits page of a customer who has visits, with a small and a large demo
// database, on SQLite and on a local PostgreSQL cluster. Prints figures, asserts nothing.
//
//   bench_customer [--engine sqlite|postgres|both] [--customers N] [--small N] [--work DIR]
//
// Databases are filled by tavolin-admin init and demo (the same work folder as bench_lookup, so
// its SQLite files are reused).
#include "benchdb.h"
#include "components/errorreport.h"
#include "config/appcontext.h"
#include "config/settings.h"
#include "customers/customerstore.h"
#include "customers/mcupdasi.h"
#include "customers/visitspage.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/table.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

using namespace bench;

namespace {

constexpr int Rounds = 40;

// Stored numbers spread over the table.
QStringList sampleNumbers(TDbEng& db, qint64 n)
{
    QStringList numbers;
    for (int i = 0; i < Rounds; ++i) {
        QSqlQuery q(db.Database());
        q.prepare(u"SELECT AsNo FROM ASIAKAS ORDER BY AsNo LIMIT 1 OFFSET %1"_s.arg((n - 1) * i /
                                                                                    Rounds));
        if (!q.exec() || !q.next())
            die(u"cannot pick a customer: "_s + q.lastError().text());
        numbers << q.value(0).toString();
    }
    return numbers;
}

// Stored numbers of customers with visits, spread over the visit log.
QStringList sampleVisitors(TDbEng& db)
{
    QSqlQuery c(db.Database());
    if (!c.exec(u"SELECT COUNT(DISTINCT TapAsiNro) FROM TILASTO"_s) || !c.next())
        die(u"cannot count visitors: "_s + c.lastError().text());
    const qint64 n = c.value(0).toLongLong();
    if (n < 1)
        die(u"no visits in the database"_s);
    QStringList numbers;
    for (int i = 0; i < Rounds; ++i) {
        QSqlQuery q(db.Database());
        q.prepare(
            u"SELECT DISTINCT TapAsiNro FROM TILASTO ORDER BY TapAsiNro LIMIT 1 OFFSET %1"_s.arg(
                (n - 1) * i / Rounds));
        if (!q.exec() || !q.next())
            die(u"cannot pick a visitor: "_s + q.lastError().text());
        numbers << q.value(0).toString();
    }
    return numbers;
}

struct Timing
{
    double load = 0;
    double save = 0;
    double visits = 0;
    qint64 visitRows = 0;
};

Timing measure(TDbEng& db, const QString& home, qint64 n)
{
    AppContext context;
    context.settings = LoadSettings(home);
    context.settings.saveData = true;
    context.db = &db;
    const QStringList numbers = sampleNumbers(db, n);
    TMdiCUpdAsi w(context);
    w.show();
    QLineEdit other(&w); // where the focus goes when the number edit is left
    other.move(0, 0);
    other.show();
    std::vector<double> loads;
    for (const QString& no : numbers) {
        w.BBtnUusiClick();
        w.EdtAsNo()->setText(no.trimmed());
        QElapsedTimer t;
        t.start();
        w.AsNoExit();
        loads.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!w.RecordLoaded())
            die(u"customer %1 did not load"_s.arg(no));
    }
    w.BBtnUusiClick();

    // The visits page as switching to it fills it.
    std::vector<double> visits;
    for (const QString& no : sampleVisitors(db)) {
        w.BBtnUusiClick();
        w.EdtAsNo()->setText(no.trimmed());
        w.AsNoExit();
        if (!w.RecordLoaded())
            die(u"visitor %1 did not load"_s.arg(no));
        QElapsedTimer t;
        t.start();
        w.visitsPage()->LoadKaynnit();
        visits.push_back(double(t.nsecsElapsed()) / 1e6);
        if (w.visitsPage()->SGKaynnit()->rowCount() < 2)
            die(u"no visits shown for %1"_s.arg(no));
    }
    w.BBtnUusiClick();
    qint64 visitRows = 0;
    {
        QSqlQuery q(db.Database());
        if (q.exec(u"SELECT COUNT(*) FROM TILASTO"_s) && q.next())
            visitRows = q.value(0).toLongLong();
    }

    CustomerStore store(db);
    std::vector<double> saves;
    for (const QString& no : numbers) {
        LoadedCustomer c;
        if (!store.load(no, &c))
            die(u"customer %1 not found"_s.arg(no));
        c.record.huomioitavaa2 = u"bench"_s;
        QElapsedTimer t;
        t.start();
        if (store.save(no, c.record, c.row, c.classes, true, QDateTime::currentDateTime()) !=
            CustomerStore::SaveResult::Saved)
            die(u"save of %1 refused"_s.arg(no));
        saves.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return {median(loads), median(saves), median(visits), visitRows};
}

void bench(const QString& engine, const QString& work, int small, int large, const Pg* pg)
{
    out() << "engine " << engine << Qt::endl;
    const QString base = work + engine + u'-';
    Timing few;
    {
        const QString home = base + QString::number(small) + u'/';
        auto db = prepare(home, small, pg);
        measure(*db, home, small); // warm-up
        few = measure(*db, home, small);
    }
    const QString home = base + QString::number(large) + u'/';
    auto db = prepare(home, large, pg);
    measure(*db, home, large);
    const Timing many = measure(*db, home, large);
    out() << u"  %1 customers: load %2 ms, save %3 ms"_s.arg(small)
                 .arg(few.load, 0, 'f', 3)
                 .arg(few.save, 0, 'f', 3)
          << Qt::endl;
    out() << u"customer %1: load %2 ms, save %3 ms, load growth %4, save growth %5"_s.arg(engine)
                 .arg(many.load, 0, 'f', 3)
                 .arg(many.save, 0, 'f', 3)
                 .arg(many.load / few.load, 0, 'f', 2)
                 .arg(many.save / few.save, 0, 'f', 2)
          << Qt::endl;
    out() << u"visits %1: %2 visit rows %3 ms, %4 visit rows %5 ms, growth %6"_s.arg(engine)
                 .arg(few.visitRows)
                 .arg(few.visits, 0, 'f', 3)
                 .arg(many.visitRows)
                 .arg(many.visits, 0, 'f', 3)
                 .arg(many.visits / few.visits, 0, 'f', 2)
          << Qt::endl;
}
int run(const QApplication& app)
{
    const Args args(app);
    const int large = args.number(u"--customers"_s, 1000000);
    const int small = args.number(u"--small"_s, 10000);
    forEachEngine(args, u"pg"_s, [&](const QString& engine, const Pg* pg) {
        bench(engine, args.work(), small, large, pg);
    });
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return guardedMain("bench_customer", [&] { return run(app); });
}
