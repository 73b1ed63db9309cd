#include "components/cp1252.h"

#include <QTest>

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
    QTest::newRow("ascii") << QStringLiteral("Abc 1;=") << QByteArray("Abc 1;=");
    QTest::newRow("finnish letters")
        << QStringLiteral("äöåÄÖÅ") << QByteArray("\xE4\xF6\xE5\xC4\xD6\xC5");
    QTest::newRow("euro") << QStringLiteral("€") << QByteArray("\x80");
    QTest::newRow("caron letters") << QStringLiteral("ŠšŽž") << QByteArray("\x8A\x9A\x8E\x9E");
    QTest::newRow("quotes and dashes")
        << QStringLiteral("‚„…–—“”") << QByteArray("\x82\x84\x85\x96\x97\x93\x94");
    QTest::newRow("y diaeresis") << QStringLiteral("Ÿÿ") << QByteArray("\x9F\xFF");
}

void TestCp1252::knownCharacters()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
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
    const QString text = cp1252::decode(all);
    QCOMPARE(text.size(), 256);
    bool ok = false;
    QCOMPARE(cp1252::encode(text, &ok), all);
    QVERIFY(ok);
}

void TestCp1252::characterWithoutByte()
{
    bool ok = true;
    QCOMPARE(cp1252::encode(QStringLiteral("aŁb"), &ok), QByteArray("a?b"));
    QVERIFY(!ok);
    QVERIFY(!cp1252::fits(QStringLiteral("Ł")));
    QVERIFY(!cp1252::fits(QStringLiteral("😀")));
}

QTEST_GUILESS_MAIN(TestCp1252)
#include "tst_cp1252.moc"
