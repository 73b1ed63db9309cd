// The send run against the loopback SMTP server (aiosmtpd), on both engines.
#include "components/wdef.h"
#include "db/bulkinsert.h"
#include "db/transaction.h"
#include "mail/listbuild.h"
#include "mail/mailsendrun.h"
#include "mail/mailsettings.h"
#include "mail/mailstore.h"
#include "mail/sendledger.h"
#include "mail/suppression.h"
#include "smtp/smtpcli.h"
#include "smtptestserver.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

using namespace Qt::StringLiterals;

// Each test function starts a fresh database, a temporary root with a nested log folder, and a
// loopback SMTP test server; the certificates are made once for the whole case. A test starts the
// server in the modes it needs, stores lists and a template, builds a run with makeRun, starts it,
// and waits on the run's signals.
class TestMailSendRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void logPageKeepsAtMost8001Lines();
    void safeFileNamePart_data();
    void safeFileNamePart();

    void twoListsInNameOrderWithPause();
    void refusedSenderGoesOnToTheNextList();
    void unreachableServerStopsTheRun_data();
    void unreachableServerStopsTheRun();
    void nothingToSend_data();
    void nothingToSend();
    void laterListFoundEmptyEndsTheRun();
    void octetStreamAttachmentLeftOutOfTheLog();
    void listNameCannotLeaveTheLogDirectory();
    void secondRunRefusedWhileOneGoesOn();
    void stopsBeforeConnecting_data();
    void stopsBeforeConnecting();
    void attachmentGoneAtSendTimeFailsItsList();
    void resultPerRecipientAndOutcome();
    void headersAsReadersSeeThem_data();
    void headersAsReadersSeeThem();
    void logFileThatCannotBeWrittenStopsTheRun();
    void pauseBetweenTheListsConnections();
    void connectionClosedDuringOpenStopsTheRun();
    void stopInAnyState_data();
    void stopInAnyState();
    void recipientLimitsAndRefusals_data();
    void recipientLimitsAndRefusals();
    void temporaryRefusalRetriedAfterAWait();
    void unwritableLedgerStopsBeforeData_data();
    void unwritableLedgerStopsBeforeData();
    void oneCopyPerAddress_data();
    void oneCopyPerAddress();
    void logFileLeavesNothingToOthers_data();
    void logFileLeavesNothingToOthers();
    void permissionLookedUpWhenSent_data();
    void permissionLookedUpWhenSent();
    void resumeGoesToTheConfiguredServer();
    void databaseRestartBetweenLists_data();
    void databaseRestartBetweenLists();
    void aFailedResumeLetsGoOfTheRun_data();
    void aFailedResumeLetsGoOfTheRun();
    void optOutHeaderAndClosingLine_data();
    void optOutHeaderAndClosingLine();
    void suppressionHonouredWhenSent_data();
    void suppressionHonouredWhenSent();
    void suppressedBetweenKillAndResumeIsNotSent_data();
    void suppressedBetweenKillAndResumeIsNotSent();

private:
    void addList(const QString& name, const QString& prefix, int count);
    void addTemplate(const QString& id, const QStringList& lists, const QString& attachments = {});
    // Send values aimed at the test server; values reads the port from the server, so startServer
    // must already have been called.
    MailSendValues values(const QString& id, const QString& attachments = {}) const;
    // Both settings are read back through sources set on the run, so a later change to m_maxCount
    // or m_pause still reaches it.
    void makeRun(const QString& maxCount = u"100"_s, const QString& pause = u"0"_s);
    bool startServer(const QStringList& modes = {});
    // A log file's lines split at CR LF, or a single marker line when the file does not end with
    // CR LF, so any comparison on it fails with a readable value.
    static QStringList fileLines(const QString& path);
    // Names only, sorted by name: with names of the form Mail_<list>_<date>_<time>.log, list A's
    // file comes before list B's.
    QStringList logFilesOnDisk() const;
    // How many messages each address (lower case) received, over every accepted message.
    QHash<QString, int> deliveries() const;

    // Over STARTTLS, the only way a server's PIPELINING is used.
    void useTls(MailSendValues& v) const;

    // CA, server certificate and key, made once by initTestCase and shared by every test.
    QTemporaryDir m_certDir;
    std::unique_ptr<TestDb> m_db;
    // Holds the log folder and test files such as attachments.
    std::unique_ptr<QTemporaryDir> m_root;
    // Ends with a slash, so the tests build a log path as m_logDir plus a file name.
    QString m_logDir;
    std::unique_ptr<SmtpTestServer> m_server;
    // Only makeRun creates it; cleanup resets it before the server and the database.
    std::unique_ptr<TMailSendRun> m_run;
    QString m_maxCount;
    QString m_pause;
};

void TestMailSendRun::initTestCase()
{
    QString error;
    // Without certificates no test can run, so a failure here ends the whole case.
    QVERIFY2(SmtpTestServer::makeCertificates(m_certDir.path(), &error), qPrintable(error));
}

void TestMailSendRun::useTls(MailSendValues& v) const
{
    v.security = smtpSecurityStartTls;
    // The CA that signed the test server's certificate, so the client can verify it after
    // STARTTLS.
    v.smtpCaFile = m_certDir.filePath(u"ca.pem"_s);
}

void TestMailSendRun::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // Nested, so a name climbing out of it would land in a folder the test can see.
    m_logDir = m_root->path() + u"/a/b/logs/"_s;
    QVERIFY(QDir().mkpath(m_logDir));
    m_server = std::make_unique<SmtpTestServer>();
}

void TestMailSendRun::cleanup()
{
    // The run goes first, then the server and the database it was talking to.
    m_run.reset();
    m_server.reset();
    m_db.reset();
}

void TestMailSendRun::addList(const QString& name, const QString& prefix, int count)
{
    QList<MailListMember> members;
    for (int i = 0; i < count; ++i)
        members.append(
            {u"Jäsen %1"_s.arg(i), u"%1%2@example.com"_s.arg(prefix).arg(i, 3, 10, QChar(u'0'))});
    // Stored in reverse: the run must send in address order, not in the order of arrival.
    std::reverse(members.begin(), members.end());
    // saveList gets the members highest address first.
    mailstore::saveList(m_db->engine(), name, members);
}

void TestMailSendRun::addTemplate(const QString& id, const QStringList& lists,
                                  const QString& attachments)
{
    // The stored body differs from values().messageLines; the tests that read the sent text expect
    // the lines from values, not the template body.
    mailstore::SaveTemplate(m_db->engine(),
                            {id, u"Kevään aukioloajat"_s, attachments,
                             u"Hei!\r\n\r\nSali on auki ma–pe 6–22.\r\nTervetuloa!"_s},
                            lists);
}

MailSendValues TestMailSendRun::values(const QString& id, const QString& attachments) const
{
    MailSendValues v;
    v.templateId = id;
    v.subject = u"Kevään aukioloajat"_s;
    v.messageLines = {u"Hei!"_s, QString(), u"Sali on auki."_s, u"Tervetuloa!"_s};
    v.attachments = attachments;
    // The port is known only once the server has started.
    v.server = u"127.0.0.1:"_s + m_server->portText();
    v.replyAddress = u"posti@sali.example"_s;
    v.fromName = u"Kuntosali Äijä Oy"_s;
    v.toName = u"Kuntosaliasiakas"_s;
    // No retries unless a test asks: what a pass leaves pending stays so.
    v.retryWaits = {};
    return v;
}

void TestMailSendRun::makeRun(const QString& maxCount, const QString& pause)
{
    m_maxCount = maxCount;
    m_pause = pause;
    m_run = std::make_unique<TMailSendRun>(m_db->engine());
    // Every log file of the run goes into this folder.
    m_run->setLogDir(m_logDir);
    m_run->setMaxCountSource([this] { return m_maxCount; });
    m_run->setTimeBetweenSource([this] { return m_pause; });
}

bool TestMailSendRun::startServer(const QStringList& modes)
{
    // Set before every start, so STARTTLS modes always have a certificate.
    m_server->setCertificate(m_certDir.filePath(u"server.pem"_s),
                             m_certDir.filePath(u"server.key"_s));
    if (!m_server->start(modes)) {
        // The server's own error is printed, because the caller's QVERIFY shows only false.
        qWarning("%s", qPrintable(m_server->error()));
        return false;
    }
    return true;
}

QStringList TestMailSendRun::fileLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    // Every log line, the last included, must end with CR LF.
    if (!text.endsWith(u"\r\n"_s))
        return {u"<log file does not end with CR LF>"_s};
    QStringList lines = text.split(u"\r\n"_s);
    // Splitting after the final CR LF leaves one empty element, dropped here.
    lines.removeLast();
    return lines;
}

QStringList TestMailSendRun::logFilesOnDisk() const
{
    return QDir(m_logDir).entryList({u"*.log"_s}, QDir::Files, QDir::Name);
}

// --- Without a server
// -----------------------------------------------------------------------------

void TestMailSendRun::logPageKeepsAtMost8001Lines()
{
    makeRun();
    // Of 8005 lines only the last 8001 stay: the first kept is rivi 4 (8005 - 8001 = 4), the last
    // rivi 8004.
    for (int i = 0; i < 8005; ++i)
        m_run->AddLogLine(u"rivi %1"_s.arg(i));
    QCOMPARE(m_run->LogLines().size(), 8001);
    QCOMPARE(m_run->LogLines().first(), u"rivi 4"_s);
    QCOMPARE(m_run->LogLines().last(), u"rivi 8004"_s);

    // A reported text with a line break is two lines of the page.
    m_run->ClearLog();
    m_run->AddLogLine(u"> Content-Type: multipart/mixed;\r\n\tboundary=\"x\""_s);
    QCOMPARE(m_run->LogLines(),
             QStringList({u"> Content-Type: multipart/mixed;"_s, u"\tboundary=\"x\""_s}));
}

// Traced on ../../x: the leading dot becomes _, the next dot stays, each slash becomes _, giving
// _._.._x. A leading dot is always replaced ("hidden"), a dot further in is kept, and tabs, line
// breaks and other control characters become _.
void TestMailSendRun::safeFileNamePart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "Jäsenet"
                           << "Jäsenet";
    QTest::newRow("climbing") << "../../x"
                              << "_._.._x";
    QTest::newRow("absolute") << "/etc/passwd"
                              << "_etc_passwd";
    QTest::newRow("backslash") << "a\\b"
                               << "a_b";
    QTest::newRow("control characters") << "a\tb\nc\x01"
                                        << "a_b_c_";
    QTest::newRow("hidden") << ".lista"
                            << "_lista";
    QTest::newRow("dot inside") << "v.2026"
                                << "v.2026";
}

void TestMailSendRun::safeFileNamePart()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(TMailSendRun::SafeFileNamePart(name), safe);
}

// --- Runs ---------------------------------------------------------------------------------------

