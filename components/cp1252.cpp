/*
 * Converts between QString and Windows-1252 bytes with one 32-entry table. byteOf maps a character
 * to its byte, or to -1, and both fits and encode rely on it. decode indexes the table directly
 * for bytes 0x80..0x9F and takes every other byte as the same code point.
 */
#include "components/cp1252.h"

namespace {

// Characters of bytes 0x80..0x9F; the rest of the code page equals Latin-1. The undefined
// bytes keep their own number (see the header).
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

int byteOf(char16_t c)
{
    // These ranges are their own byte. Any other character is searched in the table, and one found
    // at index i gives byte 0x80 + i.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == c)
            return 0x80 + i;
    }
    return -1;
}

} // namespace

namespace cp1252 {

bool fits(const QString& text)
{
    for (QChar c : text) {
        if (byteOf(c.unicode()) < 0)
            return false;
    }
    return true;
}

QByteArray encode(const QString& text, bool* ok)
{
    QByteArray out;
    out.reserve(text.size());
    bool all = true;
    for (QChar c : text) {
        const int b = byteOf(c.unicode());
        if (b < 0) {
            all = false;
            out.append('?');
        } else {
            out.append(char(b));
        }
    }
    if (ok)
        *ok = all;
    return out;
}

QString decode(const QByteArray& bytes)
{
    QString out;
    // One character per byte, so the result has exactly as many characters as there are bytes.
    out.resize(bytes.size());
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = uchar(bytes.at(i));
        d[i] = (b >= 0x80 && b < 0xA0) ? QChar(kHigh[b - 0x80]) : QChar(char16_t(b));
    }
    return out;
}

} // namespace cp1252
