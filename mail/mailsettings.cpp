/*
 * Reads and writes the mail settings of ini section "Internet" through AppContext, normalising
 * values as it goes. load fills each text field, puts defaults in place of empty or unreadable
 * values, and keeps a copy of the later-added keys in the m_loaded members. save writes the core
 * keys every time and the others only when they differ from that copy, so the object passed to
 * save should come from load. Static helpers parse the security names, the numbers and the server
 * field. The password stays enciphered and is turned to and from plain text under the configured
 * or default passphrase.
 */
#include "mail/mailsettings.h"

#include "config/appcontext.h"
#include "login/passwordcipher.h"

#include <cmath>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

const QString kSection = u"Internet"_s;
// The service name used as the port when the field gives none; the two-argument splitServer looks
// for exactly this value before putting in the port of a security.
const QString kSmtpService = u"smtp"_s;

// Empty whenever ReadIni reports failure, so a missing key and an empty one look the same to every
// caller.
QString read(const AppContext& context, const QString& section, const QString& key)
{
    QString value;
    return context.ReadIni(section, key, &value) ? value : QString();
}

} // namespace

int MailSettings::number(const QString& text, int fallback)
{
    bool ok = false;
    // toInt fails on any other character and on a value outside int, so " 42 " gives 42 while
    // "42x", "" and "4.2" give fallback.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : fallback;
}

QString MailSettings::companyName(const AppContext& context)
{
    return read(context, u"Defaults"_s, u"CompanyName"_s).left(CompanyNameLength);
}

QString MailSettings::defaultOptOutText()
{
    return u"Jos et halua enää viestejämme, vastaa tähän viestiin sanalla EROA."_s;
}

MailSettings MailSettings::load(const AppContext& context)
{
    MailSettings s;
    s.reply = read(context, kSection, u"Reply"_s);
    s.smtpServer = read(context, kSection, u"SMTP-Server"_s);
    s.fromName = read(context, kSection, u"FromName"_s);
    if (s.fromName.isEmpty())
        s.fromName = companyName(context);
    s.toName = read(context, kSection, u"ToName"_s);
    if (s.toName.isEmpty())
        s.toName = u"Kuntosaliasiakas"_s;
    // A stored "abc" becomes "100" here, so the field holds decimal text even when the file did
    // not.
    s.maxCount = QString::number(number(read(context, kSection, u"MaxCount"_s), DefaultMaxCount));
    s.timeBetween = QString::number(
        number(read(context, kSection, u"TimeBetweenGroups"_s), DefaultTimeBetween));
    // A round trip through the enum: " tls " loads as "Tls", and any unknown text loads as "None".
    s.smtpSecurity = securityName(securityOf(read(context, kSection, u"SmtpSecurity"_s)));
    s.smtpUser = read(context, kSection, u"SmtpUser"_s);
    s.smtpPassword = read(context, kSection, u"SmtpPassword"_s);
    s.smtpCaFile = read(context, kSection, u"SmtpCaFile"_s);
    // Left empty when missing: a run takes the reply address as it is then, also one edited on
    // the settings page.
    s.optOutAddress = read(context, kSection, u"OptOutAddress"_s).trimmed();
    s.optOutText = read(context, kSection, u"OptOutText"_s);
    if (s.optOutText.trimmed().isEmpty())
        s.optOutText = defaultOptOutText();
    s.passphrase = context.settings.cipherPassphrase;
    s.passphraseSet = context.settings.cipherPassphraseSet;
    // These copies are what save compares against; SmtpSecurity, SmtpUser, SmtpPassword and
    // SmtpCaFile are written only when they differ.
    s.m_loadedSecurity = s.smtpSecurity;
    s.m_loadedUser = s.smtpUser;
    s.m_loadedPassword = s.smtpPassword;
    s.m_loadedCaFile = s.smtpCaFile;
    // A negative stored value is raised to 0 (no limit), and unreadable text also gives 0.
    s.maxRcptPerMessage =
        QString::number(qMax(0, number(read(context, kSection, u"MaxRcptPerMessage"_s), 0)));
    // Only "yes" counts, in any letter case and with blanks around it; any other text, or none,
    // gives false.
    s.oneCopyPerAddress =
        read(context, kSection, u"OneCopyPerAddress"_s).trimmed().toUpper() == u"YES"_s;
    s.retryMinutes = read(context, kSection, u"RetryMinutes"_s);
    // Only an empty value takes the default here; unreadable text is kept as shown, and retryWaits
    // falls back when the value is used.
    if (s.retryMinutes.isEmpty())
        s.retryMinutes = QString::fromLatin1(DefaultRetryMinutes);
    s.m_loadedMaxRcpt = s.maxRcptPerMessage;
    s.m_loadedOneCopy = s.oneCopyPerAddress;
    s.m_loadedRetry = s.retryMinutes;
    return s;
}

