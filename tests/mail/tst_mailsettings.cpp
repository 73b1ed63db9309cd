// The e-mail settings of section "Internet": loading with defaults, saving, numbers, server.
#include "config/appcontext.h"
#include "mail/mailsendrun.h"
#include "mail/mailsettings.h"
#include "mail/mailstore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Each test slot gets a fresh temporary program directory and a default AppContext from init. The
// ini file that load and save touch is therefore absent unless the test writes it.
class TestMailSettings : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before every test function. A failed QVERIFY here fails that test before
    // its body runs.
    void init();

    void number_data();
    void number();
    void splitServer_data();
    void splitServer();
    void load_data();
    void load();
    void saveWritesTheSixKeys();
    void failedWriteReportedPerKey();
    void securitySettings();
    void serverPortBySecurity_data();
    void serverPortBySecurity();
    void runSettings_data();
    void runSettings();
    void optOutSettings_data();
    void optOutSettings();

private:
    // Replaces the whole ini file with the given bytes. They are written raw, so rows can use CRLF
    // line ends and UTF-8 text exactly as a stored file would hold them.
    void writeIni(const QByteArray& content);
    // Returns an empty array when the file cannot be opened, so callers see a missing file and an
    // empty one alike.
    QByteArray readIni() const;

    // Held by pointer so init can replace it. The previous directory, with everything written into
    // it, is removed when its QTemporaryDir is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Its iniPath follows settings.programDir. This is what lets failedWriteReportedPerKey make
    // every write fail by pointing at a folder that does not exist.
    AppContext m_context;
};

void TestMailSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Resetting drops what an earlier test set on the context, such as onIniWriteFailed or
    // cipherPassphrase.
    m_context = AppContext();
    // Given with a trailing slash, the same form failedWriteReportedPerKey uses for its missing
    // folder.
    m_context.settings.programDir = m_dir->path() + u'/';
}

void TestMailSettings::writeIni(const QByteArray& content)
{
    QFile f(m_context.iniPath());
    // QVERIFY and QCOMPARE inside a helper return from the helper only. The test is marked failed,
    // but the calling test function carries on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Comparing the count written against the size catches a short write that would leave a
    // truncated file.
    QCOMPARE(f.write(content), content.size());
}

QByteArray TestMailSettings::readIni() const
{
    QFile f(m_context.iniPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Whole numbers parse as written, zero and negatives included, with blanks around them trimmed.
// Any other text gives the fallback that number() passes, 100.
void TestMailSettings::number_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("whole number") << "250" << 250;
    QTest::newRow("blanks around") << " 30 " << 30;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative") << "-5" << -5;
    QTest::newRow("letters") << "abc" << 100;
    QTest::newRow("empty") << "" << 100;
    QTest::newRow("decimal") << "1.5" << 100;
    // A number followed by text is refused whole rather than read up to the blank.
    QTest::newRow("number and text") << "10 kpl" << 100;
    // Eleven digits exceed the int range, so the text falls back instead of wrapping to some other
    // number.
    QTest::newRow("too large") << "99999999999" << 100;
}

void TestMailSettings::number()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    // The second argument is the fallback, and every row whose text does not parse expects exactly
    // that 100.
    QCOMPARE(MailSettings::number(text, 100), expected);
}

// Without a port the default is the service name "smtp", not a number. An IPv6 host takes a port
// only inside brackets, and the brackets never reach the host.
void TestMailSettings::splitServer_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::newRow("host") << "smtp.example.com"
                          << "smtp.example.com"
                          << "smtp";
    QTest::newRow("host and port") << "smtp.example.com:2525"
                                   << "smtp.example.com"
                                   << "2525";
    // Blanks are trimmed around both parts and around the colon.
    QTest::newRow("blanks") << "  10.0.0.5 : 587 "
                            << "10.0.0.5"
                            << "587";
    // A colon with nothing after it counts as no port, so the default service name comes back.
    QTest::newRow("empty port") << "mail.example.com:"
                                << "mail.example.com"
                                << "smtp";
    // A bare IPv6 address holds colons but no brackets, so none of its colons is taken as the port
    // separator.
    QTest::newRow("ipv6 bare") << "::1"
                               << "::1"
                               << "smtp";
    QTest::newRow("ipv6 with port") << "[::1]:2525"
                                    << "::1"
                                    << "2525";
    QTest::newRow("ipv6 bracketed") << "[fe80::1]"
                                    << "fe80::1"
                                    << "smtp";
    QTest::newRow("empty") << ""
                           << ""
                           << "smtp";
}

void TestMailSettings::splitServer()
{
    QFETCH(QString, field);
    QFETCH(QString, host);
    QFETCH(QString, port);
    const MailSettings::Server s = MailSettings::splitServer(field);
    QCOMPARE(s.host, host);
    QCOMPARE(s.port, port);
}

