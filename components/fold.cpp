/*
 * Folds text to upper case for key searches, one UTF-16 unit at a time, and the length never
 * changes.
 */
#include "components/fold.h"

QString UpperCaseFin(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            c = QChar(char16_t(u - 32));
        else if (u == u'ä')
            c = QChar(u'Ä');
        else if (u == u'å')
            c = QChar(u'Å');
        else if (u == u'ö')
            c = QChar(u'Ö');
    }
    return out;
}
