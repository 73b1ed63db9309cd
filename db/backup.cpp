/*
 * Backs up, restores, checks and replaces the program's database, which is either a SQLite file or
 * a PostgreSQL database, and keeps the time of the last backup. SQLite goes through the engine's
 * online backup on its own handles: it copies into a freshly created file and verifies the copy by
 * integrity check and per-table row counts. PostgreSQL runs pg_dump and pg_restore as child
 * processes, dumps from a snapshot exported by a cloned connection, and checks the archive's table
 * of contents and the restored rows. A restore always goes to a new target, and replaceWith swaps
 * it in only when no other process or session uses the database. Failures raise EDatabaseError
 * through fail; backupTo and restoreInto remove a half-written file before passing the error on.
 */
#include "db/backup.h"

#include "config/filemode.h"
#include "config/settings.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/paramstore.h"
#include "db/paramupdate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace backup {

namespace {

// A pg_dump or pg_restore that has written nothing for this long is taken as stuck.
constexpr int kToolTimeoutMs = 6 * 60 * 60 * 1000;
// Pages copied per step of the SQLite backup: small enough for a smooth progress bar.
constexpr int kPagesPerStep = 256;

[[noreturn]] void fail(const QString& text)
{
    // Every error raised here has the General code.
    throw EDatabaseError(EDatabaseError::General, text);
}

QString stamp(const QDateTime& when)
{
    // The fixed-width stamp makes name order equal to time order, which backupsIn and prune rely
    // on.
    return when.toString(u"yyyyMMdd-HHmmss"_s);
}

void report(const Progress& progress, int percent, const QString& stage)
{
    // A null callback is skipped.
    if (progress)
        progress(percent, stage);
}

void sortCounts(QList<TableCount>* counts)
{
    // Sorting by the upper-cased names lets count lists from different sources be compared element
    // by element, as restoreInto does.
    std::sort(counts->begin(), counts->end(),
              [](const TableCount& a, const TableCount& b) { return a.table < b.table; });
}

// ---------------------------------------------------------------- SQLite

// One handle of the engine's own interface: the online backup is not reachable through the
// driver.
class SqliteFile
{
public:
    SqliteFile(QString path, int flags) : m_path(std::move(path))
    {
        const int rc =
            sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_handle, flags, nullptr);
        if (rc != SQLITE_OK) {
            // The engine hands out a handle even when it fails; no destructor will close it.
            const QString why = errorText(rc);
            sqlite3_close_v2(m_handle);
            fail(u"Cannot open %1: %2"_s.arg(m_path, why));
        }
        // A locked file is retried for up to 30 seconds before the engine reports busy.
        sqlite3_busy_timeout(m_handle, 30000);
    }
    ~SqliteFile() { sqlite3_close_v2(m_handle); }
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    sqlite3* handle() const { return m_handle; }

    QString errorText(int rc) const
    {
        // With no handle, only the result code's generic text is available.
        return m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle))
                        : QString::fromUtf8(sqlite3_errstr(rc));
    }

    void exec(const char* sql) const
    {
        const int rc = sqlite3_exec(m_handle, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            fail(u"%1: %2"_s.arg(m_path, errorText(rc)));
    }

    // The first column of every row of `sql`.
    QStringList column(const QString& sql) const
    {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray text = sql.toUtf8();
        int rc = sqlite3_prepare_v2(m_handle, text.constData(), int(text.size()), &stmt, nullptr);
        if (rc != SQLITE_OK)
            fail(u"%1: %2"_s.arg(m_path, errorText(rc)));
        QStringList out;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            // A null value becomes an empty string.
            out << QString::fromUtf8(value ? value : "");
        }
        sqlite3_finalize(stmt);
        // The statement is finalized before the result is judged. Any end other than SQLITE_DONE
        // is an error.
        if (rc != SQLITE_DONE)
            fail(u"%1: %2"_s.arg(m_path, errorText(rc)));
        return out;
    }

private:
    QString m_path;
    sqlite3* m_handle = nullptr;
};

