#pragma once

#include <QString>

// The automatic backups of section DataBase in "Rimelko.ini":
//   BackupDir    where the copies go (relative: from the program directory); default "backup"
//   BackupKeep   how many of the newest copies stay (default 14; at least 1)
//   BackupEvery  hours between automatic copies (default 24; 0 turns them off)
struct BackupSettings
{
    QString dir; // absolute, without a trailing "/"
    int keep = 14;
    int everyHours = 24;
};

BackupSettings LoadBackupSettings(const QString& programDir);
