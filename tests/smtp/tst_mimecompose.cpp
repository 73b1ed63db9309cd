#include "smtp/mimecompose.h"

#include <QLocale>
#include <QTimeZone>
#include <QtTest>

using namespace mime;

// The pieces of a message on their own: date, ids, names, text lines, Base64, quoted-printable,
// charsets and encoded words.
class TstMimeCompose : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A Finnish desktop must still write English day and month names.
        QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
    }

    void dateValue_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("expected");
        const QTimeZone helsinki("Europe/Helsinki");
        QTest::newRow("winter, one-digit day")
            << QDateTime(QDate(2007, 3, 5), QTime(14, 3, 9), helsinki)
            << QStringLiteral("Mon, 5 Mar 2007 14:03:09 +0200");
        QTest::newRow("summer time counts")
            << QDateTime(QDate(2007, 7, 15), QTime(9, 5, 0), helsinki)
            << QStringLiteral("Sun, 15 Jul 2007 09:05:00 +0300");
        QTest::newRow("behind UTC, half hour") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59),
                                                            Qt::OffsetFromUTC, -(3 * 3600 + 1800))
                                               << QStringLiteral("Tue, 31 Dec 2024 23:59:59 -0330");
        QTest::newRow("UTC") << QDateTime(QDate(2000, 2, 29), QTime(0, 0, 0), Qt::UTC)
                             << QStringLiteral("Tue, 29 Feb 2000 00:00:00 +0000");
    }
    void dateValue()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, expected);
        QCOMPARE(DateValue(time), expected);
    }

    void dateNamesAreEnglish()
    {
        const QStringList days = {QStringLiteral("Mon"), QStringLiteral("Tue"),
                                  QStringLiteral("Wed"), QStringLiteral("Thu"),
                                  QStringLiteral("Fri"), QStringLiteral("Sat"),
                                  QStringLiteral("Sun")};
        for (int i = 0; i < 7; ++i) {
            const QDateTime t(QDate(2024, 1, 1).addDays(i), QTime(12, 0), Qt::UTC);
            QVERIFY2(DateValue(t).startsWith(days.at(i) + QLatin1Char(',')),
                     qPrintable(DateValue(t)));
        }
        const QStringList months = QStringLiteral("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec")
                                       .split(QLatin1Char(' '));
        for (int m = 1; m <= 12; ++m) {
            const QDateTime t(QDate(2024, m, 10), QTime(12, 0), Qt::UTC);
            QVERIFY2(DateValue(t).contains(QStringLiteral(" 10 ") + months.at(m - 1) +
                                           QStringLiteral(" 2024 ")),
                     qPrintable(DateValue(t)));
        }
    }

    void boundaryAndMessageId()
    {
        const QDateTime local(QDate(2007, 3, 5), QTime(14, 3, 9, 7), Qt::UTC);
        QCOMPARE(Boundary(local), QStringLiteral("= Multipart Boundary 0305071403"));
        QCOMPARE(MessageId(local, {0, 10, 0x7FFE, 0x1234}, QStringLiteral("tyoasema")),
                 QStringLiteral("20070305140309007.0000000A7FFE1234@tyoasema"));
    }

    void fileNameAndType_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("backslash path")
            << QStringLiteral("C:\\data\\kirje.rtf") << QStringLiteral("kirje.rtf")
            << QStringLiteral("application/octet-stream");
        QTest::newRow("slash path")
            << QStringLiteral("/home/a/hinnasto.TXT") << QStringLiteral("hinnasto.TXT")
            << QStringLiteral("text/plain");
        QTest::newRow("drive only") << QStringLiteral("d:kuva.Jpeg") << QStringLiteral("kuva.Jpeg")
                                    << QStringLiteral("image/jpeg");
        QTest::newRow("htm") << QStringLiteral("sivu.htm") << QStringLiteral("sivu.htm")
                             << QStringLiteral("text/html");
        QTest::newRow("html") << QStringLiteral("sivu.HTML") << QStringLiteral("sivu.HTML")
                              << QStringLiteral("text/html");
        QTest::newRow("gif") << QStringLiteral("a.gif") << QStringLiteral("a.gif")
                             << QStringLiteral("image/gif");
        QTest::newRow("bmp") << QStringLiteral("a.bmp") << QStringLiteral("a.bmp")
                             << QStringLiteral("image/bmp");
        QTest::newRow("jpg") << QStringLiteral("a.jpg") << QStringLiteral("a.jpg")
                             << QStringLiteral("image/jpeg");
        QTest::newRow("last extension counts")
            << QStringLiteral("x.txt.gz") << QStringLiteral("x.txt.gz")
            << QStringLiteral("application/octet-stream");
        QTest::newRow("no extension") << QStringLiteral("README") << QStringLiteral("README")
                                      << QStringLiteral("application/octet-stream");
    }
    void fileNameAndType()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QCOMPARE(FileNameOf(path), name);
        QCOMPARE(FileContentType(FileNameOf(path)), type);
    }

    void headerValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blanks trimmed")
            << QStringLiteral("  Tarjous \t ") << QStringLiteral("Tarjous");
        QTest::newRow("line break cannot start a header")
            << QStringLiteral("Hei\r\nBcc: x@y.fi") << QStringLiteral("HeiBcc: x@y.fi");
        QTest::newRow("lone LF") << QStringLiteral("a\nb") << QStringLiteral("ab");
        QTest::newRow("control characters at the ends")
            << QStringLiteral("\x01 abc\x7f") << QStringLiteral("abc");
        QTest::newRow("only blanks") << QStringLiteral(" \t ") << QString();
    }
    void headerValues()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(TrimHeaderValue(value), expected);
    }

    void quotedParameter()
    {
        QCOMPARE(QuotedParameter(QStringLiteral("a\"b\\c\r\n.txt")),
                 QStringLiteral("a\\\"b\\\\c.txt"));
    }

    void textLines_data()
    {
        QTest::addColumn<QStringList>("text");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("leading and trailing blanks go")
            << QStringList{QStringLiteral("   kolme alussa  ")} << false
            << QStringList{QStringLiteral("kolme alussa")};
        QTest::newRow("empty third line stays")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("d")}
            << false
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QString(),
                           QStringLiteral("d")};
        QTest::newRow("blank-only line becomes empty")
            << QStringList{QStringLiteral(" \t ")} << false << QStringList{QString()};
        QTest::newRow("lone LF, lone CR and CR LF break lines")
            << QStringList{QStringLiteral("a\nb\rc\r\nd")} << false
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("d")};
        QTest::newRow("smuggled end of data is just a dot line")
            << QStringList{QStringLiteral("x\n.\ny")} << false
            << QStringList{QStringLiteral("x"), QStringLiteral("."), QStringLiteral("y")};
        QTest::newRow("non-ASCII kept") << QStringList{QStringLiteral("äiti € ő")} << false
                                        << QStringList{QStringLiteral("äiti € ő")};
        const QString words = QStringLiteral("Tervetuloa kuntosalille, jossa voit harjoitella ja "
                                             "tavata muita jäseniä joka päivä.");
        QTest::newRow("wrap after last blank within 76")
            << QStringList{words} << true
            << QStringList{
                   QStringLiteral("Tervetuloa kuntosalille, jossa voit harjoitella ja tavata "
                                  "muita jäseniä"),
                   QStringLiteral("joka päivä.")};
        QTest::newRow("no wrap without the setting")
            << QStringList{words} << false << QStringList{words};
        QTest::newRow("wrap with nothing to break at inside the width")
            << QStringList{QString(90, QLatin1Char('x')) + QStringLiteral(" y")} << true
            << QStringList{QString(90, QLatin1Char('x')), QStringLiteral("y")};
        QTest::newRow("wrap at hyphen keeps it")
            << QStringList{QString(70, QLatin1Char('a')) + QStringLiteral("-") +
                           QString(20, QLatin1Char('b'))}
            << true
            << QStringList{QString(70, QLatin1Char('a')) + QStringLiteral("-"),
                           QString(20, QLatin1Char('b'))};
    }
    void textLines()
    {
        QFETCH(QStringList, text);
        QFETCH(bool, wrap);
        QFETCH(QStringList, expected);
        QCOMPARE(TextLines(text, wrap), expected);
    }

    void longTextLineIsCarriedNotCut()
    {
        const QString line = QString(1500, QLatin1Char('a')) + QString(1000, QLatin1Char('b'));
        const QStringList out = TextLines({line}, false);
        QCOMPARE(out.size(), 3);
        QCOMPARE(out.at(0).size(), MaxLineLength);
        QCOMPARE(out.at(1).size(), MaxLineLength);
        QCOMPARE(out.join(QString()), line);

        // A character outside the 16-bit range is never split between two lines.
        const QString wide = QString(1022, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F600") +
                             QStringLiteral("z");
        const QStringList w = TextLines({wide}, false);
        QCOMPARE(w.size(), 2);
        QCOMPARE(w.at(0).size(), 1022);
        QCOMPARE(w.join(QString()), wide);
    }

    void eightBitText()
    {
        QVERIFY(!HasEightBitText({QStringLiteral("plain\ttext\r\n")}));
        QVERIFY(HasEightBitText({QStringLiteral("ok"), QStringLiteral("äiti")}));
        QVERIFY(HasEightBitText({QStringLiteral("bell\x07")}));
    }

    // RFC 4648 test vectors, then the 54-byte line layout of attachments.
    void base64Vectors_data()
    {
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
        AppendBase64Lines(data, out);
        QCOMPARE(out, expected);
    }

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
        for (int i = 0; i < size; ++i)
            data.append(char(i * 37));
        QByteArray out;
        AppendBase64Lines(data, out);
        QVERIFY(out.endsWith("\r\n"));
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
        QCOMPARE(QByteArray::fromBase64(joined), data);
    }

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
        QCOMPARE(QuotedPrintableLines(text), expected);
    }

    void base64Text()
    {
        const QByteArray text(100, 'q');
        const QList<QByteArray> lines = Base64TextLines(text);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).size(), 76);
        QCOMPARE(QByteArray::fromBase64(lines.join()), text);
    }

    void charset_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("ASCII under iso-8859-1")
            << QStringLiteral("iso-8859-1") << QStringList{QStringLiteral("abc")}
            << QStringLiteral("iso-8859-1") << false;
        QTest::newRow("Finnish letters and euro fit")
            << QStringLiteral("iso-8859-1") << QStringList{QStringLiteral("äöå ÄÖÅ €")}
            << QStringLiteral("iso-8859-1") << false;
        QTest::newRow("a letter outside Windows-1252")
            << QStringLiteral("iso-8859-1")
            << QStringList{QStringLiteral("ok"), QStringLiteral("Łódź")} << QStringLiteral("utf-8")
            << true;
        QTest::newRow("name kept as asked")
            << QStringLiteral("Windows-1252") << QStringList{QStringLiteral("ä")}
            << QStringLiteral("Windows-1252") << false;
        QTest::newRow("utf-8 asked") << QStringLiteral("UTF-8") << QStringList{QStringLiteral("a")}
                                     << QStringLiteral("utf-8") << true;
        QTest::newRow("us-ascii with a letter beyond")
            << QStringLiteral("us-ascii") << QStringList{QStringLiteral("ä")}
            << QStringLiteral("utf-8") << true;
        QTest::newRow("no encoder for the name")
            << QStringLiteral("koi8-r") << QStringList{QStringLiteral("a")}
            << QStringLiteral("utf-8") << true;
    }
    void charset()
    {
        QFETCH(QString, requested);
        QFETCH(QStringList, texts);
        QFETCH(QString, name);
        QFETCH(bool, utf8);
        const TextCharset cs = TextCharset::Choose(requested, texts);
        QCOMPARE(cs.name(), name);
        QCOMPARE(cs.kind() == TextCharset::Utf8, utf8);
        // Nothing is ever replaced by "?".
        for (const QString& t : texts) {
            const QByteArray bytes = cs.encode(t);
            QCOMPARE(utf8 ? QString::fromUtf8(bytes) : t, t);
            QCOMPARE(bytes.count('?'), t.count(QLatin1Char('?')));
        }
    }

    void windows1252Bytes()
    {
        const TextCharset cs = TextCharset::Choose(QStringLiteral("iso-8859-1"), {});
        QCOMPARE(cs.encode(QStringLiteral("ä€")), QByteArray("\xe4\x80"));
    }

    void encodedWords_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("address");
        QTest::addColumn<char>("encoding");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ASCII stays")
            << QStringLiteral("Hello world") << false << 'Q' << QStringLiteral("Hello world");
        QTest::newRow("only the word that needs it")
            << QStringLiteral("Hello Wörld") << false << 'Q'
            << QStringLiteral("Hello =?utf-8?Q?W=C3=B6rld?=");
        QTest::newRow("a plain word between stays plain")
            << QStringLiteral("Öljy ja äiti") << false << 'Q'
            << QStringLiteral("=?utf-8?Q?=C3=96ljy?= ja =?utf-8?Q?=C3=A4iti?=");
        QTest::newRow("base64") << QStringLiteral("Wörld") << false << 'B'
                                << QStringLiteral("=?utf-8?B?V8O2cmxk?=");
        QTest::newRow("display name of an address")
            << QStringLiteral("\"Matti Meikäläinen\" <matti@example.fi>, b@example.fi") << true
            << 'Q'
            << QStringLiteral(
                   "=?utf-8?Q?Matti_Meik=C3=A4l=C3=A4inen?= <matti@example.fi>, b@example.fi");
        QTest::newRow("comma inside quotes is not a separator")
            << QStringLiteral("\"Ö, Matti\" <m@example.fi>") << true << 'Q'
            << QStringLiteral("=?utf-8?Q?=C3=96=2C_Matti?= <m@example.fi>");
    }
    void encodedWords()
    {
        QFETCH(QString, value);
        QFETCH(bool, address);
        QFETCH(char, encoding);
        QFETCH(QString, expected);
        const TextCharset cs = TextCharset::Choose(QStringLiteral("utf-8"), {});
        QCOMPARE(address ? EncodeAddressList(value, cs, encoding)
                         : EncodeUnstructured(value, cs, encoding),
                 expected);
    }

    void longEncodedValueFolds()
    {
        const TextCharset cs = TextCharset::Choose(QStringLiteral("utf-8"), {});
        const QString subject = QString(60, QChar(0x0151)); // ő, two UTF-8 bytes each
        const QString line =
            FoldHeader(QStringLiteral("Subject: ") + EncodeUnstructured(subject, cs, 'Q'));
        const QStringList physical = line.split(QStringLiteral("\r\n"));
        QVERIFY(physical.size() > 1);
        for (const QString& p : physical) {
            QVERIFY2(p.size() <= 76 || p.startsWith(QStringLiteral("Subject: ")), qPrintable(p));
            QVERIFY(!p.trimmed().isEmpty());
        }
        for (int i = 1; i < physical.size(); ++i)
            QVERIFY(physical.at(i).startsWith(QLatin1Char(' ')));
        // Each word fits the 75-character limit of an encoded word.
        for (const QString& w : line.split(QRegularExpression(QStringLiteral("\\s+")))) {
            if (w.startsWith(QStringLiteral("=?")))
                QVERIFY2(w.size() <= 75, qPrintable(w));
        }
    }

    void foldPlainHeader()
    {
        const QString line =
            QStringLiteral("Subject: ") + QStringLiteral("sana ").repeated(30).trimmed();
        const QString folded = FoldHeader(line);
        for (const QString& p : folded.split(QStringLiteral("\r\n")))
            QVERIFY(p.size() <= 76);
        QCOMPARE(QString(folded).remove(QStringLiteral("\r\n")), line);
        QCOMPARE(FoldHeader(QStringLiteral("Subject: short")), QStringLiteral("Subject: short"));
    }
};

QTEST_GUILESS_MAIN(TstMimeCompose)
#include "tst_mimecompose.moc"
