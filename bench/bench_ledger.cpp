// Send ledger benchmark: a send run of 100 lists x 100 recipients to the fast local SMTP sink
// (bench_smtp_sink) with no pause between lists, with the send ledger and without it, the two
// alternating, medians, on SQLite and on a local PostgreSQL cluster. Prints figures, asserts
// nothing.
//
//   bench_ledger [--engine sqlite|postgres|both] [--lists N] [--recipients N] [--runs N]
//                [--work DIR]
//
// Prints `ledger <engine>: with <ms> ms, without <ms> ms, ratio <x>`. Each timed run is a whole
// send run from Start to its closing lines: per list a connection, one message of 100 RCPT TO,
// QUIT and a log file; with the ledger also the run row, the recipient rows of each list, the
// in-flight mark before each final "." and the states after its reply.
#include "benchdb.h"

#include "db/bulkinsert.h"
#include "db/dbengine.h"
#include "db/transaction.h"
#include "mail/mailsendrun.h"
#include "mail/mailstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>

using namespace Qt::StringLiterals;
using namespace bench;

namespace {

class Sink
{
public:
    quint16 start()
    {
        m_process.setProgram(QStringLiteral(TAVOLIN_BINARY_DIR "/bin/bench_smtp_sink"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            die(u"cannot start bench_smtp_sink"_s);
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                die(u"bench_smtp_sink gave no port"_s);
        }
        return quint16(m_process.readLine().trimmed().mid(5).toUInt());
    }
    ~Sink()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

private:
    QProcess m_process;
};

// A fresh database in `home` with `lists` address lists of `recipients` each, all ticked for
// template "T".
std::unique_ptr<TDbEng> prepareLists(const QString& home, int lists, int recipients, const Pg* pg)
{
    QDir(home + u"data"_s).removeRecursively();
    writeIni(home, pg ? u"bench_ledger"_s : u"LEDGER"_s, pg);
    if (pg) {
        // A database left by an earlier run goes first.
        QProcess drop;
        drop.start(u"dropdb"_s, {u"-h"_s, pg->host, u"-p"_s, pg->port, u"-U"_s, pg->user,
                                 u"--if-exists"_s, u"bench_ledger"_s});
        drop.waitForFinished(-1);
    }
    runAdmin({u"init"_s, u"--home"_s, home}, "bench\nBench\nbench\n");
    auto db = connectTo(home);
    QStringList names;
    {
        TDbTransaction tx(*db);
        TBulkInsert rows(*db, u"EMAILOS"_s);
        for (int l = 0; l < lists; ++l) {
            const QString name = u"L%1"_s.arg(l, 3, 10, QChar(u'0'));
            names << name;
            for (int r = 0; r < recipients; ++r)
                rows.Add(
                    {name, u"j%1.l%2@example.com"_s.arg(r, 4, 10, QChar(u'0')).arg(l), QString()});
        }
        rows.Flush();
        tx.Commit();
    }
    mailstore::SaveTemplate(db.get(),
                            {u"T"_s, u"Kevään aukioloajat"_s, QString(),
                             u"Hei!\r\n\r\nSali on auki ma–pe 6–22.\r\nTervetuloa!"_s},
                            names);
    return db;
}

// One whole send run; its time in milliseconds.
double sendOnce(TDbEng* db, quint16 port, bool ledger, const QString& logDir)
{
    TMailSendRun run(db);
    run.setUseLedger(ledger);
    run.setLogDir(logDir);
    run.setMaxCountSource([] { return u"100000"_s; });
    run.setTimeBetweenSource([] { return u"0"_s; });
    MailSendValues v;
    v.templateId = u"T"_s;
    v.subject = u"Kevään aukioloajat"_s;
    v.messageLines = {u"Hei!"_s, QString(), u"Sali on auki ma–pe 6–22."_s, u"Tervetuloa!"_s};
    v.server = u"127.0.0.1:"_s + QString::number(port);
    v.replyAddress = u"posti@sali.example"_s;
    v.fromName = u"Kuntosali Äijä Oy"_s;
    v.toName = u"Kuntosaliasiakas"_s;
    v.user = u"bench"_s;
    v.retryWaits = {};
    QEventLoop loop;
    bool allAccepted = false;
    QObject::connect(&run, &TMailSendRun::finished, &loop, [&](bool all) {
        allAccepted = all;
        loop.quit();
    });
    QObject::connect(&run, &TMailSendRun::failed, &loop, [&](const QString& text) {
        loop.quit();
        die(u"the run failed: "_s + text);
    });
    QElapsedTimer t;
    t.start();
    if (!run.Start(v))
        die(u"nothing to send"_s);
    loop.exec();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (!allAccepted)
        die(u"not every recipient was accepted"_s);
    return ms;
}

void bench(const QString& engine, const QString& work, int lists, int recipients, int runs,
           const Pg* pg)
{
    const QString home = work + u"ledger-"_s + engine + u'/';
    out() << "  preparing " << lists << " lists of " << recipients << " in " << home << Qt::endl;
    auto db = prepareLists(home, lists, recipients, pg);
    const QString logDir = home + u"logs/"_s;
    QDir(logDir).removeRecursively();
    QDir().mkpath(logDir);
    Sink sink;
    const quint16 port = sink.start();
    // One of each first, untimed: connections, caches and statements warm.
    sendOnce(db.get(), port, true, logDir);
    sendOnce(db.get(), port, false, logDir);
    std::vector<double> with, without;
    for (int i = 0; i < runs; ++i) {
        // Alternating, and each pair in turned order, so drift hits both alike.
        if (i % 2 == 0) {
            with.push_back(sendOnce(db.get(), port, true, logDir));
            without.push_back(sendOnce(db.get(), port, false, logDir));
        } else {
            without.push_back(sendOnce(db.get(), port, false, logDir));
            with.push_back(sendOnce(db.get(), port, true, logDir));
        }
        QDir(logDir).removeRecursively();
        QDir().mkpath(logDir);
    }
    const double w = median(with);
    const double wo = median(without);
    out() << u"ledger %1: with %2 ms, without %3 ms, ratio %4"_s.arg(engine)
                 .arg(w, 0, 'f', 0)
                 .arg(wo, 0, 'f', 0)
                 .arg(w / wo, 0, 'f', 2)
          << Qt::endl;
}

int run(const QCoreApplication& app)
{
    const Args args(app);
    const int lists = args.number(u"--lists"_s, 100);
    const int recipients = args.number(u"--recipients"_s, 100);
    const int runs = args.number(u"--runs"_s, 7);
    forEachEngine(args, u"pg-ledger"_s, [&](const QString& engine, const Pg* pg) {
        bench(engine, args.work(), lists, recipients, runs, pg);
    });
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return guardedMain("bench_ledger", [&] { return run(app); });
}