void TestMailSettings::load_data()
{
    // What load gives; a row names only what differs from a new installation.
    struct Fields
    {
        const char* reply = "";
        const char* server = "";
        const char* from = "";
        const char* to = "Kuntosaliasiakas";
        const char* max = "100";
        const char* seconds = "60";
    };
    struct Row
    {
        const char* name;
        QByteArray ini;
        Fields fields;
    };
    // Worked through: a 60-character company name gives a 50-character sender, and a stored
    // FromName wins over the company name. Empty stored values fall back as if missing, the sender
    // to the company name. Unparsable numbers give 100 and 60, while " 007" and "+3" come back as
    // "7" and "3".
    const Row rows[] = {
        {.name = "new installation",
         .ini = {},
         .fields = {.reply = "",
                    .server = "",
                    .from = "",
                    .to = "Kuntosaliasiakas",
                    .max = "100",
                    .seconds = "60"}},
        {.name = "company name as sender",
         .ini = "[Defaults]\r\nCompanyName=Kuntosali Äijä Oy\r\n",
         .fields = {.from = "Kuntosali Äijä Oy"}},
        {.name = "company name cut to 50",
         .ini = "[Defaults]\r\nCompanyName=" + QByteArray(60, 'x') + "\r\n",
         .fields = {.from = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}},
        {.name = "stored values",
         .ini = "[Internet]\r\nReply=posti@sali.example\r\nSMTP-Server=smtp.sali.example:2525\r\n"
                "FromName=Sali\r\nToName=Jäsenet\r\nMaxCount=50\r\nTimeBetweenGroups=5\r\n"
                "[Defaults]\r\nCompanyName=Ei käytetä\r\n",
         .fields = {.reply = "posti@sali.example",
                    .server = "smtp.sali.example:2525",
                    .from = "Sali",
                    .to = "Jäsenet",
                    .max = "50",
                    .seconds = "5"}},
        {.name = "empty keys count as missing",
         .ini = "[Internet]\r\nReply=\r\nToName=\r\nFromName=\r\nMaxCount=\r\n[Defaults]\r\n"
                "CompanyName=Firma\r\n",
         .fields = {.from = "Firma"}},
        {.name = "numbers that are not numbers",
         .ini = "[Internet]\r\nMaxCount=abc\r\nTimeBetweenGroups=1 min\r\n",
         .fields = {}},
        {.name = "numbers written back in decimal",
         .ini = "[Internet]\r\nMaxCount= 007\r\nTimeBetweenGroups=+3\r\n",
         .fields = {.max = "7", .seconds = "3"}},
    };
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("fields");
    for (const Row& r : rows) {
        QStringList fields;
        // This order must match the QStringList that load() compares against: reply, server, from,
        // to, max, seconds.
        for (const char* f : {r.fields.reply, r.fields.server, r.fields.from, r.fields.to,
                              r.fields.max, r.fields.seconds})
            fields << QString::fromUtf8(f);
        QTest::newRow(r.name) << r.ini << fields;
    }
}

void TestMailSettings::load()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, fields);
    // An empty row writes no file at all, so load runs against a directory with no ini.
    if (!ini.isEmpty())
        writeIni(ini);
    const MailSettings s = MailSettings::load(m_context);
    QCOMPARE(QStringList({s.reply, s.smtpServer, s.fromName, s.toName, s.maxCount, s.timeBetween}),
             fields);
    if (ini.isEmpty())
        QVERIFY(!QFile::exists(m_context.iniPath())); // reading creates nothing
}

void TestMailSettings::saveWritesTheSixKeys()
{
    // These keys sit in the same section but are not MailSettings' own. The end of the test checks
    // that they survive the save.
    writeIni("[Internet]\r\neMailSend=YES\r\nSaveData=NO\r\n");
    MailSettings s;
    s.reply = u" posti@sali.example "_s;
    s.smtpServer = u"smtp.sali.example:2525"_s;
    s.fromName = u"Kuntosali Äijä"_s;
    s.toName = u"Asiakkaat"_s;
    // Not a number, so save writes the fallback 100 instead of the text.
    s.maxCount = u"abc"_s;
    s.timeBetween = u"15"_s;
    s.save(m_context);

    const MailSettings back = MailSettings::load(m_context);
    QCOMPARE(back.reply, s.reply.trimmed()); // profile reads trim; the file holds it as typed
    QCOMPARE(back.smtpServer, s.smtpServer);
    QCOMPARE(back.fromName, s.fromName);
    QCOMPARE(back.toName, s.toName);
    QCOMPARE(back.maxCount, u"100"_s);
    QCOMPARE(back.timeBetween, u"15"_s);
    const QString text = QString::fromUtf8(readIni());
    // The file keeps the blanks around the reply as typed; only reading trims them.
    QVERIFY(text.contains(u"Reply= posti@sali.example \r\n"_s));
    QVERIFY(text.contains(u"MaxCount=100"_s));
    // Keys of other programs stay.
    QVERIFY(text.contains(u"eMailSend=YES"_s));
    QVERIFY(text.contains(u"SaveData=NO"_s));
}

