/*
 * Tests LoadSettings against a Rimelko.ini written into a temporary program directory,
 * <tmp>/prog/bin/. initTestCase builds the directory tree once. init deletes the INI before each
 * test function and data row, so no case sees another's file, and writeIni fills in @PROG@ before
 * writing. noFile checks the defaults when no file exists. rule is data-driven: each Case gives
 * INI text, the name of one FamilySettings member and its expected value, which field() looks up
 * by that name. transportKeyWithOwnPassphrase checks that a stored key deciphers only under the
 * passphrase it was enciphered with.
 */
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
    // The table is built anew on each call. engine goes in as an int so it compares with the plain
    // integers of rule_data: for example, Engine=tcpip is expected as 1.
    const QHash<QString, QVariant> all = {
        {u"alias"_s, s.alias},
        {u"user"_s, s.user},
        {u"engine"_s, int(s.engine)},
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
    // A misspelled field name in a Case aborts the whole run, instead of comparing an invalid
    // QVariant against the expected value.
    if (!all.contains(name))
        qFatal("no such field in the test's list");
    // The name is known to be present here, so value never falls back to a default-constructed
    // QVariant.
    return all.value(name);
}

// The program directory of every test: <tmp>/prog/bin/, with <tmp>/prog/logs and <tmp>/prog/Sounds.
struct Case
{
    QByteArray ini; // "@PROG@" stands for <tmp>/prog
    // Must be one of the keys listed in field(), or the run aborts.
    const char* field;
    QVariant expected; // QString values may hold "@PROG@" too
};

} // namespace

// Registers Case so that a whole scenario travels in one QTest data column and rule can fetch it
// with QFETCH.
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
    // QTemporaryDir removes the directory and its contents when the test object is destroyed. Its
    // validity is checked once, in initTestCase.
    QTemporaryDir m_dir;
};

// Runs once before any test. It creates bin/ with sibling logs/ and Sounds/, because the log and
// sound rows need real directories: a path that does not exist makes LoadSettings fall back to its
// defaults.
void TestSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_prog = m_dir.filePath(u"prog"_s);
    // The trailing slash is kept because this exact string is passed to LoadSettings, and noFile
    // expects programDir to equal it unchanged.
    m_binDir = m_prog + u"/bin/"_s;
    QVERIFY(QDir().mkpath(m_binDir));
    QVERIFY(QDir().mkpath(m_prog + u"/logs"_s));
    QVERIFY(QDir().mkpath(m_prog + u"/Sounds"_s));
}

// Runs before each test function and each data row, so each case starts without a settings file.
void TestSettings::init()
{
    // The result is ignored, since on the first run there is no file to remove.
    QFile::remove(m_binDir + u"Rimelko.ini"_s);
}

void TestSettings::writeIni(const QByteArray& content)
{
    QFile f(m_binDir + u"Rimelko.ini"_s);
    // The copy is needed because replace works in place and content is const. For example,
    // Log=@PROG@/logs becomes Log=<tmp>/prog/logs.
    const QByteArray bytes = QByteArray(content).replace("@PROG@", m_prog.toUtf8());
    // A short write could leave a truncated fixture that still parses, so any failure aborts the
    // run instead.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write the fixture");
}

