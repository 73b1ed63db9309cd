/*
 * Each test gets a fresh temporary program directory and writes its Rimelko.ini fixture there,
 * sometimes with a chosen file mode. It then runs the built tavolin-admin as a child process, with
 * --home pointing at that directory and any password fed on standard input. Finally it reads the
 * result back through IniFile::readValue, LoadSettings or decipherTransportKey. The checks cover
 * three things: what is printed, that secrets are stored enciphered and never echoed, and what
 * happens when input or a passphrase file is refused. File modes are set with chmod, so those rows
 * rely on POSIX permission bits.
 */
#include "config/inifile.h"
#include "config/settings.h"
#include "login/passwordcipher.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Runs the built tavolin-admin as a user would.
class TestAdminSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void printsEverySettingInOrder();
    void defaultsWithoutFile();
    void missingHome();
    void setDbPassword();
    void setDbPasswordLongestStillReadsBack();
    void setDbPasswordRefused_data();
    void setDbPasswordRefused();
    void setSmtpPassword_data();
    void setSmtpPassword();
    void passphraseFromAFile_data();
    void passphraseFromAFile();
    void warnsOnceWhenSecretsAreOpen_data();
    void warnsOnceWhenSecretsAreOpen();

private:
    // exitCode stays -1 unless the child exited normally.
    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // Writes input to the child's standard input and closes it, so a prompt past the given lines
    // sees end of input. It waits with no time limit, and each test passes --home itself.
    Run admin(const QStringList& args, const QByteArray& input = QByteArray());
    // Writes the fixture byte for byte, keeping CRLF or LF endings as given. A short write ends
    // the whole run through qFatal.
    void writeIni(const QByteArray& content);
    // Always ends in a slash, so file names are appended directly and the expected output can use
    // it as a prefix.
    QString home() const { return m_dir->path() + u'/'; }
    // Reset in init, which deletes the previous test's directory together with everything written
    // into it.
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestAdminSettings::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

