#include "config/settings.h"
#include "login/passwordcipher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

// One setting as LoadSettings gives it, by the name of the FamilySettings member.
QVariant field(const FamilySettings& s, const QString& name)
{
    const QHash<QString, QVariant> all = {
        {u"alias"_s, s.alias},
        {u"user"_s, s.user},
        {u"engine"_s, s.engine},
        {u"port"_s, s.port},
        {u"compressLimit"_s, s.compressLimit},
        {u"securedTransport"_s, s.securedTransport},
        {u"key"_s, s.key},
        {u"keyIsPlaceholder"_s, s.keyIsPlaceholder},
        {u"login"_s, s.login},
        {u"maxPictures"_s, s.maxPictures},
        {u"useErrorLog"_s, s.useErrorLog},
        {u"language"_s, s.language},
        {u"customerGroup"_s, s.customerGroup},
        {u"gridMaxCount"_s, s.gridMaxCount},
        {u"companyNumbers"_s, s.companyNumbers},
        {u"companyNumberLength"_s, s.companyNumberLength},
        {u"uniCards"_s, s.uniCards},
        {u"logDir"_s, s.logDir},
        {u"soundDir"_s, s.soundDir},
        {u"labelFile"_s, s.labelFile},
        {u"eKirjeFile"_s, s.eKirjeFile},
        {u"eMailSend"_s, s.eMailSend},
        {u"cipherPassphraseSet"_s, s.cipherPassphraseSet},
    };
    if (!all.contains(name))
        qFatal("no such field in the test's list");
    return all.value(name);
}

// The program directory of every test: <tmp>/prog/bin/, with <tmp>/prog/logs and <tmp>/prog/Sounds.
struct Case
{
    QByteArray ini; // "@PROG@" stands for <tmp>/prog
    const char* field;
    QVariant expected; // QString values may hold "@PROG@" too
};

} // namespace

Q_DECLARE_METATYPE(Case)

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void noFile();
    void rule_data();
    void rule();
    void transportKeyWithOwnPassphrase();

private:
    void writeIni(const QByteArray& content);
    QString m_prog;   // <tmp>/prog
    QString m_binDir; // <tmp>/prog/bin/
    QTemporaryDir m_dir;
};

void TestSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_prog = m_dir.filePath(u"prog"_s);
    m_binDir = m_prog + u"/bin/"_s;
    QVERIFY(QDir().mkpath(m_binDir));
    QVERIFY(QDir().mkpath(m_prog + u"/logs"_s));
    QVERIFY(QDir().mkpath(m_prog + u"/Sounds"_s));
}

void TestSettings::init()
{
    QFile::remove(m_binDir + u"Rimelko.ini"_s);
}

void TestSettings::writeIni(const QByteArray& content)
{
    QFile f(m_binDir + u"Rimelko.ini"_s);
    const QByteArray bytes = QByteArray(content).replace("@PROG@", m_prog.toUtf8());
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write the fixture");
}

void TestSettings::noFile()
{
    const FamilySettings s = LoadSettings(m_binDir);
    QCOMPARE(s.programDir, m_binDir);
    QCOMPARE(s.alias, u"RIMELKO"_s);
    QCOMPARE(s.user, QString());
    QCOMPARE(s.engine, int(FamilySettings::Com));
    QCOMPARE(s.port, 16000);
    QCOMPARE(s.compressLimit, 512);
    QVERIFY(!s.securedTransport);
    QVERIFY(s.keyIsPlaceholder);
    QCOMPARE(s.key, TransportKeyPlaceholder());
    QCOMPARE(s.key.size(), 1);
    QCOMPARE(s.maxPictures, 100);
    QVERIFY(!s.useErrorLog);
    QCOMPARE(s.logDir, QString());
    QVERIFY(!s.login);
    QCOMPARE(s.language, u"FIN"_s);
    QCOMPARE(s.customerGroup, 0);
    QCOMPARE(s.gridMaxCount, 20);
    QCOMPARE(s.companyNumberPosition, 9);
    QCOMPARE(s.companyNumbers, u"XXXX"_s);
    QCOMPARE(s.companyNumberLength, 4);
    QCOMPARE(s.uniCards, u"77"_s);
    // The program directory less its last three characters, then "Wav".
    QCOMPARE(s.soundDir, m_prog + u"/bWav"_s);
    QCOMPARE(s.labelFile, u"Tarra.txt"_s);
    QCOMPARE(s.eKirjeFile, u"eKirje.txt"_s);
    QCOMPARE(s.eKirjeFont, 0);
    QCOMPARE(s.eKirjeCharacterSet, 0);
    QVERIFY(!s.saveData);
    QVERIFY(!s.eMailSend);
    QVERIFY(!s.cipherPassphraseSet);
    QCOMPARE(s.cipherPassphrase, defaultPassphrase());
    QVERIFY(!QFile::exists(m_binDir + u"Rimelko.ini"_s)); // reading creates nothing
}