QString quoteIdent(const QString& name)
{
    QString inner = name;
    inner.replace(u'"', u"\"\""_s);
    return u'"' + inner + u'"';
}

// integrity_check, then every table's rows. Read only: a check never changes what it checks.
QList<TableCount> checkSqliteFile(const QString& path)
{
    const SqliteFile file(path, SQLITE_OPEN_READONLY);
    const QStringList integrity = file.column(u"PRAGMA integrity_check"_s);
    // Anything but a single "ok" row fails. At most five of the reported problems go into the
    // message.
    if (integrity != QStringList{u"ok"_s})
        fail(
            u"The integrity check of %1 failed: %2"_s.arg(path, integrity.mid(0, 5).join(u"; "_s)));
    QList<TableCount> counts;
    const QStringList tables = file.column(
        u"SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'"_s);
    for (const QString& table : tables) {
        const QStringList n = file.column(u"SELECT COUNT(*) FROM %1"_s.arg(quoteIdent(table)));
        // Upper-cased to match the names that pgCounts and countRows produce.
        counts.append({table.toUpper(), n.value(0).toLongLong()});
    }
    sortCounts(&counts);
    return counts;
}

// Copies every page of `from` into `to` with the engine's online backup. The caller holds a read
// transaction on `from`, so all steps read one snapshot and writers elsewhere never restart it.
void copyPages(const SqliteFile& from, const SqliteFile& to, const QString& toPath,
               const Progress& progress, const QString& stage)
{
    sqlite3_backup* b = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
    if (!b)
        fail(u"Cannot write %1: %2"_s.arg(toPath, to.errorText(SQLITE_ERROR)));
    int rc = SQLITE_OK;
    int busy = 0;
    do {
        rc = sqlite3_backup_step(b, kPagesPerStep);
        const int total = sqlite3_backup_pagecount(b);
        const int left = sqlite3_backup_remaining(b);
        // Percent of pages copied: with 1000 pages and 744 left, the result is 25. qint64 keeps
        // the multiplication by 100 from overflowing.
        if (total > 0)
            report(progress, int(qint64(total - left) * 100 / total), stage);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            // The copy's own file is busy only while another program has it open.
            if (++busy > 600)
                break;
            sqlite3_sleep(50);
        }
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // Called on every path, so the backup object is released even after a failure.
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        fail(u"Cannot write %1: %2"_s.arg(toPath, QString::fromUtf8(sqlite3_errstr(rc))));
}

