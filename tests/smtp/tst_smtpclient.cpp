#include "components/cp1252.h"
#include "smtp/smtpcli.h"
#include "smtptestserver.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

// The SMTP client against a real server (aiosmtpd on loopback): the protocol with its refusals
// and failures, and every accepted message read back with Python's email package.

namespace {

const QString kFrom = QStringLiteral("\"Tavolin Testi\" <lahettaja@example.fi>");
const QString kReply = QStringLiteral("lahettaja@example.fi");

QString str(const char* s)
{
    return QString::fromUtf8(s);
}

// Drives a client as the e-mail window does: Open, then Mail whatever Open gave, then Quit.
struct Chain
{
    explicit Chain(TSmtpCli& c) : cli(c)
    {
        QObject::connect(&cli, &TSmtpCli::OnDisplay, &cli,
                         [this](const QString& m) { display << m; });
        QObject::connect(&cli, &TSmtpCli::OnRequestDone, &cli, [this](TSmtpRequest rq, quint16 e) {
            done << QStringLiteral("%1:%2").arg(int(rq)).arg(e);
            if (!chained)
                return;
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
        cli.Open();
    }
    // Display lines that contain each needle, in this order.
    bool displayHasInOrder(const QStringList& needles, QString* missing) const
    {
        qsizetype at = 0;
        for (const QString& n : needles) {
            while (at < display.size() && !display.at(at).contains(n))
                ++at;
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
    bool finished = false;
};

void configure(TSmtpCli& c, const SmtpTestServer& server)
{
    c.setHost(QStringLiteral("127.0.0.1"));
    c.setPort(server.portText());
    c.setSignOn(QStringLiteral("Rimelko"));
    c.setCharSet(QStringLiteral("iso-8859-1"));
    c.setHdrPriority(smtpPriorityNormal);
    c.setFromName(kFrom);
    c.setHdrFrom(kFrom);
    c.setHdrReplyTo(kReply);
    c.setHdrReturnPath(kFrom);
    c.setHdrTo(str("\"Jäsenet\" <lahettaja@example.fi>"));
    c.setHdrSubject(QStringLiteral("Kirje"));
    c.setMailMessage({QStringLiteral("Hei,"), QString(), str("liitteenä kirje.")});
    c.setRcptName({QStringLiteral("a@example.fi")});
}

QString headerValue(const QJsonObject& parsed, const QString& name)
{
    for (const QJsonValue& h : parsed.value(QStringLiteral("headers")).toArray()) {
        if (h.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return h.toArray().at(1).toString();
    }
    return {};
}

bool hasHeader(const QJsonObject& parsed, const QString& name)
{
    for (const QJsonValue& h : parsed.value(QStringLiteral("headers")).toArray()) {
        if (h.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QStringList headerNames(const QJsonObject& parsed)
{
    QStringList names;
    for (const QJsonValue& h : parsed.value(QStringLiteral("headers")).toArray())
        names << h.toArray().at(0).toString();
    return names;
}

QByteArray payload(const QJsonObject& part)
{
    return QByteArray::fromBase64(part.value(QStringLiteral("payload")).toString().toLatin1());
}

QString text(const QJsonObject& part)
{
    return part.value(QStringLiteral("text"))
        .toString()
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// What the client sent between DATA and the final ".", as it went over the wire.
QByteArray dataOnWire(const QByteArray& raw)
{
    const qsizetype start = raw.indexOf("\r\nDATA\r\n");
    const qsizetype end = raw.lastIndexOf("\r\n.\r\n");
    if (start < 0 || end < start)
        return {};
    return raw.mid(start + 8, end + 2 - (start + 8));
}

QByteArray bytesOf(int size, int step)
{
    QByteArray b;
    for (int i = 0; i < size; ++i)
        b.append(char((i * step) % 256));
    return b;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return {};
    return path;
}

} // namespace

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
};
Q_DECLARE_METATYPE(ProtocolRow)

struct OptionRow
{
    bool allow8bit = true;
    bool fold = false;
    TSmtpDefaultEncoding encoding = smtpEnc7bit;
    TSmtpContentType contentType = smtpPlainText;
    TSmtpPriority priority = smtpPriorityNormal;
    bool confirm = false;
    QString subject = QStringLiteral("Kirje");
    QStringList body = {QStringLiteral("Hei,"), QString(), str("liitteenä kirje.")};
    QList<QPair<QString, QString>> decoded; // header -> value as a mail reader shows it
    QStringList absent;                     // headers that must not be there
    QString cte;                            // Content-Transfer-Encoding, empty: none
    QString contentTypeValue;               // the parsed content type
    bool asciiHeaders = false;              // every header byte is ASCII
};
Q_DECLARE_METATYPE(OptionRow)

class TstSmtpClient : public QObject
{
    Q_OBJECT

private slots:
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
    void largeAttachment();
    void removedAttachment();
    void failingBodyHook_data();
    void failingBodyHook();
    void charsetFallback_data();
    void charsetFallback();
    void options_data();
    void options();
    void headerInjectionAndLongLines();
    void authentication_data();
    void authentication();
    void ehloFallsBackToHelo();
    void reusedForSeveralMessages();
    void rcptToErrorActions_data();
    void rcptToErrorActions();
    void hooks();
};

void TstSmtpClient::protocol_data()
{
    QTest::addColumn<ProtocolRow>("row");
    const QString helo = QStringLiteral("HELO Rimelko");
    const QString mail = QStringLiteral("MAIL FROM:<lahettaja@example.fi>");
    auto rcpt = [](const char* a) { return QStringLiteral("RCPT TO:<%1>").arg(QLatin1String(a)); };
    const QString data = QStringLiteral("DATA");
    const QString quit = QStringLiteral("QUIT");
    const QStringList ok = {QStringLiteral("8:0"), QStringLiteral("9:0"), QStringLiteral("6:0")};

    ProtocolRow r;
    r.rcpts = {QStringLiteral("a@example.fi"), QStringLiteral("b@example.fi")};
    r.done = ok;
    r.display = {QStringLiteral("< 220 test.local ready"),
                 QStringLiteral("> HELO Rimelko"),
                 QStringLiteral("< 250 test.local"),
                 QStringLiteral("> ") + mail,
                 QStringLiteral("> RCPT TO:<a@example.fi>"),
                 QStringLiteral("> RCPT TO:<b@example.fi>"),
                 QStringLiteral("> DATA"),
                 QStringLiteral("< 354"),
                 QStringLiteral("> Subject: Kirje"),
                 QStringLiteral("> X-Mailer:"),
                 str("> liitteenä kirje."),
                 QStringLiteral("> ."),
                 QStringLiteral("< 250 OK queued"),
                 QStringLiteral("> QUIT"),
                 QStringLiteral("< 221")};
    r.commands = {helo, mail, rcpt("a@example.fi"), rcpt("b@example.fi"), data, quit};
    r.delivered = r.rcpts;
    QTest::newRow("accepted") << r;

    ProtocolRow g = r;
    g.modes = {QStringLiteral("multigreet")};
    g.display = {QStringLiteral("< 220-test.local first greeting line"),
                 QStringLiteral("< 220 test.local ready"), QStringLiteral("> HELO Rimelko")};
    QTest::newRow("greeting in two lines") << g;

    ProtocolRow g554;
    g554.modes = {QStringLiteral("greet554")};
    g554.rcpts = {QStringLiteral("a@example.fi")};
    g554.done = {QStringLiteral("8:554")};
    g554.thrown = QStringLiteral("SMTP component not connected");
    g554.display = {QStringLiteral("< 554 test.local no service here")};
    g554.displayNever = {QStringLiteral("> HELO")};
    QTest::newRow("greeting 554") << g554;

    ProtocolRow h3 = r;
    h3.modes = {QStringLiteral("helo3")};
    h3.display = {QStringLiteral("> HELO Rimelko"),
                  QStringLiteral("< 250-test.local greets Rimelko"),
                  QStringLiteral("< 250-SIZE 1000000"), QStringLiteral("< 250 HELP"),
                  QStringLiteral("> MAIL FROM")};
    QTest::newRow("HELO answered in three lines") << h3;

    ProtocolRow nd = r;
    nd.modes = {QStringLiteral("helo-nodigits")};
    nd.done = {QStringLiteral("8:20600"), QStringLiteral("9:0"), QStringLiteral("6:0")};
    nd.display = {QStringLiteral("> HELO Rimelko"), QStringLiteral("< OK, hello"),
                  QStringLiteral("> MAIL FROM")};
    QTest::newRow("reply without a code counts as 20600") << nd;

    ProtocolRow lng = r;
    lng.modes = {QStringLiteral("helo-long")};
    lng.display = {QStringLiteral("< 250 xxxxxxxxxx"), QStringLiteral("> MAIL FROM")};
    lng.displayNever = {QStringLiteral("< xxx")};
    QTest::newRow("reply line longer than the receive buffer") << lng;

    ProtocolRow rm;
    rm.modes = {QStringLiteral("refuse-mail")};
    rm.rcpts = {QStringLiteral("a@example.fi")};
    rm.done = {QStringLiteral("8:0"), QStringLiteral("9:550"), QStringLiteral("6:0")};
    rm.display = {QStringLiteral("< 550 5.7.1 Sender refused"), QStringLiteral("> QUIT")};
    rm.commands = {helo, mail, quit};
    QTest::newRow("sender refused") << rm;

    ProtocolRow last;
    last.rcpts = {QStringLiteral("a@example.fi"), QStringLiteral("b@example.fi"),
                  QStringLiteral("bad@example.fi")};
    last.done = {QStringLiteral("8:0"), QStringLiteral("9:550"), QStringLiteral("6:0")};
    last.commands = {helo, mail, rcpt("a@example.fi"), rcpt("b@example.fi"), rcpt("bad@example.fi"),
                     quit};
    last.displayNever = {QStringLiteral("> DATA")};
    QTest::newRow("last of three recipients refused") << last;

    ProtocolRow mid;
    mid.rcpts = {QStringLiteral("a@example.fi"), QStringLiteral("bad@example.fi"),
                 QStringLiteral("c@example.fi")};
    mid.done = ok;
    mid.display = {QStringLiteral("< 550 5.1.1 No such user"),
                   QStringLiteral("> RCPT TO:<c@example.fi>"), QStringLiteral("> DATA")};
    mid.commands = {helo, mail, rcpt("a@example.fi"), rcpt("bad@example.fi"), rcpt("c@example.fi"),
                    data, quit};
    mid.delivered = {QStringLiteral("a@example.fi"), QStringLiteral("c@example.fi")};
    QTest::newRow("middle recipient refused is skipped") << mid;

    ProtocolRow fwd;
    fwd.rcpts = {QStringLiteral("fwd@example.fi")};
    fwd.done = ok;
    fwd.delivered = fwd.rcpts;
    QTest::newRow("251 counts as accepted") << fwd;

    ProtocolRow maybe;
    maybe.rcpts = {QStringLiteral("maybe@example.fi")};
    maybe.done = {QStringLiteral("8:0"), QStringLiteral("9:252"), QStringLiteral("6:0")};
    maybe.commands = {helo, mail, rcpt("maybe@example.fi"), quit};
    QTest::newRow("252 does not") << maybe;

    ProtocolRow rd;
    rd.modes = {QStringLiteral("refuse-data")};
    rd.rcpts = {QStringLiteral("a@example.fi")};
    rd.done = {QStringLiteral("8:0"), QStringLiteral("9:554"), QStringLiteral("6:0")};
    rd.display = {QStringLiteral("> DATA"), QStringLiteral("< 554 5.7.1 Message refused"),
                  QStringLiteral("> QUIT")};
    rd.displayNever = {QStringLiteral("> Subject:"), QStringLiteral("> Mime-Version"),
                       QStringLiteral("> .")};
    rd.commands = {helo, mail, rcpt("a@example.fi"), data, quit};
    QTest::newRow("DATA refused") << rd;

    ProtocolRow slow = r;
    slow.modes = {QStringLiteral("slow")};
    slow.display.clear();
    QTest::newRow("slow server") << slow;

    ProtocolRow drop;
    drop.modes = {QStringLiteral("drop-in-data")};
    drop.rcpts = {QStringLiteral("a@example.fi")};
    drop.done = {QStringLiteral("8:0"), QStringLiteral("9:10004"), QStringLiteral("6:0")};
    drop.displayNever = {QStringLiteral("< 221")};
    QTest::newRow("connection closed during DATA") << drop;

    ProtocolRow stay = r;
    stay.modes = {QStringLiteral("quit-stay")};
    stay.display = {QStringLiteral("> QUIT"), QStringLiteral("< 221 Bye")};
    QTest::newRow("QUIT answered, server keeps the line") << stay;

    ProtocolRow sign = r;
    sign.signOn = QStringLiteral("Rim elko");
    sign.display = {QStringLiteral("> HELO Rim_elko")};
    sign.commands[0] = QStringLiteral("HELO Rim_elko");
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
    if (row.modes.contains(QStringLiteral("drop-in-data"))) {
        QStringList lines;
        for (int i = 0; i < 400; ++i)
            lines << QStringLiteral("rivi %1 ").arg(i).repeated(5);
        cli.setMailMessage(lines);
    }
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);

    QCOMPARE(chain.done, row.done);
    QCOMPARE(chain.thrown, row.thrown);
    QString missing;
    QVERIFY2(chain.displayHasInOrder(row.display, &missing),
             qPrintable(QStringLiteral("no display line with '%1' in order:\n").arg(missing) +
                        chain.display.join(QLatin1Char('\n'))));
    for (const QString& never : row.displayNever) {
        for (const QString& line : chain.display)
            QVERIFY2(!line.startsWith(never), qPrintable(line));
    }
    QCOMPARE(cli.State(), smtpReady);
    QVERIFY(!cli.Connected());

    if (!row.commands.isEmpty())
        QTRY_COMPARE(server.commands(1), row.commands);
    if (row.thrown.isEmpty())
        QCOMPARE(server.commands(1).value(0), row.commands.value(0, server.commands(1).value(0)));
    QCOMPARE(server.messageCount(), row.delivered.isEmpty() ? 0 : 1);
    if (!row.delivered.isEmpty()) {
        const QJsonObject env = server.envelope(1);
        QCOMPARE(env.value(QStringLiteral("mail_from")).toString(), kReply);
        QStringList to;
        for (const QJsonValue& v : env.value(QStringLiteral("rcpt_tos")).toArray())
            to << v.toString();
        QCOMPARE(to, row.delivered);
    }
}

void TstSmtpClient::unknownHost()
{
    TSmtpCli cli;
    cli.setHost(QStringLiteral("no-such-host.invalid"));
    cli.setPort(QStringLiteral("2525"));
    cli.setRcptName({QStringLiteral("a@example.fi")});
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 60000);
    QCOMPARE(chain.done.size(), 1);
    const QStringList parts = chain.done.first().split(QLatin1Char(':'));
    QCOMPARE(parts.at(0), QStringLiteral("8"));
    const int error = parts.at(1).toInt();
    QVERIFY(error == SmtpErrors::HostNotFound || error == SmtpErrors::LookupFailed);
    QVERIFY2(cli.LastResponse().startsWith(QStringLiteral("500 ")), qPrintable(cli.LastResponse()));
    QVERIFY2(cli.LastResponse().endsWith(QStringLiteral("(socket error #%1)").arg(error)),
             qPrintable(cli.LastResponse()));
    QCOMPARE(cli.ErrorMessage(), cli.LastResponse());
    QCOMPARE(chain.thrown, QStringLiteral("SMTP component not connected"));
    // Socket errors stay out of the display.
    QVERIFY(chain.display.isEmpty());
}

void TstSmtpClient::connectionRefused()
{
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    TSmtpCli cli;
    cli.setHost(QStringLiteral("127.0.0.1"));
    cli.setPort(QString::number(port));
    QList<int> done;
    connect(&cli, &TSmtpCli::OnRequestDone, this, [&](TSmtpRequest rq, quint16 e) {
        QCOMPARE(rq, smtpOpen);
        done << e;
    });
    cli.Open();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
    // Never 0: a refused connection is the system's ECONNREFUSED.
    QCOMPARE(done.first(), 111);
    QVERIFY2(cli.LastResponse().startsWith(QStringLiteral("500 ")), qPrintable(cli.LastResponse()));
    QVERIFY2(cli.LastResponse().endsWith(QStringLiteral(" (socket error #111)")),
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
    connect(&cli, &TSmtpCli::OnResponse, this, [&](const QString& line) {
        events << QStringLiteral("reply ") + line.left(3);
        QMetaObject::invokeMethod(
            this, [&events] { events << QStringLiteral("posted"); }, Qt::QueuedConnection);
    });
    connect(&cli, &TSmtpCli::OnRequestDone, this, [&](TSmtpRequest rq, quint16 e) {
        events << QStringLiteral("done %1 %2").arg(int(rq)).arg(e);
    });
    cli.Open();
    QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("done 8 0")), 20000);
    QCOMPARE(events, (QStringList{QStringLiteral("reply 220"), QStringLiteral("posted"),
                                  QStringLiteral("reply 250"), QStringLiteral("posted"),
                                  QStringLiteral("done 8 0")}));
    cli.Quit();
    QTRY_VERIFY(events.contains(QStringLiteral("done 6 0")));
}

void TstSmtpClient::quitWithoutConnection()
{
    TSmtpCli cli;
    QList<int> done;
    connect(&cli, &TSmtpCli::OnRequestDone, this, [&](TSmtpRequest rq, quint16 e) {
        QCOMPARE(rq, smtpQuit);
        done << e;
    });
    cli.Quit();
    QVERIFY(done.isEmpty()); // posted, not reported from inside the call
    QTRY_COMPARE(done, QList<int>{0});
}

void TstSmtpClient::misuse_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Mail before Open")
        << QStringLiteral("mail") << QStringLiteral("SMTP component not connected");
    QTest::newRow("Open while Open runs")
        << QStringLiteral("open twice") << QStringLiteral("SMTP component not ready");
    QTest::newRow("Open on an open connection")
        << QStringLiteral("open again") << QStringLiteral("SMTP component already connected");
    QTest::newRow("Mail without recipients")
        << QStringLiteral("no recipients") << QStringLiteral("RcptName list is empty");
    QTest::newRow("Quit while Mail runs")
        << QStringLiteral("quit during mail") << QStringLiteral("SMTP component not ready");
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
        QCOMPARE(server.commands(1), QStringList{QStringLiteral("HELO Rimelko")});
    }
}

void TstSmtpClient::unsafeAddressRefusedBeforeConnecting_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("rcpts");
    QTest::newRow("second command in a recipient")
        << kFrom
        << QStringList{QStringLiteral("a@example.fi"),
                       QStringLiteral("b@example.fi>\r\nRCPT TO:<x@evil.example")};
    QTest::newRow("line feed in the sender") << QStringLiteral("\"X\" <a@example.fi\nDATA>")
                                             << QStringList{QStringLiteral("a@example.fi")};
    QTest::newRow("control character") << kFrom << QStringList{QStringLiteral("a\x01@example.fi")};
    QTest::newRow("angle bracket inside") << kFrom << QStringList{QStringLiteral("x@y>z")};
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
    QVERIFY2(thrown.startsWith(QStringLiteral("Invalid e-mail address '")), qPrintable(thrown));
    QVERIFY(!thrown.contains(QLatin1Char('\r')) && !thrown.contains(QLatin1Char('\n')));
    QCOMPARE(cli.State(), smtpReady);
    QTest::qWait(100);
    QCOMPARE(server.connectionCount(), 0);
}

void TstSmtpClient::emailFilesSetting()
{
    QTemporaryDir dir;
    const QString a = writeFile(dir, QStringLiteral("a.txt"), "a");
    const QString b = writeFile(dir, QStringLiteral("b.gif"), "b");
    TSmtpCli cli;
    cli.setEmailFiles({QStringLiteral("  ") + a + QStringLiteral(" "), QString(), b});
    QCOMPARE(cli.EmailFiles(), (QStringList{a, b}));

    const QString missing = dir.filePath(QStringLiteral("poistettu.rtf"));
    QString thrown;
    try {
        cli.setEmailFiles({b, missing, a});
    } catch (const SmtpException& e) {
        thrown = e.message();
    }
    QCOMPARE(thrown, QStringLiteral("File not found '") + missing + QLatin1Char('\''));
    QCOMPARE(cli.EmailFiles(), QStringList{b});

    try {
        cli.setEmailFiles({dir.path()});
        QFAIL("a directory is not a file");
    } catch (const SmtpException& e) {
        QVERIFY(e.message().startsWith(QStringLiteral("File not found '")));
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
    cli.setMailMessage({QStringLiteral("Hei Matti,"),
                        str("   kolme välilyöntiä alussa ja kaksi lopussa  "), QString(),
                        QStringLiteral("."), str("Äiti ja öljy maksavat 5 €."),
                        QStringLiteral("rivi\nvaihto\rtoinen"), QStringLiteral(".piste alussa")});
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done,
             (QStringList{QStringLiteral("8:0"), QStringLiteral("9:0"), QStringLiteral("6:0")}));

    QString error;
    const QJsonObject m = SmtpTestServer::parseMessage(server.messagePath(1), &error);
    QVERIFY2(!m.isEmpty(), qPrintable(error));
    QCOMPARE(headerNames(m),
             (QStringList{QStringLiteral("Reply-To"), QStringLiteral("Return-Path"),
                          QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Subject"),
                          QStringLiteral("Sender"), QStringLiteral("Mime-Version"),
                          QStringLiteral("Content-Type"), QStringLiteral("Date"),
                          QStringLiteral("X-Priority"), QStringLiteral("Priority"),
                          QStringLiteral("X-MSMail-Priority"), QStringLiteral("Message-ID"),
                          QStringLiteral("X-Mailer")}));
    QCOMPARE(headerValue(m, QStringLiteral("Reply-To")), kReply);
    QCOMPARE(headerValue(m, QStringLiteral("Return-Path")), kFrom);
    QCOMPARE(headerValue(m, QStringLiteral("From")), kFrom);
    QCOMPARE(headerValue(m, QStringLiteral("To")), str("\"Jäsenet\" <lahettaja@example.fi>"));
    QCOMPARE(headerValue(m, QStringLiteral("Sender")), kFrom);
    QCOMPARE(headerValue(m, QStringLiteral("Mime-Version")), QStringLiteral("1.0"));
    QCOMPARE(headerValue(m, QStringLiteral("Content-Type")),
             QStringLiteral("text/plain; charset=\"iso-8859-1\""));
    QCOMPARE(headerValue(m, QStringLiteral("X-Priority")), QStringLiteral("3"));
    QCOMPARE(headerValue(m, QStringLiteral("Priority")), QStringLiteral("Normal"));
    QCOMPARE(headerValue(m, QStringLiteral("X-MSMail-Priority")), QStringLiteral("Normal"));
    QCOMPARE(headerValue(m, QStringLiteral("X-Mailer")),
             QStringLiteral("Tavolin SMTP Component V2.53"));
    const QRegularExpression date(
        QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [1-9]\\d? "
                       "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} "
                       "\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}$"));
    QVERIFY2(date.match(headerValue(m, QStringLiteral("Date"))).hasMatch(),
             qPrintable(headerValue(m, QStringLiteral("Date"))));
    const QRegularExpression id(QStringLiteral("^<\\d{17}\\.[0-9A-F]{16}@[^>]+>$"));
    QVERIFY2(id.match(headerValue(m, QStringLiteral("Message-ID"))).hasMatch(),
             qPrintable(headerValue(m, QStringLiteral("Message-ID"))));
    QCOMPARE(headerValue(m, QStringLiteral("Message-ID")),
             QStringLiteral("<%1>").arg(cli.MessageIdValue()));
    QVERIFY(!hasHeader(m, QStringLiteral("Content-Transfer-Encoding")));
    QVERIFY(m.value(QStringLiteral("defects")).toArray().isEmpty());

