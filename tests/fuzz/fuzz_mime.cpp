// The MIME composer over any subject, text, addresses and attachment names: the real client
// sends the message to a small SMTP sink in this process, and what arrived is read back by a
// strict checker: every line ends in CR LF and holds no other CR or LF, no line is over 998
// octets, no line is a lone ".", every header (of the message and of each part) is well formed
// and 7-bit, the Subject decodes back to the subject given, and no text line can be taken for
// the boundary.
#include "fuzzinput.h"
#include "smtp/mimecompose.h"
#include "smtp/smtpaddress.h"
#include "smtp/smtpcli.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A server that says yes to everything and keeps the last message's data.
class Sink : public QObject
{
public:
    // Listens on the loopback address at port 0, so the system picks a free port, which port()
    // then reports; the run aborts if no port can be had.
    Sink()
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            std::abort();
        connect(&m_server, &QTcpServer::newConnection, this, &Sink::accept);
    }
    quint16 port() const { return m_server.serverPort(); }
    // The last DATA payload as received, still dot-stuffed, up to and including the CR LF before
    // the closing dot line; empty when the data ended at once.
    QByteArray message;

private:
    // Each new connection resets the buffer and the data state, so every session starts in command
    // mode; the 220 greeting is sent at once and the socket is deleted when the peer disconnects.
    void accept()
    {
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            m_buffer.clear();
            m_inData = false;
            connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            s->write("220 sink\r\n");
        }
    }
    // Appends what arrived and loops, so one chunk holding several commands gets an answer for
    // each. In data mode a ".\r\n" at the buffer's start is an empty message; otherwise
    // "\r\n.\r\n" ends it. For "A\r\n.\r\nQUIT\r\n", end is 1, the message is "A\r\n" (end + 2
    // bytes), six bytes are removed and "QUIT\r\n" is read next.
    void read(QTcpSocket* s)
    {
        m_buffer += s->readAll();
        for (;;) {
            if (m_inData) {
                const qsizetype end =
                    m_buffer.startsWith(".\r\n") ? 0 : m_buffer.indexOf("\r\n.\r\n");
                // The data is not complete yet; the next readyRead brings more.
                if (end < 0)
                    return;
                message = end == 0 ? QByteArray() : m_buffer.left(end + 2);
                m_buffer.remove(0, end == 0 ? 3 : end + 5);
                m_inData = false;
                s->write("250 queued\r\n");
                continue;
            }
            const qsizetype nl = m_buffer.indexOf("\r\n");
            if (nl < 0)
                return;
            // Commands are upper-cased so lower-case verbs match too; any verb other than DATA and
            // QUIT, greeting and envelope alike, gets 250.
            const QByteArray cmd = m_buffer.left(nl).toUpper();
            m_buffer.remove(0, nl + 2);
            if (cmd.startsWith("DATA")) {
                m_inData = true;
                s->write("354 go on\r\n");
            } else if (cmd.startsWith("QUIT")) {
                s->write("221 bye\r\n");
                s->disconnectFromHost();
                // Whatever follows QUIT in the buffer is left unread.
                return;
            } else {
                s->write("250 ok\r\n");
            }
        }
    }
    QTcpServer m_server;
    QByteArray m_buffer;
    bool m_inData = false;
};

Sink* g_sink = nullptr;
QString g_dir;

// One encoded word ("=?utf-8?Q?...?=" or B), decoded into *out; false for any other token.
bool decodeWord(const QByteArray& token, QByteArray* out, bool* ok)
{
    if (!token.startsWith("=?") || !token.endsWith("?=") || token.size() < 8)
        return false;
    // Strips "=?" and "?=" and needs exactly charset, encoding and text between the question
    // marks.
    const QList<QByteArray> parts = token.mid(2, token.size() - 4).split('?');
    if (parts.size() != 3)
        return false;
    const QByteArray enc = parts.at(1).toUpper();
    if (enc != "Q" && enc != "B")
        return false;
    // A well-formed word in another charset still counts as encoded, but clears *ok so the Subject
    // check fails.
    if (parts.at(0).toLower() != "utf-8") {
        *ok = false;
        return true;
    }
    const QByteArray& text = parts.at(2);
    if (enc == "B") {
        out->append(QByteArray::fromBase64(text));
        return true;
    }
    for (qsizetype k = 0; k < text.size(); ++k) {
        if (text.at(k) == '_') {
            out->append(' ');
        } else if (text.at(k) == '=') {
            // An "=" without two bytes after it, as in a text ending "=4", is malformed: *ok is
            // cleared and the word still counts as encoded.
            if (k + 2 >= text.size()) {
                *ok = false;
                return true;
            }
            out->append(QByteArray::fromHex(text.mid(k + 1, 2)));
            k += 2;
        } else {
            out->append(text.at(k));
        }
    }
    return true;
}

