// The send run against the loopback SMTP server (aiosmtpd), on both engines.
#include "mail/mailsendrun.h"
#include "mail/mailstore.h"
#include "smtp/smtpcli.h"
#include "smtptestserver.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestMailSendRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void logPageKeepsAtMost8001Lines();
    void safeFileNamePart_data();
    void safeFileNamePart();

    void twoListsInNameOrderWithPause();
    void refusedSenderGoesOnToTheNextList();
    void unreachableServerStopsTheRun();
    void nothingToSend_data();
    void nothingToSend();
    void laterListFoundEmptyEndsTheRun();
    void octetStreamAttachmentLeftOutOfTheLog();
    void listNameCannotLeaveTheLogDirectory();
    void secondRunRefusedWhileOneGoesOn();
    void missingAttachmentStopsBeforeConnecting();
    void attachmentGoneAtSendTimeFailsItsList();

private:
    void addList(const QString& name, const QString& prefix, int count);
    void addTemplate(const QString& id, const QStringList& lists, const QString& attachments = {});
    MailSendValues values(const QString& id, const QString& attachments = {}) const;
    void makeRun(const QString& maxCount = QStringLiteral("100"),
                 const QString& pause = QStringLiteral("0"));
    bool startServer(const QStringList& modes = {});
    static QStringList fileLines(const QString& path);
    QStringList logFilesOnDisk() const;

    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_logDir;
    std::unique_ptr<SmtpTestServer> m_server;
    std::unique_ptr<TMailSendRun> m_run;
    QString m_maxCount;
    QString m_pause;
};

void TestMailSendRun::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // Nested, so a name climbing out of it would land in a folder the test can see.
    m_logDir = m_root->path() + QStringLiteral("/a/b/logs/");
    QVERIFY(QDir().mkpath(m_logDir));
    m_server = std::make_unique<SmtpTestServer>();
}

void TestMailSendRun::cleanup()
{
    m_run.reset();
    m_server.reset();
    m_db.reset();
}

void TestMailSendRun::addList(const QString& name, const QString& prefix, int count)
{
    QList<MailListMember> members;
    for (int i = 0; i < count; ++i)
        members.append(
            {QStringLiteral("Jäsen %1").arg(i),
             QStringLiteral("%1%2@example.com").arg(prefix).arg(i, 3, 10, QLatin1Char('0'))});
    // Stored in reverse: the run must send in address order, not in the order of arrival.
    std::reverse(members.begin(), members.end());
    mailstore::SaveList(m_db->engine(), name, members);
}

void TestMailSendRun::addTemplate(const QString& id, const QStringList& lists,
                                  const QString& attachments)
{
    mailstore::SaveTemplate(m_db->engine(),
                            {id, QStringLiteral("Kevään aukioloajat"), attachments,
                             QStringLiteral("Hei!\r\n\r\nSali on auki ma–pe 6–22.\r\nTervetuloa!")},
                            lists);
}

MailSendValues TestMailSendRun::values(const QString& id, const QString& attachments) const
{
    MailSendValues v;
    v.templateId = id;
    v.subject = QStringLiteral("Kevään aukioloajat");
    v.messageLines = {QStringLiteral("Hei!"), QString(), QStringLiteral("Sali on auki."),
                      QStringLiteral("Tervetuloa!")};
    v.attachments = attachments;
    v.server = QStringLiteral("127.0.0.1:") + m_server->portText();
    v.replyAddress = QStringLiteral("posti@sali.example");
    v.fromName = QStringLiteral("Kuntosali Äijä Oy");
    v.toName = QStringLiteral("Kuntosaliasiakas");
    return v;
}

void TestMailSendRun::makeRun(const QString& maxCount, const QString& pause)
{
    m_maxCount = maxCount;
    m_pause = pause;
    m_run = std::make_unique<TMailSendRun>(m_db->engine());
    m_run->setLogDir(m_logDir);
    m_run->setMaxCountSource([this] { return m_maxCount; });
    m_run->setTimeBetweenSource([this] { return m_pause; });
}