// The copy made as a new file with the mode for its folder before the engine opens it, then
// filled from `from`; without WAL, so it is one file to keep or carry away.
void sqliteCopy(const QString& fromPath, const QString& toPath, bool snapshot,
                const Progress& progress, const QString& stage)
{
    const SqliteFile from(fromPath, snapshot ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    if (snapshot) {
        // A deferred BEGIN takes no lock; the read that follows starts the read transaction that
        // keeps one snapshot for the whole copy.
        from.exec("BEGIN");
        from.column(u"SELECT COUNT(*) FROM sqlite_master"_s);
    }
    QString error;
    if (!filemode::createEmpty(toPath, &error))
        fail(error);
    {
        const SqliteFile to(toPath, SQLITE_OPEN_READWRITE);
        copyPages(from, to, toPath, progress, stage);
        // The copy is switched to the DELETE journal, so no -wal file belongs to it.
        to.exec("PRAGMA journal_mode=DELETE");
    }
    // On a failure the open transaction ends when `from` is closed by its destructor.
    if (snapshot)
        from.exec("COMMIT");
}

// ---------------------------------------------------------------- PostgreSQL

QString pgIdent(const QString& name)
{
    return quoteIdent(name);
}

int serverMajor(TDbEng& db)
{
    QSqlQuery q(db.Database());
    if (!q.exec(u"SHOW server_version_num"_s) || !q.next())
        fail(u"Cannot read the server's version: %1"_s.arg(q.lastError().text()));
    // The number holds the major version times 10000 plus the rest, so a value like 123456 gives
    // 12.
    return q.value(0).toInt() / 10000;
}

// The client program `name` of at least the server's major version.
QString pgTool(const QString& name, int neededMajor)
{
    const QString package = u"postgresql-client"_s;
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        fail(u"%1 was not found; install the package %2 (version %3 or later)"_s.arg(name, package)
                 .arg(neededMajor));
    QProcess p;
    p.start(path, {u"--version"_s});
    p.waitForFinished(60000);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // Takes the number that follows the closing parenthesis in the output. For example, "pg_dump
    // (PostgreSQL) 12.3" gives 12.
    static const QRegularExpression version(u"\\)\\s+(\\d+)"_s);
    const QRegularExpressionMatch m = version.match(text);
    if (!m.hasMatch())
        fail(u"%1 did not tell its version; install the package %2 (version %3 or later)"_s
                 .arg(path, package)
                 .arg(neededMajor));
    const int major = m.captured(1).toInt();
    // A tool older than the server is refused; the same or a newer major version is accepted.
    if (major < neededMajor)
        fail(u"%1 is version %2, older than the server (version %3); install the package "
             "%4-%3"_s.arg(path)
                 .arg(major)
                 .arg(neededMajor)
                 .arg(package));
    return path;
}

// The client's connection in its environment: the password never shows in a process list.
QProcessEnvironment pgEnvironment(TDbEng& db, const QString& database)
{
    // Starts from the program's own environment. A PG variable the engine has no value for stays
    // as inherited.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!db.Host().isEmpty())
        env.insert(u"PGHOST"_s, db.Host());
    if (db.Port() > 0)
        env.insert(u"PGPORT"_s, QString::number(db.Port()));
    if (!db.UserName().isEmpty())
        env.insert(u"PGUSER"_s, db.UserName());
    const QString password = db.Database().password();
    if (!password.isEmpty())
        env.insert(u"PGPASSWORD"_s, password);
    if (!db.SslMode().isEmpty()) {
        env.insert(u"PGSSLMODE"_s, db.SslMode());
        if (!db.Settings().sslRootCert.isEmpty())
            env.insert(u"PGSSLROOTCERT"_s,
                       resolveDir(db.Settings().programDir, db.Settings().sslRootCert));
    }
    // The database is always set, overriding any inherited value.
    env.insert(u"PGDATABASE"_s, database);
    env.insert(u"PGAPPNAME"_s, u"tavolin-admin"_s);
    return env;
}

struct ToolRun
{
    bool ok = false;
    QString out;
    QString err;
};

ToolRun runTool(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ToolRun r;
    // A program that cannot start gives ok false with Qt's error text.
    if (!p.waitForStarted()) {
        r.err = p.errorString();
        return r;
    }
    p.closeWriteChannel();
    p.waitForFinished(kToolTimeoutMs);
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    // ok only for a normal exit with code 0.
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    // An empty standard error is replaced by the exit code, so a failure message is never blank.
    if (!r.ok && r.err.isEmpty())
        r.err = u"exit code %1"_s.arg(p.exitCode());
    return r;
}

QList<TableCount> pgCounts(const QSqlDatabase& conn)
{
    QSqlQuery q(conn);
    if (!q.exec(u"SELECT tablename FROM pg_tables WHERE schemaname = current_schema() "
                "ORDER BY tablename"_s))
        fail(u"Cannot list the tables: %1"_s.arg(q.lastError().text()));
    QStringList tables;
    while (q.next())
        tables << q.value(0).toString();
    QList<TableCount> counts;
    for (const QString& t : std::as_const(tables)) {
        // The one query object is reused; the table names were all read out before.
        if (!q.exec(u"SELECT COUNT(*) FROM %1"_s.arg(pgIdent(t))) || !q.next())
            fail(u"Cannot count the rows of %1: %2"_s.arg(t, q.lastError().text()));
        counts.append({t.toUpper(), q.value(0).toLongLong()});
    }
    sortCounts(&counts);
    return counts;
}

// pg_restore reads the whole table of contents; every counted table must have its data there.
void checkDump(TDbEng& db, const QString& file, const QList<TableCount>& counts, int major)
{
    const ToolRun list = runTool(pgTool(u"pg_restore"_s, major), {u"--list"_s, file},
                                 pgEnvironment(db, db.DatabaseName()));
    if (!list.ok)
        fail(u"pg_restore cannot read %1: %2"_s.arg(file, list.err));
    for (const TableCount& c : counts) {
        const QRegularExpression data(
            u"TABLE DATA \\S+ %1 "_s.arg(QRegularExpression::escape(c.table.toLower())));
        if (!list.out.contains(data))
            fail(u"%1 holds no data of table %2"_s.arg(file, c.table));
    }
}

Result pgBackup(TDbEng& db, const QString& file, const Progress& progress)
{
    const int major = serverMajor(db);
    const QString pgDump = pgTool(u"pg_dump"_s, major);
    // A transaction of our own: its snapshot is what pg_dump reads, so the counts are the copy's.
    const std::unique_ptr<TDbEng> snap = db.CloneConnection();
    QSqlQuery q(snap->Database());
    // REPEATABLE READ makes the counts and the exported snapshot see one state of the database.
    if (!q.exec(u"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"_s))
        fail(u"Cannot begin the backup's transaction: %1"_s.arg(q.lastError().text()));
    // pg_dump attaches to this snapshot with --snapshot, so it dumps exactly what pgCounts counts.
    // The transaction must stay open until the dump ends, which is why COMMIT comes after it.
    if (!q.exec(u"SELECT pg_export_snapshot()"_s) || !q.next())
        fail(u"Cannot export the backup's snapshot: %1"_s.arg(q.lastError().text()));
    const QString snapshot = q.value(0).toString();
    report(progress, -1, u"lasketaan rivit"_s);
    Result r;
    r.target = file;
    r.counts = pgCounts(snap->Database());
    QString error;
    // The file is created empty first; pg_dump then writes into it.
    if (!filemode::createEmpty(file, &error))
        fail(error);
    report(progress, -1, u"kopioidaan"_s);
    const ToolRun dump =
        runTool(pgDump, {u"--format=custom"_s, u"--snapshot="_s + snapshot, u"--file="_s + file},
                pgEnvironment(db, db.DatabaseName()));
    // Ends the snapshot whatever the dump's outcome; the result of the exec is not checked.
    q.exec(u"COMMIT"_s);
    if (!dump.ok)
        fail(u"pg_dump could not write %1: %2"_s.arg(file, dump.err));
    report(progress, -1, u"tarkistetaan"_s);
    checkDump(db, file, r.counts, major);
    return r;
}

std::unique_ptr<TDbEng> pgConnectTo(const TDbEng& db, const QString& database)
{
    // The new engine gets the same settings and kind but another database; it is not opened here.
    auto other = std::make_unique<TDbEng>();
    other->SetSettings(db.Settings());
    other->Configure(db.Kind(), database);
    return other;
}

void pgExec(TDbEng& conn, const QString& sql)
{
    QSqlQuery q(conn.Database());
    if (!q.exec(sql))
        fail(u"%1: %2"_s.arg(sql, q.lastError().text()));
}

bool validPgName(const QString& name)
{
    // A letter or underscore, then at most 62 letters, digits or underscores. Such a name needs no
    // quoting in --dbname or the messages.
    static const QRegularExpression re(u"^[A-Za-z_][A-Za-z0-9_]{0,62}$"_s);
    return re.match(name).hasMatch();
}

Result pgRestore(TDbEng& db, const QString& file, const QString& target, const Progress& progress)
{
    if (!validPgName(target))
        fail(
            u"%1 is no database name this command makes: letters, digits and _ only"_s.arg(target));
    const int major = serverMajor(db);
    const QString pgRestoreTool = pgTool(u"pg_restore"_s, major);
    // The archive is read whole before anything is made.
    const ToolRun list =
        runTool(pgRestoreTool, {u"--list"_s, file}, pgEnvironment(db, db.DatabaseName()));
    if (!list.ok)
        fail(u"pg_restore cannot read %1: %2"_s.arg(file, list.err));

    std::unique_ptr<TDbEng> into = pgConnectTo(db, target);
    bool exists = true;
    try {
        into->Open();
    } catch (const EDatabaseError& e) {
        // Only an unknown database counts as absent; every other error propagates.
        if (e.code() != EDatabaseError::UnknownDatabase)
            throw;
        exists = false;
    }
    bool created = false;
    if (exists) {
        QSqlQuery q(into->Database());
        if (!q.exec(u"SELECT COUNT(*) FROM pg_tables WHERE schemaname = current_schema()"_s) ||
            !q.next())
            fail(q.lastError().text());
        // An existing target is accepted only when its current schema holds no tables.
        if (q.value(0).toInt() > 0)
            fail(
                u"The database %1 exists and holds tables; give another with --into"_s.arg(target));
    } else {
        QSqlQuery q(db.Database());
        // The role may create a database when it has CREATEDB or is a superuser. Otherwise the
        // message gives the statement an administrator can run.
        if (!q.exec(u"SELECT rolcreatedb OR rolsuper, current_user FROM pg_roles "
                    "WHERE rolname = current_user"_s) ||
            !q.next())
            fail(q.lastError().text());
        if (!q.value(0).toBool()) {
            const QString role = q.value(1).toString();
            fail(u"The role %1 may not create databases (CREATEDB). An administrator must run:\n"
                 "  CREATE DATABASE %2 OWNER %3 TEMPLATE template0 ENCODING 'UTF8';\n"
                 "and then this command again with --into %4"_s.arg(role, pgIdent(target),
                                                                    pgIdent(role), target));
        }
        into->CreateDatabase();
        created = true;
        into->Open();
    }
    into->Disconnect(into->Kind());
    report(progress, -1, u"palautetaan"_s);
    const ToolRun restore = runTool(pgRestoreTool,
                                    {u"--exit-on-error"_s, u"--no-owner"_s, u"--no-privileges"_s,
                                     u"--single-transaction"_s, u"--dbname="_s + target, file},
                                    pgEnvironment(db, target));
    if (!restore.ok) {
        // Only a database made here is dropped after a failure; an existing empty one is kept. The
        // result of the drop is not checked.
        if (created) {
            const std::unique_ptr<TDbEng> maintenance = pgConnectTo(db, u"postgres"_s);
            maintenance->Open();
            QSqlQuery(maintenance->Database()).exec(u"DROP DATABASE "_s + pgIdent(target));
        }
        fail(u"pg_restore could not restore %1 into %2: %3"_s.arg(file, target, restore.err));
    }
    report(progress, -1, u"tarkistetaan"_s);
    into->Open();
    Result r;
    r.target = target;
    r.bytes = QFileInfo(file).size();
    r.counts = pgCounts(into->Database());
    // The new database is free for a replace only once our own session has left it.
    QSqlQuery own(into->Database());
    const int ownPid =
        own.exec(u"SELECT pg_backend_pid()"_s) && own.next() ? own.value(0).toInt() : 0;
    // The query is released before the disconnect.
    own = QSqlQuery();
    into->Disconnect(into->Kind());
    QSqlQuery gone(db.Database());
    gone.prepare(u"SELECT 1 FROM pg_stat_activity WHERE pid = ?"_s);
    // Asks pg_stat_activity through the original connection up to 100 times, 50 ms apart (about 5
    // seconds), until the pid is gone. A failed exec also ends the wait.
    for (int attempt = 0; ownPid != 0 && attempt < 100; ++attempt) {
        gone.addBindValue(ownPid);
        if (!gone.exec() || !gone.next())
            break;
        QThread::msleep(50);
    }
    return r;
}

// ---------------------------------------------------------------- who holds the file

QStringList processesHolding(const QStringList& paths)
{
    QStringList found;
    // This process is skipped; it holds the database itself.
    const QString self = QString::number(::getpid());
    const QStringList pids = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        // Entries of /proc that are not numbers give 0 from toInt and are skipped.
        if (pid == self || pid.toInt() <= 0)
            continue;
        const QDir fds(u"/proc/%1/fd"_s.arg(pid));
        const QFileInfoList links = fds.entryInfoList(QDir::Files | QDir::System);
        for (const QFileInfo& link : links) {
            // Each fd link's target is compared with the given absolute paths. A process is listed
            // once, at its first matching descriptor.
            if (paths.contains(link.symLinkTarget())) {
                QFile comm(u"/proc/%1/comm"_s.arg(pid));
                QString name;
                if (comm.open(QIODevice::ReadOnly))
                    name = QString::fromUtf8(comm.readAll()).trimmed();
                found << u"pid %1 (%2)"_s.arg(pid, name);
                break;
            }
        }
    }
    return found;
}