void TestMailSendRun::twoListsInNameOrderWithPause()
{
    QVERIFY(startServer());
    // B is ticked first and has 3 members; A has 150.
    addList(u"B"_s, u"b"_s, 3);
    addList(u"A"_s, u"a"_s, 150);
    addTemplate(u"T1"_s, {u"B"_s, u"A"_s});
    // MaxCount 100 and a pause of 1 second between lists.
    makeRun(u"100"_s, u"1"_s);

    // The page as it is when A's log file has been written.
    QStringList pageInPause;
    QString statusInPause;
    // Captures the page and the status at the moment the run enters the pause before B.
    connect(m_run.get(), &TMailSendRun::stateChanged, this, [&] {
        if (m_run->GetState() == TMailSendRun::State::Pausing) {
            pageInPause = m_run->LogLines();
            statusInPause = m_run->StatusText();
        }
    });
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QSignalSpy started(m_run.get(), &TMailSendRun::sendStarted);

    // A page line added before Start: the page is not cleared, so this line opens A's log file.
    m_run->AddLogLine(u"ennen lähetystä"_s);
    QVERIFY(m_run->Start(values(u"T1"_s)));
    // The queue is in list-name order, whatever the template's order.
    QCOMPARE(m_run->SendQueue(), QStringList({u"A"_s, u"B"_s}));
    // The client already holds A's 150 recipients when Start returns.
    QCOMPARE(m_run->SmtpCli()->RcptName().size(), 150);
    QVERIFY(m_run->Busy());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    // The first argument of finished is true only when every recipient was accepted.
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(m_run->AllAccepted());
    // One sendStarted per list.
    QCOMPARE(started.size(), 2);

    // A first: its 100 lowest addresses in one message (MaxCount), the other 50 in a second on
    // the same connection.
    QCOMPARE(m_server->messageCount(), 3);
    QStringList expectedA;
    for (int i = 0; i < 100; ++i)
        expectedA << u"a%1@example.com"_s.arg(i, 3, 10, QChar(u'0'));
    QStringList rcptA;
    for (const auto& v : m_server->envelope(1).value(u"rcpt_tos"_s).toArray())
        rcptA << v.toString();
    QCOMPARE(rcptA, expectedA);
    QCOMPARE(m_server->envelope(1).value(u"mail_from"_s).toString(), u"posti@sali.example"_s);
    const QStringList commandsA = m_server->commands(1);
    // The connection's commands: both messages of A.
    QCOMPARE(commandsA.filter(QRegularExpression(u"^RCPT TO:"_s)).size(), 150);
    // The client greets with HELO and a fixed name.
    QCOMPARE(commandsA.first(), u"HELO Rimelko"_s);
    QStringList restA;
    for (const auto& v : m_server->envelope(2).value(u"rcpt_tos"_s).toArray())
        restA << v.toString();
    QCOMPARE(restA.size(), 50);
    QCOMPARE(restA.first(), u"a100@example.com"_s);
    QCOMPARE(restA.last(), u"a149@example.com"_s);
    QCOMPARE(m_server->envelope(3).value(u"rcpt_tos"_s).toArray().size(), 3);
    // One connection per list; A's two messages share the first.
    QCOMPARE(m_server->connectionCount(), 2);

    // What a reader sees: the group name and the sender's own address in To, nobody else's.
    QString parseError;
    const QJsonObject mail = SmtpTestServer::parseMessage(m_server->messagePath(1), &parseError);
    QVERIFY2(parseError.isEmpty(), qPrintable(parseError));
    QHash<QString, QString> h;
    for (const auto& pair : mail.value(u"headers"_s).toArray())
        h.insert(pair.toArray().at(0).toString(), pair.toArray().at(1).toString());
    const QJsonObject decoded = mail.value(u"decoded"_s).toObject();
    // Recipients appear only in the envelope; To shows the group name with the sender's own
    // address.
    QCOMPARE(h.value(u"To"_s), u"\"Kuntosaliasiakas\" <posti@sali.example>"_s);
    QCOMPARE(decoded.value(u"From"_s).toString(), u"Kuntosali Äijä Oy <posti@sali.example>"_s);
    QCOMPARE(h.value(u"Return-Path"_s), h.value(u"From"_s));
    QCOMPARE(h.value(u"Reply-To"_s), u"posti@sali.example"_s);
    QCOMPARE(decoded.value(u"Subject"_s).toString(), u"Kevään aukioloajat"_s);
    QVERIFY(mail.value(u"defects"_s).toArray().isEmpty());
    const QJsonObject part = mail.value(u"parts"_s).toArray().first().toObject();
    // A template is marketing unless unticked: the opt-out line closes the text.
    QCOMPARE(part.value(u"text"_s).toString(),
             u"Hei!\r\n\r\nSali on auki.\r\nTervetuloa!\r\n\r\n"_s +
                 MailSettings::defaultOptOutText() + u"\r\n"_s);
    // B gets the same message.
    const QJsonObject mailB = SmtpTestServer::parseMessage(m_server->messagePath(3), &parseError);
    QCOMPARE(mailB.value(u"parts"_s).toArray().first().toObject().value(u"text"_s).toString(),
             part.value(u"text"_s).toString());

    // One log file per list, named after it, each with its own conversation.
    const QStringList files = logFilesOnDisk();
    QCOMPARE(files.size(), 2);
    // Mail_, the list name, 8 date digits and 6 time digits.
    const QRegularExpression nameA(u"^Mail_A_\\d{8}_\\d{6}\\.log$"_s);
    const QRegularExpression nameB(u"^Mail_B_\\d{8}_\\d{6}\\.log$"_s);
    QVERIFY2(nameA.match(files.at(0)).hasMatch(), qPrintable(files.at(0)));
    QVERIFY2(nameB.match(files.at(1)).hasMatch(), qPrintable(files.at(1)));
    // Full paths, in the order the lists were sent.
    QCOMPARE(m_run->LogFiles(), QStringList({m_logDir + files.at(0), m_logDir + files.at(1)}));

    const QStringList logA = fileLines(m_logDir + files.at(0));
    QCOMPARE(logA.first(), u"ennen lähetystä"_s); // the page is not cleared at start
    QVERIFY(logA.contains(u"> RCPT TO:<a099@example.com>"_s));
    // 150 recipients at no more than 100 per message gives 2 messages.
    QVERIFY(logA.contains(u"Lista A: 150 vastaanottajaa, enintään 100 viestiä kohden: "
                          "lähetetään 2 viestinä"_s));
    QVERIFY(logA.contains(u"> RCPT TO:<a149@example.com>"_s));
    QVERIFY(logA.contains(u"> Subject: =?utf-8?Q?Kev=C3=A4=C3=A4n?= aukioloajat"_s));
    const QStringList done = logA.filter(u"Request done."_s);
    // Each list's conversation logs Rq=8 first, then one Rq=9 per message, here two for A, and
    // ends with Rq=6.
    QCOMPARE(done, QStringList({u"Request done. Rq=8 Error=0"_s, u"Request done. Rq=9 Error=0"_s,
                                u"Request done. Rq=9 Error=0"_s, u"Request done. Rq=6 Error=0"_s}));
    QCOMPARE(logA.last(), u"Request done. Rq=6 Error=0"_s);

    const QStringList logB = fileLines(m_logDir + files.at(1));
    QVERIFY(logB.contains(u"> RCPT TO:<b002@example.com>"_s));
    // B's file starts afresh: neither the pause line nor any of A's addresses is in it.
    QVERIFY(logB.filter(u"ODOTA"_s).isEmpty());
    QVERIFY(logB.filter(u"a000"_s).isEmpty());

    // Between the lists the page held only the waiting line; at the end the closing lines.
    QCOMPARE(pageInPause, QStringList({u"***ODOTA Lähetetään seuravaksi: B ***"_s}));
    // The status counts the list being waited for: 2 of 2.
    QVERIFY2(statusInPause.contains(u"2/2"_s), qPrintable(statusInPause));
    // After the run the page holds only the log folder line and the done line.
    QCOMPARE(m_run->LogLines(), QStringList({u"Logit löytyvät hakemistosta: "_s + m_logDir,
                                             u"*** Lähetys valmis  ***"_s}));
    QVERIFY(!m_run->Busy());
    // The outcome stays after the run.
    QCOMPARE(m_run->StatusText(), u"Lähetys valmis: listoja lähetetty 2/2, virheellisiä 0; "
                                  "vastaanottajia hylätty 0, lähettämättä 0"_s);
}

