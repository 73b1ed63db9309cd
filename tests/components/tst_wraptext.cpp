/*
 * Checks wrapText, which breaks text into lines no longer than a width, 50 when none is given. The
 * data rows pin down where breaks fall: at the last blank that fits, at tabs, after hyphens, as
 * hard cuts in long words, at existing CR or CRLF line ends, and never inside a surrogate pair.
 * noLineLongerThanLimit then checks the general invariants over several widths.
 */
#include "components/wraptext.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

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

    const QString x50(50, u'x');
    const QString a49(49, u'a');

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("short text unchanged") << u"Asiakasnumero tyhjä!"_s << u"Asiakasnumero tyhjä!"_s;
    QTest::newRow("exactly 50 fits") << x50 << x50;
    // The 52 characters have their last fitting blank at position 50, which becomes the newline.
    QTest::newRow("51 with a space breaks there") << a49 + u" bb"_s << a49 + u"\nbb"_s;
    QTest::newRow("space right after 50 characters") << x50 + u" y"_s << x50 + u"\ny"_s;
    QTest::newRow("last space that fits wins")
        << u"Tietuetta ei voi poistaa, koska siihen liittyy vielä "
           "yhteyshenkilöitä ja muistioita."_s
        << u"Tietuetta ei voi poistaa, koska siihen liittyy\n"
           "vielä yhteyshenkilöitä ja muistioita."_s;
    QTest::newRow("tab is a break") << a49 + u"\tbb"_s << a49 + u"\nbb"_s;
    QTest::newRow("blanks at the break are dropped") << a49 + u"   \t bb"_s << a49 + u"\nbb"_s;
    // 43 characters, a space and "sähkö-" make exactly 50, so the break goes right after the
    // hyphen.
    QTest::newRow("hyphen stays at the end of its line")
        << QString(43, u'a') + u" sähkö-postiosoite"_s
        << QString(43, u'a') + u" sähkö-\npostiosoite"_s;
    // Here the hyphen would be the 51st character, so the cut falls before it.
    QTest::newRow("hyphen as the 51st character does not fit")
        << x50 + u"-abc"_s << x50 + u"\n-abc"_s;
    QTest::newRow("unbreakable word is cut at 50")
        << QString(120, u'z')
        << QString(50, u'z') + u'\n' + QString(50, u'z') + u'\n' + QString(20, u'z');
    // Leading blanks count toward the width: 3 blanks and 47 letters fill the first line.
    QTest::newRow("leading blanks then a long word")
        << u"   "_s + QString(60, u'k') << u"   "_s + QString(47, u'k') + u'\n' + QString(13, u'k');
    // Both CRLF and a lone CR become a plain newline, and each line is then wrapped on its own.
    QTest::newRow("existing line breaks kept, each line wrapped")
        << u"Rivi 1\r\n"_s + a49 + u" loppu\rRivi 3"_s
        << u"Rivi 1\n"_s + a49 + u"\nloppu\nRivi 3"_s;
    QTest::newRow("trailing blanks past the limit vanish") << x50 + QString(10, u' ') << x50;
    // 49 characters plus a pair would be 51 code units, so the whole pair moves to the next line
    // and the first line ends at 49.
    QTest::newRow("surrogate pair never split")
        << QString(49, u'q') + u"\U0001F600zz"_s << QString(49, u'q') + u"\n\U0001F600zz"_s;
}

void TstWrapText::wrap()
{
    QFETCH(QString, text);
    QFETCH(QString, wrapped);
    QCOMPARE(wrapText(text), wrapped);
}

// Whatever the text, nothing is lost but blanks at breaks, and no line exceeds the limit.
void TstWrapText::noLineLongerThanLimit()
{
    const QString text =
        u"Yhteys RIMELKO-kantaan ei onnistu. could not connect to server: Connection refused "
        "Is the server running on host \"tietokantapalvelin.esimerkki.fi\" and accepting "
        "TCP/IP connections on port 16000?\tVirhekoodi-2 /var/run/postgresql/.s.PGSQL.5432"_s;
    // Width 1 forces hard cuts between almost every character, while 50 matches the default.
    for (int width : {1, 7, 20, 50}) {
        const QString wrapped = wrapText(text, width);
        for (const QString& line : wrapped.split(u'\n'))
            QVERIFY2(line.size() <= width, qPrintable(line));
        QString squeezedIn = text, squeezedOut = wrapped;
        // \s also matches the inserted newlines, so the comparison ignores where breaks were
        // added.
        squeezedIn.remove(QRegularExpression(u"\\s"_s));
        squeezedOut.remove(QRegularExpression(u"\\s"_s));
        QCOMPARE(squeezedOut, squeezedIn);
    }
}

QTEST_GUILESS_MAIN(TstWrapText)
#include "tst_wraptext.moc"
