/*
 * Turns a query into search terms and the SQL conditions both engines' searches share, then runs
 * TCustomerSearch::find over them. termsOf splits the query into indexed words, short plain words
 * and phone digits. atLeast and levelOnly build one match class's condition through the engine's
 * Contains callback, and plainFilter appends the short words. fetch runs a statement and appends
 * its rows. find picks the engine and, for PostgreSQL, remembers per object whether the index
 * exists.
 */
#include "customers/customersearch.h"
#include "customers/customersearchsql.h"

#include "components/fold.h"
#include "components/wdef.h"
#include "db/dbengine.h"
#include "db/searchindex.h"
#include "db/sqlutil.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace customersearch {

// Every character must be a digit or phone punctuation, with at least MinChars digits: "040-123"
// qualifies, "040 abc" and "12" do not, and an empty query has no digits and fails.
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
    const bool phone = customersearch::phoneShaped(query);
    if (phone) {
        t.digits = searchindex::phoneDigits(query);
        // Checked again on what phoneDigits returns, so a digit string that is too short never
        // reaches the phone column.
        if (t.digits.size() < TCustomerSearch::MinChars)
            t.digits.clear();
    }
    for (const QString& w : TCustomerSearch::words(query)) {
        // In a phone-shaped query a short group such as "12" in "040 12 34" is dropped rather than
        // required, since the digits cover it.
        if (w.size() >= TCustomerSearch::MinChars)
            t.indexed << w;
        else if (!phone)
            t.plain << w;
    }
    return t;
}

QString atLeast(const Terms& t, int level, const Contains& contains)
{
    QStringList text;
    // Level 0 brackets the marked word with the characters 1 and 3 so that it must fill a field.
    // Level 1 keeps only the marked start. Level 2 takes the bare word anywhere. The digits follow
    // the same three steps on the phone column.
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
    // All words must hold, but a phone match alone also qualifies.
    QString words = text.isEmpty() ? QString() : u"("_s + text.join(u" AND "_s) + u')';
    if (phone.isEmpty())
        return words;
    if (words.isEmpty())
        return phone;
    return u"(%1 OR %2)"_s.arg(words, phone);
}

QString levelOnly(const Terms& t, int level, const Contains& contains)
{
    QString here = atLeast(t, level, contains);
    if (level == 0 || here.isEmpty())
        return here;
    // Removing the rows that meet the level above leaves those whose weakest word is of this
    // level. At level 2, for example, rows meeting the level 1 condition were already listed in
    // that class.
    return u"%1 AND NOT %2"_s.arg(here, atLeast(t, level - 1, contains));
}

QString plainFilter(const Terms& t, const Contains& contains)
{
    QStringList parts;
    for (const QString& w : t.plain)
        parts << contains(Column::Text, w);
    return parts.isEmpty() ? QString() : u" AND "_s + parts.join(u" AND "_s);
}

QString likePattern(const QString& text)
{
    QString s = text;
    // Backslashes are doubled first; doing it afterwards would double the escapes just added for %
    // and _. "a_b" becomes "%a\_b%".
    s.replace(u'\\', u"\\\\"_s).replace(u'%', u"\\%"_s).replace(u'_', u"\\_"_s);
    return u'%' + s + u'%';
}

const QString& columns()
{
    static const QString c = u"a.AsNo, a.AsNimi, a.PuhNo, a.MatkaPuh, a.Email1, a.KatuOsoite1, "
                             "a.PostiToimiPaikka"_s;
    return c;
}

const QString& order()
{
    static const QString o = u"ORDER BY a.AsNimi_Fold, a.AsNimi, a.AsNo"_s;
    return o;
}

qint64 fetch(TDbEng& db, const QString& sql, const QVariantList& binds,
             TCustomerSearch::Match match, int limit, TCustomerSearch::Result& result)
{
    QSqlQuery q(db.Database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        sqlutil::raise(q.lastError(), sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    // The statement's last placeholder takes the rows still missing: with a limit of 30 and 12
    // rows held, it binds 18.
    q.addBindValue(limit - int(result.rows.size()));
    if (!q.exec())
        sqlutil::raise(q.lastError(), sql);
    qint64 candidates = 0;
    while (q.next()) {
        // Only statements selecting an eighth column report a count. The last row read wins, and 0
        // stays when no row is read.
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
}

} // namespace customersearch

namespace {

// PostgreSQL: a class with at least this many candidates (2% of a million) is read by walking
// the name order and testing each row; fewer are gathered through the indexes and sorted. A lower
// bound walks far for a class whose rows cluster late in the name order (a surname's word start).
constexpr int kWalkAbove = 20000;

} // namespace

TCustomerSearch::TCustomerSearch(TDbEng& db) : m_db(db), m_walkAbove(kWalkAbove) {}

bool TCustomerSearch::tooShort(const QString& query)
{
    // Spaces are removed before counting: "a b" counts as two characters and is too short.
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
        // Each word is searched on the folded text and resumed after each hit, so its hits do not
        // overlap; hits of different words may.
        for (qsizetype at = folded.indexOf(w); at >= 0; at = folded.indexOf(w, at + w.size()))
            parts.append({int(at), int(w.size())});
    }
    if (customersearch::phoneShaped(query)) {
        const QString digits = searchindex::phoneDigits(query);
        // A phone match marks the whole cell, but a blank cell is never marked.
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
    const customersearch::Terms t = customersearch::termsOf(query);
    if (!m_db.IsPostgres()) {
        customersearch::findSqlite(m_db, t, limit, m_walkAbove, result);
        return result;
    }
    if (m_indexed < 0)
        m_indexed = searchindex::indexed(m_db) ? 1 : 0;
    // Set before findPostgres, which reads it and skips the index-based ways.
    result.scanned = m_indexed == 0;
    customersearch::findPostgres(m_db, t, limit, m_walkAbove, result);
    return result;
}
