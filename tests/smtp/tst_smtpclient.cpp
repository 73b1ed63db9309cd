/*
 * Each test starts an SmtpTestServer on loopback with mode names that shape its replies, sets up a
 * TSmtpCli through configure(), and drives it with a Chain that calls Open, then Mail, then Quit
 * from each completion as the requests finish. Chain records every display line and every
 * completion as "request:error"; once it finishes, the test compares those with the server's
 * command log, its raw input and the stored message, which the server parses into JSON. Whole
 * scenarios travel as one data row in the ProtocolRow, OptionRow and SecurityRow structs,
 * registered as metatypes for QTest.
 */
#include "components/cp1252.h"
#include "smtp/smtpcli.h"
#include "smtptestserver.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

using namespace Qt::StringLiterals;

// The SMTP client against a real server (aiosmtpd on loopback): the protocol with its refusals
// and failures, and every accepted message read back with Python's email package.

namespace {

// kFrom is the sender text with a display name; the envelope sender sent in MAIL FROM must come
// out as the bare address, which is what kReply holds.
const QString kFrom = u"\"Tavolin Testi\" <lahettaja@example.fi>"_s;
const QString kReply = u"lahettaja@example.fi"_s;

QString str(const char* s)
{
    // Reads a narrow literal as UTF-8, for literals holding letters beyond ASCII.
    return QString::fromUtf8(s);
}

// Drives a client as the e-mail window does: Open, then Mail whatever Open gave, then Quit.
struct Chain
{
    // The handlers capture this, so a Chain must stay alive while its client can still report.
    explicit Chain(TSmtpCli& c) : cli(c)
    {
        QObject::connect(&cli, &TSmtpCli::OnDisplay, &cli,
                         [this](const QString& m) { display << m; });
        // The completion is recorded first, so done lists every request even when the chain does
        // not go on.
        QObject::connect(&cli, &TSmtpCli::OnRequestDone, &cli, [this](TSmtpRequest rq, quint16 e) {
            done << u"%1:%2"_s.arg(int(rq)).arg(e);
            // chained stays false until start(), so requests a test makes by hand are recorded but
            // not followed by further calls.
            if (!chained)
                return;
            // Mail follows Open and Quit follows Mail whatever their error codes. When Open
            // failed, Mail throws "not connected"; the text is kept in thrown and the chain ends
            // there without Quit.
            try {
                if (rq == smtpOpen)
                    cli.Mail();
                else if (rq == smtpMail)
                    cli.Quit();
                else
                    finished = true;
            } catch (const SmtpException& ex) {
                thrown = ex.message();
                finished = true;
            }
        });
    }
    void start()
    {
        chained = true;
        // Open can throw at once, before any completion, and the exception then reaches start()'s
        // caller.
        cli.Open();
    }
    // Display lines that contain each needle, in this order.
    bool displayHasInOrder(const QStringList& needles, QString* missing) const
    {
        // at only moves forward, so the needles must match separate lines in the given order, with
        // any other lines between; an empty list always matches.
        qsizetype at = 0;
        for (const QString& n : needles) {
            while (at < display.size() && !display.at(at).contains(n))
                ++at;
            // missing gets the first needle not found after the previous match, for the failure
            // message.
            if (at == display.size()) {
                *missing = n;
                return false;
            }
            ++at;
        }
        return true;
    }

