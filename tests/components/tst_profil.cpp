/*
 * Tests TProfile, which reads or writes one key of one section in an INI file. Each case builds a
 * fresh object, sets the file name, Category (the section), key, default value, action and data,
 * and then calls Execute(). It then checks the boolean result, Error() (0 on success, 1 on
 * failure), ErrorText() and DataString(). init() gives every test its own QTemporaryDir, and
 * file() writes fixtures into it under a fixed name, so no test sees another test's files.
 */
#include "components/profil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestProfil : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void read_data();
    void read();
    void emptyNamesDoNothing_data();
    void emptyNamesDoNothing();
    void writeThenRead();
    void writeCutsDataTo255();
    void writeFailure();
    void errorResetsAfterSuccess();
    void longPathNotCut();
    void namesCutTo64();

private:
    QString file(const QByteArray& content);
    // Replaced by init() before every test, which deletes the previous QTemporaryDir and its
    // files.
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestProfil::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

QString TestProfil::file(const QByteArray& content)
{
    // The name is always the same, so a second call within one test overwrites the earlier
    // fixture.
    QString path = m_dir->filePath(u"Rimelko.ini"_s);
    QFile f(path);
    // QVERIFY can only return from a void function, so this value-returning helper aborts the
    // whole run instead of failing one check.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write the fixture");
    return path;
}

void TestProfil::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("defaultValue");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("data");
    // Login has an empty value, Port is absent, and Long holds 300 characters, more than the 255 a
    // value may keep.
    const QByteArray ini = "[DataBase]\nAlias=FOO\nLogin=\nLong=" + QByteArray(300, 'x') + "\n";
    QTest::newRow("value") << ini << "Alias" << QString() << true << "FOO";
    // Key lookup ignores case.
    QTest::newRow("key of other case") << ini << "ALIAS" << QString() << true << "FOO";
    // An empty value counts as missing, and a failed read still replaces DataString with an empty
    // string.
    QTest::newRow("empty value fails") << ini << "Login" << QString() << false << "";
    QTest::newRow("missing key fails") << ini << "Port" << QString() << false << "";
    QTest::newRow("missing key gives default") << ini << "Port"
                                               << "16000" << true << "16000";
    QTest::newRow("empty value gives default") << ini << "Login"
                                               << "NO" << true << "NO";
    // A default made only of blanks is treated as no default, so the missing key fails.
    QTest::newRow("blank default counts as none") << ini << "Port"
                                                  << "   " << false << "";
    QTest::newRow("value cut to 255") << ini << "Long" << QString() << true << QString(255, u'x');
}

void TestProfil::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, defaultValue);
    QFETCH(bool, ok);
    QFETCH(QString, data);
    TProfile p;
    p.setIniFileName(file(content));
    p.setCategory(u"DataBase"_s);
    p.setKeyName(key);
    p.setDefaultValue(defaultValue);
    // The stale text proves that every row, failing or not, overwrites DataString.
    p.setDataString(u"stale"_s);
    QCOMPARE(p.Execute(), ok);
    QCOMPARE(p.Error(), quint16(ok ? 0 : 1));
    QCOMPARE(p.DataString(), data);
}

void TestProfil::emptyNamesDoNothing_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("noFile");
    QTest::addColumn<int>("action");
    QTest::newRow("read, empty key") << "DataBase"
                                     << "" << false << int(TProfile::paRead);
    QTest::newRow("read, empty section") << ""
                                         << "Alias" << false << int(TProfile::paRead);
    QTest::newRow("read, empty file name") << "DataBase"
                                           << "Alias" << true << int(TProfile::paRead);
    QTest::newRow("write, empty key") << "DataBase"
                                      << "" << false << int(TProfile::paWrite);
    QTest::newRow("write, empty file name") << "DataBase"
                                            << "Alias" << true << int(TProfile::paWrite);
}

