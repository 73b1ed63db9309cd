#include "customers/customersearch.h"

#include "components/fold.h"
#include "components/wdef.h"
#include "db/dbengine.h"
#include "db/searchindex.h"
#include "db/sqlutil.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// SQLite: a class with at least this many rows in the index (2% of a million) is read by walking
// the name order and testing each row (the page fills after a few dozen rows); fewer are read
// from the index and sorted. A lower bound walks far for a class whose rows cluster late in the
// name order (a surname's word start). Either way the rows and their order are the same.
constexpr int kWalkAbove = 20000;

enum class Column
{
    Text,
    Starts,
    Phones
};

// What a query asks for.
struct Terms
{
    QStringList indexed; // words of MinChars or more: ranked, found through the index
    QStringList plain;   // shorter words: must occur, do not rank
    QString digits;      // a phone-shaped query's digits, or empty
};

bool phoneShaped(const QString& query)
{
    int digits = 0;
    for (const QChar c : query) {
        if (c.isDigit())
            ++digits;
        else if (!u" -+()/."_s.contains(c))
            return false;
    }
    return digits >= TCustomerSearch::MinChars;
}

Terms termsOf(const QString& query)
{
    Terms t;
    const bool phone = phoneShaped(query);
    if (phone) {
        t.digits = searchindex::phoneDigits(query);
        if (t.digits.size() < TCustomerSearch::MinChars)
            t.digits.clear();
    }
    for (const QString& w : TCustomerSearch::words(query)) {
        if (w.size() >= TCustomerSearch::MinChars)
            t.indexed << w;
        else if (!phone)
            t.plain << w;
    }
    return t;
}

using Contains = std::function<QString(Column, const QString&)>;

// The rows whose weakest word is of `level` or better, as an expression built from `contains`
// (an FTS phrase or an SQL test); empty when the query has nothing the level can use.
QString atLeast(const Terms& t, int level, const Contains& contains)
{
    QStringList text;
    for (const QString& w : t.indexed) {
        if (level == 0)
            text << contains(Column::Starts, QChar(1) + searchindex::markStarts(w) + QChar(3));
        else if (level == 1)
            text << contains(Column::Starts, searchindex::markStarts(w));
        else
            text << contains(Column::Text, w);
    }
    QString phone;
    if (!t.digits.isEmpty()) {
        if (level == 0)
            phone = contains(Column::Phones, QChar(1) + t.digits + QChar(3));
        else if (level == 1)
            phone = contains(Column::Phones, QChar(1) + t.digits);
        else
            phone = contains(Column::Phones, t.digits);
    }
    QString words = text.isEmpty() ? QString() : u"("_s + text.join(u" AND "_s) + u')';
    if (phone.isEmpty())
        return words;
    if (words.isEmpty())
        return phone;
    return u"(%1 OR %2)"_s.arg(words, phone);
}

QString ftsPhrase(const QString& text)
{
    return u'"' + QString(text).replace(u'"', u"\"\""_s) + u'"';
}

QString likePattern(const QString& text)
{
    QString s = text;
    s.replace(u'\\', u"\\\\"_s).replace(u'%', u"\\%"_s).replace(u'_', u"\\_"_s);
    return u'%' + s + u'%';
}

const QString kColumns = u"a.AsNo, a.AsNimi, a.PuhNo, a.MatkaPuh, a.Email1, a.KatuOsoite1, "
                         "a.PostiToimiPaikka"_s;
const QString kOrder = u"ORDER BY a.AsNimi_Fold, a.AsNimi, a.AsNo"_s;

} // namespace

TCustomerSearch::TCustomerSearch(TDbEng& db) : m_db(db), m_walkAbove(kWalkAbove) {}

bool TCustomerSearch::tooShort(const QString& query)
{
    return QString(query).remove(u' ').trimmed().size() < MinChars;
}

QStringList TCustomerSearch::words(const QString& query)
{
    return UpperCaseFin(query.simplified()).split(u' ', Qt::SkipEmptyParts);
}

QList<QPair<int, int>> TCustomerSearch::matchedParts(const QString& text, const QString& query)
{
    QList<QPair<int, int>> parts;
    const QString folded = UpperCaseFin(text);
    for (const QString& w : words(query)) {
        for (qsizetype at = folded.indexOf(w); at >= 0; at = folded.indexOf(w, at + w.size()))
            parts.append({int(at), int(w.size())});
    }
    if (phoneShaped(query)) {
        const QString digits = searchindex::phoneDigits(query);
        if (!text.trimmed().isEmpty() && searchindex::phoneDigits(text).contains(digits))
            parts.append({0, int(text.size())});
    }
    return parts;
}

