/*
 * Loads the backup settings from the DataBase section of "Rimelko.ini". Each key is read by its
 * own TProfile and trimmed. A missing or invalid value leaves the default from BackupSettings, or
 * "backup" for the directory, which resolveDir then turns into a path under programDir.
 */
#include "config/backupsettings.h"

#include "components/profil.h"
#include "config/settings.h"

using namespace Qt::StringLiterals;

namespace {

QString readValue(const QString& programDir, const QString& key)
{
    TProfile profile;
    profile.setIniFileName(programDir + u"Rimelko.ini"_s);
    profile.setAction(TProfile::paRead);
    profile.setCategory(u"DataBase"_s);
    profile.setKeyName(key);
    profile.setDefaultValue(QString());
    // A failed read gives an empty text, which the callers treat as missing.
    return profile.Execute() ? profile.DataString().trimmed() : QString();
}

// A value that is not a whole number, or below `lowest`, counts as missing.
int readNumber(const QString& programDir, const QString& key, int fallback, int lowest)
{
    bool ok = false;
    const int n = readValue(programDir, key).toInt(&ok);
    // A BackupKeep of "0" is below 1 and "abc" does not parse, so both keep 14. A BackupEvery of
    // "0" is accepted and turns automatic copies off.
    return ok && n >= lowest ? n : fallback;
}

} // namespace

BackupSettings LoadBackupSettings(const QString& programDir)
{
    BackupSettings s;
    QString dir = readValue(programDir, u"BackupDir"_s);
    if (dir.isEmpty())
        dir = u"backup"_s;
    s.dir = resolveDir(programDir, dir);
    s.keep = readNumber(programDir, u"BackupKeep"_s, s.keep, 1);
    s.everyHours = readNumber(programDir, u"BackupEvery"_s, s.everyHours, 0);
    return s;
}
