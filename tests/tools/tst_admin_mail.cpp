// tavolin-admin mail send, run as a scheduler would, on the embedded database.
#include "mail/mailstore.h"
#include "smtptestserver.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTest>

#include <memory>

#include <csignal>

using namespace Qt::StringLiterals;

// Each test runs "mail send" against an SmtpTestServer on localhost and checks standard output,
// standard error, the log files and what the server received.
class TestAdminMail : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sendsEveryTickedList();
    void notEverythingSent_data();
    void notEverythingSent();
    void stoppedBySignal_data();
    void stoppedBySignal();

private:
    struct Run
    {
        int exitCode = -1;
        QStringList out;
        QString err;
    };
    Run admin(const QStringList& args);
    void writeIni(const QString& server, int pause = 0);
    void addList(const QString& name, const QString& prefix, int count);
    QStringList logFiles() const;

    std::unique_ptr<TestDb> m_db;
    // Created in init and written to the ini's [Directory] Log. logFiles() reads the Mail_*.log
    // files the run leaves there.
    QString m_logDir;
};

void TestAdminMail::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    // The trailing slash matters because sendsEveryTickedList compares the "Logit löytyvät
    // hakemistosta" line with m_logDir verbatim.
    m_logDir = m_db->programDir() + u"logit/"_s;
    QVERIFY(QDir().mkpath(m_logDir));
}

void TestAdminMail::cleanup()
{
    m_db.reset();
}

// Unlike the list tests, callers must put --home in args themselves.
TestAdminMail::Run TestAdminMail::admin(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(TAVOLIN_BINARY_DIR "/bin/tavolin-admin"), args);
    if (!p.waitForStarted())
        qFatal("tavolin-admin did not start");
    p.closeWriteChannel();
    p.waitForFinished(120000);
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (out.endsWith(u'\n'))
        out.chop(1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            out.isEmpty() ? QStringList() : out.split(u'\n'),
            QString::fromUtf8(p.readAllStandardError())};
}

void TestAdminMail::writeIni(const QString& server, int pause)
{
    const FamilySettings& s = m_db->settings();
    // MaxCount stays fixed at 2 so a three-address list needs two messages. The non-ASCII
    // CompanyName checks the encoded From header. TimeBetweenGroups is set to 60 by
    // stoppedBySignal to get a pause after list A.
    const QString ini = u"[DataBase]\r\nAlias=%1\r\nEngine=COM\r\nServerName=%2\r\n"
                        "[Directory]\r\nLog=%3\r\n"
                        "[Defaults]\r\nCompanyName=Kuntosali Äijä Oy\r\n"
                        "[Internet]\r\neMailSend=YES\r\nReply=posti@sali.example\r\n"
                        "SMTP-Server=%4\r\nMaxCount=2\r\nTimeBetweenGroups=%5\r\n"_s.arg(
                            s.alias, s.serverName, m_logDir, server, QString::number(pause));
    QFile f(m_db->programDir() + u"Rimelko.ini"_s);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini.toUtf8());
}

void TestAdminMail::addList(const QString& name, const QString& prefix, int count)
{
    QList<MailListMember> members;
    for (int i = 1; i <= count; ++i)
        members.append({QString(), u"%1%2@example.com"_s.arg(prefix).arg(i)});
    mailstore::saveList(m_db->engine(), name, members);
}

QStringList TestAdminMail::logFiles() const
{
    // Sorted by name, so the list whose name sorts first has the first file.
    return QDir(m_logDir).entryList({u"Mail_*.log"_s}, QDir::Files, QDir::Name);
}