    TSmtpCli& cli;
    QStringList display;
    QStringList done;
    QString thrown;
    bool chained = false;
    // Set after the completion of any request other than Open and Mail, in practice Quit, or when
    // a next call throws; a test reusing one Chain has to reset it itself.
    bool finished = false;
};

// Sets everything a message needs so that each test only changes what it is about. FromName and
// HdrFrom share the same text, the requested charset is iso-8859-1, and To holds a display name
// with ä, so encoded words show up in the default message.
void configure(TSmtpCli& c, const SmtpTestServer& server)
{
    c.setHost(u"127.0.0.1"_s);
    // The port the server listens on is passed as text.
    c.setPort(server.portText());
    c.setSignOn(u"Rimelko"_s);
    c.setCharSet(u"iso-8859-1"_s);
    c.setHdrPriority(smtpPriorityNormal);
    c.setFromName(kFrom);
    c.setHdrFrom(kFrom);
    c.setHdrReplyTo(kReply);
    c.setHdrReturnPath(kFrom);
    c.setHdrTo(str("\"Jäsenet\" <lahettaja@example.fi>"));
    c.setHdrSubject(u"Kirje"_s);
    c.setMailMessage({u"Hei,"_s, QString(), str("liitteenä kirje.")});
    c.setRcptName({u"a@example.fi"_s});
}

QString headerValue(const QJsonObject& parsed, const QString& name)
{
    // Expects "headers" as an array of [name, value] pairs; the first name matching without case
    // wins, and an absent header gives an empty string, which options() relies on when no
    // Content-Transfer-Encoding is expected.
    for (const auto& h : parsed.value(u"headers"_s).toArray()) {
        if (h.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return h.toArray().at(1).toString();
    }
    return {};
}

bool hasHeader(const QJsonObject& parsed, const QString& name)
{
    // Unlike headerValue, this tells an absent header from one whose value is empty.
    for (const auto& h : parsed.value(u"headers"_s).toArray()) {
        if (h.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QStringList headerNames(const QJsonObject& parsed)
{
    // Names come in the order the message has them, which plainMessage checks exactly.
    QStringList names;
    for (const auto& h : parsed.value(u"headers"_s).toArray())
        names << h.toArray().at(0).toString();
    return names;
}

QByteArray payload(const QJsonObject& part)
{
    // The parser puts part payloads into the JSON as Base64 text; this gives back the raw bytes.
    return QByteArray::fromBase64(part.value(u"payload"_s).toString().toLatin1());
}

QString text(const QJsonObject& part)
{
    // Line ends become LF so expected texts can be written with \n.
    return part.value(u"text"_s).toString().replace(u"\r\n"_s, u"\n"_s);
}

// What the client sent between DATA and the final ".", as it went over the wire.
QByteArray dataOnWire(const QByteArray& raw)
{
    // start + 8 skips the 8 bytes of CR LF "DATA" CR LF; end + 2 keeps the CR LF of the last
    // message line and leaves out "." CR LF. lastIndexOf takes the final terminator, which the
    // message text cannot hold once dot-stuffed.
    const qsizetype start = raw.indexOf("\r\nDATA\r\n");
    const qsizetype end = raw.lastIndexOf("\r\n.\r\n");
    // No DATA, or no terminator after it, gives an empty array, which callers test with isEmpty.
    if (start < 0 || end < start)
        return {};
    return raw.mid(start + 8, end + 2 - (start + 8));
}

QByteArray bytesOf(int size, int step)
{
    QByteArray b;
    // (i * step) % 256 gives a repeatable pattern; with step 1 and 100 bytes the values are 0 to
    // 99.
    for (int i = 0; i < size; ++i)
        b.append(char((i * step) % 256));
    return b;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    QString path = dir.filePath(name);
    QFile f(path);
    // An empty path means the file could not be opened or not every byte was written.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return {};
    return path;
}

} // namespace

// protocol() always compares done, thrown and the delivered recipients; display, displayNever,
// commands and results are checked only when the row fills them, so an empty list there means no
// check.
struct ProtocolRow
{
    QStringList modes;
    QStringList rcpts;
    QString signOn;
    QStringList done;         // completions "RqType:ErrorCode" in order
    QString thrown;           // what Mail raised, ending the chain
    QStringList display;      // display lines containing these, in this order
    QStringList displayNever; // no display line contains these
    QStringList commands;     // the command lines the server received
    QStringList delivered;    // recipients of the accepted message; empty: none accepted
    QStringList
        results; // RcptResults after Mail: "address accepted|refused N|not sent N|uncertain N"
};
Q_DECLARE_METATYPE(ProtocolRow)

QStringList resultTexts(const TSmtpCli& cli)
{
    // One text per recipient, in the order of RcptResults; a result that is not accepted and has
    // no reply text adds an extra entry, so a missing reason shows up as a mismatch.
    QStringList out;
    for (const SmtpRcptResult& r : cli.RcptResults()) {
        switch (r.outcome) {
        case SmtpRcptResult::Accepted:
            out << r.address + u" accepted"_s;
            break;
        case SmtpRcptResult::Refused:
            out << u"%1 refused %2"_s.arg(r.address).arg(r.code);
            break;
        case SmtpRcptResult::NotSent:
            out << u"%1 not sent %2"_s.arg(r.address).arg(r.code);
            break;
        case SmtpRcptResult::Uncertain:
            out << u"%1 uncertain %2"_s.arg(r.address).arg(r.code);
            break;
        }
        if (r.outcome != SmtpRcptResult::Accepted && r.reply.isEmpty())
            out << r.address + u" without a reason"_s;
    }
    return out;
}

struct OptionRow
{
    // The defaults match configure(), so each row sets only the option it is about.
    bool allow8bit = true;
    bool fold = false;
    TSmtpDefaultEncoding encoding = smtpEnc7bit;
    TSmtpContentType contentType = smtpPlainText;
    TSmtpPriority priority = smtpPriorityNormal;
    bool confirm = false;
    QString subject = u"Kirje"_s;
    QStringList body = {u"Hei,"_s, QString(), str("liitteenä kirje.")};
    QList<QPair<QString, QString>> decoded; // header -> value as a mail reader shows it
    QStringList absent;                     // headers that must not be there
    QString cte;                            // Content-Transfer-Encoding, empty: none
    QString contentTypeValue;               // the parsed content type
    bool asciiHeaders = false;              // every header byte is ASCII
};
Q_DECLARE_METATYPE(OptionRow)

// One case of the protected connections: what the server is, how the client is set, and what
// must follow.
struct SecurityRow
{
    QStringList modes;
    QString cert = u"server"_s; // served certificate (makeCertificates names)
    QString host = u"127.0.0.1"_s;
    TSmtpSecurity security = smtpSecurityStartTls;
    bool withCa = true;
    QString user;
    QString password;
    // Multiplies the client's reply timeouts; the silent-server rows use it to turn minutes into
    // fractions of a second.
    double timeoutScale = 1.0;
    QStringList done;         // OnRequestDone "rq:code" in order
    QString thrown;           // what Chain's next request raised, if anything
    QStringList commands;     // the server's command log of connection 1, exactly
    QStringList display;      // display lines containing these, in order
    QStringList displayNever; // no display line contains these
    bool delivered = false;   // the message arrived and parses
    QStringList serverNames;  // the names the client asked for in its handshakes (SNI)
    QByteArray rawEnd;        // what the client sent last, to the byte (empty: not checked)
};
Q_DECLARE_METATYPE(SecurityRow)

class TstSmtpClient : public QObject
{
    Q_OBJECT

    QTemporaryDir m_certDir;
    QString cert(const QString& name, const char* ext) const
    {
        // initTestCase writes the certificates into m_certDir once per run; each name has a .pem
        // and a .key file.
        return m_certDir.filePath(name + QLatin1String(ext));
    }

private slots:
    void initTestCase();
    void protocol_data();
    void protocol();
    void unknownHost();
    void connectionRefused();
    void completionIsPosted();
    void quitWithoutConnection();
    void misuse_data();
    void misuse();
    void unsafeAddressRefusedBeforeConnecting_data();
    void unsafeAddressRefusedBeforeConnecting();
    void emailFilesSetting();
    void plainMessage();
    void golden_data();
    void golden();
    void multipart();
    void textHoldingTheBoundary_data();
    void textHoldingTheBoundary();
    void largeAttachment();
    void removedAttachment();
    void failingBodyHook_data();
    void failingBodyHook();
    void charsetFallback_data();
    void charsetFallback();
    void options_data();
    void options();
    void headerInjectionAndLongLines();
    void longLines_data();
    void longLines();
    void attachmentNames_data();
    void attachmentNames();
    void authentication_data();
    void authentication();
    void passwordNeverInClear();
    void security_data();
    void security();
    void badCaFile_data();
    void badCaFile();
    void pipelining_data();
    void pipelining();
    void rcptLimitReply_data();
    void rcptLimitReply();
    void reusedForSeveralMessages();
    void rcptToErrorActions_data();
    void rcptToErrorActions();
    void hooks();
};

void TstSmtpClient::initTestCase()
{
    QString error;
    // Every TLS row needs these certificates; a failure in initTestCase stops all tests of the
    // class.
    QVERIFY2(SmtpTestServer::makeCertificates(m_certDir.path(), &error), qPrintable(error));
}

void TstSmtpClient::protocol_data()
{
    QTest::addColumn<ProtocolRow>("row");
    const QString helo = u"HELO Rimelko"_s;
    const QString mail = u"MAIL FROM:<lahettaja@example.fi>"_s;
    auto rcpt = [](const char* a) { return u"RCPT TO:<%1>"_s.arg(QLatin1String(a)); };
    const QString data = u"DATA"_s;
    const QString quit = u"QUIT"_s;
    // 8, 9 and 6 are the request numbers of Open, Mail and Quit as Chain records them, and 0 after
    // the colon is success.
    const QStringList ok = {u"8:0"_s, u"9:0"_s, u"6:0"_s};

    ProtocolRow r;
    r.rcpts = {u"a@example.fi"_s, u"b@example.fi"_s};
    r.done = ok;
    // Display lines start with "< " for what the server said and "> " for what the client sent;
    // header and body lines are displayed as well, not only commands.
    r.display = {u"< 220 test.local ready"_s,
                 u"> HELO Rimelko"_s,
                 u"< 250 test.local"_s,
                 u"> "_s + mail,
                 u"> RCPT TO:<a@example.fi>"_s,
                 u"> RCPT TO:<b@example.fi>"_s,
                 u"> DATA"_s,
                 u"< 354"_s,
                 u"> Subject: Kirje"_s,
                 u"> X-Mailer:"_s,
                 str("> liitteenä kirje."),
                 u"> ."_s,
                 u"< 250 OK queued"_s,
                 u"> QUIT"_s,
                 u"< 221"_s};
    // The server's command log must match this list exactly; header and body lines are not
    // commands and do not appear in it.
    r.commands = {helo, mail, rcpt("a@example.fi"), rcpt("b@example.fi"), data, quit};
    r.delivered = r.rcpts;
    r.results = {u"a@example.fi accepted"_s, u"b@example.fi accepted"_s};
    QTest::newRow("accepted") << r;

    ProtocolRow g = r;
    // The first greeting line with "220-" is shown, and HELO only goes out after the final "220 "
    // line.
    g.modes = {u"multigreet"_s};
    g.display = {u"< 220-test.local first greeting line"_s, u"< 220 test.local ready"_s,
                 u"> HELO Rimelko"_s};
    QTest::newRow("greeting in two lines") << g;

    // A 554 greeting ends Open with 554 before HELO; Mail then throws "not connected", so the
    // chain ends without Quit.
    ProtocolRow g554;
    g554.modes = {u"greet554"_s};
    g554.rcpts = {u"a@example.fi"_s};
    g554.done = {u"8:554"_s};
    g554.thrown = u"SMTP component not connected"_s;
    g554.display = {u"< 554 test.local no service here"_s};
    g554.displayNever = {u"> HELO"_s};
    QTest::newRow("greeting 554") << g554;

    // The server closes the line after HELO; Open completes with 10004 and Mail then throws, as
    // for the 554 greeting.
    ProtocolRow dropOpen;
    dropOpen.modes = {u"drop-at-helo"_s};
    dropOpen.rcpts = {u"a@example.fi"_s};
    dropOpen.done = {u"8:10004"_s};
    dropOpen.thrown = u"SMTP component not connected"_s;
    dropOpen.display = {u"< 220 test.local ready"_s, u"> HELO Rimelko"_s};
    dropOpen.commands = {helo};
    QTest::newRow("connection closed during Open") << dropOpen;

    ProtocolRow h3 = r;
    h3.modes = {u"helo3"_s};
    h3.display = {u"> HELO Rimelko"_s, u"< 250-test.local greets Rimelko"_s,
                  u"< 250-SIZE 1000000"_s, u"< 250 HELP"_s, u"> MAIL FROM"_s};
    QTest::newRow("HELO answered in three lines") << h3;

    // A reply without digits only changes Open's code; the client goes on, and Mail and Quit
    // succeed.
    ProtocolRow nd = r;
    nd.modes = {u"helo-nodigits"_s};
    nd.done = {u"8:20600"_s, u"9:0"_s, u"6:0"_s};
    nd.display = {u"> HELO Rimelko"_s, u"< OK, hello"_s, u"> MAIL FROM"_s};
    QTest::newRow("reply without a code counts as 20600") << nd;

    // The long 250 line is shown once, and no later display line starts with its leftover x's, so
    // the rest of it is not taken for another reply.
    ProtocolRow lng = r;
    lng.modes = {u"helo-long"_s};
    lng.display = {u"< 250 xxxxxxxxxx"_s, u"> MAIL FROM"_s};
    lng.displayNever = {u"< xxx"_s};
    QTest::newRow("reply line longer than the receive buffer") << lng;

    // A refused MAIL FROM ends Mail with 550 before any RCPT, and every recipient is reported not
    // sent with that code.
    ProtocolRow rm;
    rm.modes = {u"refuse-mail"_s};
    rm.rcpts = {u"a@example.fi"_s};
    rm.done = {u"8:0"_s, u"9:550"_s, u"6:0"_s};
    rm.display = {u"< 550 5.7.1 Sender refused"_s, u"> QUIT"_s};
    rm.commands = {helo, mail, quit};
    rm.results = {u"a@example.fi not sent 550"_s};
    QTest::newRow("sender refused") << rm;

    // Refusing the last of three recipients ends Mail with 550 before DATA, although two were
    // accepted; those two are reported not sent with that code, the last as refused.
    ProtocolRow last;
    last.rcpts = {u"a@example.fi"_s, u"b@example.fi"_s, u"bad@example.fi"_s};
    last.done = {u"8:0"_s, u"9:550"_s, u"6:0"_s};
    last.commands = {helo, mail, rcpt("a@example.fi"), rcpt("b@example.fi"), rcpt("bad@example.fi"),
                     quit};
    last.displayNever = {u"> DATA"_s};
    last.results = {u"a@example.fi not sent 550"_s, u"b@example.fi not sent 550"_s,
                    u"bad@example.fi refused 550"_s};
    QTest::newRow("last of three recipients refused") << last;

    // A refused recipient in the middle is only skipped: the next RCPT follows, DATA goes out, and
    // Mail completes with 0.
    ProtocolRow mid;
    mid.rcpts = {u"a@example.fi"_s, u"bad@example.fi"_s, u"c@example.fi"_s};
    mid.done = ok;
    mid.display = {u"< 550 5.1.1 No such user"_s, u"> RCPT TO:<c@example.fi>"_s, u"> DATA"_s};
    mid.commands = {helo, mail, rcpt("a@example.fi"), rcpt("bad@example.fi"), rcpt("c@example.fi"),
                    data, quit};
    mid.delivered = {u"a@example.fi"_s, u"c@example.fi"_s};
    mid.results = {u"a@example.fi accepted"_s, u"bad@example.fi refused 550"_s,
                   u"c@example.fi accepted"_s};
    QTest::newRow("middle recipient refused is skipped") << mid;

    // One address that cannot be sent stays out; the rest of the list gets the message.
    ProtocolRow unsafe;
    // Line breaks and control characters show as \xNN in the display and the results, so no raw CR
    // LF reaches a log line. Left-out addresses are reported not sent with code 0, since no server
    // reply caused it, and are never put in a command.
    unsafe.rcpts = {u"a@example.fi"_s,       u"b@example.fi>\r\nRCPT TO:<x@evil.example"_s,
                    str("jäsen@example.fi"), u"x@y>z"_s,
                    u"d\x01@example.fi"_s,   u"c@example.fi"_s};
    unsafe.done = ok;
    unsafe.display = {
        u"Recipient left out: Invalid e-mail address "
        "'b@example.fi>\\x0d\\x0aRCPT TO:<x@evil.example'"_s,
        str("Recipient left out: Invalid e-mail address 'jäsen@example.fi': it holds a "
            "character outside ASCII"),
        u"Recipient left out: Invalid e-mail address 'x@y>z'"_s,
        u"Recipient left out: Invalid e-mail address 'd\\x01@example.fi'"_s, u"> "_s + mail};
    unsafe.commands = {helo, mail, rcpt("a@example.fi"), rcpt("c@example.fi"), data, quit};
    unsafe.delivered = {u"a@example.fi"_s, u"c@example.fi"_s};
    unsafe.results = {u"a@example.fi accepted"_s,
                      u"b@example.fi>\\x0d\\x0aRCPT TO:<x@evil.example not sent 0"_s,
                      str("jäsen@example.fi not sent 0"),
                      u"x@y>z not sent 0"_s,
                      u"d\\x01@example.fi not sent 0"_s,
                      u"c@example.fi accepted"_s};
    QTest::newRow("unsafe recipients left out, the rest sent") << unsafe;

    // With every recipient left out, Mail ends with 500 right after MAIL FROM, without any RCPT or
    // DATA.
    ProtocolRow none;
    none.rcpts = {u"x@y>z"_s};
    none.done = {u"8:0"_s, u"9:500"_s, u"6:0"_s};
    none.commands = {helo, mail, quit};
    none.results = {u"x@y>z not sent 0"_s};
    QTest::newRow("no recipient left to send") << none;

    ProtocolRow fwd;
    fwd.rcpts = {u"fwd@example.fi"_s};
    fwd.done = ok;
    fwd.delivered = fwd.rcpts;
    // A 251 reply to RCPT must lead to delivery just as 250 does.
    QTest::newRow("251 counts as accepted") << fwd;

    // A 252 reply counts as a refusal: the only recipient is refused, DATA never goes out and Mail
    // ends with 252.
    ProtocolRow maybe;
    maybe.rcpts = {u"maybe@example.fi"_s};
    maybe.done = {u"8:0"_s, u"9:252"_s, u"6:0"_s};
    maybe.commands = {helo, mail, rcpt("maybe@example.fi"), quit};
    maybe.results = {u"maybe@example.fi refused 252"_s};
    QTest::newRow("252 does not") << maybe;

    // When DATA is refused with 554, no header or body line is displayed or sent, and no "."; the
    // accepted recipient is reported not sent with 554.
    ProtocolRow rd;
    rd.modes = {u"refuse-data"_s};
    rd.rcpts = {u"a@example.fi"_s};
    rd.done = {u"8:0"_s, u"9:554"_s, u"6:0"_s};
    rd.display = {u"> DATA"_s, u"< 554 5.7.1 Message refused"_s, u"> QUIT"_s};
    rd.displayNever = {u"> Subject:"_s, u"> Mime-Version"_s, u"> ."_s};
    rd.commands = {helo, mail, rcpt("a@example.fi"), data, quit};
    rd.results = {u"a@example.fi not sent 554"_s};
    QTest::newRow("DATA refused") << rd;

    // The reason of the not-sent is the refusal of the message, not the earlier skipped one.
    ProtocolRow rd2 = rd;
    // bad is refused at RCPT with 550 and a is still accepted, so DATA follows; its 554 marks only
    // a as not sent, and bad keeps its own 550.
    rd2.rcpts = {u"bad@example.fi"_s, u"a@example.fi"_s};
    rd2.commands = {helo, mail, rcpt("bad@example.fi"), rcpt("a@example.fi"), data, quit};
    rd2.results = {u"bad@example.fi refused 550"_s, u"a@example.fi not sent 554"_s};
    QTest::newRow("DATA refused after a refused recipient") << rd2;

    ProtocolRow slow = r;
    slow.modes = {u"slow"_s};
    // With the display cleared, this row only checks that the slow replies lead to the same
    // completions, commands and delivery as the accepted row.
    slow.display.clear();
    QTest::newRow("slow server") << slow;

    ProtocolRow drop;
    drop.modes = {u"drop-in-data"_s};
    drop.rcpts = {u"a@example.fi"_s};
    // Mail ends with 10004, and Quit on the closed connection still completes with 0 without a 221
    // ever being shown.
    drop.done = {u"8:0"_s, u"9:10004"_s, u"6:0"_s};
    drop.displayNever = {u"< 221"_s};
    // The whole message and its "." were out when the server closed: it may have kept it.
    drop.results = {u"a@example.fi uncertain 10004"_s};
    QTest::newRow("connection closed during DATA") << drop;

    ProtocolRow stay = r;
    stay.modes = {u"quit-stay"_s};
    // The server answers QUIT with 221 but keeps the connection; Quit must still complete rather
    // than wait for a close.
    stay.display = {u"> QUIT"_s, u"< 221 Bye"_s};
    QTest::newRow("QUIT answered, server keeps the line") << stay;

    ProtocolRow sign = r;
    sign.signOn = u"Rim elko"_s;
    // A blank in the sign-on name would split the HELO argument, so it goes out as an underscore.
    sign.display = {u"> HELO Rim_elko"_s};
    sign.commands[0] = u"HELO Rim_elko"_s;
    QTest::newRow("blank of SignOn becomes underscore") << sign;
}

void TstSmtpClient::protocol()
{
    QFETCH(ProtocolRow, row);
    SmtpTestServer server;
    QVERIFY2(server.start(row.modes, 0.2), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setRcptName(row.rcpts);
    if (!row.signOn.isEmpty())
        cli.setSignOn(row.signOn);
    // Only the drop-in-data row gets a long body: 400 lines, each "rivi N " five times, so there
    // is plenty of DATA for the server to cut off.
    if (row.modes.contains(u"drop-in-data"_s)) {
        QStringList lines;
        for (int i = 0; i < 400; ++i)
            lines << u"rivi %1 "_s.arg(i).repeated(5);
        cli.setMailMessage(lines);
    }
    Chain chain(cli);
    chain.start();
    // The QTRY macros run the event loop while they wait, which is what lets the socket events and
    // the posted completions happen.
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);

    QCOMPARE(chain.done, row.done);
    QCOMPARE(chain.thrown, row.thrown);
    QString missing;
    QVERIFY2(chain.displayHasInOrder(row.display, &missing),
             qPrintable(u"no display line with '%1' in order:\n"_s.arg(missing) +
                        chain.display.join(u'\n')));
    // Here displayNever is matched with startsWith, unlike security(), which uses contains.
    for (const QString& never : row.displayNever) {
        for (const QString& line : chain.display)
            QVERIFY2(!line.startsWith(never), qPrintable(line));
    }
    // Whatever the outcome, the client ends idle and disconnected once the chain is over.
    QCOMPARE(cli.State(), smtpReady);
    QVERIFY(!cli.Connected());

    // The server writes its log as commands arrive, so the exact list is awaited rather than read
    // once.
    if (!row.commands.isEmpty())
        QTRY_COMPARE(server.commands(1), row.commands);
    // value(0, ...) makes a row without a command list compare the server's first command with
    // itself, so the check only bites when a list is given.
    if (row.thrown.isEmpty())
        QCOMPARE(server.commands(1).value(0), row.commands.value(0, server.commands(1).value(0)));
    if (!row.results.isEmpty())
        QCOMPARE(resultTexts(cli), row.results);
    // A refusal or a not-sent carries the reply that caused it.
    for (const SmtpRcptResult& r : cli.RcptResults()) {
        // The reply text starts with the same code and a blank; code 0 and ConnectionClosed have
        // no server reply to carry.
        if (r.code != 0 && r.code != SmtpErrors::ConnectionClosed)
            QVERIFY2(r.reply.startsWith(QString::number(r.code) + u' '), qPrintable(r.reply));
    }
    // Each row sends at most one message, so the count is 1 exactly when some recipient should
    // have received it.
    QCOMPARE(server.messageCount(), row.delivered.isEmpty() ? 0 : 1);
    if (!row.delivered.isEmpty()) {
        const QJsonObject env = server.envelope(1);
        // The envelope sender is the bare address, without the display name or quotes of FromName.
        QCOMPARE(env.value(u"mail_from"_s).toString(), kReply);
        QStringList to;
        for (const auto& v : env.value(u"rcpt_tos"_s).toArray())
            to << v.toString();
        QCOMPARE(to, row.delivered);
    }
}

void TstSmtpClient::unknownHost()
{
    TSmtpCli cli;
    cli.setHost(u"no-such-host.invalid"_s);
    cli.setPort(u"2525"_s);
    cli.setRcptName({u"a@example.fi"_s});
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 60000);
    QCOMPARE(chain.done.size(), 1);
    const QStringList parts = chain.done.first().split(u':');
    QCOMPARE(parts.at(0), u"8"_s);
    const int error = parts.at(1).toInt();
    // A .invalid name never resolves, so Open fails at lookup; which of the two codes comes
    // depends on the system's resolver.
    QVERIFY(error == SmtpErrors::HostNotFound || error == SmtpErrors::LookupFailed);
    // A socket error is reported as a "500 " reply ending in "(socket error #N)" with the same N
    // as the completion, and ErrorMessage holds the same text.
    QVERIFY2(cli.LastResponse().startsWith(u"500 "_s), qPrintable(cli.LastResponse()));
    QVERIFY2(cli.LastResponse().endsWith(u"(socket error #%1)"_s.arg(error)),
             qPrintable(cli.LastResponse()));
    QCOMPARE(cli.ErrorMessage(), cli.LastResponse());
    QCOMPARE(chain.thrown, u"SMTP component not connected"_s);
    // Socket errors stay out of the display.
    QVERIFY(chain.display.isEmpty());
}

void TstSmtpClient::connectionRefused()
{
    // A listener is opened only to get a free port and closed at the end of the block, so nothing
    // listens there when the client connects.
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    TSmtpCli cli;
    cli.setHost(u"127.0.0.1"_s);
    cli.setPort(QString::number(port));
    QList<int> done;
    // Without a Chain nothing follows Open, and the handler fails if any other request completes.
    connect(&cli, &TSmtpCli::OnRequestDone, this, [&](TSmtpRequest rq, quint16 e) {
        QCOMPARE(rq, smtpOpen);
        done << e;
    });
    cli.Open();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
    // Never 0: a refused connection is the system's ECONNREFUSED.
    QCOMPARE(done.first(), 111);
    QVERIFY2(cli.LastResponse().startsWith(u"500 "_s), qPrintable(cli.LastResponse()));
    QVERIFY2(cli.LastResponse().endsWith(u" (socket error #111)"_s),
             qPrintable(cli.LastResponse()));
    QCOMPARE(cli.State(), smtpReady);
    QVERIFY(!cli.Connected());
}

void TstSmtpClient::completionIsPosted()
{
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    // Something the reply handling posts lands before the completion: the completion is a
    // posted notice of its own, not a call from inside the reply's socket event.
    QStringList events;
    // Each reply handler queues a marker at once; the marker can come before the completion only
    // if the completion is queued after it rather than emitted from the reply handling.
    connect(&cli, &TSmtpCli::OnResponse, this, [&](const QString& line) {
        events << u"reply "_s + line.left(3);
        QMetaObject::invokeMethod(
            this, [&events] { events << u"posted"_s; }, Qt::QueuedConnection);
    });
    connect(&cli, &TSmtpCli::OnRequestDone, this,
            [&](TSmtpRequest rq, quint16 e) { events << u"done %1 %2"_s.arg(int(rq)).arg(e); });
    cli.Open();
    QTRY_VERIFY_WITH_TIMEOUT(events.contains(u"done 8 0"_s), 20000);
    // Open gets two replies, the 220 greeting and the 250 to HELO, each followed by its marker,
    // and only then the completion.
    QCOMPARE(events, (QStringList{u"reply 220"_s, u"posted"_s, u"reply 250"_s, u"posted"_s,
                                  u"done 8 0"_s}));
    cli.Quit();
    QTRY_VERIFY(events.contains(u"done 6 0"_s));
}

void TstSmtpClient::quitWithoutConnection()
{
    TSmtpCli cli;
    QList<int> done;
    connect(&cli, &TSmtpCli::OnRequestDone, this, [&](TSmtpRequest rq, quint16 e) {
        QCOMPARE(rq, smtpQuit);
        done << e;
    });
    // Quit with no connection sends nothing and still completes with 0, reported later from the
    // event loop.
    cli.Quit();
    QVERIFY(done.isEmpty()); // posted, not reported from inside the call
    QTRY_COMPARE(done, QList<int>{0});
}

void TstSmtpClient::misuse_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("expected");
    // Each row makes one call that must be refused with this SmtpException text.
    QTest::newRow("Mail before Open") << u"mail"_s << u"SMTP component not connected"_s;
    QTest::newRow("Open while Open runs") << u"open twice"_s << u"SMTP component not ready"_s;
    QTest::newRow("Open on an open connection")
        << u"open again"_s << u"SMTP component already connected"_s;
    QTest::newRow("Mail without recipients") << u"no recipients"_s << u"RcptName list is empty"_s;
    QTest::newRow("Quit while Mail runs") << u"quit during mail"_s << u"SMTP component not ready"_s;
}

void TstSmtpClient::misuse()
{
    QFETCH(QString, what);
    QFETCH(QString, expected);
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    QList<int> done;
    connect(&cli, &TSmtpCli::OnRequestDone, this, [&](TSmtpRequest rq, quint16) { done << rq; });
    // Waits until Open has completed, so the next call finds the connection open and the client
    // idle.
    auto openNow = [&] {
        cli.Open();
        QTRY_COMPARE_WITH_TIMEOUT(done, QList<int>{smtpOpen}, 20000);
    };
    QString thrown;
    try {
        if (what == u"mail") {
            cli.Mail();
        } else if (what == u"open twice") {
            cli.Open();
            // The second Open comes while the first is still running.
            cli.Open();
        } else if (what == u"open again") {
            openNow();
            cli.Open();
        } else if (what == u"no recipients") {
            openNow();
            cli.setRcptName({});
            cli.Mail();
        } else if (what == u"quit during mail") {
            openNow();
            cli.Mail();
            // Quit right after Mail finds Mail still running.
            cli.Quit();
        }
    } catch (const SmtpException& e) {
        thrown = e.message();
    }
    QCOMPARE(thrown, expected);
    // The refused call changed nothing: what was running completes once, an open connection
    // stays usable.
    if (what == u"open twice")
        QTRY_COMPARE_WITH_TIMEOUT(done, QList<int>{smtpOpen}, 20000);
    if (what == u"quit during mail")
        QTRY_COMPARE_WITH_TIMEOUT(done, (QList<int>{smtpOpen, smtpMail}), 20000);
    if (what == u"open again" || what == u"no recipients") {
        QCOMPARE(cli.State(), smtpReady);
        QVERIFY(cli.Connected());
        QCOMPARE(done, QList<int>{smtpOpen});
        // Only HELO in the server's log shows that the refused call put nothing on the wire.
        QCOMPARE(server.commands(1), QStringList{u"HELO Rimelko"_s});
    }
}

void TstSmtpClient::unsafeAddressRefusedBeforeConnecting_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("rcpts");
    // Each row has a sender that cannot go into MAIL FROM; Open must throw before connecting,
    // naming the FromName property, with no raw line break in the message.
    QTest::newRow("line feed in the sender")
        << u"\"X\" <a@example.fi\nDATA>"_s << QStringList{u"a@example.fi"_s};
    QTest::newRow("control character in the sender")
        << u"a\x01@example.fi"_s << QStringList{u"a@example.fi"_s};
    QTest::newRow("angle bracket inside the sender")
        << u"\"X\" <x<y@example.fi>"_s << QStringList{u"a@example.fi"_s};
    QTest::newRow("sender outside ASCII")
        << str("\"Äijä\" <äijä@example.fi>") << QStringList{u"a@example.fi"_s};
}

void TstSmtpClient::unsafeAddressRefusedBeforeConnecting()
{
    QFETCH(QString, from);
    QFETCH(QStringList, rcpts);
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setFromName(from);
    cli.setRcptName(rcpts);
    QString thrown;
    try {
        cli.Open();
    } catch (const SmtpException& e) {
        thrown = e.message();
    }
    QVERIFY2(thrown.startsWith(u"Invalid e-mail address '"_s) && thrown.contains(u"FromName"_s),
             qPrintable(thrown));
    QVERIFY(!thrown.contains(u'\r') && !thrown.contains(u'\n'));
    QCOMPARE(cli.State(), smtpReady);
    // The short wait gives a stray connection time to reach the server before the count is read.
    QTest::qWait(100);
    QCOMPARE(server.connectionCount(), 0);
}

void TstSmtpClient::emailFilesSetting()
{
    QTemporaryDir dir;
    const QString a = writeFile(dir, u"a.txt"_s, "a");
    const QString b = writeFile(dir, u"b.gif"_s, "b");
    TSmtpCli cli;
    // Blanks around a path are trimmed and empty entries dropped.
    cli.setEmailFiles({u"  "_s + a + u" "_s, QString(), b});
    QCOMPARE(cli.EmailFiles(), (QStringList{a, b}));

    const QString missing = dir.filePath(u"poistettu.rtf"_s);
    QString thrown;
    try {
        // b is kept, the missing file throws with its path, and a, listed after it, is not taken.
        cli.setEmailFiles({b, missing, a});
    } catch (const SmtpException& e) {
        thrown = e.message();
    }
    QCOMPARE(thrown, u"File not found '"_s + missing + u'\'');
    QCOMPARE(cli.EmailFiles(), QStringList{b});

    try {
        // A directory is refused with the same "File not found" message as a missing file.
        cli.setEmailFiles({dir.path()});
        QFAIL("a directory is not a file");
    } catch (const SmtpException& e) {
        QVERIFY(e.message().startsWith(u"File not found '"_s));
    }
    cli.setEmailFiles({});
    QVERIFY(cli.EmailFiles().isEmpty());
}

void TstSmtpClient::plainMessage()
{
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    // The body has leading and trailing blanks, an empty line, a lone "." line, Windows-1252
    // letters and €, a lone LF and a lone CR inside a line, and a line starting with a dot.
    cli.setMailMessage({u"Hei Matti,"_s, str("   kolme välilyöntiä alussa ja kaksi lopussa  "),
                        QString(), u"."_s, str("Äiti ja öljy maksavat 5 €."),
                        u"rivi\nvaihto\rtoinen"_s, u".piste alussa"_s});
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done, (QStringList{u"8:0"_s, u"9:0"_s, u"6:0"_s}));