TSmtpSecurity MailSettings::securityOf(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare("StartTls"_L1, Qt::CaseInsensitive) == 0)
        return smtpSecurityStartTls;
    if (t.compare("Tls"_L1, Qt::CaseInsensitive) == 0)
        return smtpSecurityTls;
    return smtpSecurityNone;
}

QString MailSettings::securityName(TSmtpSecurity security)
{
    switch (security) {
    case smtpSecurityStartTls:
        return u"StartTls"_s;
    case smtpSecurityTls:
        return u"Tls"_s;
    default:
        return u"None"_s;
    }
}

QString MailSettings::encipherPassword(const QString& plain) const
{
    if (plain.isEmpty())
        return {};
    // The limit is in UTF-8 bytes, so a password of 100 "ä" is 200 bytes and exceeds
    // MaxPasswordBytes (185).
    if (plain.toUtf8().size() > MaxPasswordBytes)
        throw std::invalid_argument(
            u"The SMTP password is longer than %1 bytes"_s.arg(MaxPasswordBytes).toStdString());
    // An unset passphrase is replaced by defaultPassphrase, by the same rule decipherPassword
    // uses, so both sides agree.
    return encipherTransportKey(plain, passphrase.isEmpty() ? defaultPassphrase() : passphrase);
}

bool MailSettings::decipherPassword(QString* plain) const
{
    // An empty stored text never reaches the cipher: it stands for the empty password and always
    // succeeds.
    if (smtpPassword.isEmpty()) {
        plain->clear();
        return true;
    }
    return decipherTransportKey(smtpPassword, plain,
                                passphrase.isEmpty() ? defaultPassphrase() : passphrase);
}

QList<qint64> MailSettings::retryWaits() const
{
    QList<qint64> waits;
    // SkipEmptyParts makes "1,,5" and a trailing comma harmless.
    for (const QString& part : retryMinutes.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const double minutes = part.trimmed().toDouble(&ok);
        // One bad part discards the whole list rather than keeping the good parts, so "1,x,5"
        // gives the defaults. Negative waits and waits over a day (1440 minutes) count as bad.
        if (!ok || minutes < 0 || minutes > 24 * 60) {
            waits.clear();
            break;
        }
        // Minutes are turned into rounded milliseconds: "1.5" gives 90000 and "0.01" gives 600.
        waits.append(std::llround(minutes * 60000.0));
    }
    // Falls back once to the default text, and the comparison keeps this from calling itself again
    // on the default. Example: "abc" or "" gives 60000, 300000, 900000.
    if (waits.isEmpty() && retryMinutes.trimmed() != QString::fromLatin1(DefaultRetryMinutes)) {
        MailSettings fallback;
        fallback.retryMinutes = QString::fromLatin1(DefaultRetryMinutes);
        return fallback.retryWaits();
    }
    return waits;
}