// An unstructured header value (folding removed) with its RFC 2047 words decoded: a word is a
// token between blanks, and blanks between two encoded words are not part of the text.
QString decodeUnstructured(const QByteArray& value, bool* ok)
{
    // Alternates a run of blanks with the token after it. Blanks are dropped only between two
    // encoded words, so "=?utf-8?Q?a?= =?utf-8?Q?b?=" reads "ab" while "x =?utf-8?Q?a?=" reads "x
    // a". Trailing blanks come with an empty token and are kept; *ok is only ever cleared, never
    // set.
    QByteArray out;
    QByteArray blanks;
    bool lastEncoded = false;
    qsizetype i = 0;
    while (i < value.size()) {
        qsizetype j = i;
        while (j < value.size() && (value.at(j) == ' ' || value.at(j) == '\t'))
            ++j;
        blanks = value.mid(i, j - i);
        i = j;
        while (j < value.size() && value.at(j) != ' ' && value.at(j) != '\t')
            ++j;
        const QByteArray token = value.mid(i, j - i);
        i = j;
        QByteArray decoded;
        const bool encoded = !token.isEmpty() && decodeWord(token, &decoded, ok);
        if (!(encoded && lastEncoded))
            out += blanks;
        out += encoded ? decoded : token;
        lastEncoded = encoded;
    }
    return QString::fromUtf8(out);
}

// One header field: name lower-cased; value everything after the colon, its leading space
// included, with continuation lines appended together with their leading blanks.
struct Header
{
    QByteArray name;
    QByteArray value; // unfolded
};

// The header lines from `from` to the empty line; the index after it in *next.
QList<Header> readHeader(const QList<QByteArray>& lines, qsizetype from, qsizetype* next,
                         const QString& why)
{
    QList<Header> out;
    qsizetype i = from;
    // Lines come without their CR LF, so the header ends at the first empty line.
    for (; i < lines.size() && !lines.at(i).isEmpty(); ++i) {
        const QByteArray& l = lines.at(i);
        // Every header byte must be printable 7-bit ASCII or a tab.
        for (char c : l)
            FUZZ_CHECK((uchar(c) >= 32 && uchar(c) < 127) || c == '\t',
                       why + u" header byte in "_s + shown(l));
        // A line starting with a blank continues the previous field, so it can neither come first
        // nor be blank only.
        if (l.startsWith(' ') || l.startsWith('\t')) {
            FUZZ_CHECK(!out.isEmpty(), why + u" header starts with a fold"_s);
            FUZZ_CHECK(!l.trimmed().isEmpty(), why + u" blank folded line"_s);
            out.last().value += l;
            continue;
        }
        const qsizetype colon = l.indexOf(':');
        FUZZ_CHECK(colon > 0, why + u" no header name in "_s + shown(l));
        // The name before the colon must be visible ASCII with no space or control byte.
        for (char c : l.left(colon))
            FUZZ_CHECK(uchar(c) > 32 && uchar(c) < 127, why + u" header name "_s + shown(l));
        out.append({l.left(colon).toLower(), l.mid(colon + 1)});
    }
    // Running out of lines means no empty line closed the header; *next then points past that
    // empty line.
    FUZZ_CHECK(i < lines.size(), why + u" header without an end"_s);
    *next = i + 1;
    return out;
}

// The first value of the named field, or empty when there is none; *count gets how many times the
// name occurs.
QByteArray headerValue(const QList<Header>& h, const QByteArray& name, int* count = nullptr)
{
    QByteArray v;
    int n = 0;
    for (const Header& x : h) {
        if (x.name == name) {
            if (n == 0)
                v = x.value;
            ++n;
        }
    }
    if (count)
        *count = n;
    return v;
}