bool TestMailSendRun::startServer(const QStringList& modes)
{
    if (!m_server->start(modes)) {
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
    if (!text.endsWith(QStringLiteral("\r\n")))
        return {QStringLiteral("<log file does not end with CR LF>")};
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

QStringList TestMailSendRun::logFilesOnDisk() const
{
    return QDir(m_logDir).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
}

// --- Without a server
// -----------------------------------------------------------------------------

void TestMailSendRun::logPageKeepsAtMost8001Lines()
{
    makeRun();
    for (int i = 0; i < 8005; ++i)
        m_run->AddLogLine(QStringLiteral("rivi %1").arg(i));
    QCOMPARE(m_run->LogLines().size(), 8001);
    QCOMPARE(m_run->LogLines().first(), QStringLiteral("rivi 4"));
    QCOMPARE(m_run->LogLines().last(), QStringLiteral("rivi 8004"));

    // A reported text with a line break is two lines of the page.
    m_run->ClearLog();
    m_run->AddLogLine(QStringLiteral("> Content-Type: multipart/mixed;\r\n\tboundary=\"x\""));
    QCOMPARE(m_run->LogLines(), QStringList({QStringLiteral("> Content-Type: multipart/mixed;"),
                                             QStringLiteral("\tboundary=\"x\"")}));
}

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
    addList(QStringLiteral("B"), QStringLiteral("b"), 3);
    addList(QStringLiteral("A"), QStringLiteral("a"), 150);
    addTemplate(QStringLiteral("T1"), {QStringLiteral("B"), QStringLiteral("A")});
    makeRun(QStringLiteral("100"), QStringLiteral("1"));

    // The page as it is when A's log file has been written.
    QStringList pageInPause;
    QString statusInPause;
    connect(m_run.get(), &TMailSendRun::stateChanged, this, [&] {
        if (m_run->GetState() == TMailSendRun::State::Pausing) {
            pageInPause = m_run->LogLines();
            statusInPause = m_run->StatusText();
        }
    });
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QSignalSpy started(m_run.get(), &TMailSendRun::sendStarted);

    m_run->AddLogLine(QStringLiteral("ennen lähetystä"));
    QVERIFY(m_run->Start(values(QStringLiteral("T1"))));
    QCOMPARE(m_run->SendQueue(), QStringList({QStringLiteral("A"), QStringLiteral("B")}));
    QCOMPARE(m_run->SmtpCli()->RcptName().size(), 100);
    QVERIFY(m_run->Busy());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(m_run->AllAccepted());
    QCOMPARE(started.size(), 2);

    // A first: its 100 lowest addresses in one message.
    QCOMPARE(m_server->messageCount(), 2);
    QStringList expectedA;
    for (int i = 0; i < 100; ++i)
        expectedA << QStringLiteral("a%1@example.com").arg(i, 3, 10, QLatin1Char('0'));
    QStringList rcptA;
    for (const QJsonValue& v : m_server->envelope(1).value(QStringLiteral("rcpt_tos")).toArray())
        rcptA << v.toString();
    QCOMPARE(rcptA, expectedA);
    QCOMPARE(m_server->envelope(1).value(QStringLiteral("mail_from")).toString(),
             QStringLiteral("posti@sali.example"));
    const QStringList commandsA = m_server->commands(1);
    QCOMPARE(commandsA.filter(QRegularExpression(QStringLiteral("^RCPT TO:"))).size(), 100);
    QCOMPARE(commandsA.first(), QStringLiteral("HELO Rimelko"));
    QCOMPARE(m_server->envelope(2).value(QStringLiteral("rcpt_tos")).toArray().size(), 3);
    QCOMPARE(m_server->connectionCount(), 2);

    // What a reader sees: the group name and the sender's own address in To, nobody else's.
    // The header goes out in 8-bit Windows-1252, as the Latin-1 view of the bytes shows it.
    QString parseError;
    const QJsonObject mail = SmtpTestServer::parseMessage(m_server->messagePath(1), &parseError);
    QVERIFY2(parseError.isEmpty(), qPrintable(parseError));
    QHash<QString, QString> h;
    for (const QJsonValue& pair : mail.value(QStringLiteral("headers")).toArray())
        h.insert(pair.toArray().at(0).toString(), pair.toArray().at(1).toString());
    QCOMPARE(h.value(QStringLiteral("To")),
             QStringLiteral("\"Kuntosaliasiakas\" <posti@sali.example>"));
    QCOMPARE(h.value(QStringLiteral("From")),
             QStringLiteral("\"Kuntosali Äijä Oy\" <posti@sali.example>"));
    QCOMPARE(h.value(QStringLiteral("Return-Path")), h.value(QStringLiteral("From")));
    QCOMPARE(h.value(QStringLiteral("Reply-To")), QStringLiteral("posti@sali.example"));
    QCOMPARE(h.value(QStringLiteral("Subject")), QStringLiteral("Kevään aukioloajat"));
    QVERIFY(mail.value(QStringLiteral("defects")).toArray().isEmpty());
    const QJsonObject part = mail.value(QStringLiteral("parts")).toArray().first().toObject();
    QCOMPARE(part.value(QStringLiteral("text")).toString(),
             QStringLiteral("Hei!\r\n\r\nSali on auki.\r\nTervetuloa!\r\n"));
    // B gets the same message.
    const QJsonObject mailB = SmtpTestServer::parseMessage(m_server->messagePath(2), &parseError);
    QCOMPARE(mailB.value(QStringLiteral("parts"))
                 .toArray()
                 .first()
                 .toObject()
                 .value(QStringLiteral("text"))
                 .toString(),
             part.value(QStringLiteral("text")).toString());

    // One log file per list, named after it, each with its own conversation.
    const QStringList files = logFilesOnDisk();
    QCOMPARE(files.size(), 2);
    const QRegularExpression nameA(QStringLiteral("^Mail_A_\\d{8}_\\d{6}\\.log$"));
    const QRegularExpression nameB(QStringLiteral("^Mail_B_\\d{8}_\\d{6}\\.log$"));
    QVERIFY2(nameA.match(files.at(0)).hasMatch(), qPrintable(files.at(0)));
    QVERIFY2(nameB.match(files.at(1)).hasMatch(), qPrintable(files.at(1)));
    QCOMPARE(m_run->LogFiles(), QStringList({m_logDir + files.at(0), m_logDir + files.at(1)}));

    const QStringList logA = fileLines(m_logDir + files.at(0));
    QCOMPARE(logA.first(), QStringLiteral("ennen lähetystä")); // the page is not cleared at start
    QVERIFY(logA.contains(QStringLiteral("> RCPT TO:<a099@example.com>")));
    QVERIFY(!logA.contains(QStringLiteral("> RCPT TO:<a100@example.com>")));
    QVERIFY(logA.contains(QStringLiteral("> Subject: Kevään aukioloajat")));
    const QStringList done = logA.filter(QStringLiteral("Request done."));
    QCOMPARE(done, QStringList({QStringLiteral("Request done. Rq=8 Error=0"),
                                QStringLiteral("Request done. Rq=9 Error=0"),
                                QStringLiteral("Request done. Rq=6 Error=0")}));
    QCOMPARE(logA.last(), QStringLiteral("Request done. Rq=6 Error=0"));

    const QStringList logB = fileLines(m_logDir + files.at(1));
    QVERIFY(logB.contains(QStringLiteral("> RCPT TO:<b002@example.com>")));
    QVERIFY(logB.filter(QStringLiteral("ODOTA")).isEmpty());
    QVERIFY(logB.filter(QStringLiteral("a000")).isEmpty());

    // Between the lists the page held only the waiting line; at the end the closing lines.
    QCOMPARE(pageInPause, QStringList({QStringLiteral("***ODOTA Lähetetään seuravaksi: B ***")}));
    QVERIFY2(statusInPause.contains(QStringLiteral("2/2")), qPrintable(statusInPause));
    QCOMPARE(m_run->LogLines(),
             QStringList({QStringLiteral("Logit löytyvät hakemistosta: ") + m_logDir,
                          QStringLiteral("*** Lähetys valmis  ***")}));
    QVERIFY(!m_run->Busy());
    QCOMPARE(m_run->StatusText(), QString());
}

void TestMailSendRun::refusedSenderGoesOnToTheNextList()
{
    QVERIFY(startServer({QStringLiteral("refuse-mail")}));
    addList(QStringLiteral("A"), QStringLiteral("a"), 2);
    addList(QStringLiteral("B"), QStringLiteral("b"), 1);
    addTemplate(QStringLiteral("T"), {QStringLiteral("A"), QStringLiteral("B")});
    makeRun();
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QSignalSpy failed(m_run.get(), &TMailSendRun::failed);
    QVERIFY(m_run->Start(values(QStringLiteral("T"))));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(m_run->Completed());
    QVERIFY(!m_run->AllAccepted());
    QCOMPARE(m_server->messageCount(), 0);

    const QStringList files = logFilesOnDisk();
    QCOMPARE(files.size(), 2);
    for (const QString& file : files) {
        const QStringList log = fileLines(m_logDir + file);
        QVERIFY(log.contains(QStringLiteral("< 550 5.7.1 Sender refused")));
        QCOMPARE(log.filter(QStringLiteral("Request done.")),
                 QStringList({QStringLiteral("Request done. Rq=8 Error=0"),
                              QStringLiteral("Request done. Rq=9 Error=550"),
                              QStringLiteral("Request done. Rq=6 Error=0")}));
        QVERIFY(log.contains(QStringLiteral("> QUIT")));
    }
}

void TestMailSendRun::unreachableServerStopsTheRun()
{
    // A port nobody listens on.
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    addList(QStringLiteral("A"), QStringLiteral("a"), 2);
    addList(QStringLiteral("B"), QStringLiteral("b"), 2);
    addTemplate(QStringLiteral("T"), {QStringLiteral("A"), QStringLiteral("B")});
    makeRun();
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QSignalSpy failed(m_run.get(), &TMailSendRun::failed);
    MailSendValues v = values(QStringLiteral("T"));
    v.server = QStringLiteral(" 127.0.0.1:%1 ").arg(port);
    QVERIFY(m_run->Start(v));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("SMTP component not connected"));
    QVERIFY(m_run->LastError());
    QCOMPARE(finished.size(), 0);

    const QStringList done = m_run->LogLines().filter(QStringLiteral("Request done."));
    QCOMPARE(done, QStringList({QStringLiteral("Request done. Rq=8 Error=111")}));
    QVERIFY(logFilesOnDisk().isEmpty());
    QVERIFY(!m_run->Busy());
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
    QTest::newRow("first list empty")
        << QStringList({QStringLiteral("A"), QStringLiteral("B")}) << "T";
    QTest::newRow("empty template id") << QStringList({QStringLiteral("B")}) << "";
}