QStringList sqliteFiles(const QString& path)
{
    const QString canonical = QFileInfo(path).absoluteFilePath();
    // The database file and the engine's -wal, -shm and -journal side files.
    return {canonical, canonical + u"-wal"_s, canonical + u"-shm"_s, canonical + u"-journal"_s};
}

QString backupPattern(const TDbEng& db)
{
    // For alias "main" and SQLite this gives ^main-\d{8}-\d{6}\.sqlite$, which matches only the
    // names defaultFileName makes. The alias is escaped.
    return u"^%1-\\d{8}-\\d{6}\\.%2$"_s.arg(QRegularExpression::escape(db.Alias()),
                                            extensionFor(db));
}

} // namespace

QString extensionFor(const TDbEng& db)
{
    return db.IsPostgres() ? u"dump"_s : u"sqlite"_s;
}

QString defaultFileName(const TDbEng& db, const QString& dir, const QDateTime& when)
{
    return QDir(dir).filePath(u"%1-%2.%3"_s.arg(db.Alias(), stamp(when), extensionFor(db)));
}

QList<TableCount> countRows(TDbEng& db)
{
    if (db.IsPostgres())
        return pgCounts(db.Database());
    QList<TableCount> counts;
    QSqlQuery q(db.Database());
    // The same table filter and result shape as checkSqliteFile, but read through the driver on
    // the open connection.
    if (!q.exec(u"SELECT name FROM sqlite_master WHERE type = 'table' "
                "AND name NOT LIKE 'sqlite%'"_s))
        fail(q.lastError().text());
    QStringList tables;
    while (q.next())
        tables << q.value(0).toString();
    for (const QString& t : std::as_const(tables)) {
        if (!q.exec(u"SELECT COUNT(*) FROM %1"_s.arg(quoteIdent(t))) || !q.next())
            fail(q.lastError().text());
        counts.append({t.toUpper(), q.value(0).toLongLong()});
    }
    sortCounts(&counts);
    return counts;
}

