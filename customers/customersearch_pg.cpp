#include "customers/customersearchsql.h"

#include "db/dbengine.h"
#include "db/searchindex.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace customersearch {

namespace {

// Rows of the name order read first: a class as dense as a street (2% of the register) fills
// the page within them, whatever the register's size.
constexpr int kWalkRows = 2000;

// The index table's rows in name order (its copy of ASIAKAS's order columns).
const QString kOrder = u"h.nimi_fold, h.nimi, h.AsNo"_s;

// The page's rows (AsNo and the order columns as c) with their display columns from ASIAKAS.
QString page(const QString& candidates)
{
    return u"SELECT %1 FROM (%2) c JOIN ASIAKAS a ON a.AsNo = c.AsNo ORDER BY c.nimi_fold, "
           "c.nimi, c.AsNo"_s.arg(columns(), candidates);
}

// For one statement the planner may not gather the rows through a bitmap of the trigram
// indexes (or read the whole table) and sort them: it walks the name order's index.
class WalkOnly
{
public:
    explicit WalkOnly(TDbEng& eng) : m_db(eng.Database())
    {
        set(u"SET enable_bitmapscan = off"_s);
        set(u"SET enable_seqscan = off"_s);
    }
    ~WalkOnly()
    {
        set(u"RESET enable_bitmapscan"_s);
        set(u"RESET enable_seqscan"_s);
    }
    WalkOnly(const WalkOnly&) = delete;
    WalkOnly& operator=(const WalkOnly&) = delete;

private:
    void set(const QString& sql)
    {
        QSqlQuery q(m_db);
        q.exec(sql); // a failure leaves only the plan worse
    }
    QSqlDatabase m_db;
};

} // namespace

void findPostgres(TDbEng& eng, const Terms& t, int limit, int walkAbove,
                  TCustomerSearch::Result& result)
{
    const QString fts = searchindex::FtsTable;
    // Never more than a class the caller would walk (a test's small bound walks a few rows).
    const int walkRows = std::min(kWalkRows, walkAbove);
    QVariantList binds;
    // LIKE on the index table's columns, which the trigram indexes serve; a whole field or
    // number is found by its digest and then tested as text (a test no index takes up).
    const Contains sqlContains = [&](Column c, const QString& s) {
        const char* col = c == Column::Text ? "teksti" : c == Column::Starts ? "alut" : "puhelin";
        if (c != Column::Text && s.startsWith(QChar(1)) && s.endsWith(QChar(3))) {
            binds << s << s;
            return u"(h.kentat @> ARRAY[tavolin_tiiviste(?)] AND strpos(h.%1, ?) > 0)"_s.arg(
                QString::fromLatin1(col));
        }
        binds << likePattern(s);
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
        const qsizetype before = result.rows.size();
        const qsizetype wanted = limit - before;
        if (!result.scanned) {
            // The first rows of the name order: a dense class fills the page there.
            fetch(eng,
                  page(u"SELECT h.AsNo, h.nimi_fold, h.nimi FROM (SELECT * FROM %1 h ORDER BY %2 "
                       "LIMIT %3) h WHERE %4 ORDER BY %2 LIMIT ?"_s.arg(fts, kOrder)
                           .arg(walkRows)
                           .arg(where)),
                  binds, match, limit, result);
            if (result.rows.size() - before == wanted)
                continue;
            result.rows.resize(before);
            // A sparser class is gathered through the indexes and sorted (the fence keeps the
            // planner from walking the name order and testing every row).
            const qint64 found = fetch(
                eng,
                u"WITH c AS MATERIALIZED (SELECT h.AsNo, h.nimi_fold, h.nimi FROM %1 h WHERE %2 "
                "LIMIT %3), p AS (SELECT * FROM c h ORDER BY %4 LIMIT ?) SELECT %5, (SELECT "
                "COUNT(*) FROM c) FROM p JOIN ASIAKAS a ON a.AsNo = p.AsNo ORDER BY p.nimi_fold, "
                "p.nimi, p.AsNo"_s.arg(fts, where)
                    .arg(walkAbove)
                    .arg(kOrder, columns()),
                binds, match, limit, result);
            if (found < walkAbove)
                continue;
            result.rows.resize(before);
        }
        // A large class sparse at the start of the order: read in name order as far as the
        // page needs.
        const WalkOnly walk(eng);
        fetch(
            eng,
            page(u"SELECT h.AsNo, h.nimi_fold, h.nimi FROM %1 h WHERE %2 ORDER BY %3 LIMIT ?"_s.arg(
                fts, where, kOrder)),
            binds, match, limit, result);
    }
}

} // namespace customersearch