void TestMailSendRun::nothingToSend()
{
    QFETCH(QStringList, ticked);
    QFETCH(QString, templateId);
    QVERIFY(startServer());
    addList(QStringLiteral("B"), QStringLiteral("b"), 2); // "A" has no rows
    addTemplate(QStringLiteral("T"), ticked);
    makeRun();
    QSignalSpy started(m_run.get(), &TMailSendRun::sendStarted);
    QVERIFY(!m_run->Start(values(templateId)));
    QCOMPARE(m_run->LogLines(), QStringList({QStringLiteral("Lähetettävää listaa ei löydy!")}));
    QCOMPARE(started.size(), 0);
    QVERIFY(!m_run->Busy());
    QTest::qWait(100);
    QCOMPARE(m_server->connectionCount(), 0);
}

void TestMailSendRun::laterListFoundEmptyEndsTheRun()
{
    QVERIFY(startServer());
    addList(QStringLiteral("A"), QStringLiteral("a"), 1);
    addList(QStringLiteral("B"), QStringLiteral("b"), 1);
    addTemplate(QStringLiteral("T"), {QStringLiteral("A"), QStringLiteral("B")});
    makeRun(QStringLiteral("100"), QStringLiteral("1"));
    connect(m_run.get(), &TMailSendRun::stateChanged, this, [&] {
        if (m_run->GetState() == TMailSendRun::State::Pausing)
            mailstore::DeleteList(m_db->engine(), QStringLiteral("B"));
    });
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QVERIFY(m_run->Start(values(QStringLiteral("T"))));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!m_run->Completed());
    QVERIFY(m_run->LogLines().isEmpty());
    QCOMPARE(logFilesOnDisk().size(), 1);
    QCOMPARE(m_server->messageCount(), 1);
}

