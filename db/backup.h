#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TDbEng;

// Copies of the family database and their way back, on both engines.
//
// A backup is a consistent copy taken while other workstations go on working:
//   SQLite      the engine's online backup over one read snapshot, page by page, into a file
//               made empty first with the mode for its folder (0600), then switched out of WAL
//               so the copy is one self-contained file.
//   PostgreSQL  pg_dump in its custom format, reading the snapshot of a transaction of our own
//               that counts the rows first, so the counts are those of the copy. The client must
//               be at least the server's major version; the password goes to it through its
//               environment, never its command line.
// Each copy is checked after writing (SQLite: integrity_check and every table's rows counted in
// the copy; PostgreSQL: pg_restore --list reads the whole table of contents) and nothing is left
// behind when the copy or its check fails.
//
// A restore goes into a new database (a new file, or a new PostgreSQL database, or an empty one
// an administrator created for a role without CREATEDB), checked the same way. Replacing the
// current database with it is a step of its own, refused while another program uses it.
//
// Every failure raises EDatabaseError with a text that names the file or database and the cause.
namespace backup {

struct TableCount
{
    QString table; // upper case
    qint64 rows = 0;
    friend bool operator==(const TableCount&, const TableCount&) = default;
};

struct Result
{
    QString target; // the file written, or the database restored into
    qint64 bytes = 0;
    QList<TableCount> counts; // every table, by name
};

// Progress of a long step: percent 0..100, or -1 while the length is unknown; a short text of
// the stage ("kopioidaan", "tarkistetaan").
using Progress = std::function<void(int percent, const QString& stage)>;

// The file extension of a backup of this engine: "sqlite" or "dump".
QString extensionFor(const TDbEng& db);
// `dir`/ALIAS-yyyyMMdd-HHmmss.<ext>
QString defaultFileName(const TDbEng& db, const QString& dir, const QDateTime& when);

// Writes a consistent copy of the open database `db` into `file`, which must not exist, and
// checks it. Its folder is made (0700) when missing.
Result backupTo(TDbEng& db, const QString& file, const Progress& progress = {});

// The row counts of every table of the open database (upper-case names, sorted).
QList<TableCount> countRows(TDbEng& db);

// The default name of a database restored from a backup at `when`: a file beside the current
// one (SQLite) or a database name (PostgreSQL).
QString defaultRestoreTarget(const TDbEng& db, const QDateTime& when);

// Restores `file` into `target` (a new SQLite file, or a PostgreSQL database that does not exist
// or holds no table) and checks it. A role that may not create databases gets an EDatabaseError
// whose text says what an administrator must run.
Result restoreInto(TDbEng& db, const QString& file, const QString& target,
                   const Progress& progress = {});

// Who else uses the database of `db` (SQLite: processes holding the file or its WAL open,
// "pid 123 (tavolin)"; PostgreSQL: other sessions of the database and of `restored`). Empty when
// nobody does.
QStringList otherUsers(TDbEng& db, const QString& restored = QString());

// Puts the restored `target` in place of the database of `db`, which is closed first; the old one
// is kept under a new name, returned. Refused (EDatabaseError) while otherUsers is not empty.
QString replaceWith(TDbEng& db, const QString& target, const QDateTime& when);

// The time of the last backup, shared by the workstations of one database: PARAM row
// "VARMKOPIO", minutes since 1970 as its number and the time as its text. Invalid when none.
QDateTime lastBackup(TDbEng& db);
void recordBackup(TDbEng& db, const QDateTime& when);
// Whether an automatic backup is due (`everyHours` above 0 and the last one older) and this
// workstation took it: the time is written by compare-and-write, so of several workstations
// starting at once only one makes the backup.
bool claimAutomatic(TDbEng& db, int everyHours, const QDateTime& now);

// The backups of this database in `dir`, newest first.
QStringList backupsIn(const TDbEng& db, const QString& dir);
// Removes all but the newest `keep` backups of this database in `dir`; the removed names.
QStringList prune(const TDbEng& db, const QString& dir, int keep);

} // namespace backup
