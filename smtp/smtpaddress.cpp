/*
 * Splits a mail address text into a display name and an address, and checks an address before it
 * goes into MAIL FROM or RCPT TO. parseAddress is the one reader. checkAddress first refuses
 * control characters in the raw text, then judges only the parsed address with addressProblem.
 * readsBackAlone compares an address with what parseAddress makes of it, and printableAddress
 * gives the \xNN form used in the refusal texts.
 */
#include "smtp/smtpaddress.h"

using namespace Qt::StringLiterals;

namespace {

// Only the space counts as a blank here, so a leading TAB stays part of the text.
bool isBlank(QChar c)
{
    return c == u' ';
}

// C0 controls, DEL and the C1 range 0x80 to 0x9F.
bool isControl(char16_t u)
{
    return u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
}

} // namespace

SmtpAddress parseAddress(const QString& text)
{
    SmtpAddress result;
    qsizetype i = 0;
    while (i < text.size() && isBlank(text.at(i)))
        ++i;
    if (i >= text.size())
        return result;
    const QString s = text.mid(i);
    const QChar first = s.at(0);
    // A text starting with a double or single quote: the name runs to the matching unescaped mark.
    // An unclosed quote takes the rest of the text as the name; close then lies at the end, so
    // rest is empty.
    if (first == u'"' || first == u'\'') {
        // A backslash takes the next character as it is, so an escaped mark does not close.
        qsizetype close = 1;
        QString name;
        while (close < s.size() && s.at(close) != first) {
            if (s.at(close) == u'\\' && close + 1 < s.size())
                ++close;
            name += s.at(close);
            ++close;
        }
        result.name = name;
        const QString rest = s.mid(close + 1);
        const qsizetype lt = rest.indexOf(u'<');
        if (s.indexOf(u'<') < 0 || lt < 0) {
            result.address = rest.trimmed();
        } else {
            const qsizetype gt = rest.indexOf(u'>', lt + 1);
            // A missing ">" takes everything after "<" to the end.
            result.address = rest.mid(lt + 1, gt < 0 ? -1 : gt - lt - 1);
        }
    } else if (s.indexOf(u'<') < 0) {
        const qsizetype blank = s.indexOf(u' ');
        if (blank < 0) {
            result.name = s.trimmed();
        } else {
            result.name = s.left(blank).trimmed();
            result.address = s.mid(blank + 1).trimmed();
        }
    } else {
        const qsizetype lt = s.indexOf(u'<');
        const qsizetype gt = s.indexOf(u'>', lt + 1);
        result.name = s.left(lt).trimmed();
        result.address = s.mid(lt + 1, gt < 0 ? -1 : gt - lt - 1);
    }
    if (result.address.isEmpty() && result.name.contains(u'@')) {
        result.address = result.name;
        result.name.clear();
    }
    return result;
}

QString addressProblem(const QString& address)
{
    for (QChar c : address) {
        const char16_t u = c.unicode();
        // Checked in this order, so the first offending character decides the reason; CR and LF
        // are named before the general control test that would also catch them.
        if (u == u'\r' || u == u'\n')
            return u"it holds a line break"_s;
        if (isControl(u))
            return u"it holds a control character"_s;
        if (u == u'<' || u == u'>')
            return u"it holds \"<\" or \">\""_s;
        if (u >= 0x80)
            return u"it holds a character outside ASCII"_s;
    }
    return {};
}

AddressCheck checkAddress(const QString& text, AddressRole role)
{
    AddressCheck check;
    // Brackets and other characters count only inside the address itself.
    for (QChar c : text) {
        if (isControl(c.unicode())) {
            check.address = text;
            check.problem = addressProblem(QString(c));
            return check;
        }
    }
    check.address = parseAddress(text).address;
    check.problem = addressProblem(check.address);
    // An empty address is the null reverse-path and passes for the sender; for a recipient it is
    // refused.
    if (check.problem.isEmpty() && check.address.isEmpty() && role == AddressRole::Recipient)
        check.problem = u"it holds no address"_s;
    return check;
}

bool readsBackAlone(const QString& address)
{
    return parseAddress(address).address == address;
}

QString printableAddress(const QString& address)
{
    QString out;
    for (QChar c : address) {
        const char16_t u = c.unicode();
        // Each control character becomes \x plus two lower-case hex digits, so code 7 gives \x07
        // and 0x85 gives \x85.
        if (isControl(u))
            out += u"\\x%1"_s.arg(int(u), 2, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}
