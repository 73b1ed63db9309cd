#include "smtp/smtpaddress.h"

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ');
}

} // namespace

SmtpAddress ParseAddress(const QString& text)
{
    SmtpAddress result;
    qsizetype i = 0;
    while (i < text.size() && isBlank(text.at(i)))
        ++i;
    if (i >= text.size())
        return result;
    const QString s = text.mid(i);
    const QChar first = s.at(0);
    if (first == QLatin1Char('"') || first == QLatin1Char('\'')) {
        qsizetype close = s.indexOf(first, 1);
        if (close < 0)
            close = s.size();
        result.name = s.mid(1, close - 1);
        const QString rest = s.mid(close + 1);
        const qsizetype lt = rest.indexOf(QLatin1Char('<'));
        if (s.indexOf(QLatin1Char('<')) < 0 || lt < 0) {
            result.address = rest.trimmed();
        } else {
            const qsizetype gt = rest.indexOf(QLatin1Char('>'), lt + 1);
            result.address = rest.mid(lt + 1, gt < 0 ? -1 : gt - lt - 1);
        }
    } else if (s.indexOf(QLatin1Char('<')) < 0) {
        const qsizetype blank = s.indexOf(QLatin1Char(' '));
        if (blank < 0) {
            result.name = s.trimmed();
        } else {
            result.name = s.left(blank).trimmed();
            result.address = s.mid(blank + 1).trimmed();
        }
    } else {
        const qsizetype lt = s.indexOf(QLatin1Char('<'));
        const qsizetype gt = s.indexOf(QLatin1Char('>'), lt + 1);
        result.name = s.left(lt).trimmed();
        result.address = s.mid(lt + 1, gt < 0 ? -1 : gt - lt - 1);
    }
    if (result.address.isEmpty() && result.name.contains(QLatin1Char('@'))) {
        result.address = result.name;
        result.name.clear();
    }
    return result;
}

QString AddressProblem(const QString& address)
{
    for (QChar c : address) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n')
            return QStringLiteral("it holds a line break");
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            return QStringLiteral("it holds a control character");
        if (u == u'<' || u == u'>')
            return QStringLiteral("it holds \"<\" or \">\"");
    }
    return {};
}

QString PrintableAddress(const QString& address)
{
    QString out;
    for (QChar c : address) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
