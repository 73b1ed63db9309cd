/*
 * Builds the text of a MIME mail message: the Date, boundary and Message-ID values, attachment
 * names and content types, header values with encoded words and continued parameters, folded
 * header lines, and body lines as plain, quoted-printable or base64 text. TextCharset decides
 * whether text is encoded as cp1252 or UTF-8, and its encode feeds encodeWords, breakLine and the
 * header encoders. Header values go through needsEncoding first, and only then through
 * encodeUnstructured or encodeAddressList, which hand just the parts that need it to encodeWords.
 * Body text arrives as a list of entries that may hold several lines each; appendRawLines splits
 * them before textLines or joinedText shapes them.
 */
#include "smtp/mimecompose.h"

#include "components/cp1252.h"

#include <QLatin1StringView>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace mime {

namespace {

// Indexed by QDate::dayOfWeek() - 1 and month() - 1, so the names stay English whatever the
// locale.
const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Pads to two digits with zeros, so 7 gives "07"; values above 99 are kept whole.
QString twoDigits(int n)
{
    return u"%1"_s.arg(n, 2, 10, QChar(u'0'));
}

// wrapped breaks after one of these characters, so the character stays at the end of the earlier
// piece.
bool isWrapBreak(QChar c)
{
    return c == u' ' || c == u'\t' || c == u',' || c == u'-' || c == u'.';
}

// Every line of one MailMessage entry: CR LF, a lone CR and a lone LF all end a line.
void appendRawLines(const QString& entry, QStringList& out)
{
    qsizetype start = 0;
    const qsizetype n = entry.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = entry.at(i);
        if (c == u'\r' || c == u'\n') {
            out.append(entry.mid(start, i - start));
            // CR LF counts as one line end, while "a\r\rb" gives "a", "" and "b".
            if (c == u'\r' && i + 1 < n && entry.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // The last piece is always appended, so "a\r\n" gives "a" and "", and an empty entry gives one
    // empty line.
    out.append(entry.mid(start));
}

// Breaks after the last break character in the first 76. For example, 80 characters with a blank
// at index 70 give a piece of 71 ending in the blank, and then 9 more; textLines later trims that
// blank.
QStringList wrapped(const QString& line)
{
    QStringList pieces;
    QString rest = line;
    while (rest.size() > 76) {
        qsizetype brk = -1;
        for (qsizetype i = 0; i < 76; ++i) {
            if (isWrapBreak(rest.at(i)))
                brk = i;
        }
        if (brk < 0) {
            // Nothing to break at within the width: break at the first chance after it.
            for (qsizetype i = 76; i < rest.size(); ++i) {
                if (isWrapBreak(rest.at(i))) {
                    brk = i;
                    break;
                }
            }
            // With no break character past the width, or only the final one, the rest stays a
            // single piece longer than 76, because breaking after the last character would only
            // add an empty piece.
            if (brk < 0 || brk == rest.size() - 1)
                break;
        }
        pieces.append(rest.left(brk + 1));
        rest = rest.mid(brk + 1);
    }
    pieces.append(rest);
    return pieces;
}

// These bytes go literally into a Q-encoded word; qEncode writes the blank as "_" and every other
// byte as "=XX".
bool qSafe(uchar b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '!' ||
           b == '*' || b == '+' || b == '-' || b == '/';
}

// Gives the length qEncode would produce without building it: 1 per safe byte or blank, 3
// otherwise.
int qLength(const QByteArray& bytes)
{
    int n = 0;
    for (char ch : bytes)
        n += (qSafe(uchar(ch)) || ch == ' ') ? 1 : 3;
    return n;
}

// For example, "a b?" becomes "a_b=3F".
QByteArray qEncode(const QByteArray& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (char ch : bytes) {
        const auto b = uchar(ch);
        if (qSafe(b)) {
            out.append(ch);
        } else if (b == ' ') {
            out.append('_');
        } else {
            out.append('=');
            out.append(hex[b >> 4]);
            out.append(hex[b & 15]);
        }
    }
    return out;
}

// The text as encoded words of at most 75 characters, separated by blanks.
QString encodeWords(const QString& text, const TextCharset& charset, char encoding)
{
    // For "=?utf-8?B?" (10 characters), room is 75 - 10 - 2 = 63, keeping 2 for "?=". Base64 then
    // fits 15 groups, which is 60 characters or 45 bytes per word.
    const QString prefix = u"=?"_s + charset.name() + u'?' + QLatin1Char(encoding) + u'?';
    const int room = 75 - int(prefix.size()) - 2;
    QStringList words;
    QByteArray chunk;
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        const QByteArray payload = encoding == 'B' ? chunk.toBase64() : qEncode(chunk);
        words.append(prefix + QString::fromLatin1(payload) + u"?="_s);
        chunk.clear();
    };
    auto encodedLength = [&](const QByteArray& bytes) {
        return encoding == 'B' ? int((bytes.size() + 2) / 3 * 4) : qLength(bytes);
    };
    // Takes one character at a time, with a surrogate pair kept together, so one character's bytes
    // never span two words. A character whose bytes alone exceed room still goes into a word of
    // its own.
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype len = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            len = 2;
        const QByteArray bytes = charset.encode(text.mid(i, len));
        i += len - 1;
        if (!chunk.isEmpty() && encodedLength(chunk + bytes) > room)
            flush();
        chunk.append(bytes);
    }
    flush();
    return words.join(u' ');
}

} // namespace

