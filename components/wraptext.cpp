#include "components/wraptext.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Wraps one line that holds no line break.
void wrapLine(const QString& line, int maxColumns, QStringList& out)
{
    qsizetype pos = 0;
    const qsizetype length = line.size();
    while (length - pos > maxColumns) {
        const qsizetype limit = pos + maxColumns; // first index that no longer fits
        qsizetype end = -1;                       // end of this line (exclusive)
        qsizetype next = -1;                      // where the next line starts
        for (qsizetype i = limit; i > pos; --i) {
            if (isBlank(line.at(i))) {
                qsizetype e = i;
                while (e > pos && isBlank(line.at(e - 1)))
                    --e;
                if (e == pos)
                    break; // only blanks before it: no word to end a line with
                end = e;
                next = i;
                break;
            }
            if (i < limit && line.at(i) == u'-') {
                end = i + 1;
                next = i + 1;
                break;
            }
        }
        if (end < 0) {
            // No place to break: cut the word, but never between the halves of a surrogate pair.
            end = limit;
            if (line.at(end - 1).isHighSurrogate() && end - 1 > pos)
                --end;
            next = end;
        }
        out.append(line.mid(pos, end - pos));
        pos = next;
        while (pos < length && isBlank(line.at(pos)))
            ++pos;
        if (pos == length)
            return;
    }
    out.append(line.mid(pos));
}

} // namespace

QString wrapText(const QString& text, int maxColumns)
{
    if (maxColumns < 1)
        maxColumns = 1;
    QString normalized = text;
    normalized.replace(u"\r\n"_s, u"\n"_s);
    normalized.replace(u'\r', u'\n');
    QStringList out;
    const QStringList lines = normalized.split(u'\n');
    for (const QString& line : lines)
        wrapLine(line, maxColumns, out);
    return out.join(u'\n');
}
