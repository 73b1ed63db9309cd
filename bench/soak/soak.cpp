// Eight workstations on one database: each process draws customer numbers, creates, edits and
// deletes customers, contact persons, memo pages and log entries, edits code table rows and
// parameters, with pauses as a person at the screen makes them, through the same store classes
// the windows use. Each logs every write it tries (soakcheck.h); at the end the logs and the
// database are checked together.
//
//   bench_soak [--engine sqlite|postgres|both] [--seconds 600] [--procs 8] [--work DIR]
//              [--backup-at SECONDS] [--restart-every SECONDS]
//
// Prints `soak <engine>: <ops> ops, <ops/s> ops/s, refused <n>, violations <v>` and each
// violation found. With --backup-at, tavolin-admin backup runs that many seconds into the run,
// while the workstations write; at the end the copy is restored into a new database, whose row
// counts must be those the backup printed and which the checker must find consistent:
// `soak <engine> backup: ... counts equal <yes|no>, violations <v>`. With --restart-every the
// PostgreSQL server is restarted (pg_ctl restart -m fast) that often while the workstations work;
// a write whose answer was lost is logged `unknown` and settled by what the database holds, and
// the run also prints `soak postgres restarts: <n> restarts, <ops> ops, violations <v>, longest
// pause <ms> ms`, the pause being the longest time a workstation went without a completed action.
// The database is made new for every run (tavolin-admin init); PostgreSQL runs on a cluster
// started for the run and removed
// afterwards.
#include "bench/benchdb.h"
#include "components/apperror.h"
#include "components/wdef.h"
#include "customers/customerstore.h"
#include "customers/pagestore.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/field.h"
#include "db/paramstore.h"
#include "db/paramupdate.h"
#include "db/table.h"
#include "soakcheck.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <memory>
#include <random>

using namespace Qt::StringLiterals;
using namespace bench;
using soak::Entry;

