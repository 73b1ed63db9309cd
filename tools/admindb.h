#pragma once

#include <QString>

struct FamilySettings;
class TDbEng;

// The database of a program directory, as the subcommands of tavolin-admin reach it.
namespace admindb {

// Reads the settings of the program directory `home` into *settings and configures `db` from
// them, without opening it. False, with the reason said, when `home` is not a directory.
bool configure(const QString& home, FamilySettings* settings, TDbEng& db);

// Whether the passphrase is the one the settings ask for: false, with the reason said, when
// CipherPassphraseFile names a file that cannot be used. Nothing is enciphered then, so no
// secret is written under a passphrase the family does not use.
bool passphraseUsable(const FamilySettings& settings);

// The reason CipherPassphraseFile is refused; empty when it is not.
QString passphraseFileProblem(const FamilySettings& settings);

// The warning that "Rimelko.ini" holds a secret others may read; empty when it does not.
QString exposedIniWarning(const FamilySettings& settings);

// Whether the open database has the schema of this program; otherwise says why, with
// `consequence` appended (such as "; nothing stored"), and answers false. Raises EDatabaseError.
bool schemaIsCurrent(TDbEng& db, const QString& consequence = QString());

} // namespace admindb