    QString error;
    const QJsonObject m = SmtpTestServer::parseMessage(server.messagePath(1), &error);
    QVERIFY2(!m.isEmpty(), qPrintable(error));
    // The header order is compared exactly, including the three priority headers that the normal
    // priority still writes.
    QCOMPARE(
        headerNames(m),
        (QStringList{u"Reply-To"_s, u"Return-Path"_s, u"From"_s, u"To"_s, u"Subject"_s, u"Sender"_s,
                     u"Mime-Version"_s, u"Content-Type"_s, u"Date"_s, u"X-Priority"_s,
                     u"Priority"_s, u"X-MSMail-Priority"_s, u"Message-ID"_s, u"X-Mailer"_s}));
    QCOMPARE(headerValue(m, u"Reply-To"_s), kReply);
    QCOMPARE(headerValue(m, u"Return-Path"_s), kFrom);
    QCOMPARE(headerValue(m, u"From"_s), kFrom);
    // A name outside ASCII as an encoded word in UTF-8; a reader shows it as typed.
    QCOMPARE(headerValue(m, u"To"_s), u"=?utf-8?Q?J=C3=A4senet?= <lahettaja@example.fi>"_s);
    QCOMPARE(m.value(u"decoded"_s).toObject().value(u"To"_s).toString(),
             str("Jäsenet <lahettaja@example.fi>"));
    QCOMPARE(headerValue(m, u"Sender"_s), kFrom);
    QCOMPARE(headerValue(m, u"Mime-Version"_s), u"1.0"_s);
    // No Content-Transfer-Encoding is written for the default encoding, even though the body holds
    // octets above 127 such as 0xE4 and 0x80.
    QCOMPARE(headerValue(m, u"Content-Type"_s), u"text/plain; charset=\"iso-8859-1\""_s);
    QCOMPARE(headerValue(m, u"X-Priority"_s), u"3"_s);
    QCOMPARE(headerValue(m, u"Priority"_s), u"Normal"_s);
    QCOMPARE(headerValue(m, u"X-MSMail-Priority"_s), u"Normal"_s);
    QCOMPARE(headerValue(m, u"X-Mailer"_s), u"Tavolin SMTP Component V2.53"_s);
    // The day has no leading zero, as dateValue writes it.
    const QRegularExpression date(u"^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [1-9]\\d? "
                                  "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} "
                                  "\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}$"_s);
    QVERIFY2(date.match(headerValue(m, u"Date"_s)).hasMatch(),
             qPrintable(headerValue(m, u"Date"_s)));
    // 17 digits, a dot and 16 uppercase hex digits, the form boundaryAndMessageId works through
    // with numbers.
    const QRegularExpression id(u"^<\\d{17}\\.[0-9A-F]{16}@[^>]+>$"_s);
    QVERIFY2(id.match(headerValue(m, u"Message-ID"_s)).hasMatch(),
             qPrintable(headerValue(m, u"Message-ID"_s)));
    // MessageIdValue holds the id without its angle brackets.
    QCOMPARE(headerValue(m, u"Message-ID"_s), u"<%1>"_s.arg(cli.MessageIdValue()));
    QVERIFY(!hasHeader(m, u"Content-Transfer-Encoding"_s));
    QVERIFY(m.value(u"defects"_s).toArray().isEmpty());