Result backupTo(TDbEng& db, const QString& file, const Progress& progress)
{
    // An existing file is never overwritten.
    if (QFileInfo::exists(file))
        fail(u"%1 exists already; nothing written"_s.arg(file));
    const QString dir = QFileInfo(file).absolutePath();
    if (!filemode::makePath(dir))
        fail(u"Cannot create the folder %1"_s.arg(dir));
    // The try covers both paths and the checks, so any exception removes the partial file.
    try {
        Result r;
        if (db.IsPostgres()) {
            r = pgBackup(db, file, progress);
        } else {
            // true: a read transaction on the live file keeps one snapshot during the copy.
            sqliteCopy(db.FilePath(), file, true, progress, u"kopioidaan"_s);
            report(progress, -1, u"tarkistetaan"_s);
            r.target = file;
            // The counts come from the finished copy.
            r.counts = checkSqliteFile(file);
        }
        r.bytes = QFileInfo(file).size();
        report(progress, 100, u"valmis"_s);
        return r;
    } catch (...) {
        QFile::remove(file);
        throw;
    }
}

QString defaultRestoreTarget(const TDbEng& db, const QDateTime& when)
{
    if (db.IsPostgres())
        return u"%1_restored_%2"_s.arg(db.Alias(), when.toString(u"yyyyMMdd_HHmmss"_s));
    const QFileInfo current(db.FilePath());
    // Made beside the current file: shop.sqlite gives shop-restored-<stamp>.sqlite.
    return current.absoluteDir().filePath(
        u"%1-restored-%2.sqlite"_s.arg(current.completeBaseName(), stamp(when)));
}

