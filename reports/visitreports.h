#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class TDbEng;

// The visit reports over TILASTO: visits by hour and weekday, visits and visitors per month,
// and the customers who have stopped coming. A visit counts as its TapVara (null as 1); a
// visitor is a distinct TapAsiNro, blank numbers not counted as visitors though their visits
// are. Dates are inclusive and times are the wall-clock times the card readers wrote, so a
// daylight-saving change day needs nothing of its own.
//
// The views over the whole register or one place read the summaries the database keeps
// (db/visitsummary); only the visitors of a month the range cuts (with visits on the days left
// out) are counted from the rows. A customer-group filter joins the group's customers to their
// days (KAYNTIPAIVA) for the months, and to the visit rows for the heat map. Failures raise
// EDatabaseError; nothing here shows anything.
namespace visitreports {

struct Filter
{
    QDate from;    // inclusive
    QDate to;      // inclusive
    QString group; // ASIAKAS.AsRyhma; empty: every customer (and visits of no customer)
    QString place; // TILASTO.TapPaikka; empty: every place
    // Counts from the visit rows alone, never the summaries: the yardstick of tests and
    // benchmarks.
    bool raw = false;
};

// The last 12 months up to `today`: from the first day of the month eleven months back.
Filter defaultRange(const QDate& today);

// Visits per hour of the day (0..23) and weekday (0 = Monday .. 6 = Sunday).
struct HeatMap
{
    std::array<std::array<qint64, 7>, 24> cells{};
    qint64 total() const;
    // The busiest hour and weekday; hour -1 when there were no visits.
    int busiestHour = -1;
    int busiestDay = -1;
};

struct MonthRow
{
    QDate month; // its first day
    qint64 visits = 0;
    qint64 visitors = 0;
    qint64 previousYear = 0; // visits of the same days a year earlier
};

struct LapsedRow
{
    QString number; // AsNo as stored
    QString name;
    QDateTime lastVisit;
    qint64 visits = 0; // in the 26 weeks before the quiet weeks
    QString phone;     // mobile, or the phone when there is none
    QString email;
};

// Customers with at least `minVisits` visits in the 26 weeks before the last `weeks` weeks up to
// the cut date `filter.to` (inclusive), and none in those weeks (at any place); ordered by their
// last visit, the oldest first. Customers no longer in the register are left out.
struct LapsedRule
{
    int minVisits = 8;
    int weeks = 4;
};
constexpr int ActiveWeeks = 26;

HeatMap heatMap(TDbEng& db, const Filter& filter);
// One row per month from the month of `from` to the month of `to`.
QList<MonthRow> months(TDbEng& db, const Filter& filter);
QList<LapsedRow> lapsed(TDbEng& db, const Filter& filter, const LapsedRule& rule);

// Finnish weekday abbreviations, Monday first, as the heat map's header.
QStringList weekdayNames();

// The reports as rows of cells, header first, as `tavolin-admin report` prints them and the
// window exports them.
QList<QStringList> heatMapTable(const HeatMap& map);
QList<QStringList> monthsTable(const QList<MonthRow>& rows);
QList<QStringList> lapsedTable(const QList<LapsedRow>& rows);
// Semicolon-separated lines ending in "\n", quoted where needed and guarded against formulas.
QString csvText(const QList<QStringList>& table);

} // namespace visitreports