namespace {

QString option(const QStringList& args, const QString& name, const QString& fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

// The recent customers are the ones the workstations meet on.
constexpr int kRecentCustomers = 12;
const CustomerClass kClasses[] = {{u"SK1"_s, u"A"_s}, {u"SK2"_s, u"B"_s}, {u"SK3"_s, u"C"_s}};

class Workstation
{
public:
    Workstation(TDbEng& db, int id, quint32 seed, QFile& log)
        : m_db(db), m_customers(db), m_pages(db), m_id(id), m_rng(seed), m_log(log)
    {
    }

    // False when the action met a database that was away.
    bool runOnce()
    {
        // Weights: edits outnumber creates, deletes are rare.
        static const int weights[] = {8, 20, 3, 6, 9, 2, 6, 9, 2, 6, 9, 2, 6, 6};
        int total = 0;
        for (int w : weights)
            total += w;
        int pick = int(m_rng() % quint32(total));
        int op = 0;
        while (pick >= weights[op])
            pick -= weights[op++];
        Entry e;
        bool completed = true;
        try {
            switch (op) {
            case 0:
                createCustomer(e);
                break;
            case 1:
                editCustomer(e);
                break;
            case 2:
                deleteCustomer(e);
                break;
            case 12:
                codeRow(e);
                break;
            case 13:
                parameter(e);
                break;
            default: {
                const int page = (op - 3) / 3;
                const auto kind = page == 0   ? CustomerPagesStore::Page::Persons
                                  : page == 1 ? CustomerPagesStore::Page::Memo
                                              : CustomerPagesStore::Page::ContactLog;
                const int what = (op - 3) % 3;
                if (what == 0)
                    createPage(e, kind);
                else if (what == 1)
                    editPage(e, kind);
                else
                    deletePage(e, kind);
            }
            }
        } catch (...) {
            int code = 0;
            e.message = errorText(std::current_exception(), u"unknown error"_s, &code);
            // The server went away under the write: whether it landed is for the check to see.
            const bool away = code == EDatabaseError::ConnectionLost ||
                              code == EDatabaseError::WriteLost ||
                              code == EDatabaseError::ConnectFailed || m_db.ConnectionBroken();
            e.result = away ? u"unknown"_s : u"error"_s;
            completed = !away;
        }
        if (!e.kind.isEmpty())
            write(e);
        pause(20);
        return completed;
    }

private:
    QString token() { return u"p%1-%2"_s.arg(m_id).arg(++m_seq); }
    void pause(int maxMs) { QThread::msleep(m_rng() % quint32(maxMs)); }
    void write(const Entry& e)
    {
        m_log.write(soak::formatEntry(e).toUtf8() + '\n');
        m_log.flush();
    }

    // One of the recent customers by number; empty while there is none.
    QString pickCustomer()
    {
        const int last = ReadParamInt(m_db, u"AsiNo"_s, false).toInt();
        if (last <= 0)
            return {};
        return QString::number(last - int(m_rng() % quint32(std::min(last, kRecentCustomers))));
    }

    std::optional<QList<CustomerClass>> someClasses()
    {
        if (m_rng() % 2)
            return std::nullopt;
        QList<CustomerClass> classes;
        for (const CustomerClass& c : kClasses) {
            if (m_rng() % 2)
                classes.append(c);
        }
        return classes;
    }

    static QString result(bool accepted) { return accepted ? u"ok"_s : u"refused"_s; }

    void createCustomer(Entry& e)
    {
        const QString no = m_customers.drawNumber();
        write({u"draw"_s, u"draw"_s, no, {}, {}, u"ok"_s});
        CustomerRecord r;
        r.asNimi = u"Soak %1"_s.arg(no);
        r.huomioitavaa1 = token();
        e = {u"customer"_s, u"create"_s, no, {}, r.huomioitavaa1, {}};
        pause(30);
        e.result = result(m_customers.save(PadAsNo(no), r, TRowImage(), someClasses(), m_rng() % 2,
                                           QDateTime::currentDateTime()) ==
                          CustomerStore::SaveResult::Saved);
    }

    void editCustomer(Entry& e)
    {
        const QString no = pickCustomer();
        LoadedCustomer c;
        if (no.isEmpty() || !m_customers.load(PadAsNo(no), &c))
            return;
        e = {u"customer"_s, u"edit"_s, no, c.record.huomioitavaa1, token(), {}};
        CustomerRecord r = c.record;
        r.huomioitavaa1 = e.written;
        r.puhNo = QString::number(m_rng() % 1000000);
        pause(30);
        e.result = result(m_customers.save(PadAsNo(no), r, c.row, someClasses(), m_rng() % 4 == 0,
                                           QDateTime::currentDateTime()) ==
                          CustomerStore::SaveResult::Saved);
    }

    void deleteCustomer(Entry& e)
    {
        const QString no = pickCustomer();
        LoadedCustomer c;
        if (no.isEmpty() || !m_customers.load(PadAsNo(no), &c))
            return;
        e = {u"customer"_s, u"delete"_s, no, c.record.huomioitavaa1, {}, {}};
        pause(30);
        e.result = result(m_customers.remove(PadAsNo(no)));
    }

    static QString kindOf(CustomerPagesStore::Page page)
    {
        switch (page) {
        case CustomerPagesStore::Page::Persons:
            return u"person"_s;
        case CustomerPagesStore::Page::Memo:
            return u"memo"_s;
        case CustomerPagesStore::Page::ContactLog:
            return u"contact"_s;
        }
        return {};
    }

    // The page's token as loaded; false when the row is not there.
    bool loadPage(CustomerPagesStore::Page page, const QString& stored, const QString& number,
                  QString* token, TRowImage* row)
    {
        switch (page) {
        case CustomerPagesStore::Page::Persons: {
            ContactPerson p;
            const bool found = m_pages.loadPerson(stored, number, &p, row);
            *token = p.teksti1;
            return found;
        }
        case CustomerPagesStore::Page::Memo: {
            MemoPage m;
            const bool found = m_pages.loadMemo(stored, number, &m, row);
            *token = m.muistio;
            return found;
        }
        case CustomerPagesStore::Page::ContactLog: {
            ContactEntry c;
            const bool found = m_pages.loadContact(stored, number, &c, row);
            *token = c.muistio;
            return found;
        }
        }
        return false;
    }

    CustomerPagesStore::SaveResult savePage(CustomerPagesStore::Page page, const QString& stored,
                                            const QString& number, const QString& token,
                                            const TRowImage& row)
    {
        const QDateTime now = QDateTime::currentDateTime();
        switch (page) {
        case CustomerPagesStore::Page::Persons:
            return m_pages.savePerson(
                stored, {.yhNo = number, .nimi = u"Henkilö %1"_s.arg(m_id), .teksti1 = token}, row);
        case CustomerPagesStore::Page::Memo:
            return m_pages.saveMemo(
                stored, {.no = number, .aika = now, .tunnus = u"soak"_s, .muistio = token}, row);
        case CustomerPagesStore::Page::ContactLog:
            return m_pages.saveContact(
                stored, {.no = number, .aika = now, .tunnus = u"soak"_s, .muistio = token}, row);
        }
        return {};
    }

    // A page row is worked on only while its customer is shown, as in the customer window.
    void createPage(Entry& e, CustomerPagesStore::Page page)
    {
        const QString no = pickCustomer();
        if (no.isEmpty() || m_customers.customerName(PadAsNo(no)).isEmpty())
            return;
        e = {kindOf(page), u"create"_s, no + u"/?"_s, {}, token(), {}};
        pause(30);
        const auto saved = savePage(page, PadAsNo(no), QString(), e.written, TRowImage());
        e.key = no + u'/' + saved.number;
        e.result = result(saved.saved);
    }

    // A number of one of the customer's rows, the newest most often; empty when none.
    QString pickRow(CustomerPagesStore::Page page, const QString& stored)
    {
        const int next = m_pages.nextNumber(page, stored).toInt();
        if (next <= 1)
            return {};
        return QString::number(next - 1 - int(m_rng() % quint32(std::min(next - 1, 4))));
    }

    void editPage(Entry& e, CustomerPagesStore::Page page)
    {
        const QString no = pickCustomer();
        if (no.isEmpty() || m_customers.customerName(PadAsNo(no)).isEmpty())
            return;
        const QString stored = PadAsNo(no);
        const QString number = pickRow(page, stored);
        QString read;
        TRowImage row;
        if (number.isEmpty() || !loadPage(page, stored, number, &read, &row))
            return;
        e = {kindOf(page), u"edit"_s, no + u'/' + number, read, token(), {}};
        pause(30);
        e.result = result(savePage(page, stored, number, e.written, row).saved);
    }

    void deletePage(Entry& e, CustomerPagesStore::Page page)
    {
        const QString no = pickCustomer();
        if (no.isEmpty())
            return;
        const QString stored = PadAsNo(no);
        const QString number = pickRow(page, stored);
        QString read;
        TRowImage row;
        if (number.isEmpty() || !loadPage(page, stored, number, &read, &row))
            return;
        e = {kindOf(page), u"delete"_s, no + u'/' + number, read, {}, {}};
        pause(30);
        e.result = result(m_pages.remove(page, stored, number));
    }

    // A class of the classification, as its code table editor saves it: compare-and-write on the
    // row as loaded, a new code only while it is free.
    void codeRow(Entry& e)
    {
        const QString code = u"SK%1"_s.arg(1 + m_rng() % 3);
        TRowImage row;
        QString read;
        {
            TTable t(&m_db, u"LUOKAT01"_s);
            t.SetIndexFieldNames(u"Koodi"_s);
            t.Open();
            if (t.FindKey({code})) {
                row = t.RowImage();
                read = t.FieldByName(u"Selite"_s)->AsString();
            }
            t.Close();
        }
        e = {u"code"_s, row.IsValid() ? u"edit"_s : u"create"_s, code, read, token(), {}};
        pause(30);
        TTable t(&m_db, u"LUOKAT01"_s);
        t.SetIndexFieldNames(u"Koodi"_s);
        t.Open();
        if (row.IsValid()) {
            t.EditRow(row);
        } else {
            t.Append();
            t.FieldByName(u"Koodi"_s)->SetAsString(code);
            t.FieldByName(u"Monivalinta"_s)->SetAsBoolean(true);
        }
        t.FieldByName(u"Selite"_s)->SetAsString(e.written);
        const bool saved = t.PostIfUnchanged();
        if (!saved)
            t.Cancel();
        t.Close();
        e.result = result(saved);
    }

    void parameter(Entry& e)
    {
        const QString key = u"SOAKP%1"_s.arg(1 + m_rng() % 3);
        const StoredParam stored = readParamRow(m_db, key);
        const ParamAsLoaded loaded{stored.found, stored.number.value_or(0), 0};
        e = {u"param"_s, stored.found ? u"edit"_s : u"create"_s, key, stored.text, token(), {}};
        pause(30);
        e.result = result(writeParamIfUnchanged(m_db, key, loaded, loaded.number + 1, e.written));
    }

    TDbEng& m_db;
    CustomerStore m_customers;
    CustomerPagesStore m_pages;
    int m_id;
    std::mt19937 m_rng;
    QFile& m_log;
    int m_seq = 0;
};

int worker(const QStringList& args)
{
    const int id = option(args, u"--worker"_s, u"0"_s).toInt();
    QFile log(option(args, u"--log"_s, {}));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        die(u"cannot write "_s + log.fileName());
    auto db = connectTo(option(args, u"--home"_s, {}));
    Workstation w(*db, id, option(args, u"--seed"_s, u"1"_s).toUInt(), log);
    QDeadlineTimer until(qint64(option(args, u"--seconds"_s, u"600"_s).toDouble() * 1000));
    QElapsedTimer sinceDone;
    sinceDone.start();
    qint64 longestPause = 0;
    while (!until.hasExpired()) {
        if (w.runOnce()) {
            longestPause = std::max(longestPause, sinceDone.restart());
        }
    }
    // A workstation that never got going again after a restart shows here.
    longestPause = std::max(longestPause, sinceDone.elapsed());
    QFile pauseFile(log.fileName() + u".pause"_s);
    if (!pauseFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        die(u"cannot write "_s + pauseFile.fileName());
    pauseFile.write(QByteArray::number(longestPause));
    return 0;
}

// tavolin-admin's standard output, line by line; a failure ends the run.
QStringList adminLines(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(adminPath(), args);
    if (!p.waitForStarted())
        die(u"cannot start "_s + adminPath());
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        die(u"tavolin-admin %1 failed: %2"_s.arg(args.join(u' '), text));
    return text.split(u'\n');
}

// The "rows TABLE N" lines of a backup or a restore.
QStringList rowLines(const QStringList& lines)
{
    QStringList rows;
    for (const QString& line : lines) {
        if (line.startsWith("rows "_L1))
            rows << line;
    }
    return rows;
}

struct SoakBackup
{
    QString file;
    QStringList rows;
    double at = 0;
};

// A backup of the soak's database once `at` seconds of the run have passed.
SoakBackup backupDuring(const QString& home, const Pg* pg, const QElapsedTimer& clock, int at)
{
    while (clock.elapsed() < qint64(at) * 1000)
        QThread::msleep(50);
    SoakBackup b;
    b.at = clock.elapsed() / 1000.0;
    b.file = home + (pg ? u"soak-backup.dump"_s : u"soak-backup.sqlite"_s);
    QFile::remove(b.file);
    b.rows = rowLines(adminLines({u"backup"_s, b.file, u"--home"_s, home}));
    return b;
}

// The backup restored into a new database of its own program directory, counted and checked.
void checkBackup(const QString& engine, const QString& home, const Pg* pg, const SoakBackup& b,
                 const QList<Entry>& entries)
{
    const QString restoredHome = home + u"restored/"_s;
    QDir(restoredHome).removeRecursively();
    const QString alias = pg ? u"soak_restored"_s : u"SOAK"_s;
    writeIni(restoredHome, alias, pg);
    const QString target = pg ? alias : restoredHome + u"data/SOAK.sqlite"_s;
    const QStringList restored =
        rowLines(adminLines({u"restore"_s, b.file, u"--into"_s, target, u"--home"_s, home}));
    auto db = connectTo(restoredHome);
    const QList<soak::Violation> violations = soak::checkSnapshot(*db, entries);
    qint64 rows = 0;
    for (const QString& line : b.rows)
        rows += line.section(u' ', 2, 2).toLongLong();
    const bool equal = !b.rows.isEmpty() && restored == b.rows;
    out() << "soak " << engine << " backup: taken at " << QString::number(b.at, 'f', 1) << " s, "
          << rows << " rows in " << b.rows.size() << " tables, restored counts equal "
          << (equal ? "yes" : "no") << ", violations " << violations.size() + (equal ? 0 : 1)
          << Qt::endl;
    for (qsizetype i = 0; i < violations.size() && i < 40; ++i)
        out() << "  " << soak::kindName(violations[i].kind) << ": " << violations[i].text
              << Qt::endl;
}

void soakOn(const QString& engine, const QString& work, int seconds, int procs, const Pg* pg,
            int backupAt, int restartEvery)
{
    const QString home = work + u"soak-%1/"_s.arg(engine);
    QDir(home).removeRecursively();
    writeIni(home, pg ? u"soak"_s : u"SOAK"_s, pg);
    runAdmin({u"init"_s, u"--home"_s, home}, "bench\nBench\nbench\n");
    {
        auto db = connectTo(home);
        WriteParam(*db, u"AsiNo"_s, 0, std::nullopt, u"Asiakasnumero"_s);
    }
    QList<QProcess*> children;
    QStringList logs;
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= procs; ++i) {
        auto* p = new QProcess;
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        logs << home + u"workstation%1.log"_s.arg(i);
        p->start(QCoreApplication::applicationFilePath(),
                 {u"--worker"_s, QString::number(i), u"--home"_s, home, u"--log"_s, logs.last(),
                  u"--seconds"_s, QString::number(seconds), u"--seed"_s,
                  QString::number(std::random_device{}())});
        children << p;
    }
    SoakBackup taken;
    if (backupAt > 0)
        taken = backupDuring(home, pg, clock, backupAt);
    // The server restarts under the workstations, as often as asked, until they are done.
    int restarts = 0;
    if (pg && restartEvery > 0) {
        QDeadlineTimer next(qint64(restartEvery) * 1000);
        const auto running = [&] {
            return std::any_of(children.cbegin(), children.cend(),
                               [](QProcess* p) { return p->state() != QProcess::NotRunning; });
        };
        while (running()) {
            if (!next.hasExpired()) {
                for (QProcess* p : children) {
                    if (p->state() != QProcess::NotRunning) {
                        p->waitForFinished(int(std::min<qint64>(next.remainingTime(), 1000)));
                        break;
                    }
                }
                continue;
            }
            QString why;
            if (!testenv::restartPgServer(pg->state, &why))
                die(why);
            ++restarts;
            next.setRemainingTime(qint64(restartEvery) * 1000);
        }
    }
    int failed = 0;
    for (QProcess* p : children) {
        p->waitForFinished(-1);
        if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
            ++failed;
        delete p;
    }
    const double elapsed = clock.elapsed() / 1000.0;
    QList<Entry> entries;
    for (const QString& f : std::as_const(logs)) {
        QString error;
        if (!soak::readLog(f, &entries, &error))
            die(error);
    }
    qint64 ops = 0;
    qint64 refused = 0;
    for (const Entry& e : std::as_const(entries)) {
        if (e.kind == "draw"_L1)
            continue;
        ++ops;
        if (e.result == "refused"_L1)
            ++refused;
    }
    qint64 longestPause = 0;
    for (const QString& f : std::as_const(logs)) {
        QFile pauseFile(f + u".pause"_s);
        if (pauseFile.open(QIODevice::ReadOnly))
            longestPause = std::max(longestPause, pauseFile.readAll().trimmed().toLongLong());
    }
    auto db = connectTo(home);
    const QList<soak::Violation> violations = soak::check(*db, entries);
    out() << "soak " << engine << ": " << ops << " ops, " << qRound(ops / elapsed)
          << " ops/s, refused " << refused << ", violations " << violations.size() + failed
          << Qt::endl;
    if (pg && restartEvery > 0)
        out() << "soak " << engine << " restarts: " << restarts << " restarts, " << ops
              << " ops, violations " << violations.size() + failed << ", longest pause "
              << longestPause << " ms" << Qt::endl;
    if (failed)
        out() << "  " << failed << " workstation(s) ended abnormally" << Qt::endl;
    for (qsizetype i = 0; i < violations.size() && i < 40; ++i)
        out() << "  " << soak::kindName(violations[i].kind) << ": " << violations[i].text
              << Qt::endl;
    if (backupAt > 0)
        checkBackup(engine, home, pg, taken, entries);
}

int run(const QCoreApplication& app)
{
    if (app.arguments().contains(u"--worker"_s))
        return worker(app.arguments());
    const Args args(app);
    const int seconds = args.number(u"--seconds"_s, 600);
    const int procs = args.number(u"--procs"_s, 8);
    const int backupAt = args.text(u"--backup-at"_s, u"0"_s).toInt();
    const int restartEvery =
        args.text(u"--restart-every"_s, {}).isEmpty() ? 0 : args.number(u"--restart-every"_s, 1);
    forEachEngine(args, u"soak-pg"_s, [&](const QString& engine, const Pg* pg) {
        soakOn(engine, args.work(), seconds, procs, pg, backupAt, restartEvery);
    });
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return guardedMain("bench_soak", [&] { return run(app); });
}