Result restoreInto(TDbEng& db, const QString& file, const QString& target, const Progress& progress)
{
    if (!QFileInfo(file).isFile())
        fail(u"No backup file %1"_s.arg(file));
    if (db.IsPostgres())
        return pgRestore(db, file, target, progress);
    const QString path = QFileInfo(target).absoluteFilePath();
    if (QFileInfo::exists(path))
        fail(u"%1 exists already; give another with --into"_s.arg(path));
    report(progress, -1, u"tarkistetaan"_s);
    // The backup is checked first; its counts are compared with those of the copy.
    const QList<TableCount> before = checkSqliteFile(file);
    if (!filemode::makePath(QFileInfo(path).absolutePath()))
        fail(u"Cannot create the folder of %1"_s.arg(path));
    try {
        // false: the backup file is opened read-only, with no transaction.
        sqliteCopy(file, path, false, progress, u"palautetaan"_s);
        Result r;
        r.target = path;
        r.counts = checkSqliteFile(path);
        r.bytes = QFileInfo(path).size();
        // Any difference in tables or counts fails, and the new file is removed.
        if (r.counts != before)
            fail(u"The rows of %1 differ from those of %2"_s.arg(path, file));
        return r;
    } catch (...) {
        QFile::remove(path);
        throw;
    }
}

