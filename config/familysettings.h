#pragma once

#include "login/passwordcipher.h"

#include <QByteArray>
#include <QString>

#include <optional>

// How the database is reached (key Engine of "Rimelko.ini"); the numbers are the family's.
enum class ConnectionKind
{
    TcpIp = 1,     // PostgreSQL over TCP
    NamedPipe = 2, // PostgreSQL over its Unix socket
    Com = 3,       // the embedded SQLite file
};

// The family configuration values read from "Rimelko.ini" at start-up (LoadSettings).
struct FamilySettings
{
    // [DataBase]
    QString alias = QStringLiteral("RIMELKO");
    QString user; // cut to 30
    ConnectionKind engine = ConnectionKind::Com;
    QString serverName;
    QString serverAddress;
    int port = 16000;
    int compressLimit = 512;
    bool securedTransport = false;
    QString key; // deciphered transport key, or the placeholder
    bool keyIsPlaceholder = true;
    bool login = false;
    // Added on this platform (never secrets in the clear):
    QString dbUser;  // database role
    QString servers; // "name@address,name@address"
    QString sslRootCert;
    bool cipherPassphraseSet = false;
    // The password cipher's passphrase: the setting CipherPassphrase, the file CipherPassphraseFile
    // names, or the built-in one.
    QByteArray cipherPassphrase = defaultPassphrase();
    // CipherPassphraseFile keeps the passphrase out of a file others share. A file that group or
    // others may open is refused (as is one that cannot be read or holds no passphrase): the
    // passphrase is then the built-in one and the state says why.
    enum class PassphraseFile
    {
        NotSet,
        Used,
        Unreadable,   // passphraseFileError says why
        OpenToOthers, // passphraseFileMode shows the bits
        Malformed,    // not 56 hexadecimal digits
    };
    PassphraseFile passphraseFileState = PassphraseFile::NotSet;
    QString passphraseFile; // the full path
    QString passphraseFileError;
    int passphraseFileMode = 0;
    // The mode of "Rimelko.ini" when it holds a secret (Key, CipherPassphrase, SmtpPassword)
    // and group or others may read it; -1 otherwise. Said once at start-up, never refused: a
    // family file on a share may need it.
    int exposedIniMode = -1;

    // [Video]
    bool stretch = false;
    bool company = false;
    bool externalInfo = false;
    int maxPictures = 100;

    // [Defaults]
    bool useErrorLog = false;
    QString language = QStringLiteral("FIN"); // upper case, cut to 20
    int customerGroup = 0;
    int gridMaxCount = 20;
    int companyNumberPosition = 9;
    QString companyNumbers = QStringLiteral("XXXX"); // the stored item, 4 or 5 characters
    int companyNumberLength = 4;
    QString uniCards = QStringLiteral("77"); // cut to 5
    bool customerExpandAll = false;
    // CardChanges, CardPrice: kept once the parameter editor saved them in this run; until then
    // the editor shows what the file says.
    std::optional<bool> cardChanges;
    std::optional<bool> cardPrice;

    // [Directory]
    QString logDir; // existing directory ending with "/", or empty

    // [Sound]
    bool soundCard = false;
    QString soundDir;

    // [Label] File, [eKirje] File/Font/CharacterSet
    QString labelFile;
    QString eKirjeFile;
    int eKirjeFont = 0;
    int eKirjeCharacterSet = 0;

    // [Internet]
    bool saveData = false;
    bool eMailSend = false;

    // The program directory (ends with "/"): where "Rimelko.ini" and "RiWin.ini" live.
    QString programDir;
};