    // The text: trimmed lines, the empty third line, Windows-1252 single bytes, every lone CR
    // and LF a line break, the dot lines whole.
    const QByteArray body = server.message(1).mid(server.message(1).indexOf("\r\n\r\n") + 4);
    QCOMPARE(
        body,
        QByteArray("Hei Matti,\r\nkolme v\xe4lily\xf6nti\xe4 alussa ja kaksi lopussa\r\n\r\n.\r\n"
                   "\xc4iti ja \xf6ljy maksavat 5 \x80.\r\nrivi\r\nvaihto\r\ntoinen\r\n.piste "
                   "alussa\r\n"));
    const QByteArray wire = dataOnWire(server.rawInput(1));
    QVERIFY(wire.contains("\r\n..\r\n"));
    QVERIFY(wire.contains("\r\n..piste alussa\r\n"));
    QVERIFY(!wire.contains("\r\n.\r\n"));
    // Every message line was displayed as sent, before dot-stuffing.
    QVERIFY(chain.display.contains(QStringLiteral("> .")));
    QVERIFY(chain.display.contains(QStringLiteral("> .piste alussa")));
}

void TstSmtpClient::golden_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("golden");
    QTest::newRow("100 bytes: lines of 72 and 64")
        << QStringLiteral("kirje.rtf") << bytesOf(100, 1) << QStringLiteral("attach100.eml");
    QTest::newRow("54 bytes: one line and the extra empty line")
        << QStringLiteral("tiedosto.bin") << bytesOf(54, 7) << QStringLiteral("attach54.eml");
}