QStringList otherUsers(TDbEng& db, const QString& restored)
{
    if (!db.IsPostgres()) {
        QStringList paths = sqliteFiles(db.FilePath());
        // The restored file's set is added to the current one's, so users of either are reported.
        if (!restored.isEmpty())
            paths += sqliteFiles(restored);
        return processesHolding(paths);
    }
    QSqlQuery q(db.Database());
    q.prepare(u"SELECT pid, datname, usename, application_name, client_addr FROM "
              "pg_stat_activity WHERE datname IN (?, ?) AND pid <> pg_backend_pid() "
              "ORDER BY pid"_s);
    q.addBindValue(db.DatabaseName());
    // With no restored name, the current database is bound twice.
    q.addBindValue(restored.isEmpty() ? db.DatabaseName() : restored);
    if (!q.exec())
        fail(q.lastError().text());
    QStringList out;
    while (q.next()) {
        QString from = q.value(4).toString();
        // An empty client address is shown as a local socket.
        if (from.isEmpty())
            from = u"local socket"_s;
        out << u"session %1 on %2: role %3, program %4, from %5"_s.arg(
            q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
            q.value(3).toString(), from);
    }
    return out;
}

QString replaceWith(TDbEng& db, const QString& target, const QDateTime& when)
{
    const QStringList users = otherUsers(db, target);
    // Refused before anything is changed.
    if (!users.isEmpty())
        fail(u"The database is in use; nothing replaced:\n  "_s + users.join(u"\n  "_s));
    if (db.IsPostgres()) {
        const QString current = db.DatabaseName();
        QString old = u"%1_replaced_%2"_s.arg(current, when.toString(u"yyyyMMdd_HHmmss"_s));
        // Our own connection is closed first: PostgreSQL refuses to rename a database that has
        // sessions.
        db.Disconnect(db.Kind());
        const std::unique_ptr<TDbEng> maintenance = pgConnectTo(db, u"postgres"_s);
        maintenance->Open();
        // Our own session may take a moment to leave after the disconnect.
        QString error;
        // Up to 50 tries, 100 ms apart, while our session leaves.
        for (int attempt = 0; attempt < 50; ++attempt) {
            QSqlQuery q(maintenance->Database());
            if (q.exec(u"ALTER DATABASE %1 RENAME TO %2"_s.arg(pgIdent(current), pgIdent(old)))) {
                error.clear();
                break;
            }
            error = q.lastError().text();
            QThread::msleep(100);
        }
        if (!error.isEmpty())
            fail(u"Cannot rename %1: %2"_s.arg(current, error));
        // The restored database takes the current name; the old one stays under `old`, which is
        // returned.
        pgExec(*maintenance,
               u"ALTER DATABASE %1 RENAME TO %2"_s.arg(pgIdent(target), pgIdent(current)));
        return old;
    }
    const QString current = QFileInfo(db.FilePath()).absoluteFilePath();
    const QFileInfo info(current);
    QString old = info.absoluteDir().filePath(
        u"%1-replaced-%2.sqlite"_s.arg(info.completeBaseName(), stamp(when)));
    db.Disconnect(db.Kind());
    // The connection is closed before the file is renamed.
    if (!QFile::rename(current, old))
        fail(u"Cannot rename %1 to %2"_s.arg(current, old));
    for (const QString& side : {u"-wal"_s, u"-shm"_s}) {
        // Side files follow only when present; the results of these renames are not checked.
        if (QFileInfo::exists(current + side))
            QFile::rename(current + side, old + side);
    }
    if (!QFile::rename(QFileInfo(target).absoluteFilePath(), current)) {
        // The old file is moved back so the current name still holds a database.
        QFile::rename(old, current);
        fail(u"Cannot move %1 to %2; the current database stays"_s.arg(target, current));
    }
    return old;
}

