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

using namespace Qt::StringLiterals;

class TestAdminMail : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sendsEveryTickedList();
    void notEverythingSent_data();
    void notEverythingSent();

private:
    struct Run
    {
        int exitCode = -1;
        QStringList out;
        QString err;
    };
    Run admin(const QStringList& args);
    void writeIni(const QString& server);
    void addList(const QString& name, const QString& prefix, int count);
    QStringList logFiles() const;

    std::unique_ptr<TestDb> m_db;
    QString m_logDir;
};

void TestAdminMail::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    m_logDir = m_db->programDir() + u"logit/"_s;
    QVERIFY(QDir().mkpath(m_logDir));
}

void TestAdminMail::cleanup()
{
    m_db.reset();
}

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

void TestAdminMail::writeIni(const QString& server)
{
    const FamilySettings& s = m_db->settings();
    const QString ini = u"[DataBase]\r\nAlias=%1\r\nEngine=COM\r\nServerName=%2\r\n"
                        "[Directory]\r\nLog=%3\r\n"
                        "[Defaults]\r\nCompanyName=Kuntosali Äijä Oy\r\n"
                        "[Internet]\r\neMailSend=YES\r\nReply=posti@sali.example\r\n"
                        "SMTP-Server=%4\r\nMaxCount=2\r\nTimeBetweenGroups=0\r\n"_s.arg(
                            s.alias, s.serverName, m_logDir, server);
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
    return QDir(m_logDir).entryList({u"Mail_*.log"_s}, QDir::Files, QDir::Name);
}

void TestAdminMail::sendsEveryTickedList()
{
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    writeIni(u"127.0.0.1:"_s + server.portText());
    addList(u"Henkilökunta"_s, u"staff"_s, 1);
    addList(u"Asiakkaat"_s, u"asiakas"_s, 3);
    mailstore::SaveTemplate(
        m_db->engine(),
        {u"Kevät 2026"_s, u"Kevään aukioloajat"_s, QString(), u"Hei!\r\nTervetuloa."_s},
        {u"Henkilökunta"_s, u"Asiakkaat"_s});

    const Run r = admin({u"mail"_s, u"send"_s, u"Kevät 2026"_s, u"--home"_s, m_db->programDir()});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err + r.out.join(u'\n')));
    QVERIFY(r.err.isEmpty());
    // The log page's lines as they come, the waiting line and the closing lines included.
    QCOMPARE(r.out.filter(u"Request done."_s).size(), 6);
    QVERIFY(r.out.contains(u"***ODOTA Lähetetään seuravaksi: Henkilökunta ***"_s));
    QCOMPARE(
        r.out.mid(r.out.size() - 2),
        QStringList({u"Logit löytyvät hakemistosta: "_s + m_logDir, u"*** Lähetys valmis  ***"_s}));
    QVERIFY(r.out.contains(u"> HELO Rimelko"_s));
    QVERIFY(r.out.contains(u"> RCPT TO:<asiakas2@example.com>"_s));
    QVERIFY(!r.out.contains(u"> RCPT TO:<asiakas3@example.com>"_s)); // MaxCount=2

    QCOMPARE(server.messageCount(), 2);
    QCOMPARE(server.envelope(1).value(u"rcpt_tos"_s).toArray().size(), 2);
    QCOMPARE(server.envelope(2).value(u"rcpt_tos"_s).toArray().first().toString(),
             u"staff1@example.com"_s);
    QVERIFY(server.message(1).contains("From: \"Kuntosali \xC4ij\xE4 Oy\" <posti@sali.example>"));
    const QStringList files = logFiles();
    QCOMPARE(files.size(), 2);
    QVERIFY(files.at(0).startsWith(u"Mail_Asiakkaat_"_s));
    QVERIFY(files.at(1).startsWith(u"Mail_Henkilökunta_"_s));
}

void TestAdminMail::notEverythingSent_data()
{
    struct Row
    {
        const char* name;
        const char* mode = ""; // of the test server; "" none
        bool ticked;           // the template names the list
        const char* id;        // "" leaves the id out
        int exitCode;
        const char* outLine = ""; // a line standard output must hold ("" none)
        const char* errPart = ""; // what standard error must say ("" nothing)
        int logFiles = 0;
    };
    const Row rows[] = {
        {.name = "sender refused",
         .mode = "refuse-mail",
         .ticked = true,
         .id = "T",
         .exitCode = 1,
         .outLine = "Request done. Rq=9 Error=550",
         .errPart = "did not accept",
         .logFiles = 1},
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
    for (const Row& r : rows)
        QTest::newRow(r.name) << QString::fromUtf8(r.mode) << r.ticked << QString::fromUtf8(r.id)
                              << r.exitCode << QString::fromUtf8(r.outLine)
                              << QString::fromUtf8(r.errPart) << r.logFiles;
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
    SmtpTestServer server;
    QVERIFY2(server.start(mode.isEmpty() ? QStringList() : QStringList{mode}),
             qPrintable(server.error()));
    writeIni(u"127.0.0.1:"_s + server.portText());
    addList(u"A"_s, u"a"_s, 2);
    mailstore::SaveTemplate(m_db->engine(), {u"T"_s, u"Aihe"_s, QString(), u"Teksti"_s},
                            ticked ? QStringList{u"A"_s} : QStringList());
    QStringList args = {u"mail"_s, u"send"_s};
    if (!id.isEmpty())
        args << id;
    args << u"--home"_s << m_db->programDir();
    const Run r = admin(args);
    QCOMPARE(r.exitCode, exitCode);
    if (!outLine.isEmpty())
        QVERIFY2(r.out.contains(outLine), qPrintable(r.out.join(u'\n')));
    if (errPart.isEmpty())
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    else
        QVERIFY2(r.err.contains(errPart), qPrintable(r.err));
    QCOMPARE(logFiles().size(), files);
    QCOMPARE(server.messageCount(), 0);
}

QTEST_GUILESS_MAIN(TestAdminMail)
#include "tst_admin_mail.moc"