TestAdminSettings::Run TestAdminSettings::admin(const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.start(QStringLiteral(TAVOLIN_BINARY_DIR "/bin/tavolin-admin"), args);
    if (!p.waitForStarted())
        qFatal("tavolin-admin did not start");
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

void TestAdminSettings::writeIni(const QByteArray& content)
{
    QFile f(home() + u"Rimelko.ini"_s);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write the fixture");
}

void TestAdminSettings::printsEverySettingInOrder()
{
    QVERIFY(QDir().mkpath(home() + u"logs"_s));
    // The fixture mixes a lowercase engine and language, a port that is not a number, "Yes" and
    // "yes" flags and a list of two company numbers. The expected text below shows how each one
    // reads back.
    writeIni("[DataBase]\r\n"
             "Alias=Testi\r\n"
             "User=kalle\r\n"
             "Engine=tcpip\r\n"
             "ServerName=db1\r\n"
             "ServerAddress=10.0.0.5\r\n"
             "Port=abc\r\n"
             "SecuredTransport=Yes\r\n"
             "Key=c2VjcmV0\r\n"
             "Login=yes\r\n"
             "DbUser=tavolin\r\n"
             "Servers=db1@10.0.0.5,db2@10.0.0.6\r\n"
             "CipherPassphrase=" +
             QByteArray(56, 'f') +
             "\r\n"
             "[Directory]\r\nLog=logs\r\n"
             "[Defaults]\r\nLanguage=swe\r\nCompanyNumbers=12345,999\r\n"
             "[eKirje]\r\nCharacterSet=1\r\n"
             "[Internet]\r\neMailSend=YES\r\nSmtpSecurity=starttls\r\nSmtpUser=posti@sali.fi\r\n"
             "SmtpPassword=c2VjcmV0\r\nSmtpCaFile=/etc/oma-ca.pem\r\n");
    const Run r = admin({u"settings"_s, u"--home"_s, m_dir->path()});
    QCOMPARE(r.exitCode, 0);
    // h.chopped(3) drops the last three characters of home, slash included: for "/tmp/t/abcd/" it
    // gives "/tmp/t/ab", which SoundDir then ends with "Wav".
    const QString h = home();
    // Every setting is listed as Section/Key=value in a fixed order, including keys absent from
    // the ini, shown at their defaults. Secrets appear only as a marker such as <placeholder> or
    // <set>, never as their value.
    const QString expected = u"DataBase/Alias=Testi\n"
                             "DataBase/User=kalle\n"
                             "DataBase/Engine=1\n"
                             "DataBase/ServerName=db1\n"
                             "DataBase/ServerAddress=10.0.0.5\n"
                             "DataBase/Port=16000\n"
                             "DataBase/CompressLimit=512\n"
                             "DataBase/SecuredTransport=true\n"
                             "DataBase/Key=<placeholder>\n"
                             "Video/Stretch=false\n"
                             "Video/Company=false\n"
                             "Video/ExternalInfo=false\n"
                             "Video/MaxPictures=100\n"
                             "Defaults/UseErrorLog=false\n"
                             "Directory/Log=%1logs/\n"
                             "DataBase/Login=true\n"
                             "Defaults/Language=SWE\n"
                             "Defaults/CustomerGroup=0\n"
                             "Defaults/GridMaxCount=20\n"
                             "Defaults/CompanyNumberPosition=9\n"
                             "Defaults/CompanyNumbers=12345\n"
                             "Defaults/UniCards=77\n"
                             "Defaults/CustomerExpandAll=false\n"
                             "Sound/SoundCard=false\n"
                             "Sound/SoundDir=%2Wav\n"
                             "Label/File=%1logs/Tarra.txt\n"
                             "eKirje/File=%1logs/eKirje.txt\n"
                             "eKirje/Font=0\n"
                             "eKirje/CharacterSet=1\n"
                             "Internet/SaveData=false\n"
                             "Internet/eMailSend=true\n"
                             "DataBase/DbUser=tavolin\n"
                             "DataBase/Servers=db1@10.0.0.5,db2@10.0.0.6\n"
                             "DataBase/SslRootCert=\n"
                             "DataBase/CipherPassphrase=<set>\n"
                             "Internet/SmtpSecurity=StartTls\n"
                             "Internet/SmtpUser=posti@sali.fi\n"
                             "Internet/SmtpPassword=<set>\n"
                             "Internet/SmtpCaFile=/etc/oma-ca.pem\n"_s.arg(h, h.chopped(3));
    QCOMPARE(r.out, expected);
}

void TestAdminSettings::defaultsWithoutFile()
{
    const Run r = admin({u"settings"_s, u"--home"_s, m_dir->path()});
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // 39 lines, as many as the full listing above: every key is printed even with no ini at all.
    QCOMPARE(lines.size(), 39);
    QVERIFY(lines.contains(u"Internet/SmtpSecurity=None"_s));
    QVERIFY(lines.contains(u"Internet/SmtpPassword=<none>"_s));
    QVERIFY(lines.contains(u"DataBase/Alias=RIMELKO"_s));
    QVERIFY(lines.contains(u"DataBase/Engine=3"_s));
    QVERIFY(lines.contains(u"DataBase/Port=16000"_s));
    QVERIFY(lines.contains(u"Directory/Log="_s));
    QVERIFY(lines.contains(u"DataBase/Key=<placeholder>"_s));
    QVERIFY(lines.contains(u"DataBase/CipherPassphrase=<default>"_s));
    // Showing settings must not create the ini.
    QVERIFY(!QFile::exists(home() + u"Rimelko.ini"_s));
}

void TestAdminSettings::setSmtpPassword_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("passphrase"); // empty: the built-in one
    QTest::newRow("built-in passphrase")
        << QByteArray("[Internet]\r\nReply=a@b.fi\r\n") << QByteArray();
    // fromHex turns the 56 digits into 28 bytes, and toHex writes the same 56 digits into the ini.
    // The program must therefore end up with the very bytes the test deciphers with below.
    const QByteArray own = QByteArray::fromHex(QByteArray(56, '7'));
    QTest::newRow("own passphrase")
        << ("[DataBase]\r\nCipherPassphrase=" + own.toHex() + "\r\n[Internet]\r\n") << own;
}

void TestAdminSettings::setSmtpPassword()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, passphrase);
    writeIni(ini);
    // Outside Windows-1252: kept whole.
    const QString secret = u"posti-Sala\u20ac\u4e16\U0001F600"_s;
    const Run set =
        admin({u"set-smtp-password"_s, u"--home"_s, m_dir->path()}, secret.toUtf8() + "\n");
    QCOMPARE(set.exitCode, 0);
    QVERIFY(!set.out.contains(secret) && !set.err.contains(secret));
    // The note about CipherPassphrase appears exactly when the ini sets none.
    QCOMPARE(set.err.contains(u"CipherPassphrase is not set"_s), passphrase.isEmpty());

    QString stored;
    QVERIFY(
        IniFile::readValue(home() + u"Rimelko.ini"_s, u"Internet"_s, u"SmtpPassword"_s, &stored));
    QVERIFY(!stored.contains(u"Sala"_s));
    QString back;
    // Deciphering with the same passphrase must give back every character, including the ones
    // beyond Windows-1252 and the one outside the Basic Multilingual Plane.
    QVERIFY(decipherTransportKey(stored, &back,
                                 passphrase.isEmpty() ? defaultPassphrase() : passphrase));
    QCOMPARE(back, secret);

    const Run show = admin({u"settings"_s, u"--home"_s, m_dir->path()});
    QVERIFY(show.out.contains(u"Internet/SmtpPassword=<set>\n"_s));
    // The settings listing shows neither the plain secret nor its stored enciphered form.
    QVERIFY(!show.out.contains(secret) && !show.out.contains(stored));
}