namespace {

const QString kLastBackupKey = u"VARMKOPIO"_s;

int minutesOf(const QDateTime& when)
{
    // Stored as whole minutes since the epoch.
    return int(when.toSecsSinceEpoch() / 60);
}

QString textOf(const QDateTime& when)
{
    // A readable UTC text stored beside the number.
    return when.toUTC().toString(u"yyyy-MM-dd HH:mm:ss 'UTC'"_s);
}

} // namespace

QDateTime lastBackup(TDbEng& db)
{
    const StoredParam row = readParamRow(db, kLastBackupKey);
    // A missing, null or non-positive value gives an invalid QDateTime.
    if (!row.found || !row.number || *row.number <= 0)
        return {};
    // Minutes are turned back into seconds.
    return QDateTime::fromSecsSinceEpoch(qint64(*row.number) * 60);
}

void recordBackup(TDbEng& db, const QDateTime& when)
{
    WriteParam(db, kLastBackupKey, minutesOf(when), textOf(when), u"Viimeisin varmuuskopio"_s);
}

bool claimAutomatic(TDbEng& db, int everyHours, const QDateTime& now)
{
    // An interval of 0 or less turns automatic backups off.
    if (everyHours <= 0)
        return false;
    const StoredParam row = readParamRow(db, kLastBackupKey);
    const int last = row.number.value_or(0);
    // With everyHours 24, a last backup 1000 minutes ago is not due (1000 < 1440). A missing row
    // is always due.
    if (row.found && qint64(minutesOf(now)) - last < qint64(everyHours) * 60)
        return false;
    ParamAsLoaded loaded;
    loaded.found = row.found;
    loaded.number = last;
    // The new time is written through writeParamIfUnchanged against the row as read, and its
    // result is returned.
    return writeParamIfUnchanged(db, kLastBackupKey, loaded, minutesOf(now), textOf(now),
                                 u"Viimeisin varmuuskopio"_s);
}

QStringList backupsIn(const TDbEng& db, const QString& dir)
{
    const QRegularExpression pattern(backupPattern(db));
    QStringList names;
    // Names sorted in reverse, so with the fixed-width stamp the newest come first.
    for (const QString& name : QDir(dir).entryList(QDir::Files, QDir::Name | QDir::Reversed)) {
        if (pattern.match(name).hasMatch())
            names << QDir(dir).filePath(name);
    }
    return names;
}

QStringList prune(const TDbEng& db, const QString& dir, int keep)
{
    QStringList removed;
    const QStringList all = backupsIn(db, dir);
    // The first `keep` (the newest) stay; a keep of 0 or less removes every match. Files that fail
    // to go are not listed.
    for (qsizetype i = std::max(keep, 0); i < all.size(); ++i) {
        if (QFile::remove(all[i]))
            removed << all[i];
    }
    return removed;
}

} // namespace backup
