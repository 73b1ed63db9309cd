// tavolin-admin set-db-password: stores the database password enciphered as DataBase/Key.
#include "admincommand.h"

#include "config/inifile.h"
#include "config/settings.h"
#include "login/passwordcipher.h"

#include <QFileInfo>

namespace {

// Longest key whose stored form still fits the 255 characters a configuration value can hold:
// Base64 of marker (2) + key + checksum (2) bytes.
constexpr int kMaxKeyBytes = 255 / 4 * 3 - 4;

int runSetDbPassword(AdminArgs& args)
{
    const QString home = args.takeHome();
    if (!args.rest().isEmpty()) {
        admin::fail(QStringLiteral("set-db-password takes no arguments"));
        return 2;
    }
    if (!QFileInfo(home).isDir()) {
        admin::fail(QStringLiteral("no such directory: ") + home);
        return 1;
    }
    const QString password = admin::readSecret(QStringLiteral("Database password: "));
    if (password.isEmpty()) {
        admin::fail(QStringLiteral("no password given; nothing written"));
        return 1;
    }
    if (password.toUtf8().size() > kMaxKeyBytes) {
        admin::fail(QStringLiteral("the password is longer than %1 bytes; nothing written")
                        .arg(kMaxKeyBytes));
        return 1;
    }
    const FamilySettings settings = LoadSettings(home);
    const QString path = home + QStringLiteral("Rimelko.ini");
    QString error;
    if (!IniFile::writeValue(path, QStringLiteral("DataBase"), QStringLiteral("Key"),
                             EncipherTransportKey(password, settings.cipherPassphrase), &error)) {
        admin::fail(error);
        return 1;
    }
    admin::say(QStringLiteral("DataBase/Key written to ") + path);
    return 0;
}

const AdminCommand reg("set-db-password", "set-db-password [--home DIR]",
                       "store the database password enciphered in Rimelko.ini", runSetDbPassword);

} // namespace