void TstSmtpClient::golden()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, golden);
    QTemporaryDir dir;
    const QString path = writeFile(dir, fileName, content);
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setEmailFiles({path});
    cli.setClock(
        [] { return QDateTime(QDate(2007, 3, 5), QTime(14, 3, 9), QTimeZone("Europe/Helsinki")); });
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done.value(1), QStringLiteral("9:0"));

    QByteArray wire = dataOnWire(server.rawInput(1));
    QVERIFY(!wire.isEmpty());
    const QRegularExpression id(QStringLiteral("Message-ID: <[^>]*>"));
    QString masked = QString::fromLatin1(wire);
    masked.replace(id, QStringLiteral("Message-ID: <MASKED>"));
    QFile f(QStringLiteral(TAVOLIN_SOURCE_DIR "/tests/data/smtp/") + golden);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(masked.toLatin1(), f.readAll());
}

void TstSmtpClient::multipart()
{
    QTemporaryDir dir;
    const QByteArray first = bytesOf(100, 3);
    const QByteArray second = bytesOf(200, 11);
    const QString a = writeFile(dir, QStringLiteral("kirje.rtf"), first);
    const QString b = writeFile(dir, QStringLiteral("Kuva.GIF"), second);
    const QString c = writeFile(dir, QStringLiteral("tyhja.txt"), QByteArray());
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setEmailFiles({a, b, c});
    cli.setMailMessage({QStringLiteral("Hei,"), QStringLiteral("  liitteet alla  "), QString(),
                        QStringLiteral(".")});
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done.value(1), QStringLiteral("9:0"));

    QString error;
    const QJsonObject m = SmtpTestServer::parseMessage(server.messagePath(1), &error);
    QVERIFY2(!m.isEmpty(), qPrintable(error));
    QVERIFY(m.value(QStringLiteral("multipart")).toBool());
    const QString boundary = m.value(QStringLiteral("boundary")).toString();
    QVERIFY2(QRegularExpression(QStringLiteral("^= Multipart Boundary \\d{10}$"))
                 .match(boundary)
                 .hasMatch(),
             qPrintable(boundary));
    QCOMPARE(headerValue(m, QStringLiteral("Content-Type")),
             QStringLiteral("multipart/mixed;\r\n\tboundary=\"%1\"").arg(boundary));
    QCOMPARE(m.value(QStringLiteral("preamble")).toString().trimmed(),
             QStringLiteral("This is a multipart MIME message."));
    QVERIFY(m.value(QStringLiteral("defects")).toArray().isEmpty());

    const QJsonArray parts = m.value(QStringLiteral("parts")).toArray();
    QCOMPARE(parts.size(), 4);
    const QJsonObject t = parts.at(0).toObject();
    QCOMPARE(t.value(QStringLiteral("content_type")).toString(), QStringLiteral("text/plain"));
    QCOMPARE(t.value(QStringLiteral("charset")).toString(), QStringLiteral("iso-8859-1"));
    QCOMPARE(t.value(QStringLiteral("cte")).toString(), QStringLiteral("7bit"));
    QCOMPARE(text(t), QStringLiteral("Hei,\nliitteet alla\n\n.\n"));

    struct Expect
    {
        QString type;
        QString name;
        QByteArray data;
    };
    const Expect expect[] = {
        {QStringLiteral("application/octet-stream"), QStringLiteral("kirje.rtf"), first},
        {QStringLiteral("image/gif"), QStringLiteral("Kuva.GIF"), second},
        {QStringLiteral("text/plain"), QStringLiteral("tyhja.txt"), QByteArray()}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject p = parts.at(i + 1).toObject();
        QCOMPARE(p.value(QStringLiteral("content_type")).toString(), expect[i].type);
        QCOMPARE(p.value(QStringLiteral("filename")).toString(), expect[i].name);
        QCOMPARE(p.value(QStringLiteral("cte")).toString(), QStringLiteral("base64"));
        QCOMPARE(payload(p), expect[i].data);
    }

    // Between a file's last data line and the next delimiter exactly one empty line; an empty
    // file is a multiple of 54 bytes and gets its own empty line.
    const QByteArray wire = dataOnWire(server.rawInput(1));
    const QByteArray delim = "--" + boundary.toLatin1();
    const QByteArray lastOfFirst = first.mid(54).toBase64();
    QVERIFY(wire.contains(lastOfFirst + "\r\n\r\n" + delim + "\r\nContent-Type: image/gif;\r\n"));
    QVERIFY(wire.contains("filename=\"tyhja.txt\"\r\n\r\n\r\n\r\n" + delim + "--\r\n"));
    QVERIFY(wire.endsWith(delim + "--\r\n"));
}