// Gives day name, unpadded day, month name, year, time, and the offset from offsetFromUtc as hours
// and minutes. For example, 19800 seconds gives "+0530" (19800 / 3600 = 5, 1800 / 60 = 30), and
// -3600 gives "-0100".
QString dateValue(const QDateTime& local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    const int offset = local.offsetFromUtc();
    const int abs = offset < 0 ? -offset : offset;
    return u"%1, %2 %3 %4 %5:%6:%7 %8%9%10"_s.arg(QLatin1StringView(kDays[d.dayOfWeek() - 1]))
        .arg(d.day())
        .arg(QLatin1StringView(kMonths[d.month() - 1]))
        .arg(d.year())
        .arg(twoDigits(t.hour()), twoDigits(t.minute()), twoDigits(t.second()))
        .arg(QChar(offset < 0 ? u'-' : u'+'))
        .arg(twoDigits(abs / 3600), twoDigits(abs % 3600 / 60));
}

// Depends only on the local time to the minute, so two messages composed in the same minute share
// a boundary.
QString boundary(const QDateTime& local)
{
    return u"= Multipart Boundary "_s + local.toString(u"MMddyyhhmm"_s);
}

// The UTC time to the millisecond, a dot, then each of the four random values as four upper-case
// hex digits (0xab gives "00AB"), then "@" and the host.
QString messageId(const QDateTime& utc, const std::array<quint16, 4>& random, const QString& host)
{
    QString id = utc.toString(u"yyyyMMddhhmmsszzz"_s) + u'.';
    for (quint16 r : random)
        id += u"%1"_s.arg(r, 4, 16, QChar(u'0')).toUpper();
    return id + u'@' + host;
}

// Takes the part after the last '/', '\\' or ':'. With none, cut stays -1 and the whole path is
// returned; "C:report.txt" gives "report.txt".
QString fileNameOf(const QString& path)
{
    qsizetype cut = -1;
    for (QChar sep : {u'/', u'\\', u':'})
        cut = qMax(cut, path.lastIndexOf(sep));
    return path.mid(cut + 1);
}

// Looks only at the text after the last dot, ignoring case. "archive.tar.gz" gives "gz" and so
// octet-stream, as do names with no dot.
QString fileContentType(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (ext == u"htm" || ext == u"html")
        return u"text/html"_s;
    if (ext == u"gif")
        return u"image/gif"_s;
    if (ext == u"bmp")
        return u"image/bmp"_s;
    if (ext == u"jpg" || ext == u"jpeg")
        return u"image/jpeg"_s;
    if (ext == u"txt")
        return u"text/plain"_s;
    return u"application/octet-stream"_s;
}

// Gives text for inside double quotes without adding the quotes: control characters are dropped,
// and quote and backslash are escaped, so a"b becomes a\"b.
QString quotedParameter(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F)
            continue;
        if (u == u'"' || u == u'\\')
            out += u'\\';
        out += c;
    }
    return out;
}

