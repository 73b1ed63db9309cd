#include "components/wraptext.h"

#include <QRegularExpression>
#include <QTest>

class TstWrapText : public QObject
{
    Q_OBJECT

private slots:
    void wrap_data();
    void wrap();
    void noLineLongerThanLimit();
};

void TstWrapText::wrap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("wrapped");

    const QString x50(50, QLatin1Char('x'));
    const QString a49(49, QLatin1Char('a'));

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("short text unchanged")
        << QStringLiteral("Asiakasnumero tyhjä!") << QStringLiteral("Asiakasnumero tyhjä!");
    QTest::newRow("exactly 50 fits") << x50 << x50;
    QTest::newRow("51 with a space breaks there")
        << a49 + QStringLiteral(" bb") << a49 + QStringLiteral("\nbb");
    QTest::newRow("space right after 50 characters")
        << x50 + QStringLiteral(" y") << x50 + QStringLiteral("\ny");
    QTest::newRow("last space that fits wins")
        << QStringLiteral("Tietuetta ei voi poistaa, koska siihen liittyy vielä "
                          "yhteyshenkilöitä ja muistioita.")
        << QStringLiteral("Tietuetta ei voi poistaa, koska siihen liittyy\n"
                          "vielä yhteyshenkilöitä ja muistioita.");
    QTest::newRow("tab is a break") << a49 + QStringLiteral("\tbb") << a49 + QStringLiteral("\nbb");
    QTest::newRow("blanks at the break are dropped")
        << a49 + QStringLiteral("   \t bb") << a49 + QStringLiteral("\nbb");
    QTest::newRow("hyphen stays at the end of its line")
        << QString(43, QLatin1Char('a')) + QStringLiteral(" sähkö-postiosoite")
        << QString(43, QLatin1Char('a')) + QStringLiteral(" sähkö-\npostiosoite");
    QTest::newRow("hyphen as the 51st character does not fit")
        << x50 + QStringLiteral("-abc") << x50 + QStringLiteral("\n-abc");
    QTest::newRow("unbreakable word is cut at 50")
        << QString(120, QLatin1Char('z'))
        << QString(50, QLatin1Char('z')) + QLatin1Char('\n') + QString(50, QLatin1Char('z')) +
               QLatin1Char('\n') + QString(20, QLatin1Char('z'));
    QTest::newRow("leading blanks then a long word")
        << QStringLiteral("   ") + QString(60, QLatin1Char('k'))
        << QStringLiteral("   ") + QString(47, QLatin1Char('k')) + QLatin1Char('\n') +
               QString(13, QLatin1Char('k'));
    QTest::newRow("existing line breaks kept, each line wrapped")
        << QStringLiteral("Rivi 1\r\n") + a49 + QStringLiteral(" loppu\rRivi 3")
        << QStringLiteral("Rivi 1\n") + a49 + QStringLiteral("\nloppu\nRivi 3");
    QTest::newRow("trailing blanks past the limit vanish")
        << x50 + QString(10, QLatin1Char(' ')) << x50;
    QTest::newRow("surrogate pair never split")
        << QString(49, QLatin1Char('q')) + QStringLiteral("\U0001F600zz")
        << QString(49, QLatin1Char('q')) + QStringLiteral("\n\U0001F600zz");
}

void TstWrapText::wrap()
{
    QFETCH(QString, text);
    QFETCH(QString, wrapped);
    QCOMPARE(WrapText(text), wrapped);
}

// Whatever the text, nothing is lost but blanks at breaks, and no line exceeds the limit.
void TstWrapText::noLineLongerThanLimit()
{
    const QString text = QStringLiteral(
        "Yhteys RIMELKO-kantaan ei onnistu. could not connect to server: Connection refused "
        "Is the server running on host \"tietokantapalvelin.esimerkki.fi\" and accepting "
        "TCP/IP connections on port 16000?\tVirhekoodi-2 /var/run/postgresql/.s.PGSQL.5432");
    for (int width : {1, 7, 20, 50}) {
        const QString wrapped = WrapText(text, width);
        for (const QString& line : wrapped.split(QLatin1Char('\n')))
            QVERIFY2(line.size() <= width, qPrintable(line));
        QString squeezedIn = text, squeezedOut = wrapped;
        squeezedIn.remove(QRegularExpression(QStringLiteral("\\s")));
        squeezedOut.remove(QRegularExpression(QStringLiteral("\\s")));
        QCOMPARE(squeezedOut, squeezedIn);
    }
}

QTEST_GUILESS_MAIN(TstWrapText)
#include "tst_wraptext.moc"