void TstSmtpClient::largeAttachment()
{
    QTemporaryDir dir;
    QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (char& ch : data)
        ch = char(gen.bounded(256));
    const QString path = writeFile(dir, QStringLiteral("iso.bin"), data);
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setEmailFiles({path});
    // The log of the e-mail window needs every line displayed; count them.
    qsizetype base64Lines = 0;
    connect(&cli, &TSmtpCli::OnDisplay, this, [&](const QString& l) {
        if (l.size() == 74 && l.startsWith(QStringLiteral("> ")))
            ++base64Lines;
    });
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 60000);
    QCOMPARE(chain.done.value(1), QStringLiteral("9:0"));
    QCOMPARE(base64Lines, data.size() / 54);

    QString error;
    const QJsonObject m = SmtpTestServer::parseMessage(server.messagePath(1), &error);
    QVERIFY2(!m.isEmpty(), qPrintable(error));
    const QJsonArray parts = m.value(QStringLiteral("parts")).toArray();
    QCOMPARE(parts.size(), 2);
    QCOMPARE(payload(parts.at(1).toObject()), data);
}

void TstSmtpClient::removedAttachment()
{
    QTemporaryDir dir;
    const QByteArray first = bytesOf(60, 5);
    const QString a = writeFile(dir, QStringLiteral("eka.bin"), first);
    const QString b = writeFile(dir, QStringLiteral("toka.bin"), "gone soon");
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setEmailFiles({a, b});
    QVERIFY(QFile::remove(b));
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    // Mail fails; Quit on the dropped connection completes at once.
    QCOMPARE(chain.done, (QStringList{QStringLiteral("8:0"),
                                      QStringLiteral("9:%1").arg(SmtpErrors::MessageAbandoned),
                                      QStringLiteral("6:0")}));
    QVERIFY2(cli.LastResponse().startsWith(QStringLiteral("500 Cannot open attachment '") + b),
             qPrintable(cli.LastResponse()));
    QVERIFY(!cli.Connected());
    bool logged = false;
    for (const QString& l : chain.display)
        logged =
            logged || (l.startsWith(QStringLiteral("Cannot open attachment")) && l.contains(b));
    QVERIFY(logged);
    QVERIFY(!chain.display.contains(QStringLiteral("> .")));

    // The connection ended inside DATA without the final "." or QUIT; the server kept nothing.
    QTRY_COMPARE(server.connectionCount(), 1);
    QTRY_VERIFY(server.rawInput(1).contains("\r\nDATA\r\n"));
    const QByteArray raw = server.rawInput(1);
    QVERIFY(!raw.contains("\r\n.\r\n"));
    QVERIFY(!raw.contains("QUIT"));
    QTest::qWait(200);
    QCOMPARE(server.messageCount(), 0);

    // The client is ready for the next message.
    QVERIFY(!writeFile(dir, QStringLiteral("toka.bin"), "back again").isEmpty());
    chain.chained = false;
    Chain again(cli);
    again.start();
    QTRY_VERIFY_WITH_TIMEOUT(again.finished, 30000);
    QCOMPARE(again.done,
             (QStringList{QStringLiteral("8:0"), QStringLiteral("9:0"), QStringLiteral("6:0")}));
    QCOMPARE(server.messageCount(), 1);
    QVERIFY(server.message(1).contains(QByteArray("back again").toBase64()));
}