// An empty key, section or file name makes Execute() fail with Error 1. DataString keeps its
// "BAR", and the fixture's bytes stay unchanged, even for writes.
void TestProfil::emptyNamesDoNothing()
{
    QFETCH(QString, category);
    QFETCH(QString, key);
    QFETCH(bool, noFile);
    QFETCH(int, action);
    const QByteArray before = "[DataBase]\nAlias=FOO\n";
    const QString path = file(before);
    TProfile p;
    // The fixture exists even when the empty file name is used, so the byte comparison at the end
    // also covers that row.
    p.setIniFileName(noFile ? QString() : path);
    p.setCategory(category);
    p.setKeyName(key);
    // The action is carried through the data table as an int and cast back to the enum here.
    p.setAction(TProfile::TProfileAction(action));
    p.setDataString(u"BAR"_s);
    QVERIFY(!p.Execute());
    QCOMPARE(p.Error(), quint16(1));
    QCOMPARE(p.DataString(), u"BAR"_s);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

// The file does not exist beforehand, so the write must create it. The second object reads with a
// lowercase section and key, which shows that section names also match regardless of case and that
// non-ASCII text round-trips.
void TestProfil::writeThenRead()
{
    const QString path = m_dir->filePath(u"new.ini"_s);
    TProfile p;
    p.setIniFileName(path);
    p.setAction(TProfile::paWrite);
    p.setCategory(u"DataBase"_s);
    p.setKeyName(u"User"_s);
    p.setDataString(u"Äijä"_s);
    QVERIFY(p.Execute());
    QCOMPARE(p.Error(), quint16(0));
    TProfile r;
    r.setIniFileName(path);
    r.setCategory(u"database"_s);
    r.setKeyName(u"user"_s);
    QVERIFY(r.Execute());
    QCOMPARE(r.DataString(), u"Äijä"_s);
}

// Truncation to 255 happens in the setter itself, without any Execute().
void TestProfil::writeCutsDataTo255()
{
    TProfile p;
    p.setDataString(QString(300, u'y'));
    QCOMPARE(p.DataString().size(), 255);
}

void TestProfil::writeFailure()
{
    // Root may write anywhere, so a path below a regular file stands for one that cannot be made.
    const QString plain = file("x");
    TProfile p;
    // A regular file is used as a directory, so the write cannot create the path.
    p.setIniFileName(plain + u"/Rimelko.ini"_s);
    p.setAction(TProfile::paWrite);
    p.setCategory(u"DataBase"_s);
    p.setKeyName(u"User"_s);
    p.setDataString(u"KALLE"_s);
    QVERIFY(!p.Execute());
    QCOMPARE(p.Error(), quint16(1));
    QVERIFY(!p.ErrorText().isEmpty());
}

// After a failed call, a successful Execute() on the same object must reset both Error and
// ErrorText.
void TestProfil::errorResetsAfterSuccess()
{
    TProfile p;
    p.setIniFileName(file("[A]\nK=v\n"));
    p.setCategory(u"A"_s);
    QVERIFY(!p.Execute()); // no key name
    QCOMPARE(p.Error(), quint16(1));
    p.setKeyName(u"K"_s);
    QVERIFY(p.Execute());
    QCOMPARE(p.Error(), quint16(0));
    QVERIFY(p.ErrorText().isEmpty());
}

// Names are cut to 64 characters, but the file name must not be. A path over 64 characters is
// written through the full name.
void TestProfil::longPathNotCut()
{
    const QString deep =
        m_dir->filePath(u"a-rather-long-install-location/with/several/levels/of/folders/bin"_s);
    QVERIFY(QDir().mkpath(deep));
    const QString path = deep + u"/Rimelko.ini"_s;
    // This guard keeps the test meaningful if the temporary directory path is short.
    QVERIFY(path.size() > 64);
    TProfile p;
    p.setIniFileName(path);
    QCOMPARE(p.IniFileName(), path);
    p.setAction(TProfile::paWrite);
    p.setCategory(u"DataBase"_s);
    p.setKeyName(u"Alias"_s);
    p.setDataString(u"TESTI"_s);
    QVERIFY(p.Execute());
    QVERIFY(QFile::exists(path));
}

// The setters cut Category, KeyName and DefaultValue to 64 characters; 70 becomes 64.
void TestProfil::namesCutTo64()
{
    TProfile p;
    p.setCategory(QString(70, u'c'));
    p.setKeyName(QString(70, u'k'));
    p.setDefaultValue(QString(70, u'd'));
    QCOMPARE(p.Category().size(), 64);
    QCOMPARE(p.KeyName().size(), 64);
    QCOMPARE(p.DefaultValue().size(), 64);
}

QTEST_GUILESS_MAIN(TestProfil)
#include "tst_profil.moc"
