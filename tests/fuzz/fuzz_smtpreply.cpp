// SMTP replies: the byte stream cut into chunks of any size gives the lines a plain reading
// gives (LF ends a line, a CR before it goes; a line over the buffer is cut there and its rest
// dropped); the decoded text keeps every byte; a reply code reads back as written and a "-"
// after it marks a continued reply.
#include "fuzzinput.h"
#include "smtp/smtpreply.h"

#include <QList>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace {

// The lines as one reads them off the whole stream at once.
QList<QByteArray> plainLines(const QByteArray& stream)
{
    constexpr qsizetype max = smtpreply::LineReader::BufferSize;
    QList<QByteArray> out;
    qsizetype start = 0;
    while (start < stream.size()) {
        const qsizetype nl = stream.indexOf('\n', start);
        QByteArray content = stream.mid(start, nl < 0 ? -1 : nl - start);
        if (content.size() >= max) {
            out.append(content.left(max));
        } else if (nl >= 0) {
            if (content.endsWith('\r'))
                content.chop(1);
            out.append(content);
        }
        if (nl < 0)
            break;
        start = nl + 1;
    }
    return out;
}

void checkStream(FuzzInput& in)
{
    const QByteArray sizes = in.piece();
    QByteArray stream = in.piece();
    // Long lines are what the buffer is about; a short input asks for them by repetition.
    const uint8_t repeat = in.byte();
    if (repeat > 0)
        stream = stream.repeated(1 + repeat % 64 * 10);

    smtpreply::LineReader reader;
    QList<QByteArray> got;
    qsizetype pos = 0;
    qsizetype next = 0;
    QByteArray line;
    while (pos < stream.size()) {
        while (reader.takeLine(&line))
            got.append(line);
        const qsizetype room = reader.room();
        FUZZ_CHECK(room > 0 && room <= smtpreply::LineReader::BufferSize, shown(stream));
        // A chunk as a socket might hand it over: one byte up to all the room there is.
        const uint8_t s = sizes.isEmpty() ? 0 : uint8_t(sizes.at(next++ % sizes.size()));
        qsizetype n = s == 0 ? room : qMin<qsizetype>(room, s % 2 ? s : s * 37);
        n = qMin(n, stream.size() - pos);
        reader.append(QByteArrayView(stream).sliced(pos, n));
        pos += n;
    }
    while (reader.takeLine(&line))
        got.append(line);

    const QList<QByteArray> want = plainLines(stream);
    FUZZ_CHECK(got.size() == want.size(),
               u"%1 lines, expected %2: "_s.arg(got.size()).arg(want.size()) + shown(stream));
    for (qsizetype i = 0; i < got.size(); ++i)
        FUZZ_CHECK(got.at(i) == want.at(i), u"line %1 of "_s.arg(i) + shown(stream));

    // After clear the reader starts afresh.
    reader.clear();
    FUZZ_CHECK(reader.room() == smtpreply::LineReader::BufferSize, shown(stream));
    reader.append("250 ok\r\n");
    FUZZ_CHECK(reader.takeLine(&line) && line == "250 ok", shown(stream));
}

void checkDecode(const QByteArray& raw)
{
    const QString text = smtpreply::decode(raw);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8(raw));
    if (utf8.hasError()) {
        FUZZ_CHECK(text.toLatin1() == raw, shown(raw));
    } else {
        // A byte-order mark at the start is no text of the reply.
        const QByteArray kept = raw.startsWith("\xEF\xBB\xBF") ? raw.mid(3) : raw;
        FUZZ_CHECK(text.toUtf8() == kept, shown(raw));
    }
    qsizetype end = -1;
    const int code = smtpreply::statusCode(text, end);
    FUZZ_CHECK(code != 0 && end >= 0 && end <= text.size(), shown(raw));
}

void checkCode(FuzzInput& in)
{
    // "<code><separator><text>" with a code of 1 to 9 digits.
    const quint32 number = 1 + (quint32(in.byte()) << 16 | quint32(in.byte()) << 8 | in.byte());
    const uint8_t sep = in.byte();
    const QString rest = in.text();
    const QChar separator = QChar(u" -\t"[sep % 3]);
    const QString line = QString::number(number) + separator + rest;
    qsizetype end = 0;
    FUZZ_CHECK(smtpreply::statusCode(line, end) == int(number), line);
    FUZZ_CHECK(end == QString::number(number).size(), line);
    FUZZ_CHECK(smtpreply::continues(line) == (separator == u'-'), line);
    // The code alone is a last line.
    FUZZ_CHECK(!smtpreply::continues(QString::number(number)), line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    switch (in.byte() % 3) {
    case 0:
        checkStream(in);
        break;
    case 1:
        checkDecode(in.rest());
        break;
    default:
        checkCode(in);
        break;
    }
    return 0;
}