void TstSmtpClient::failingBodyHook_data()
{
    QTest::addColumn<bool>("inHeader");
    QTest::newRow("header line hook") << true;
    QTest::newRow("extra body line hook") << false;
}

void TstSmtpClient::failingBodyHook()
{
    QFETCH(bool, inHeader);
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    if (inHeader) {
        cli.setOnHeaderLine([](TCustomSmtpClient*, QString& line) {
            if (line.startsWith(QStringLiteral("Date:")))
                throw SmtpException(QStringLiteral("no date today"));
        });
    } else {
        cli.setOnGetData([](TCustomSmtpClient*, int, QString&, int, bool&) {
            throw SmtpException(QStringLiteral("no date today"));
        });
    }
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done, (QStringList{QStringLiteral("8:0"),
                                      QStringLiteral("9:%1").arg(SmtpErrors::MessageAbandoned),
                                      QStringLiteral("6:0")}));
    QVERIFY(chain.display.contains(QStringLiteral("no date today")));
    QCOMPARE(cli.LastResponse(), QStringLiteral("500 no date today"));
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
    QTest::addColumn<bool>("asciiHeaders");
    const QString to = str("\"Jäsenet\" <lahettaja@example.fi>");
    QTest::newRow("everything fits Windows-1252")
        << str("Tarjous 5 €") << to << QStringList{str("äö €")} << false
        << QStringLiteral("iso-8859-1") << QString() << false;
    QTest::newRow("text outside Windows-1252")
        << QStringLiteral("Kirje") << to << QStringList{str("Łódź ja ő"), str("äiti")} << false
        << QStringLiteral("utf-8") << QStringLiteral("8bit") << true;
    QTest::newRow("subject outside Windows-1252")
        << str("Kiitos ő ja ä") << to << QStringList{QStringLiteral("plain")} << false
        << QStringLiteral("utf-8") << QString() << true;
    QTest::newRow("display name outside Windows-1252")
        << QStringLiteral("Kirje") << str("\"Łukasz Ä\" <lahettaja@example.fi>")
        << QStringList{str("äö")} << false << QStringLiteral("utf-8") << QStringLiteral("8bit")
        << true;
    QTest::newRow("multipart text part")
        << QStringLiteral("Kirje") << to << QStringList{str("→ ő")} << true
        << QStringLiteral("utf-8") << QStringLiteral("8bit") << true;
}

