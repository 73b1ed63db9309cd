#include "mail/mailsettings.h"

#include "app/appcontext.h"

namespace {

const QString kSection = QStringLiteral("Internet");
const QString kSmtpService = QStringLiteral("smtp");

QString read(const AppContext& context, const QString& section, const QString& key)
{
    QString value;
    return context.ReadIni(section, key, &value) ? value : QString();
}

} // namespace

int MailSettings::Number(const QString& text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : fallback;
}

QString MailSettings::CompanyName(const AppContext& context)
{
    return read(context, QStringLiteral("Defaults"), QStringLiteral("CompanyName"))
        .left(CompanyNameLength);
}

MailSettings MailSettings::Load(const AppContext& context)
{
    MailSettings s;
    s.reply = read(context, kSection, QStringLiteral("Reply"));
    s.smtpServer = read(context, kSection, QStringLiteral("SMTP-Server"));
    s.fromName = read(context, kSection, QStringLiteral("FromName"));
    if (s.fromName.isEmpty())
        s.fromName = CompanyName(context);
    s.toName = read(context, kSection, QStringLiteral("ToName"));
    if (s.toName.isEmpty())
        s.toName = QStringLiteral("Kuntosaliasiakas");
    s.maxCount = QString::number(
        Number(read(context, kSection, QStringLiteral("MaxCount")), DefaultMaxCount));
    s.timeBetween = QString::number(
        Number(read(context, kSection, QStringLiteral("TimeBetweenGroups")), DefaultTimeBetween));
    return s;
}

void MailSettings::Save(AppContext& context) const
{
    context.WriteIni(kSection, QStringLiteral("Reply"), reply.left(ValueLength));
    context.WriteIni(kSection, QStringLiteral("SMTP-Server"), smtpServer.left(ValueLength));
    context.WriteIni(kSection, QStringLiteral("FromName"), fromName.left(ValueLength));
    context.WriteIni(kSection, QStringLiteral("ToName"), toName.left(ValueLength));
    context.WriteIni(kSection, QStringLiteral("MaxCount"),
                     QString::number(Number(maxCount.left(ValueLength), DefaultMaxCount)));
    context.WriteIni(kSection, QStringLiteral("TimeBetweenGroups"),
                     QString::number(Number(timeBetween.left(ValueLength), DefaultTimeBetween)));
}

MailSettings::Server MailSettings::SplitServer(const QString& field)
{
    const QString text = field.trimmed();
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close > 0) {
            const QString host = text.mid(1, close - 1).trimmed();
            const QString rest = text.mid(close + 1).trimmed();
            if (rest.startsWith(QLatin1Char(':')) && !rest.mid(1).trimmed().isEmpty())
                return {host, rest.mid(1).trimmed()};
            return {host, kSmtpService};
        }
    }
    // One colon separates the port; more than one is an IPv6 address without a port.
    if (text.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        const QString port = text.mid(colon + 1).trimmed();
        return {text.left(colon).trimmed(), port.isEmpty() ? kSmtpService : port};
    }
    return {text, kSmtpService};
}
