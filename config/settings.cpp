/*
 * Builds a FamilySettings from "Rimelko.ini" in a program directory, reading every key through one
 * Reader. LoadSettings first records whether a file holding a secret is readable by group or
 * others. It then settles the cipher passphrase, because the stored transport key is deciphered
 * with it. After that it reads the remaining sections in turn. A missing value, or one that fails
 * its check, leaves the field at its initial value or at the fallback set just before the read.
 */
#include "config/settings.h"

#include "components/profil.h"
#include "login/passwordcipher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Reads through one TProfile, as every read of the family configuration does.
class Reader
{
public:
    // Each read sets the action, section, key and an empty default again before Execute, so
    // nothing carries over from the previous read.
    explicit Reader(const QString& file) { m_profile.setIniFileName(file); }

    // Found exactly when the value is not empty; *value untouched otherwise.
    bool read(const QString& section, const QString& key, QString* value)
    {
        m_profile.setAction(TProfile::paRead);
        m_profile.setCategory(section);
        m_profile.setKeyName(key);
        m_profile.setDefaultValue(QString());
        if (!m_profile.Execute())
            return false;
        *value = m_profile.DataString();
        // *value is set only after Execute reports success.
        return true;
    }
    void text(const char* section, const char* key, QString* value)
    {
        read(QLatin1String(section), QLatin1String(key), value);
    }
    bool yes(const char* section, const char* key)
    {
        QString v;
        // Compared upper-cased, so "yes" and "Yes" count; anything else, or a missing key, is
        // false.
        return read(QLatin1String(section), QLatin1String(key), &v) && v.toUpper() == "YES"_L1;
    }
    // A value that is not a whole number counts as missing.
    void number(const char* section, const char* key, int* value)
    {
        QString v;
        if (!read(QLatin1String(section), QLatin1String(key), &v))
            return;
        bool ok = false;
        // E.g. "12" stores 12; "12a" leaves *value as it was.
        const int n = v.toInt(&ok);
        if (ok)
            *value = n;
    }

private:
    TProfile m_profile;
};

} // namespace

QString resolveDir(const QString& programDir, const QString& dir)
{
    // A relative dir is joined to programDir and an absolute one is kept, then cleaned; e.g.
    // "/opt/p/" with "../log" gives "/opt/log".
    return QDir::cleanPath(QDir(programDir).absoluteFilePath(dir));
}

namespace {

// The largest passphrase file read: 56 digits with blanks and line ends around them.
constexpr qint64 kMaxPassphraseFile = 4096;

void readPassphraseFile(const QString& programDir, const QString& name, FamilySettings* s)
{
    using State = FamilySettings::PassphraseFile;
    // The resolved name is stored even when reading fails, so it stays known to the caller.
    s->passphraseFile = resolveDir(programDir, name);
    QFile file(s->passphraseFile);
    // Not opened unless it is a file: opening a pipe would wait for a writer.
    if (QFileInfo::exists(s->passphraseFile) && !QFileInfo(s->passphraseFile).isFile()) {
        s->passphraseFileState = State::Unreadable;
        s->passphraseFileError = u"not a file"_s;
        return;
    }
    // A missing file fails here and ends Unreadable with QFile's error text.
    if (!file.open(QIODevice::ReadOnly)) {
        s->passphraseFileState = State::Unreadable;
        s->passphraseFileError = file.errorString();
        return;
    }
    // The mode of the file opened, not of whatever the name points to by now.
    struct stat st
    {
    };
    if (::fstat(file.handle(), &st) != 0 || !S_ISREG(st.st_mode)) {
        s->passphraseFileState = State::Unreadable;
        s->passphraseFileError = u"not a file"_s;
        return;
    }
    // Any group or other bit, e.g. 0640, rejects the file without reading it.
    if ((st.st_mode & 077) != 0) {
        s->passphraseFileState = State::OpenToOthers;
        s->passphraseFileMode = int(st.st_mode & 07777);
        return;
    }
    // Reading one byte past the limit detects an oversized file; more than 4096 bytes ends as
    // Malformed without being parsed.
    const QByteArray text = file.read(kMaxPassphraseFile + 1);
    bool ok = false;
    const QByteArray passphrase =
        text.size() > kMaxPassphraseFile
            ? QByteArray()
            : passphraseFromSetting(QString::fromLatin1(text).trimmed(), &ok);
    if (!ok) {
        s->passphraseFileState = State::Malformed;
        return;
    }
    s->passphraseFileState = State::Used;
    s->cipherPassphrase = passphrase;
    s->cipherPassphraseSet = true;
}

// Whether the file holds one of the secrets and group or others may read it.
int exposedMode(const QString& iniPath, Reader& r)
{
    struct stat st
    {
    };
    // Only a file that group or others may read goes on to the key checks; any other case gives
    // -1.
    if (::stat(QFile::encodeName(iniPath).constData(), &st) != 0 ||
        (st.st_mode & (S_IRGRP | S_IROTH)) == 0)
        return -1;
    QString value;
    // The first non-empty key of the three is enough; value is only scratch.
    const bool secret = r.read(u"DataBase"_s, u"Key"_s, &value) ||
                        r.read(u"DataBase"_s, u"CipherPassphrase"_s, &value) ||
                        r.read(u"Internet"_s, u"SmtpPassword"_s, &value);
    // The permission bits with set-id and sticky bits, e.g. 0644, or -1 when nothing is exposed.
    return secret ? int(st.st_mode & 07777) : -1;
}

} // namespace

QString transportKeyPlaceholder()
{
    return u"*"_s;
}

