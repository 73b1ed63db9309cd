#include "mail/mailsettings.h"

#include "config/appcontext.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSection = u"Internet"_s;
const QString kSmtpService = u"smtp"_s;

QString read(const AppContext& context, const QString& section, const QString& key)
{
    QString value;
    return context.ReadIni(section, key, &value) ? value : QString();
}

} // namespace

int MailSettings::number(const QString& text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : fallback;
}

QString MailSettings::companyName(const AppContext& context)
{
    return read(context, u"Defaults"_s, u"CompanyName"_s).left(CompanyNameLength);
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
    s.maxCount = QString::number(number(read(context, kSection, u"MaxCount"_s), DefaultMaxCount));
    s.timeBetween = QString::number(
        number(read(context, kSection, u"TimeBetweenGroups"_s), DefaultTimeBetween));
    return s;
}

void MailSettings::save(AppContext& context) const
{
    context.WriteIni(kSection, u"Reply"_s, reply.left(ValueLength));
    context.WriteIni(kSection, u"SMTP-Server"_s, smtpServer.left(ValueLength));
    context.WriteIni(kSection, u"FromName"_s, fromName.left(ValueLength));
    context.WriteIni(kSection, u"ToName"_s, toName.left(ValueLength));
    context.WriteIni(kSection, u"MaxCount"_s,
                     QString::number(number(maxCount.left(ValueLength), DefaultMaxCount)));
    context.WriteIni(kSection, u"TimeBetweenGroups"_s,
                     QString::number(number(timeBetween.left(ValueLength), DefaultTimeBetween)));
}

MailSettings::Server MailSettings::splitServer(const QString& field)
{
    const QString text = field.trimmed();
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close > 0) {
            const QString host = text.mid(1, close - 1).trimmed();
            const QString rest = text.mid(close + 1).trimmed();
            if (rest.startsWith(u':') && !rest.mid(1).trimmed().isEmpty())
                return {host, rest.mid(1).trimmed()};
            return {host, kSmtpService};
        }
    }
    // One colon separates the port; more than one is an IPv6 address without a port.
    if (text.count(u':') == 1) {
        const qsizetype colon = text.indexOf(u':');
        const QString port = text.mid(colon + 1).trimmed();
        return {text.left(colon).trimmed(), port.isEmpty() ? kSmtpService : port};
    }
    return {text, kSmtpService};
}
