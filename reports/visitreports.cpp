#include "reports/visitreports.h"

#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/visitsummary.h"
#include "mail/csv.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace visitreports {

namespace {

[[noreturn]] void raiseQueryError(const QSqlQuery& q)
{
    throw EDatabaseError(EDatabaseError::General, q.lastError().text());
}

QSqlQuery run(TDbEng& db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db.Database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        raiseQueryError(q);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        raiseQueryError(q);
    return q;
}

QVariant dateValue(TDbEng& db, const QDate& d)
{
    return db.IsPostgres() ? QVariant(d) : QVariant(d.toString(Qt::ISODate));
}

QDate readDate(const QVariant& v)
{
    return v.typeId() == QMetaType::QDate ? v.toDate()
                                          : QDate::fromString(v.toString().left(10), Qt::ISODate);
}

// SQL pieces over a date column `d` and a time column `t` on the engine of `db`.
QString weekdayOf(TDbEng& db, const QString& d)
{
    return db.IsPostgres() ? u"CAST(EXTRACT(ISODOW FROM %1) AS INTEGER) - 1"_s.arg(d)
                           : u"(CAST(strftime('%w', %1) AS INTEGER) + 6) % 7"_s.arg(d);
}

QString hourOf(TDbEng& db, const QString& t)
{
    return db.IsPostgres() ? u"CAST(EXTRACT(HOUR FROM %1) AS INTEGER)"_s.arg(t)
                           : u"CAST(substr(%1, 1, 2) AS INTEGER)"_s.arg(t);
}

QString monthOf(TDbEng& db, const QString& d)
{
    return db.IsPostgres() ? u"to_char(%1, 'YYYY-MM')"_s.arg(d) : u"substr(%1, 1, 7)"_s.arg(d);
}

const QString kVisits = u"COALESCE(t.TapVara, 1)"_s;

// The raw rows of TILASTO t in [from, to] with the filter's place and group; with a group and
// no wish for the rows, the group's customers' days (KAYNTIPAIVA d) instead, found by customer.
struct RawScope
{
    QString from;  // "TILASTO t" or a join with ASIAKAS a
    QString where; // conditions, bound in order
    QVariantList binds;
    QString date = u"t.TapPvm"_s;
    QString visits = kVisits;
    QString visitor = u"t.TapAsiNro"_s;
};

RawScope rawScope(TDbEng& db, const Filter& f, const QDate& from, const QDate& to)
{
    RawScope s;
    if (!f.group.isEmpty() && !f.raw) {
        s.from = u"ASIAKAS a JOIN KAYNTIPAIVA d ON d.AsNo = a.AsNo"_s;
        s.where = u"a.AsRyhma = ? AND d.Pvm >= ? AND d.Pvm <= ?"_s;
        s.binds << f.group << dateValue(db, from) << dateValue(db, to);
        if (!f.place.isEmpty()) {
            s.where += u" AND d.Paikka = ?"_s;
            s.binds << f.place;
        }
        s.date = u"d.Pvm"_s;
        s.visits = u"d.Kaynnit"_s;
        s.visitor = u"d.AsNo"_s;
        return s;
    }
    // A group's customers first, each with its range of the customer index of the rows:
    // SQLite would otherwise walk every row of the dates and look each customer up.
    s.from = f.group.isEmpty() ? u"TILASTO t"_s
             : db.IsPostgres() ? u"TILASTO t JOIN ASIAKAS a ON a.AsNo = t.TapAsiNro"_s
                               : u"ASIAKAS a CROSS JOIN TILASTO t ON t.TapAsiNro = a.AsNo"_s;
    s.where = u"t.TapPvm >= ? AND t.TapPvm <= ?"_s;
    s.binds << dateValue(db, from) << dateValue(db, to);
    if (!f.place.isEmpty()) {
        s.where += u" AND t.TapPaikka = ?"_s;
        s.binds << f.place;
    }
    if (!f.group.isEmpty()) {
        s.where += u" AND a.AsRyhma = ?"_s;
        s.binds << f.group;
    }
    return s;
}

bool useSummary(const Filter& f)
{
    return !f.raw && f.group.isEmpty();
}

QDate monthStart(const QDate& d)
{
    return QDate(d.year(), d.month(), 1);
}

QDate monthEnd(const QDate& d)
{
    return monthStart(d).addMonths(1).addDays(-1);
}

// Visits per "yyyy-MM" in [from, to].
QHash<QString, qint64> visitsPerMonth(TDbEng& db, const Filter& f, const QDate& from,
                                      const QDate& to)
{
    QHash<QString, qint64> out;
    QSqlQuery q;
    if (useSummary(f)) {
        QString sql = u"SELECT %1, SUM(Kaynnit) FROM KAYNTITUNTI WHERE Pvm >= ? AND Pvm <= ?"_s.arg(
            monthOf(db, u"Pvm"_s));
        QVariantList binds{dateValue(db, from), dateValue(db, to)};
        if (!f.place.isEmpty()) {
            sql += u" AND Paikka = ?"_s;
            binds << f.place;
        }
        q = run(db, sql + u" GROUP BY %1"_s.arg(monthOf(db, u"Pvm"_s)), binds);
    } else {
        const RawScope s = rawScope(db, f, from, to);
        const QString m = monthOf(db, s.date);
        q = run(
            db,
            u"SELECT %1, SUM(%2) FROM %3 WHERE %4 GROUP BY %1"_s.arg(m, s.visits, s.from, s.where),
            s.binds);
    }
    while (q.next())
        out.insert(q.value(0).toString(), q.value(1).toLongLong());
    if (q.lastError().isValid())
        raiseQueryError(q);
    return out;
}

// Distinct visitors in [from, to] counted from the rows.
qint64 rawVisitors(TDbEng& db, const Filter& f, const QDate& from, const QDate& to)
{
    const RawScope s = rawScope(db, f, from, to);
    QSqlQuery q = run(db,
                      u"SELECT COUNT(DISTINCT %1) FROM %2 WHERE %3 AND TRIM(%1) <> ''"_s.arg(
                          s.visitor, s.from, s.where),
                      s.binds);
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Distinct visitors of each month's days in [from, to], keyed "yyyy-MM", counted from the rows
// in one pass.
QHash<QString, qint64> rawVisitorsPerMonth(TDbEng& db, const Filter& f, const QDate& from,
                                           const QDate& to)
{
    const RawScope s = rawScope(db, f, from, to);
    QSqlQuery q = run(db,
                      u"SELECT %1, COUNT(DISTINCT %2) FROM %3 WHERE %4 AND TRIM(%2) <> '' GROUP "
                      "BY %1"_s.arg(monthOf(db, s.date), s.visitor, s.from, s.where),
                      s.binds);
    QHash<QString, qint64> out;
    while (q.next())
        out.insert(q.value(0).toString(), q.value(1).toLongLong());
    if (q.lastError().isValid())
        raiseQueryError(q);
    return out;
}

// Whether the summary holds a visit in [from, to] (at the filter's place).
bool anyVisit(TDbEng& db, const Filter& f, const QDate& from, const QDate& to)
{
    if (from > to)
        return false;
    QString sql = u"SELECT 1 FROM KAYNTITUNTI WHERE Pvm >= ? AND Pvm <= ?"_s;
    QVariantList binds{dateValue(db, from), dateValue(db, to)};
    if (!f.place.isEmpty()) {
        sql += u" AND Paikka = ?"_s;
        binds << f.place;
    }
    return run(db, sql + u" LIMIT 1"_s, binds).next();
}

} // namespace

Filter defaultRange(const QDate& today)
{
    Filter f;
    f.to = today;
    f.from = monthStart(today).addMonths(-11);
    return f;
}

qint64 HeatMap::total() const
{
    qint64 sum = 0;
    for (const auto& row : cells) {
        for (const qint64 v : row)
            sum += v;
    }
    return sum;
}

HeatMap heatMap(TDbEng& db, const Filter& f)
{
    QSqlQuery q;
    if (useSummary(f)) {
        QString sql = u"SELECT %1, Tunti, SUM(Kaynnit) FROM KAYNTITUNTI WHERE Pvm >= ? AND "
                      "Pvm <= ?"_s.arg(weekdayOf(db, u"Pvm"_s));
        QVariantList binds{dateValue(db, f.from), dateValue(db, f.to)};
        if (!f.place.isEmpty()) {
            sql += u" AND Paikka = ?"_s;
            binds << f.place;
        }
        q = run(db, sql + u" GROUP BY %1, Tunti"_s.arg(weekdayOf(db, u"Pvm"_s)), binds);
    } else {
        // The day summary has no hours: a group's heat map counts the rows.
        Filter rows = f;
        rows.raw = true;
        const RawScope s = rawScope(db, rows, f.from, f.to);
        const QString day = weekdayOf(db, u"t.TapPvm"_s);
        const QString hour = hourOf(db, u"t.TapAika"_s);
        q = run(db,
                u"SELECT %1, %2, SUM(%3) FROM %4 WHERE %5 GROUP BY %1, %2"_s.arg(day, hour, kVisits,
                                                                                 s.from, s.where),
                s.binds);
    }
    HeatMap map;
    while (q.next()) {
        const int day = q.value(0).toInt();
        const int hour = q.value(1).toInt();
        if (day >= 0 && day < 7 && hour >= 0 && hour < 24)
            map.cells[size_t(hour)][size_t(day)] += q.value(2).toLongLong();
    }
    if (q.lastError().isValid())
        raiseQueryError(q);
    qint64 best = 0;
    for (int h = 0; h < 24; ++h) {
        for (int d = 0; d < 7; ++d) {
            if (map.cells[size_t(h)][size_t(d)] > best) {
                best = map.cells[size_t(h)][size_t(d)];
                map.busiestHour = h;
                map.busiestDay = d;
            }
        }
    }
    return map;
}

QList<MonthRow> months(TDbEng& db, const Filter& f)
{
    QList<MonthRow> out;
    if (!f.from.isValid() || !f.to.isValid() || f.from > f.to)
        return out;
    const QHash<QString, qint64> now = visitsPerMonth(db, f, f.from, f.to);
    const QHash<QString, qint64> before =
        visitsPerMonth(db, f, f.from.addYears(-1), f.to.addYears(-1));

    // A month the range covers only in part is still whole when the summary holds no visit in
    // the days left out (the current month up to today, above all): its visitors come from the
    // summary; the others' from the rows of their days.
    QList<QDate> whole;
    QHash<QDate, qint64> visitors;
    // Without the summaries every month is counted from the rows, all in one pass.
    const QHash<QString, qint64> rawMonths =
        useSummary(f) ? QHash<QString, qint64>() : rawVisitorsPerMonth(db, f, f.from, f.to);
    for (QDate m = monthStart(f.from); m <= f.to; m = m.addMonths(1)) {
        out.append({.month = m});
        if (!useSummary(f)) {
            visitors.insert(m, rawMonths.value(m.toString(u"yyyy-MM"_s)));
            continue;
        }
        const bool headCut = f.from > m && anyVisit(db, f, m, f.from.addDays(-1));
        const bool tailCut = f.to < monthEnd(m) && anyVisit(db, f, f.to.addDays(1), monthEnd(m));
        if (headCut || tailCut)
            visitors.insert(m, rawVisitors(db, f, qMax(m, f.from), qMin(monthEnd(m), f.to)));
        else
            whole << m;
    }
    if (!whole.isEmpty()) {
        QVariantList binds{dateValue(db, whole.first()), dateValue(db, whole.last())};
        QString sql = u"SELECT Kuu, Kavijat FROM KAVIJAT WHERE Kuu >= ? AND Kuu <= ?"_s;
        if (!f.place.isEmpty()) {
            sql = u"SELECT Kuu, Kavijat FROM KAVIJATPAIKKA WHERE Kuu >= ? AND Kuu <= ? AND "
                  "Paikka = ?"_s;
            binds << f.place;
        }
        QSqlQuery q = run(db, sql, binds);
        while (q.next()) {
            const QDate m = readDate(q.value(0));
            if (whole.contains(m))
                visitors.insert(m, q.value(1).toLongLong());
        }
        if (q.lastError().isValid())
            raiseQueryError(q);
    }
    for (MonthRow& r : out) {
        const QString key = r.month.toString(u"yyyy-MM"_s);
        r.visits = now.value(key);
        r.previousYear = before.value(r.month.addYears(-1).toString(u"yyyy-MM"_s));
        r.visitors = visitors.value(r.month);
    }
    return out;
}

namespace {

// The visits of the counted weeks by one pass over their rows.
QSqlQuery lapsedFromRows(TDbEng& db, const Filter& f, const LapsedRule& rule,
                         const QDate& activeStart, const QDate& activeEnd, const QDate& cut)
{
    const QString last =
        db.IsPostgres() ? u"MAX(t.TapPvm + t.TapAika)"_s : u"MAX(t.TapPvm || ' ' || t.TapAika)"_s;
    QString where = u"t.TapPvm >= ? AND t.TapPvm <= ?"_s;
    QVariantList binds{dateValue(db, activeStart), dateValue(db, activeEnd)};
    if (!f.place.isEmpty()) {
        where += u" AND t.TapPaikka = ?"_s;
        binds << f.place;
    }
    if (!f.group.isEmpty()) {
        where += u" AND a.AsRyhma = ?"_s;
        binds << f.group;
    }
    binds << rule.minVisits << dateValue(db, activeEnd) << dateValue(db, cut);
    return run(
        db,
        u"SELECT a.AsNo, a.AsNimi, %1, SUM(%2), a.MatkaPuh, a.PuhNo, a.Email1 FROM TILASTO t JOIN "
        "ASIAKAS a ON a.AsNo = t.TapAsiNro WHERE %3 GROUP BY a.AsNo, a.AsNimi, a.MatkaPuh, "
        "a.PuhNo, a.Email1 HAVING SUM(%2) >= ? AND NOT EXISTS (SELECT 1 FROM TILASTO q WHERE "
        "q.TapAsiNro = a.AsNo AND q.TapPvm > ? AND q.TapPvm <= ?) ORDER BY 3, 1"_s.arg(
            last, kVisits, where),
        binds);
}

// From the summaries alone. The candidates are the customers whose last visit (at any place)
// falls in the counted weeks with at least the wanted visits in the weeks up to it (their visits
// in the counted weeks can be no more), or after the cut date when it lies in the past (those
// may still have a quiet span before it): one range of the last-visit index each. Their days in
// the counted weeks give the count and the last visit; those who reach the rule are looked up in
// the register, and only those whose last visit lies after the cut date are probed for the quiet
// weeks (a last visit in the counted weeks leaves them quiet).
QSqlQuery lapsedFromSummary(TDbEng& db, const Filter& f, const LapsedRule& rule,
                            const QDate& activeStart, const QDate& activeEnd, const QDate& cut)
{
    const bool pg = db.IsPostgres();
    const QString place = f.place.isEmpty() ? QString() : u" AND d.Paikka = ?"_s;
    const QString stamp = pg ? u"d.Pvm + d.Viimeisin"_s : u"d.Pvm || ' ' || d.Viimeisin"_s;
    static_assert(ActiveWeeks * 7 == visitsummary::CountedDays);
    const QString candidates =
        u"SELECT AsNo, 1 AS Hiljaa FROM KAYNTIVIIM WHERE Pvm >= ? AND Pvm <= ? AND KaynnitJakso >= "
        "? UNION ALL SELECT AsNo, 0 FROM KAYNTIVIIM WHERE Pvm > ?"_s;
    const QVariantList candidateBinds{dateValue(db, activeStart), dateValue(db, activeEnd),
                                      rule.minVisits, dateValue(db, cut)};
    QVariantList dayBinds{dateValue(db, activeStart), dateValue(db, activeEnd)};
    if (!f.place.isEmpty())
        dayBinds << f.place;
    const QString quiet = u"(s.Hiljaa = 1 OR NOT EXISTS (SELECT 1 FROM KAYNTIPAIVA q WHERE q.AsNo "
                          "= a.AsNo AND q.Pvm > ? AND q.Pvm <= ?))"_s;
    QVariantList binds;
    QString sql;
    // Each candidate's days are summed on their own, one range each: a grouped pass would sort
    // them all first. SQLite has no lateral join: its one subquery per candidate gives the sum
    // and the last visit as one text "sum|last".
    if (pg) {
        sql = u"SELECT a.AsNo, a.AsNimi, s.Viimeisin, s.Kaynnit, a.MatkaPuh, a.PuhNo, a.Email1 "
              "FROM (SELECT c.AsNo, c.Hiljaa, x.Viimeisin, x.Kaynnit FROM (%1) c CROSS JOIN "
              "LATERAL (SELECT MAX(%2) AS Viimeisin, SUM(d.Kaynnit) AS Kaynnit FROM KAYNTIPAIVA "
              "d WHERE d.AsNo = c.AsNo AND d.Pvm >= ? AND d.Pvm <= ?%3) x WHERE x.Kaynnit >= ?) "
              "s JOIN ASIAKAS a ON a.AsNo = s.AsNo WHERE %4"_s.arg(candidates, stamp, place, quiet);
        binds << candidateBinds << dayBinds;
    } else {
        sql = u"WITH s AS MATERIALIZED (SELECT c.AsNo AS AsNo, c.Hiljaa AS Hiljaa, (SELECT "
              "SUM(d.Kaynnit) || '|' || MAX(%2) FROM KAYNTIPAIVA d WHERE d.AsNo = c.AsNo AND "
              "d.Pvm >= ? AND d.Pvm <= ?%3) AS Laskettu FROM (%1) c) SELECT a.AsNo, a.AsNimi, "
              "substr(s.Laskettu, instr(s.Laskettu, '|') + 1), CAST(s.Laskettu AS INTEGER), "
              "a.MatkaPuh, a.PuhNo, a.Email1 FROM s JOIN ASIAKAS a ON a.AsNo = s.AsNo WHERE "
              "CAST(s.Laskettu AS INTEGER) >= ? AND %4"_s.arg(candidates, stamp, place, quiet);
        binds << dayBinds << candidateBinds;
    }
    binds << rule.minVisits << dateValue(db, activeEnd) << dateValue(db, cut);
    if (!f.group.isEmpty()) {
        sql += u" AND a.AsRyhma = ?"_s;
        binds << f.group;
    }
    return run(db, sql, binds);
}

} // namespace

QList<LapsedRow> lapsed(TDbEng& db, const Filter& f, const LapsedRule& rule)
{
    const QDate cut = f.to.isValid() ? f.to : QDate::currentDate();
    const QDate activeEnd = cut.addDays(-7 * qint64(rule.weeks));
    const QDate activeStart = activeEnd.addDays(-7 * qint64(ActiveWeeks) + 1);
    // The quiet weeks count visits at any place: a customer who moved to another hall has not
    // stopped coming.
    QSqlQuery q = f.raw ? lapsedFromRows(db, f, rule, activeStart, activeEnd, cut)
                        : lapsedFromSummary(db, f, rule, activeStart, activeEnd, cut);
    QList<LapsedRow> out;
    while (q.next()) {
        LapsedRow r;
        r.number = q.value(0).toString();
        r.name = q.value(1).toString();
        const QVariant v = q.value(2);
        r.lastVisit = v.typeId() == QMetaType::QDateTime
                          ? v.toDateTime()
                          : QDateTime(QDate::fromString(v.toString().left(10), Qt::ISODate),
                                      QTime::fromString(v.toString().mid(11, 8), u"HH:mm:ss"_s));
        r.visits = q.value(3).toLongLong();
        const QString mobile = q.value(4).toString().trimmed();
        r.phone = mobile.isEmpty() ? q.value(5).toString().trimmed() : mobile;
        r.email = q.value(6).toString().trimmed();
        if (f.raw || (!v.isNull() && r.visits >= rule.minVisits))
            out << r;
    }
    if (q.lastError().isValid())
        raiseQueryError(q);
    if (!f.raw) {
        // By the wall-clock date and time the readers wrote, as the rows' own order has it; a
        // comparison of local date-times would also look up the time zone twice each time.
        std::sort(out.begin(), out.end(), [](const LapsedRow& x, const LapsedRow& y) {
            const QDate dx = x.lastVisit.date();
            const QDate dy = y.lastVisit.date();
            if (dx != dy)
                return dx < dy;
            const QTime tx = x.lastVisit.time();
            const QTime ty = y.lastVisit.time();
            return tx != ty ? tx < ty : x.number < y.number;
        });
    }
    return out;
}

QStringList weekdayNames()
{
    return {u"Ma"_s, u"Ti"_s, u"Ke"_s, u"To"_s, u"Pe"_s, u"La"_s, u"Su"_s};
}

QList<QStringList> heatMapTable(const HeatMap& map)
{
    QList<QStringList> t{QStringList{u"Tunti"_s} + weekdayNames()};
    for (int h = 0; h < 24; ++h) {
        QStringList row{u"%1"_s.arg(h, 2, 10, QChar(u'0'))};
        for (const qint64 v : map.cells[size_t(h)])
            row << QString::number(v);
        t << row;
    }
    return t;
}

QList<QStringList> monthsTable(const QList<MonthRow>& rows)
{
    QList<QStringList> t{{u"Kuukausi"_s, u"Käynnit"_s, u"Kävijät"_s, u"Edellinen vuosi"_s}};
    for (const MonthRow& r : rows)
        t << QStringList{r.month.toString(u"yyyy-MM"_s), QString::number(r.visits),
                         QString::number(r.visitors), QString::number(r.previousYear)};
    return t;
}

QList<QStringList> lapsedTable(const QList<LapsedRow>& rows)
{
    QList<QStringList> t{{u"Numero"_s, u"Nimi"_s, u"Viimeisin käynti"_s, u"Käyntejä"_s,
                          u"Puhelin"_s, u"Sähköposti"_s}};
    for (const LapsedRow& r : rows)
        t << QStringList{
            r.number.trimmed(),        r.name,  r.lastVisit.toString(u"yyyy-MM-dd HH:mm:ss"_s),
            QString::number(r.visits), r.phone, r.email};
    return t;
}

QString csvText(const QList<QStringList>& table)
{
    QString out;
    for (const QStringList& row : table) {
        QStringList cells;
        for (const QString& c : row)
            cells << csv::quote(csv::guardFormula(c));
        out += cells.join(u';') + u'\n';
    }
    return out;
}

} // namespace visitreports