// CR and LF are removed anywhere in the value, while other control characters and blanks are
// stripped only at the two ends; inner tabs remain.
QString trimHeaderValue(const QString& value)
{
    QString v = value;
    v.remove(u'\r');
    v.remove(u'\n');
    auto junk = [](QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7F; };
    qsizetype b = 0;
    qsizetype e = v.size();
    while (b < e && junk(v.at(b)))
        ++b;
    while (e > b && junk(v.at(e - 1)))
        --e;
    return v.mid(b, e - b);
}

// Strips every character below 33 (blanks and control characters) from both ends, so a line of
// blanks becomes empty.
QString trimLine(const QString& line)
{
    qsizetype b = 0;
    qsizetype e = line.size();
    while (b < e && line.at(b).unicode() < 33)
        ++b;
    while (e > b && line.at(e - 1).unicode() < 33)
        --e;
    return line.mid(b, e - b);
}

// Each line is trimmed; with wrap, it is first split by wrapped, and every piece is trimmed on its
// own.
QStringList textLines(const QStringList& mailMessage, bool wrap)
{
    QStringList raw;
    for (const QString& entry : mailMessage)
        appendRawLines(entry, raw);
    QStringList out;
    out.reserve(raw.size());
    for (const QString& line : raw) {
        if (wrap) {
            for (const QString& piece : wrapped(line))
                out.append(trimLine(piece));
        } else {
            out.append(trimLine(line));
        }
    }
    return out;
}

// Lines are kept untrimmed and unwrapped, with every line, the last included, ending in CR LF.
// Mixed line ends come out uniform; an empty list gives an empty string.
QString joinedText(const QStringList& mailMessage)
{
    QStringList raw;
    for (const QString& entry : mailMessage)
        appendRawLines(entry, raw);
    QString text;
    for (const QString& line : raw)
        text += line + u"\r\n"_s;
    return text;
}

// Checks UTF-16 units, not encoded bytes: anything outside printable ASCII except tab, CR and LF
// counts.
bool hasEightBitText(const QStringList& mailMessage)
{
    for (const QString& line : mailMessage) {
        for (QChar c : line) {
            const char16_t u = c.unicode();
            if (u != u'\t' && u != u'\n' && u != u'\r' && (u < 32 || u > 126))
                return true;
        }
    }
    return false;
}

// Writes lines of 72 base64 characters, each ending in CR LF. For example, 100 bytes give 136
// characters, which make (136 + 71) / 72 = 2 lines of 72 and 64; the reserve is exact. Empty data
// adds nothing.
void appendBase64Lines(QByteArrayView data, QByteArray& out)
{
    const QByteArray enc = QByteArray::fromRawData(data.data(), data.size()).toBase64();
    const qsizetype lines = (enc.size() + 71) / 72;
    out.reserve(out.size() + enc.size() + lines * 2);
    for (qsizetype pos = 0; pos < enc.size(); pos += 72) {
        out.append(enc.constData() + pos, qMin<qsizetype>(72, enc.size() - pos));
        out.append("\r\n", 2);
    }
}

QList<QByteArray> quotedPrintableLines(const QByteArray& text)
{
    static const char hex[] = "0123456789ABCDEF";
    QList<QByteArray> out;
    QList<QByteArray> lines = text.split('\n');
    // The empty piece after a final LF is dropped, so "a\n" gives one line and empty text gives no
    // lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        QByteArray cur;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const auto b = uchar(line.at(i));
            const bool last = i == line.size() - 1;
            QByteArray tok;
            // Blanks stay as they are except at the end of a line, where a reader may drop them.
            if ((b >= 33 && b <= 126 && b != '=') || ((b == ' ' || b == '\t') && !last)) {
                tok = QByteArray(1, char(b));
            } else {
                // "=" itself and every byte outside 33..126 are written as "=XX".
                tok = QByteArray("=") + hex[b >> 4] + hex[b & 15];
            }
            // 75 characters and the soft break "=" make the 76 of a line.
            if (cur.size() + tok.size() > 75) {
                // A "=XX" token is never split across the soft break; it moves whole to the next
                // line.
                out.append(cur + '=');
                cur.clear();
            }
            cur += tok;
        }
        out.append(cur);
    }
    return out;
}