// The server refuses MAIL FROM with 550. The run still ends with finished, not failed: it is
// Completed, but not AllAccepted.
void TestMailSendRun::refusedSenderGoesOnToTheNextList()
{
    QVERIFY(startServer({u"refuse-mail"_s}));
    addList(u"A"_s, u"a"_s, 2);
    addList(u"B"_s, u"b"_s, 1);
    addTemplate(u"T"_s, {u"A"_s, u"B"_s});
    makeRun();
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QSignalSpy failed(m_run.get(), &TMailSendRun::failed);
    QVERIFY(m_run->Start(values(u"T"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(failed.size(), 0);
    // finished is false because nothing was accepted.
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(m_run->Completed());
    QVERIFY(!m_run->AllAccepted());
    QCOMPARE(m_server->messageCount(), 0);

    const QStringList files = logFilesOnDisk();
    QCOMPARE(files.size(), 2);
    for (const QString& file : files) {
        const QStringList log = fileLines(m_logDir + file);
        QVERIFY(log.contains(u"< 550 5.7.1 Sender refused"_s));
        // For each list: the open succeeds, the message gets 550, and the connection is still
        // closed with QUIT.
        QCOMPARE(log.filter(u"Request done."_s),
                 QStringList({u"Request done. Rq=8 Error=0"_s, u"Request done. Rq=9 Error=550"_s,
                              u"Request done. Rq=6 Error=0"_s}));
        QVERIFY(log.contains(u"> QUIT"_s));
    }
}

void TestMailSendRun::unreachableServerStopsTheRun_data()
{
    QTest::addColumn<bool>("listening"); // a server that never greets, else nobody listens
    QTest::addColumn<int>("openError");
    // 111 is the open's error when nobody listens; the other row times out waiting for the
    // greeting.
    QTest::newRow("nobody listens") << false << 111;
    QTest::newRow("the server never greets") << true << int(SmtpErrors::ReplyTimeout);
}

void TestMailSendRun::unreachableServerStopsTheRun()
{
    QFETCH(bool, listening);
    QFETCH(int, openError);
    quint16 port = 0;
    if (listening) {
        QVERIFY(startServer({u"no-greeting"_s}));
        port = m_server->port();
    } else {
        // A port nobody listens on.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // The probe is destroyed at the end of this block, so nobody listens on the port by the
        // time the run connects.
        port = probe.serverPort();
    }
    addList(u"A"_s, u"a"_s, 2);
    addList(u"B"_s, u"b"_s, 2);
    addTemplate(u"T"_s, {u"A"_s, u"B"_s});
    makeRun();
    m_run->SmtpCli()->setTimeoutScale(0.002); // the greeting's 5 minutes become 0.6 seconds
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QSignalSpy failed(m_run.get(), &TMailSendRun::failed);
    MailSendValues v = values(u"T"_s);
    // Blanks around host and port; the open still reaches the port, as its logged error shows.
    v.server = u" 127.0.0.1:%1 "_s.arg(port);
    QVERIFY(m_run->Start(v));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
    // A failed open ends the whole run through failed; finished never comes.
    QCOMPARE(failed.first().first().toString(), u"SMTP component not connected"_s);
    QVERIFY(m_run->LastError());
    QCOMPARE(finished.size(), 0);

    const QStringList done = m_run->LogLines().filter(u"Request done."_s);
    QCOMPARE(done, QStringList({u"Request done. Rq=8 Error=%1"_s.arg(openError)}));
    if (listening)
        QVERIFY(!m_run->LogLines().filter(u"No reply from the server in 0.6 seconds"_s).isEmpty());
    // A list whose connection never opened writes no log file.
    QVERIFY(logFilesOnDisk().isEmpty());
    QVERIFY(!m_run->Busy());
    // The run stopped at A; after a further wait there is still one failure and no file, so
    // nothing retries or goes on to B.
    QCOMPARE(m_run->SendIndex(), 0); // B was never reached
    QTest::qWait(200);
    QCOMPARE(failed.size(), 1);
    QVERIFY(logFilesOnDisk().isEmpty());
}

void TestMailSendRun::nothingToSend_data()
{
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<QString>("templateId");
    QTest::newRow("no ticked list") << QStringList() << "T";
    // A is ticked but has no rows: Start refuses instead of going on to B.
    QTest::newRow("first list empty") << QStringList({u"A"_s, u"B"_s}) << "T";
    QTest::newRow("empty template id") << QStringList({u"B"_s}) << "";
}

void TestMailSendRun::nothingToSend()
{
    QFETCH(QStringList, ticked);
    QFETCH(QString, templateId);
    QVERIFY(startServer());
    addList(u"B"_s, u"b"_s, 2); // "A" has no rows
    addTemplate(u"T"_s, ticked);
    makeRun();
    QSignalSpy started(m_run.get(), &TMailSendRun::sendStarted);
    // Start answers false without throwing, logs a single line, and never connects.
    QVERIFY(!m_run->Start(values(templateId)));
    QCOMPARE(m_run->LogLines(), QStringList({u"Lähetettävää listaa ei löydy!"_s}));
    QCOMPARE(started.size(), 0);
    QVERIFY(!m_run->Busy());
    QTest::qWait(100);
    QCOMPARE(m_server->connectionCount(), 0);
}

void TestMailSendRun::laterListFoundEmptyEndsTheRun()
{
    QVERIFY(startServer());
    addList(u"A"_s, u"a"_s, 1);
    addList(u"B"_s, u"b"_s, 1);
    addTemplate(u"T"_s, {u"A"_s, u"B"_s});
    makeRun(u"100"_s, u"1"_s);
    connect(m_run.get(), &TMailSendRun::stateChanged, this, [&] {
        // B is deleted while the run waits after A.
        if (m_run->GetState() == TMailSendRun::State::Pausing)
            mailstore::DeleteList(m_db->engine(), u"B"_s);
    });
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QVERIFY(m_run->Start(values(u"T"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    // The run ends with finished(false) and not Completed; only A's file and message exist.
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!m_run->Completed());
    QVERIFY(m_run->LogLines().isEmpty());
    QCOMPARE(logFilesOnDisk().size(), 1);
    QCOMPARE(m_server->messageCount(), 1);
}

void TestMailSendRun::octetStreamAttachmentLeftOutOfTheLog()
{
    QVERIFY(startServer());
    const QString attachment = m_root->path() + u"/jäsenkortti.bin"_s;
    // 1 MiB (1048576 bytes) of random bytes with a fixed seed, as a binary attachment.
    QByteArray content(qsizetype(1024) * 1024, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (char& c : content)
        c = char(gen.bounded(256));
    {
        QFile f(attachment);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), content.size());
    }
    addList(u"A"_s, u"a"_s, 1);
    addTemplate(u"T"_s, {u"A"_s}, attachment);
    makeRun();
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QVERIFY(m_run->Start(values(u"T"_s, attachment)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QVERIFY(m_run->AllAccepted());

    const QStringList log = fileLines(m_run->LogFiles().value(0));
    qsizetype at = -1;
    for (qsizetype i = 0; i < log.size(); ++i) {
        if (log.at(i).startsWith(u"> Content-Type: application/octet-stream"_s)) {
            at = i;
            break;
        }
    }
    // An application/octet-stream part is logged only in part: its headers, a few base64 lines and
    // the closing boundary. The whole file would take about 19419 lines of 72 characters (1398104
    // base64 characters), while the log must stay under 200 lines.
    QVERIFY2(at > 0, "no Content-Type line of the attachment in the log");
    // The Content-Type line, ten lines after it, then the closing delimiter.
    QVERIFY(log.at(at + 1).contains(u"name*=utf-8''j%C3%A4senkortti.bin"_s));
    QCOMPARE(log.at(at + 2), u"> Content-Transfer-Encoding: base64"_s);
    const QRegularExpression base64(u"^> [A-Za-z0-9+/]{72}$"_s);
    QVERIFY2(base64.match(log.at(at + 10)).hasMatch(), qPrintable(log.at(at + 10)));
    QVERIFY2(log.at(at + 11).startsWith(u"> --= Multipart Boundary "_s) &&
                 log.at(at + 11).endsWith(u"--"_s),
             qPrintable(log.at(at + 11)));
    // Five full base64 lines of the attachment appear in the log.
    QCOMPARE(log.filter(base64).size(), 5);
    QVERIFY(log.size() < 200);

    // The message itself carries the whole file.
    QString parseError;
    const QJsonObject mail = SmtpTestServer::parseMessage(m_server->messagePath(1), &parseError);
    QVERIFY2(parseError.isEmpty(), qPrintable(parseError));
    const QJsonArray parts = mail.value(u"parts"_s).toArray();
    QCOMPARE(parts.size(), 2);
    const QJsonObject file = parts.at(1).toObject();
    QCOMPARE(file.value(u"content_type"_s).toString(), u"application/octet-stream"_s);
    // The message itself carries every byte of the file.
    QCOMPARE(QByteArray::fromBase64(file.value(u"payload"_s).toString().toLatin1()), content);
}

void TestMailSendRun::listNameCannotLeaveTheLogDirectory()
{
    QVERIFY(startServer());
    // A list name meant to climb two folders up from the log folder.
    const QString name = u"../../x"_s;
    addList(name, u"a"_s, 1);
    addTemplate(u"T"_s, {name});
    makeRun();
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QVERIFY(m_run->Start(values(u"T"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);

    const QStringList files = logFilesOnDisk();
    QCOMPARE(files.size(), 1);
    // Mail_ followed by the cleaned name _._.._x and the time stamp.
    QVERIFY2(files.first().startsWith(u"Mail__._.._x_"_s), qPrintable(files.first()));
    // Nothing landed above the log directory.
    QDir root(m_root->path());
    // Checks the root and root/a, the places a name climbing out of the log folder could reach.
    const QStringList everything = root.entryList({u"*.log"_s}, QDir::Files | QDir::Hidden) +
                                   QDir(m_root->path() + u"/a"_s).entryList({u"*"_s}, QDir::Files);
    QVERIFY2(everything.isEmpty(), qPrintable(everything.join(u',')));
}

void TestMailSendRun::secondRunRefusedWhileOneGoesOn()
{
    // The slow server keeps the first run busy long enough for the second Start.
    QVERIFY(startServer({u"slow"_s}));
    addList(u"A"_s, u"a"_s, 2);
    addTemplate(u"T"_s, {u"A"_s});
    makeRun();
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QVERIFY(m_run->Start(values(u"T"_s)));
    QVERIFY(m_run->Busy());
    // A second Start during a run answers false and only logs a line: no second connection is
    // made.
    QVERIFY(!m_run->Start(values(u"T"_s)));
    QCOMPARE(m_run->LogLines().last(), u"Lähetys on jo käynnissä: uutta lähetystä ei aloitettu."_s);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QVERIFY(m_run->AllAccepted());
    QCOMPARE(m_server->connectionCount(), 1);
    QCOMPARE(m_server->messageCount(), 1);

    // Over: the next run starts as usual.
    QVERIFY(m_run->Start(values(u"T"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
    QCOMPARE(m_server->messageCount(), 2);
}

void TestMailSendRun::stopsBeforeConnecting_data()
{
    QTest::addColumn<QString>("attachment");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<int>("security");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("caFile"); // relative to the test's folder
    // Each row sets one thing that Start must reject by throwing SmtpException before any
    // connection; logged is text the last page line must contain.
    QTest::newRow("missing attachment") << u"puuttuu.rtf"_s << u"posti@sali.example"_s
                                        << u"File not found '"_s << 0 << QString() << QString();
    QTest::newRow("sender address outside ASCII")
        << QString() << u"posti@säli.example"_s << u"outside ASCII"_s << 0 << QString()
        << QString();
    // A CR LF inside the sender address would start another command line on the wire.
    QTest::newRow("line break in the sender address")
        << QString() << u"posti@sali.example\r\nRCPT TO:<x@evil.example>"_s
        << u"Invalid e-mail address"_s << 0 << QString() << QString();
    // A user name with no TLS: the credentials are never sent in the clear.
    QTest::newRow("user name without TLS")
        << QString() << u"posti@sali.example"_s << u"never sent in the clear"_s
        << int(smtpSecurityNone) << u"posti@sali.example"_s << QString();
    QTest::newRow("CA file missing")
        << QString() << u"posti@sali.example"_s << u"(SmtpCaFile) does not exist"_s
        << int(smtpSecurityStartTls) << QString() << u"puuttuu.pem"_s;
}

void TestMailSendRun::stopsBeforeConnecting()
{
    QFETCH(QString, attachment);
    QFETCH(QString, reply);
    QFETCH(QString, logged);
    QFETCH(int, security);
    QFETCH(QString, user);
    QFETCH(QString, caFile);
    QVERIFY(startServer());
    addList(u"A"_s, u"a"_s, 1);
    addTemplate(u"T"_s, {u"A"_s});
    makeRun();
    MailSendValues v =
        values(u"T"_s, attachment.isEmpty() ? QString() : m_root->path() + u'/' + attachment);
    v.replyAddress = reply;
    v.security = TSmtpSecurity(security);
    v.smtpUser = user;
    v.smtpPassword = user.isEmpty() ? QString() : u"s3cret"_s;
    v.smtpCaFile = caFile.isEmpty() ? QString() : m_root->path() + u'/' + caFile;
    // The rejection is thrown from Start itself, not reported through failed.
    QVERIFY_THROWS_EXCEPTION(SmtpException, m_run->Start(v));
    QVERIFY(!m_run->Busy());
    QVERIFY2(m_run->LogLines().last().contains(logged), qPrintable(m_run->LogLines().last()));
    QTest::qWait(100);
    // No connection and no log file.
    QCOMPARE(m_server->connectionCount(), 0);
    QVERIFY(logFilesOnDisk().isEmpty());
}

void TestMailSendRun::attachmentGoneAtSendTimeFailsItsList()
{
    QVERIFY(startServer());
    const QString attachment = m_root->path() + u"/hinnasto.txt"_s;
    auto writeAttachment = [&] {
        QFile f(attachment);
        return f.open(QIODevice::WriteOnly) && f.write("hinnat") == 6;
    };
    QVERIFY(writeAttachment());
    addList(u"A"_s, u"a"_s, 2);
    addList(u"B"_s, u"b"_s, 1);
    addTemplate(u"T"_s, {u"A"_s, u"B"_s}, attachment);
    makeRun();
    // Back in its place during the pause: list B goes out whole.
    connect(m_run.get(), &TMailSendRun::stateChanged, this, [&] {
        if (m_run->GetState() == TMailSendRun::State::Pausing)
            QVERIFY(writeAttachment());
    });
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QSignalSpy failed(m_run.get(), &TMailSendRun::failed);
    QVERIFY(m_run->Start(values(u"T"_s, attachment)));
    // The file is there when Start checks it and gone once the message is built.
    QVERIFY(QFile::remove(attachment)); // gone before list A reaches DATA
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(m_run->Completed());
    QVERIFY(!m_run->AllAccepted());

    QCOMPARE(m_run->LogFiles().size(), 2);
    const QStringList logA = fileLines(m_run->LogFiles().at(0));
    QCOMPARE(logA.filter(u"Cannot open attachment '"_s).size(), 1);
    QCOMPARE(logA.filter(u"Request done."_s),
             QStringList({u"Request done. Rq=8 Error=0"_s,
                          u"Request done. Rq=9 Error=%1"_s.arg(SmtpErrors::MessageAbandoned),
                          u"Request done. Rq=6 Error=0"_s}));
    // The end-of-data dot never went out for A.
    QVERIFY(!logA.contains(u"> ."_s));
    const QStringList logB = fileLines(m_run->LogFiles().at(1));
    QVERIFY(logB.contains(u"Request done. Rq=9 Error=0"_s));

    // Only list B's message arrived, with its attachment.
    QCOMPARE(m_server->messageCount(), 1);
    QCOMPARE(m_server->envelope(1).value(u"rcpt_tos"_s).toArray().size(), 1);
    // B's message carries the attachment's content, base64-encoded.
    QVERIFY(m_server->message(1).contains(QByteArray("hinnat").toBase64()));
}

void TestMailSendRun::resultPerRecipientAndOutcome()
{
    QVERIFY(startServer());
    // A refused recipient in the middle, and one the client cannot send; the rest get it.
    mailstore::saveList(m_db->engine(), u"A"_s,
                        {{QString(), u"a1@example.com"_s},
                         {QString(), u"bad1@example.com"_s},
                         {QString(), u"jäsen@example.com"_s},
                         {QString(), u"z9@example.com"_s}});
    addList(u"B"_s, u"b"_s, 2);
    addTemplate(u"T"_s, {u"A"_s, u"B"_s});
    makeRun();
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QVERIFY(m_run->Start(values(u"T"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(m_run->Completed());
    QVERIFY(!m_run->AllAccepted());

    const QList<MailListResult>& lists = m_run->ListResults();
    QCOMPARE(lists.size(), 2);
    QStringList outcomes;
    for (const SmtpRcptResult& r : lists.at(0).recipients)
        outcomes << u"%1 %2 %3"_s.arg(r.address).arg(int(r.outcome)).arg(r.code);
    // Outcome numbers as this data shows them: 1 accepted, 2 refused with the server's code, 0 not
    // sent with code 0.
    QCOMPARE(outcomes, QStringList({u"a1@example.com 1 0"_s, u"bad1@example.com 2 550"_s,
                                    u"jäsen@example.com 0 0"_s, u"z9@example.com 1 0"_s}));
    QCOMPARE(lists.at(0).recipients.at(1).reply, u"550 5.1.1 No such user"_s);
    QVERIFY(lists.at(0).recipients.at(2).reply.contains(u"outside ASCII"_s));
    QVERIFY(lists.at(1).allAccepted());
    // listsSent counts only B, whose every recipient was accepted. accepted is 4: a1 and z9 from
    // A, plus B's two.
    const MailRunTotals t = m_run->Totals();
    QCOMPARE(t.listsSent, 1);
    QCOMPARE(t.listsWithErrors, 1);
    QCOMPARE(t.refused, 1);
    QCOMPARE(t.notSent, 1);
    QCOMPARE(t.accepted, 4);

    // The message of A reached the two it could; the left-out address is named in A's log.
    QStringList rcptA;
    for (const auto& v : m_server->envelope(1).value(u"rcpt_tos"_s).toArray())
        rcptA << v.toString();
    // A's message still went to the two addresses the client could send.
    QCOMPARE(rcptA, QStringList({u"a1@example.com"_s, u"z9@example.com"_s}));
    const QStringList logA = fileLines(m_run->LogFiles().at(0));
    QCOMPARE(
        logA.filter(u"Recipient left out: Invalid e-mail address 'jäsen@example.com'"_s).size(), 1);

    // The closing lines stay as they were; the outcome is told where it is kept.
    QCOMPARE(m_run->LogLines().last(), u"*** Lähetys valmis  ***"_s);
    QCOMPARE(m_run->StatusText(), u"Lähetys valmis: listoja lähetetty 1/2, virheellisiä 1; "
                                  "vastaanottajia hylätty 1, lähettämättä 1"_s);
    // The short form of the same totals.
    QCOMPARE(m_run->InfoText(), u"Ok 1, virhe 1, hyl. 1"_s);
}

void TestMailSendRun::headersAsReadersSeeThem_data()
{
    // Names and subjects with letters outside ASCII, typographic quotes, the euro sign, and double
    // quotes or backslashes that need escaping in a quoted name.
    QTest::addColumn<QString>("fromName");
    QTest::addColumn<QString>("toName");
    QTest::addColumn<QString>("subject");
    QTest::newRow("plain names") << u"Kuntosali Oy"_s << u"Asiakkaat"_s << u"Tarjous"_s;
    QTest::newRow("Finnish letters") << u"Kuntosali Äijä Oy"_s << u"Jäsenet"_s << u"Kevät"_s;
    QTest::newRow("euro, quotation marks and Š")
        << u"Šakki “Ässä”"_s << u"Kerho €"_s << u"“Šakki” 5 €"_s;
    QTest::newRow("double quote and backslash in the names")
        << u"Sali \"Voima\" \\ Oy"_s << u"A\\B \"C\""_s << u"Tarjous"_s;
    QTest::newRow("double quote with letters outside ASCII")
        << u"Äijä \"Voima\""_s << u"Ö\\"_s << u"Tarjous"_s;
}

void TestMailSendRun::headersAsReadersSeeThem()
{
    QFETCH(QString, fromName);
    QFETCH(QString, toName);
    QFETCH(QString, subject);
    QVERIFY(startServer());
    addList(u"A"_s, u"a"_s, 1);
    addTemplate(u"T"_s, {u"A"_s});
    makeRun();
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    MailSendValues v = values(u"T"_s);
    v.fromName = fromName;
    v.toName = toName;
    v.subject = subject;
    QVERIFY(m_run->Start(v));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QVERIFY(m_run->AllAccepted());
    QCOMPARE(m_server->envelope(1).value(u"mail_from"_s).toString(), u"posti@sali.example"_s);

    const QByteArray raw = m_server->message(1);
    // The header ends at the first blank line.
    const QByteArray header = raw.left(raw.indexOf("\r\n\r\n"));
    // Every header byte must be ASCII, so any other letter must have been encoded.
    for (char ch : header)
        QVERIFY2(uchar(ch) < 0x80, header.constData());
    // Python's header registry reads each address header back to the name as typed.
    const QString script =
        u"import email, email.policy, sys\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "m = email.message_from_bytes(data, policy=email.policy.default)\n"
        "raw = email.message_from_bytes(data, policy=email.policy.compat32)\n"
        "for name in ('From', 'To', 'Return-Path', 'Sender'):\n"
        "    value = raw[name].replace('\\r', '').replace('\\n', '')\n"
        "    h = email.policy.default.header_factory('To', value)\n"
        "    a = h.addresses[0]\n"
        "    sys.stdout.buffer.write((a.display_name + '|' + a.addr_spec + '\\n').encode())\n"
        "sys.stdout.buffer.write((str(m['Subject']) + '\\n').encode())\n"_s;
    // Python's email package reads the saved message and prints the display name and address of
    // From, To, Return-Path and Sender, then the decoded subject; nothing may go to stderr.
    QProcess p;
    p.start(SmtpTestServer::python(), {u"-c"_s, script, m_server->messagePath(1)});
    QVERIFY(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.isEmpty(), qPrintable(QString::fromLatin1(header) + u'\n' + err));
    const QStringList got = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    const QString from = fromName + u"|posti@sali.example"_s;
    // To must show the group name; From, Return-Path and Sender must all show the sender's name,
    // each exactly as typed.
    QCOMPARE(got.mid(0, 5),
             QStringList({from, toName + u"|posti@sali.example"_s, from, from, subject}));
}

void TestMailSendRun::logFileThatCannotBeWrittenStopsTheRun()
{
    QVERIFY(startServer());
    addList(u"A"_s, u"a"_s, 1);
    addList(u"B"_s, u"b"_s, 1);
    addTemplate(u"T"_s, {u"A"_s, u"B"_s});
    makeRun();
    // A "directory" that is a file: nothing can be created in it.
    const QString notADir = m_root->path() + u"/tiedosto"_s;
    {
        QFile f(notADir);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The log folder points inside a regular file, so the log file cannot be created.
    m_run->setLogDir(notADir + u'/');
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QSignalSpy failed(m_run.get(), &TMailSendRun::failed);
    QVERIFY(m_run->Start(values(u"T"_s)));
    // A's message goes out first; the failure to write its log ends the run through failed.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 60000);
    QVERIFY2(failed.first().first().toString().startsWith(u"Lokitiedoston "_s + notADir),
             qPrintable(failed.first().first().toString()));
    QVERIFY(m_run->LastError());
    QVERIFY(m_run->LogLines().last().startsWith(u"*** Lähetys keskeytyi: Lokitiedoston "_s));
    QVERIFY(!m_run->Busy());
    QTest::qWait(300);
    QCOMPARE(finished.size(), 0);
    // A's message arrived, and B never connected.
    QCOMPARE(m_server->messageCount(), 1); // B was not sent
    QCOMPARE(m_server->connectionCount(), 1);
    // The status counts A as sent before the failure.
    QVERIFY(m_run->StatusText().startsWith(u"Lähetys keskeytyi: listoja lähetetty 1/2"_s));
}

void TestMailSendRun::pauseBetweenTheListsConnections()
{
    QVERIFY(startServer());
    addList(u"A"_s, u"a"_s, 1);
    addList(u"B"_s, u"b"_s, 1);
    addTemplate(u"T"_s, {u"A"_s, u"B"_s});
    makeRun(u"100"_s, u"2"_s);
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QVERIFY(m_run->Start(values(u"T"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    // From the QUIT of A (before which no pause can begin) to B's connection, on the server's
    // clock: at least the seconds set.
    const double quitA = m_server->connectionTimes(1).value(u"quit"_s);
    const double startB = m_server->connectionTimes(2).value(u"start"_s);
    QVERIFY(quitA > 0 && startB > 0);
    // The pause was set to 2 seconds.
    QVERIFY2(startB - quitA >= 2.0, qPrintable(u"%1 s"_s.arg(startB - quitA)));
}

void TestMailSendRun::connectionClosedDuringOpenStopsTheRun()
{
    // The server drops the connection when HELO arrives.
    QVERIFY(startServer({u"drop-at-helo"_s}));
    addList(u"A"_s, u"a"_s, 2);
    addList(u"B"_s, u"b"_s, 1);
    addTemplate(u"T"_s, {u"A"_s, u"B"_s});
    makeRun();
    QSignalSpy failed(m_run.get(), &TMailSendRun::failed);
    QVERIFY(m_run->Start(values(u"T"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
    QCOMPARE(failed.first().first().toString(), u"SMTP component not connected"_s);
    QCOMPARE(m_run->LogLines().filter(u"Request done."_s),
             QStringList({u"Request done. Rq=8 Error=10004"_s}));
    QVERIFY(!m_run->Busy());
    QVERIFY(logFilesOnDisk().isEmpty());
    QTest::qWait(200);
    QCOMPARE(m_server->connectionCount(), 1);
    const MailListResult& a = m_run->ListResults().at(0);
    // Both of A's recipients are marked not sent, with the run's failure text as their reply.
    QCOMPARE(a.count(SmtpRcptResult::NotSent), 2);
    QCOMPARE(a.recipients.at(0).reply, u"SMTP component not connected"_s);
    // B was never reached.
    QVERIFY(!m_run->ListResults().at(1).reached);
}

void TestMailSendRun::stopInAnyState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("files");    // log files written in all
    QTest::addColumn<int>("messages"); // messages the server accepted
    // Connections made: a stop while the host is looked up comes before the connection.
    QTest::addColumn<int>("connections");
    // Even a stop while opening leaves A's log file, though no connection was made.
    QTest::newRow("opening") << int(TMailSendRun::State::Opening) << 1 << 0 << 0;
    QTest::newRow("sending") << int(TMailSendRun::State::Sending) << 1 << 0 << 1;
    QTest::newRow("closing") << int(TMailSendRun::State::Closing) << 1 << 1 << 1;
    QTest::newRow("pausing") << int(TMailSendRun::State::Pausing) << 1 << 1 << 1;
}

void TestMailSendRun::stopInAnyState()
{
    QFETCH(int, state);
    QFETCH(int, files);
    QFETCH(int, messages);
    QFETCH(int, connections);
    QVERIFY(startServer({u"slow"_s}));
    addList(u"A"_s, u"a"_s, 2);
    addList(u"B"_s, u"b"_s, 1);
    addTemplate(u"T"_s, {u"A"_s, u"B"_s});
    // A pause of 60 seconds leaves the Pausing row time to stop before B.
    makeRun(u"100"_s, u"60"_s);
    // Stopped from the event loop, as a button click would.
    const auto stopper = connect(m_run.get(), &TMailSendRun::stateChanged, this, [&] {
        if (int(m_run->GetState()) == state)
            QMetaObject::invokeMethod(
                m_run.get(), [&] { QVERIFY(m_run->Stop()); }, Qt::QueuedConnection);
    });
    QSignalSpy stopped(m_run.get(), &TMailSendRun::stopped);
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QVERIFY(m_run->Start(values(u"T"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 30000);
    QVERIFY(m_run->Stopped());
    QVERIFY(!m_run->Busy());
    // A second Stop answers false once the run has stopped.
    QVERIFY(!m_run->Stop());
    QCOMPARE(m_run->LogLines().last(), u"*** Lähetys keskeytetty ***"_s);
    QVERIFY(!m_run->SmtpCli()->Connected());
    // The client is back in its ready state, so the same run can start again below.
    QCOMPARE(m_run->SmtpCli()->State(), smtpReady);

    const QStringList onDisk = logFilesOnDisk();
    QCOMPARE(onDisk.size(), files);
    const QStringList log = fileLines(m_logDir + onDisk.first());
    // Stopped during the pause, A's file was already closed with Rq=6; in every other state the
    // stop line ends the file.
    if (state == int(TMailSendRun::State::Pausing))
        QCOMPARE(log.last(), u"Request done. Rq=6 Error=0"_s);
    else
        QCOMPARE(log.last(), u"*** Lähetys keskeytetty ***"_s);

    // Nothing more happens: no completion, no next list, no further file.
    QTest::qWait(1000);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(m_server->connectionCount(), connections);
    QCOMPARE(m_server->messageCount(), messages);
    QCOMPARE(logFilesOnDisk().size(), files);
    const MailRunTotals t = m_run->Totals();
    QCOMPARE(t.listsNotReached, 1);
    // If A's message got through, both recipients are accepted; otherwise both stay pending and
    // none count as not sent.
    QCOMPARE(t.accepted, messages ? 2 : 0);
    QCOMPARE(t.notSent, 0);
    QCOMPARE(t.pending, messages ? 0 : 2);
    QVERIFY2(m_run->StatusText().startsWith(u"Lähetys keskeytetty: "_s),
             qPrintable(m_run->StatusText()));

    // The next run starts as usual.
    disconnect(stopper);
    // Without this the second run would also wait 60 seconds; the new value reaches the run
    // through its source.
    m_pause = u"0"_s;
    QVERIFY(m_run->Start(values(u"T"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QVERIFY(m_run->AllAccepted());
    QCOMPARE(m_server->messageCount(), messages + 2);
}

QHash<QString, int> TestMailSendRun::deliveries() const
{
    // Counts over every message's envelope; lower case makes letter-case variants one address.
    QHash<QString, int> out;
    for (int n = 1; n <= m_server->messageCount(); ++n) {
        for (const auto& v : m_server->envelope(n).value(u"rcpt_tos"_s).toArray())
            ++out[v.toString().toLower()];
    }
    return out;
}

void TestMailSendRun::recipientLimitsAndRefusals_data()
{
    struct Row
    {
        const char* name;
        QStringList modes;
        int count;               // addresses of list A: a000@example.com, a001@...
        int maxRcpt;             // MaxRcptPerMessage
        QList<int> messageSizes; // recipients of each message that arrived, in order
        QStringList refused;     // addresses refused for good
        bool pipelined = false;  // over STARTTLS with PIPELINING: every RCPT TO at once
        bool retry = false;      // one retry pass after a short wait
        QString maxCount = u"100"_s;
    };
    // Worked cases: 10 addresses at 4 per message go as 4, 4, 2. When MaxRcptPerMessage and
    // MaxCount differ, the smaller wins: 7 addresses at 2 against 3 give 2, 2, 2, 1, and at 5
    // against 3 give 3, 3, 1. Pipelined with 452 at the 3rd RCPT and 550 at the 7th, all ten go at
    // once: a002 waits, a006 is refused, 8 go in the first message and a002 in the second.
    const Row rows[] = {
        {.name = "452 at the 3rd RCPT, 550 at the 7th",
         .modes = {u"rcpt452=3"_s, u"rcpt550=7"_s},
         .count = 10,
         .maxRcpt = 0,
         // 1st message a000, a001; then a002 again (4th RCPT) to a009, a005 refused (7th).
         .messageSizes = {2, 7},
         .refused = {u"a005@example.com"_s}},
        {.name = "at most 4 recipients per message",
         .modes = {},
         .count = 10,
         .maxRcpt = 4,
         .messageSizes = {4, 4, 2},
         .refused = {}},
        {.name = "last recipient refused: the others in a further message",
         .modes = {u"rcpt550=4"_s},
         .count = 4,
         .maxRcpt = 0,
         .messageSizes = {3},
         .refused = {u"a003@example.com"_s}},
        {.name = "452 to the first RCPT of a message: the rest wait",
         .modes = {u"rcpt452=3"_s},
         .count = 4,
         .maxRcpt = 2,
         // a000, a001; then a002 gets 452 with nothing taken: the pass ends with two pending.
         .messageSizes = {2},
         .refused = {}},
        // The server took a002 and a003 after refusing a001 for the limit: they are in the
        // first message and only a001 goes in the second.
        {.name = "pipelined: 452 at the 2nd RCPT",
         .modes = {u"rcpt452=2"_s},
         .count = 4,
         .maxRcpt = 0,
         .messageSizes = {3, 1},
         .refused = {},
         .pipelined = true},
        {.name = "pipelined: 452 at the 3rd RCPT, 550 at the 7th",
         .modes = {u"rcpt452=3"_s, u"rcpt550=7"_s},
         .count = 10,
         .maxRcpt = 0,
         .messageSizes = {8, 1},
         .refused = {u"a006@example.com"_s},
         .pipelined = true},
        // A full mailbox refuses its own recipient for now; the rest of the list goes on.
        {.name = "452 4.2.2 to the 2nd RCPT",
         .modes = {u"full452=2"_s},
         .count = 4,
         .maxRcpt = 0,
         .messageSizes = {3},
         .refused = {}},
        {.name = "pipelined: 452 4.2.2 to the 2nd RCPT",
         .modes = {u"full452=2"_s},
         .count = 4,
         .maxRcpt = 0,
         .messageSizes = {3},
         .refused = {},
         .pipelined = true},
        {.name = "450 to the 2nd RCPT: sent once on the retry",
         .modes = {u"rcpt450=2"_s},
         .count = 3,
         .maxRcpt = 0,
         .messageSizes = {2, 1},
         .refused = {},
         .retry = true},
        {.name = "451 to the 2nd RCPT: sent once on the retry",
         .modes = {u"rcpt451=2"_s},
         .count = 3,
         .maxRcpt = 0,
         .messageSizes = {2, 1},
         .refused = {},
         .retry = true},
        {.name = "a list longer than MaxCount: the rest in further messages",
         .modes = {},
         .count = 7,
         .maxRcpt = 0,
         .messageSizes = {3, 3, 1},
         .refused = {},
         .maxCount = u"3"_s},
        {.name = "MaxRcptPerMessage below MaxCount wins",
         .modes = {},
         .count = 7,
         .maxRcpt = 2,
         .messageSizes = {2, 2, 2, 1},
         .refused = {},
         .maxCount = u"3"_s},
        {.name = "MaxCount below MaxRcptPerMessage wins",
         .modes = {},
         .count = 7,
         .maxRcpt = 5,
         .messageSizes = {3, 3, 1},
         .refused = {},
         .maxCount = u"3"_s},
    };
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("maxRcpt");
    QTest::addColumn<QList<int>>("messageSizes");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<bool>("pipelined");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<QString>("maxCount");
    // Each row is added under its own name.
    for (const Row& r : rows)
        QTest::newRow(r.name) << r.modes << r.count << r.maxRcpt << r.messageSizes << r.refused
                              << r.pipelined << r.retry << r.maxCount;
}

// Whatever the server says about the number of recipients, every address is sent at most once,
// the refused ones never, and the ledger holds what became of each.
void TestMailSendRun::recipientLimitsAndRefusals()
{
    QFETCH(QStringList, modes);
    QFETCH(int, count);
    QFETCH(int, maxRcpt);
    QFETCH(QList<int>, messageSizes);
    QFETCH(QStringList, refused);
    QFETCH(bool, pipelined);
    QFETCH(bool, retry);
    // PIPELINING is used only over STARTTLS, so both modes go together, and useTls below turns TLS
    // on in the client.
    if (pipelined)
        modes << u"starttls"_s << u"pipelining"_s;
    QFETCH(QString, maxCount);
    QVERIFY(startServer(modes));
    QList<MailListMember> members;
    for (int i = 0; i < count; ++i)
        members.append({QString(), u"a%1@example.com"_s.arg(i, 3, 10, QChar(u'0'))});
    mailstore::saveList(m_db->engine(), u"A"_s, members);
    addTemplate(u"T"_s, {u"A"_s});
    makeRun(maxCount);
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    MailSendValues v = values(u"T"_s);
    v.maxRcptPerMessage = maxRcpt;
    if (pipelined)
        useTls(v);
    if (retry)
        v.retryWaits = {300};
    QVERIFY(m_run->Start(v));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);

    QList<int> sizes;
    for (int n = 1; n <= m_server->messageCount(); ++n)
        sizes << int(m_server->envelope(n).value(u"rcpt_tos"_s).toArray().size());
    QCOMPARE(sizes, messageSizes);
    if (pipelined)
        QVERIFY(m_run->SmtpCli()->Extensions().contains(u"PIPELINING"_s));
    // Further messages go on the same connection; a retry pass makes one more.
    QCOMPARE(m_server->connectionCount(), retry ? 2 : 1);
    const QHash<QString, int> got = deliveries();
    int delivered = 0;
    for (auto it = got.begin(); it != got.end(); ++it) {
        // Every delivered address arrives exactly once and none of them was refused.
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
        QVERIFY2(!refused.contains(it.key()), qPrintable(it.key()));
        ++delivered;
    }

    // One ledger row per member for this run and list: refused with a 550 reply, accepted if
    // delivered, otherwise pending.
    SendLedger ledger(m_db->engine());
    const QList<LedgerRecipient> rows = ledger.recipients(m_run->RunId(), u"A"_s);
    QCOMPARE(rows.size(), count);
    int pending = 0;
    for (const LedgerRecipient& r : rows) {
        if (refused.contains(r.address)) {
            QCOMPARE(r.state, SendLedger::Refused);
            QVERIFY2(r.reply.startsWith(u"550 "_s), qPrintable(r.reply));
        } else if (got.contains(r.address)) {
            QCOMPARE(r.state, SendLedger::Accepted);
        } else {
            QCOMPARE(r.state, SendLedger::Pending);
            ++pending;
        }
    }
    // Every member falls in exactly one of the three groups.
    QCOMPARE(delivered + int(refused.size()) + pending, count);
    const MailRunTotals t = m_run->Totals();
    QCOMPARE(t.accepted, delivered);
    QCOMPARE(t.refused, int(refused.size()));
    QCOMPARE(t.pending, pending);
    // finished is true only when nothing was refused and nothing is left pending.
    QCOMPARE(finished.first().first().toBool(), refused.isEmpty() && pending == 0);
}

// A 421 greeting is temporary: the list waits while the others go, and gets through on the
// retry after the wait, each recipient once.
void TestMailSendRun::databaseRestartBetweenLists_data()
{
    // Whether a second connection takes the run's advisory lock after the restart.
    QTest::addColumn<bool>("takenElsewhere");
    QTest::newRow("the run takes its hold again") << false;
    QTest::newRow("another workstation took the run") << true;
}

// The PostgreSQL server restarts while the run waits between its lists, and the session lock
// that held the run goes with the session: before its next message the run reconnects and takes
// it again, or stops with the rest pending when another workstation has taken it meanwhile.
void TestMailSendRun::databaseRestartBetweenLists()
{
    QFETCH(bool, takenElsewhere);
    if (!m_db->isPostgres())
        QSKIP("SQLite has no server that could restart");
    QVERIFY(startServer());
    addList(u"A"_s, u"a"_s, 3);
    addList(u"B"_s, u"b"_s, 2);
    addTemplate(u"T"_s, {u"A"_s, u"B"_s});
    makeRun(u"100"_s, u"1"_s);
    // A second connection that finds and takes the lock and reads the ledger at the end.
    const std::unique_ptr<TDbEng> other = m_db->openSecond();
    bool restarted = false;
    QString why;
    connect(m_run.get(), &TMailSendRun::stateChanged, this, [&] {
        // Acts only at the first pause: A has been sent and B waits.
        if (restarted || m_run->GetState() != TMailSendRun::State::Pausing)
            return;
        restarted = true;
        // The run's lock as the server shows it, to take the same one from elsewhere.
        QVariant lockClass;
        {
            QSqlQuery q(other->Database());
            // The run's advisory lock is found by objid equal to the run id; its classid is kept
            // so the same two-key lock can be asked for from the other connection.
            q.prepare(u"SELECT classid FROM pg_locks WHERE locktype = 'advisory' AND objid = ? "
                      "AND granted"_s);
            q.addBindValue(m_run->RunId());
            if (q.exec() && q.next())
                lockClass = q.value(0);
        }
        if (!lockClass.isValid()) {
            why = u"the run holds no lock"_s;
            return;
        }
        // restartPgServer puts its reason in why on failure, and the check on why after the run
        // fails the test.
        if (!testenv::restartPgServer(&why))
            return;
        // The second connection's session also ended with the restart.
        other->Reconnect();
        if (takenElsewhere) {
            QSqlQuery q(other->Database());
            q.prepare(u"SELECT pg_try_advisory_lock(?, ?)"_s);
            q.addBindValue(lockClass);
            q.addBindValue(m_run->RunId());
            // pg_try_advisory_lock answers true only if it was granted; the run's session ended
            // with the restart, so the lock is free to take.
            if (!q.exec() || !q.next() || !q.value(0).toBool())
                why = u"the lock could not be taken elsewhere"_s;
        }
    });
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QSignalSpy failed(m_run.get(), &TMailSendRun::failed);
    QVERIFY(m_run->Start(values(u"T"_s)));
    // Either signal ends the wait; the rows below decide which one is expected.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size() + failed.size(), 1, 60000);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(restarted);

    SendLedger ledger(other.get());
    LedgerRun run;
    QVERIFY(ledger.loadRun(m_run->RunId(), &run));
    if (takenElsewhere) {
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.first().first().toString().contains(TMailSendRun::HoldLostText()),
                 qPrintable(failed.first().first().toString()));
        // Only A's message went out: its 3 recipients are accepted and B's 2 stay pending.
        QCOMPARE(m_server->messageCount(), 1); // A only
        QCOMPARE(m_run->Totals().pending, 2);
        QCOMPARE(run.accepted, 3);
    } else {
        QCOMPARE(finished.size(), 1);
        QVERIFY(finished.first().first().toBool());
        QCOMPARE(m_server->messageCount(), 2);
        // All 3 + 2 recipients are accepted.
        QCOMPARE(run.accepted, 5);
        QCOMPARE(run.pending, 0);
    }
}

void TestMailSendRun::temporaryRefusalRetriedAfterAWait()
{
    // The server answers the first connection's greeting with 421.
    QVERIFY(startServer({u"greet421=1"_s}));
    addList(u"A"_s, u"a"_s, 3);
    addList(u"B"_s, u"b"_s, 2);
    addTemplate(u"T"_s, {u"A"_s, u"B"_s});
    makeRun();
    QStringList waitLines;
    connect(m_run.get(), &TMailSendRun::logLineAdded, this, [&](const QString& line) {
        if (line.startsWith(u"***ODOTA"_s) && line.contains(u"uudelleen"_s))
            waitLines << line;
    });
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    MailSendValues v = values(u"T"_s);
    v.retryWaits = {300, 300, 300};
    QVERIFY(m_run->Start(v));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished.first().first().toBool(), true);
    // One wait line, for A only: 300 ms shows as 0.005 min.
    QCOMPARE(waitLines, QStringList({u"***ODOTA 0.005 min, sitten yritetään uudelleen: A ***"_s}));
    // A is refused at its greeting, B goes, then A is retried after the wait.
    QCOMPARE(m_server->connectionCount(), 3); // A refused, B, A again
    QCOMPARE(m_server->messageCount(), 2);
    // B's message arrived first.
    QCOMPARE(m_server->envelope(1).value(u"rcpt_tos"_s).toArray().first().toString(),
             u"b000@example.com"_s);
    const QHash<QString, int> got = deliveries();
    QCOMPARE(got.size(), 5);
    for (int n : got)
        QCOMPARE(n, 1);
    SendLedger ledger(m_db->engine());
    LedgerRun run;
    QVERIFY(ledger.loadRun(m_run->RunId(), &run));
    // The stored run is marked as ended, with no recipient pending.
    QVERIFY(run.endedState);
    QCOMPARE(run.accepted, 5);
    QCOMPARE(run.pending, 0);
}

void TestMailSendRun::unwritableLedgerStopsBeforeData_data()
{
    QTest::addColumn<bool>("pipelined");
    QTest::newRow("one RCPT TO at a time") << false;
    QTest::newRow("pipelined") << true;
}

// The refusal of bad@ cannot be written (another connection holds the database longer than
// the busy time-out, and lets go just after): the message must not go, nobody may be stored as
// refused for it, and a resume reaches everyone once.
void TestMailSendRun::unwritableLedgerStopsBeforeData()
{
    QFETCH(bool, pipelined);
    if (m_db->isPostgres())
        QSKIP("the busy time-out that gives up on a locked database is SQLite's");
    QStringList modes;
    if (pipelined)
        modes << u"starttls"_s << u"pipelining"_s;
    QVERIFY(startServer(modes));
    mailstore::saveList(m_db->engine(), u"A"_s,
                        {{QString(), u"a@example.com"_s},
                         {QString(), u"bad@example.com"_s},
                         {QString(), u"c@example.com"_s}});
    addTemplate(u"T"_s, {u"A"_s});
    makeRun();
    const std::unique_ptr<TDbEng> other = m_db->openSecond();
    // A query on the second connection: BEGIN EXCLUSIVE when MAIL FROM is logged, ROLLBACK once
    // the message's Rq=9 is logged, so the ledger write in between finds the database locked.
    QSqlQuery lock(other->Database());
    bool locked = false;
    bool released = false;
    connect(m_run.get(), &TMailSendRun::logLineAdded, this, [&](const QString& line) {
        if (!locked && line.startsWith(u"> MAIL FROM"_s))
            locked = lock.exec(u"BEGIN EXCLUSIVE"_s);
        else if (locked && !released && line.startsWith(u"Request done. Rq=9"_s))
            released = lock.exec(u"ROLLBACK"_s);
    });
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QSignalSpy failed(m_run.get(), &TMailSendRun::failed);
    MailSendValues v = values(u"T"_s);
    if (pipelined)
        useTls(v);
    QVERIFY(m_run->Start(v));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 60000);
    QVERIFY2(locked, qPrintable(lock.lastError().text()));
    QVERIFY2(released, qPrintable(lock.lastError().text()));
    QCOMPARE(finished.size(), 0);
    // Our own failure, not a reply code of the server.
    QCOMPARE(m_run->LogLines().filter(u"Request done. Rq=9"_s),
             QStringList({u"Request done. Rq=9 Error=%1"_s.arg(SmtpErrors::ClientFault)}));
    // Waits for the server to see the connection end before checking its commands.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->connectionTimes(1).contains(u"end"_s), 10000);
    QVERIFY2(!m_server->commands(1).contains(u"DATA"_s),
             qPrintable(m_server->commands(1).join(u'\n')));
    QCOMPARE(m_server->messageCount(), 0);
    const qint64 runId = m_run->RunId();
    {
        SendLedger ledger(m_db->engine());
        for (const LedgerRecipient& r : ledger.recipients(runId, u"A"_s))
            QVERIFY2(r.state == SendLedger::Pending, qPrintable(r.address + u' ' + r.state));
    }

    // A new run object continues the stored run by its id.
    makeRun();
    QSignalSpy resumed(m_run.get(), &TMailSendRun::finished);
    QVERIFY(m_run->Resume(runId, v, false));
    QTRY_COMPARE_WITH_TIMEOUT(resumed.size(), 1, 60000);
    const QHash<QString, int> got = deliveries();
    QCOMPARE(got.size(), 2);
    QCOMPARE(got.value(u"a@example.com"_s), 1);
    QCOMPARE(got.value(u"c@example.com"_s), 1);
    SendLedger ledger(m_db->engine());
    QStringList states;
    for (const LedgerRecipient& r : ledger.recipients(runId, u"A"_s))
        states << r.address + u' ' + r.state;
    states.sort();
    // After the resume, a@ and c@ have each arrived once and bad@ is stored as refused.
    QCOMPARE(states, QStringList({u"a@example.com "_s + SendLedger::Accepted,
                                  u"bad@example.com "_s + SendLedger::Refused,
                                  u"c@example.com "_s + SendLedger::Accepted}));
}

void TestMailSendRun::oneCopyPerAddress_data()
{
    QTest::addColumn<bool>("oneCopy");
    QTest::newRow("one copy per address") << true;
    QTest::newRow("every list its own copy") << false;
}

// Two lists share ten addresses (in another letter case in the second list).
void TestMailSendRun::oneCopyPerAddress()
{
    QFETCH(bool, oneCopy);
    QVERIFY(startServer());
    QList<MailListMember> a, b;
    // Ten addresses shared in another letter case, and five of each list's own.
    for (int i = 0; i < 10; ++i) {
        a.append({QString(), u"yhteinen%1@example.com"_s.arg(i)});
        b.append({QString(), u"Yhteinen%1@Example.com"_s.arg(i)});
    }
    for (int i = 0; i < 5; ++i) {
        a.append({QString(), u"vain-a%1@example.com"_s.arg(i)});
        b.append({QString(), u"vain-b%1@example.com"_s.arg(i)});
    }
    mailstore::saveList(m_db->engine(), u"A"_s, a);
    mailstore::saveList(m_db->engine(), u"B"_s, b);
    addTemplate(u"T"_s, {u"A"_s, u"B"_s});
    makeRun();
    QStringList lines;
    connect(m_run.get(), &TMailSendRun::logLineAdded, this,
            [&](const QString& line) { lines << line; });
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    MailSendValues v = values(u"T"_s);
    v.oneCopyPerAddress = oneCopy;
    QVERIFY(m_run->Start(v));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished.first().first().toBool(), true);

    const QHash<QString, int> got = deliveries();
    // 20 distinct addresses in lower case: 10 shared, 5 only in A, 5 only in B.
    QCOMPARE(got.size(), 20);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(got.value(u"yhteinen%1@example.com"_s.arg(i)), oneCopy ? 1 : 2);
    // B's message holds only its own 5 addresses when shared ones are skipped, otherwise all 15.
    QCOMPARE(m_server->envelope(2).value(u"rcpt_tos"_s).toArray().size(), oneCopy ? 5 : 15);
    if (oneCopy) {
        QVERIFY(
            lines.contains(u"Lista A: 15 vastaanottajaa, jo lähetetty aiemman listan mukana 0"_s));
        QVERIFY(
            lines.contains(u"Lista B: 5 vastaanottajaa, jo lähetetty aiemman listan mukana 10"_s));
        QVERIFY(lines.filter(u"Useammalla listalla"_s).isEmpty());
    } else {
        QVERIFY(lines.filter(u"jo lähetetty aiemman listan mukana"_s).isEmpty());
        // With a copy per list, the run logs how many addresses are on more than one list.
        QVERIFY(lines.contains(u"Useammalla listalla olevia osoitteita: 10"_s));
    }
}

// The log holds every recipient and the message: under umask 022 others get nothing, and the
// group only in a log folder shared with one.
void TestMailSendRun::logFileLeavesNothingToOthers_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    // A folder 0755 gives a file 0600; a setgid group folder 02770 gives 0640.
    QTest::newRow("own folder") << 0755 << 0600;
    QTest::newRow("group-shared folder") << 02770 << 0640;
}

void TestMailSendRun::logFileLeavesNothingToOthers()
{
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    // umask 022 makes the file's mode depend on the run and the folder alone; the earlier mask is
    // restored after the run.
    const mode_t before = ::umask(022);
    QCOMPARE(::chmod(QFile::encodeName(m_logDir).constData(), mode_t(folderMode)), 0);
    QVERIFY(startServer());
    addList(u"A"_s, u"a"_s, 1);
    addTemplate(u"T"_s, {u"A"_s});
    makeRun();
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QVERIFY(m_run->Start(values(u"T"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    ::umask(before);

    QCOMPARE(m_run->LogFiles().size(), 1);
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(m_run->LogFiles().first()).constData(), &st), 0);
    // Only the permission bits are compared, in octal, so a mismatch prints as a mode.
    QCOMPARE(QString::number(st.st_mode & 07777, 8), QString::number(fileMode, 8));
}

void TestMailSendRun::permissionLookedUpWhenSent_data()
{
    // %1 receives customer 2's AsNo through PadAsNo.
    QTest::addColumn<QString>("change"); // SQL run on the register after the list was built
    QTest::addColumn<QString>("why");    // the log line's reason; empty: nobody left out
    QTest::newRow("permission withdrawn")
        << u"UPDATE ASIAKAS SET SaakoMarkkinoida = 2 WHERE AsNo = '%1'"_s
        << u"on kieltänyt markkinoinnin"_s;
    QTest::newRow("customer gone")
        << u"DELETE FROM ASIAKAS WHERE AsNo = '%1'"_s << u"ei enää ole"_s;
    // Permission 1 or null still sends, while 2 or a deleted customer leaves the address out.
    QTest::newRow("permission given again")
        << u"UPDATE ASIAKAS SET SaakoMarkkinoida = 1 WHERE AsNo = '%1'"_s << QString();
    QTest::newRow("permission unset") << u"UPDATE ASIAKAS SET SaakoMarkkinoida = NULL WHERE "
                                         "AsNo = '%1'"_s
                                      << QString();
}

// A list built from the register, then the register changes: the customer's permission at send
// time decides. A row typed by hand is sent as ever.
void TestMailSendRun::permissionLookedUpWhenSent()
{
    QFETCH(QString, change);
    QFETCH(QString, why);
    QVERIFY(startServer());
    TDbEng* db = m_db->engine();
    {
        TDbTransaction tx(*db);
        TBulkInsert cust(*db, u"ASIAKAS"_s);
        // Three customers in group M with permission 1, which is the last value of each row.
        for (int i = 1; i <= 3; ++i)
            cust.Add({PadAsNo(QString::number(i)), u"M"_s, u"Asiakas %1"_s.arg(i), QString(),
                      QString(), QString(), QString(), QString(), QString(), PadAsNo(QString()),
                      QString(), QString(), QVariant(), QVariant(), QString(),
                      u"c%1@example.com"_s.arg(i), QVariant(), QVariant(), 1});
        cust.Flush();
        tx.Commit();
    }
    ListFilter f;
    f.group = u"M"_s;
    const ListBuildResult built = listbuild::build(db, f);
    QCOMPARE(built.members.size(), 3);
    QVERIFY(listbuild::save(db, {u"A"_s}, built.members, 100, false).isEmpty());
    // A hand-made row of the same list has no customer to ask.
    QList<MailListMember> rows = mailstore::listMembers(db, u"A"_s, 100);
    QCOMPARE(rows.at(1).customer, PadAsNo(u"2"_s));
    rows.append({u"Käsin"_s, u"kasin@example.com"_s});
    mailstore::saveList(db, u"A"_s, rows);
    QCOMPARE(mailstore::listMembers(db, u"A"_s, 100).at(1).customer, PadAsNo(u"2"_s));
    addTemplate(u"T"_s, {u"A"_s});
    QSqlQuery q(db->Database());
    // The register changes after the list was built.
    QVERIFY2(q.exec(change.arg(PadAsNo(u"2"_s))), qPrintable(q.lastError().text()));

    makeRun();
    QStringList log;
    connect(m_run.get(), &TMailSendRun::logLineAdded, this,
            [&log](const QString& line) { log << line; });
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QVERIFY(m_run->Start(values(u"T"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);

    const QHash<QString, int> got = deliveries();
    const bool leftOut = !why.isEmpty();
    QCOMPARE(got.value(u"c2@example.com"_s), leftOut ? 0 : 1);
    for (const QString& a : {u"c1@example.com"_s, u"c3@example.com"_s, u"kasin@example.com"_s})
        QVERIFY2(got.value(a) == 1, qPrintable(a));
    const QStringList lines = log.filter(u"Jätetty pois: c2@example.com (lista A): asiakas"_s);
    QCOMPARE(lines.size(), leftOut ? 1 : 0);
    if (leftOut)
        QVERIFY2(lines.first().endsWith(why), qPrintable(lines.first()));
    // The left-out address is counted for its list and in the run's totals.
    QCOMPARE(m_run->ListResults().first().withdrawn, leftOut ? 1 : 0);
    QCOMPARE(m_run->Totals().withdrawn, leftOut ? 1 : 0);
    // The ledger keeps each row's customer; the one left out is not pending.
    SendLedger ledger(db);
    for (const LedgerRecipient& r : ledger.recipients(m_run->RunId(), u"A"_s)) {
        QCOMPARE(r.state, SendLedger::Accepted);
        QCOMPARE(r.customer.isEmpty(), r.address == u"kasin@example.com"_s);
    }
    // The run leaves nothing unfinished in the ledger.
    QVERIFY(ledger.unfinishedRuns().isEmpty());
}

// A run stored with another server continues on the one configured now, with today's
// credentials, and says so.
void TestMailSendRun::resumeGoesToTheConfiguredServer()
{
    QVERIFY(startServer());
    addList(u"A"_s, u"a"_s, 2);
    SendLedger ledger(m_db->engine());
    LedgerRun stored;
    stored.templateId = u"T"_s;
    stored.subject = u"Aihe"_s;
    stored.text = u"Teksti"_s;
    stored.reply = u"posti@sali.example"_s;
    stored.server = u"127.0.0.1:1"_s; // nothing listens there
    stored.security = u"None"_s;
    stored.started = QDateTime::currentDateTime();
    stored.lists = {u"A"_s};
    const qint64 id = ledger.beginRun(stored);
    // Released, so the resume below can hold it.
    ledger.releaseRun(id);

    makeRun();
    QStringList log;
    connect(m_run.get(), &TMailSendRun::logLineAdded, this,
            [&log](const QString& line) { log << line; });
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    // Resume sends through the server in the values, not the one stored with the run.
    QVERIFY(m_run->Resume(id, values(u"T"_s), false));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QVERIFY(m_run->AllAccepted());
    QCOMPARE(m_server->messageCount(), 1);
    QCOMPARE(m_server->envelope(1).value(u"rcpt_tos"_s).toArray().size(), 2);
    QVERIFY2(log.contains(
                 u"Palvelin on vaihtunut: ajo aloitettiin palvelimelle 127.0.0.1:1 "
                 "(None), jatketaan palvelimelle 127.0.0.1:%1 (None)"_s.arg(m_server->portText())),
             qPrintable(log.join(u'\n')));
}

void TestMailSendRun::aFailedResumeLetsGoOfTheRun_data()
{
    // With no list A stored, Resume finds nothing to send and answers false.
    QTest::addColumn<bool>("clientRefuses"); // raised; otherwise nothing is left to send
    QTest::newRow("the client refuses to open") << true;
    QTest::newRow("its list is gone") << false;
}

// A resume that fails before its connection lets go of the run, the second time in a window as
// much as the first, so another workstation can continue it.
void TestMailSendRun::aFailedResumeLetsGoOfTheRun()
{
    QFETCH(bool, clientRefuses);
    if (clientRefuses)
        addList(u"A"_s, u"a"_s, 2);
    SendLedger ledger(m_db->engine());
    LedgerRun stored;
    stored.templateId = u"T"_s;
    stored.subject = u"Aihe"_s;
    stored.text = u"Teksti"_s;
    stored.reply = u"posti@sali.example"_s;
    stored.started = QDateTime::currentDateTime();
    stored.lists = {u"A"_s};
    const std::unique_ptr<TDbEng> other = m_db->openSecond();
    SendLedger elsewhere(other.get());
    makeRun();
    MailSendValues current = values(u"T"_s);
    // A password never goes in the clear: the client refuses to open.
    current.smtpUser = clientRefuses ? u"käyttäjä"_s : QString();
    current.security = smtpSecurityNone;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // A run of its own each time: one left to send to nobody ends when it is tried.
        const qint64 id = ledger.beginRun(stored);
        ledger.releaseRun(id);
        if (clientRefuses)
            QVERIFY_THROWS_EXCEPTION(SmtpException, m_run->Resume(id, current, false));
        else
            QVERIFY(!m_run->Resume(id, current, false));
        QVERIFY(!m_run->Busy());
        // After either failure the run is not held: the second connection sees it free and can
        // hold it, then lets go before the next attempt.
        QVERIFY2(!elsewhere.runInProgress(id), qPrintable(QString::number(attempt)));
        QVERIFY(elsewhere.holdRun(id));
        elsewhere.releaseRun(id);
    }
}

void TestMailSendRun::optOutHeaderAndClosingLine_data()
{
    QTest::addColumn<bool>("marketing");
    QTest::addColumn<QString>("optOutAddress");
    QTest::addColumn<QString>("optOutText");
    QTest::addColumn<QString>("mailto"); // empty: no header, no closing line
    QTest::newRow("marketing, own opt-out address and text")
        << true << u"eroa@sali.example"_s << u"Eroa vastaamalla: EROA."_s << u"eroa@sali.example"_s;
    QTest::newRow("marketing, defaults: the reply address and the Finnish line")
        << true << QString() << QString() << u"posti@sali.example"_s;
    // An address containing > and < would break the header, so the reply address is used instead.
    QTest::newRow("an opt-out address that would break the header: the reply address")
        << true << u"x> <evil@example.com"_s << QString() << u"posti@sali.example"_s;
    QTest::newRow("not marketing") << false << u"eroa@sali.example"_s << QString() << QString();
}

// As a mail reader sees it: a marketing template's messages carry List-Unsubscribe to the opt-out
// address with the list's token in the subject, and the opt-out text as their last line; every
// message of one list the same, another list another token. Others carry neither.
void TestMailSendRun::optOutHeaderAndClosingLine()
{
    QFETCH(bool, marketing);
    QFETCH(QString, optOutAddress);
    QFETCH(QString, optOutText);
    QFETCH(QString, mailto);
    QVERIFY(startServer());
    addList(u"A"_s, u"a"_s, 3);
    addList(u"Kevät B"_s, u"b"_s, 1);
    addTemplate(u"T"_s, {u"A"_s, u"Kevät B"_s});
    MailTemplate tmpl;
    QVERIFY(mailstore::loadTemplate(m_db->engine(), u"T"_s, &tmpl));
    // A template is stored as marketing unless unticked; the flag is then set to the row's value
    // and saved.
    QVERIFY(tmpl.marketing); // stored so unless unticked
    tmpl.marketing = marketing;
    mailstore::SaveTemplate(m_db->engine(), tmpl, {u"A"_s, u"Kevät B"_s});
    QVERIFY(mailstore::loadTemplate(m_db->engine(), u"T"_s, &tmpl));
    QCOMPARE(tmpl.marketing, marketing);

    makeRun(u"2"_s); // A goes in two messages
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    MailSendValues v = values(u"T"_s);
    v.marketing = tmpl.marketing;
    v.optOutAddress = optOutAddress;
    v.optOutText = optOutText;
    QVERIFY(m_run->Start(v));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QVERIFY(m_run->AllAccepted());
    QCOMPARE(m_server->messageCount(), 3);

    const QString body = u"Hei!\r\n\r\nSali on auki.\r\nTervetuloa!\r\n"_s;
    // An empty opt-out text falls back to the default line.
    const QString line = optOutText.isEmpty() ? MailSettings::defaultOptOutText() : optOutText;
    QStringList tokens;
    for (int n = 1; n <= 3; ++n) {
        QString parseError;
        const QJsonObject mail =
            SmtpTestServer::parseMessage(m_server->messagePath(n), &parseError);
        QVERIFY2(parseError.isEmpty(), qPrintable(parseError));
        QVERIFY(mail.value(u"defects"_s).toArray().isEmpty());
        const QJsonObject decoded = mail.value(u"decoded"_s).toObject();
        const QString text =
            mail.value(u"parts"_s).toArray().first().toObject().value(u"text"_s).toString();
        const QString list = n < 3 ? u"A"_s : u"Kevät B"_s;
        if (mailto.isEmpty()) {
            QVERIFY(!decoded.contains(u"List-Unsubscribe"_s));
            QCOMPARE(text, body);
            continue;
        }
        const QString header = decoded.value(u"List-Unsubscribe"_s).toString();
        // <mailto:ADDRESS?subject=EROA%20TOKEN>, with a 10-character upper-case hex token that
        // must equal OptOutToken of the list name.
        static const QRegularExpression form(
            u"^<mailto:([^?]+)\\?subject=EROA%20([0-9A-F]{10})>$"_s);
        const QRegularExpressionMatch m = form.match(header);
        QVERIFY2(m.hasMatch(), qPrintable(header));
        QCOMPARE(m.captured(1), mailto);
        QCOMPARE(m.captured(2), TMailSendRun::OptOutToken(list));
        tokens << m.captured(2);
        // The body, a blank line, then the opt-out line.
        QCOMPARE(text, body + u"\r\n"_s + line + u"\r\n"_s);
    }
    if (!mailto.isEmpty()) {
        // Messages 1 and 2 belong to A and share a token; message 3 belongs to the other list and
        // has its own.
        QCOMPARE(tokens.at(0), tokens.at(1));
        QVERIFY(tokens.at(1) != tokens.at(2));
    }
}

void TestMailSendRun::suppressionHonouredWhenSent_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("entered"); // as the address was put on the list
    QTest::addColumn<bool>("marketing");
    QTest::addColumn<bool>("leftOut");
    // An opt-out counts only for a marketing template; bounce, hand-entered and erased entries
    // count for every template.
    QTest::newRow("opt-out, marketing template")
        << u"optout"_s << u"a001@example.com"_s << true << true;
    QTest::newRow("opt-out, template not marketing")
        << u"optout"_s << u"a001@example.com"_s << false << false;
    QTest::newRow("opt-out entered in capitals with blanks")
        << u"optout"_s << u" A001@Example.COM "_s << true << true;
    QTest::newRow("bounce, template not marketing")
        << u"bounce"_s << u"a001@example.com"_s << false << true;
    QTest::newRow("hand-entered, template not marketing")
        << u"manual"_s << u"a001@example.com"_s << false << true;
    QTest::newRow("erased customer, hash only")
        << u"erased"_s << u"A001@example.com"_s << false << true;
}

// Every send asks the suppression list, by the hash of the address in lower case: the address
// is left out with a log line, counted in the summary, the rest of the list is sent.
void TestMailSendRun::suppressionHonouredWhenSent()
{
    QFETCH(QString, reason);
    QFETCH(QString, entered);
    QFETCH(bool, marketing);
    QFETCH(bool, leftOut);
    QVERIFY(startServer());
    TDbEng* db = m_db->engine();
    addList(u"A"_s, u"a"_s, 3);
    addTemplate(u"T"_s, {u"A"_s});
    if (reason == u"erased"_s) {
        // As the erasure writes it: the hash alone.
        QSqlQuery q(db->Database());
        // The erasure leaves only the hash and an empty address.
        QVERIFY(q.prepare(u"INSERT INTO ESTOLISTA (Tiiviste, eMail, Syy) VALUES (?, '', ?)"_s));
        q.addBindValue(suppression::hashOf(entered));
        q.addBindValue(reason);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    } else {
        QVERIFY(suppression::add(*db, entered, reason, u"testi"_s, QDateTime::currentDateTime()));
    }

    makeRun();
    QStringList log;
    connect(m_run.get(), &TMailSendRun::logLineAdded, this,
            [&log](const QString& line) { log << line; });
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    MailSendValues v = values(u"T"_s);
    v.marketing = marketing;
    QVERIFY(m_run->Start(v));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);

    const QHash<QString, int> got = deliveries();
    QCOMPARE(got.value(u"a001@example.com"_s), leftOut ? 0 : 1);
    QCOMPARE(got.value(u"a000@example.com"_s), 1);
    QCOMPARE(got.value(u"a002@example.com"_s), 1);
    QCOMPARE(log.filter(u"Jätetty pois: a001@example.com (lista A): osoite on estolistalla ("_s +
                        reason + u')')
                 .size(),
             leftOut ? 1 : 0);
    QCOMPARE(m_run->Totals().suppressed, leftOut ? 1 : 0);
    // The outcome text names the number left out.
    QCOMPARE(m_run->OutcomeText().contains(u"estolistalla 1"_s), leftOut);
    // A suppressed address does not count against AllAccepted.
    QVERIFY(m_run->AllAccepted());
}

void TestMailSendRun::suppressedBetweenKillAndResumeIsNotSent_data()
{
    QTest::addColumn<bool>("marketing"); // the template's flag, as stored
    QTest::newRow("marketing template: the opt-out holds") << true;
    QTest::newRow("template not marketing: the opt-out does not") << false;
}

// A run cut short with recipients pending: an address opted out meanwhile is not sent when the
// run is continued, and the ledger keeps it left out, so a further resume does not try it either.
void TestMailSendRun::suppressedBetweenKillAndResumeIsNotSent()
{
    QFETCH(bool, marketing);
    QVERIFY(startServer());
    TDbEng* db = m_db->engine();
    addList(u"A"_s, u"a"_s, 3);
    addTemplate(u"T"_s, {u"A"_s});
    MailTemplate tmpl;
    QVERIFY(mailstore::loadTemplate(db, u"T"_s, &tmpl));
    tmpl.marketing = marketing;
    mailstore::SaveTemplate(db, tmpl, {u"A"_s});
    SendLedger ledger(db);
    LedgerRun stored;
    stored.templateId = u"T"_s;
    stored.subject = u"Aihe"_s;
    stored.text = u"Teksti"_s;
    stored.reply = u"posti@sali.example"_s;
    stored.server = u"127.0.0.1:"_s + m_server->portText();
    stored.security = u"None"_s;
    stored.started = QDateTime::currentDateTime();
    stored.lists = {u"A"_s};
    // The ledger as a run cut short leaves it: three pending rows, with the run released.
    const qint64 id = ledger.beginRun(stored);
    QList<SendLedger::NewRow> rows;
    for (const char* a : {"a000@example.com", "a001@example.com", "a002@example.com"})
        rows.append({QString::fromLatin1(a), SendLedger::Pending});
    ledger.addRecipients(id, u"A"_s, rows, QString(), QDateTime::currentDateTime());
    ledger.releaseRun(id);

    // The opt-out is added after the run was stored, in another letter case.
    QVERIFY(suppression::add(*db, u"A001@EXAMPLE.com"_s, u"optout"_s, u"testi"_s,
                             QDateTime::currentDateTime()));

    makeRun();
    QStringList log;
    connect(m_run.get(), &TMailSendRun::logLineAdded, this,
            [&log](const QString& line) { log << line; });
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    // The screen says the opposite; the stored template decides.
    MailSendValues v = values(u"T"_s);
    v.marketing = !marketing;
    QVERIFY(m_run->Resume(id, v, false));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);

    const QHash<QString, int> got = deliveries();
    QCOMPARE(got.value(u"a001@example.com"_s), marketing ? 0 : 1);
    QCOMPARE(got.value(u"a000@example.com"_s), 1);
    QCOMPARE(got.value(u"a002@example.com"_s), 1);
    QCOMPARE(
        log.filter(u"Jätetty pois: a001@example.com (lista A): osoite on estolistalla"_s).size(),
        marketing ? 1 : 0);
    QCOMPARE(m_run->Totals().suppressed, marketing ? 1 : 0);
    // a001 is stored as left out when the opt-out applies, so a further resume skips it too; every
    // other row is accepted.
    for (const LedgerRecipient& r : ledger.recipients(id, u"A"_s))
        QCOMPARE(r.state, marketing && r.address == u"a001@example.com"_s ? SendLedger::LeftOut
                                                                          : SendLedger::Accepted);
    // The resumed run finished, so nothing is left unfinished.
    QVERIFY(ledger.unfinishedRuns().isEmpty());
}

QTEST_GUILESS_MAIN(TestMailSendRun)
#include "tst_mailsendrun.moc"
