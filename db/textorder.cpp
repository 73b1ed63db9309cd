#include "db/textorder.h"

#include <QList>
#include <QStringDecoder>

namespace textorder {

bool below(const QString& a, const QString& b)
{
    return a.toUtf8() < b.toUtf8();
}

QString prefixUpperBound(const QString& prefix)
{
    // From the UTF-8 the comparison sees, so that a lone surrogate counts as the "?" it is
    // written as there (toUcs4 would make it U+FFFD), and a leading U+FEFF stays.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QList<uint> cps = QString(utf8(prefix.toUtf8())).toUcs4();
    while (!cps.isEmpty()) {
        uint last = cps.takeLast();
        if (last < 0x10FFFF) {
            ++last;
            if (last >= 0xD800 && last <= 0xDFFF)
                last = 0xE000;
            cps.append(last);
            // By hand: fromUcs4 would drop a leading U+FEFF as a byte-order mark.
            QString out;
            out.reserve(cps.size() * 2);
            for (const uint c : cps) {
                if (QChar::requiresSurrogates(c)) {
                    out.append(QChar(QChar::highSurrogate(c)));
                    out.append(QChar(QChar::lowSurrogate(c)));
                } else {
                    out.append(QChar(char16_t(c)));
                }
            }
            return out;
        }
    }
    return QString();
}

} // namespace textorder