    // The text: trimmed lines, the empty third line, Windows-1252 single bytes, every lone CR
    // and LF a line break, the dot lines whole.
    const QByteArray body = server.message(1).mid(server.message(1).indexOf("\r\n\r\n") + 4);
    QCOMPARE(
        body,
        QByteArray("Hei Matti,\r\nkolme v\xe4lily\xf6nti\xe4 alussa ja kaksi lopussa\r\n\r\n.\r\n"
                   "\xc4iti ja \xf6ljy maksavat 5 \x80.\r\nrivi\r\nvaihto\r\ntoinen\r\n.piste "
                   "alussa\r\n"));
    // On the wire each line starting with a dot gets a second one: the lone "." line goes as "..",
    // ".piste alussa" as "..piste alussa", and no CR LF "." CR LF appears before the end.
    const QByteArray wire = dataOnWire(server.rawInput(1));
    QVERIFY(wire.contains("\r\n..\r\n"));
    QVERIFY(wire.contains("\r\n..piste alussa\r\n"));
    QVERIFY(!wire.contains("\r\n.\r\n"));
    // Every message line was displayed as sent, before dot-stuffing.
    QVERIFY(chain.display.contains(u"> ."_s));
    QVERIFY(chain.display.contains(u"> .piste alussa"_s));
}

void TstSmtpClient::golden_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("golden");
    QTest::addColumn<bool>("ascii");
    QTest::newRow("100 bytes: lines of 72 and 64")
        << u"kirje.rtf"_s << bytesOf(100, 1) << u"attach100.eml"_s << false;
    // bytesOf(54, 7) fills exactly one 72-character Base64 line.
    QTest::newRow("54 bytes: one line and the extra empty line")
        << u"tiedosto.bin"_s << bytesOf(54, 7) << u"attach54.eml"_s << false;
    // Nothing in it needs encoding: the bytes stay exactly as they always were.
    QTest::newRow("all-ASCII message") << QString() << QByteArray() << u"ascii.eml"_s << true;
    QTest::newRow("all-ASCII message with an attachment")
        << u"kirje.rtf"_s << bytesOf(100, 1) << u"ascii100.eml"_s << true;
}

void TstSmtpClient::golden()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, golden);
    QFETCH(bool, ascii);
    QTemporaryDir dir;
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    if (!fileName.isEmpty())
        cli.setEmailFiles({writeFile(dir, fileName, content)});
    if (ascii) {
        cli.setHdrTo(u"\"Jasenet\" <lahettaja@example.fi>"_s);
        cli.setMailMessage({u"Hei,"_s, QString(), u"kirje alla."_s, u".piste"_s});
    }
    // A fixed clock makes the Date header and the boundary repeatable; only Message-ID is masked
    // before comparing.
    cli.setClock(
        [] { return QDateTime(QDate(2007, 3, 5), QTime(14, 3, 9), QTimeZone("Europe/Helsinki")); });
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done.value(1), u"9:0"_s);

    QByteArray wire = dataOnWire(server.rawInput(1));
    QVERIFY(!wire.isEmpty());
    const QRegularExpression id(u"Message-ID: <[^>]*>"_s);
    // Latin-1 maps every byte to one character and back, so the masked text compares with the
    // golden file byte for byte.
    QString masked = QString::fromLatin1(wire);
    masked.replace(id, u"Message-ID: <MASKED>"_s);
    QFile f(QStringLiteral(TAVOLIN_SOURCE_DIR "/tests/data/smtp/") + golden);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(masked.toLatin1(), f.readAll());
}

void TstSmtpClient::multipart()
{
    QTemporaryDir dir;
    const QByteArray first = bytesOf(100, 3);
    const QByteArray second = bytesOf(200, 11);
    const QString a = writeFile(dir, u"kirje.rtf"_s, first);
    const QString b = writeFile(dir, u"Kuva.GIF"_s, second);
    // An empty attachment checks the part with no data at all.
    const QString c = writeFile(dir, u"tyhja.txt"_s, QByteArray());
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setEmailFiles({a, b, c});
    cli.setMailMessage({u"Hei,"_s, u"  liitteet alla  "_s, QString(), u"."_s});
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done.value(1), u"9:0"_s);

    QString error;
    const QJsonObject m = SmtpTestServer::parseMessage(server.messagePath(1), &error);
    QVERIFY2(!m.isEmpty(), qPrintable(error));
    QVERIFY(m.value(u"multipart"_s).toBool());
    const QString boundary = m.value(u"boundary"_s).toString();
    // Ten digits, as boundary() builds from month, day, year, hour and minute.
    QVERIFY2(QRegularExpression(u"^= Multipart Boundary \\d{10}$"_s).match(boundary).hasMatch(),
             qPrintable(boundary));
    // The boundary parameter sits on a continuation line starting with a tab.
    QCOMPARE(headerValue(m, u"Content-Type"_s),
             u"multipart/mixed;\r\n\tboundary=\"%1\""_s.arg(boundary));
    QCOMPARE(m.value(u"preamble"_s).toString().trimmed(), u"This is a multipart MIME message."_s);
    QVERIFY(m.value(u"defects"_s).toArray().isEmpty());

    const QJsonArray parts = m.value(u"parts"_s).toArray();
    // Four parts: the text first, then the three files in the order they were set.
    QCOMPARE(parts.size(), 4);
    const QJsonObject t = parts.at(0).toObject();
    QCOMPARE(t.value(u"content_type"_s).toString(), u"text/plain"_s);
    QCOMPARE(t.value(u"charset"_s).toString(), u"iso-8859-1"_s);
    QCOMPARE(t.value(u"cte"_s).toString(), u"7bit"_s);
    // The text part has the trimmed lines of textLines, with the empty third line and the lone "."
    // kept.
    QCOMPARE(text(t), u"Hei,\nliitteet alla\n\n.\n"_s);

    struct Expect
    {
        QString type;
        QString name;
        QByteArray data;
    };
    const Expect expect[] = {{u"application/octet-stream"_s, u"kirje.rtf"_s, first},
                             {u"image/gif"_s, u"Kuva.GIF"_s, second},
                             {u"text/plain"_s, u"tyhja.txt"_s, QByteArray()}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject p = parts.at(i + 1).toObject();
        QCOMPARE(p.value(u"content_type"_s).toString(), expect[i].type);
        QCOMPARE(p.value(u"filename"_s).toString(), expect[i].name);
        QCOMPARE(p.value(u"cte"_s).toString(), u"base64"_s);
        QCOMPARE(payload(p), expect[i].data);
    }

    // Between a file's last data line and the next delimiter exactly one empty line; an empty
    // file is a multiple of 54 bytes and gets its own empty line.
    const QByteArray wire = dataOnWire(server.rawInput(1));
    const QByteArray delim = "--" + boundary.toLatin1();
    // first is 100 bytes, so its last Base64 line encodes bytes 54 to 99: 46 bytes, 64 characters.
    const QByteArray lastOfFirst = first.mid(54).toBase64();
    QVERIFY(wire.contains(lastOfFirst + "\r\n\r\n" + delim + "\r\nContent-Type: image/gif;\r\n"));
    QVERIFY(wire.contains("filename=\"tyhja.txt\"\r\n\r\n\r\n\r\n" + delim + "--\r\n"));
    QVERIFY(wire.endsWith(delim + "--\r\n"));
}

void TstSmtpClient::textHoldingTheBoundary_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("line");
    // With the clock fixed at 13 December 2026 11:55 this is the boundary the client would build
    // first (12 13 26 11 55), so every row's text holds the very boundary it would choose.
    const QString boundary = u"= Multipart Boundary 1213261155"_s;
    QTest::newRow("7bit, the delimiter line") << int(smtpEnc7bit) << u"--"_s + boundary;
    QTest::newRow("8bit, the closing delimiter")
        << int(smtpEnc8bit) << u"--"_s + boundary + u"--"_s;
    QTest::newRow("7bit, the boundary inside a line")
        << int(smtpEnc7bit) << u"ks. --"_s + boundary + u" alla"_s;
}