TCustomerSearch::Result TCustomerSearch::find(const QString& query, int limit)
{
    Result result;
    if (tooShort(query) || limit <= 0)
        return result;
    const Terms t = termsOf(query);
    QSqlDatabase db = m_db.Database();
    const bool pg = m_db.IsPostgres();
    if (m_indexed < 0)
        m_indexed = searchindex::indexed(m_db) ? 1 : 0;
    result.scanned = m_indexed == 0;
    const QString fts = searchindex::FtsTable;

    const auto fetch = [&](const QString& sql, const QVariantList& binds, Match match) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            sqlutil::raise(q.lastError(), sql);
        for (const QVariant& v : binds)
            q.addBindValue(v);
        q.addBindValue(limit - int(result.rows.size()));
        if (!q.exec())
            sqlutil::raise(q.lastError(), sql);
        qint64 candidates = 0;
        while (q.next()) {
            if (q.record().count() > 7)
                candidates = q.value(7).toLongLong();
            result.rows.append({.asNo = StripAsNo(q.value(0).toString()),
                                .name = q.value(1).toString(),
                                .phone = q.value(2).toString(),
                                .mobile = q.value(3).toString(),
                                .email = q.value(4).toString(),
                                .street = q.value(5).toString(),
                                .postOffice = q.value(6).toString(),
                                .match = match});
        }
        return candidates;
    };

    // An SQL test of one text: LIKE on the indexed expressions (PostgreSQL), instr on the
    // index table's columns (SQLite).
    QVariantList binds;
    const Contains sqlContains = [&](Column c, const QString& s) {
        if (pg) {
            binds << likePattern(s);
            const char* col = c == Column::Text     ? "teksti"
                              : c == Column::Starts ? "alut"
                                                    : "puhelin";
            return u"h.%1 LIKE ?"_s.arg(QString::fromLatin1(col));
        }
        binds << s;
        const char* col = c == Column::Text ? "teksti" : c == Column::Starts ? "alut" : "puhelin";
        return u"instr(%1.%2, ?) > 0"_s.arg(fts, QString::fromLatin1(col));
    };
    const auto plainFilter = [&]() {
        QStringList parts;
        for (const QString& w : t.plain)
            parts << sqlContains(Column::Text, w);
        return parts.isEmpty() ? QString() : u" AND "_s + parts.join(u" AND "_s);
    };
    const auto sqlLevel = [&](int level) {
        QString here = atLeast(t, level, sqlContains);
        if (level == 0 || here.isEmpty())
            return here;
        return u"%1 AND NOT %2"_s.arg(here, atLeast(t, level - 1, sqlContains));
    };

    for (int level = 0; level <= 2 && result.rows.size() < limit; ++level) {
        const auto match = Match(level);
        binds.clear();
        if (pg) {
            QString where = sqlLevel(level);
            if (where.isEmpty() && level < 2)
                continue;
            if (where.isEmpty())
                where = u"TRUE"_s;
            where += plainFilter();
            // A class of fewer than m_walkAbove rows is gathered through the trigram indexes
            // first (the fence keeps the planner from walking the name order and testing every
            // row) and then sorted; a larger one is read in name order, which fills the page
            // after a few dozen rows.
            if (m_indexed == 1) {
                const qsizetype before = result.rows.size();
                const qint64 found =
                    fetch(u"WITH c AS MATERIALIZED (SELECT h.AsNo FROM %2 h WHERE %3 LIMIT %5) "
                          "SELECT %1, (SELECT COUNT(*) FROM c) FROM c JOIN ASIAKAS a ON a.AsNo = "
                          "c.AsNo %4 LIMIT ?"_s.arg(kColumns, fts, where, kOrder)
                              .arg(m_walkAbove),
                          binds, match);
                if (found < m_walkAbove)
                    continue;
                result.rows.resize(before);
            }
            fetch(
                u"SELECT %1 FROM ASIAKAS a JOIN %2 h ON h.AsNo = a.AsNo WHERE %3 %4 LIMIT ?"_s.arg(
                    kColumns, fts, where, kOrder),
                binds, match);
            continue;
        }
        const Contains phrase = [](Column c, const QString& s) {
            const char* col = c == Column::Text     ? "teksti"
                              : c == Column::Starts ? "alut"
                                                    : "puhelin";
            return QString::fromLatin1(col) + u" : "_s + ftsPhrase(s);
        };
        QString expr = atLeast(t, level, phrase);
        if (expr.isEmpty() && level < 2)
            continue;
        if (!expr.isEmpty() && level > 0)
            expr = u"%1 NOT %2"_s.arg(expr, atLeast(t, level - 1, phrase));
        bool walk = expr.isEmpty();
        if (!walk) {
            QSqlQuery count(db);
            const QString sql =
                u"SELECT COUNT(*) FROM (SELECT rowid FROM %1 WHERE %1 MATCH ? LIMIT %2)"_s.arg(fts)
                    .arg(m_walkAbove);
            if (!count.prepare(sql))
                sqlutil::raise(count.lastError(), sql);
            count.addBindValue(expr);
            if (!count.exec() || !count.next())
                sqlutil::raise(count.lastError(), sql);
            walk = count.value(0).toInt() >= m_walkAbove;
        }
        if (walk) {
            QString where = sqlLevel(level);
            if (where.isEmpty())
                where = u"1"_s;
            where += plainFilter();
            fetch(u"SELECT %1 FROM ASIAKAS a CROSS JOIN %2 ON %2.rowid = a.rowid WHERE %3 %4 "
                  "LIMIT ?"_s.arg(kColumns, fts, where, kOrder),
                  binds, match);
        } else {
            binds << expr;
            const QString filter = plainFilter();
            fetch(u"SELECT %1 FROM %2 JOIN ASIAKAS a ON a.rowid = %2.rowid WHERE %2 MATCH ? %3 "
                  "%4 LIMIT ?"_s.arg(kColumns, fts, filter, kOrder),
                  binds, match);
        }
    }
    return result;
}
