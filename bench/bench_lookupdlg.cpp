// The customer lookup on 1,000 and on 1,000,000 customers, on SQLite and on PostgreSQL:
// the time from Execute to the first rows painted, and from a typed letter to the narrowed rows
// painted. Medians of several runs, offscreen, in this process.
//
//   bench_lookupdlg [rows...]      default 1000 1000000
// PostgreSQL needs a cluster: tests/support/pgcluster.sh start STATE, then TAVOLIN_PG_STATE=STATE.

#include "components/fhaku.h"
#include "components/lookup.h"
#include "components/wdef.h"
#include "db/bulkinsert.h"
#include "db/dbengine.h"
#include "db/transaction.h"
#include "testdb.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

// Notes when the grid's rows have been painted.
class PaintWatch : public QObject
{
public:
    // Incremented on each paint event the watched object sees; measure() compares it before and
    // after a keystroke to tell whether the grid repainted.
    int paints = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // The base filter runs first and its result is returned unchanged, so counting never stops
        // a paint from reaching the viewport.
        const bool r = QObject::eventFilter(o, e);
        if (e->type() == QEvent::Paint)
            ++paints;
        return r;
    }
};

// The whole register is loaded in one transaction; seed 4242 makes a given row count give the same
// names on every run, drawn from 35 surnames and 14 first names, with numbers 1 to rows passed
// through PadAsNo.
void fill(TDbEng& db, qint64 rows)
{
    static const char* surnames[] = {
        "Korhonen",    "Virtanen",  "Mäkinen",  "Nieminen",   "Mäkelä",   "Hämäläinen",
        "Laine",       "Heikkinen", "Koskinen", "Järvinen",   "Lehtonen", "Lehtinen",
        "Saarinen",    "Salminen",  "Heinonen", "Niemi",      "Heikkilä", "Kinnunen",
        "Salonen",     "Turunen",   "Salo",     "Laitinen",   "Tuominen", "Rantanen",
        "Karjalainen", "Jokinen",   "Mattila",  "Savolainen", "Lahtinen", "Ahonen",
        "Kärkkäinen",  "Öhman",     "Åberg",    "Väisänen",   "Ylönen"};
    static const char* firsts[] = {"Aino",  "Eino", "Helmi", "Juhani", "Liisa",  "Matti", "Onni",
                                   "Sofia", "Timo", "Ville", "Ella",   "Oskari", "Anna",  "Pekka"};
    std::mt19937 rng(4242);
    TDbTransaction tx(db);
    TBulkInsert ins(db, "ASIAKAS");
    for (qint64 i = 1; i <= rows; ++i) {
        const QString name = QString::fromUtf8(surnames[rng() % std::size(surnames)]) + ' ' +
                             QString::fromUtf8(firsts[rng() % std::size(firsts)]);
        ins.Add({PadAsNo(QString::number(i)), "01", name, "00100", "HELSINKI",
                 QString("Kauppakatu %1").arg(rng() % 99 + 1)});
    }
    ins.Flush();
    tx.Commit();
}

// Takes the vector by value so sorting leaves the caller's copy alone; for an even count it
// returns the upper middle (6 values give the fourth smallest), and 0 when empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures
{
    double open = 0;
    double keystroke = 0;
};

// Seven runs each open the dialog with Execute and do their timing inside onShown; the first open
// is dropped, leaving six, and keystrokes are counted only when they caused a paint, so up to 21.
Figures measure(TDbEng* db)
{
    TLookUpDlg l;
    l.SetDatabase(db);
    l.SetTableName("ASIAKAS");
    l.SetLookupDisplay("AsNo;AsNimi;KatuOsoite1");
    l.SetHeaders({"Numero", "Nimi", "Osoite"});
    l.SetLookupField("AsNo");
    l.SetRGNameList({"N&umero", "&Nimi"});
    l.SetIndexList({"AsNo", "AsNimi"});
    l.SetRetFldList({"AsNo", "AsNimi"});
    l.SetFormCaption("Asiakkaan haku");
    l.SetFormWidth(650);

    std::vector<double> opens;
    std::vector<double> keys;
    const QString letters = "kmvshläjöt";
    for (int run = 0; run < 7; ++run) {
        l.SetKeyIndex(1);
        QElapsedTimer clock;
        PaintWatch watch;
        // The clock started just before Execute, so the open time runs from Execute to this forced
        // repaint of the grid.
        l.onShown = [&](TFHaku* d) {
            d->DBLookUp()->viewport()->installEventFilter(&watch);
            // Painted before or at the first pass of the dialog's event loop.
            d->DBLookUp()->viewport()->repaint();
            opens.push_back(clock.nsecsElapsed() / 1e6);
            for (int k = 0; k < 3; ++k) {
                // The field is emptied and pending events are run before the timer starts, so each
                // keystroke's time covers only the narrowing for its own letter.
                d->EdtHaku()->clear();
                QCoreApplication::processEvents();
                // Each run takes three consecutive letters, wrapping at ten: run 0 types k, m, v;
                // run 3 types t, then k, m.
                const QChar c = letters.at((run * 3 + k) % letters.size());
                const int before = watch.paints;
                QElapsedTimer typed;
                typed.start();
                QTest::sendKeyEvent(QTest::Click, d->EdtHaku(), Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
                d->DBLookUp()->viewport()->repaint();
                // A keystroke that produced no paint is left out rather than recorded as a short
                // time.
                if (watch.paints > before)
                    keys.push_back(typed.nsecsElapsed() / 1e6);
            }
            // Closing the dialog lets Execute return, so the next run can begin.
            d->reject();
        };
        clock.start();
        l.Execute();
    }
    // The first open warms the caches of the engine and of Qt; it is not counted.
    opens.erase(opens.begin());
    return {median(opens), median(keys)};
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is made, since the platform is chosen at that point; an explicit
    // setting is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<qint64> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toLongLong());
    if (sizes.empty())
        sizes = {1000, 1000000};

    for (const char* engine : {"sqlite", "postgres"}) {
        // Set before each TestDb is made for this engine.
        qputenv("TAVOLIN_TEST_ENGINE", engine);
        std::vector<Figures> figures;
        bool skipped = false;
        for (qint64 n : sizes) {
            TestDb db;
            // A database that will not open skips the engine for all remaining sizes and its
            // summary line.
            if (!db.open()) {
                std::printf("lookupdlg %s: skipped (%s)\n", engine, qPrintable(db.error()));
                skipped = true;
                break;
            }
            QElapsedTimer fillClock;
            fillClock.start();
            fill(*db.engine(), n);
            const Figures f = measure(db.engine());
            std::printf(
                "lookupdlg %s %lld customers: open %.1f ms, keystroke %.1f ms (fill %.1f s)\n",
                engine, static_cast<long long>(n), f.open, f.keystroke,
                fillClock.elapsed() / 1000.0 - 0.0);
            std::fflush(stdout);
            figures.push_back(f);
        }
        if (skipped || figures.size() < 2)
            continue;
        const Figures& small = figures.front();
        const Figures& large = figures.back();
        // Growth compares the last size given with the first and takes the larger ratio: open 10
        // to 25 ms (2.5) and keystroke 4 to 6 ms (1.5) print 2.50.
        const double growth = std::max(large.open / small.open, large.keystroke / small.keystroke);
        std::printf("lookupdlg %s: open %.1f ms, keystroke %.1f ms, 1k->1M growth %.2f\n", engine,
                    large.open, large.keystroke, growth);
        std::fflush(stdout);
    }
    return 0;
}
