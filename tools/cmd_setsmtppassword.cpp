// tavolin-admin set-smtp-password: stores the mail server's password enciphered as
// Internet/SmtpPassword.
#include "admincommand.h"
#include "admindb.h"

#include "config/inifile.h"
#include "config/settings.h"
#include "mail/mailsettings.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Unlike set-db-password, the passphrase is checked before the prompt, so any warning about it is
// seen before the password is typed.
int runSetSmtpPassword(AdminArgs& args)
{
    const QString home = args.takeHome();
    if (!args.rest().isEmpty()) {
        admin::fail(u"set-smtp-password takes no arguments"_s);
        return 2;
    }
    if (!QFileInfo(home).isDir()) {
        admin::fail(u"no such directory: "_s + home);
        return 1;
    }
    const FamilySettings settings = LoadSettings(home);
    if (!admindb::passphraseUsable(settings))
        return 1;
    // This only warns: fail is called without returning, so the password is still written and the
    // command can exit 0.
    if (!settings.cipherPassphraseSet)
        admin::fail(u"warning: DataBase/CipherPassphrase is not set, so the password is "
                    "enciphered under the built-in passphrase and anyone with the program can "
                    "read it back (the README tells how to set one)"_s);
    const QString password = admin::readSecret(u"SMTP password: "_s);
    if (password.isEmpty()) {
        admin::fail(u"no password given; nothing written"_s);
        return 1;
    }
    // MaxPasswordBytes is compared against the UTF-8 length, so characters outside ASCII count
    // more than once.
    if (password.toUtf8().size() > MailSettings::MaxPasswordBytes) {
        admin::fail(u"the password is longer than %1 bytes; nothing written"_s.arg(
            MailSettings::MaxPasswordBytes));
        return 1;
    }
    // This MailSettings exists only to encipher under the family passphrase; none of its other
    // fields are set here.
    MailSettings mail;
    mail.passphrase = settings.cipherPassphrase;
    const QString path = home + u"Rimelko.ini"_s;
    QString error;
    if (!IniFile::writeValue(path, u"Internet"_s, u"SmtpPassword"_s,
                             mail.encipherPassword(password), &error)) {
        admin::fail(error);
        return 1;
    }
    admin::say(u"Internet/SmtpPassword written to "_s + path);
    return 0;
}

const AdminCommand regSetSmtpPassword("set-smtp-password", "set-smtp-password [--home DIR]",
                                      "store the mail server's password enciphered in Rimelko.ini",
                                      runSetSmtpPassword);

} // namespace
