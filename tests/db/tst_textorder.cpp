/*
 * Checks textorder::prefixUpperBound against fixed cases, and checks with textorder::below that
 * the prefix and its bound select exactly the texts that start with the prefix. bound_data lists
 * each prefix with its expected bound and sample texts inside and outside the range. bound runs
 * once per row: it compares the bound first, then tests each sample.
 */
#include "db/textorder.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// The range a typed search seeks by: prefix <= text < upper bound holds exactly for the texts
// that start with the prefix.
class TstTextOrder : public QObject
{
    Q_OBJECT

private slots:
    void bound_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("upper");
        QTest::addColumn<QStringList>("inside");
        QTest::addColumn<QStringList>("outside");
        // U+10FFFF has no next code point, so a bound must carry past it or not exist at all.
        const QString top = QString::fromUcs4(U"\U0010FFFF");
        const QString lone(QChar(0xD800));
        QTest::newRow("last letter incremented")
            << u"VIR"_s << u"VIS"_s << QStringList{u"VIR"_s, u"VIRTANEN"_s}
            << QStringList{u"VIQ"_s, u"VIS"_s, u"VI"_s};
        QTest::newRow("letters outside ASCII")
            << u"KÄ"_s << u"KÅ"_s << QStringList{u"KÄRKI"_s} << QStringList{u"KB"_s, u"KÅ"_s};
        // Traced: the trailing U+10FFFF cannot grow, so it is dropped and the "A" before it
        // becomes "B".
        QTest::newRow("highest code point is carried")
            << u"A"_s + top << u"B"_s << QStringList{u"A"_s + top + u"x"_s}
            << QStringList{u"B"_s, u"A"_s};
        // With nothing left to increment, the expected bound is empty, which bound() reads as no
        // upper limit.
        QTest::newRow("only the highest code point: no upper bound")
            << top << QString() << QStringList{top, top + u"z"_s} << QStringList{u"z"_s};
        // U+D7FF goes straight to U+E000, because U+D800 to U+DFFF are not code points.
        QTest::newRow("the surrogate range is skipped")
            << u"\uD7FF"_s << u"\uE000"_s << QStringList{u"\uD7FFa"_s}
            << QStringList{u"\uE000"_s, QString::fromUcs4(U"\U00010000")};
        QTest::newRow("code point above the basic plane")
            << QString::fromUcs4(U"a\U0001F600") << QString::fromUcs4(U"a\U0001F601")
            << QStringList{QString::fromUcs4(U"a\U0001F600b")} << QStringList{u"b"_s};
        QTest::newRow("leading zero-width no-break space is kept")
            << u"\uFEFFab"_s << u"\uFEFFac"_s << QStringList{u"\uFEFFabc"_s}
            << QStringList{u"abc"_s, u"ab"_s};
        QTest::newRow("lone surrogate counts as written")
            << lone + u"x"_s << u"?y"_s << QStringList{lone + u"xy"_s} << QStringList{u"z"_s};
    }

    void bound()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, upper);
        QFETCH(QStringList, inside);
        QFETCH(QStringList, outside);
        QCOMPARE(textorder::prefixUpperBound(prefix), upper);
        // An empty upper leaves the range open above, as the highest-code-point row needs.
        auto inRange = [&](const QString& text) {
            return !textorder::below(text, prefix) &&
                   (upper.isEmpty() || textorder::below(text, upper));
        };
        for (const QString& text : inside)
            QVERIFY2(inRange(text), qPrintable(text));
        for (const QString& text : outside)
            QVERIFY2(!inRange(text), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TstTextOrder)
#include "tst_textorder.moc"