void TestSettings::noFile()
{
    // With no INI present, the values checked below are LoadSettings' built-in defaults.
    const FamilySettings s = LoadSettings(m_binDir);
    QCOMPARE(s.programDir, m_binDir);
    QCOMPARE(s.alias, u"RIMELKO"_s);
    QCOMPARE(s.user, QString());
    QCOMPARE(s.engine, ConnectionKind::Com);
    QCOMPARE(s.port, 16000);
    QCOMPARE(s.compressLimit, 512);
    QVERIFY(!s.securedTransport);
    QVERIFY(s.keyIsPlaceholder);
    QCOMPARE(s.key, transportKeyPlaceholder());
    // Pins the placeholder to exactly one character, so an empty key cannot pass as the
    // placeholder.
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

// Each row writes one INI and checks one field of the result. Rows that share the same INI text
// check different fields of it.
void TestSettings::rule_data()
{
    QTest::addColumn<Case>("c");
    // Wraps expected strings as QString, so rule can tell them apart by type and replace @PROG@. A
    // bare const char* would not make a QString QVariant.
    const auto S = [](const char* s) { return QVariant(QString::fromUtf8(s)); };
    // Engine names match in any case: tcpip gives 1, NamedPipe 2 and COM 3. A name not recognised,
    // such as Winsock, also yields 3.
    QTest::newRow("engine tcpip in lower case")
        << Case{.ini = "[DataBase]\nEngine=tcpip\n", .field = "engine", .expected = 1};
    QTest::newRow("engine NamedPipe")
        << Case{.ini = "[DataBase]\nEngine=NamedPipe\n", .field = "engine", .expected = 2};
    QTest::newRow("engine COM") << Case{
        .ini = "[DataBase]\nEngine=COM\n", .field = "engine", .expected = 3};
    QTest::newRow("engine Winsock")
        << Case{.ini = "[DataBase]\nEngine=Winsock\n", .field = "engine", .expected = 3};
    // Port must parse as a whole number. Letters, a trailing x, or a value too large for an int
    // all leave the 16000 default. Blanks around the value and CRLF line ends are accepted.
    QTest::newRow("port of letters")
        << Case{.ini = "[DataBase]\nPort=abc\n", .field = "port", .expected = 16000};
    QTest::newRow("port half a number")
        << Case{.ini = "[DataBase]\nPort=16001x\n", .field = "port", .expected = 16000};
    QTest::newRow("port with blanks")
        << Case{.ini = "[DataBase]\r\nPort = 5432 \r\n", .field = "port", .expected = 5432};
    QTest::newRow("port too large for a number")
        << Case{.ini = "[DataBase]\nPort=99999999999\n", .field = "port", .expected = 16000};
    // A key only counts in its own section, so Port under [Video] leaves the database port at its
    // default.
    QTest::newRow("port of another section")
        << Case{.ini = "[Video]\nPort=1\n", .field = "port", .expected = 16000};
    // Section and key names match without regard to case: [database] and compresslimit are found.
    QTest::newRow("compress limit") << Case{
        .ini = "[database]\ncompresslimit=1024\n", .field = "compressLimit", .expected = 1024};
    // Yes/no flags are true only for the word yes, in any case. Y, true and an empty value all
    // read as false.
    QTest::newRow("yes in mixed case")
        << Case{.ini = "[DataBase]\nLogin=Yes\n", .field = "login", .expected = true};
    QTest::newRow("y is not yes") << Case{
        .ini = "[DataBase]\nLogin=Y\n", .field = "login", .expected = false};
    QTest::newRow("true is not yes")
        << Case{.ini = "[DataBase]\nLogin=true\n", .field = "login", .expected = false};
    QTest::newRow("login with nothing after the equals sign")
        << Case{.ini = "[DataBase]\nLogin=\n", .field = "login", .expected = false};
    QTest::newRow("secured transport") << Case{
        .ini = "[DataBase]\nSecuredTransport=YES\n", .field = "securedTransport", .expected = true};
    QTest::newRow("e-mail on") << Case{
        .ini = "[Internet]\neMailSend=yes\n", .field = "eMailSend", .expected = true};
    QTest::newRow("error log on") << Case{
        .ini = "[Defaults]\nUseErrorLog=YES\n", .field = "useErrorLog", .expected = true};
    // An empty value counts as absent, so the alias keeps RIMELKO. A value that is given keeps its
    // own case.
    QTest::newRow("empty alias keeps the default")
        << Case{.ini = "[DataBase]\nAlias=\n", .field = "alias", .expected = S("RIMELKO")};
    QTest::newRow("alias case kept") << Case{
        .ini = "[DataBase]\nAlias=Rimelko_Test\n", .field = "alias", .expected = S("Rimelko_Test")};
    // Length caps: user is cut to 30 characters, language to 20 after upper-casing, and UniCards
    // to 5, so 7712345 gives 77123.
    QTest::newRow("user cut to 30") << Case{.ini = "[DataBase]\nUser=" + QByteArray(40, 'u') + "\n",
                                            .field = "user",
                                            .expected = QString(30, u'u')};
    QTest::newRow("language upper-cased")
        << Case{.ini = "[Defaults]\nLanguage=swe\n", .field = "language", .expected = S("SWE")};
    QTest::newRow("language cut to 20")
        << Case{.ini = "[Defaults]\nLanguage=" + QByteArray(25, 'e') + "\n",
                .field = "language",
                .expected = QString(20, u'E')};
    QTest::newRow("uni cards cut to 5") << Case{
        .ini = "[Defaults]\nUniCards=7712345\n", .field = "uniCards", .expected = S("77123")};
    QTest::newRow("grid rows") << Case{
        .ini = "[Defaults]\nGridMaxCount=5\n", .field = "gridMaxCount", .expected = 5};
    QTest::newRow("customer group")
        << Case{.ini = "[Defaults]\nCustomerGroup=2\n", .field = "customerGroup", .expected = 2};
    // A negative picture limit passes through unchanged instead of falling back to 100.
    QTest::newRow("max pictures") << Case{
        .ini = "[Video]\nMaxPictures=-1\n", .field = "maxPictures", .expected = -1};
    // Only the first comma-separated item of CompanyNumbers is used. Three digits are rejected,
    // keeping XXXX with length 4. Four or five digits are taken with their own length. Seven are
    // cut to five. An empty first item keeps the default.
    QTest::newRow("company numbers: first item of 3")
        << Case{.ini = "[Defaults]\nCompanyNumbers=123,45678\n",
                .field = "companyNumbers",
                .expected = S("XXXX")};
    QTest::newRow("company numbers: length after 3")
        << Case{.ini = "[Defaults]\nCompanyNumbers=123,45678\n",
                .field = "companyNumberLength",
                .expected = 4};
    QTest::newRow("company numbers: first item of 5")
        << Case{.ini = "[Defaults]\nCompanyNumbers=12345,1\n",
                .field = "companyNumbers",
                .expected = S("12345")};
    QTest::newRow("company numbers: length after 5")
        << Case{.ini = "[Defaults]\nCompanyNumbers=12345,1\n",
                .field = "companyNumberLength",
                .expected = 5};
    QTest::newRow("company numbers: first item of 4, no comma")
        << Case{.ini = "[Defaults]\nCompanyNumbers=1234\n",
                .field = "companyNumbers",
                .expected = S("1234")};
    QTest::newRow("company numbers: first item of 7 is cut to 5")
        << Case{.ini = "[Defaults]\nCompanyNumbers=1234567,1\n",
                .field = "companyNumbers",
                .expected = S("12345")};
    QTest::newRow("company numbers: empty first item")
        << Case{.ini = "[Defaults]\nCompanyNumbers=,1234\n",
                .field = "companyNumbers",
                .expected = S("XXXX")};
    // Log may be absolute or relative to the program directory: ../logs from bin/ resolves to
    // <tmp>/prog/logs/. It is given a trailing slash. A path that does not exist, or that names a
    // file, gives an empty logDir.
    QTest::newRow("log directory gets its slash") << Case{
        .ini = "[Directory]\nLog=@PROG@/logs\n", .field = "logDir", .expected = S("@PROG@/logs/")};
    QTest::newRow("log directory with its slash") << Case{
        .ini = "[Directory]\nLog=@PROG@/logs/\n", .field = "logDir", .expected = S("@PROG@/logs/")};
    QTest::newRow("relative log directory from the program directory") << Case{
        .ini = "[Directory]\nLog=../logs\n", .field = "logDir", .expected = S("@PROG@/logs/")};
    QTest::newRow("missing log directory")
        << Case{.ini = "[Directory]\nLog=@PROG@/nowhere\n", .field = "logDir", .expected = S("")};
    QTest::newRow("log naming a file") << Case{
        .ini = "[Directory]\nLog=@PROG@/bin/Rimelko.ini\n", .field = "logDir", .expected = S("")};
    // The label and letter files default to their bare names placed under a valid log directory.
    // Without one they stay as bare names. [Label] File overrides the label file as written.
    QTest::newRow("label file under the log directory")
        << Case{.ini = "[Directory]\nLog=@PROG@/logs\n",
                .field = "labelFile",
                .expected = S("@PROG@/logs/Tarra.txt")};
    QTest::newRow("letter file under the log directory")
        << Case{.ini = "[Directory]\nLog=@PROG@/logs\n",
                .field = "eKirjeFile",
                .expected = S("@PROG@/logs/eKirje.txt")};
    QTest::newRow("label file without a log directory")
        << Case{.ini = "[Directory]\nLog=@PROG@/nowhere\n",
                .field = "labelFile",
                .expected = S("Tarra.txt")};
    QTest::newRow("letter file without a log directory")
        << Case{.ini = "[Directory]\nLog=@PROG@/nowhere\n",
                .field = "eKirjeFile",
                .expected = S("eKirje.txt")};
    QTest::newRow("label file set") << Case{
        .ini = "[Label]\nFile=/srv/t.txt\n", .field = "labelFile", .expected = S("/srv/t.txt")};
    // SoundDir is kept as written, without the trailing slash Log gets. A directory that does not
    // exist keeps the bWav default seen in noFile.
    QTest::newRow("sound directory taken as written")
        << Case{.ini = "[Sound]\nSoundDir=@PROG@/Sounds\n",
                .field = "soundDir",
                .expected = S("@PROG@/Sounds")};
    QTest::newRow("missing sound directory keeps the default")
        << Case{.ini = "[Sound]\nSoundDir=@PROG@/nowhere\n",
                .field = "soundDir",
                .expected = S("@PROG@/bWav")};
    // \xE4 is one byte that is not valid UTF-8 on its own. The row passes only if the file is
    // decoded as Windows-1252, where it is ä.
    QTest::newRow("windows-1252 file")
        << Case{.ini = "[DataBase]\nUser=J\xE4rvi\n", .field = "user", .expected = S("Järvi")};
    // A missing Key and a Key that fails the check both set keyIsPlaceholder and leave the
    // one-character placeholder as the key.
    QTest::newRow("key missing") << Case{
        .ini = "[DataBase]\nAlias=X\n", .field = "keyIsPlaceholder", .expected = true};
    QTest::newRow("key failing the check")
        << Case{.ini = "[DataBase]\nKey=c2VjcmV0\n", .field = "keyIsPlaceholder", .expected = true};
    QTest::newRow("key failing the check gives the placeholder") << Case{
        .ini = "[DataBase]\nKey=c2VjcmV0\n", .field = "key", .expected = transportKeyPlaceholder()};
    // A round trip under the built-in passphrase: what encipherTransportKey produces for a plain
    // key, LoadSettings deciphers back to that key.
    QTest::newRow("key deciphered")
        << Case{.ini = "[DataBase]\nKey=" + encipherTransportKey(u"salainen"_s).toLatin1() + "\n",
                .field = "key",
                .expected = S("salainen")};
    // The passphrase counts as set at 56 hex digits, which is 28 bytes. At 54 digits
    // cipherPassphraseSet stays false and the built-in passphrase is kept.
    QTest::newRow("passphrase of 56 hex digits")
        << Case{.ini = "[DataBase]\nCipherPassphrase=" + QByteArray(56, 'a') + "\n",
                .field = "cipherPassphraseSet",
                .expected = true};
    QTest::newRow("passphrase of 54 hex digits")
        << Case{.ini = "[DataBase]\nCipherPassphrase=" + QByteArray(54, 'a') + "\n",
                .field = "cipherPassphraseSet",
                .expected = false};
}

// Runs once per rule_data row. init has already removed the previous row's INI.
void TestSettings::rule()
{
    QFETCH(Case, c);
    writeIni(c.ini);
    const FamilySettings s = LoadSettings(m_binDir);
    QVariant expected = c.expected;
    // Only string expectations can carry @PROG@. Integers and booleans are compared as given.
    if (expected.typeId() == QMetaType::QString)
        expected = expected.toString().replace(u"@PROG@"_s, m_prog);
    // QLatin1String converts the Case's const char* name for field()'s QString lookup.
    QCOMPARE(field(s, QLatin1String(c.field)), expected);
}

void TestSettings::transportKeyWithOwnPassphrase()
{
    // 28 bytes, which toHex writes as the 56 hex digits that the passphrase check needs.
    const QByteArray own =
        QByteArray::fromHex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c");
    // The same bytes encipher the key and are stored as CipherPassphrase, so LoadSettings must
    // read the passphrase before it deciphers Key.
    writeIni("[DataBase]\nKey=" + encipherTransportKey(u"pg-salasana"_s, own).toLatin1() +
             "\nCipherPassphrase=" + own.toHex() + "\n");
    FamilySettings s = LoadSettings(m_binDir);
    QVERIFY(s.cipherPassphraseSet);
    QCOMPARE(s.cipherPassphrase, own);
    QVERIFY(!s.keyIsPlaceholder);
    QCOMPARE(s.key, u"pg-salasana"_s);

    // The same stored key under the built-in passphrase fails the check.
    writeIni("[DataBase]\nKey=" + encipherTransportKey(u"pg-salasana"_s, own).toLatin1() + "\n");
    // init does not run between the two halves of this function. The second writeIni truncates and
    // overwrites the file, dropping the CipherPassphrase line.
    s = LoadSettings(m_binDir);
    QVERIFY(s.keyIsPlaceholder);
    QCOMPARE(s.key, transportKeyPlaceholder());
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