// Lines of 76 characters without line ends; empty text gives no lines.
QList<QByteArray> base64TextLines(const QByteArray& text)
{
    const QByteArray enc = text.toBase64();
    QList<QByteArray> out;
    for (qsizetype pos = 0; pos < enc.size(); pos += 76)
        out.append(enc.mid(pos, 76));
    return out;
}

// Only an empty name or an ASCII or Latin-1/cp1252 name can give cp1252 encoding, and only when
// every text fits: all below 0x80 for the ASCII names, cp1252::fits for the others. In that case
// the trimmed name is kept as written, and empty becomes "iso-8859-1". Any other name, or text
// that does not fit, gives utf-8.
TextCharset TextCharset::choose(const QString& requested, const QStringList& texts)
{
    const QString name = requested.trimmed();
    const QString key = name.toLower();
    TextCharset cs;
    const bool ascii = key == u"us-ascii" || key == u"ascii";
    const bool latin = key.isEmpty() || key == u"iso-8859-1" || key == u"iso8859-1" ||
                       key == u"latin1" || key == u"latin-1" || key == u"windows-1252" ||
                       key == u"cp1252";
    if (ascii || latin) {
        bool fits = true;
        for (const QString& t : texts) {
            const bool ok =
                ascii ? std::all_of(t.begin(), t.end(), [](QChar c) { return c.unicode() < 0x80; })
                      : cp1252::fits(t);
            if (!ok) {
                fits = false;
                break;
            }
        }
        if (fits) {
            cs.m_kind = Cp1252;
            cs.m_name = name.isEmpty() ? u"iso-8859-1"_s : name;
            return cs;
        }
    }
    cs.m_kind = Utf8;
    cs.m_name = u"utf-8"_s;
    return cs;
}

TextCharset TextCharset::utf8()
{
    TextCharset cs;
    cs.m_kind = Utf8;
    cs.m_name = u"utf-8"_s;
    return cs;
}

QByteArray TextCharset::encode(const QString& text) const
{
    return m_kind == Utf8 ? text.toUtf8() : cp1252::encode(text);
}

// Splits the encoded line into pieces of at most maxOctets bytes, never inside a character; a
// piece starting with '.' gets one octet less. For example, maxOctets 10 and seven two-byte
// characters (14 bytes) give pieces of 10 and 4. A character wider than the limit forms a piece of
// its own.
QList<QByteArray> breakLine(const QString& line, const TextCharset& charset, int maxOctets)
{
    const QByteArray whole = charset.encode(line);
    auto limit = [maxOctets](const QByteArray& piece) {
        return piece.startsWith('.') ? maxOctets - 1 : maxOctets;
    };
    if (whole.size() <= limit(whole))
        return {whole};
    QList<QByteArray> pieces;
    QByteArray cur;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const qsizetype len = line.at(i).isHighSurrogate() && i + 1 < line.size() ? 2 : 1;
        const QByteArray bytes = charset.encode(line.mid(i, len));
        i += len - 1;
        QByteArray next = cur + bytes;
        if (!cur.isEmpty() && next.size() > limit(next)) {
            pieces.append(cur);
            next = bytes;
        }
        cur = next;
    }
    pieces.append(cur);
    return pieces;
}

