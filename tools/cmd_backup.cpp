// tavolin-admin backup and restore: a checked copy of the family database while the workstations
// work, and its way back into a new database, put in place of the current one only on request.
#include "admincommand.h"
#include "admindb.h"

#include "config/backupsettings.h"
#include "config/settings.h"
#include "db/backup.h"
#include "db/dbengine.h"
#include "db/dberror.h"

#include <QDateTime>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

QString describeDb(const TDbEng& db)
{
    // Outside Postgres the database is a file, so its path identifies it; on Postgres the name and
    // host do.
    if (!db.IsPostgres())
        return db.FilePath();
    return u"database %1 on %2"_s.arg(db.DatabaseName(), db.Host());
}

void sayCounts(const QList<backup::TableCount>& counts)
{
    // The sum is a qint64 so that many large row counts cannot overflow an int.
    qint64 total = 0;
    for (const backup::TableCount& c : counts) {
        admin::say(u"rows %1 %2"_s.arg(c.table).arg(c.rows));
        total += c.rows;
    }
    admin::say(u"%1 tables, %2 rows"_s.arg(counts.size()).arg(total));
}

int runBackup(AdminArgs& args)
{
    const QString home = args.takeHome();
    const QStringList rest = args.rest();
    // Exit codes are kept apart: 2 for wrong usage, 1 for a failure to set up or act, and 0 for
    // success.
    if (rest.size() > 1) {
        admin::fail(u"backup takes at most one file name"_s);
        return 2;
    }
    FamilySettings settings;
    TDbEng db;
    if (!admindb::configure(home, &settings, db))
        return 1;
    db.Open();
    const QDateTime now = QDateTime::currentDateTime();
    // With no argument the name comes from the backup directory in the settings and the current
    // time. A given name is made absolute so that the report shows the full path.
    const QString file = rest.isEmpty()
                             ? backup::defaultFileName(db, LoadBackupSettings(home).dir, now)
                             : QFileInfo(rest.first()).absoluteFilePath();
    const backup::Result r = backup::backupTo(db, file);
    admin::say(u"backup of %1 written: %2 (%3 bytes)"_s.arg(describeDb(db), r.target).arg(r.bytes));
    admin::say(db.IsPostgres() ? u"checked: pg_restore --list reads every table's data"_s
                               : u"checked: integrity_check ok"_s);
    sayCounts(r.counts);
    // The automatic backups of the workstations count from this one; a database without the
    // parameter table still has its copy.
    try {
        // The same `now` that named the default file is stored as the backup time, so the recorded
        // time matches the file name.
        backup::recordBackup(db, now);
    } catch (const EDatabaseError& e) {
        admin::say(u"the time of the backup was not stored: "_s + e.message());
    }
    return 0;
}

int runRestore(AdminArgs& args)
{
    const QString home = args.takeHome();
    const QString into = args.takeOption(u"--into"_s);
    const bool replace = args.takeFlag(u"--replace"_s);
    const QStringList rest = args.rest();
    if (rest.size() != 1) {
        admin::fail(u"restore takes one backup file"_s);
        return 2;
    }
    FamilySettings settings;
    TDbEng db;
    if (!admindb::configure(home, &settings, db))
        return 1;
    db.Open();
    const QDateTime now = QDateTime::currentDateTime();
    // An absent or empty --into falls back to a target named from the current time.
    const QString target = into.isEmpty() ? backup::defaultRestoreTarget(db, now) : into;
    const backup::Result r =
        backup::restoreInto(db, QFileInfo(rest.first()).absoluteFilePath(), target);
    admin::say(u"restored %1 into %2"_s.arg(rest.first(), r.target));
    admin::say(db.IsPostgres() ? u"checked: every table counted"_s
                               : u"checked: integrity_check ok"_s);
    sayCounts(r.counts);
    // Without --replace the restored database stays beside the current one and the command
    // succeeds.
    if (!replace)
        return 0;

    // If any other session uses the current database, the swap is refused with exit 1 and the
    // sessions are listed; the restored copy is kept.
    const QStringList users = backup::otherUsers(db, r.target);
    if (!users.isEmpty()) {
        admin::fail(
            u"%1 is in use, so it is not replaced; the restored copy stays as %2:\n  "_s.arg(
                describeDb(db), r.target) +
            users.join(u"\n  "_s));
        return 1;
    }
    const QString answer = admin::readLine(
        u"Replace %1 with the restored %2? Type yes to replace: "_s.arg(describeDb(db), r.target));
    // Only "yes" counts, after trimming and in any case; anything else, including an empty line or
    // end of input, leaves the current database in place.
    if (answer.trimmed().compare(u"yes"_s, Qt::CaseInsensitive) != 0) {
        admin::say(u"not replaced; the restored copy stays as %1"_s.arg(r.target));
        return 0;
    }
    // The description is taken before replaceWith so that the message names the database as it
    // stood before the swap.
    const QString current = describeDb(db);
    const QString old = backup::replaceWith(db, r.target, now);
    admin::say(
        u"%1 is now the restored copy; the one it replaced is kept as %2"_s.arg(current, old));
    return 0;
}

// File-scope objects pair each command name with its usage line, its help text and its handler.
const AdminCommand regBackup("backup", "backup [FILE] [--home DIR]",
                             "a checked copy of the database while others work", runBackup);
const AdminCommand regRestore("restore", "restore FILE [--into NEW] [--replace] [--home DIR]",
                              "restore a backup into a new database; --replace puts it in place",
                              runRestore);

} // namespace