void TestMailSendRun::octetStreamAttachmentLeftOutOfTheLog()
{
    QVERIFY(startServer());
    const QString attachment = m_root->path() + QStringLiteral("/jäsenkortti.bin");
    QByteArray content(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (char& c : content)
        c = char(gen.bounded(256));
    {
        QFile f(attachment);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), content.size());
    }
    addList(QStringLiteral("A"), QStringLiteral("a"), 1);
    addTemplate(QStringLiteral("T"), {QStringLiteral("A")}, attachment);
    makeRun();
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QVERIFY(m_run->Start(values(QStringLiteral("T"), attachment)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QVERIFY(m_run->AllAccepted());

    const QStringList log = fileLines(m_run->LogFiles().value(0));
    qsizetype at = -1;
    for (qsizetype i = 0; i < log.size(); ++i) {
        if (log.at(i).startsWith(QStringLiteral("> Content-Type: application/octet-stream"))) {
            at = i;
            break;
        }
    }
    QVERIFY2(at > 0, "no Content-Type line of the attachment in the log");
    // The Content-Type line, ten lines after it, then the closing delimiter.
    QVERIFY(log.at(at + 1).contains(QStringLiteral("name=")));
    QCOMPARE(log.at(at + 2), QStringLiteral("> Content-Transfer-Encoding: base64"));
    const QRegularExpression base64(QStringLiteral("^> [A-Za-z0-9+/]{72}$"));
    QVERIFY2(base64.match(log.at(at + 10)).hasMatch(), qPrintable(log.at(at + 10)));
    QVERIFY2(log.at(at + 11).startsWith(QStringLiteral("> --= Multipart Boundary ")) &&
                 log.at(at + 11).endsWith(QStringLiteral("--")),
             qPrintable(log.at(at + 11)));
    QCOMPARE(log.filter(base64).size(), 5);
    QVERIFY(log.size() < 200);

    // The message itself carries the whole file.
    QString parseError;
    const QJsonObject mail = SmtpTestServer::parseMessage(m_server->messagePath(1), &parseError);
    QVERIFY2(parseError.isEmpty(), qPrintable(parseError));
    const QJsonArray parts = mail.value(QStringLiteral("parts")).toArray();
    QCOMPARE(parts.size(), 2);
    const QJsonObject file = parts.at(1).toObject();
    QCOMPARE(file.value(QStringLiteral("content_type")).toString(),
             QStringLiteral("application/octet-stream"));
    QCOMPARE(QByteArray::fromBase64(file.value(QStringLiteral("payload")).toString().toLatin1()),
             content);
}

void TestMailSendRun::listNameCannotLeaveTheLogDirectory()
{
    QVERIFY(startServer());
    const QString name = QStringLiteral("../../x");
    addList(name, QStringLiteral("a"), 1);
    addTemplate(QStringLiteral("T"), {name});
    makeRun();
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QVERIFY(m_run->Start(values(QStringLiteral("T"))));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);

    const QStringList files = logFilesOnDisk();
    QCOMPARE(files.size(), 1);
    QVERIFY2(files.first().startsWith(QStringLiteral("Mail__._.._x_")), qPrintable(files.first()));
    // Nothing landed above the log directory.
    QDir root(m_root->path());
    const QStringList everything =
        root.entryList({QStringLiteral("*.log")}, QDir::Files | QDir::Hidden) +
        QDir(m_root->path() + QStringLiteral("/a")).entryList({QStringLiteral("*")}, QDir::Files);
    QVERIFY2(everything.isEmpty(), qPrintable(everything.join(QLatin1Char(','))));
}

