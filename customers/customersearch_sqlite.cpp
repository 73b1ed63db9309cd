#include "customers/customersearchsql.h"

#include "components/wdef.h"
#include "db/dbengine.h"
#include "db/searchindex.h"
#include "db/sqlutil.h"
#include "db/textorder.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace customersearch {

namespace {

const char* columnName(Column c)
{
    return c == Column::Text ? "teksti" : c == Column::Starts ? "alut" : "puhelin";
}

QString ftsPhrase(const QString& text)
{
    return u'"' + QString(text).replace(u'"', u"\"\""_s) + u'"';
}

// A found row with what orders it.
struct Found
{
    TCustomerSearch::Row row;
    qint64 rowid = 0; // of the index
    QString fold;
    QString name;
    QString asNo; // as stored
};

bool before(const Found& a, const Found& b)
{
    if (a.fold != b.fold)
        return textorder::below(a.fold, b.fold);
    if (a.name != b.name)
        return textorder::below(a.name, b.name);
    return textorder::below(a.asNo, b.asNo);
}

// One match class: its MATCH expression (empty: every row) and the test of the short words.
class ClassReader
{
public:
    ClassReader(const QSqlDatabase& db, QString match, QString filter, QVariantList filterBinds,
                bool outside)
        : m_db(db), m_match(std::move(match)), m_filter(std::move(filter)),
          m_filterBinds(std::move(filterBinds)), m_outside(outside)
    {
    }

    // The best `need` rows of the class, in order.
    QList<Found> best(int need)
    {
        // In index order, which is the name order up to ties of a key: FTS5 hands the rows out
        // in rowid order, so the statement stops after `need` of them.
        QList<Found> rows = read(u"h.rowid >= 0"_s, {}, u"ORDER BY h.rowid LIMIT ?"_s, need);
        if (rows.size() == need) {
            // The rows of the last key may be more than the page took, and in any order: they
            // are read whole and sorted with the rest.
            const qint64 key = rows.last().rowid >> searchindex::RowBits;
            rows.erase(std::remove_if(rows.begin(), rows.end(),
                                      [key](const Found& f) {
                                          return f.rowid >> searchindex::RowBits == key;
                                      }),
                       rows.end());
            const qint64 low = key << searchindex::RowBits;
            rows += read(u"h.rowid BETWEEN ? AND ?"_s, {low, low | searchindex::RowMask}, QString(),
                         -1);
        }
        // Customer rows whose rowid does not fit the index rowid's bits: sorted by SQL. Only
        // when there are any, as FTS5 does not stop early at an upper bound of the rowid.
        if (m_outside)
            rows += read(u"h.rowid < 0"_s, {},
                         u"ORDER BY %1, a.AsNimi, a.AsNo LIMIT ?"_s.arg(
                             searchindex::sqliteNameFold(u"a.AsNimi"_s)),
                         need);
        std::stable_sort(rows.begin(), rows.end(), before);
        if (rows.size() > need)
            rows.resize(need);
        return rows;
    }

private:
    QList<Found> read(const QString& range, const QVariantList& rangeBinds, const QString& tail,
                      int limit)
    {
        const QString fts = searchindex::FtsTable;
        // The index row leads, so that the order and the stop are its. A row below zero holds
        // its customer's rowid whole: negated when above the bits, as it is when negative.
        const QString join =
            range.startsWith(u"h.rowid < 0"_s)
                ? u"a.rowid IN (h.rowid, -h.rowid) AND (CASE WHEN a.rowid > %1 THEN -a.rowid "
                  "ELSE a.rowid END) = h.rowid"_s.arg(searchindex::RowMask)
                : u"a.rowid = h.rowid & %1"_s.arg(searchindex::RowMask);
        QString where = range;
        QVariantList binds;
        if (!m_match.isEmpty()) {
            where = u"%1 MATCH ? AND %2"_s.arg(fts, where);
            binds << m_match;
        }
        binds << rangeBinds << m_filterBinds;
        if (limit >= 0)
            binds << limit;
        const QString sql = u"SELECT h.rowid, %1, %2, a.AsNimi, a.AsNo FROM %3 h CROSS JOIN "
                            "ASIAKAS a ON %4 WHERE %5 %6 %7"_s.arg(
                                columns(), searchindex::sqliteNameFold(u"a.AsNimi"_s), fts, join,
                                where, m_filter, tail);
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            sqlutil::raise(q.lastError(), sql);
        for (const QVariant& v : binds)
            q.addBindValue(v);
        if (!q.exec())
            sqlutil::raise(q.lastError(), sql);
        QList<Found> out;
        while (q.next()) {
            out.append({.row = {.asNo = StripAsNo(q.value(1).toString()),
                                .name = q.value(2).toString(),
                                .phone = q.value(3).toString(),
                                .mobile = q.value(4).toString(),
                                .email = q.value(5).toString(),
                                .street = q.value(6).toString(),
                                .postOffice = q.value(7).toString()},
                        .rowid = q.value(0).toLongLong(),
                        .fold = q.value(8).toString(),
                        .name = q.value(9).toString(),
                        .asNo = q.value(10).toString()});
        }
        return out;
    }

    QSqlDatabase m_db;
    QString m_match;
    QString m_filter;
    QVariantList m_filterBinds;
    bool m_outside;
};

// Whether any customer row's rowid lies outside the bits of the index rowid.
bool outsideRowids(QSqlDatabase& db)
{
    QSqlQuery q(db);
    const QString sql = u"SELECT coalesce((SELECT MIN(rowid) FROM ASIAKAS) < 0 OR (SELECT "
                        "MAX(rowid) FROM ASIAKAS) > %1, 0)"_s.arg(searchindex::RowMask);
    if (!q.exec(sql) || !q.next())
        sqlutil::raise(q.lastError(), sql);
    return q.value(0).toBool();
}

} // namespace

// Every class is read in name order as far as the page needs, whatever its size, so the walk
// threshold of the gathering search has nothing to choose here.
void findSqlite(TDbEng& eng, const Terms& t, int limit, int /*walkAbove*/,
                TCustomerSearch::Result& result)
{
    const QString fts = searchindex::FtsTable;
    QVariantList filterBinds;
    // instr on the index table's columns.
    const Contains sqlContains = [&](Column c, const QString& s) {
        filterBinds << s;
        return u"instr(h.%1, ?) > 0"_s.arg(QString::fromLatin1(columnName(c)));
    };
    const Contains phrase = [](Column c, const QString& s) {
        return QString::fromLatin1(columnName(c)) + u" : "_s + ftsPhrase(s);
    };
    const QString filter = plainFilter(t, sqlContains);
    QSqlDatabase db = eng.Database();
    const bool outside = outsideRowids(db);
    for (int level = 0; level <= 2 && result.rows.size() < limit; ++level) {
        QString expr = atLeast(t, level, phrase);
        if (expr.isEmpty() && level < 2)
            continue;
        if (!expr.isEmpty() && level > 0)
            expr = u"%1 NOT %2"_s.arg(expr, atLeast(t, level - 1, phrase));
        ClassReader reader(db, expr, filter, filterBinds, outside);
        for (Found& f : reader.best(limit - int(result.rows.size()))) {
            f.row.match = TCustomerSearch::Match(level);
            result.rows.append(std::move(f.row));
        }
    }
}

} // namespace customersearch