// A text holding the boundary stays one part: the boundary changes rather than the text.
void TstSmtpClient::textHoldingTheBoundary()
{
    QFETCH(int, encoding);
    QFETCH(QString, line);
    QTemporaryDir dir;
    const QString a = writeFile(dir, u"kirje.rtf"_s, "liite");
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setClock([] { return QDateTime(QDate(2026, 12, 13), QTime(11, 55), Qt::LocalTime); });
    cli.setDefaultEncoding(TSmtpDefaultEncoding(encoding));
    cli.setEmailFiles({a});
    cli.setMailMessage({u"Hei,"_s, line, u"loppu"_s});
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done.value(1), u"9:0"_s);

    QString error;
    const QJsonObject m = SmtpTestServer::parseMessage(server.messagePath(1), &error);
    QVERIFY2(!m.isEmpty(), qPrintable(error));
    QVERIFY(m.value(u"defects"_s).toArray().isEmpty());
    // The client must have picked a different boundary, one the text does not contain.
    QVERIFY(!line.contains(m.value(u"boundary"_s).toString()));
    const QJsonArray parts = m.value(u"parts"_s).toArray();
    QCOMPARE(parts.size(), 2);
    QCOMPARE(text(parts.at(0).toObject()), u"Hei,\n"_s + line + u"\nloppu\n"_s);
    QCOMPARE(payload(parts.at(1).toObject()), QByteArray("liite"));
}

void TstSmtpClient::largeAttachment()
{
    QTemporaryDir dir;
    // 3 MiB and 17 bytes, so the size is not a multiple of 54.
    QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // A fixed seed makes the data the same on every run.
    QRandomGenerator gen(42);
    for (char& ch : data)
        ch = char(gen.bounded(256));
    const QString path = writeFile(dir, u"iso.bin"_s, data);
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setEmailFiles({path});
    // The log of the e-mail window needs every line displayed; count them.
    qsizetype base64Lines = 0;
    connect(&cli, &TSmtpCli::OnDisplay, this, [&](const QString& l) {
        // A full Base64 line is 72 characters, 74 with the "> " of the display; 3145745 bytes give
        // 58254 full 54-byte lines, and the last 29 bytes make a shorter line that is not counted.
        if (l.size() == 74 && l.startsWith(u"> "_s))
            ++base64Lines;
    });
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 60000);
    QCOMPARE(chain.done.value(1), u"9:0"_s);
    QCOMPARE(base64Lines, data.size() / 54);

    QString error;
    const QJsonObject m = SmtpTestServer::parseMessage(server.messagePath(1), &error);
    QVERIFY2(!m.isEmpty(), qPrintable(error));
    const QJsonArray parts = m.value(u"parts"_s).toArray();
    QCOMPARE(parts.size(), 2);
    QCOMPARE(payload(parts.at(1).toObject()), data);
}

void TstSmtpClient::removedAttachment()
{
    QTemporaryDir dir;
    const QByteArray first = bytesOf(60, 5);
    const QString a = writeFile(dir, u"eka.bin"_s, first);
    const QString b = writeFile(dir, u"toka.bin"_s, "gone soon");
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setEmailFiles({a, b});
    // The file goes away after setEmailFiles accepted it, so the failure only shows when Mail
    // reads it.
    QVERIFY(QFile::remove(b));
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    // Mail fails; Quit on the dropped connection completes at once.
    QCOMPARE(chain.done,
             (QStringList{u"8:0"_s, u"9:%1"_s.arg(SmtpErrors::MessageAbandoned), u"6:0"_s}));
    // LastResponse names the attachment that could not be opened, after a "500 " code.
    QVERIFY2(cli.LastResponse().startsWith(u"500 Cannot open attachment '"_s + b),
             qPrintable(cli.LastResponse()));
    QVERIFY(!cli.Connected());
    bool logged = false;
    for (const QString& l : chain.display)
        logged = logged || (l.startsWith(u"Cannot open attachment"_s) && l.contains(b));
    QVERIFY(logged);
    QVERIFY(!chain.display.contains(u"> ."_s));

    // The connection ended inside DATA without the final "." or QUIT; the server kept nothing.
    QTRY_COMPARE(server.connectionCount(), 1);
    QTRY_VERIFY(server.rawInput(1).contains("\r\nDATA\r\n"));
    const QByteArray raw = server.rawInput(1);
    QVERIFY(!raw.contains("\r\n.\r\n"));
    QVERIFY(!raw.contains("QUIT"));
    QTest::qWait(200);
    QCOMPARE(server.messageCount(), 0);

    // The client is ready for the next message.
    QVERIFY(!writeFile(dir, u"toka.bin"_s, "back again").isEmpty());
    chain.chained = false;
    Chain again(cli);
    again.start();
    QTRY_VERIFY_WITH_TIMEOUT(again.finished, 30000);
    QCOMPARE(again.done, (QStringList{u"8:0"_s, u"9:0"_s, u"6:0"_s}));
    // Only the second attempt was delivered.
    QCOMPARE(server.messageCount(), 1);
    QVERIFY(server.message(1).contains(QByteArray("back again").toBase64()));
}

void TstSmtpClient::failingBodyHook_data()
{
    QTest::addColumn<bool>("inHeader");
    QTest::newRow("header line hook") << true;
    QTest::newRow("extra body line hook") << false;
}

// A hook that throws while the message is being written abandons it like a missing attachment:
// Mail ends with MessageAbandoned, the exception text is displayed and becomes "500 " and that
// text in LastResponse, and no final "." goes out.
void TstSmtpClient::failingBodyHook()
{
    QFETCH(bool, inHeader);
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    if (inHeader) {
        cli.setOnHeaderLine([](TCustomSmtpClient*, QString& line) {
            if (line.startsWith(u"Date:"_s))
                throw SmtpException(u"no date today"_s);
        });
    } else {
        cli.setOnGetData([](TCustomSmtpClient*, int, QString&, int, bool&) {
            throw SmtpException(u"no date today"_s);
        });
    }
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done,
             (QStringList{u"8:0"_s, u"9:%1"_s.arg(SmtpErrors::MessageAbandoned), u"6:0"_s}));
    QVERIFY(chain.display.contains(u"no date today"_s));
    QCOMPARE(cli.LastResponse(), u"500 no date today"_s);
    QTRY_COMPARE(server.connectionCount(), 1);
    QTest::qWait(200);
    QVERIFY(!server.rawInput(1).contains("\r\n.\r\n"));
    QCOMPARE(server.messageCount(), 0);
}

void TstSmtpClient::charsetFallback_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("body");
    QTest::addColumn<bool>("attach");
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QString>("cte");
    const QString to = str("\"Jäsenet\" <lahettaja@example.fi>");
    // The body stays in Windows-1252 under its name; the header is encoded words in UTF-8,
    // so letters beyond Latin-1 survive there too.
    QTest::newRow("everything fits Windows-1252")
        << str("Tarjous 5 €") << to << QStringList{str("äö €")} << false << u"iso-8859-1"_s
        << QString();
    // Curly quotes, Š and € all exist in Windows-1252, so the body keeps iso-8859-1 while the
    // header carries them as UTF-8 encoded words.
    QTest::newRow("euro, quotation marks and Š in the header")
        << str("“Šakki” maksaa 5 €") << str("\"Šakkikerho “Ässä”\" <lahettaja@example.fi>")
        << QStringList{str("Šakki €")} << false << u"iso-8859-1"_s << QString();
    // Ł and ő are outside Windows-1252, so the body turns utf-8 and, holding octets above 127, is
    // declared 8bit.
    QTest::newRow("text outside Windows-1252")
        << u"Kirje"_s << to << QStringList{str("Łódź ja ő"), str("äiti")} << false << u"utf-8"_s
        << u"8bit"_s;
    // A subject outside Windows-1252 also makes the body utf-8, but the body here is pure ASCII,
    // so no transfer encoding is written.
    QTest::newRow("subject outside Windows-1252")
        << str("Kiitos ő ja ä") << to << QStringList{u"plain"_s} << false << u"utf-8"_s
        << QString();
    // The display name counts too: with it the body goes utf-8, and its ä and ö make it 8bit.
    QTest::newRow("display name outside Windows-1252")
        << u"Kirje"_s << str("\"Łukasz Ä\" <lahettaja@example.fi>") << QStringList{str("äö")}
        << false << u"utf-8"_s << u"8bit"_s;
    QTest::newRow("multipart text part")
        << u"Kirje"_s << to << QStringList{str("→ ő")} << true << u"utf-8"_s << u"8bit"_s;
}

void TstSmtpClient::charsetFallback()
{
    QFETCH(QString, subject);
    QFETCH(QString, to);
    QFETCH(QStringList, body);
    QFETCH(bool, attach);
    QFETCH(QString, charset);
    QFETCH(QString, cte);
    QTemporaryDir dir;
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setHdrSubject(subject);
    cli.setHdrTo(to);
    cli.setMailMessage(body);
    if (attach)
        cli.setEmailFiles({writeFile(dir, u"a.bin"_s, "abc")});
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done.value(1), u"9:0"_s);

    QString error;
    const QJsonObject m = SmtpTestServer::parseMessage(server.messagePath(1), &error);
    QVERIFY2(!m.isEmpty(), qPrintable(error));
    const QJsonObject decoded = m.value(u"decoded"_s).toObject();
    QCOMPARE(decoded.value(u"Subject"_s).toString(), subject);
    QString shownTo = decoded.value(u"To"_s).toString();
    // Quotes are removed on both sides, since a reader may show the display name with or without
    // them.
    QCOMPARE(shownTo.remove(u'"'), QString(to).remove(u'"'));
    const QJsonObject textPart = m.value(u"parts"_s).toArray().at(0).toObject();
    QCOMPARE(textPart.value(u"charset"_s).toString(), charset);
    QCOMPARE(text(textPart), body.join(u'\n') + u'\n');
    const QString partCte = textPart.value(u"cte"_s).toString();
    QCOMPARE(partCte, cte);
    // Every header byte is ASCII, whatever the body's charset.
    const QByteArray raw = server.message(1);
    const QByteArray header = raw.left(raw.indexOf("\r\n\r\n"));
    for (char ch : header)
        QVERIFY2(uchar(ch) < 0x80, header.constData());
}

void TstSmtpClient::options_data()
{
    QTest::addColumn<OptionRow>("row");
    const QString from = str("\"Tavolin Testi\" <lahettaja@example.fi>");
    {
        OptionRow r;
        // With 8-bit characters not allowed the body goes out quoted-printable and every header
        // byte stays ASCII.
        r.allow8bit = false;
        r.subject = str("Hyvää päivää");
        r.body = {str("Äiti maksaa 5 €."), u"trailing blank "_s};
        r.decoded = {{u"Subject"_s, str("Hyvää päivää")}};
        r.cte = u"quoted-printable"_s;
        r.asciiHeaders = true;
        QTest::newRow("8-bit characters not allowed") << r;
    }
    {
        OptionRow r;
        r.fold = true;
        // Ten "Pitka otsikko" make a 139-character subject, long enough to fold.
        r.subject = u"Pitka otsikko "_s.repeated(10).trimmed();
        r.decoded = {{u"Subject"_s, r.subject}};
        QTest::newRow("folded headers") << r;
    }
    {
        OptionRow r;
        r.encoding = smtpEncBase64;
        // Base64 text keeps the lines as given, so the empty line and the lone "." must come back
        // unchanged.
        r.body = {str("Äiti"), QString(), u"."_s};
        r.cte = u"base64"_s;
        QTest::newRow("Base64 text") << r;
    }
    {
        OptionRow r;
        r.encoding = smtpEnc8bit;
        r.cte = u"8bit"_s;
        QTest::newRow("8bit text") << r;
    }
    {
        OptionRow r;
        r.contentType = smtpHtml;
        r.body = {u"<p>Hei</p>"_s};
        r.contentTypeValue = u"text/html"_s;
        QTest::newRow("HTML") << r;
    }
    {
        OptionRow r;
        // Highest priority writes X-Priority 1, Priority urgent and X-MSMail-Priority High; lowest
        // writes 5, non-urgent and Low.
        r.priority = smtpPriorityHighest;
        r.decoded = {{u"X-Priority"_s, u"1"_s},
                     {u"Priority"_s, u"urgent"_s},
                     {u"X-MSMail-Priority"_s, u"High"_s}};
        QTest::newRow("highest priority") << r;
    }
    {
        OptionRow r;
        r.priority = smtpPriorityLowest;
        r.decoded = {{u"X-Priority"_s, u"5"_s},
                     {u"Priority"_s, u"non-urgent"_s},
                     {u"X-MSMail-Priority"_s, u"Low"_s}};
        QTest::newRow("lowest priority") << r;
    }
    {
        OptionRow r;
        r.priority = smtpPriorityNone;
        r.absent = {u"X-Priority"_s, u"Priority"_s, u"X-MSMail-Priority"_s};
        QTest::newRow("no priority") << r;
    }
    {
        OptionRow r;
        r.confirm = true;
        r.decoded = {{u"Disposition-Notification-To"_s, from}};
        QTest::newRow("receipt asked") << r;
    }
    {
        OptionRow r;
        r.absent = {u"Disposition-Notification-To"_s, u"Cc"_s, u"Content-Transfer-Encoding"_s};
        QTest::newRow("defaults of the e-mail window") << r;
    }
}

