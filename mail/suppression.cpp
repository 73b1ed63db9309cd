/*
 * Reads and writes the suppression table through statements prepared on the engine's connection,
 * raising through sqlutil::raise when one fails. Every lookup, update and delete is keyed by
 * hashOf of the address, so callers may pass an address in any letter case or with blanks around
 * it. suppressed looks addresses up in batched IN lists; add checks the address and the reason and
 * then updates or inserts; scan feeds both list and forEach. Only optOut opens a transaction of
 * its own, wrapping add and the consent withdrawal together.
 */
#include "mail/suppression.h"

#include "customers/consent.h"
#include "customers/customerdata.h"
#include "db/dbengine.h"
#include "db/schema.h"
#include "db/sqlutil.h"
#include "db/transaction.h"
#include "db/valueconv.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace suppression {

namespace {

// Also the table name handed to sqlutil::raise with each failure.
const QString kTable = u"ESTOLISTA"_s;
// Counted in UTF-16 units of the normalized address.
constexpr int kAddressLength = 80;
// Hashes per IN list: 1201 distinct hashes make three statements of 500, 500 and 201 placeholders.
constexpr qsizetype kPerQuery = 500;

QSqlQuery prepared(TDbEng& db, const QString& sql)
{
    QSqlQuery q(db.Database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        sqlutil::raise(q.lastError(), kTable);
    return q;
}

void exec(QSqlQuery& q)
{
    if (!q.exec())
        sqlutil::raise(q.lastError(), kTable);
}

const schema::FieldDef& timeField()
{
    // Needs the schema to define ESTOLISTA with field Aika; valueconv uses this definition to
    // convert the time to and from its stored form.
    return *schema::findTable(kTable)->field(u"Aika"_s);
}

bool isHash(const QString& text)
{
    // A hash as hashOf writes it: exactly 64 digits 0-9 or a-f, so the caller lower-cases the text
    // first.
    if (text.size() != 64)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

} // namespace

QString normalized(const QString& address)
{
    return address.trimmed().toLower();
}

QString hashOf(const QString& address)
{
    return suppressionHash(address);
}

bool holdsFor(const QString& reason, bool marketing)
{
    // Only an opt-out gives way, and only for templates that are not marketing ones; bounce,
    // erased, manual and any unrecognised reason hold for every template.
    return marketing || reason != QStringView(ReasonOptOut);
}

bool knownReason(const QString& reason)
{
    return reason == QStringView(ReasonOptOut) || reason == QStringView(ReasonBounce) ||
           reason == QStringView(ReasonErased) || reason == QStringView(ReasonManual);
}

QString entryProblem(const QString& address)
{
    const QString a = normalized(address);
    // Checked after trimming, so an address of blanks alone counts as missing.
    if (a.isEmpty())
        return u"Osoite puuttuu."_s;
    if (a.size() > kAddressLength)
        return u"Osoite on yli %1 merkkiä pitkä."_s.arg(kAddressLength);
    const qsizetype at = a.indexOf(u'@');
    // Exactly one '@' with something on each side: "@x.fi", "a@" and "a@b@c" are all refused.
    if (at <= 0 || at == a.size() - 1 || a.indexOf(u'@', at + 1) >= 0)
        return u"'%1' ei ole sähköpostiosoite."_s.arg(a);
    for (const QChar c : a) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u'<' || c == u'>')
            return u"Osoitteessa '%1' on merkki, jota osoitteessa ei voi olla."_s.arg(a);
    }
    return {};
}

QHash<QString, QString> suppressed(TDbEng& db, const QStringList& addresses, bool marketing)
{
    QHash<QString, QString> out;
    // An empty list costs no statement.
    if (addresses.isEmpty())
        return out;
    QHash<QString, QStringList> byHash;
    for (const QString& a : addresses)
        byHash[hashOf(a)].append(a);
    const QStringList hashes = byHash.keys();
    for (qsizetype from = 0; from < hashes.size(); from += kPerQuery) {
        const QStringList part = hashes.mid(from, kPerQuery);
        // Built again for each batch, since the last one can be shorter.
        QString marks = u"?"_s;
        for (qsizetype i = 1; i < part.size(); ++i)
            marks += u", ?"_s;
        QSqlQuery q = prepared(
            db, u"SELECT Tiiviste, Syy FROM ESTOLISTA WHERE Tiiviste IN (%1)"_s.arg(marks));
        for (const QString& h : part)
            q.addBindValue(h);
        exec(q);
        while (q.next()) {
            const QString reason = q.value(1).toString();
            // An entry whose reason does not hold for this kind of template leaves its addresses
            // out of the result.
            if (!holdsFor(reason, marketing))
                continue;
            for (const QString& a : byHash.value(q.value(0).toString()))
                out.insert(a, reason);
        }
    }
    return out;
}

bool isSuppressed(TDbEng& db, const QString& address, bool marketing)
{
    return !suppressed(db, {address}, marketing).isEmpty();
}

