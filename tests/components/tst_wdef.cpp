#include "components/wdef.h"

#include <QTest>

class TestWdef : public QObject
{
    Q_OBJECT

private slots:
    void asNo_data();
    void asNo();
    void delSpaces();
    void padLeft_data();
    void padLeft();
};

void TestWdef::asNo_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // PadAsNo
    QTest::addColumn<QString>("shown");  // StripAsNo
    QTest::newRow("short") << QStringLiteral("123") << QStringLiteral("            123")
                           << QStringLiteral("123");
    QTest::newRow("empty") << QString() << QString(15, QLatin1Char(' ')) << QString();
    QTest::newRow("exactly 15") << QStringLiteral("123456789012345")
                                << QStringLiteral("123456789012345")
                                << QStringLiteral("123456789012345");
    QTest::newRow("longer is cut to 15")
        << QStringLiteral("1234567890123456789") << QStringLiteral("123456789012345")
        << QStringLiteral("123456789012345");
    QTest::newRow("stored form back") << QStringLiteral("            123")
                                      << QStringLiteral("            123") << QStringLiteral("123");
    QTest::newRow("inner spaces") << QStringLiteral("12 34") << QStringLiteral("          12 34")
                                  << QStringLiteral("1234");
    QTest::newRow("space beyond 15 not looked at")
        << QStringLiteral("12345678901234 67") << QStringLiteral("12345678901234 ")
        << QStringLiteral("12345678901234");
}

void TestWdef::asNo()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QCOMPARE(PadAsNo(typed), stored);
    QCOMPARE(StripAsNo(typed), shown);
}

void TestWdef::delSpaces()
{
    QCOMPARE(DelSpaces(QStringLiteral(" a b  c ")), QStringLiteral("abc"));
    QCOMPARE(DelSpaces(QStringLiteral("a\tb")), QStringLiteral("a\tb")); // only spaces go
    QCOMPARE(DelSpaces(QString()), QString());
}

void TestWdef::padLeft_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("result");
    QTest::newRow("pad") << QStringLiteral("7") << 6 << QStringLiteral("     7");
    QTest::newRow("empty stays empty") << QString() << 8 << QString();
    QTest::newRow("longer not cut")
        << QStringLiteral("123456789") << 8 << QStringLiteral("123456789");
    QTest::newRow("exact") << QStringLiteral("12345678") << 8 << QStringLiteral("12345678");
    QTest::newRow("negative length") << QStringLiteral("ab") << -5 << QStringLiteral("ab");
    QTest::newRow("length limited to 255")
        << QStringLiteral("x") << 1000 << QString(254, QLatin1Char(' ')) + QStringLiteral("x");
}

void TestWdef::padLeft()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(QString, result);
    QCOMPARE(PadLeft(text, length), result);
}

QTEST_GUILESS_MAIN(TestWdef)
#include "tst_wdef.moc"
