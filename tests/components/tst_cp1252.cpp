/*
 * Tests the cp1252 helpers: encode with its ok flag, decode, and fits. The known rows must survive
 * the round trip both ways. All 256 byte values must survive decode then encode. A character with
 * no byte must become "?" and clear the flag.
 */
#include "components/cp1252.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestCp1252 : public QObject
{
    Q_OBJECT

private slots:
    void knownCharacters_data();
    void knownCharacters();
    void everyByteRoundTrips();
    void characterWithoutByte();
};

void TestCp1252::knownCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << u"Abc 1;="_s << QByteArray("Abc 1;=");
    QTest::newRow("finnish letters") << u"äöåÄÖÅ"_s << QByteArray("\xE4\xF6\xE5\xC4\xD6\xC5");
    QTest::newRow("euro") << u"€"_s << QByteArray("\x80");
    QTest::newRow("caron letters") << u"ŠšŽž"_s << QByteArray("\x8A\x9A\x8E\x9E");
    QTest::newRow("quotes and dashes")
        << u"‚„…–—“”"_s << QByteArray("\x82\x84\x85\x96\x97\x93\x94");
    QTest::newRow("y diaeresis") << u"Ÿÿ"_s << QByteArray("\x9F\xFF");
}

void TestCp1252::knownCharacters()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    // The flag starts false, so only encode setting it can pass the check.
    bool ok = false;
    QCOMPARE(cp1252::encode(text, &ok), bytes);
    QVERIFY(ok);
    QVERIFY(cp1252::fits(text));
    QCOMPARE(cp1252::decode(bytes), text);
}

void TestCp1252::everyByteRoundTrips()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // Each byte decodes to exactly one character, and encoding them gives back the same 256 bytes.
    const QString text = cp1252::decode(all);
    QCOMPARE(text.size(), 256);
    bool ok = false;
    QCOMPARE(cp1252::encode(text, &ok), all);
    QVERIFY(ok);
}

void TestCp1252::characterWithoutByte()
{
    // The flag starts true, so the test shows encode clears it. The character with no byte becomes
    // "?".
    bool ok = true;
    QCOMPARE(cp1252::encode(u"aŁb"_s, &ok), QByteArray("a?b"));
    QVERIFY(!ok);
    QVERIFY(!cp1252::fits(u"Ł"_s));
    // A character outside the 16-bit range must be rejected too.
    QVERIFY(!cp1252::fits(u"😀"_s));
}

QTEST_GUILESS_MAIN(TestCp1252)
#include "tst_cp1252.moc"