void TestMailSettings::failedWriteReportedPerKey()
{
    // The program directory is gone: every write fails and is reported.
    m_context.settings.programDir = m_dir->path() + u"/puuttuu/"_s;
    int failures = 0;
    m_context.onIniWriteFailed = [&failures] { ++failures; };
    // A default-constructed MailSettings still writes all six keys. Each failed write calls
    // onIniWriteFailed once, hence six and not one.
    MailSettings().save(m_context);
    QCOMPARE(failures, 6);
}

void TestMailSettings::securitySettings()
{
    writeIni("[Internet]\r\nReply=a@b.fi\r\n");
    MailSettings s = MailSettings::load(m_context);
    // A missing SmtpSecurity key reads as None, both as the enum and as its stored text.
    QCOMPARE(s.security(), smtpSecurityNone);
    QCOMPARE(s.smtpSecurity, u"None"_s);
    // Saving with the security values untouched writes none of the Smtp keys.
    s.save(m_context);
    // Untouched, the new keys stay out of the file.
    QVERIFY(!readIni().contains("Smtp"));

    // A password outside Windows-1252 is kept whole; the file holds only the stored text.
    const QString secret = u"Sala\u20ac\u4e16\U0001F600-"_s + QString(150, u'x');
    s.smtpSecurity = u"StartTls"_s;
    s.smtpUser = u"posti@sali.fi"_s;
    // smtpPassword holds only the enciphered form; decipherPassword turns it back into plain text.
    s.smtpPassword = s.encipherPassword(secret);
    s.smtpCaFile = u"/etc/oma-ca.pem"_s;
    s.save(m_context);
    const QByteArray ini = readIni();
    QVERIFY(ini.contains("SmtpSecurity=StartTls\r\n"));
    // The plain text's opening characters appear nowhere in the file.
    QVERIFY(!ini.contains("Sala"));

    const MailSettings back = MailSettings::load(m_context);
    QCOMPARE(back.security(), smtpSecurityStartTls);
    QCOMPARE(back.smtpUser, u"posti@sali.fi"_s);
    QCOMPARE(back.smtpCaFile, u"/etc/oma-ca.pem"_s);
    QString plain;
    // Returns false on failure and, on success, writes the plain text through the pointer.
    QVERIFY(back.decipherPassword(&plain));
    QCOMPARE(plain, secret);

    // Another passphrase does not read it back, and says so instead of a wrong password.
    m_context.settings.cipherPassphrase = QByteArray(28, '\x42');
    // Deciphering under the wrong passphrase reports failure rather than handing back some other
    // text.
    QVERIFY(!MailSettings::load(m_context).decipherPassword(&plain));

    // Too long for the 255 characters of a value: refused, not cut.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             s.encipherPassword(QString(MailSettings::MaxPasswordBytes + 1, u'x')));
    // At exactly MaxPasswordBytes the enciphered text is ValueLength - 3 characters long, so the
    // largest allowed password still fits a stored value.
    QCOMPARE(s.encipherPassword(QString(MailSettings::MaxPasswordBytes, u'x')).size(),
             qsizetype(MailSettings::ValueLength - 3));
}

// With no port in the field, None keeps the service name "smtp", StartTls gives 587 and Tls gives
// 465. securityOf ignores case, a port given in the field wins, and unknown text counts as None.
void TestMailSettings::serverPortBySecurity_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("security");
    QTest::addColumn<QString>("port");
    QTest::newRow("none") << "smtp.x.fi"
                          << "None"
                          << "smtp";
    QTest::newRow("starttls") << "smtp.x.fi"
                              << "StartTls"
                              << "587";
    QTest::newRow("tls") << "smtp.x.fi"
                         << "tls"
                         << "465";
    QTest::newRow("own port kept") << "smtp.x.fi:2525"
                                   << "Tls"
                                   << "2525";
    QTest::newRow("unknown text is None") << "smtp.x.fi"
                                          << "SSL"
                                          << "smtp";
}

void TestMailSettings::serverPortBySecurity()
{
    QFETCH(QString, field);
    QFETCH(QString, security);
    QFETCH(QString, port);
    const MailSettings::Server s =
        MailSettings::splitServer(field, MailSettings::securityOf(security));
    QCOMPARE(s.host, u"smtp.x.fi"_s);
    QCOMPARE(s.port, port);
}

