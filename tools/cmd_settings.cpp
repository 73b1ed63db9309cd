// tavolin-admin settings: the family settings as LoadSettings holds them, never a secret.
#include "admincommand.h"
#include "admindb.h"

#include "config/inifile.h"
#include "config/settings.h"
#include "mail/mailsettings.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Booleans are printed as the words true and false, not as 1 and 0.
QString yesNo(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

int runSettings(AdminArgs& args)
{
    const QString home = args.takeHome();
    if (!args.rest().isEmpty()) {
        admin::fail(u"settings takes no arguments"_s);
        return 2;
    }
    if (!QFileInfo(home).isDir()) {
        admin::fail(u"no such directory: "_s + home);
        return 1;
    }
    // Both checks only say their finding; the listing goes on whatever they report.
    const FamilySettings s = LoadSettings(home);
    // Said, not refused: a family file on a share may need to be open to a group.
    if (const QString warning = admindb::exposedIniWarning(s); !warning.isEmpty())
        admin::fail(warning);
    if (const QString problem = admindb::passphraseFileProblem(s); !problem.isEmpty())
        admin::fail(u"warning: "_s + problem);
    // Every printed line goes through this helper, so the output stays in the Section/Key=value
    // form.
    const auto line = [](const char* name, const QString& value) {
        admin::say(QLatin1String(name) + u'=' + value);
    };
    line("DataBase/Alias", s.alias);
    line("DataBase/User", s.user);
    // The engine is printed as the integer value of its enumeration, not as a name.
    line("DataBase/Engine", QString::number(int(s.engine)));
    line("DataBase/ServerName", s.serverName);
    line("DataBase/ServerAddress", s.serverAddress);
    line("DataBase/Port", QString::number(s.port));
    line("DataBase/CompressLimit", QString::number(s.compressLimit));
    line("DataBase/SecuredTransport", yesNo(s.securedTransport));
    // Only whether the key is still the placeholder is shown, never the key itself.
    line("DataBase/Key", s.keyIsPlaceholder ? u"<placeholder>"_s : u"<set>"_s);
    line("Video/Stretch", yesNo(s.stretch));
    line("Video/Company", yesNo(s.company));
    line("Video/ExternalInfo", yesNo(s.externalInfo));
    line("Video/MaxPictures", QString::number(s.maxPictures));
    line("Defaults/UseErrorLog", yesNo(s.useErrorLog));
    line("Directory/Log", s.logDir);
    line("DataBase/Login", yesNo(s.login));
    line("Defaults/Language", s.language);
    line("Defaults/CustomerGroup", QString::number(s.customerGroup));
    line("Defaults/GridMaxCount", QString::number(s.gridMaxCount));
    line("Defaults/CompanyNumberPosition", QString::number(s.companyNumberPosition));
    line("Defaults/CompanyNumbers", s.companyNumbers);
    line("Defaults/UniCards", s.uniCards);
    line("Defaults/CustomerExpandAll", yesNo(s.customerExpandAll));
    line("Sound/SoundCard", yesNo(s.soundCard));
    line("Sound/SoundDir", s.soundDir);
    line("Label/File", s.labelFile);
    line("eKirje/File", s.eKirjeFile);
    line("eKirje/Font", QString::number(s.eKirjeFont));
    line("eKirje/CharacterSet", QString::number(s.eKirjeCharacterSet));
    line("Internet/SaveData", yesNo(s.saveData));
    line("Internet/eMailSend", yesNo(s.eMailSend));
    line("DataBase/DbUser", s.dbUser);
    line("DataBase/Servers", s.servers);
    line("DataBase/SslRootCert", s.sslRootCert);
    // There are three cases: a passphrase read from a file shows that file's name; otherwise the
    // marker tells whether a passphrase was set or the default is in use.
    line("DataBase/CipherPassphrase", s.passphraseFileState == FamilySettings::PassphraseFile::Used
                                          ? u"<from %1>"_s.arg(s.passphraseFile)
                                          : (s.cipherPassphraseSet ? u"<set>"_s : u"<default>"_s));
    // The Internet values are read straight from Rimelko.ini rather than from FamilySettings. A
    // missing key, or a file that cannot be read, gives an empty string.
    const auto internet = [&home](const char* key) {
        QString value;
        return IniFile::readValue(home + u"Rimelko.ini"_s, u"Internet"_s, QLatin1String(key),
                                  &value)
                   ? value
                   : QString();
    };
    // The raw text goes through securityOf and back through securityName, so the printed name is
    // what the mail code makes of the value, not the text as written.
    line("Internet/SmtpSecurity",
         MailSettings::securityName(MailSettings::securityOf(internet("SmtpSecurity"))));
    line("Internet/SmtpUser", internet("SmtpUser"));
    // Only whether a password is stored is shown, never its enciphered text.
    line("Internet/SmtpPassword", internet("SmtpPassword").isEmpty() ? u"<none>"_s : u"<set>"_s);
    line("Internet/SmtpCaFile", internet("SmtpCaFile"));
    return 0;
}

const AdminCommand regSettings("settings", "settings [--home DIR]",
                               "show the family settings of Rimelko.ini (never a secret)",
                               runSettings);

} // namespace