void TestAdminMail::sendsEveryTickedList()
{
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    writeIni(u"127.0.0.1:"_s + server.portText());
    addList(u"Henkilökunta"_s, u"staff"_s, 1);
    addList(u"Asiakkaat"_s, u"asiakas"_s, 3);
    // The template's id is what "mail send" is given, and the second argument names the lists it
    // is ticked for.
    mailstore::SaveTemplate(
        m_db->engine(),
        {u"Kevät 2026"_s, u"Kevään aukioloajat"_s, QString(), u"Hei!\r\nTervetuloa."_s},
        {u"Henkilökunta"_s, u"Asiakkaat"_s});

    const Run r = admin({u"mail"_s, u"send"_s, u"Kevät 2026"_s, u"--home"_s, m_db->programDir()});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err + r.out.join(u'\n')));
    QVERIFY(r.err.isEmpty());
    // The log page's lines as they come, the waiting line and the closing lines included.
    QCOMPARE(r.out.filter(u"Request done."_s).size(), 7);
    QVERIFY(r.out.contains(u"***ODOTA Lähetetään seuravaksi: Henkilökunta ***"_s));
    // The closing lines, then one summary line per list.
    QCOMPARE(
        r.out.mid(r.out.size() - 4),
        QStringList(
            {u"Logit löytyvät hakemistosta: "_s + m_logDir, u"*** Lähetys valmis  ***"_s,
             u"list Asiakkaat: 3 recipients, 3 accepted, 0 refused, 0 not sent, 0 uncertain, 0 pending, 0 left out"_s,
             u"list Henkilökunta: 1 recipients, 1 accepted, 0 refused, 0 not sent, 0 uncertain, 0 pending, 0 left out"_s}));
    QVERIFY(r.out.contains(u"> HELO Rimelko"_s));
    QVERIFY(r.out.contains(u"> RCPT TO:<asiakas2@example.com>"_s));
    // MaxCount=2: the third address in a further message on the same connection.
    QVERIFY(r.out.contains(u"Lista Asiakkaat: 3 vastaanottajaa, enintään 2 viestiä kohden: "
                           "lähetetään 2 viestinä"_s));
    QVERIFY(r.out.contains(u"> RCPT TO:<asiakas3@example.com>"_s));

    // Worked numbers: Asiakkaat needs 2 messages (2 + 1 recipients under MaxCount 2) and
    // Henkilökunta needs 1, which makes 3. There is one connection per list, so 2 connections.
    QCOMPARE(server.messageCount(), 3);
    QCOMPARE(server.envelope(1).value(u"rcpt_tos"_s).toArray().size(), 2);
    QCOMPARE(server.envelope(2).value(u"rcpt_tos"_s).toArray().first().toString(),
             u"asiakas3@example.com"_s);
    QCOMPARE(server.envelope(3).value(u"rcpt_tos"_s).toArray().first().toString(),
             u"staff1@example.com"_s);
    QCOMPARE(server.connectionCount(), 2);
    // The non-ASCII company name reaches the From header as an RFC 2047 Q-encoded word.
    QVERIFY(server.message(1).contains(
        "From: =?utf-8?Q?Kuntosali_=C3=84ij=C3=A4_Oy?= <posti@sali.example>"));
    const QStringList files = logFiles();
    QCOMPARE(files.size(), 2);
    QVERIFY(files.at(0).startsWith(u"Mail_Asiakkaat_"_s));
    QVERIFY(files.at(1).startsWith(u"Mail_Henkilökunta_"_s));
}

void TestAdminMail::notEverythingSent_data()
{
    // One scenario per row. Designated initializers let each row set only what differs from the
    // defaults below.
    struct Row
    {
        const char* name;
        const char* mode = "";                                 // of the test server; "" none
        const char* members = "a1@example.com,a2@example.com"; // of list A
        bool ticked;                                           // the template names the list
        const char* id;                                        // "" leaves the id out
        int exitCode;
        const char* outLine = ""; // a line standard output must hold ("" none)
        const char* errPart = ""; // what standard error must say ("" nothing)
        int logFiles = 0;
        int messages = 0; // accepted by the server
    };
    // Exit code 3 means the run finished but not every recipient was accepted, 1 means there is
    // nothing to send or no such template, 2 is a usage error, and 0 means all were accepted.
    const Row rows[] = {
        {.name = "sender refused",
         .mode = "refuse-mail",
         .ticked = true,
         .id = "T",
         .exitCode = 3,
         .outLine = "list A: 2 recipients, 0 accepted, 2 refused, 0 not sent, 0 uncertain, 0 "
                    "pending, 0 left out",
         .errPart = "some recipients were refused, uncertain or not sent",
         .logFiles = 1},
        {.name = "a recipient refused",
         .members = "bad1@example.com,c1@example.com",
         .ticked = true,
         .id = "T",
         .exitCode = 3,
         .outLine = "list A: 2 recipients, 1 accepted, 1 refused, 0 not sent, 0 uncertain, 0 "
                    "pending, 0 left out",
         .errPart = "some recipients were refused, uncertain or not sent",
         .logFiles = 1,
         .messages = 1},
        {.name = "an address that cannot be sent",
         .members = "a1@example.com,j\xC3\xA4sen@example.com",
         .ticked = true,
         .id = "T",
         .exitCode = 3,
         .outLine = "list A: 2 recipients, 1 accepted, 0 refused, 1 not sent, 0 uncertain, 0 "
                    "pending, 0 left out",
         .errPart = "some recipients were refused, uncertain or not sent",
         .logFiles = 1,
         .messages = 1},
        {.name = "every recipient accepted",
         .ticked = true,
         .id = "T",
         .exitCode = 0,
         .outLine = "list A: 2 recipients, 2 accepted, 0 refused, 0 not sent, 0 uncertain, 0 "
                    "pending, 0 left out",
         .logFiles = 1,
         .messages = 1},
        {.name = "nothing ticked",
         .ticked = false,
         .id = "T",
         .exitCode = 1,
         .outLine = "Lähetettävää listaa ei löydy!"},
        {.name = "unknown template",
         .ticked = true,
         .id = "Puuttuu",
         .exitCode = 1,
         .errPart = "no template with the id \"Puuttuu\""},
        {.name = "no id", .ticked = true, .id = "", .exitCode = 2, .errPart = "usage: mail send"},
    };
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outLine");
    QTest::addColumn<QString>("errPart");
    QTest::addColumn<int>("files");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<int>("messages");
    // members is split on commas, so each row holds its list as one string.
    for (const Row& r : rows)
        QTest::newRow(r.name) << QString::fromUtf8(r.mode) << r.ticked << QString::fromUtf8(r.id)
                              << r.exitCode << QString::fromUtf8(r.outLine)
                              << QString::fromUtf8(r.errPart) << r.logFiles
                              << QString::fromUtf8(r.members).split(u',') << r.messages;
}