void TestMailSendRun::secondRunRefusedWhileOneGoesOn()
{
    QVERIFY(startServer({QStringLiteral("slow")}));
    addList(QStringLiteral("A"), QStringLiteral("a"), 2);
    addTemplate(QStringLiteral("T"), {QStringLiteral("A")});
    makeRun();
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QVERIFY(m_run->Start(values(QStringLiteral("T"))));
    QVERIFY(m_run->Busy());
    QVERIFY(!m_run->Start(values(QStringLiteral("T"))));
    QCOMPARE(m_run->LogLines().last(),
             QStringLiteral("Lähetys on jo käynnissä: uutta lähetystä ei aloitettu."));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QVERIFY(m_run->AllAccepted());
    QCOMPARE(m_server->connectionCount(), 1);
    QCOMPARE(m_server->messageCount(), 1);

    // Over: the next run starts as usual.
    QVERIFY(m_run->Start(values(QStringLiteral("T"))));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
    QCOMPARE(m_server->messageCount(), 2);
}

void TestMailSendRun::missingAttachmentStopsBeforeConnecting()
{
    QVERIFY(startServer());
    addList(QStringLiteral("A"), QStringLiteral("a"), 1);
    addTemplate(QStringLiteral("T"), {QStringLiteral("A")});
    makeRun();
    const QString missing = m_root->path() + QStringLiteral("/puuttuu.rtf");
    QVERIFY_THROWS_EXCEPTION(SmtpException, m_run->Start(values(QStringLiteral("T"), missing)));
    QVERIFY(!m_run->Busy());
    QVERIFY(m_run->LogLines().last().contains(QStringLiteral("File not found '")));
    QTest::qWait(100);
    QCOMPARE(m_server->connectionCount(), 0);
    QVERIFY(logFilesOnDisk().isEmpty());
}

