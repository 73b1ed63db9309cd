#pragma once

#include "config/familysettings.h"

#include <QString>

// Reads "Rimelko.ini" in programDir (which ends with "/") into the family settings: every key,
// default and rule of the configuration table, in its order, through TProfile. Never fails: a
// missing file, section, key or a bad value gives the default.
FamilySettings LoadSettings(const QString& programDir);

// Whether CipherPassphraseFile was set but could not be used.
inline bool passphraseFileRefused(const FamilySettings& s)
{
    return s.passphraseFileState != FamilySettings::PassphraseFile::NotSet &&
           s.passphraseFileState != FamilySettings::PassphraseFile::Used;
}

// A directory of the file as the program uses it: a relative one is taken from the program
// directory, not from wherever the program was started.
QString resolveDir(const QString& programDir, const QString& dir);

// The one-character transport key used when "Key" is missing or fails the cipher's check.
QString transportKeyPlaceholder();