void TstSmtpClient::options()
{
    QFETCH(OptionRow, row);
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setAllow8bitChars(row.allow8bit);
    cli.setFoldHeaders(row.fold);
    cli.setDefaultEncoding(row.encoding);
    cli.setContentType(row.contentType);
    cli.setHdrPriority(row.priority);
    cli.setConfirmReceipt(row.confirm);
    cli.setHdrSubject(row.subject);
    cli.setMailMessage(row.body);
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done.value(1), u"9:0"_s);

    QString error;
    const QJsonObject m = SmtpTestServer::parseMessage(server.messagePath(1), &error);
    QVERIFY2(!m.isEmpty(), qPrintable(error));
    QVERIFY2(
        m.value(u"defects"_s).toArray().isEmpty(),
        qPrintable(QString::fromUtf8(QJsonDocument(m.value(u"defects"_s).toArray()).toJson())));
    const QJsonObject decoded = m.value(u"decoded"_s).toObject();
    for (const auto& [name, value] : row.decoded)
        QCOMPARE(decoded.value(name).toString(), value);
    for (const QString& name : row.absent)
        QVERIFY2(!hasHeader(m, name), qPrintable(name));
    QCOMPARE(headerValue(m, u"Content-Transfer-Encoding"_s), row.cte);
    const QJsonObject part = m.value(u"parts"_s).toArray().at(0).toObject();
    QCOMPARE(part.value(u"content_type"_s).toString(),
             row.contentTypeValue.isEmpty() ? u"text/plain"_s : row.contentTypeValue);
    // The text as a reader decodes it; the 7bit and 8bit encodings trim the lines.
    QStringList expected = row.body;
    // Only 7bit and 8bit text with 8-bit characters allowed go through the trimming of textLines;
    // quoted-printable and Base64 keep each line as given, trailing blank included.
    if (row.encoding == smtpEnc7bit || row.encoding == smtpEnc8bit) {
        if (row.allow8bit)
            expected = mime::textLines(row.body, false);
    }
    QCOMPARE(text(part), expected.join(u'\n') + u'\n');

    const QByteArray raw = server.message(1);
    const QByteArray header = raw.left(raw.indexOf("\r\n\r\n"));
    if (row.asciiHeaders) {
        for (char ch : header)
            QVERIFY2(uchar(ch) < 0x80, header.constData());
    }
    // Every line of quoted-printable and Base64 text keeps within 76 characters, and folded
    // headers within 76 where there was a blank to fold at.
    if (row.cte == u"quoted-printable" || row.cte == u"base64") {
        // 77 leaves room for the CR left on each piece after splitting at LF.
        for (const QByteArray& l : raw.mid(raw.indexOf("\r\n\r\n") + 4).split('\n'))
            QVERIFY2(l.size() <= 77, l.constData());
    }
    if (row.fold) {
        QVERIFY(header.contains("Subject: Pitka otsikko"));
        for (const QByteArray& l : header.split('\n'))
            QVERIFY2(l.size() <= 77, l.constData());
    }
}

void TstSmtpClient::headerInjectionAndLongLines()
{
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    // Line breaks in the subject and Cc are removed, so the injected text stays inside those
    // header values and no Bcc or X-Injected header appears.
    cli.setHdrSubject(u"Tarjous\r\nBcc: kaikki@example.org"_s);
    cli.setHdrCc(u"kopio@example.fi\nX-Injected: 1"_s);
    const QString longLine = QString(1500, u'x') + QString(1000, u'y');
    cli.setMailMessage({u"alku"_s, longLine, u"loppu"_s});
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done.value(1), u"9:0"_s);

    QString error;
    const QJsonObject m = SmtpTestServer::parseMessage(server.messagePath(1), &error);
    QVERIFY2(!m.isEmpty(), qPrintable(error));
    QVERIFY(!hasHeader(m, u"Bcc"_s));
    QVERIFY(!hasHeader(m, u"X-Injected"_s));
    QCOMPARE(headerValue(m, u"Subject"_s), u"TarjousBcc: kaikki@example.org"_s);
    QCOMPARE(headerValue(m, u"Cc"_s), u"kopio@example.fiX-Injected: 1"_s);

    // No line longer than 998 octets, and nothing of the long line lost.
    const QByteArray body = server.message(1).mid(server.message(1).indexOf("\r\n\r\n") + 4);
    // The 2500-character line is broken at 998 octets into 998, 998 and 504, which with "alku" and
    // "loppu" makes five lines.
    const QList<QByteArray> lines = body.chopped(2).split('\n');
    for (const QByteArray& l : lines)
        QVERIFY(l.size() <= 998 + 1);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(QString::fromLatin1(body).remove(u"\r\n"_s), u"alku"_s + longLine + u"loppu"_s);
}

void TstSmtpClient::longLines_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("utf8");
    const QString words = u"Kevään aukioloajat ja hinnat "_s.repeated(50).trimmed();
    // 1023 Windows-1252 letters are 1023 octets, so the line must break on the wire.
    QTest::newRow("1023 Windows-1252 letters: 1023 octets")
        << u"Kirje"_s << QString(1023, QChar(0xE4)) << false;
    // ő forces utf-8, so the 701 letters are 1402 octets.
    QTest::newRow("UTF-8 line: two octets a letter")
        << u"Kirje"_s << str("ő") + QString(700, QChar(0xE4)) << true;
    // The leading dot is doubled on the wire, and the line must still stay within 998 octets after
    // that.
    QTest::newRow("line starting with a dot")
        << u"Kirje"_s << u"."_s + QString(1200, u'a') << false;
    QTest::newRow("subject over 998 octets with blanks")
        << u"Tarjous "_s.repeated(150).trimmed() << u"teksti"_s << false;
    QTest::newRow("subject over 998 octets without a blank")
        << QString(1200, u'x') << u"teksti"_s << false;
    // 50 copies make a 1449-character subject with ä, which goes out as encoded words over folded
    // lines.
    QTest::newRow("non-ASCII subject over 998 octets") << words << u"teksti"_s << false;
}

void TstSmtpClient::longLines()
{
    QFETCH(QString, subject);
    QFETCH(QString, line);
    QFETCH(bool, utf8);
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setHdrSubject(subject);
    cli.setMailMessage({u"alku"_s, line, u"loppu"_s});
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done.value(1), u"9:0"_s);

    // On the wire (dot-stuffing included) no line is longer than 998 octets.
    const QByteArray wire = dataOnWire(server.rawInput(1));
    QVERIFY(!wire.isEmpty());
    // Every line on the wire is checked, headers and dot-stuffed body alike; the +1 is the CR left
    // after splitting at LF.
    for (const QByteArray& l : wire.split('\n'))
        QVERIFY2(l.size() <= 998 + 1, qPrintable(u"%1 octets"_s.arg(l.size())));

    // A reader gets the subject whole, and the text with nothing lost.
    QString error;
    const QJsonObject m = SmtpTestServer::parseMessage(server.messagePath(1), &error);
    QVERIFY2(!m.isEmpty(), qPrintable(error));
    QVERIFY(m.value(u"defects"_s).toArray().isEmpty());
    QCOMPARE(m.value(u"decoded"_s).toObject().value(u"Subject"_s).toString(), subject);
    const QJsonObject part = m.value(u"parts"_s).toArray().at(0).toObject();
    QCOMPARE(part.value(u"charset"_s).toString(), utf8 ? u"utf-8"_s : u"iso-8859-1"_s);
    const QStringList got = text(part).split(u'\n');
    QCOMPARE(got.first(), u"alku"_s);
    QCOMPARE(got.at(got.size() - 2), u"loppu"_s);
    // The text ends in LF, so the split leaves an empty last element; the pieces between "alku"
    // and "loppu", joined without separators, must give the line back.
    QCOMPARE(got.mid(1, got.size() - 3).join(QString()), line);
}

void TstSmtpClient::attachmentNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("rawParameter");
    // An ASCII name stays a quoted filename parameter; a name beyond ASCII becomes filename* with
    // percent-encoded UTF-8, and a long one is split into numbered sections, of which only the
    // start of the first is checked.
    QTest::newRow("ASCII name as before") << u"kirje.rtf"_s << QByteArray("filename=\"kirje.rtf\"");
    QTest::newRow("name outside ASCII")
        << str("jäsenkortti €.txt")
        << QByteArray("filename*=utf-8''j%C3%A4senkortti%20%E2%82%AC.txt");
    QTest::newRow("long name outside ASCII, in sections")
        << str("Kevään hinnasto ja aukioloajat kaikille jäsenille 2026.pdf")
        << QByteArray("filename*0*=utf-8''Kev%C3%A4%C3%A4n%20");
}

void TstSmtpClient::attachmentNames()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, rawParameter);
    QTemporaryDir dir;
    const QString path = writeFile(dir, name, "sisalto");
    QVERIFY(!path.isEmpty());
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setEmailFiles({path});
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done.value(1), u"9:0"_s);

    const QByteArray raw = server.message(1);
    QVERIFY2(raw.contains(rawParameter), raw.constData());
    // No encoded word inside a quoted parameter, and nothing 8-bit in the part header.
    const qsizetype part = raw.indexOf("Content-Disposition: attachment;");
    const QByteArray partHeader = raw.mid(part, raw.indexOf("\r\n\r\n", part) - part);
    QVERIFY2(!partHeader.contains("=?"), partHeader.constData());
    for (char ch : partHeader)
        QVERIFY2(uchar(ch) < 0x80, partHeader.constData());
    QString error;
    const QJsonObject m = SmtpTestServer::parseMessage(server.messagePath(1), &error);
    QVERIFY2(!m.isEmpty(), qPrintable(error));
    QVERIFY(m.value(u"defects"_s).toArray().isEmpty());
    const QJsonObject att = m.value(u"parts"_s).toArray().at(1).toObject();
    QCOMPARE(att.value(u"filename"_s).toString(), name);
    QCOMPARE(payload(att), QByteArray("sisalto"));
}

void TstSmtpClient::authentication_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("openError");
    QTest::addColumn<QString>("mechanism");
    QTest::newRow("PLAIN") << int(smtpAuthPlain) << u"s3cret"_s << 0 << u"AUTH PLAIN"_s;
    QTest::newRow("LOGIN") << int(smtpAuthLogin) << u"s3cret"_s << 0 << u"AUTH LOGIN"_s;
    // With automatic choice the client picks PLAIN from what the server offers.
    QTest::newRow("automatic choice")
        << int(smtpAuthAutoSelect) << u"s3cret"_s << 0 << u"AUTH PLAIN"_s;
    // A wrong password makes Open fail with 535 from the AUTH reply.
    QTest::newRow("wrong password") << int(smtpAuthPlain) << u"wrong"_s << 535 << u"AUTH PLAIN"_s;
}

void TstSmtpClient::authentication()
{
    QFETCH(int, type);
    QFETCH(QString, password);
    QFETCH(int, openError);
    QFETCH(QString, mechanism);
    SmtpTestServer server;
    server.setCertificate(cert(u"server"_s, ".pem"), cert(u"server"_s, ".key"));
    QVERIFY2(server.start({u"auth"_s, u"starttls"_s}), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setSecurity(smtpSecurityStartTls);
    cli.setCaFile(cert(u"ca"_s, ".pem"));
    cli.setAuthType(TSmtpAuthType(type));
    cli.setUsername(u"tester"_s);
    cli.setPassword(password);
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done.value(0), u"8:%1"_s.arg(openError));
    QVERIFY(cli.AuthTypesSupported().contains(u"PLAIN"_s));
    // EHLO, STARTTLS, then EHLO again over the encrypted line, and only after that the AUTH
    // command.
    QCOMPARE(server.commands(1).mid(0, 3),
             (QStringList{u"EHLO Rimelko"_s, u"STARTTLS"_s, u"EHLO Rimelko"_s}));
    QCOMPARE(server.commands(1).value(3), mechanism);
    // The secret is never displayed, not even in Base64.
    const QStringList secrets = {
        password, QString::fromLatin1(password.toLatin1().toBase64()),
        QString::fromLatin1((QByteArray("\0tester\0", 8) + password.toLatin1()).toBase64())};
    for (const QString& line : chain.display) {
        for (const QString& s : secrets)
            QVERIFY2(!line.contains(s), qPrintable(line));
    }
    if (openError == 0)
        QCOMPARE(server.messageCount(), 1);
}