bool add(TDbEng& db, const QString& address, const QString& reason, const QString& tunnus,
         const QDateTime& when)
{
    // Both checks run before any statement, so a bad address or reason leaves the table untouched.
    if (const QString problem = entryProblem(address); !problem.isEmpty())
        throw std::invalid_argument(problem.toStdString());
    if (!knownReason(reason))
        throw std::invalid_argument(u"Tuntematon syy '%1'."_s.arg(reason).toStdString());
    const QString hash = hashOf(address);
    QSqlQuery find = prepared(db, u"SELECT Syy FROM ESTOLISTA WHERE Tiiviste = ?"_s);
    find.addBindValue(hash);
    exec(find);
    if (find.next()) {
        const QString had = find.value(0).toString();
        // Ends the open SELECT before the next statement runs on the same connection.
        find.finish();
        // Only an opt-out followed by another reason changes a row: optout then bounce rewrites
        // Syy, Aika and Tunnus; bounce then manual, or optout then optout, returns false and
        // leaves the row as it was.
        if (had != QStringView(ReasonOptOut) || reason == QStringView(ReasonOptOut))
            return false;
        QSqlQuery up = prepared(db, u"UPDATE ESTOLISTA SET Syy = ?, Aika = ?, Tunnus = ? WHERE "
                                    "Tiiviste = ?"_s);
        up.addBindValue(reason);
        up.addBindValue(valueconv::toStored(timeField(), when));
        // Tunnus is cut to its first 25 characters.
        up.addBindValue(tunnus.left(25));
        up.addBindValue(hash);
        exec(up);
        return true;
    }
    find.finish();
    QSqlQuery ins = prepared(db, u"INSERT INTO ESTOLISTA (Tiiviste, eMail, Syy, Aika, Tunnus) "
                                 "VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"_s);
    ins.addBindValue(hash);
    // An erased customer's address is not written again: the hash alone stands for it.
    ins.addBindValue(reason == QStringView(ReasonErased) ? QString(""_L1) : normalized(address));
    ins.addBindValue(reason);
    ins.addBindValue(valueconv::toStored(timeField(), when));
    ins.addBindValue(tunnus.left(25));
    exec(ins);
    return ins.numRowsAffected() > 0;
}

bool remove(TDbEng& db, const QString& addressOrHash)
{
    const QString text = addressOrHash.trimmed();
    // Text that already reads as a hash, in any letter case, is used as it is; anything else is
    // taken as an address and hashed.
    const QString hash = isHash(text.toLower()) ? text.toLower() : hashOf(text);
    QSqlQuery q = prepared(db, u"DELETE FROM ESTOLISTA WHERE Tiiviste = ?"_s);
    q.addBindValue(hash);
    exec(q);
    return q.numRowsAffected() > 0;
}

namespace {

void scan(TDbEng& db, qint64 limit, const std::function<void(const Entry&)>& each)
{
    QSqlQuery q = prepared(db, u"SELECT Tiiviste, eMail, Syy, Aika, Tunnus FROM ESTOLISTA "
                               "ORDER BY eMail, Tiiviste LIMIT ?"_s);
    // A negative limit becomes 0, which returns no rows.
    q.addBindValue(qMax<qint64>(0, limit));
    exec(q);
    while (q.next()) {
        // Each row is converted and handed on as it is read, so forEach never holds more than one
        // entry.
        each({.hash = q.value(0).toString(),
              .address = q.value(1).toString(),
              .reason = q.value(2).toString(),
              .aika = valueconv::fromStored(timeField(), q.value(3)).toDateTime(),
              .tunnus = q.value(4).toString()});
    }
}

} // namespace

QList<Entry> list(TDbEng& db, int limit)
{
    QList<Entry> out;
    scan(db, limit, [&out](const Entry& e) { out.append(e); });
    return out;
}

void forEach(TDbEng& db, const std::function<void(const Entry&)>& each)
{
    // The largest qint64 as the limit stands for no limit at all.
    scan(db, std::numeric_limits<qint64>::max(), each);
}

QStringList holders(TDbEng& db, const QString& address)
{
    QStringList out;
    const QString a = normalized(address);
    // A blank address returns no customers without a query.
    if (a.isEmpty())
        return out;
    QSqlQuery q =
        prepared(db, u"SELECT AsNo FROM ASIAKAS WHERE LOWER(TRIM(Email1)) = ? ORDER BY AsNo"_s);
    q.addBindValue(a);
    exec(q);
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QStringList optOut(TDbEng& db, const QString& address, const QStringList& customers,
                   const QString& tapa, const QString& tunnus, const QDateTime& when)
{
    // add's result is not used: an address already on the list still has its customers' consent
    // withdrawn, inside the same transaction.
    TDbTransaction tx(db);
    add(db, address, QString::fromUtf16(ReasonOptOut), tunnus, when);
    QStringList changed = consent::withdraw(db, customers, tapa, tunnus, when);
    tx.Commit();
    return changed;
}

} // namespace suppression
