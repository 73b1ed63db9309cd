// tavolin-admin set-db-password: stores the database password enciphered as DataBase/Key.
#include "admincommand.h"
#include "admindb.h"

#include "config/inifile.h"
#include "config/settings.h"
#include "login/passwordcipher.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Longest key whose stored form still fits the 255 characters a configuration value can hold:
// Base64 of marker (2) + key + checksum (2) bytes.
constexpr int kMaxKeyBytes = 255 / 4 * 3 - 4;

// Checks run in order: no extra arguments, home is a directory, password given, password short
// enough, passphrase usable. Any failure returns before Rimelko.ini is touched.
int runSetDbPassword(AdminArgs& args)
{
    const QString home = args.takeHome();
    if (!args.rest().isEmpty()) {
        admin::fail(u"set-db-password takes no arguments"_s);
        return 2;
    }
    if (!QFileInfo(home).isDir()) {
        admin::fail(u"no such directory: "_s + home);
        return 1;
    }
    const QString password = admin::readSecret(u"Database password: "_s);
    if (password.isEmpty()) {
        admin::fail(u"no password given; nothing written"_s);
        return 1;
    }
    // The limit is counted in UTF-8 bytes, not characters: 255/4*3-4 = 185. So 100 two-byte
    // characters (200 bytes) are refused.
    if (password.toUtf8().size() > kMaxKeyBytes) {
        admin::fail(u"the password is longer than %1 bytes; nothing written"_s.arg(kMaxKeyBytes));
        return 1;
    }
    // The settings are read only for the cipher passphrase; passphraseUsable says its own reason
    // when it returns false.
    const FamilySettings settings = LoadSettings(home);
    if (!admindb::passphraseUsable(settings))
        return 1;
    // No separator is added, so home must already end in one for the file to lie inside it.
    const QString path = home + u"Rimelko.ini"_s;
    QString error;
    if (!IniFile::writeValue(path, u"DataBase"_s, u"Key"_s,
                             encipherTransportKey(password, settings.cipherPassphrase), &error)) {
        admin::fail(error);
        return 1;
    }
    admin::say(u"DataBase/Key written to "_s + path);
    return 0;
}

const AdminCommand regSetDbPassword("set-db-password", "set-db-password [--home DIR]",
                                    "store the database password enciphered in Rimelko.ini",
                                    runSetDbPassword);

} // namespace