// The ini text is appended under the [Internet] header written by runSettings. Missing keys give
// no recipient limit, a copy per list, and retry waits of 1, 5 and 15 minutes in milliseconds;
// "0.5, 2" gives 30000 and 120000. One bad item, as in "1,x", drops the whole list back to the
// defaults, and a negative limit counts as 0. "0" gives one zero wait, not an empty list.
void TestMailSettings::runSettings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("maxRcpt");
    QTest::addColumn<bool>("oneCopy");
    QTest::addColumn<QList<qint64>>("waits");
    QTest::newRow("missing: no limit, a copy per list, 1, 5 and 15 minutes")
        << QByteArray() << 0 << false << QList<qint64>{60000, 300000, 900000};
    QTest::newRow("set") << QByteArray("MaxRcptPerMessage=25\r\nOneCopyPerAddress=yes\r\n"
                                       "RetryMinutes=0.5, 2\r\n")
                         << 25 << true << QList<qint64>{30000, 120000};
    QTest::newRow("text and negatives count as the defaults")
        << QByteArray("MaxRcptPerMessage=-3\r\nOneCopyPerAddress=joo\r\nRetryMinutes=1,x\r\n") << 0
        << false << QList<qint64>{60000, 300000, 900000};
    QTest::newRow("no retries") << QByteArray("RetryMinutes=0\r\n") << 0 << false
                                << QList<qint64>{0};
}

void TestMailSettings::runSettings()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, maxRcpt);
    QFETCH(bool, oneCopy);
    QFETCH(QList<qint64>, waits);
    // The Reply line opens the [Internet] section that the row's keys are appended to.
    writeIni("[Internet]\r\nReply=a@b.fi\r\n" + ini);
    MailSettings s = MailSettings::load(m_context);
    QCOMPARE(s.maxRcpt(), maxRcpt);
    QCOMPARE(s.oneCopyPerAddress, oneCopy);
    QCOMPARE(s.retryWaits(), waits);
    // Saved unchanged: the three keys stay as they were (or missing); changed: the new
    // values go in.
    auto runKeys = [this] {
        QList<QByteArray> lines;
        for (const QByteArray& line : readIni().split('\n')) {
            if (line.startsWith("MaxRcpt") || line.startsWith("OneCopy") ||
                line.startsWith("Retry"))
                lines << line;
        }
        return lines;
    };
    const QList<QByteArray> before = runKeys();
    s.save(m_context);
    // An unchanged save leaves the run keys exactly as they were, including staying absent when
    // the row had none.
    QCOMPARE(runKeys(), before);
    // maxRcptPerMessage is kept as text; maxRcpt() reads 7 from it after the round trip.
    s.maxRcptPerMessage = u"7"_s;
    s.oneCopyPerAddress = !oneCopy;
    s.save(m_context);
    const MailSettings back = MailSettings::load(m_context);
    QCOMPARE(back.maxRcpt(), 7);
    QCOMPARE(back.oneCopyPerAddress, !oneCopy);
}

// A missing address stays empty here. Blank values count as missing and give the default Finnish
// line, and a set address is trimmed.
void TestMailSettings::optOutSettings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("address"); // as a run gets it
    QTest::addColumn<QString>("text");
    const QString finnish = u"Jos et halua enää viestejämme, vastaa tähän viestiin sanalla EROA."_s;
    QTest::newRow("missing: none (the reply address at send time) and the Finnish line")
        << QByteArray() << QString() << finnish;
    QTest::newRow("empty values count as missing")
        << QByteArray("OptOutAddress=\r\nOptOutText= \r\n") << QString() << finnish;
    QTest::newRow("set") << QByteArray("OptOutAddress= eroa@b.fi \r\nOptOutText=Vastaa EROA.\r\n")
                         << u"eroa@b.fi"_s << u"Vastaa EROA."_s;
}

// The opt-out keys are read, never written: a save leaves the file's lines as they were.
void TestMailSettings::optOutSettings()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, address);
    QFETCH(QString, text);
    writeIni("[Internet]\r\nReply=a@b.fi\r\n" + ini);
    const MailSettings s = MailSettings::load(m_context);
    QCOMPARE(s.optOutAddress, address);
    QCOMPARE(s.optOutText, text);
    MailTemplate tmpl;
    tmpl.marketing = false;
    // The opt-out address and text reach the send values from the settings, even for a template
    // not marked for marketing.
    const MailSendValues v = MailSendValues::of(tmpl, s);
    QCOMPARE(v.optOutAddress, address);
    QCOMPARE(v.optOutText, text);
    QVERIFY(!v.marketing);
    s.save(m_context);
    // True only for rows that wrote opt-out keys themselves, since save adds none.
    QCOMPARE(readIni().contains("OptOut"), !ini.isEmpty());
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestMailSettings)
#include "tst_mailsettings.moc"
