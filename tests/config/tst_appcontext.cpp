#include "app/appcontext.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
    ctx.settings.programDir = dir.path() + QLatin1Char('/');
    QFile f(ctx.iniPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[DataBase]\r\nAlias=TESTI\r\nLogin=\r\n");
    f.close();
    QString got = QStringLiteral("caller's default");
    QCOMPARE(ctx.ReadIni(QStringLiteral("DataBase"), key, &got), found);
    QCOMPARE(got, value);
}

void TestAppContext::writeIniThenRead()
{
    QTemporaryDir dir;
    AppContext ctx;
    ctx.settings.programDir = dir.path() + QLatin1Char('/');
    int failures = 0;
    ctx.onIniWriteFailed = [&failures] { ++failures; };
    ctx.WriteIni(QStringLiteral("DataBase"), QStringLiteral("User"), QStringLiteral("KALLE"));
    ctx.WriteIni(QStringLiteral("Internet"), QStringLiteral("FromName"),
                 QString(300, QLatin1Char('n')));
    QCOMPARE(failures, 0);
    QString got;
    QVERIFY(ctx.ReadIni(QStringLiteral("database"), QStringLiteral("USER"), &got));
    QCOMPARE(got, QStringLiteral("KALLE"));
    QVERIFY(ctx.ReadIni(QStringLiteral("Internet"), QStringLiteral("FromName"), &got));
    QCOMPARE(got.size(), 255);
}

void TestAppContext::failedWriteCallsHook()
{
    QTemporaryDir dir;
    AppContext ctx;
    // A program directory below a regular file: nothing can be written there, even as root.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    ctx.settings.programDir = plain.fileName() + QLatin1Char('/');
    int failures = 0;
    ctx.onIniWriteFailed = [&failures] { ++failures; };
    ctx.WriteIni(QStringLiteral("DataBase"), QStringLiteral("User"), QStringLiteral("KALLE"));
    QCOMPARE(failures, 1);

    ctx.onIniWriteFailed = nullptr; // no hook: the caller still goes on
    ctx.WriteIni(QStringLiteral("DataBase"), QStringLiteral("User"), QStringLiteral("KALLE"));
}

QTEST_GUILESS_MAIN(TestAppContext)
#include "tst_appcontext.moc"
