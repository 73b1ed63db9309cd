/*
 * Each data function lists inputs with the exact output expected, and the matching slot feeds
 * every row through one helper of the mime namespace and compares the result, so no network or
 * client object is involved. The slots share no state except the default locale, which is set once
 * to Finnish before any of them runs. Worked rows pin down octet counts, wrap points and encoded
 * forms that the client tests later rely on, such as the 54-byte Base64 line, the 998-octet line
 * limit and the ten-digit boundary.
 */
#include "smtp/mimecompose.h"

#include <QLocale>
#include <QTimeZone>
#include <QtTest>

using namespace Qt::StringLiterals;

using namespace mime;

// The pieces of a message on their own: date, ids, names, text lines, Base64, quoted-printable,
// charsets and encoded words.
class TstMimeCompose : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls initTestCase once before every other slot, so this locale stays in force for
    // all rows; any date text that followed the locale would show Finnish names and fail here.
    void initTestCase()
    {
        // A Finnish desktop must still write English day and month names.
        QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
    }

    void dateValue_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("expected");
        // The Helsinki zone changes its offset with daylight saving, so the same zone gives +0200
        // on 5 March 2007 and +0300 on 15 July 2007; the day of the month is written without a
        // leading zero ("5 Mar").
        const QTimeZone helsinki("Europe/Helsinki");
        QTest::newRow("winter, one-digit day")
            << QDateTime(QDate(2007, 3, 5), QTime(14, 3, 9), helsinki)
            << u"Mon, 5 Mar 2007 14:03:09 +0200"_s;
        QTest::newRow("summer time counts")
            << QDateTime(QDate(2007, 7, 15), QTime(9, 5, 0), helsinki)
            << u"Sun, 15 Jul 2007 09:05:00 +0300"_s;
        // -(3 * 3600 + 1800) is -12600 seconds, three and a half hours behind UTC, written as
        // -0330: the sign, two hour digits and two minute digits.
        QTest::newRow("behind UTC, half hour") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59),
                                                            Qt::OffsetFromUTC, -(3 * 3600 + 1800))
                                               << u"Tue, 31 Dec 2024 23:59:59 -0330"_s;
        // 29 February 2000 is a leap day in a century year; a Qt::UTC time is written with the
        // offset +0000.
        QTest::newRow("UTC") << QDateTime(QDate(2000, 2, 29), QTime(0, 0, 0), Qt::UTC)
                             << u"Tue, 29 Feb 2000 00:00:00 +0000"_s;
    }
    void dateValue()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, expected);
        // The whole text is compared, so any difference in spacing, padding or offset format fails
        // the row.
        QCOMPARE(mime::dateValue(time), expected);
    }

    // Checks all seven day names and all twelve month names, in case only some of them came out in
    // the Finnish default locale.
    void dateNamesAreEnglish()
    {
        const QStringList days = {u"Mon"_s, u"Tue"_s, u"Wed"_s, u"Thu"_s,
                                  u"Fri"_s, u"Sat"_s, u"Sun"_s};
        // 1 January 2024 is a Monday, so adding i days walks Monday to Sunday in the same order as
        // days.
        for (int i = 0; i < 7; ++i) {
            const QDateTime t(QDate(2024, 1, 1).addDays(i), QTime(12, 0), Qt::UTC);
            QVERIFY2(mime::dateValue(t).startsWith(days.at(i) + u','),
                     qPrintable(mime::dateValue(t)));
        }
        const QStringList months = u"Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec"_s.split(u' ');
        // The 10th keeps the day at two digits, so the expected text is " 10 " followed by the
        // month name and " 2024 ".
        for (int m = 1; m <= 12; ++m) {
            const QDateTime t(QDate(2024, m, 10), QTime(12, 0), Qt::UTC);
            QVERIFY2(mime::dateValue(t).contains(u" 10 "_s + months.at(m - 1) + u" 2024 "_s),
                     qPrintable(mime::dateValue(t)));
        }
    }

    // The boundary takes month, day, two-digit year, hour and minute of the time (03 05 07 14 03),
    // leaving out seconds and milliseconds. The message id takes the full stamp with milliseconds
    // (20070305140309007, 17 digits), then a dot, then each of the four numbers as four uppercase
    // hex digits (0 gives 0000, 10 gives 000A), then '@' and the host name.
    void boundaryAndMessageId()
    {
        const QDateTime local(QDate(2007, 3, 5), QTime(14, 3, 9, 7), Qt::UTC);
        QCOMPARE(mime::boundary(local), u"= Multipart Boundary 0305071403"_s);
        QCOMPARE(mime::messageId(local, {0, 10, 0x7FFE, 0x1234}, u"tyoasema"_s),
                 u"20070305140309007.0000000A7FFE1234@tyoasema"_s);
    }

    // The name is what follows the last backslash, slash or drive colon. The type comes only from
    // the last extension, compared without case ("TXT", "Jpeg", "HTML" all match); an extension
    // not in the list, as rtf or gz, or no extension at all gives application/octet-stream.
    void fileNameAndType_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("backslash path")
            << u"C:\\data\\kirje.rtf"_s << u"kirje.rtf"_s << u"application/octet-stream"_s;
        QTest::newRow("slash path")
            << u"/home/a/hinnasto.TXT"_s << u"hinnasto.TXT"_s << u"text/plain"_s;
        QTest::newRow("drive only") << u"d:kuva.Jpeg"_s << u"kuva.Jpeg"_s << u"image/jpeg"_s;
        QTest::newRow("htm") << u"sivu.htm"_s << u"sivu.htm"_s << u"text/html"_s;
        QTest::newRow("html") << u"sivu.HTML"_s << u"sivu.HTML"_s << u"text/html"_s;
        QTest::newRow("gif") << u"a.gif"_s << u"a.gif"_s << u"image/gif"_s;
        QTest::newRow("bmp") << u"a.bmp"_s << u"a.bmp"_s << u"image/bmp"_s;
        QTest::newRow("jpg") << u"a.jpg"_s << u"a.jpg"_s << u"image/jpeg"_s;
        QTest::newRow("last extension counts")
            << u"x.txt.gz"_s << u"x.txt.gz"_s << u"application/octet-stream"_s;
        QTest::newRow("no extension")
            << u"README"_s << u"README"_s << u"application/octet-stream"_s;
    }
    void fileNameAndType()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QCOMPARE(mime::fileNameOf(path), name);
        // The type is looked up from the bare name returned by fileNameOf, so a dot inside a
        // directory name could not change it.
        QCOMPARE(mime::fileContentType(mime::fileNameOf(path)), type);
    }

    void headerValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blanks trimmed") << u"  Tarjous \t "_s << u"Tarjous"_s;
        QTest::newRow("line break cannot start a header")
            << u"Hei\r\nBcc: x@y.fi"_s << u"HeiBcc: x@y.fi"_s;
        QTest::newRow("lone LF") << u"a\nb"_s << u"ab"_s;
        QTest::newRow("control characters at the ends") << u"\x01 abc\x7f"_s << u"abc"_s;
        QTest::newRow("only blanks") << u" \t "_s << QString();
    }
    void headerValues()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(mime::trimHeaderValue(value), expected);
    }

    void quotedParameter()
    {
        // A double quote and a backslash each get a backslash in front, and CR and LF are dropped,
        // so the 12-character input becomes a\"b\\c.txt.
        QCOMPARE(mime::quotedParameter(u"a\"b\\c\r\n.txt"_s), u"a\\\"b\\\\c.txt"_s);
    }

    // With wrap off, textLines only trims each line and splits at line breaks; with wrap on it
    // also breaks lines longer than 76 characters at a blank or after a hyphen.
    void textLines_data()
    {
        QTest::addColumn<QStringList>("text");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("leading and trailing blanks go")
            << QStringList{u"   kolme alussa  "_s} << false << QStringList{u"kolme alussa"_s};
        // Empty lines keep their place in the list, so the paragraph break of a letter survives.
        QTest::newRow("empty third line stays")
            << QStringList{u"a"_s, u"b"_s, QString(), u"d"_s} << false
            << QStringList{u"a"_s, u"b"_s, QString(), u"d"_s};
        QTest::newRow("blank-only line becomes empty")
            << QStringList{u" \t "_s} << false << QStringList{QString()};
        // Each of lone LF, lone CR and CR LF ends a line, so one input string can give several
        // output lines.
        QTest::newRow("lone LF, lone CR and CR LF break lines")
            << QStringList{u"a\nb\rc\r\nd"_s} << false
            << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
        // A line holding only "." stays as it is here; the extra dot that keeps it from ending
        // DATA is added later on the wire, as plainMessage checks.
        QTest::newRow("smuggled end of data is just a dot line")
            << QStringList{u"x\n.\ny"_s} << false << QStringList{u"x"_s, u"."_s, u"y"_s};
        QTest::newRow("non-ASCII kept")
            << QStringList{u"äiti € ő"_s} << false << QStringList{u"äiti € ő"_s};
        const QString words = u"Tervetuloa kuntosalille, jossa voit harjoitella ja "
                              "tavata muita jäseniä joka päivä."_s;
        // The 83-character text has blanks at characters 72 and 77; only the one at 72 lies within
        // the first 76 characters, so the first line ends after 71 characters and the blank itself
        // is dropped.
        QTest::newRow("wrap after last blank within 76")
            << QStringList{words} << true
            << QStringList{u"Tervetuloa kuntosalille, jossa voit harjoitella ja tavata "
                           "muita jäseniä"_s,
                           u"joka päivä."_s};
        QTest::newRow("no wrap without the setting")
            << QStringList{words} << false << QStringList{words};
        // With no blank inside the first 76 characters the line breaks at the first blank after
        // them, so the first line stays 90 characters long.
        QTest::newRow("wrap with nothing to break at inside the width")
            << QStringList{QString(90, u'x') + u" y"_s} << true
            << QStringList{QString(90, u'x'), u"y"_s};
        // 70 letters and a hyphen make 71 characters, within 76, so the break comes right after
        // the hyphen and the hyphen stays on the first line.
        QTest::newRow("wrap at hyphen keeps it")
            << QStringList{QString(70, u'a') + u"-"_s + QString(20, u'b')} << true
            << QStringList{QString(70, u'a') + u"-"_s, QString(20, u'b')};
    }
    void textLines()
    {
        QFETCH(QStringList, text);
        QFETCH(bool, wrap);
        QFETCH(QStringList, expected);
        QCOMPARE(mime::textLines(text, wrap), expected);
    }

    void longTextLineIsKeptWhole()
    {
        // The lines stay whole here; the wire breaks them by octets (breakLine).
        const QString line = QString(1500, u'a') + QString(1000, u'b');
        // 2500 characters, well over the 998-octet line limit, still come back as one line when
        // wrap is off.
        QCOMPARE(mime::textLines({line}, false), QStringList{line});
    }

    // octets lists the size of each piece breakLine returns. The limit per piece is 998 octets,
    // and a piece never ends inside a multi-octet character. Worked: 600 two-octet letters are
    // 1200 octets, giving 499 letters (998) and 101 letters (202); with an "a" first, 1 + 2 x 498
    // = 997 fits and a 499th letter would make 999, so the rest is 204.
    void breakLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<QList<int>>("octets");
        const QString smile = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("short line stays") << u"Hei"_s << false << QList<int>{3};
        QTest::newRow("empty line stays") << QString() << false << QList<int>{0};
        QTest::newRow("exactly 998 octets") << QString(998, u'a') << false << QList<int>{998};
        QTest::newRow("1023 Windows-1252 characters")
            << QString(1023, u'\u00e4') << false << QList<int>{998, 25};
        QTest::newRow("UTF-8 letters of two octets never split")
            << QString(600, u'\u00e4') << true << QList<int>{998, 202};
        QTest::newRow("odd start: a two-octet letter does not fit the last octet")
            << u"a"_s + QString(600, u'\u00e4') << true << QList<int>{997, 204};
        // 996 + 4 octets for the emoji would be 1000, over 998, so the emoji starts the second
        // piece: 4 + 1 ("z") = 5.
        QTest::newRow("four-octet character kept whole")
            << QString(996, u'a') + smile + u"z"_s << true << QList<int>{996, 5};
        // The line is exactly 998 octets, but its leading dot will be doubled on the wire, so the
        // first piece stops at 997 and the stuffed line is 998.
        QTest::newRow("a leading dot leaves room for its stuffing")
            << u"."_s + QString(997, u'a') << false << QList<int>{997, 1};
    }
    void breakLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, utf8);
        QFETCH(QList<int>, octets);
        // The iso-8859-1 charset encodes with the Windows-1252 table (see windows1252Bytes), one
        // octet per character, so octet counts equal character counts in those rows.
        const TextCharset cs =
            utf8 ? TextCharset::utf8() : TextCharset::choose(u"iso-8859-1"_s, {});
        const QList<QByteArray> pieces = mime::breakLine(line, cs);
        QList<int> sizes;
        QByteArray joined;
        for (const QByteArray& p : pieces) {
            sizes << int(p.size());
            joined += p;
            // Every piece is text of its own: it decodes without a broken character.
            if (utf8)
                QCOMPARE(QString::fromUtf8(p).toUtf8(), p);
        }
        // Joining the pieces must give the whole encoded line, so breaking neither drops nor adds
        // an octet.
        QCOMPARE(sizes, octets);
        QCOMPARE(joined, cs.encode(line));
    }

    void foldLongHeader_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("insideRun");
        // "Subject: " and 300 words of "sana" is 9 + 1499 = 1508 characters, so the header cannot
        // stay one line.
        const QString words = u"Subject: "_s + u"sana "_s.repeated(300).trimmed();
        QTest::newRow("fits: unchanged") << u"Subject: lyhyt"_s << 1 << false;
        // "X: " and 995 letters is exactly 998 octets, which still counts as fitting.
        QTest::newRow("998 octets: unchanged") << u"X: "_s + QString(995, u'a') << 1 << false;
        QTest::newRow("over 998 folds at blanks") << words << 21 << false;
        // 2108 characters without a blank cannot fold at whitespace, so folding must cut inside
        // the run, here into three physical lines.
        QTest::newRow("a run without blanks is folded inside it")
            << u"X-Long: "_s + QString(2100, u'a') << 3 << true;
    }
    void foldLongHeader()
    {
        QFETCH(QString, line);
        QFETCH(int, lines);
        QFETCH(bool, insideRun);
        const QString folded = mime::foldLongHeader(line);
        const QStringList physical = folded.split(u"\r\n"_s);
        QCOMPARE(physical.size(), lines);
        for (qsizetype i = 0; i < physical.size(); ++i) {
            // Each physical line is measured in UTF-8 octets, not characters, against the same
            // limit.
            QVERIFY(physical.at(i).toUtf8().size() <= MaxLineOctets);
            // A continuation line starting with a blank is what makes it part of the header above
            // rather than a new header.
            if (i > 0)
                QVERIFY(physical.at(i).startsWith(u' '));
        }
        // Unfolding gives the line back; where a fold had to go inside a run it adds a blank.
        QString unfolded = folded;
        unfolded.remove(u"\r\n"_s);
        if (insideRun)
            QCOMPARE(unfolded.remove(u' '), QString(line).remove(u' '));
        else
            QCOMPARE(unfolded, line);
    }

    void parameterLines_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("ASCII name quoted as before")
            << u"kirje.rtf"_s << QStringList{u"\tfilename=\"kirje.rtf\""_s};
        QTest::newRow("quote and backslash escaped")
            << u"a\"b\\c.txt"_s << QStringList{u"\tfilename=\"a\\\"b\\\\c.txt\""_s};
        QTest::newRow("non-ASCII name as an RFC 2231 parameter")
            << u"jäsenkortti €.pdf"_s
            << QStringList{u"\tfilename*=utf-8''j%C3%A4senkortti%20%E2%82%AC.pdf"_s};
        QTest::newRow("long non-ASCII name in numbered sections")
            << QString(40, u'\u00e4')
            << QStringList{u"\tfilename*0*=utf-8''"_s + u"%C3%A4"_s.repeated(10) + u';',
                           u"\tfilename*1*="_s + u"%C3%A4"_s.repeated(10) + u';',
                           u"\tfilename*2*="_s + u"%C3%A4"_s.repeated(10) + u';',
                           u"\tfilename*3*="_s + u"%C3%A4"_s.repeated(10)};
    }
    void parameterLines()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, lines);
        QCOMPARE(mime::parameterLines(u"filename"_s, name), lines);
    }

    // Tab, CR and LF count as plain text; any letter beyond ASCII in any of the strings, or
    // another control character such as bell (0x07), makes the text need 8-bit handling.
    void eightBitText()
    {
        QVERIFY(!mime::hasEightBitText({u"plain\ttext\r\n"_s}));
        QVERIFY(mime::hasEightBitText({u"ok"_s, u"äiti"_s}));
        QVERIFY(mime::hasEightBitText({u"bell\x07"_s}));
    }

    // RFC 4648 test vectors, then the 54-byte line layout of attachments.
    void base64Vectors_data()
    {
        // Any non-empty output ends in CR LF, while empty input gives no bytes at all, not even an
        // empty line.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("f") << QByteArray("f") << QByteArray("Zg==\r\n");
        QTest::newRow("fo") << QByteArray("fo") << QByteArray("Zm8=\r\n");
        QTest::newRow("foo") << QByteArray("foo") << QByteArray("Zm9v\r\n");
        QTest::newRow("foob") << QByteArray("foob") << QByteArray("Zm9vYg==\r\n");
        QTest::newRow("fooba") << QByteArray("fooba") << QByteArray("Zm9vYmE=\r\n");
        QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("Zm9vYmFy\r\n");
    }
    void base64Vectors()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, expected);
        QByteArray out;
        mime::appendBase64Lines(data, out);
        QCOMPARE(out, expected);
    }

    // Attachments are cut into 54-byte slices, which encode to exactly 72 characters (54 / 3 x 4).
    // Worked: 55 bytes give one full line and 1 byte padded to 4 characters; 100 bytes give 72 and
    // then 46 bytes, 16 groups, 64 characters; 53 bytes round up to 18 groups, also 72.
    void base64Layout_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("lineLengths");
        QTest::newRow("1 byte") << 1 << QList<int>{4};
        QTest::newRow("53 bytes") << 53 << QList<int>{72};
        QTest::newRow("54 bytes, one full line") << 54 << QList<int>{72};
        QTest::newRow("55 bytes") << 55 << QList<int>{72, 4};
        QTest::newRow("100 bytes") << 100 << QList<int>{72, 64};
        QTest::newRow("108 bytes") << 108 << QList<int>{72, 72};
    }
    void base64Layout()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, lineLengths);
        QByteArray data;
        // i * 37 cut to a char gives a spread of byte values, including ones above 127 that Base64
        // must carry unchanged.
        for (int i = 0; i < size; ++i)
            data.append(char(i * 37));
        QByteArray out;
        mime::appendBase64Lines(data, out);
        QVERIFY(out.endsWith("\r\n"));
        // chopped(2) drops the final CR LF so split gives no empty last element; each line then
        // loses its CR before it is measured.
        const QList<QByteArray> lines = out.chopped(2).split('\n');
        QList<int> lengths;
        QByteArray joined;
        for (QByteArray l : lines) {
            if (l.endsWith('\r'))
                l.chop(1);
            lengths.append(int(l.size()));
            joined += l;
        }
        QCOMPARE(lengths, lineLengths);
        // Decoding the joined lines must give the input back, so the layout loses no byte.
        QCOMPARE(QByteArray::fromBase64(joined), data);
    }

    // Input lines end in CR LF and the result is one entry per line without it. "=" becomes =3D
    // and a byte above 127 =XX in uppercase hex; a blank or tab at a line's end becomes =20 or
    // =09. An 80-character line is cut after 75 characters plus a soft-break "=", 76 in all,
    // leaving 5.
    void quotedPrintable_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::newRow("plain") << QByteArray("Hei\r\n") << QList<QByteArray>{"Hei"};
        QTest::newRow("equals sign") << QByteArray("a=b\r\n") << QList<QByteArray>{"a=3Db"};
        QTest::newRow("8-bit byte") << QByteArray("\xe4iti\r\n") << QList<QByteArray>{"=E4iti"};
        QTest::newRow("trailing blank and tab")
            << QByteArray("a \r\nb\t\r\n") << QList<QByteArray>{"a=20", "b=09"};
        QTest::newRow("empty line kept")
            << QByteArray("a\r\n\r\nb\r\n") << QList<QByteArray>{"a", "", "b"};
        QTest::newRow("soft break at 76")
            << QByteArray(80, 'x') + "\r\n"
            << QList<QByteArray>{QByteArray(75, 'x') + "=", QByteArray(5, 'x')};
    }
    void quotedPrintable()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, expected);
        QCOMPARE(mime::quotedPrintableLines(text), expected);
    }

    void base64Text()
    {
        // 100 bytes make 34 Base64 groups, 136 characters, so a 76-character line leaves 60 for
        // the second; joining without separators must decode back, so the lines carry no line
        // ends.
        const QByteArray text(100, 'q');
        const QList<QByteArray> lines = mime::base64TextLines(text);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).size(), 76);
        QCOMPARE(QByteArray::fromBase64(lines.join()), text);
    }

    // The requested name stays as asked when every text fits it; iso-8859-1 is encoded with the
    // Windows-1252 table, so ä, ö, å and € fit but Ł does not. Any letter that does not fit, a
    // us-ascii request with ä, or a name without an encoder switches to utf-8, and a request for
    // UTF-8 comes back as lowercase "utf-8".
    void charset_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("ASCII under iso-8859-1")
            << u"iso-8859-1"_s << QStringList{u"abc"_s} << u"iso-8859-1"_s << false;
        QTest::newRow("Finnish letters and euro fit")
            << u"iso-8859-1"_s << QStringList{u"äöå ÄÖÅ €"_s} << u"iso-8859-1"_s << false;
        QTest::newRow("a letter outside Windows-1252")
            << u"iso-8859-1"_s << QStringList{u"ok"_s, u"Łódź"_s} << u"utf-8"_s << true;
        QTest::newRow("name kept as asked")
            << u"Windows-1252"_s << QStringList{u"ä"_s} << u"Windows-1252"_s << false;
        QTest::newRow("utf-8 asked") << u"UTF-8"_s << QStringList{u"a"_s} << u"utf-8"_s << true;
        QTest::newRow("us-ascii with a letter beyond")
            << u"us-ascii"_s << QStringList{u"ä"_s} << u"utf-8"_s << true;
        QTest::newRow("no encoder for the name")
            << u"koi8-r"_s << QStringList{u"a"_s} << u"utf-8"_s << true;
    }
    void charset()
    {
        QFETCH(QString, requested);
        QFETCH(QStringList, texts);
        QFETCH(QString, name);
        QFETCH(bool, utf8);
        const TextCharset cs = TextCharset::choose(requested, texts);
        QCOMPARE(cs.name(), name);
        QCOMPARE(cs.kind() == TextCharset::Utf8, utf8);
        // Nothing is ever replaced by "?".
        for (const QString& t : texts) {
            const QByteArray bytes = cs.encode(t);
            // For a single-byte charset the first comparison is t against itself; the count of '?'
            // below is what shows that no character was replaced in that case.
            QCOMPARE(utf8 ? QString::fromUtf8(bytes) : t, t);
            QCOMPARE(bytes.count('?'), t.count(u'?'));
        }
    }

    void windows1252Bytes()
    {
        const TextCharset cs = TextCharset::choose(u"iso-8859-1"_s, {});
        // ä is 0xE4 in both Latin-1 and Windows-1252, but € only exists in Windows-1252, at 0x80,
        // so this shows which table iso-8859-1 uses.
        QCOMPARE(cs.encode(u"ä€"_s), QByteArray("\xe4\x80"));
    }

    // Only words needing it are encoded, each as its own encoded word with UTF-8 octets as =XX,
    // and ASCII words between them stay plain. A word that merely has the form of an encoded word
    // is encoded itself (= as =3D, ? as =3F), so a reader will not decode it. In an address list
    // the quotes around a display name go, its blanks become "_" in Q form, a comma inside the
    // quotes becomes =2C, and the addresses stay as they are.
    void encodedWords_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("address");
        QTest::addColumn<char>("encoding");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ASCII stays") << u"Hello world"_s << false << 'Q' << u"Hello world"_s;
        QTest::newRow("only the word that needs it")
            << u"Hello Wörld"_s << false << 'Q' << u"Hello =?utf-8?Q?W=C3=B6rld?="_s;
        QTest::newRow("a plain word between stays plain")
            << u"Öljy ja äiti"_s << false << 'Q'
            << u"=?utf-8?Q?=C3=96ljy?= ja =?utf-8?Q?=C3=A4iti?="_s;
        QTest::newRow("base64") << u"Wörld"_s << false << 'B' << u"=?utf-8?B?V8O2cmxk?="_s;
        QTest::newRow("a word in the form of an encoded word is encoded")
            << u"Hinta =?utf-8?Q?abc?="_s << false << 'Q'
            << u"Hinta =?utf-8?Q?=3D=3Futf-8=3FQ=3Fabc=3F=3D?="_s;
        QTest::newRow("display name of an address")
            << u"\"Matti Meikäläinen\" <matti@example.fi>, b@example.fi"_s << true << 'Q'
            << u"=?utf-8?Q?Matti_Meik=C3=A4l=C3=A4inen?= <matti@example.fi>, b@example.fi"_s;
        QTest::newRow("comma inside quotes is not a separator")
            << u"\"Ö, Matti\" <m@example.fi>"_s << true << 'Q'
            << u"=?utf-8?Q?=C3=96=2C_Matti?= <m@example.fi>"_s;
    }
    void encodedWords()
    {
        QFETCH(QString, value);
        QFETCH(bool, address);
        QFETCH(char, encoding);
        QFETCH(QString, expected);
        const TextCharset cs = TextCharset::choose(u"utf-8"_s, {});
        QCOMPARE(address ? mime::encodeAddressList(value, cs, encoding)
                         : mime::encodeUnstructured(value, cs, encoding),
                 expected);
    }

    void longEncodedValueFolds()
    {
        const TextCharset cs = TextCharset::choose(u"utf-8"_s, {});
        // 60 such letters are 120 UTF-8 octets and 360 characters in Q form, far more than one
        // encoded word may hold, so the value must be split into several words over several lines.
        const QString subject = QString(60, QChar(0x0151)); // ő, two UTF-8 bytes each
        const QString line =
            mime::foldHeader(u"Subject: "_s + mime::encodeUnstructured(subject, cs, 'Q'));
        const QStringList physical = line.split(u"\r\n"_s);
        QVERIFY(physical.size() > 1);
        for (const QString& p : physical) {
            // Only the first line, which carries the field name, may pass 76 characters.
            QVERIFY2(p.size() <= 76 || p.startsWith(u"Subject: "_s), qPrintable(p));
            // A fold never leaves an empty or blank-only line behind.
            QVERIFY(!p.trimmed().isEmpty());
        }
        for (int i = 1; i < physical.size(); ++i)
            QVERIFY(physical.at(i).startsWith(u' '));
        // Each word fits the 75-character limit of an encoded word.
        for (const QString& w : line.split(QRegularExpression(u"\\s+"_s))) {
            if (w.startsWith(u"=?"_s))
                QVERIFY2(w.size() <= 75, qPrintable(w));
        }
    }

    void foldPlainHeader()
    {
        // "Subject: " and 30 words of "sana" is 9 + 149 = 158 characters, so it folds; removing
        // the CR LF pairs gives the line back, so each fold goes in front of a blank that was
        // already there rather than adding one.
        const QString line = u"Subject: "_s + u"sana "_s.repeated(30).trimmed();
        const QString folded = mime::foldHeader(line);
        for (const QString& p : folded.split(u"\r\n"_s))
            QVERIFY(p.size() <= 76);
        QCOMPARE(QString(folded).remove(u"\r\n"_s), line);
        // A header that already fits comes back unchanged, without a CR LF.
        QCOMPARE(mime::foldHeader(u"Subject: short"_s), u"Subject: short"_s);
    }
};

// Runs the slots under a QCoreApplication without a GUI; the moc include supplies the meta-object
// for a QObject class declared in this source file.
QTEST_GUILESS_MAIN(TstMimeCompose)
#include "tst_mimecompose.moc"
