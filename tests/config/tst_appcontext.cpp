/*
 * Checks AppContext's ini access against a real file in a temporary folder. ReadIni reports
 * whether a value was found, WriteIni stores one, and a failed write calls onIniWriteFailed rather
 * than stopping the caller. Each test sets settings.programDir before any call and works with the
 * file that iniPath() names there.
 */
#include "config/appcontext.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestAppContext : public QObject
{
    Q_OBJECT

private slots:
    void readIni_data();
    void readIni();
    void writeIniThenRead();
    void failedWriteCallsHook();
};

void TestAppContext::readIni_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");
    QTest::newRow("value") << "Alias" << true << "TESTI";
    // Login= is present but empty, yet ReadIni reports it as not found and keeps the default,
    // unlike IniFile::readValue, which reports such a key as found.
    QTest::newRow("empty value") << "Login" << false << "caller's default";
    QTest::newRow("missing") << "Port" << false << "caller's default";
}

void TestAppContext::readIni()
{
    QFETCH(QString, key);
    QFETCH(bool, found);
    QFETCH(QString, value);
    QTemporaryDir dir;
    AppContext ctx;
    ctx.settings.programDir = dir.path() + u'/';
    QFile f(ctx.iniPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The lines end in CRLF, so a read that kept the carriage return would fail the "value" row.
    f.write("[DataBase]\r\nAlias=TESTI\r\nLogin=\r\n");
    f.close();
    QString got = u"caller's default"_s;
    QCOMPARE(ctx.ReadIni(u"DataBase"_s, key, &got), found);
    QCOMPARE(got, value);
}

void TestAppContext::writeIniThenRead()
{
    QTemporaryDir dir;
    AppContext ctx;
    ctx.settings.programDir = dir.path() + u'/';
    int failures = 0;
    ctx.onIniWriteFailed = [&failures] { ++failures; };
    ctx.WriteIni(u"DataBase"_s, u"User"_s, u"KALLE"_s);
    // 300 characters are accepted without calling the hook; the read below returns only 255 of
    // them.
    ctx.WriteIni(u"Internet"_s, u"FromName"_s, QString(300, u'n'));
    QCOMPARE(failures, 0);
    QString got;
    // Section and key match regardless of case: written as DataBase/User, read as database/USER.
    QVERIFY(ctx.ReadIni(u"database"_s, u"USER"_s, &got));
    QCOMPARE(got, u"KALLE"_s);
    QVERIFY(ctx.ReadIni(u"Internet"_s, u"FromName"_s, &got));
    QCOMPARE(got.size(), 255);
}

void TestAppContext::failedWriteCallsHook()
{
    QTemporaryDir dir;
    AppContext ctx;
    // A program directory below a regular file: nothing can be written there, even as root.
    QFile plain(dir.filePath(u"plain"_s));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // With the trailing slash, the ini file would sit inside a regular file, so it cannot be
    // created.
    ctx.settings.programDir = plain.fileName() + u'/';
    int failures = 0;
    ctx.onIniWriteFailed = [&failures] { ++failures; };
    ctx.WriteIni(u"DataBase"_s, u"User"_s, u"KALLE"_s);
    // One call per failed write.
    QCOMPARE(failures, 1);

    ctx.onIniWriteFailed = nullptr; // no hook: the caller still goes on
    ctx.WriteIni(u"DataBase"_s, u"User"_s, u"KALLE"_s);
}

QTEST_GUILESS_MAIN(TestAppContext)
#include "tst_appcontext.moc"