// Line rules are checked on the wire form before dot-stuffing is undone, so a lone "." is caught
// as sent; headers and parts are then read from what the recipient sees.
void checkMessage(const QByteArray& wire, const QString& subject, bool multipart,
                  const QString& why)
{
    FUZZ_CHECK(wire.endsWith("\r\n"), why);
    QList<QByteArray> lines = wire.split('\n');
    // The wire ends in CR LF, so the last element is the empty one after it.
    lines.removeLast(); // after the last LF
    for (QByteArray& l : lines) {
        FUZZ_CHECK(l.endsWith('\r'), why + u" bare LF before "_s + shown(l));
        l.chop(1);
        FUZZ_CHECK(!l.contains('\r'), why + u" bare CR in "_s + shown(l));
        FUZZ_CHECK(l.size() <= mime::MaxLineOctets, why + u" line of %1 octets"_s.arg(l.size()));
        FUZZ_CHECK(l != ".", why + u" a lone dot"_s);
        // Dot-stuffing undone: what the recipient reads.
        if (l.startsWith('.'))
            l.remove(0, 1);
    }
    qsizetype body = 0;
    const QList<Header> header = readHeader(lines, 0, &body, why);
    int subjects = 0;
    const QByteArray rawSubject = headerValue(header, "subject", &subjects);
    FUZZ_CHECK(subjects == 1, why + u" %1 Subject lines"_s.arg(subjects));
    QByteArray unfolded = rawSubject;
    // The value begins with the space after "Subject:", which is removed before decoding; an empty
    // value is allowed.
    FUZZ_CHECK(unfolded.startsWith(' ') || unfolded.isEmpty(), why);
    unfolded.remove(0, 1);
    bool ok = true;
    const QString decoded = decodeUnstructured(unfolded, &ok);
    // The expected text is the subject trimmed as the composer trims header values.
    FUZZ_CHECK(ok && decoded == mime::trimHeaderValue(subject),
               why + u" Subject reads \""_s + decoded + u"\" from "_s + shown(rawSubject));
    // Each of these fields must occur exactly once in the message header.
    for (const char* name : {"mime-version", "date", "message-id", "content-type"}) {
        int n = 0;
        headerValue(header, name, &n);
        FUZZ_CHECK(n == 1, why + u" header "_s + QString::fromLatin1(name));
    }
    if (!multipart)
        return;

    const QByteArray type = headerValue(header, "content-type");
    // The offset 10 is the length of "boundary=\""; the value is unfolded, so a boundary on a
    // continuation line is still found.
    const qsizetype b = type.indexOf("boundary=\"");
    FUZZ_CHECK(b >= 0, why + u" no boundary"_s);
    const QByteArray boundary = type.mid(b + 10, type.indexOf('"', b + 10) - b - 10);
    FUZZ_CHECK(!boundary.isEmpty(), why);
    const QByteArray delimiter = "--" + boundary;
    // The parts: each starts at a delimiter line with a header of its own; nothing else may
    // start with the delimiter, and the last one closes.
    int parts = 0;
    bool closed = false;
    // Each delimiter line opens a part whose header is read right away; setting i to next - 1
    // resumes the scan at the part's first body line.
    for (qsizetype i = body; i < lines.size(); ++i) {
        const QByteArray& l = lines.at(i);
        if (!l.startsWith(delimiter))
            continue;
        // Once the closing line has been seen, any later line starting with the delimiter fails.
        FUZZ_CHECK(!closed, why + u" text after the closing delimiter"_s);
        if (l == delimiter + "--") {
            closed = true;
            continue;
        }
        FUZZ_CHECK(l == delimiter, why + u" a text line taken for the boundary: "_s + shown(l));
        qsizetype next = 0;
        const QList<Header> part = readHeader(lines, i + 1, &next, why);
        int n = 0;
        headerValue(part, "content-type", &n);
        FUZZ_CHECK(n == 1, why + u" part without Content-Type"_s);
        ++parts;
        i = next - 1;
    }
    // A multipart message needs a closing delimiter and at least two parts, the text and an
    // attachment.
    FUZZ_CHECK(closed && parts >= 2, why + u" %1 parts"_s.arg(parts));
}

