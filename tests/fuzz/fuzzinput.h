#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

// What the fuzz targets share: pieces of the input taken one after another, and a check that
// stops the run with a readable reason (libFuzzer then keeps the input as a crash).

#define FUZZ_CHECK(cond, what)                                                                     \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "property failed at %s:%d: %s\n  %s\n", __FILE__, __LINE__,       \
                         #cond, QString(what).toUtf8().constData());                               \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// The input read from the front: single bytes for choices, pieces ended by a separator byte.
class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, size_t size)
        : m_bytes(reinterpret_cast<const char*>(data), qsizetype(size))
    {
    }

    bool atEnd() const { return m_pos >= m_bytes.size(); }
    // One byte, 0 when the input has ended.
    uint8_t byte() { return atEnd() ? 0 : uint8_t(m_bytes.at(m_pos++)); }
    // The bytes up to the next `separator` (dropped) or to the end.
    QByteArray piece(char separator = '\0')
    {
        qsizetype end = m_bytes.indexOf(separator, m_pos);
        if (end < 0)
            end = m_bytes.size();
        const QByteArray out = m_bytes.mid(m_pos, end - m_pos);
        m_pos = qMin(end + 1, m_bytes.size());
        return out;
    }
    // A piece read as UTF-8 (invalid sequences become U+FFFD), the way typed text arrives.
    QString text(char separator = '\0') { return QString::fromUtf8(piece(separator)); }
    // A piece read as UTF-16 code units, lone surrogates and all.
    QString utf16(char separator = '\0')
    {
        const QByteArray b = piece(separator);
        return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
    }
    QByteArray rest()
    {
        const QByteArray out = m_bytes.mid(m_pos);
        m_pos = m_bytes.size();
        return out;
    }

private:
    QByteArray m_bytes;
    qsizetype m_pos = 0;
};

// A readable form of bytes for the failure text.
inline QString shown(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toPercentEncoding(" !\"#$&'()*+,/:;<=>?@[\\]^`{|}~"));
}