void TstSmtpClient::passwordNeverInClear()
{
    SmtpTestServer server;
    // The server offers AUTH without TLS, and the client has a user and password but no security
    // set.
    QVERIFY2(server.start({u"auth"_s}), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setAuthType(smtpAuthAutoSelect);
    cli.setUsername(u"tester"_s);
    cli.setPassword(u"s3cret"_s);
    Chain chain(cli);
    // The macro only checks the exception type, so Open is called again below to read the message;
    // neither call connects or completes.
    QVERIFY_THROWS_EXCEPTION(SmtpException, chain.start());
    try {
        cli.Open();
    } catch (const SmtpException& e) {
        QVERIFY2(e.message().contains(u"never sent in the clear"_s), qPrintable(e.message()));
    }
    QTest::qWait(200);
    QCOMPARE(server.connectionCount(), 0);
    QVERIFY(chain.done.isEmpty());
    QCOMPARE(cli.State(), smtpReady);
}

void TstSmtpClient::security_data()
{
    QTest::addColumn<SecurityRow>("row");
    const QString ehlo = u"EHLO Rimelko"_s;
    const QString mail = u"MAIL FROM:<lahettaja@example.fi>"_s;
    const QString rcpt = u"RCPT TO:<a@example.fi>"_s;
    const QStringList sent = {mail, rcpt, u"DATA"_s, u"QUIT"_s};
    const QStringList ok = {u"8:0"_s, u"9:0"_s, u"6:0"_s};
    const QString notConnected = u"SMTP component not connected"_s;
    // The completion expected when any TLS step fails during Open.
    const QString tlsFailed = u"8:%1"_s.arg(SmtpErrors::TlsFailed);

    SecurityRow plain;
    plain.security = smtpSecurityNone;
    plain.withCa = false;
    plain.done = ok;
    // Without security the client greets with HELO, not EHLO, and nothing TLS is displayed.
    plain.commands = QStringList{u"HELO Rimelko"_s} + sent;
    plain.displayNever = {u"TLS"_s};
    plain.delivered = true;
    QTest::newRow("plain as before") << plain;

    SecurityRow startTls;
    startTls.modes = {u"starttls"_s, u"auth"_s};
    startTls.user = u"tester"_s;
    startTls.password = u"s3cret"_s;
    startTls.done = ok;
    startTls.commands = QStringList{ehlo, u"STARTTLS"_s, ehlo, u"AUTH PLAIN"_s} + sent;
    // The password is displayed as ****, and the AUTH command shows up only after the TLS
    // handshake.
    startTls.display = {
        u"> STARTTLS"_s,        u"< 220"_s, u"TLS: encrypted"_s, u"> EHLO Rimelko"_s,
        u"> AUTH PLAIN ****"_s, u"< 235"_s, u"> "_s + mail};
    startTls.delivered = true;
    QTest::newRow("STARTTLS and AUTH PLAIN") << startTls;

    SecurityRow implicit = startTls;
    implicit.modes = {u"tls"_s, u"auth"_s};
    implicit.security = smtpSecurityTls;
    // With implicit TLS the handshake comes first, so the greeting follows it and no STARTTLS is
    // sent.
    implicit.commands = QStringList{ehlo, u"AUTH PLAIN"_s} + sent;
    implicit.display = {u"TLS: encrypted"_s, u"< 220 test.local"_s, u"> EHLO Rimelko"_s,
                        u"> AUTH PLAIN ****"_s, u"< 235"_s};
    QTest::newRow("implicit TLS and AUTH PLAIN") << implicit;

    SecurityRow noAuth = startTls;
    noAuth.modes = {u"starttls"_s};
    noAuth.user.clear();
    noAuth.password.clear();
    noAuth.commands = QStringList{ehlo, u"STARTTLS"_s, ehlo} + sent;
    noAuth.display = {u"TLS: encrypted"_s, u"> EHLO Rimelko"_s, u"> "_s + mail};
    QTest::newRow("STARTTLS without a user") << noAuth;

    SecurityRow wrong = startTls;
    wrong.password = u"wrong"_s;
    // The refused AUTH ends Open with 535; MAIL FROM never goes out and nothing is delivered.
    wrong.done = {u"8:535"_s};
    wrong.thrown = notConnected;
    wrong.commands = {ehlo, u"STARTTLS"_s, ehlo, u"AUTH PLAIN"_s};
    wrong.display = {u"> AUTH PLAIN ****"_s, u"< 535"_s, u"Open failed"_s};
    wrong.delivered = false;
    QTest::newRow("wrong password") << wrong;

    SecurityRow notOffered;
    notOffered.modes = {u"auth"_s};
    notOffered.user = u"tester"_s;
    notOffered.password = u"s3cret"_s;
    // When the server does not offer STARTTLS, Open fails with the TLS error after EHLO and sends
    // nothing more.
    notOffered.done = {tlsFailed};
    notOffered.thrown = notConnected;
    notOffered.commands = {ehlo};
    notOffered.display = {u"> EHLO Rimelko"_s, u"does not offer STARTTLS"_s};
    QTest::newRow("STARTTLS not offered") << notOffered;

    SecurityRow otherHost = startTls;
    otherHost.cert = u"otherhost"_s;
    otherHost.done = {tlsFailed};
    otherHost.thrown = notConnected;
    // A certificate the client does not accept stops everything after STARTTLS; the same holds for
    // an untrusted one and for a server certificate whose CA file was not given.
    otherHost.commands = {ehlo, u"STARTTLS"_s};
    otherHost.display = {u"TLS failed, nothing was sent"_s};
    otherHost.delivered = false;
    QTest::newRow("certificate for another host") << otherHost;

    SecurityRow untrusted = otherHost;
    untrusted.cert = u"untrusted"_s;
    QTest::newRow("untrusted certificate") << untrusted;

    SecurityRow noCa = otherHost;
    noCa.cert = u"server"_s;
    noCa.withCa = false;
    QTest::newRow("own CA not given") << noCa;

    SecurityRow implicitUntrusted = untrusted;
    implicitUntrusted.modes = {u"tls"_s, u"auth"_s};
    implicitUntrusted.security = smtpSecurityTls;
    // With implicit TLS the handshake fails before the server reads any command, so its log stays
    // empty.
    implicitUntrusted.commands = {};
    QTest::newRow("implicit TLS, untrusted certificate") << implicitUntrusted;

    // A provider's certificate names its host, never the address the name resolved to.
    SecurityRow byName = startTls;
    // The certificate names only the host name; connecting by that name works, and the handshake
    // asks for that name.
    byName.cert = u"dnsonly"_s;
    byName.host = u"localhost"_s;
    byName.serverNames = {u"localhost"_s};
    QTest::newRow("STARTTLS, certificate naming only the host") << byName;

    SecurityRow implicitByName = implicit;
    implicitByName.cert = u"dnsonly"_s;
    implicitByName.host = u"localhost"_s;
    implicitByName.serverNames = {u"localhost"_s};
    QTest::newRow("implicit TLS, certificate naming only the host") << implicitByName;

    SecurityRow byAddress = otherHost;
    // The same certificate fails when the client connects by the numeric address.
    byAddress.cert = u"dnsonly"_s;
    QTest::newRow("STARTTLS to an address its certificate does not name") << byAddress;

    SecurityRow implicitByAddress = implicitUntrusted;
    implicitByAddress.cert = u"dnsonly"_s;
    QTest::newRow("implicit TLS to an address its certificate does not name") << implicitByAddress;

    SecurityRow extraAfter220 = otherHost;
    extraAfter220.cert = u"server"_s;
    // The server sends more bytes after its 220 to STARTTLS; the client refuses to go on, shows
    // neither those bytes nor an encrypted state, and the last thing it sent is the STARTTLS
    // command.
    extraAfter220.modes = {u"starttls"_s, u"starttls-extra"_s, u"auth"_s};
    extraAfter220.display = {u"< 220 Ready to start TLS"_s,
                             u"sent more after its 220 to STARTTLS"_s};
    extraAfter220.displayNever = {u"injected"_s, u"TLS: encrypted"_s};
    extraAfter220.rawEnd = "\r\nSTARTTLS\r\n";
    QTest::newRow("bytes after the 220 to STARTTLS") << extraAfter220;

    SecurityRow ehloRefused;
    // A 502 to EHLO ends Open with 502, without falling back to HELO.
    ehloRefused.modes = {u"no-ehlo"_s};
    ehloRefused.done = {u"8:502"_s};
    ehloRefused.thrown = notConnected;
    ehloRefused.commands = {ehlo};
    ehloRefused.display = {u"< 502"_s, u"refused EHLO"_s};
    QTest::newRow("EHLO refused: no HELO") << ehloRefused;

    SecurityRow silent;
    silent.modes = {u"silent-after-rcpt"_s};
    silent.security = smtpSecurityNone;
    silent.withCa = false;
    silent.timeoutScale = 0.002; // 5 minutes become 0.6 seconds
    // Mail ends with the reply timeout, and Quit still completes with 0.
    silent.done = {u"8:0"_s, u"9:%1"_s.arg(SmtpErrors::ReplyTimeout), u"6:0"_s};
    silent.commands = {u"HELO Rimelko"_s, mail, rcpt};
    silent.display = {u"> "_s + rcpt, u"No reply from the server in 0.6 seconds"_s};
    QTest::newRow("server silent after RCPT") << silent;

    SecurityRow neverGreets = silent;
    neverGreets.modes = {u"no-greeting"_s};
    // With no greeting, Open itself ends with the timeout and Mail then throws.
    neverGreets.done = {u"8:%1"_s.arg(SmtpErrors::ReplyTimeout)};
    neverGreets.thrown = notConnected;
    neverGreets.commands = {};
    neverGreets.display = {u"No reply from the server in 0.6 seconds"_s};
    neverGreets.rawEnd = {};
    QTest::newRow("server that never greets") << neverGreets;

    // The client waits for a greeting, the server for a handshake.
    SecurityRow startTlsOnTlsPort = neverGreets;
    startTlsOnTlsPort.modes = {u"tls"_s};
    startTlsOnTlsPort.security = smtpSecurityStartTls;
    startTlsOnTlsPort.withCa = true;
    QTest::newRow("STARTTLS to an implicit-TLS port") << startTlsOnTlsPort;
}

void TstSmtpClient::security()
{
    QFETCH(SecurityRow, row);
    SmtpTestServer server;
    server.setCertificate(cert(row.cert, ".pem"), cert(row.cert, ".key"));
    QVERIFY2(server.start(row.modes), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setHost(row.host);
    cli.setSecurity(row.security);
    if (row.withCa)
        cli.setCaFile(cert(u"ca"_s, ".pem"));
    // A user turns on automatic choice of the authentication method; rows without one send no
    // AUTH.
    if (!row.user.isEmpty()) {
        cli.setAuthType(smtpAuthAutoSelect);
        cli.setUsername(row.user);
        cli.setPassword(row.password);
    }
    cli.setTimeoutScale(row.timeoutScale);
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done, row.done);
    QCOMPARE(chain.thrown, row.thrown);
    QString missing;
    QVERIFY2(chain.displayHasInOrder(row.display, &missing),
             qPrintable(missing + u"\n"_s + chain.display.join(u'\n')));
    for (const QString& never : row.displayNever) {
        for (const QString& line : chain.display)
            QVERIFY2(!line.contains(never), qPrintable(line));
    }
    // The server's log is written as the commands arrive; the last may still be on its way.
    QTRY_COMPARE_WITH_TIMEOUT(server.commands(1), row.commands, 5000);
    QCOMPARE(server.messageCount(), row.delivered ? 1 : 0);
    if (!row.serverNames.isEmpty())
        QCOMPARE(server.serverNames(), row.serverNames);
    if (!row.rawEnd.isEmpty()) {
        // Nothing follows, not even a handshake: the connection is closed by then.
        QTRY_VERIFY_WITH_TIMEOUT(server.connectionTimes(1).contains(u"end"_s), 5000);
        QVERIFY2(server.rawInput(1).endsWith(row.rawEnd), server.rawInput(1).toHex().constData());
    }
    if (row.delivered) {
        QString error;
        const QJsonObject m = SmtpTestServer::parseMessage(server.messagePath(1), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(headerValue(m, u"Subject"_s), u"Kirje"_s);
    }
    // The password is never displayed, neither as typed nor as the Base64 PLAIN token.
    if (!row.password.isEmpty()) {
        const QByteArray token = QByteArray("\0tester\0", 8) + row.password.toUtf8();
        for (const QString& line : chain.display) {
            QVERIFY2(!line.contains(row.password), qPrintable(line));
            QVERIFY2(!line.contains(QString::fromLatin1(token.toBase64())), qPrintable(line));
        }
        if (!row.delivered) {
            // What a refused case put on the wire holds no password in any form.
            for (int n = 1; n <= server.connectionCount(); ++n) {
                const QByteArray raw = server.rawInput(n);
                QVERIFY(!raw.contains(row.password.toUtf8()));
                // Rows whose log holds AUTH PLAIN did send the token, so only the others check
                // that it never went out.
                if (!row.commands.contains(u"AUTH PLAIN"_s))
                    QVERIFY(!raw.contains(token.toBase64()));
            }
        }
    }
}

void TstSmtpClient::pipelining_data()
{
    QTest::addColumn<QStringList>("rcpts");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QStringList>("delivered");
    QTest::addColumn<int>("mailError");
    QTest::newRow("2nd refused") << QStringList{u"a@example.fi"_s, u"bad2@example.fi"_s,
                                                u"c@example.fi"_s, u"d@example.fi"_s}
                                 << QStringList{u"bad2@example.fi"_s}
                                 << QStringList{u"a@example.fi"_s, u"c@example.fi"_s,
                                                u"d@example.fi"_s}
                                 << 0;
    // A refused last recipient ends the message before DATA, with or without pipelining.
    QTest::newRow("2nd and last refused")
        << QStringList{u"a@example.fi"_s, u"bad2@example.fi"_s, u"c@example.fi"_s,
                       u"bad4@example.fi"_s}
        << QStringList{u"bad2@example.fi"_s, u"bad4@example.fi"_s} << QStringList() << 550;
}

void TstSmtpClient::pipelining()
{
    QFETCH(QStringList, rcpts);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, delivered);
    QFETCH(int, mailError);
    QStringList outcome[2];
    QStringList done[2];
    // Each row runs twice, without and with pipelining, and the two runs must end alike.
    for (const bool pipelined : {false, true}) {
        SmtpTestServer server;
        server.setCertificate(cert(u"server"_s, ".pem"), cert(u"server"_s, ".key"));
        QStringList modes = {u"starttls"_s};
        if (pipelined)
            modes << u"pipelining"_s;
        QVERIFY2(server.start(modes), qPrintable(server.error()));
        TSmtpCli cli;
        configure(cli, server);
        cli.setSecurity(smtpSecurityStartTls);
        cli.setCaFile(cert(u"ca"_s, ".pem"));
        cli.setRcptName(rcpts);
        Chain chain(cli);
        chain.start();
        QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
        // The bool indexes the two runs, 0 without pipelining and 1 with it.
        done[pipelined] = chain.done;
        QStringList gotRefused;
        for (const SmtpRcptResult& r : cli.RcptResults()) {
            outcome[pipelined]
                << u"%1 %2 %3 %4"_s.arg(r.address).arg(int(r.outcome)).arg(r.code).arg(r.reply);
            if (r.outcome == SmtpRcptResult::Refused)
                gotRefused << r.address;
        }
        QCOMPARE(gotRefused, refused);
        QCOMPARE(chain.done.value(1), u"9:%1"_s.arg(mailError));
        QStringList arrived;
        if (server.messageCount() > 0) {
            for (const auto& v : server.envelope(1).value(u"rcpt_tos"_s).toArray())
                arrived << v.toString();
        }
        QCOMPARE(arrived, delivered);
        QCOMPARE(cli.Extensions().contains(u"PIPELINING"_s), pipelined);
        // Pipelined, every RCPT TO went out before the reply to MAIL FROM was read.
        const qsizetype mail = chain.display.indexOf(u"> MAIL FROM:<lahettaja@example.fi>"_s);
        QVERIFY(mail >= 0);
        qsizetype lastRcpt = -1;
        for (qsizetype i = 0; i < chain.display.size(); ++i) {
            if (chain.display.at(i).startsWith(u"> RCPT TO:"_s))
                lastRcpt = i;
        }
        // With n recipients pipelined, the last RCPT is displayed exactly n lines after MAIL FROM;
        // without pipelining the reply to MAIL FROM comes between them.
        const bool allBeforeReply = lastRcpt == mail + qsizetype(rcpts.size());
        QCOMPARE(allBeforeReply, pipelined);
    }
    QCOMPARE(outcome[1], outcome[0]);
    QCOMPARE(done[1], done[0]);
}

void TstSmtpClient::rcptLimitReply_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("limit");
    // 451 and 452 count as the limit either with no enhanced code or with exactly 4.5.3; 4.5.30 is
    // a different code, other 4.x.x codes fill or busy a mailbox, and a 5xx reply never counts.
    QTest::newRow("452 without an enhanced code") << u"452 Too many recipients"_s << true;
    QTest::newRow("452 4.5.3") << u"452 4.5.3 Too many recipients"_s << true;
    QTest::newRow("451 4.5.3") << u"451 4.5.3 Too many recipients"_s << true;
    QTest::newRow("452 4.2.2 mailbox full") << u"452 4.2.2 Mailbox full"_s << false;
    QTest::newRow("452 4.3.1 no storage") << u"452 4.3.1 Insufficient system storage"_s << false;
    QTest::newRow("452 with 4.5.30") << u"452 4.5.30 Something else"_s << false;
    QTest::newRow("450 4.2.1") << u"450 4.2.1 Mailbox busy"_s << false;
    QTest::newRow("550 5.5.3") << u"550 5.5.3 Too many recipients"_s << false;
}