void TestAdminMail::notEverythingSent()
{
    QFETCH(QString, mode);
    QFETCH(bool, ticked);
    QFETCH(QString, id);
    QFETCH(int, exitCode);
    QFETCH(QString, outLine);
    QFETCH(QString, errPart);
    QFETCH(int, files);
    QFETCH(QStringList, members);
    QFETCH(int, messages);
    SmtpTestServer server;
    // An empty mode starts the server with no options.
    QVERIFY2(server.start(mode.isEmpty() ? QStringList() : QStringList{mode}),
             qPrintable(server.error()));
    writeIni(u"127.0.0.1:"_s + server.portText());
    QList<MailListMember> list;
    for (const QString& m : members)
        list.append({QString(), m});
    mailstore::saveList(m_db->engine(), u"A"_s, list);
    mailstore::SaveTemplate(m_db->engine(), {u"T"_s, u"Aihe"_s, QString(), u"Teksti"_s},
                            ticked ? QStringList{u"A"_s} : QStringList());
    QStringList args = {u"mail"_s, u"send"_s};
    // Leaving the id out gives the usage error of the "no id" row.
    if (!id.isEmpty())
        args << id;
    args << u"--home"_s << m_db->programDir();
    const Run r = admin(args);
    QCOMPARE(r.exitCode, exitCode);
    if (!outLine.isEmpty())
        QVERIFY2(r.out.contains(outLine), qPrintable(r.out.join(u'\n')));
    // An empty errPart means standard error must be empty, not merely unchecked.
    if (errPart.isEmpty())
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    else
        QVERIFY2(r.err.contains(errPart), qPrintable(r.err));
    // A log file appears only for a list the run attempted.
    QCOMPARE(logFiles().size(), files);
    QCOMPARE(server.messageCount(), messages);
}

void TestAdminMail::stoppedBySignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("inPause");
    QTest::addColumn<QString>("summaryA");
    // SIGINT in list A's conversation leaves both of A's recipients pending. SIGTERM in the pause
    // comes after A is fully accepted, and in both cases B is never reached.
    QTest::newRow("SIGINT while sending")
        << int(SIGINT) << false
        << u"list A: 2 recipients, 0 accepted, 0 refused, 0 not sent, 0 uncertain, 2 pending, 0 left out"_s;
    QTest::newRow("SIGTERM in the pause")
        << int(SIGTERM) << true
        << u"list A: 2 recipients, 2 accepted, 0 refused, 0 not sent, 0 uncertain, 0 pending, 0 left out"_s;
}

void TestAdminMail::stoppedBySignal()
{
    QFETCH(int, signal);
    QFETCH(bool, inPause);
    QFETCH(QString, summaryA);
    SmtpTestServer server;
    // A slow server keeps the run inside list A's conversation long enough to be signalled there.
    QVERIFY2(server.start({u"slow"_s}, 0.3), qPrintable(server.error()));
    // The 60-second pause after list A gives the "in the pause" row a wide window for its signal.
    writeIni(u"127.0.0.1:"_s + server.portText(), 60);
    addList(u"A"_s, u"a"_s, 2);
    addList(u"B"_s, u"b"_s, 1);
    mailstore::SaveTemplate(m_db->engine(), {u"T"_s, u"Aihe"_s, QString(), u"Teksti"_s},
                            {u"A"_s, u"B"_s});
    QProcess p;
    p.start(QStringLiteral(TAVOLIN_BINARY_DIR "/bin/tavolin-admin"),
            {u"mail"_s, u"send"_s, u"T"_s, u"--home"_s, m_db->programDir()});
    QVERIFY(p.waitForStarted());
    p.closeWriteChannel();
    // Sending: the server has the sender; in the pause: list A's log file is there.
    if (inPause)
        QTRY_COMPARE_WITH_TIMEOUT(logFiles().size(), 1, 30000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(server.commands(1).contains(u"MAIL FROM:<posti@sali.example>"_s),
                                 30000);
    ::kill(pid_t(p.processId()), signal);
    QVERIFY(p.waitForFinished(30000));
    // NormalExit with code 4 shows the tool catches the signal, prints its summary and exits,
    // rather than being killed by the signal.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 4);
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    QVERIFY2(out.contains(u"*** Lähetys keskeytetty ***"_s), qPrintable(out.join(u'\n')));
    QVERIFY2(out.contains(summaryA), qPrintable(out.join(u'\n')));
    QVERIFY(out.contains(u"list B: not sent (the run did not reach it)"_s));
    QCOMPARE(logFiles().size(), 1);
    // In the pause, list A's one message was accepted, and while sending none was. B never opens a
    // connection, so there is one in both cases.
    QCOMPARE(server.messageCount(), inPause ? 1 : 0);
    QCOMPARE(server.connectionCount(), 1);
}

QTEST_GUILESS_MAIN(TestAdminMail)
#include "tst_admin_mail.moc"