void MailSettings::save(AppContext& context) const
{
    // These six keys are written on every save, cut to ValueLength characters. The numbers are
    // parsed again, so unreadable text is stored as its default.
    context.WriteIni(kSection, u"Reply"_s, reply.left(ValueLength));
    context.WriteIni(kSection, u"SMTP-Server"_s, smtpServer.left(ValueLength));
    context.WriteIni(kSection, u"FromName"_s, fromName.left(ValueLength));
    context.WriteIni(kSection, u"ToName"_s, toName.left(ValueLength));
    context.WriteIni(kSection, u"MaxCount"_s,
                     QString::number(number(maxCount.left(ValueLength), DefaultMaxCount)));
    context.WriteIni(kSection, u"TimeBetweenGroups"_s,
                     QString::number(number(timeBetween.left(ValueLength), DefaultTimeBetween)));
    // Both sides are normalised before the comparison, so a file holding "tls" is not rewritten as
    // "Tls" unless the choice changed.
    const QString security = securityName(securityOf(smtpSecurity));
    if (security != securityName(securityOf(m_loadedSecurity)))
        context.WriteIni(kSection, u"SmtpSecurity"_s, security);
    if (smtpUser != m_loadedUser)
        context.WriteIni(kSection, u"SmtpUser"_s, smtpUser.left(ValueLength));
    // The stored text is never cut: a cut one would not pass the check.
    if (!passwordTooLong && smtpPassword != m_loadedPassword)
        context.WriteIni(kSection, u"SmtpPassword"_s, smtpPassword);
    if (smtpCaFile != m_loadedCaFile)
        context.WriteIni(kSection, u"SmtpCaFile"_s, smtpCaFile.left(ValueLength));
    const QString maxRcptText = QString::number(maxRcpt());
    // Compared as numbers: a loaded "abc" and a field of "0" both mean 0, so nothing is written.
    if (maxRcpt() != qMax(0, number(m_loadedMaxRcpt, 0)))
        context.WriteIni(kSection, u"MaxRcptPerMessage"_s, maxRcptText);
    if (oneCopyPerAddress != m_loadedOneCopy)
        context.WriteIni(kSection, u"OneCopyPerAddress"_s, oneCopyPerAddress ? u"YES"_s : u"NO"_s);
    // Compared as raw text, so a change in spaces alone writes the key.
    if (retryMinutes != m_loadedRetry)
        context.WriteIni(kSection, u"RetryMinutes"_s, retryMinutes.left(ValueLength));
}

MailSettings::Server MailSettings::splitServer(const QString& field, TSmtpSecurity security)
{
    Server s = splitServer(field);
    // Only a defaulted port is replaced. "host" with Tls gives 465, "host:25" with Tls keeps 25,
    // and with no security "smtp" stays.
    if (s.port == kSmtpService) {
        if (security == smtpSecurityStartTls)
            s.port = u"587"_s;
        else if (security == smtpSecurityTls)
            s.port = u"465"_s;
    }
    return s;
}

MailSettings::Server MailSettings::splitServer(const QString& field)
{
    const QString text = field.trimmed();
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        // The bracket search finds the bracket after the leading '[', so close is at least 1 when
        // one exists. "[::1" without one falls through to the colon count, which sees several
        // colons and keeps the whole text.
        if (close > 0) {
            const QString host = text.mid(1, close - 1).trimmed();
            const QString rest = text.mid(close + 1).trimmed();
            // "[::1]:587" gives ("::1", "587"), while "[::1]" and "[::1]:" give ("::1", "smtp").
            // Any text after the bracket that does not start with a colon is dropped.
            if (rest.startsWith(u':') && !rest.mid(1).trimmed().isEmpty())
                return {host, rest.mid(1).trimmed()};
            return {host, kSmtpService};
        }
    }
    // One colon separates the port; more than one is an IPv6 address without a port.
    if (text.count(u':') == 1) {
        // "host:2525" gives ("host", "2525"), and "host:" gives ("host", "smtp").
        const qsizetype colon = text.indexOf(u':');
        const QString port = text.mid(colon + 1).trimmed();
        return {text.left(colon).trimmed(), port.isEmpty() ? kSmtpService : port};
    }
    return {text, kSmtpService};
}
