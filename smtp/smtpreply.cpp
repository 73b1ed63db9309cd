/*
 * Cuts the server's byte stream into reply lines and reads each line's code and continuation mark.
 * LineReader keeps one bounded buffer: append adds received bytes and takeLine hands out lines.
 * After a cut line, the m_dropping flag makes append discard bytes up to the next LF. statusCode
 * and continues work on a line already decoded by decode.
 */
#include "smtp/smtpreply.h"

#include <QStringDecoder>

namespace smtpreply {

void LineReader::append(QByteArrayView bytes)
{
    Q_ASSERT(bytes.size() <= room());
    if (m_dropping) {
        // While the flag is set, the bytes up to and including the LF end the cut line; only what
        // follows starts a new line.
        const qsizetype nl = bytes.indexOf('\n');
        if (nl < 0)
            return;
        m_dropping = false;
        bytes = bytes.sliced(nl + 1);
    }
    m_buffer.append(bytes);
}

bool LineReader::takeLine(QByteArray* line)
{
    const qsizetype nl = m_buffer.indexOf('\n');
    if (nl >= 0) {
        *line = m_buffer.left(nl);
        m_buffer.remove(0, nl + 1);
        if (line->endsWith('\r'))
            line->chop(1);
        return true;
    }
    // A full buffer with no LF goes out whole as one cut line, and the flag makes append skip the
    // rest of that line.
    if (m_buffer.size() < BufferSize)
        return false;
    *line = m_buffer;
    m_buffer.clear();
    m_dropping = true;
    return true;
}

void LineReader::clear()
{
    m_buffer.clear();
    m_dropping = false;
}

int statusCode(const QString& line, qsizetype& end)
{
    qsizetype i = 0;
    while (i < line.size() && (line.at(i) == u' ' || line.at(i) == u'\t' || line.at(i) == u'\r' ||
                               line.at(i) == u'\n'))
        ++i;
    bool negative = false;
    if (i < line.size() && (line.at(i) == u'+' || line.at(i) == u'-')) {
        negative = line.at(i) == u'-';
        ++i;
    }
    qint64 value = 0;
    while (i < line.size() && line.at(i) >= u'0' && line.at(i) <= u'9') {
        // The value is capped at the largest int, so the cast below cannot overflow.
        value = qMin<qint64>(value * 10 + (line.at(i).unicode() - u'0'), 0x7fffffff);
        ++i;
    }
    end = i;
    if (value == 0)
        return 20600;
    return int(negative ? -value : value);
}

bool continues(const QString& line)
{
    qsizetype end = 0;
    statusCode(line, end);
    // For "250-OK" the number ends at index 3, where the '-' marks a continuation; "250 OK" has a
    // space there, so it is a last line.
    return end < line.size() && line.at(end) == u'-';
}

QString decode(const QByteArray& raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8(raw);
    if (utf8.hasError())
        return QString::fromLatin1(raw);
    return s;
}

} // namespace smtpreply