void TestSettings::rule_data()
{
    QTest::addColumn<Case>("c");
    const auto S = [](const char* s) { return QVariant(QString::fromUtf8(s)); };
    QTest::newRow("engine tcpip in lower case") << Case{"[DataBase]\nEngine=tcpip\n", "engine", 1};
    QTest::newRow("engine NamedPipe") << Case{"[DataBase]\nEngine=NamedPipe\n", "engine", 2};
    QTest::newRow("engine COM") << Case{"[DataBase]\nEngine=COM\n", "engine", 3};
    QTest::newRow("engine Winsock") << Case{"[DataBase]\nEngine=Winsock\n", "engine", 3};
    QTest::newRow("port of letters") << Case{"[DataBase]\nPort=abc\n", "port", 16000};
    QTest::newRow("port half a number") << Case{"[DataBase]\nPort=16001x\n", "port", 16000};
    QTest::newRow("port with blanks") << Case{"[DataBase]\r\nPort = 5432 \r\n", "port", 5432};
    QTest::newRow("port too large for a number")
        << Case{"[DataBase]\nPort=99999999999\n", "port", 16000};
    QTest::newRow("port of another section") << Case{"[Video]\nPort=1\n", "port", 16000};
    QTest::newRow("compress limit")
        << Case{"[database]\ncompresslimit=1024\n", "compressLimit", 1024};
    QTest::newRow("yes in mixed case") << Case{"[DataBase]\nLogin=Yes\n", "login", true};
    QTest::newRow("y is not yes") << Case{"[DataBase]\nLogin=Y\n", "login", false};
    QTest::newRow("true is not yes") << Case{"[DataBase]\nLogin=true\n", "login", false};
    QTest::newRow("login with nothing after the equals sign")
        << Case{"[DataBase]\nLogin=\n", "login", false};
    QTest::newRow("secured transport")
        << Case{"[DataBase]\nSecuredTransport=YES\n", "securedTransport", true};
    QTest::newRow("e-mail on") << Case{"[Internet]\neMailSend=yes\n", "eMailSend", true};
    QTest::newRow("error log on") << Case{"[Defaults]\nUseErrorLog=YES\n", "useErrorLog", true};
    QTest::newRow("empty alias keeps the default")
        << Case{"[DataBase]\nAlias=\n", "alias", S("RIMELKO")};
    QTest::newRow("alias case kept")
        << Case{"[DataBase]\nAlias=Rimelko_Test\n", "alias", S("Rimelko_Test")};
    QTest::newRow("user cut to 30")
        << Case{"[DataBase]\nUser=" + QByteArray(40, 'u') + "\n", "user", QString(30, u'u')};
    QTest::newRow("language upper-cased")
        << Case{"[Defaults]\nLanguage=swe\n", "language", S("SWE")};
    QTest::newRow("language cut to 20") << Case{
        "[Defaults]\nLanguage=" + QByteArray(25, 'e') + "\n", "language", QString(20, u'E')};
    QTest::newRow("uni cards cut to 5")
        << Case{"[Defaults]\nUniCards=7712345\n", "uniCards", S("77123")};
    QTest::newRow("grid rows") << Case{"[Defaults]\nGridMaxCount=5\n", "gridMaxCount", 5};
    QTest::newRow("customer group") << Case{"[Defaults]\nCustomerGroup=2\n", "customerGroup", 2};
    QTest::newRow("max pictures") << Case{"[Video]\nMaxPictures=-1\n", "maxPictures", -1};
    QTest::newRow("company numbers: first item of 3")
        << Case{"[Defaults]\nCompanyNumbers=123,45678\n", "companyNumbers", S("XXXX")};
    QTest::newRow("company numbers: length after 3")
        << Case{"[Defaults]\nCompanyNumbers=123,45678\n", "companyNumberLength", 4};
    QTest::newRow("company numbers: first item of 5")
        << Case{"[Defaults]\nCompanyNumbers=12345,1\n", "companyNumbers", S("12345")};
    QTest::newRow("company numbers: length after 5")
        << Case{"[Defaults]\nCompanyNumbers=12345,1\n", "companyNumberLength", 5};
    QTest::newRow("company numbers: first item of 4, no comma")
        << Case{"[Defaults]\nCompanyNumbers=1234\n", "companyNumbers", S("1234")};
    QTest::newRow("company numbers: first item of 7 is cut to 5")
        << Case{"[Defaults]\nCompanyNumbers=1234567,1\n", "companyNumbers", S("12345")};
    QTest::newRow("company numbers: empty first item")
        << Case{"[Defaults]\nCompanyNumbers=,1234\n", "companyNumbers", S("XXXX")};
    QTest::newRow("log directory gets its slash")
        << Case{"[Directory]\nLog=@PROG@/logs\n", "logDir", S("@PROG@/logs/")};
    QTest::newRow("log directory with its slash")
        << Case{"[Directory]\nLog=@PROG@/logs/\n", "logDir", S("@PROG@/logs/")};
    QTest::newRow("relative log directory from the program directory")
        << Case{"[Directory]\nLog=../logs\n", "logDir", S("@PROG@/logs/")};
    QTest::newRow("missing log directory")
        << Case{"[Directory]\nLog=@PROG@/nowhere\n", "logDir", S("")};
    QTest::newRow("log naming a file")
        << Case{"[Directory]\nLog=@PROG@/bin/Rimelko.ini\n", "logDir", S("")};
    QTest::newRow("label file under the log directory")
        << Case{"[Directory]\nLog=@PROG@/logs\n", "labelFile", S("@PROG@/logs/Tarra.txt")};
    QTest::newRow("letter file under the log directory")
        << Case{"[Directory]\nLog=@PROG@/logs\n", "eKirjeFile", S("@PROG@/logs/eKirje.txt")};
    QTest::newRow("label file without a log directory")
        << Case{"[Directory]\nLog=@PROG@/nowhere\n", "labelFile", S("Tarra.txt")};
    QTest::newRow("letter file without a log directory")
        << Case{"[Directory]\nLog=@PROG@/nowhere\n", "eKirjeFile", S("eKirje.txt")};
    QTest::newRow("label file set")
        << Case{"[Label]\nFile=/srv/t.txt\n", "labelFile", S("/srv/t.txt")};
    QTest::newRow("sound directory taken as written")
        << Case{"[Sound]\nSoundDir=@PROG@/Sounds\n", "soundDir", S("@PROG@/Sounds")};
    QTest::newRow("missing sound directory keeps the default")
        << Case{"[Sound]\nSoundDir=@PROG@/nowhere\n", "soundDir", S("@PROG@/bWav")};
    QTest::newRow("windows-1252 file") << Case{"[DataBase]\nUser=J\xE4rvi\n", "user", S("Järvi")};
    QTest::newRow("key missing") << Case{"[DataBase]\nAlias=X\n", "keyIsPlaceholder", true};
    QTest::newRow("key failing the check")
        << Case{"[DataBase]\nKey=c2VjcmV0\n", "keyIsPlaceholder", true};
    QTest::newRow("key failing the check gives the placeholder")
        << Case{"[DataBase]\nKey=c2VjcmV0\n", "key", TransportKeyPlaceholder()};
    QTest::newRow("key deciphered")
        << Case{"[DataBase]\nKey=" + EncipherTransportKey(u"salainen"_s).toLatin1() + "\n", "key",
                S("salainen")};
    QTest::newRow("passphrase of 56 hex digits") << Case{
        "[DataBase]\nCipherPassphrase=" + QByteArray(56, 'a') + "\n", "cipherPassphraseSet", true};
    QTest::newRow("passphrase of 54 hex digits") << Case{
        "[DataBase]\nCipherPassphrase=" + QByteArray(54, 'a') + "\n", "cipherPassphraseSet", false};
}