void TestMailSendRun::attachmentGoneAtSendTimeFailsItsList()
{
    QVERIFY(startServer());
    const QString attachment = m_root->path() + QStringLiteral("/hinnasto.txt");
    auto writeAttachment = [&] {
        QFile f(attachment);
        return f.open(QIODevice::WriteOnly) && f.write("hinnat") == 6;
    };
    QVERIFY(writeAttachment());
    addList(QStringLiteral("A"), QStringLiteral("a"), 2);
    addList(QStringLiteral("B"), QStringLiteral("b"), 1);
    addTemplate(QStringLiteral("T"), {QStringLiteral("A"), QStringLiteral("B")}, attachment);
    makeRun();
    // Back in its place during the pause: list B goes out whole.
    connect(m_run.get(), &TMailSendRun::stateChanged, this, [&] {
        if (m_run->GetState() == TMailSendRun::State::Pausing)
            QVERIFY(writeAttachment());
    });
    QSignalSpy finished(m_run.get(), &TMailSendRun::finished);
    QSignalSpy failed(m_run.get(), &TMailSendRun::failed);
    QVERIFY(m_run->Start(values(QStringLiteral("T"), attachment)));
    QVERIFY(QFile::remove(attachment)); // gone before list A reaches DATA
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(m_run->Completed());
    QVERIFY(!m_run->AllAccepted());

    QCOMPARE(m_run->LogFiles().size(), 2);
    const QStringList logA = fileLines(m_run->LogFiles().at(0));
    QCOMPARE(logA.filter(QStringLiteral("Cannot open attachment '")).size(), 1);
    QCOMPARE(logA.filter(QStringLiteral("Request done.")),
             QStringList(
                 {QStringLiteral("Request done. Rq=8 Error=0"),
                  QStringLiteral("Request done. Rq=9 Error=%1").arg(SmtpErrors::MessageAbandoned),
                  QStringLiteral("Request done. Rq=6 Error=0")}));
    QVERIFY(!logA.contains(QStringLiteral("> .")));
    const QStringList logB = fileLines(m_run->LogFiles().at(1));
    QVERIFY(logB.contains(QStringLiteral("Request done. Rq=9 Error=0")));

    // Only list B's message arrived, with its attachment.
    QCOMPARE(m_server->messageCount(), 1);
    QCOMPARE(m_server->envelope(1).value(QStringLiteral("rcpt_tos")).toArray().size(), 1);
    QVERIFY(m_server->message(1).contains(QByteArray("hinnat").toBase64()));
}

QTEST_GUILESS_MAIN(TestMailSendRun)
#include "tst_mailsendrun.moc"