void TstSmtpClient::charsetFallback()
{
    QFETCH(QString, subject);
    QFETCH(QString, to);
    QFETCH(QStringList, body);
    QFETCH(bool, attach);
    QFETCH(QString, charset);
    QFETCH(QString, cte);
    QFETCH(bool, asciiHeaders);
    QTemporaryDir dir;
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setHdrSubject(subject);
    cli.setHdrTo(to);
    cli.setMailMessage(body);
    if (attach)
        cli.setEmailFiles({writeFile(dir, QStringLiteral("a.bin"), "abc")});
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done.value(1), QStringLiteral("9:0"));

    QString error;
    const QJsonObject m = SmtpTestServer::parseMessage(server.messagePath(1), &error);
    QVERIFY2(!m.isEmpty(), qPrintable(error));
    const QJsonObject decoded = m.value(QStringLiteral("decoded")).toObject();
    if (asciiHeaders) {
        QCOMPARE(decoded.value(QStringLiteral("Subject")).toString(), subject);
        QString shownTo = decoded.value(QStringLiteral("To")).toString();
        QCOMPARE(shownTo.remove(QLatin1Char('"')), QString(to).remove(QLatin1Char('"')));
    } else {
        // Windows-1252 bytes in the header, as the message is declared.
        QCOMPARE(cp1252::decode(headerValue(m, QStringLiteral("Subject")).toLatin1()), subject);
        QCOMPARE(cp1252::decode(headerValue(m, QStringLiteral("To")).toLatin1()), to);
    }
    const QJsonObject textPart = m.value(QStringLiteral("parts")).toArray().at(0).toObject();
    QCOMPARE(textPart.value(QStringLiteral("charset")).toString(), charset);
    QCOMPARE(text(textPart), body.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    const QString partCte = textPart.value(QStringLiteral("cte")).toString();
    QCOMPARE(partCte, cte);
    if (asciiHeaders) {
        const QByteArray raw = server.message(1);
        const QByteArray header = raw.left(raw.indexOf("\r\n\r\n"));
        for (char ch : header)
            QVERIFY2(uchar(ch) < 0x80, header.constData());
    }
}

