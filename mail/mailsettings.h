#pragma once

#include "smtp/smtptypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

class AppContext;

// The six values of section "Internet" the e-mail sending needs, as the settings page shows
// them: texts, the two numbers too, so a field showing "abc" stays as typed while it counts as
// the default wherever it is read.
struct MailSettings
{
    static constexpr int DefaultMaxCount = 100;
    static constexpr int DefaultTimeBetween = 60;
    static constexpr int ValueLength = 255; // a configuration value
    static constexpr int CompanyNameLength = 50;

    QString reply;       // "Reply": envelope sender and the From, Reply-To, To addresses
    QString smtpServer;  // "SMTP-Server": "host" or "host:port"
    QString fromName;    // "FromName": display name in From
    QString toName;      // "ToName": display name in To
    QString maxCount;    // "MaxCount": most addresses of one message and of a list made or imported
    QString timeBetween; // "TimeBetweenGroups": pause between lists in seconds

    // How the submission server is reached. Written only when changed, so a file that never
    // had them stays as it was.
    QString smtpSecurity; // "SmtpSecurity": "None" (missing or unknown), "StartTls" or "Tls"
    QString smtpUser;     // "SmtpUser": empty: no authentication
    // "SmtpPassword": the stored, enciphered text (encipherPassword), never the password.
    QString smtpPassword;
    QString smtpCaFile; // "SmtpCaFile": PEM file of extra trusted roots

    // How a run copes with the server's limits and faults; written only when changed.
    // "MaxRcptPerMessage": at most this many recipients per message (0: no limit of our own).
    QString maxRcptPerMessage;
    // "OneCopyPerAddress" "YES": an address several ticked lists share goes only with the
    // first of them (letter case aside).
    bool oneCopyPerAddress = false;
    // "RetryMinutes": the waits before the lists a temporary refusal set aside are tried
    // again, in minutes separated by ","; decimals allowed.
    QString retryMinutes;

    // Opt-out of marketing messages: "OptOutAddress" (missing or empty: the reply address), the
    // address of the List-Unsubscribe header, and "OptOutText", the closing line of the text.
    // Read only; the settings page does not show them.
    QString optOutAddress;
    QString optOutText;
    static QString defaultOptOutText();

    static constexpr const char* DefaultRetryMinutes = "1,5,15";
    int maxRcpt() const { return qMax(0, number(maxRcptPerMessage, 0)); }
    // The waits in milliseconds; text that does not read as numbers gives the default waits.
    QList<qint64> retryWaits() const;
    // The passphrase the stored password is enciphered under (DataBase/CipherPassphrase or the
    // built-in one), and whether CipherPassphrase is set.
    QByteArray passphrase;
    bool passphraseSet = false;
    // A password typed on the page was too long to store; smtpPassword is the old one.
    bool passwordTooLong = false;

    static constexpr int MaxPasswordBytes = 255 / 4 * 3 - 4; // the stored text fits 255

    TSmtpSecurity security() const { return securityOf(smtpSecurity); }
    static TSmtpSecurity securityOf(const QString& text);
    static QString securityName(TSmtpSecurity security);
    // The stored text of a password (empty for the empty password), with the cipher and check
    // of DataBase/Key; UTF-8 inside, so any character is kept. Throws std::invalid_argument
    // for a password longer than MaxPasswordBytes in UTF-8.
    QString encipherPassword(const QString& plain) const;
    // The password of smtpPassword; false when it does not pass the check (another passphrase,
    // a damaged value). An empty stored text is the empty password.
    bool decipherPassword(QString* plain) const;

    // Reads the six keys; a missing or empty key takes its default (the company name for
    // FromName, "Kuntosaliasiakas", 100, 60). The numbers come back in decimal.
    static MailSettings load(const AppContext& context);
    // Writes the six keys in their order, each as shown (first 255 characters); the numbers
    // as read with their defaults. A failed write goes to the context's ini-write handler.
    void save(AppContext& context) const;

    // The company name proposed as sender name: key "CompanyName" of section "Defaults",
    // first 50 characters; empty when there is none.
    static QString companyName(const AppContext& context);

    // A whole decimal number (blanks around it allowed), or `fallback` for any other text.
    static int number(const QString& text, int fallback);

    // The server field split into host and port: "host", "host:port", "[v6]:port"; without a
    // port (and for a bare IPv6 address) the port is "smtp", i.e. 25. Both parts trimmed.
    struct Server
    {
        QString host;
        QString port;
    };
    static Server splitServer(const QString& field);
    // The same, but without a port the one of the security: 25 ("smtp"), 587 or 465.
    static Server splitServer(const QString& field, TSmtpSecurity security);

private:
    // The four values as loaded, so save writes only what changed.
    QString m_loadedSecurity, m_loadedUser, m_loadedPassword, m_loadedCaFile;
    QString m_loadedMaxRcpt, m_loadedRetry;
    bool m_loadedOneCopy = false;
};