// The line may already hold CR LF folds and is returned unchanged when every physical line fits in
// maxOctets UTF-8 bytes. An overlong one is first folded at blanks to 78 characters. Any piece
// still too long is then cut between characters into parts of at most maxOctets - 1 bytes, and
// each part after the first starts with a blank.
QString foldLongHeader(const QString& line, int maxOctets)
{
    const QStringList physical = line.split(u"\r\n"_s);
    bool fits = true;
    for (const QString& p : physical)
        fits = fits && p.toUtf8().size() <= maxOctets;
    if (fits)
        return line;
    QStringList out;
    for (const QString& p : physical) {
        if (p.toUtf8().size() <= maxOctets) {
            out.append(p);
            continue;
        }
        // A continuation line keeps its leading blank through the fold.
        const qsizetype lead = p.startsWith(u' ') || p.startsWith(u'\t') ? 1 : 0;
        const QString folded = p.left(lead) + foldHeader(p.mid(lead), 78);
        for (const QString& f : folded.split(u"\r\n"_s)) {
            // No blank to fold at: a fold inside the run is the only way that loses nothing.
            QString rest = f;
            while (rest.toUtf8().size() > maxOctets) {
                qsizetype n = 0;
                qsizetype octets = 0;
                while (n < rest.size()) {
                    const qsizetype len =
                        rest.at(n).isHighSurrogate() && n + 1 < rest.size() ? 2 : 1;
                    const qsizetype add = rest.mid(n, len).toUtf8().size();
                    if (octets + add > maxOctets - 1)
                        break;
                    octets += add;
                    n += len;
                }
                out.append(rest.left(n));
                rest = u' ' + rest.mid(n);
            }
            out.append(rest);
        }
    }
    return out.join(u"\r\n"_s);
}

namespace {

// Bytes written literally in a percent-encoded parameter value; all others become "%XX".
bool attributeChar(uchar b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
           QByteArrayView("!#$&+-.^_`|~").contains(char(b));
}

} // namespace

// Gives tab-indented parameter lines, every line but the last ending in ";". Control characters
// are dropped. Printable ASCII that fits MaxLineOctets gives one quoted line. Longer ASCII gives
// quoted sections of 60 characters: 130 characters give attr*0, attr*1 and attr*2, the last
// holding 10. Other values are percent-encoded UTF-8 ("é" gives "%C3%A9") under attr*0*, attr*1*
// and so on.
QStringList parameterLines(const QString& attribute, const QString& value)
{
    QString clean;
    for (QChar c : value) {
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            clean += c;
    }
    // Room for TAB, the attribute, a section number, the quotes or the charset and ";".
    constexpr int kSection = 60;
    // needsEncoding is also true for a word shaped like an encoded word, which sends that value
    // down the percent-encoded path even though it is ASCII.
    const bool ascii = !needsEncoding(clean);
    const QString quoted = u'"' + quotedParameter(clean) + u'"';
    if (ascii && 1 + attribute.size() + 1 + quoted.size() <= MaxLineOctets)
        return {u"\t"_s + attribute + u'=' + quoted};
    QStringList sections;
    if (ascii) {
        for (qsizetype pos = 0; pos < clean.size(); pos += kSection)
            sections.append(u'"' + quotedParameter(clean.mid(pos, kSection)) + u'"');
    } else {
        QString cur;
        for (qsizetype i = 0; i < clean.size(); ++i) {
            const qsizetype len = clean.at(i).isHighSurrogate() && i + 1 < clean.size() ? 2 : 1;
            QString enc;
            for (char ch : clean.mid(i, len).toUtf8()) {
                const auto b = uchar(ch);
                enc += attributeChar(b) ? QString(QLatin1Char(char(b)))
                                        : u"%%1"_s.arg(int(b), 2, 16, QChar(u'0')).toUpper();
            }
            i += len - 1;
            if (!cur.isEmpty() && cur.size() + enc.size() > kSection) {
                sections.append(cur);
                cur.clear();
            }
            cur += enc;
        }
        sections.append(cur);
        // The prefix is added after splitting, so the first section can pass 60 by its 7
        // characters.
        sections.first().prepend(u"utf-8''"_s);
    }
    const QString star = ascii ? QString() : u"*"_s;
    QStringList lines;
    if (sections.size() == 1) {
        lines.append(u"\t"_s + attribute + star + u'=' + sections.first());
        return lines;
    }
    for (qsizetype n = 0; n < sections.size(); ++n) {
        lines.append(u"\t%1*%2%3=%4%5"_s.arg(attribute).arg(n).arg(
            star, sections.at(n), n + 1 < sections.size() ? u";"_s : QString()));
    }
    return lines;
}