// Only "too many recipients" ends the envelope; any other 4xx refuses its one recipient.
void TstSmtpClient::rcptLimitReply()
{
    QFETCH(QString, line);
    QFETCH(bool, limit);
    // statusCode also sets end, which this check does not need.
    qsizetype end = 0;
    QCOMPARE(TCustomSmtpClient::IsRcptLimitReply(smtpreply::statusCode(line, end), line), limit);
}

void TstSmtpClient::badCaFile_data()
{
    QTest::addColumn<QString>("content"); // empty: the file does not exist
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QString() << u"does not exist"_s;
    QTest::newRow("not PEM") << u"just some text\n"_s << u"holds no PEM certificate"_s;
}

// The CA file is checked when Open is called, before any connection, both when it is missing and
// when it holds no PEM certificate; the message names the path.
void TstSmtpClient::badCaFile()
{
    QFETCH(QString, content);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"ca.pem"_s);
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content.toUtf8());
    }
    SmtpTestServer server;
    server.setCertificate(cert(u"server"_s, ".pem"), cert(u"server"_s, ".key"));
    QVERIFY2(server.start({u"starttls"_s}), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setSecurity(smtpSecurityStartTls);
    cli.setCaFile(path);
    QString thrown;
    try {
        cli.Open();
    } catch (const SmtpException& e) {
        thrown = e.message();
    }
    QVERIFY2(thrown.contains(message) && thrown.contains(path), qPrintable(thrown));
    QTest::qWait(200);
    QCOMPARE(server.connectionCount(), 0);
    QCOMPARE(cli.State(), smtpReady);
}

void TstSmtpClient::reusedForSeveralMessages()
{
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    Chain chain(cli);
    for (int i = 1; i <= 3; ++i) {
        // start() does not reset finished, so it is cleared by hand before each round.
        chain.finished = false;
        cli.setRcptName({u"lista%1@example.fi"_s.arg(i)});
        chain.start();
        QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
        QCOMPARE(server.messageCount(), i);
        QCOMPARE(server.envelope(i).value(u"rcpt_tos"_s).toArray().at(0).toString(),
                 u"lista%1@example.fi"_s.arg(i));
    }
    // One Chain keeps collecting: three completions per message, nine in all, over three separate
    // connections.
    QCOMPARE(chain.done.size(), 9);
    QCOMPARE(server.connectionCount(), 3);
}

void TstSmtpClient::rcptToErrorActions_data()
{
    QTest::addColumn<QString>("policy");
    QTest::addColumn<QString>("mailDone");
    QTest::addColumn<QStringList>("rcptCommands");
    QTest::addColumn<QStringList>("delivered");
    const QString a = u"RCPT TO:<a@example.fi>"_s;
    const QString bad = u"RCPT TO:<bad@example.fi>"_s;
    const QString c = u"RCPT TO:<c@example.fi>"_s;
    // The hook gets code 550 and index 1, the place of bad in the list. Abort ends Mail with 550
    // before DATA; retry sends the same RCPT once more and then skips; skip goes on to c and
    // delivers to a and c.
    QTest::newRow("stop") << u"stop"_s << u"9:550"_s << QStringList{a, bad} << QStringList();
    QTest::newRow("send again once, then skip")
        << u"retry"_s << u"9:0"_s << QStringList{a, bad, bad, c}
        << QStringList{u"a@example.fi"_s, u"c@example.fi"_s};
    QTest::newRow("skip") << u"skip"_s << u"9:0"_s << QStringList{a, bad, c}
                          << QStringList{u"a@example.fi"_s, u"c@example.fi"_s};
}

void TstSmtpClient::rcptToErrorActions()
{
    QFETCH(QString, policy);
    QFETCH(QString, mailDone);
    QFETCH(QStringList, rcptCommands);
    QFETCH(QStringList, delivered);
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setRcptName({u"a@example.fi"_s, u"bad@example.fi"_s, u"c@example.fi"_s});
    int calls = 0;
    cli.setOnRcptToError(
        [&](TCustomSmtpClient*, int code, int index, TSmtpRcptToErrorAction& action) {
            QCOMPARE(code, 550);
            QCOMPARE(index, 1);
            ++calls;
            if (policy == u"stop")
                action = smtpRcptAbort;
            else if (policy == u"retry")
                action = calls == 1 ? smtpRcptRetry : smtpRcptSkip;
            else
                action = smtpRcptSkip;
        });
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done.value(1), mailDone);
    QStringList rcpts;
    for (const QString& cmd : server.commands(1)) {
        if (cmd.startsWith(u"RCPT"_s))
            rcpts << cmd;
    }
    QCOMPARE(rcpts, rcptCommands);
    QCOMPARE(server.messageCount(), delivered.isEmpty() ? 0 : 1);
    if (!delivered.isEmpty()) {
        QStringList to;
        for (const auto& v : server.envelope(1).value(u"rcpt_tos"_s).toArray())
            to << v.toString();
        QCOMPARE(to, delivered);
    }
}

void TstSmtpClient::hooks()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, u"kirje.rtf"_s, "{\\rtf1 kirje}");
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setEmailFiles({path});
    cli.setOnProcessHeader(
        [](TCustomSmtpClient*, QStringList& lines) { lines.append(u"X-Lista: Jasenet"_s); });
    cli.setOnHeaderLine([](TCustomSmtpClient*, QString& line) {
        if (line.startsWith(u"Subject:"_s))
            line = u"Subject: Muutettu"_s;
    });
    int extra = 0;
    QList<int> lineNumbers;
    // The text has three lines, so the hook's calls are numbered 4, 5 and 6; the first two replace
    // the line, and the third sets more to false and adds nothing.
    cli.setOnGetData([&](TCustomSmtpClient*, int lineNum, QString& line, int maxLen, bool& more) {
        QCOMPARE(maxLen, 1023);
        lineNumbers << lineNum;
        if (extra++ < 2)
            line = str("lisärivi");
        else
            more = false;
    });
    cli.setOnAttachContentType([](TSmtpCli*, int, const QString& name, QString& type) {
        if (name.endsWith(u".rtf"_s))
            type = u"application/rtf"_s;
    });
    cli.setOnAttachHeader([](TSmtpCli*, int number, const QString& name, QStringList& header) {
        // The attachment number starts at 0, as the expected "liite 0" shows.
        header << u"Content-Description: liite %1 %2"_s.arg(number).arg(name);
    });
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done.value(1), u"9:0"_s);

    QString error;
    const QJsonObject m = SmtpTestServer::parseMessage(server.messagePath(1), &error);
    QVERIFY2(!m.isEmpty(), qPrintable(error));
    QCOMPARE(headerNames(m).last(), u"X-Lista"_s);
    QCOMPARE(headerValue(m, u"Subject"_s), u"Muutettu"_s);
    // Text lines 1-3, then the hook's lines numbered on from there.
    QCOMPARE(lineNumbers, (QList<int>{4, 5, 6}));
    const QJsonArray parts = m.value(u"parts"_s).toArray();
    QCOMPARE(text(parts.at(0).toObject()), str("Hei,\n\nliitteenä kirje.\nlisärivi\nlisärivi\n"));
    const QJsonObject att = parts.at(1).toObject();
    QCOMPARE(att.value(u"content_type"_s).toString(), u"application/rtf"_s);
    bool described = false;
    for (const auto& h : att.value(u"headers"_s).toArray())
        described = described || h.toArray().at(1).toString() == u"liite 0 kirje.rtf";
    QVERIFY(described);
}

QTEST_GUILESS_MAIN(TstSmtpClient)
#include "tst_smtpclient.moc"