void TstSmtpClient::options_data()
{
    QTest::addColumn<OptionRow>("row");
    const QString from = str("\"Tavolin Testi\" <lahettaja@example.fi>");
    {
        OptionRow r;
        r.allow8bit = false;
        r.subject = str("Hyvää päivää");
        r.body = {str("Äiti maksaa 5 €."), QStringLiteral("trailing blank ")};
        r.decoded = {{QStringLiteral("Subject"), str("Hyvää päivää")}};
        r.cte = QStringLiteral("quoted-printable");
        r.asciiHeaders = true;
        QTest::newRow("8-bit characters not allowed") << r;
    }
    {
        OptionRow r;
        r.fold = true;
        r.subject = QStringLiteral("Pitka otsikko ").repeated(10).trimmed();
        r.decoded = {{QStringLiteral("Subject"), r.subject}};
        QTest::newRow("folded headers") << r;
    }
    {
        OptionRow r;
        r.encoding = smtpEncBase64;
        r.body = {str("Äiti"), QString(), QStringLiteral(".")};
        r.cte = QStringLiteral("base64");
        QTest::newRow("Base64 text") << r;
    }
    {
        OptionRow r;
        r.encoding = smtpEnc8bit;
        r.cte = QStringLiteral("8bit");
        QTest::newRow("8bit text") << r;
    }
    {
        OptionRow r;
        r.contentType = smtpHtml;
        r.body = {QStringLiteral("<p>Hei</p>")};
        r.contentTypeValue = QStringLiteral("text/html");
        QTest::newRow("HTML") << r;
    }
    {
        OptionRow r;
        r.priority = smtpPriorityHighest;
        r.decoded = {{QStringLiteral("X-Priority"), QStringLiteral("1")},
                     {QStringLiteral("Priority"), QStringLiteral("urgent")},
                     {QStringLiteral("X-MSMail-Priority"), QStringLiteral("High")}};
        QTest::newRow("highest priority") << r;
    }
    {
        OptionRow r;
        r.priority = smtpPriorityLowest;
        r.decoded = {{QStringLiteral("X-Priority"), QStringLiteral("5")},
                     {QStringLiteral("Priority"), QStringLiteral("non-urgent")},
                     {QStringLiteral("X-MSMail-Priority"), QStringLiteral("Low")}};
        QTest::newRow("lowest priority") << r;
    }
    {
        OptionRow r;
        r.priority = smtpPriorityNone;
        r.absent = {QStringLiteral("X-Priority"), QStringLiteral("Priority"),
                    QStringLiteral("X-MSMail-Priority")};
        QTest::newRow("no priority") << r;
    }
    {
        OptionRow r;
        r.confirm = true;
        r.decoded = {{QStringLiteral("Disposition-Notification-To"), from}};
        QTest::newRow("receipt asked") << r;
    }
    {
        OptionRow r;
        r.absent = {QStringLiteral("Disposition-Notification-To"), QStringLiteral("Cc"),
                    QStringLiteral("Content-Transfer-Encoding")};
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
    QCOMPARE(chain.done.value(1), QStringLiteral("9:0"));

    QString error;
    const QJsonObject m = SmtpTestServer::parseMessage(server.messagePath(1), &error);
    QVERIFY2(!m.isEmpty(), qPrintable(error));
    QVERIFY2(m.value(QStringLiteral("defects")).toArray().isEmpty(),
             qPrintable(QString::fromUtf8(
                 QJsonDocument(m.value(QStringLiteral("defects")).toArray()).toJson())));
    const QJsonObject decoded = m.value(QStringLiteral("decoded")).toObject();
    for (const auto& [name, value] : row.decoded)
        QCOMPARE(decoded.value(name).toString(), value);
    for (const QString& name : row.absent)
        QVERIFY2(!hasHeader(m, name), qPrintable(name));
    QCOMPARE(headerValue(m, QStringLiteral("Content-Transfer-Encoding")), row.cte);
    const QJsonObject part = m.value(QStringLiteral("parts")).toArray().at(0).toObject();
    QCOMPARE(part.value(QStringLiteral("content_type")).toString(),
             row.contentTypeValue.isEmpty() ? QStringLiteral("text/plain") : row.contentTypeValue);
    // The text as a reader decodes it; the 7bit and 8bit encodings trim the lines.
    QStringList expected = row.body;
    if (row.encoding == smtpEnc7bit || row.encoding == smtpEnc8bit) {
        if (row.allow8bit)
            expected = mime::TextLines(row.body, false);
    }
    QCOMPARE(text(part), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));

    const QByteArray raw = server.message(1);
    const QByteArray header = raw.left(raw.indexOf("\r\n\r\n"));
    if (row.asciiHeaders) {
        for (char ch : header)
            QVERIFY2(uchar(ch) < 0x80, header.constData());
    }
    // Every line of quoted-printable and Base64 text keeps within 76 characters, and folded
    // headers within 76 where there was a blank to fold at.
    if (row.cte == u"quoted-printable" || row.cte == u"base64") {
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
    cli.setHdrSubject(QStringLiteral("Tarjous\r\nBcc: kaikki@example.org"));
    cli.setHdrCc(QStringLiteral("kopio@example.fi\nX-Injected: 1"));
    const QString longLine = QString(1500, QLatin1Char('x')) + QString(1000, QLatin1Char('y'));
    cli.setMailMessage({QStringLiteral("alku"), longLine, QStringLiteral("loppu")});
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done.value(1), QStringLiteral("9:0"));

    QString error;
    const QJsonObject m = SmtpTestServer::parseMessage(server.messagePath(1), &error);
    QVERIFY2(!m.isEmpty(), qPrintable(error));
    QVERIFY(!hasHeader(m, QStringLiteral("Bcc")));
    QVERIFY(!hasHeader(m, QStringLiteral("X-Injected")));
    QCOMPARE(headerValue(m, QStringLiteral("Subject")),
             QStringLiteral("TarjousBcc: kaikki@example.org"));
    QCOMPARE(headerValue(m, QStringLiteral("Cc")), QStringLiteral("kopio@example.fiX-Injected: 1"));

    // No line longer than 1023 characters, and nothing of the long line lost.
    const QByteArray body = server.message(1).mid(server.message(1).indexOf("\r\n\r\n") + 4);
    const QList<QByteArray> lines = body.chopped(2).split('\n');
    for (const QByteArray& l : lines)
        QVERIFY(l.size() <= 1024);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(QString::fromLatin1(body).remove(QStringLiteral("\r\n")),
             QStringLiteral("alku") + longLine + QStringLiteral("loppu"));
}

void TstSmtpClient::authentication_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("openError");
    QTest::addColumn<QString>("mechanism");
    QTest::newRow("PLAIN") << int(smtpAuthPlain) << QStringLiteral("s3cret") << 0
                           << QStringLiteral("AUTH PLAIN");
    QTest::newRow("LOGIN") << int(smtpAuthLogin) << QStringLiteral("s3cret") << 0
                           << QStringLiteral("AUTH LOGIN");
    QTest::newRow("automatic choice")
        << int(smtpAuthAutoSelect) << QStringLiteral("s3cret") << 0 << QStringLiteral("AUTH LOGIN");
    QTest::newRow("wrong password")
        << int(smtpAuthPlain) << QStringLiteral("wrong") << 535 << QStringLiteral("AUTH PLAIN");
}