FamilySettings LoadSettings(const QString& programDir)
{
    FamilySettings s;
    s.programDir = programDir;
    if (!s.programDir.endsWith(u'/'))
        s.programDir += u'/';
    const QString iniPath = s.programDir + u"Rimelko.ini"_s;
    Reader r(iniPath);
    s.exposedIniMode = exposedMode(iniPath, r);

    // The passphrase first: the transport key below is deciphered with it. A file named for it
    // wins over a value in this file.
    QString passphrase;
    QString passphraseFile;
    // A non-empty CipherPassphraseFile, even one that cannot be read, means CipherPassphrase in
    // this file is never consulted.
    if (r.read(u"DataBase"_s, u"CipherPassphraseFile"_s, &passphraseFile))
        readPassphraseFile(s.programDir, passphraseFile, &s);
    else if (r.read(u"DataBase"_s, u"CipherPassphrase"_s, &passphrase))
        s.cipherPassphrase = passphraseFromSetting(passphrase, &s.cipherPassphraseSet);

    r.text("DataBase", "Alias", &s.alias);
    r.text("DataBase", "User", &s.user);
    s.user = s.user.left(30);
    QString engine;
    r.text("DataBase", "Engine", &engine);
    engine = engine.toUpper();
    // Upper-cased first, so any case matches; an empty or unknown engine gives Com.
    s.engine = engine == "TCPIP"_L1       ? ConnectionKind::TcpIp
               : engine == "NAMEDPIPE"_L1 ? ConnectionKind::NamedPipe
                                          : ConnectionKind::Com;
    r.text("DataBase", "ServerName", &s.serverName);
    r.text("DataBase", "ServerAddress", &s.serverAddress);
    r.number("DataBase", "Port", &s.port);
    r.number("DataBase", "CompressLimit", &s.compressLimit);
    s.securedTransport = r.yes("DataBase", "SecuredTransport");
    QString stored;
    // The placeholder stays when Key is missing or does not decipher with the passphrase;
    // keyIsPlaceholder tells the two apart.
    s.key = transportKeyPlaceholder();
    s.keyIsPlaceholder = true;
    if (r.read(u"DataBase"_s, u"Key"_s, &stored)) {
        QString key;
        if (decipherTransportKey(stored, &key, s.cipherPassphrase)) {
            s.key = key;
            s.keyIsPlaceholder = false;
        }
    }

    s.stretch = r.yes("Video", "Stretch");
    s.company = r.yes("Video", "Company");
    s.externalInfo = r.yes("Video", "ExternalInfo");
    r.number("Video", "MaxPictures", &s.maxPictures);
    s.useErrorLog = r.yes("Defaults", "UseErrorLog");

    QString log;
    if (r.read(u"Directory"_s, u"Log"_s, &log)) {
        const QString dir = resolveDir(s.programDir, log);
        // A Log setting that names no existing folder is ignored; otherwise the resolved path is
        // stored ending with "/".
        if (QFileInfo(dir).isDir())
            s.logDir = dir.endsWith(u'/') ? dir : dir + u'/';
    }

    s.login = r.yes("DataBase", "Login");
    r.text("Defaults", "Language", &s.language);
    s.language = s.language.left(20).toUpper();
    r.number("Defaults", "CustomerGroup", &s.customerGroup);
    r.number("Defaults", "GridMaxCount", &s.gridMaxCount);
    r.number("Defaults", "CompanyNumberPosition", &s.companyNumberPosition);
    QString numbers;
    if (r.read(u"Defaults"_s, u"CompanyNumbers"_s, &numbers)) {
        const QString first = numbers.section(u',', 0, 0).left(5);
        // Only the text before the first comma counts, cut to five; e.g. "1234,567" gives "1234",
        // while "12,3" gives "XXXX".
        s.companyNumbers = (first.size() == 4 || first.size() == 5) ? first : u"XXXX"_s;
    }
    // Follows whatever companyNumbers holds, so it also holds when the key is missing.
    s.companyNumberLength = int(s.companyNumbers.size());
    r.text("Defaults", "UniCards", &s.uniCards);
    s.uniCards = s.uniCards.left(5);
    s.customerExpandAll = r.yes("Defaults", "CustomerExpandAll");

    s.soundCard = r.yes("Sound", "SoundCard");
    // qMin keeps the chop within the string, so a programDir as short as "/" also works.
    s.soundDir = s.programDir.chopped(qMin(qsizetype(3), s.programDir.size())) + u"Wav"_s;
    QString sound;
    // SoundDir is checked in its resolved form but stored as written, so a relative value stays
    // relative.
    if (r.read(u"Sound"_s, u"SoundDir"_s, &sound) &&
        QFileInfo(resolveDir(s.programDir, sound)).isDir())
        s.soundDir = sound;

    // These defaults come after logDir is settled; with no Log folder they are bare file names.
    s.labelFile = s.logDir + u"Tarra.txt"_s;
    r.text("Label", "File", &s.labelFile);
    s.eKirjeFile = s.logDir + u"eKirje.txt"_s;
    r.text("eKirje", "File", &s.eKirjeFile);
    r.number("eKirje", "Font", &s.eKirjeFont);
    r.number("eKirje", "CharacterSet", &s.eKirjeCharacterSet);

    s.saveData = r.yes("Internet", "SaveData");
    s.eMailSend = r.yes("Internet", "eMailSend");

    r.text("DataBase", "DbUser", &s.dbUser);
    r.text("DataBase", "Servers", &s.servers);
    r.text("DataBase", "SslRootCert", &s.sslRootCert);
    return s;
}