void TestSettings::rule()
{
    QFETCH(Case, c);
    writeIni(c.ini);
    const FamilySettings s = LoadSettings(m_binDir);
    QVariant expected = c.expected;
    if (expected.typeId() == QMetaType::QString)
        expected = expected.toString().replace(u"@PROG@"_s, m_prog);
    QCOMPARE(field(s, QLatin1String(c.field)), expected);
}

void TestSettings::transportKeyWithOwnPassphrase()
{
    const QByteArray own =
        QByteArray::fromHex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c");
    writeIni("[DataBase]\nKey=" + EncipherTransportKey(u"pg-salasana"_s, own).toLatin1() +
             "\nCipherPassphrase=" + own.toHex() + "\n");
    FamilySettings s = LoadSettings(m_binDir);
    QVERIFY(s.cipherPassphraseSet);
    QCOMPARE(s.cipherPassphrase, own);
    QVERIFY(!s.keyIsPlaceholder);
    QCOMPARE(s.key, u"pg-salasana"_s);

    // The same stored key under the built-in passphrase fails the check.
    writeIni("[DataBase]\nKey=" + EncipherTransportKey(u"pg-salasana"_s, own).toLatin1() + "\n");
    s = LoadSettings(m_binDir);
    QVERIFY(s.keyIsPlaceholder);
    QCOMPARE(s.key, TransportKeyPlaceholder());
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
