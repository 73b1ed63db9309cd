#include "customers/customersearchsql.h"

#include "db/dbengine.h"
#include "db/searchindex.h"

using namespace Qt::StringLiterals;

namespace customersearch {

void findPostgres(TDbEng& eng, const Terms& t, int limit, int walkAbove,
                  TCustomerSearch::Result& result)
{
    const QString fts = searchindex::FtsTable;
    QVariantList binds;
    // LIKE on the index table's columns, which the trigram indexes serve.
    const Contains sqlContains = [&](Column c, const QString& s) {
        binds << likePattern(s);
        const char* col = c == Column::Text ? "teksti" : c == Column::Starts ? "alut" : "puhelin";
        return u"h.%1 LIKE ?"_s.arg(QString::fromLatin1(col));
    };
    for (int level = 0; level <= 2 && result.rows.size() < limit; ++level) {
        const auto match = TCustomerSearch::Match(level);
        binds.clear();
        QString where = levelOnly(t, level, sqlContains);
        if (where.isEmpty() && level < 2)
            continue;
        if (where.isEmpty())
            where = u"TRUE"_s;
        where += plainFilter(t, sqlContains);
        // A class of fewer than walkAbove rows is gathered through the trigram indexes first
        // (the fence keeps the planner from walking the name order and testing every row) and
        // then sorted; a larger one is read in name order, which fills the page after a few
        // dozen rows.
        if (!result.scanned) {
            const qsizetype before = result.rows.size();
            const qint64 found =
                fetch(eng,
                      u"WITH c AS MATERIALIZED (SELECT h.AsNo FROM %2 h WHERE %3 LIMIT %5) "
                      "SELECT %1, (SELECT COUNT(*) FROM c) FROM c JOIN ASIAKAS a ON a.AsNo = "
                      "c.AsNo %4 LIMIT ?"_s.arg(columns(), fts, where, order())
                          .arg(walkAbove),
                      binds, match, limit, result);
            if (found < walkAbove)
                continue;
            result.rows.resize(before);
        }
        fetch(eng,
              u"SELECT %1 FROM ASIAKAS a JOIN %2 h ON h.AsNo = a.AsNo WHERE %3 %4 LIMIT ?"_s.arg(
                  columns(), fts, where, order()),
              binds, match, limit, result);
    }
}

} // namespace customersearch