// Replaces '/' and NUL, trims, cuts the name one character at a time to at most 200 UTF-8 bytes
// and trims again; an empty result, "." or ".." becomes "liite.txt".
QString fileName(QByteArray raw)
{
    raw.replace('/', '_');
    raw.replace('\0', '_');
    QString name = QString::fromUtf8(raw).trimmed();
    while (name.toUtf8().size() > 200)
        name.chop(1);
    name = name.trimmed(); // the client takes names trimmed
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        name = u"liite.txt"_s;
    return name;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The application object, the sink and the directory are static so they live for the whole
    // run; sockets and the event loop need the application.
    static QCoreApplication app(*argc, *argv);
    static Sink sink;
    g_sink = &sink;
    // A memory-backed /dev/shm is used when it exists, otherwise the temporary directory.
    const QString base = QDir(u"/dev/shm"_s).exists() ? u"/dev/shm"_s : QDir::tempPath();
    static QTemporaryDir dir(base + u"/tavolin-fuzz-mime-XXXXXX"_s);
    if (!dir.isValid())
        std::abort();
    g_dir = dir.path();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    // opts picks charset (bits 0–1), default encoding (2–3), 8-bit text (4), folding (5), wrapping
    // (6) and HTML (7); opts2 picks the file count (mod 3), Cc (bit 2), priority (bits 3 up, mod
    // 6) and receipt (bit 6).
    const uint8_t opts = in.byte();
    const uint8_t opts2 = in.byte();
    const QString subject = in.text();
    // Address headers as the send run writes them: a quoted display name of any text and an
    // address that passed the address check.
    auto mailbox = [](const QString& name, const QString& address) {
        // An address that fails the check is replaced by a fixed one, so only the display name
        // carries arbitrary text.
        const AddressCheck check = checkAddress(address, AddressRole::Recipient);
        return u'"' + mime::quotedParameter(name) + u"\" <"_s +
               (check.ok() ? check.address : u"x@example.fi"_s) + u'>';
    };
    const QString fromName = in.text();
    const QString from = mailbox(fromName, in.text());
    const QString toName = in.text();
    const QString to = mailbox(toName, in.text());
    // Message lines are split on \x01, so one input piece yields any number of lines.
    const QStringList text = in.text().split(u'\x01');
    const int files = opts2 % 3;
    QStringList paths;
    QList<QByteArray> contents;
    for (int f = 0; f < files; ++f) {
        QString name = fileName(in.piece());
        // The index prefix keeps names apart: file 1 named "a.txt" is stored as "1-a.txt".
        name = u"%1-"_s.arg(f) + name; // two files never share a name
        const QString path = g_dir + u'/' + name;
        QFile file(path);
        const QByteArray content = in.piece();
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            std::abort();
        paths << path;
    }

    static const QString charsets[] = {u"iso-8859-1"_s, u"utf-8"_s, u"windows-1252"_s,
                                       u"us-ascii"_s};
    const QString why = u"subject \""_s + subject + u"\" from \""_s + from + u"\" to \""_s + to +
                        u"\" text \""_s + text.join(u"\\x01"_s) + u"\" files "_s +
                        paths.join(u", "_s) + u" options %1 %2"_s.arg(opts).arg(opts2);

    TSmtpCli cli;
    cli.setHost(u"127.0.0.1"_s);
    cli.setPort(QString::number(g_sink->port()));
    cli.setSignOn(u"fuzz"_s);
    cli.setFromName(u"sender@example.fi"_s);
    cli.setRcptName({u"rcpt@example.fi"_s});
    cli.setHdrFrom(from);
    cli.setHdrTo(to);
    // The Cc field lists both mailboxes when bit 2 is set.
    cli.setHdrCc((opts2 & 4) ? to + u", "_s + from : QString());
    cli.setHdrSubject(subject);
    cli.setMailMessage(text);
    cli.setEmailFiles(paths);
    cli.setCharSet(charsets[opts & 3]);
    cli.setDefaultEncoding(TSmtpDefaultEncoding((opts >> 2) & 3));
    cli.setAllow8bitChars(opts & 16);
    cli.setFoldHeaders(opts & 32);
    cli.setWrapMessageText(opts & 64);
    cli.setContentType((opts & 128) ? smtpHtml : smtpPlainText);
    cli.setHdrPriority(TSmtpPriority((opts2 >> 3) % 6));
    cli.setConfirmReceipt(opts2 & 64);
    // A fixed clock: the boundary is then one the input can hit.
    cli.setClock([] { return QDateTime(QDate(2026, 12, 13), QTime(11, 55), Qt::LocalTime); });

    QEventLoop loop;
    int result = -1;
    // The reply handler records the error code and ends the wait.
    QObject::connect(&cli, &TCustomSmtpClient::OnRequestDone, &loop,
                     [&](TSmtpRequest, quint16 error) {
                         result = error;
                         loop.quit();
                     });
    // If no reply comes within five seconds, the guard ends the loop with result still -1, which
    // fails the check below.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] { loop.quit(); });
    auto run = [&](auto request) {
        result = -1;
        guard.start(5000);
        request();
        // A request answered during the call itself has already set result, so the loop is entered
        // only when the answer is still due.
        if (result < 0)
            loop.exec();
        FUZZ_CHECK(result >= 0, why + u" no answer"_s);
    };
    // Cleared first, so a send that delivered nothing leaves an empty wire and fails the CR LF
    // check instead of rereading the previous input's message.
    g_sink->message.clear();
    run([&] { cli.Open(); });
    FUZZ_CHECK(result == 0, why + u" Open %1: "_s.arg(result) + cli.ErrorMessage());
    run([&] { cli.Mail(); });
    FUZZ_CHECK(result == 0, why + u" Mail %1: "_s.arg(result) + cli.ErrorMessage());
    // Copied before QUIT, while it still holds this message.
    const QByteArray wire = g_sink->message;
    run([&] { cli.Quit(); });

    // Any attachment makes the message multipart.
    checkMessage(wire, subject, files > 0, why);
    // The files are removed so the directory does not grow from one input to the next.
    for (const QString& p : paths)
        QFile::remove(p);
    return 0;
}
