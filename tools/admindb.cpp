/*
 * Shared steps that subcommands take before touching a program directory's database. configure
 * loads the settings, refuses a passphrase file that cannot be used, and sets up the engine
 * without opening it. The problem and warning functions turn the settings' file states into
 * messages. schemaIsCurrent checks the opened database's stored schema version.
 */
#include "admindb.h"

#include "admincommand.h"

#include "config/settings.h"
#include "db/dbengine.h"
#include "db/schema.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace admindb {

bool configure(const QString& home, FamilySettings* settings, TDbEng& db)
{
    if (!QFileInfo(home).isDir()) {
        admin::fail(u"no such directory: "_s + home);
        return false;
    }
    *settings = LoadSettings(home);
    // Checked before the engine gets the settings, so nothing goes on under a passphrase the
    // settings did not ask for.
    if (!passphraseUsable(*settings))
        return false;
    db.SetSettings(*settings);
    db.Configure(settings->engine, settings->alias);
    return true;
}

QString passphraseFileProblem(const FamilySettings& s)
{
    using State = FamilySettings::PassphraseFile;
    const QString name = u"DataBase/CipherPassphraseFile %1"_s.arg(s.passphraseFile);
    switch (s.passphraseFileState) {
    case State::NotSet:
    case State::Used:
        // No file configured, or a file that was read and used, is not a problem.
        return {};
    case State::Unreadable:
        return u"%1 cannot be read: %2"_s.arg(name, s.passphraseFileError);
    case State::OpenToOthers:
        // The mode is printed in octal, padded to four digits: a mode of 420 shows as 0644.
        return u"%1 may be read or written by group or others (mode %2), so it is not used; "
               "make it readable by its owner only (chmod 600)"_s.arg(name)
                   .arg(s.passphraseFileMode, 4, 8, QChar(u'0'));
    case State::Malformed:
        return u"%1 does not hold 56 hexadecimal digits"_s.arg(name);
    }
    // Reached only for a value outside the listed states.
    return {};
}

bool passphraseUsable(const FamilySettings& settings)
{
    const QString problem = passphraseFileProblem(settings);
    if (problem.isEmpty())
        return true;
    admin::fail(problem + u"; nothing done"_s);
    return false;
}

QString exposedIniWarning(const FamilySettings& s)
{
    // A negative mode means no warning is due.
    if (s.exposedIniMode < 0)
        return {};
    return u"warning: %1Rimelko.ini holds a secret (DataBase/Key, DataBase/CipherPassphrase or "
           "Internet/SmtpPassword) and group or others may read it (mode %2); unless the family "
           "shares it by a group, make it readable by its owner only (chmod 600)"_s
               .arg(s.programDir)
               .arg(s.exposedIniMode, 4, 8, QChar(u'0'));
}

bool schemaIsCurrent(TDbEng& db, const QString& consequence)
{
    const int version = schema::storedVersion(db);
    // Both an older and a newer stored version are refused, each with its own message followed by
    // `consequence`, such as "; nothing stored".
    if (version < schema::CurrentVersion) {
        admin::fail(u"the database schema is not current; run tavolin-admin init "
                    "first"_s +
                    consequence);
        return false;
    }
    if (version > schema::CurrentVersion) {
        admin::fail(u"the database schema is newer than this program"_s + consequence);
        return false;
    }
    return true;
}

} // namespace admindb