void TestAdminSettings::passphraseFromAFile_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("problem"); // empty: the file is used
    // 56 hexadecimal digits and a newline; the "owner only" row shows the trailing newline is
    // accepted.
    const QByteArray digits = QByteArray(56, '7') + "\n";
    QTest::newRow("owner only") << digits << 0600 << QString();
    // A mode of 0400 passes, so the owner's write bit is not required; any group or other bit, as
    // in 0640 or 0602, gets the file refused.
    QTest::newRow("read-only for its owner") << digits << 0400 << QString();
    QTest::newRow("readable by the group")
        << digits << 0640
        << u"may be read or written by group or others (mode 0640), so it is not used"_s;
    QTest::newRow("writable by others")
        << digits << 0602
        << u"may be read or written by group or others (mode 0602), so it is not used"_s;
    // Empty content means no file is written at all, so the named file is missing.
    QTest::newRow("no such file") << QByteArray() << 0600 << u"cannot be read"_s;
    QTest::newRow("not a passphrase")
        << QByteArray("salainen\n") << 0600 << u"does not hold 56 hexadecimal digits"_s;
}

// The passphrase kept out of a shared ini, in a file only its owner may open; any other file is
// refused, said, and nothing is enciphered under the wrong passphrase.
void TestAdminSettings::passphraseFromAFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QString, problem);
    const QString file = home() + u"avain"_s;
    if (!content.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        // The exact permission bits come from chmod, not from how QFile created the file.
        QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(mode)) == 0);
    }
    // The value in the ini is not the one used once a file is named.
    writeIni("[DataBase]\r\nCipherPassphraseFile=avain\r\nCipherPassphrase=" + QByteArray(56, 'f') +
             "\r\n");
    // The ini itself is kept owner-only, so its own secret warning stays off standard error, which
    // the accepted rows require to be empty.
    QVERIFY(::chmod(QFile::encodeName(home() + u"Rimelko.ini"_s).constData(), 0600) == 0);

    const Run show = admin({u"settings"_s, u"--home"_s, m_dir->path()});
    QCOMPARE(show.exitCode, 0);
    // Runs in the refused rows too, to show that nothing is enciphered under the ini's passphrase
    // or the built-in one once the named file is refused.
    const Run set = admin({u"set-smtp-password"_s, u"--home"_s, m_dir->path()}, "Salainen\n");
    QString stored;
    // Tells whether Internet/SmtpPassword exists in the ini at all after the run.
    const bool written =
        IniFile::readValue(home() + u"Rimelko.ini"_s, u"Internet"_s, u"SmtpPassword"_s, &stored);
    if (problem.isEmpty()) {
        QVERIFY2(show.out.contains(u"DataBase/CipherPassphrase=<from %1>\n"_s.arg(file)),
                 qPrintable(show.out));
        QVERIFY2(show.err.isEmpty(), qPrintable(show.err));
        QVERIFY2(set.exitCode == 0, qPrintable(set.err));
        QVERIFY(written);
        QString back;
        // Deciphers with the file's 28 bytes rather than the ini's passphrase, so a pass proves
        // the file took precedence.
        QVERIFY(decipherTransportKey(stored, &back, QByteArray::fromHex(QByteArray(56, '7'))));
        QCOMPARE(back, u"Salainen"_s);
    } else {
        QVERIFY2(show.err.contains(problem), qPrintable(show.err));
        // A refused file leaves the listing at <default>, not at the ini's CipherPassphrase.
        QVERIFY(show.out.contains(u"DataBase/CipherPassphrase=<default>\n"_s));
        // The set command fails with exit code 1, names the problem and says nothing was done.
        QCOMPARE(set.exitCode, 1);
        QVERIFY2(set.err.contains(problem) && set.err.contains(u"; nothing done"_s),
                 qPrintable(set.err));
        QVERIFY(!written);
    }
}

void TestAdminSettings::warnsOnceWhenSecretsAreOpen_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("warned");
    const QByteArray mail = "[Internet]\r\nSmtpPassword=c2VjcmV0\r\n";
    QTest::newRow("mail password, readable by all") << mail << 0644 << true;
    QTest::newRow("mail password, readable by the group") << mail << 0640 << true;
    QTest::newRow("mail password, owner only") << mail << 0600 << false;
    QTest::newRow("transport key, readable by others")
        << QByteArray("[DataBase]\r\nKey=c2VjcmV0\r\n") << 0604 << true;
    QTest::newRow("passphrase, readable by all")
        << "[DataBase]\r\nCipherPassphrase=" + QByteArray(56, 'f') + "\r\n"
        << 0644 << true;
    // Only a non-empty secret value triggers the warning: a user name or an empty password does
    // not, whatever the mode.
    QTest::newRow("no secret, readable by all")
        << QByteArray("[Internet]\r\nSmtpUser=posti@sali.fi\r\n") << 0644 << false;
    QTest::newRow("empty password, readable by all")
        << QByteArray("[Internet]\r\nSmtpPassword=\r\n") << 0644 << false;
}

