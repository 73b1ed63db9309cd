#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

// The pieces the SMTP client composes a message from. Pure functions: the client supplies the
// clock, the random numbers and the host name, so every piece can be checked on its own.
namespace mime {

// The longest line a body hook may hand over (OnGetData's maxLen).
constexpr int MaxLineLength = 1023;
// The most octets of one line on the wire, CR LF not counted (RFC 5321 and RFC 5322).
constexpr int MaxLineOctets = 998;
// Attachment Base64: 54 bytes give one 72-character line.
constexpr int Base64LineBytes = 54;

// "Mon, 5 Mar 2007 14:03:09 +0200": English day and month names whatever the locale, the day
// without a leading zero, 24-hour time and the offset of `local` from UTC.
QString dateValue(const QDateTime& local);

// "= Multipart Boundary " + month, day, two-digit year, hour and minute of `local`.
QString boundary(const QDateTime& local);

// The Message-ID without its angle brackets: UTC "yyyyMMddhhmmsszzz", ".", four upper-case
// hexadecimal groups of four digits, "@", the host name.
QString messageId(const QDateTime& utc, const std::array<quint16, 4>& random, const QString& host);

// The file name of an attachment path: the part after the last "/", "\" or ":".
QString fileNameOf(const QString& path);

// The content type of an attachment by its extension, compared ignoring case.
QString fileContentType(const QString& fileName);

// The value written into a quoted header parameter: control characters dropped, '"' and '\'
// escaped, so a file name can neither end the header nor start another.
QString quotedParameter(const QString& value);

// A header value as it is written: CR and LF removed anywhere, then blanks and control
// characters removed from both ends.
QString trimHeaderValue(const QString& value);

// A text line as it is written: characters below code 33 removed from both ends.
QString trimLine(const QString& line);

// The lines of the text in the 7bit and 8bit encodings. Every CR LF, lone CR and lone LF ends a
// line, so no line of the text can become the end of the data. With `wrap` a line is also broken
// once it would exceed 76 characters, after the last blank, TAB, comma, hyphen or full stop.
// Each line is trimmed and kept whole; the client breaks it on the wire (breakLine).
QStringList textLines(const QStringList& mailMessage, bool wrap);

// The text as one string with CR LF after every line, lone CR and LF turned into CR LF: what the
// quoted-printable and Base64 text encodings work on.
QString joinedText(const QStringList& mailMessage);

// True when the text holds a character outside TAB, LF, CR and the codes 32 to 126.
bool hasEightBitText(const QStringList& mailMessage);

// Appends `data` as Base64 lines of 72 characters (54 bytes), each followed by CR LF. `data`
// must be a multiple of 54 bytes except for the last piece of a file.
void appendBase64Lines(QByteArrayView data, QByteArray& out);

// Quoted-printable of text bytes whose lines end in CR LF, in lines of at most 76 characters.
QList<QByteArray> quotedPrintableLines(const QByteArray& text);

// Base64 of text bytes in lines of 76 characters.
QList<QByteArray> base64TextLines(const QByteArray& text);

// How the text of one message turns into bytes.
class TextCharset
{
public:
    enum Kind
    {
        Cp1252,
        Utf8
    };

    // The charset for the requested name and the message's texts. The Latin-1 family
    // ("iso-8859-1", "windows-1252", "us-ascii", ...) is sent as Windows-1252 bytes under the
    // requested name as long as every text fits; otherwise, and for "utf-8" or a name the
    // client has no encoder for, the message goes out as UTF-8 declared "utf-8".
    static TextCharset choose(const QString& requested, const QStringList& texts);

    // The charset of encoded words and RFC 2231 parameters.
    static TextCharset utf8();

    Kind kind() const { return m_kind; }
    // The name written into charset="..." and into encoded words.
    const QString& name() const { return m_name; }
    QByteArray encode(const QString& text) const;

private:
    Kind m_kind = Cp1252;
    QString m_name = QStringLiteral("iso-8859-1");
};

// One line as wire bytes in `charset`: pieces of at most `maxOctets` octets, counting the "."
// that dot-stuffing puts before a piece starting with "."; a piece never ends inside a
// character. An empty line gives one empty piece.
QList<QByteArray> breakLine(const QString& line, const TextCharset& charset,
                            int maxOctets = MaxLineOctets);

// A header line (its folding kept) whose lines all fit `maxOctets` UTF-8 octets: a longer line
// is folded at its blanks (lines of about 78 characters, RFC 5322); a run without a blank that
// still does not fit is broken by a fold inside it, so nothing is cut.
QString foldLongHeader(const QString& line, int maxOctets = MaxLineOctets);

// The lines of a header parameter after the header's own line, each starting with TAB:
// `attribute`="value" when the value is ASCII and fits; otherwise RFC 2231 parameters in
// UTF-8 (attribute*=utf-8''...), split into numbered sections when long. Every line but the
// last ends with ";". Control characters are dropped.
QStringList parameterLines(const QString& attribute, const QString& value);

// RFC 2047 encoded words ('Q' or 'B') for the parts of an unstructured value (Subject) that
// hold characters outside the printable ASCII range; other words stay as they are. With
// `longWords` a word too long to be folded (over 75 characters) is encoded as well, so the
// value can be folded into lines that fit.
QString encodeUnstructured(const QString& value, const TextCharset& charset, char encoding,
                           bool longWords = false);

// The same for an address list: display names that need it become encoded words, the
// addresses stay as they are.
QString encodeAddressList(const QString& value, const TextCharset& charset, char encoding);

// True when the value holds a character outside the printable ASCII range, or a word that a
// reader would take for an encoded word ("=?...?=").
bool needsEncoding(const QString& value);

// Folds a header line longer than `width` at its blanks (CR LF before the blank).
QString foldHeader(const QString& line, int width = 76);

} // namespace mime
