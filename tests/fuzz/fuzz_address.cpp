// The address check: an address that passes can go into MAIL FROM / RCPT TO as it is (printable
// ASCII, no angle bracket) and reads back the same inside angle brackets; a name and address
// written the usual ways read back as written; the printable form shows no control character.
#include "fuzzinput.h"
#include "smtp/smtpaddress.h"

using namespace Qt::StringLiterals;

namespace {

bool controlFree(const QString& s)
{
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            return false;
    }
    return true;
}

void checkText(const QString& text)
{
    for (const AddressRole role : {AddressRole::Sender, AddressRole::Recipient}) {
        const AddressCheck check = checkAddress(text, role);
        const QString why = u"text \""_s + printableAddress(text) + u"\" address \""_s +
                            printableAddress(check.address) + u"\" problem "_s + check.problem;
        if (!check.ok()) {
            FUZZ_CHECK(!check.problem.isEmpty(), why);
            continue;
        }
        FUZZ_CHECK(addressProblem(check.address).isEmpty(), why);
        for (QChar c : check.address) {
            FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() < 0x7F, why);
            FUZZ_CHECK(c != u'<' && c != u'>', why);
        }
        FUZZ_CHECK(role == AddressRole::Sender || !check.address.isEmpty(), why);
        // The text had no control character at all.
        FUZZ_CHECK(controlFree(text), why);
        // The address as a command writes it reads back the same.
        const AddressCheck again = checkAddress(u'<' + check.address + u'>', role);
        FUZZ_CHECK(again.ok() && again.address == check.address, why);
    }
    const QString printable = printableAddress(text);
    FUZZ_CHECK(controlFree(printable), text);
    if (controlFree(text))
        FUZZ_CHECK(printable == text, text);
}

// "Name" <address>, with the name's quotes and backslashes escaped.
void checkQuotedName(const QString& name, const QString& address)
{
    if (address.isEmpty() || address.contains(u'>'))
        return;
    QString escaped = name;
    escaped.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s);
    const QString text = u'"' + escaped + u"\" <"_s + address + u'>';
    const SmtpAddress parsed = parseAddress(text);
    FUZZ_CHECK(parsed.name == name && parsed.address == address,
               text + u" -> "_s + parsed.name + u" / "_s + parsed.address);
}

// A bare address: one word with "@".
void checkBare(const QString& word)
{
    if (!word.contains(u'@') || word.contains(u' ') || word.contains(u'<') ||
        word.startsWith(u'"') || word.startsWith(u'\''))
        return;
    const SmtpAddress parsed = parseAddress(word);
    FUZZ_CHECK(parsed.name.isEmpty() && parsed.address == word.trimmed(),
               word + u" -> "_s + parsed.name + u" / "_s + parsed.address);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    const QString a = (mode & 1) ? in.utf16() : in.text();
    const QString b = (mode & 1) ? in.utf16() : in.text();
    checkText(a);
    checkQuotedName(a, b);
    checkBare(a);
    (void)parseAddress(b);
    return 0;
}
