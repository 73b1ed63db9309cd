#include "customers/customersearchsql.h"

#include "db/dbengine.h"
#include "db/searchindex.h"
#include "db/sqlutil.h"

#include <QSqlDatabase>
#include <QSqlQuery>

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

} // namespace

void findSqlite(TDbEng& eng, const Terms& t, int limit, int walkAbove,
                TCustomerSearch::Result& result)
{
    QSqlDatabase db = eng.Database();
    const QString fts = searchindex::FtsTable;
    QVariantList binds;
    // instr on the index table's columns.
    const Contains sqlContains = [&](Column c, const QString& s) {
        binds << s;
        return u"instr(%1.%2, ?) > 0"_s.arg(fts, QString::fromLatin1(columnName(c)));
    };
    const Contains phrase = [](Column c, const QString& s) {
        return QString::fromLatin1(columnName(c)) + u" : "_s + ftsPhrase(s);
    };
    for (int level = 0; level <= 2 && result.rows.size() < limit; ++level) {
        const auto match = TCustomerSearch::Match(level);
        binds.clear();
        QString expr = atLeast(t, level, phrase);
        if (expr.isEmpty() && level < 2)
            continue;
        if (!expr.isEmpty() && level > 0)
            expr = u"%1 NOT %2"_s.arg(expr, atLeast(t, level - 1, phrase));
        // A class of at least walkAbove index rows is read by walking the name order and
        // testing each row (the page fills after a few dozen rows); fewer are read from the
        // index and sorted. Either way the rows and their order are the same.
        bool walk = expr.isEmpty();
        if (!walk) {
            QSqlQuery count(db);
            const QString sql =
                u"SELECT COUNT(*) FROM (SELECT rowid FROM %1 WHERE %1 MATCH ? LIMIT %2)"_s.arg(fts)
                    .arg(walkAbove);
            if (!count.prepare(sql))
                sqlutil::raise(count.lastError(), sql);
            count.addBindValue(expr);
            if (!count.exec() || !count.next())
                sqlutil::raise(count.lastError(), sql);
            walk = count.value(0).toInt() >= walkAbove;
        }
        if (walk) {
            QString where = levelOnly(t, level, sqlContains);
            if (where.isEmpty())
                where = u"1"_s;
            where += plainFilter(t, sqlContains);
            fetch(eng,
                  u"SELECT %1 FROM ASIAKAS a CROSS JOIN %2 ON %2.rowid = a.rowid WHERE %3 %4 "
                  "LIMIT ?"_s.arg(columns(), fts, where, order()),
                  binds, match, limit, result);
        } else {
            binds << expr;
            const QString filter = plainFilter(t, sqlContains);
            fetch(eng,
                  u"SELECT %1 FROM %2 JOIN ASIAKAS a ON a.rowid = %2.rowid WHERE %2 MATCH ? %3 "
                  "%4 LIMIT ?"_s.arg(columns(), fts, filter, order()),
                  binds, match, limit, result);
        }
    }
}

} // namespace customersearch
