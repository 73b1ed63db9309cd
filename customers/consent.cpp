/*
 * Records and reads the append-only consent history in ASMARKLUPA and keeps it in step with
 * ASIAKAS.SaakoMarkkinoida. Single rows go through TTable (record, history, latest), while the
 * bulk paths withdraw and recordPreUpgrade use prepared forward-only SQL. withdraw changes the
 * state first and calls record only for customers whose row it actually changed. Every SQL failure
 * goes through sqlutil::raise tagged with this table.
 */
#include "customers/consent.h"

#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/sqlutil.h"
#include "db/table.h"
#include "db/transaction.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace consent {

namespace {

const QString kTable = u"ASMARKLUPA"_s;
const QString kOrder = u"AsNo;Aika"_s;

// A null Aika stays a null QDateTime, which marks the undated pre-upgrade row for displayText and
// callers.
Change readChange(const TTable& t)
{
    return {.asNo = t.FieldByName(u"AsNo"_s)->AsString(),
            .aika = t.FieldByName(u"Aika"_s)->IsNull() ? QDateTime()
                                                       : t.FieldByName(u"Aika"_s)->AsDateTime(),
            .lupa = t.FieldByName(u"Lupa"_s)->AsInteger(),
            .tapa = t.FieldByName(u"Tapa"_s)->AsString(),
            .tunnus = t.FieldByName(u"Tunnus"_s)->AsString()};
}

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

} // namespace

void record(TDbEng& db, const Change& change)
{
    TTable t(&db, kTable);
    t.Open();
    t.Append();
    t.FieldByName(u"AsNo"_s)->SetAsString(change.asNo);
    if (change.aika.isValid())
        t.FieldByName(u"Aika"_s)->SetAsDateTime(change.aika);
    else
        t.FieldByName(u"Aika"_s)->Clear();
    // Any lupa but Withdrawn is stored as Given, so a Change with lupa 0 writes 1; Tapa and Tunnus
    // are cut to 20 and 25 characters.
    t.FieldByName(u"Lupa"_s)->SetAsInteger(change.lupa == Withdrawn ? Withdrawn : Given);
    t.FieldByName(u"Tapa"_s)->SetAsString(change.tapa.left(20));
    t.FieldByName(u"Tunnus"_s)->SetAsString(change.tunnus.left(25));
    t.Post();
    t.Close();
}

QList<Change> history(TDbEng& db, const QString& storedNo)
{
    QList<Change> out;
    TTable t(&db, kTable);
    t.SetReadOnly(true);
    t.SetIndexFieldNames(kOrder);
    t.Open();
    // The range on the first index field limits the cursor to this customer's rows, which run in
    // Aika order within it.
    t.SetRange({storedNo}, {storedNo});
    for (t.First(); !t.IsEmpty() && !t.Eof(); t.Next())
        out.append(readChange(t));
    t.Close();
    return out;
}

std::optional<Change> latest(TDbEng& db, const QString& storedNo)
{
    TTable t(&db, kTable);
    t.SetReadOnly(true);
    t.SetIndexFieldNames(kOrder);
    t.Open();
    t.SetRange({storedNo}, {storedNo});
    // The undated row orders first and rows of one moment by when they were added.
    t.Last();
    std::optional<Change> out;
    if (!t.IsEmpty())
        out = readChange(t);
    t.Close();
    return out;
}

QString displayText(const Change& change)
{
    // Example: an undated Given change with tunnus "abc" and tapa MethodDefault gives "Lupa
    // annettu abc (oletus)"; with a date, ", " separates the date from the user id.
    QString s = change.lupa == Withdrawn ? u"Lupa peruttu"_s : u"Lupa annettu"_s;
    if (change.aika.isValid())
        s += u' ' + change.aika.date().toString(u"d.M.yyyy"_s);
    if (!change.tunnus.isEmpty())
        s += (change.aika.isValid() ? u", "_s : u" "_s) + change.tunnus;
    if (change.tapa != QStringView(MethodWindow))
        s += u" ("_s + change.tapa + u')';
    return s;
}

QStringList withdraw(TDbEng& db, const QStringList& storedNos, const QString& tapa,
                     const QString& tunnus, const QDateTime& when)
{
    QStringList changed;
    QSqlQuery update = prepared(db, u"UPDATE ASIAKAS SET SaakoMarkkinoida = 2 WHERE AsNo = ? AND "
                                    "(SaakoMarkkinoida IS NULL OR SaakoMarkkinoida < 2)"_s);
    for (const QString& no : storedNos) {
        update.bindValue(0, no);
        exec(update);
        // The WHERE clause skips customers already at 2 or above and numbers that do not exist, so
        // zero affected rows means there is nothing to record and no duplicate row is added.
        if (update.numRowsAffected() <= 0)
            continue;
        record(db, {.asNo = no, .aika = when, .lupa = Withdrawn, .tapa = tapa, .tunnus = tunnus});
        changed << no;
    }
    return changed;
}

qint64 recordPreUpgrade(TDbEng& db, int chunk)
{
    chunk = qMax(1, chunk);
    qint64 added = 0;
    // Chunks by customer number: each bound is read, then the customers up to it without any
    // row get theirs in one statement.
    QSqlQuery bound =
        prepared(db, u"SELECT AsNo FROM ASIAKAS WHERE AsNo > ? ORDER BY AsNo LIMIT 1 OFFSET ?"_s);
    QSqlQuery last = prepared(db, u"SELECT MAX(AsNo) FROM ASIAKAS"_s);
    exec(last);
    // An empty register has no maximum number, so nothing is added.
    if (!last.next() || last.value(0).isNull())
        return 0;
    const QString end = last.value(0).toString();
    last.finish();
    const QString insert =
        u"INSERT INTO ASMARKLUPA (AsNo, Aika, Lupa, Tapa, Tunnus) "
        "SELECT a.AsNo, NULL, CASE WHEN a.SaakoMarkkinoida >= 2 THEN 2 ELSE 1 END, ?, '' "
        "FROM ASIAKAS a WHERE a.AsNo > ? AND a.AsNo <= ? AND NOT EXISTS "
        "(SELECT 1 FROM ASMARKLUPA m WHERE m.AsNo = a.AsNo)"_s;
    // Every stored number is above the empty text (not a null one: that compares to nothing).
    QString from = u""_s;
    while (from < end) {
        bound.bindValue(0, from);
        bound.bindValue(1, chunk - 1);
        exec(bound);
        // OFFSET chunk-1 picks the chunk-th number above the lower bound: with chunk 2000 and from
        // "", the 2000th number becomes `to`, and the insert covers those 2000 customers. When
        // fewer remain, no row comes back and the chunk runs to the maximum number.
        const QString to = bound.next() ? bound.value(0).toString() : end;
        bound.finish();
        // Each chunk commits its own transaction; the NOT EXISTS test lets a rerun after an
        // interrupted chunk add only the rows still missing.
        TDbTransaction tx(db);
        QSqlQuery q = prepared(db, insert);
        q.bindValue(0, QString::fromUtf16(MethodBefore));
        q.bindValue(1, from);
        q.bindValue(2, to);
        exec(q);
        added += qMax(0, q.numRowsAffected());
        q.finish();
        tx.Commit();
        // The next chunk starts above the last number covered, and the loop ends once that reaches
        // the maximum.
        from = to;
    }
    return added;
}

} // namespace consent
