/*
 * Checks smtpreply's LineReader, statusCode, continues and decode with data-driven QtTest rows.
 * The read helper takes every finished line before each append and never hands over more than
 * reader.room(), so each row of lines_data is replayed at several chunk sizes and must give the
 * same lines. The code and decode tests each compare one function's result per row.
 */
#include "smtp/smtpreply.h"

#include <QtTest>

#include <algorithm>

using namespace Qt::StringLiterals;

// What the client makes of the bytes a server sends: reply lines out of chunks of any size,
// the 4096-byte buffer, and the code of each line.
class TstSmtpReply : public QObject
{
    Q_OBJECT

private:
    // The lines of `stream` handed over in chunks of at most `chunk` bytes.
    static QList<QByteArray> read(const QByteArray& stream, qsizetype chunk)
    {
        smtpreply::LineReader reader;
        QList<QByteArray> lines;
        QByteArray line;
        qsizetype pos = 0;
        while (pos < stream.size()) {
            // Lines are taken before each append so the buffer is emptied as far as possible
            // before room() bounds the next piece.
            while (reader.takeLine(&line))
                lines.append(line);
            // Example: with chunk 7, room() 4096 and 3 bytes of the stream left, n is 3, so the
            // slice never reads past the stream's end.
            const qsizetype n = std::min({chunk, reader.room(), stream.size() - pos});
            reader.append(QByteArrayView(stream).sliced(pos, n));
            pos += n;
        }
        // The last drain catches lines finished by the final append; an unfinished tail stays in
        // the reader and is not returned, as the "unfinished last line waits" row expects.
        while (reader.takeLine(&line))
            lines.append(line);
        return lines;
    }

private slots:
    void lines_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<QByteArray>>("lines");
        // BufferSize is the boundary for the rows below: a is one byte short so that with its '\n'
        // it fills the buffer exactly, and b alone fills it, so the byte after b overflows.
        constexpr qsizetype max = smtpreply::LineReader::BufferSize;
        const QByteArray a(max - 1, 'a');
        const QByteArray b(max, 'b');
        QTest::newRow("crlf and lf")
            << QByteArray("220 hello\r\n250 ok\n") << QList<QByteArray>{"220 hello", "250 ok"};
        QTest::newRow("multi-line reply")
            << QByteArray("250-x.fi\r\n250-PIPELINING\r\n250 STARTTLS\r\n")
            << QList<QByteArray>{"250-x.fi", "250-PIPELINING", "250 STARTTLS"};
        QTest::newRow("lone cr stays inside the line")
            << QByteArray("250 a\rb\r\n") << QList<QByteArray>{"250 a\rb"};
        QTest::newRow("unfinished last line waits")
            << QByteArray("250 ok\r\n354 go") << QList<QByteArray>{"250 ok"};
        QTest::newRow("empty lines") << QByteArray("\r\n\n") << QList<QByteArray>{"", ""};
        QTest::newRow("line that just fits the buffer")
            << QByteArray(a + "\n250 next\n") << QList<QByteArray>{a, "250 next"};
        // An over-long line comes back as its first BufferSize bytes, and the rest up to the line
        // end is dropped rather than returned as a second line.
        QTest::newRow("line one byte too long is cut, the rest dropped")
            << QByteArray(b + "X\r\n250 next\n") << QList<QByteArray>{b, "250 next"};
        // Dropping goes on across appends until the next newline, so three buffers of b plus a
        // tail still give one line.
        QTest::newRow("line of three buffers gives one cut line")
            << QByteArray(b + b + b + "tail\n250 next\n") << QList<QByteArray>{b, "250 next"};
        // Once cut, the line is handed over before its end arrives, and the bytes after it are
        // dropped.
        QTest::newRow("cut line without its end yet")
            << QByteArray(b + b + "more") << QList<QByteArray>{b};
    }

    void lines()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QList<QByteArray>, lines);
        // One byte at a time, odd pieces, and as much as the buffer takes: the same lines.
        for (const qsizetype chunk :
             {qsizetype(1), qsizetype(7), qsizetype(1000), smtpreply::LineReader::BufferSize})
            QCOMPARE(read(stream, chunk), lines);
    }

    void clearStartsAfresh()
    {
        smtpreply::LineReader reader;
        // Filling the buffer with no newline yields one cut line. Per the rows above, "250 ok\r\n"
        // would then be dropped as the rest of that line unless clear resets the reader.
        reader.append(QByteArray(smtpreply::LineReader::BufferSize, 'x'));
        QByteArray line;
        QVERIFY(reader.takeLine(&line));
        reader.clear();
        reader.append("250 ok\r\n");
        QVERIFY(reader.takeLine(&line));
        QCOMPARE(line, QByteArray("250 ok"));
    }

    void code_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("continues");
        QTest::newRow("last line") << u"250 ok"_s << 250 << false;
        QTest::newRow("continued") << u"250-PIPELINING"_s << 250 << true;
        QTest::newRow("code alone") << u"354"_s << 354 << false;
        QTest::newRow("blanks before the code") << u" \t550-x"_s << 550 << true;
        // A line without a leading number, and one whose number is 000, both give 20600, and
        // continues is false.
        QTest::newRow("no code") << u"hello"_s << 20600 << false;
        QTest::newRow("zero counts as none") << u"000 x"_s << 20600 << false;
        // Digits beyond int range saturate at 0x7fffffff instead of wrapping.
        QTest::newRow("huge number is capped") << u"99999999999 x"_s << 0x7fffffff << false;
    }

    void code()
    {
        QFETCH(QString, line);
        QFETCH(int, code);
        QFETCH(bool, continues);
        // end is only an out parameter for statusCode; its value is not checked.
        qsizetype end = 0;
        QCOMPARE(smtpreply::statusCode(line, end), code);
        QCOMPARE(smtpreply::continues(line), continues);
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf-8") << QByteArray("550 k\xC3\xA4ytt\xC3\xA4j\xC3\xA4")
                               << u"550 käyttäjä"_s;
        // Bytes that are not valid UTF-8 are read as Latin-1, so both rows decode to the same
        // text.
        QTest::newRow("not utf-8 reads as latin-1")
            << QByteArray("550 k\xE4ytt\xE4j\xE4") << u"550 käyttäjä"_s;
    }

    void decode()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, text);
        QCOMPARE(smtpreply::decode(raw), text);
    }
};

QTEST_GUILESS_MAIN(TstSmtpReply)
#include "tst_smtpreply.moc"