// Said, not refused: the settings are shown all the same.
void TestAdminSettings::warnsOnceWhenSecretsAreOpen()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, mode);
    QFETCH(bool, warned);
    writeIni(ini);
    const QString path = home() + u"Rimelko.ini"_s;
    // The mode is set after writing, so the program sees exactly the bits of this row.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    const Run r = admin({u"settings"_s, u"--home"_s, m_dir->path()});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains(u"DataBase/Alias=RIMELKO\n"_s));
    const QString warning = u"warning: %1 holds a secret"_s.arg(path);
    // Counting checks the warning appears exactly once, not once per secret.
    QCOMPARE(r.err.count(warning), warned ? 1 : 0);
    if (warned)
        QVERIFY2(r.err.contains(u"(mode %1)"_s.arg(mode, 4, 8, QChar(u'0'))), qPrintable(r.err));
}

void TestAdminSettings::missingHome()
{
    // A --home that does not exist fails with a message naming it and prints no settings.
    const Run r = admin({u"settings"_s, u"--home"_s, home() + u"nowhere"_s});
    QVERIFY(r.exitCode != 0);
    QVERIFY(r.out.isEmpty());
    QVERIFY(r.err.contains(u"nowhere"_s));
}

void TestAdminSettings::setDbPassword()
{
    // A comment line and an existing key come first. The check below shows they stay in place with
    // their CRLF endings and the new Key is added after them within [DataBase].
    writeIni("; kept\r\n[DataBase]\r\nAlias=Testi\r\n");
    const QString secret = u"pg-Sala€sana"_s;
    const Run set =
        admin({u"set-db-password"_s, u"--home"_s, m_dir->path()}, secret.toUtf8() + "\n");
    QCOMPARE(set.exitCode, 0);
    QVERIFY(!set.out.contains(secret) && !set.err.contains(secret));

    QFile f(home() + u"Rimelko.ini"_s);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    QVERIFY(content.startsWith("; kept\r\n[DataBase]\r\nAlias=Testi\r\nKey="));
    QVERIFY(!content.contains("Sala"));

    const Run show = admin({u"settings"_s, u"--home"_s, m_dir->path()});
    QVERIFY(show.out.contains(u"DataBase/Key=<set>\n"_s));
    QVERIFY(!show.out.contains(secret));
    // LoadSettings deciphers the stored Key, so s.key must equal the typed password and
    // keyIsPlaceholder must be false.
    const FamilySettings s = LoadSettings(home());
    QVERIFY(!s.keyIsPlaceholder);
    QCOMPARE(s.key, secret);
}

void TestAdminSettings::setDbPasswordLongestStillReadsBack()
{
    // A configuration value holds 255 characters; the longest accepted key must fit in them.
    const QString secret = QString(183, u'p') + u"\u00e4"_s; // 185 bytes
    // 183 one-byte characters plus ä, two bytes in UTF-8, make 185 bytes, the longest accepted;
    // the refused row uses 186.
    QCOMPARE(secret.toUtf8().size(), 185);
    const Run set =
        admin({u"set-db-password"_s, u"--home"_s, m_dir->path()}, secret.toUtf8() + "\n");
    QCOMPARE(set.exitCode, 0);
    const FamilySettings s = LoadSettings(home());
    QVERIFY(!s.keyIsPlaceholder);
    QCOMPARE(s.key, secret);
}

void TestAdminSettings::setDbPasswordRefused_data()
{
    QTest::addColumn<QByteArray>("input");
    // Each input is refused before anything is written: end of input, an empty line, and 186
    // bytes, one more than the 185 accepted.
    QTest::newRow("end of input") << QByteArray();
    QTest::newRow("empty line") << QByteArray("\n");
    QTest::newRow("one byte too long to store") << QByteArray(186, 'p') + "\n";
}

void TestAdminSettings::setDbPasswordRefused()
{
    QFETCH(QByteArray, input);
    // LF-only endings here, so the byte comparison also shows the file was not rewritten in any
    // form.
    writeIni("[DataBase]\nAlias=Testi\n");
    const Run r = admin({u"set-db-password"_s, u"--home"_s, m_dir->path()}, input);
    QVERIFY(r.exitCode != 0);
    QVERIFY(r.err.contains(u"nothing written"_s));
    QFile f(home() + u"Rimelko.ini"_s);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[DataBase]\nAlias=Testi\n"));
}

QTEST_GUILESS_MAIN(TestAdminSettings)
#include "tst_admin_settings.moc"