void TstSmtpClient::authentication()
{
    QFETCH(int, type);
    QFETCH(QString, password);
    QFETCH(int, openError);
    QFETCH(QString, mechanism);
    SmtpTestServer server;
    QVERIFY2(server.start({QStringLiteral("auth")}), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setAuthType(TSmtpAuthType(type));
    cli.setUsername(QStringLiteral("tester"));
    cli.setPassword(password);
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done.value(0), QStringLiteral("8:%1").arg(openError));
    QVERIFY(cli.AuthTypesSupported().contains(QStringLiteral("PLAIN")));
    QCOMPARE(server.commands(1).value(0), QStringLiteral("EHLO Rimelko"));
    QCOMPARE(server.commands(1).value(1), mechanism);
    // The secret is never displayed, not even in Base64.
    const QStringList secrets = {
        password, QString::fromLatin1(password.toLatin1().toBase64()),
        QString::fromLatin1(QByteArray("\0tester\0" + password.toLatin1()).toBase64())};
    for (const QString& line : chain.display) {
        for (const QString& s : secrets)
            QVERIFY2(!line.contains(s), qPrintable(line));
    }
    if (openError == 0)
        QCOMPARE(server.messageCount(), 1);
}

void TstSmtpClient::ehloFallsBackToHelo()
{
    SmtpTestServer server;
    QVERIFY2(server.start({QStringLiteral("no-ehlo")}), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setAuthType(smtpAuthPlain);
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done,
             (QStringList{QStringLiteral("8:0"), QStringLiteral("9:0"), QStringLiteral("6:0")}));
    QCOMPARE(server.commands(1).mid(0, 3),
             (QStringList{QStringLiteral("EHLO Rimelko"), QStringLiteral("HELO Rimelko"),
                          QStringLiteral("MAIL FROM:<lahettaja@example.fi>")}));
}

void TstSmtpClient::reusedForSeveralMessages()
{
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    Chain chain(cli);
    for (int i = 1; i <= 3; ++i) {
        chain.finished = false;
        cli.setRcptName({QStringLiteral("lista%1@example.fi").arg(i)});
        chain.start();
        QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
        QCOMPARE(server.messageCount(), i);
        QCOMPARE(server.envelope(i).value(QStringLiteral("rcpt_tos")).toArray().at(0).toString(),
                 QStringLiteral("lista%1@example.fi").arg(i));
    }
    QCOMPARE(chain.done.size(), 9);
    QCOMPARE(server.connectionCount(), 3);
}

void TstSmtpClient::rcptToErrorActions_data()
{
    QTest::addColumn<QString>("policy");
    QTest::addColumn<QString>("mailDone");
    QTest::addColumn<QStringList>("rcptCommands");
    QTest::addColumn<QStringList>("delivered");
    const QString a = QStringLiteral("RCPT TO:<a@example.fi>");
    const QString bad = QStringLiteral("RCPT TO:<bad@example.fi>");
    const QString c = QStringLiteral("RCPT TO:<c@example.fi>");
    QTest::newRow("stop") << QStringLiteral("stop") << QStringLiteral("9:550")
                          << QStringList{a, bad} << QStringList();
    QTest::newRow("send again once, then skip")
        << QStringLiteral("retry") << QStringLiteral("9:0") << QStringList{a, bad, bad, c}
        << QStringList{QStringLiteral("a@example.fi"), QStringLiteral("c@example.fi")};
    QTest::newRow("skip") << QStringLiteral("skip") << QStringLiteral("9:0")
                          << QStringList{a, bad, c}
                          << QStringList{QStringLiteral("a@example.fi"),
                                         QStringLiteral("c@example.fi")};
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
    cli.setRcptName({QStringLiteral("a@example.fi"), QStringLiteral("bad@example.fi"),
                     QStringLiteral("c@example.fi")});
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
        if (cmd.startsWith(QStringLiteral("RCPT")))
            rcpts << cmd;
    }
    QCOMPARE(rcpts, rcptCommands);
    QCOMPARE(server.messageCount(), delivered.isEmpty() ? 0 : 1);
    if (!delivered.isEmpty()) {
        QStringList to;
        for (const QJsonValue& v : server.envelope(1).value(QStringLiteral("rcpt_tos")).toArray())
            to << v.toString();
        QCOMPARE(to, delivered);
    }
}

void TstSmtpClient::hooks()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("kirje.rtf"), "{\\rtf1 kirje}");
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TSmtpCli cli;
    configure(cli, server);
    cli.setEmailFiles({path});
    cli.setOnProcessHeader([](TCustomSmtpClient*, QStringList& lines) {
        lines.append(QStringLiteral("X-Lista: Jasenet"));
    });
    cli.setOnHeaderLine([](TCustomSmtpClient*, QString& line) {
        if (line.startsWith(QStringLiteral("Subject:")))
            line = QStringLiteral("Subject: Muutettu");
    });
    int extra = 0;
    QList<int> lineNumbers;
    cli.setOnGetData([&](TCustomSmtpClient*, int lineNum, QString& line, int maxLen, bool& more) {
        QCOMPARE(maxLen, 1023);
        lineNumbers << lineNum;
        if (extra++ < 2)
            line = str("lisärivi");
        else
            more = false;
    });
    cli.setOnAttachContentType([](TSmtpCli*, int, const QString& name, QString& type) {
        if (name.endsWith(QStringLiteral(".rtf")))
            type = QStringLiteral("application/rtf");
    });
    cli.setOnAttachHeader([](TSmtpCli*, int number, const QString& name, QStringList& header) {
        header << QStringLiteral("Content-Description: liite %1 %2").arg(number).arg(name);
    });
    Chain chain(cli);
    chain.start();
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished, 30000);
    QCOMPARE(chain.done.value(1), QStringLiteral("9:0"));

    QString error;
    const QJsonObject m = SmtpTestServer::parseMessage(server.messagePath(1), &error);
    QVERIFY2(!m.isEmpty(), qPrintable(error));
    QCOMPARE(headerNames(m).last(), QStringLiteral("X-Lista"));
    QCOMPARE(headerValue(m, QStringLiteral("Subject")), QStringLiteral("Muutettu"));
    // Text lines 1-3, then the hook's lines numbered on from there.
    QCOMPARE(lineNumbers, (QList<int>{4, 5, 6}));
    const QJsonArray parts = m.value(QStringLiteral("parts")).toArray();
    QCOMPARE(text(parts.at(0).toObject()), str("Hei,\n\nliitteenä kirje.\nlisärivi\nlisärivi\n"));
    const QJsonObject att = parts.at(1).toObject();
    QCOMPARE(att.value(QStringLiteral("content_type")).toString(),
             QStringLiteral("application/rtf"));
    bool described = false;
    for (const QJsonValue& h : att.value(QStringLiteral("headers")).toArray())
        described = described || h.toArray().at(1).toString() == u"liite 0 kirje.rtf";
    QVERIFY(described);
}

QTEST_GUILESS_MAIN(TstSmtpClient)
#include "tst_smtpclient.moc"
