/*
 * Cuts the base string into the string list at each break string.
 */
#include "components/brkapart.h"

TBrkApart::TBrkApart(QObject* parent) : QObject(parent) {}

void TBrkApart::Split()
{
    m_stringList.clear();
    QString rest = m_baseString;
    for (;;) {
        const qsizetype p =
            m_breakString.isEmpty() ? -1 : rest.indexOf(m_breakString, 0, Qt::CaseSensitive);
        const QString piece = p < 0 ? rest : rest.left(p);
        if (!piece.isEmpty() || m_allowEmptyString)
            m_stringList.append(piece);
        if (p < 0)
            break;
        // For example, "a,,b" at "," gives "a", then "" (kept only with AllowEmptyString), then
        // "b".
        rest = rest.mid(p + m_breakString.size());
    }
}
