/*
 * Fixed-width text helpers for the customer number field and for padding.
 */
#include "components/wdef.h"

#include <algorithm>

namespace {
constexpr int kAsNoLength = 15;
}

QString PadAsNo(const QString& text)
{
    return text.left(kAsNoLength).rightJustified(kAsNoLength, u' ');
}

QString StripAsNo(const QString& text)
{
    return DelSpaces(text.left(kAsNoLength));
}

QString DelSpaces(const QString& text)
{
    QString out = text;
    out.remove(u' ');
    return out;
}

QString PadLeft(const QString& text, int length)
{
    if (text.isEmpty())
        return text;
    // The false argument keeps longer text whole. PadLeft("12", 5) gives "   12", and a length of
    // 300 pads to 255.
    return text.rightJustified(std::clamp(length, 0, 255), u' ', false);
}