// True for any character outside 32..126. It is also true for any blank-separated word of four or
// more characters that begins "=?" and ends "?=".
bool needsEncoding(const QString& value)
{
    for (QChar c : value) {
        if (c.unicode() < 32 || c.unicode() > 126)
            return true;
    }
    // A word of the form of an encoded word would be decoded by the reader.
    for (const QStringView w : QStringView(value).split(u' ')) {
        if (w.size() >= 4 && w.startsWith(u"=?") && w.endsWith(u"?="))
            return true;
    }
    return false;
}

// Splits on single blanks and returns the value untouched unless some word needs encoding, or,
// with longWords, is over 75 characters. Consecutive such words, with the empty words of double
// blanks after them, form one run passed to encodeWords; the other words stay verbatim. For
// example, "Hei Äiti Isä ja" gives "Hei", one encoded run for "Äiti Isä", then "ja".
QString encodeUnstructured(const QString& value, const TextCharset& charset, char encoding,
                           bool longWords)
{
    auto needs = [longWords](const QString& w) {
        return needsEncoding(w) || (longWords && w.size() > 75);
    };
    bool any = false;
    const QStringList words = value.split(u' ');
    for (const QString& w : words)
        any = any || needs(w);
    if (!any)
        return value;
    QStringList out;
    QStringList run;
    auto flushRun = [&] {
        if (!run.isEmpty())
            out.append(encodeWords(run.join(u' '), charset, encoding));
        run.clear();
    };
    for (const QString& w : words) {
        // Blanks between two encoded words would be dropped by the reader: keep them inside.
        if (needs(w) || (!run.isEmpty() && w.isEmpty())) {
            run.append(w);
        } else {
            flushRun();
            out.append(w);
        }
    }
    flushRun();
    return out.join(u' ');
}

// Returns the value untouched, spacing included, when nothing needs encoding. Otherwise it splits
// at commas outside quotes and angle brackets, and a backslash inside quotes skips the next
// character. Each mailbox is trimmed, and only a display name before the last '<' that needs
// encoding is unquoted, unescaped and encoded. The address part is kept as written, and the
// mailboxes are joined with ", ".
QString encodeAddressList(const QString& value, const TextCharset& charset, char encoding)
{
    if (!needsEncoding(value))
        return value;
    QStringList boxes;
    bool quoted = false;
    bool angle = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\' && quoted) {
            ++i;
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && c == u'<') {
            angle = true;
        } else if (!quoted && c == u'>') {
            angle = false;
        } else if (!quoted && !angle && c == u',') {
            boxes.append(value.mid(start, i - start));
            start = i + 1;
        }
    }
    boxes.append(value.mid(start));
    QStringList out;
    for (const QString& box : boxes) {
        const QString b = box.trimmed();
        const qsizetype lt = b.lastIndexOf(u'<');
        if (lt < 0) {
            out.append(b);
            continue;
        }
        QString display = b.left(lt).trimmed();
        if (display.size() >= 2 && display.startsWith(u'"') && display.endsWith(u'"')) {
            display = display.mid(1, display.size() - 2);
            display.replace(u"\\\""_s, u"\""_s);
            display.replace(u"\\\\"_s, u"\\"_s);
        }
        if (needsEncoding(display))
            out.append(encodeWords(display, charset, encoding) + u' ' + b.mid(lt));
        else
            out.append(b);
    }
    return out.join(u", "_s);
}

// Counts UTF-16 characters against width and starts a "\r\n " line before a word that would pass
// it, never before the second word or an empty word; a word wider than width stays whole. For
// example, width 10 turns "Subject: abc defgh" into "Subject: abc\r\n defgh".
QString foldHeader(const QString& line, int width)
{
    if (line.size() <= width)
        return line;
    const QStringList words = line.split(u' ');
    QString out = words.first();
    qsizetype cur = out.size();
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString& w = words.at(i);
        // The first word after the header name stays on the first line.
        if (i > 1 && !w.isEmpty() && cur + 1 + w.size() > width) {
            out += u"\r\n "_s + w;
            // The new line's count includes its leading blank.
            cur = 1 + w.size();
        } else {
            out += u' ' + w;
            cur += 1 + w.size();
        }
    }
    return out;
}

} // namespace mime
