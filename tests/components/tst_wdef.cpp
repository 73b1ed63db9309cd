/*
 * Checks the text helpers in wdef against data rows. PadAsNo right-aligns a value in exactly 15
 * characters and cuts longer input. StripAsNo takes the same first 15 characters and removes every
 * space, which gives the stored and shown forms of one value.
 */
#include "components/wdef.h"

#include <QTest>

using namespace Qt::StringLiterals;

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
    QTest::newRow("short") << u"123"_s << u"            123"_s << u"123"_s;
    QTest::newRow("empty") << QString() << QString(15, u' ') << QString();
    QTest::newRow("exactly 15") << u"123456789012345"_s << u"123456789012345"_s
                                << u"123456789012345"_s;
    QTest::newRow("longer is cut to 15")
        << u"1234567890123456789"_s << u"123456789012345"_s << u"123456789012345"_s;
    QTest::newRow("stored form back") << u"            123"_s << u"            123"_s << u"123"_s;
    // StripAsNo removes inner spaces as well, not just the padding.
    QTest::newRow("inner spaces") << u"12 34"_s << u"          12 34"_s << u"1234"_s;
    // The cut comes before stripping: the first 15 characters are 14 digits and a space, so
    // nothing is padded, StripAsNo drops the space, and "67" never counts.
    QTest::newRow("space beyond 15 not looked at")
        << u"12345678901234 67"_s << u"12345678901234 "_s << u"12345678901234"_s;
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
    QCOMPARE(DelSpaces(u" a b  c "_s), u"abc"_s);
    // A tab survives because only the space character is removed.
    QCOMPARE(DelSpaces(u"a\tb"_s), u"a\tb"_s); // only spaces go
    QCOMPARE(DelSpaces(QString()), QString());
}

void TestWdef::padLeft_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("result");
    QTest::newRow("pad") << u"7"_s << 6 << u"     7"_s;
    // Unlike PadAsNo, which turns empty input into 15 spaces, PadLeft returns empty input
    // unchanged.
    QTest::newRow("empty stays empty") << QString() << 8 << QString();
    QTest::newRow("longer not cut") << u"123456789"_s << 8 << u"123456789"_s;
    QTest::newRow("exact") << u"12345678"_s << 8 << u"12345678"_s;
    // A negative length leaves the text as it is.
    QTest::newRow("negative length") << u"ab"_s << -5 << u"ab"_s;
    // The length is capped at 255, so 1000 gives 254 spaces and the x, 255 characters in all.
    QTest::newRow("length limited to 255") << u"x"_s << 1000 << QString(254, u' ') + u"x"_s;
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
