// Test tables are written with plain literals.

#include "db/schema.h"
#include "mail/suppression.h"
#include "reports/lapsedlist.h"
#include "reports/visitreports.h"
#include "testdb.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The visit reports against rows written as the card readers write them (null text columns,
// visits of customers no longer in the register, midnight, a daylight-saving change day), with
// the answers worked out by hand, and the summaries the database keeps checked against a count
// over the rows after inserts, updates and deletes in raw SQL.
const QStringList kSummaries{u"KAYNTITUNTI"_s, u"KAYNTIKUU"_s,   u"KAVIJATPAIKKA"_s,
                             u"KAVIJAT"_s,     u"KAYNTIPAIVA"_s, u"KAYNTIVIIM"_s};

// Each test runs against a fresh database filled by fixture(). Most data-driven tests add every
// row twice: once reading the kept summaries (raw false) and once counting TILASTO directly (raw
// true). Both ways must give the same hand-worked answer.
class TstVisitReports : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before each test function and each data row, so whatever one case inserts
    // or changes, such as an extra visit or a replaced trigger, never reaches the next case.
    void init();
    void cleanup();
    void heatMap_data();
    void heatMap();
    void months_data();
    void months();
    void lapsed_data();
    void lapsed();
    void summaryFollowsRawChanges_data();
    void summaryFollowsRawChanges();
    void upgradeCountsRowsWrittenBefore();
    void earlierTriggersAreReplacedOnUpgrade_data();
    void earlierTriggersAreReplacedOnUpgrade();
    void readerRoleThatMayOnlyInsertStillInserts();
    void lapsedListHonoursPermissionAndSuppression();
    void csvQuotesAndGuards();

private:
    // Inserts the customers and visits every case starts from. The expected numbers in the data
    // tables rely on the calendar facts given above its definition.
    void fixture();
    // Runs one statement on the test database. On failure it prints the engine's error text before
    // returning false, so a failing QVERIFY shows the cause.
    bool exec(const QString& sql);
    // The summaries and the same groups counted over TILASTO, as comparable text.
    QStringList summaryRows(const QString& table);
    // Counts the same groups as summaryRows straight from TILASTO, in the same column order and
    // text form, so the two lists are equal only when the summaries are right.
    QStringList rawRows(const QString& table);

    // Created in init and dropped in cleanup; every helper dereferences it, so they may only run
    // between the two.
    std::unique_ptr<TestDb> m_db;
};

void TstVisitReports::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    fixture();
}

void TstVisitReports::cleanup()
{
    // Releasing the database here lets init build the next case's database from nothing.
    m_db.reset();
}

bool TstVisitReports::exec(const QString& sql)
{
    if (m_db->exec(sql))
        return true;
    qWarning("%s", qPrintable(m_db->error()));
    return false;
}

// Customers 1 and 3 are of group A, 2 of group B; 3 refuses marketing; 9 is no longer in the
// register. Weekdays: 2026-03-02 Monday, 03-03 Tuesday, 03-29 Sunday (summer time starts at
// 03:00, yet a reader may still write 03:30), 03-31 Tuesday.
void TstVisitReports::fixture()
{
    // Permission values 1, NULL and 2 give one customer of each kind. Bertta's address is mixed
    // case, and Cecilia has no phone numbers; the lapsed and mailing-list expectations depend on
    // both.
    QVERIFY(exec(u"INSERT INTO ASIAKAS (AsNo, AsRyhma, AsNimi, MatkaPuh, PuhNo, Email1, "
                 "SaakoMarkkinoida) VALUES ('1', 'A', 'Aino', '0401', '091', 'aino@esim.fi', 1), "
                 "('2', 'B', 'Bertta', '', '092', 'Bertta@Esim.fi', NULL), ('3', 'A', 'Cecilia', "
                 "'', '', 'cecilia@esim.fi', 2)"_s));
    struct V
    {
        // Each field is SQL text pasted in as is. Place, customer and count carry their own quotes
        // or the word NULL, so a null column needs no separate case; the insert quotes day and
        // time itself.
        const char *day, *time, *place, *customer, *count;
    };
    // The 03-02 23:59:59 and 03-03 00:00:00 rows straddle midnight. The '  ' customer adds visits
    // but never a visitor. Customer 9 counts toward totals though absent from ASIAKAS. The
    // 2025-03-10 row feeds only the previous-year column. A null count is one visit.
    const V visits[] = {
        {"2025-03-10", "10:00:00", "'P1'", "'1'", "NULL"},
        {"2026-02-01", "12:00:00", "'P1'", "'3'", "3"},
        {"2026-02-28", "10:00:00", "'P1'", "'1'", "NULL"},
        {"2026-03-02", "23:59:59", "'P1'", "'1'", "NULL"},
        {"2026-03-03", "00:00:00", "'P1'", "'1'", "2"},
        {"2026-03-29", "03:30:00", "'P2'", "'9'", "NULL"},
        {"2026-03-29", "04:10:00", "NULL", "'  '", "3"},
        {"2026-03-31", "17:00:00", "'P1'", "'2'", "NULL"},
        {"2026-04-01", "17:00:00", "'P1'", "'2'", "NULL"},
        {"2026-04-20", "10:00:00", "'P1'", "'1'", "NULL"},
        {"2026-05-01", "08:00:00", "'P2'", "'9'", "5"},
        {"2026-06-02", "23:59:59", "'P1'", "'2'", "NULL"},
        {"2026-06-03", "00:00:00", "'P1'", "'3'", "NULL"},
    };
    for (const V& v : visits) {
        // Card and node are left null, as some readers do.
        QVERIFY(exec(u"INSERT INTO TILASTO (TapPvm, TapAika, TapPaikka, TapAsiNro, TapVara) "
                     "VALUES ('%1', '%2', %3, %4, %5)"_s.arg(
                         QLatin1String(v.day), QLatin1String(v.time), QLatin1String(v.place),
                         QLatin1String(v.customer), QLatin1String(v.count))));
    }
}

// One expected heat map: the date range and filters, the nonzero cells, and the busiest hour and
// weekday, both -1 when no visit falls in the range.
struct HeatRow
{
    const char* from;
    const char* to;
    const char* group;
    const char* place;
    QList<std::array<int, 3>> cells; // hour, weekday (0 = Monday), visits
    int busiestHour;
    int busiestDay;
};

void TstVisitReports::heatMap_data()
{
    QTest::addColumn<HeatRow>("row");
    QTest::addColumn<bool>("raw");
    // Worked for "march": visits fall at hour 23 Monday (1), 0 Tuesday (2), 3 Sunday (1), 4 Sunday
    // (3) and 17 Tuesday (1). Hour 4 leads with 3, and Sunday beats Tuesday 4 to 3, giving 4 and
    // 6. At P1 the Sunday rows drop out, so hour 0 and Tuesday win.
    const HeatRow rows[] = {
        {"2026-03-01",
         "2026-03-31",
         "",
         "",
         {{23, 0, 1}, {0, 1, 2}, {3, 6, 1}, {4, 6, 3}, {17, 1, 1}},
         4,
         6},
        {"2026-03-01", "2026-03-31", "", "P1", {{23, 0, 1}, {0, 1, 2}, {17, 1, 1}}, 0, 1},
        {"2026-03-01", "2026-03-31", "A", "", {{23, 0, 1}, {0, 1, 2}}, 0, 1},
        {"2026-03-03", "2026-03-29", "", "", {{0, 1, 2}, {3, 6, 1}, {4, 6, 3}}, 4, 6},
        {"2027-01-01", "2027-12-31", "", "", {}, -1, -1},
    };
    // Names pair with rows by index, so both arrays must keep the same length and order.
    const char* names[] = {"march", "march at P1", "march of group A", "inner days", "no visits"};
    for (size_t i = 0; i < std::size(rows); ++i) {
        // Each row runs by summaries and then by rows, the second name marked with ", rows".
        QTest::addRow("%s", names[i]) << rows[i] << false;
        QTest::addRow("%s, rows", names[i]) << rows[i] << true;
    }
}

void TstVisitReports::heatMap()
{
    QFETCH(HeatRow, row);
    QFETCH(bool, raw);
    // An empty group or place sets no filter by it, as the expected cells of the unfiltered rows
    // show.
    const visitreports::Filter f{.from = QDate::fromString(QLatin1String(row.from), Qt::ISODate),
                                 .to = QDate::fromString(QLatin1String(row.to), Qt::ISODate),
                                 .group = QLatin1String(row.group),
                                 .place = QLatin1String(row.place),
                                 .raw = raw};
    const visitreports::HeatMap map = visitreports::heatMap(*m_db->engine(), f);
    // Cells not listed keep the default-constructed map's value, so the full loop below also
    // catches visits counted where none belong.
    visitreports::HeatMap want;
    for (const auto& [h, d, n] : row.cells)
        want.cells[size_t(h)][size_t(d)] = n;
    for (int h = 0; h < 24; ++h) {
        for (int d = 0; d < 7; ++d)
            QCOMPARE(map.cells[size_t(h)][size_t(d)], want.cells[size_t(h)][size_t(d)]);
    }
    // With no visits in range both must be -1, as the "no visits" row expects.
    QCOMPARE(map.busiestHour, row.busiestHour);
    QCOMPARE(map.busiestDay, row.busiestDay);
}

// One expected month table: range, filters and the CSV data lines, one per month in range, without
// the header.
struct MonthsRow
{
    const char* from;
    const char* to;
    const char* group;
    const char* place;
    QStringList csv; // Kuukausi;Käynnit;Kävijät;Edellinen vuosi
};

void TstVisitReports::months_data()
{
    QTest::addColumn<MonthsRow>("row");
    QTest::addColumn<bool>("raw");
    // Worked for "cut months": February's cut part holds only 02-28. March has 1+2+1+3+1 = 8
    // visits by customers 1, 9 and 2; the blank customer adds visits but no visitor. The
    // previous-year column takes the single 2025-03-10 visit. April keeps only 04-01.
    const MonthsRow rows[] = {
        // February and April are cut: a visit on 02-01 and one on 04-20 fall outside.
        {"2026-02-15",
         "2026-04-10",
         "",
         "",
         {u"2026-02;1;1;0"_s, u"2026-03;8;3;1"_s, u"2026-04;1;1;0"_s}},
        {"2026-03-01", "2026-03-31", "", "", {u"2026-03;8;3;1"_s}},
        // Cut days without visits leave the month whole.
        {"2026-03-02", "2026-03-31", "", "", {u"2026-03;8;3;1"_s}},
        {"2026-02-01",
         "2026-04-30",
         "",
         "P1",
         {u"2026-02;4;2;0"_s, u"2026-03;4;2;1"_s, u"2026-04;2;2;0"_s}},
        {"2026-02-15",
         "2026-04-30",
         "A",
         "",
         {u"2026-02;1;1;0"_s, u"2026-03;3;1;1"_s, u"2026-04;1;1;0"_s}},
        {"2026-05-01", "2026-06-30", "", "", {u"2026-05;5;1;0"_s, u"2026-06;2;2;0"_s}},
        {"2026-03-01",
         "2026-06-30",
         "B",
         "P1",
         {u"2026-03;1;1;0"_s, u"2026-04;1;1;0"_s, u"2026-05;0;0;0"_s, u"2026-06;1;1;0"_s}},
    };
    const char* names[] = {"cut months",      "march",      "march without its first day",
                           "at P1",           "of group A", "deleted customer counted",
                           "of group B at P1"};
    for (size_t i = 0; i < std::size(rows); ++i) {
        // The "of group B at P1" row expects 0;0;0 for May, so a month without visits still gets a
        // line.
        QTest::addRow("%s", names[i]) << rows[i] << false;
        QTest::addRow("%s, rows", names[i]) << rows[i] << true;
    }
}

void TstVisitReports::months()
{
    QFETCH(MonthsRow, row);
    QFETCH(bool, raw);
    const visitreports::Filter f{.from = QDate::fromString(QLatin1String(row.from), Qt::ISODate),
                                 .to = QDate::fromString(QLatin1String(row.to), Qt::ISODate),
                                 .group = QLatin1String(row.group),
                                 .place = QLatin1String(row.place),
                                 .raw = raw};
    // Going through monthsTable and csvText, the check also covers column order and number text.
    const QString text =
        visitreports::csvText(visitreports::monthsTable(visitreports::months(*m_db->engine(), f)));
    // Header plus data lines, each ending in a newline, the last one included.
    QCOMPARE(text,
             (QStringList{u"Kuukausi;Käynnit;Kävijät;Edellinen vuosi"_s} + row.csv).join(u'\n') +
                 u'\n');
}

// One lapsed case: cut date, minimum visits, quiet weeks, filters and the expected CSV lines,
// which every case lists earliest last visit first.
struct LapsedCase
{
    const char* to;
    int minVisits;
    int weeks;
    const char* group;
    const char* place;
    QStringList csv;
    const char* extraVisit = nullptr; // values of one more TILASTO row, before the list
};

void TstVisitReports::lapsed_data()
{
    QTest::addColumn<LapsedCase>("row");
    QTest::addColumn<bool>("raw");
    // Each case by the summaries and by the rows alone.
    struct Adder
    {
        const char* name;
        // Registers each case twice, by summaries and by rows, so a case is written only once.
        void operator<<(const LapsedCase& c) const
        {
            QTest::addRow("%s", name) << c << false;
            QTest::addRow("%s, rows", name) << c << true;
        }
    };
    // Returns a temporary Adder so a case reads as addLapsed(name) << case.
    const auto addLapsed = [](const char* name) { return Adder{name}; };
    // Cut 2026-06-30, 4 weeks: quiet from 06-03 on, counted 2025-12-03 .. 06-02. Customer 3
    // came on 06-03, 9 is no longer in the register.
    addLapsed("three visits") << LapsedCase{
        "2026-06-30",
        3,
        4,
        "",
        "",
        {u"1;Aino;2026-04-20 10:00:00;5;0401;aino@esim.fi"_s,
         u"2;Bertta;2026-06-02 23:59:59;3;092;Bertta@Esim.fi"_s}};
    // Aino has 5 counted visits and Bertta 3, so a minimum of 4 leaves only Aino.
    addLapsed("four visits") << LapsedCase{
        "2026-06-30", 4, 4, "", "", {u"1;Aino;2026-04-20 10:00:00;5;0401;aino@esim.fi"_s}};
    addLapsed("group B") << LapsedCase{
        "2026-06-30", 3, 4, "B", "", {u"2;Bertta;2026-06-02 23:59:59;3;092;Bertta@Esim.fi"_s}};
    // Only customer 9 visited P2, and 9 is not in the register, so the list is empty even with a
    // minimum of one.
    addLapsed("at P2") << LapsedCase{"2026-06-30", 1, 4, "", "P2", {}};
    // One day earlier the visit of 06-02 falls in the quiet weeks.
    addLapsed("one day earlier") << LapsedCase{
        "2026-06-29", 3, 4, "", "", {u"1;Aino;2026-04-20 10:00:00;5;0401;aino@esim.fi"_s}};
    // 3's visit of 06-03 comes after the cut date: it does not count.
    addLapsed("visits after the cut date")
        << LapsedCase{"2026-06-02",
                      3,
                      1,
                      "",
                      "",
                      {u"3;Cecilia;2026-02-01 12:00:00;3;;cecilia@esim.fi"_s,
                       u"1;Aino;2026-04-20 10:00:00;5;0401;aino@esim.fi"_s}};
    // Cut 2026-05-31, 2 weeks: 2 and 3 came again after the cut date, but 2 also in the quiet
    // weeks.
    addLapsed("a visit in the quiet weeks and one after the cut date")
        << LapsedCase{"2026-05-31",
                      2,
                      2,
                      "",
                      "",
                      {u"3;Cecilia;2026-02-01 12:00:00;3;;cecilia@esim.fi"_s,
                       u"1;Aino;2026-04-20 10:00:00;5;0401;aino@esim.fi"_s},
                      "'2026-05-20', '08:00:00', 'P1', '2'"};
}

void TstVisitReports::lapsed()
{
    QFETCH(LapsedCase, row);
    QFETCH(bool, raw);
    // Inserted before the report runs; TapVara is left out, so it counts as one visit.
    if (row.extraVisit)
        QVERIFY(
            exec(u"INSERT INTO TILASTO (TapPvm, TapAika, TapPaikka, TapAsiNro) VALUES (%1)"_s.arg(
                QLatin1String(row.extraVisit))));
    // The quiet weeks end on the cut date in to, and the counted 26 weeks end the day before them.
    // For example, 2026-06-30 with 4 weeks gives quiet days 06-03 to 06-30 and counted days
    // 2025-12-03 to 06-02, 182 in all.
    visitreports::Filter f;
    f.raw = raw;
    f.to = QDate::fromString(QLatin1String(row.to), Qt::ISODate);
    f.group = QLatin1String(row.group);
    f.place = QLatin1String(row.place);
    const QString text = visitreports::csvText(visitreports::lapsedTable(visitreports::lapsed(
        *m_db->engine(), f, {.minVisits = row.minVisits, .weeks = row.weeks})));
    // The phone column shows the mobile number and falls back to PuhNo when it is empty, as Aino's
    // 0401 and Bertta's 092 show.
    QCOMPARE(text,
             (QStringList{u"Numero;Nimi;Viimeisin käynti;Käyntejä;Puhelin;Sähköposti"_s} + row.csv)
                     .join(u'\n') +
                 u'\n');
}

namespace {

// Returns one string per result row, with each column's text joined by '|', so results of
// different queries compare as lists. A failed query is warned about and yields an empty list.
QStringList rowsOf(TDbEng* db, const QString& sql)
{
    QSqlQuery q(db->Database());
    if (!q.exec(sql))
        qWarning("%s", qPrintable(q.lastError().text()));
    QStringList out;
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        out << cells.join(u'|');
    }
    return out;
}

} // namespace

QStringList TstVisitReports::summaryRows(const QString& table)
{
    // On PostgreSQL, dates and times are formatted with to_char into the same YYYY-MM-DD and
    // HH24:MI:SS text rawRows produces, so the lists can match on both engines.
    const bool pg = m_db->isPostgres();
    const QString day = pg ? u"to_char(Pvm, 'YYYY-MM-DD')"_s : u"Pvm"_s;
    const QString month = pg ? u"to_char(Kuu, 'YYYY-MM-DD')"_s : u"Kuu"_s;
    QString sql;
    // The final else stands for KAVIJAT; any name not matched above also lands there.
    if (table == u"KAYNTITUNTI"_s)
        sql = u"SELECT %1, Tunti, Paikka, Kaynnit, Rivit FROM KAYNTITUNTI"_s.arg(day);
    else if (table == u"KAYNTIKUU"_s)
        sql = u"SELECT %1, Paikka, AsNo, Kaynnit, Rivit FROM KAYNTIKUU"_s.arg(month);
    else if (table == u"KAVIJATPAIKKA"_s)
        sql = u"SELECT %1, Paikka, Kavijat FROM KAVIJATPAIKKA"_s.arg(month);
    else if (table == u"KAYNTIPAIVA"_s)
        sql = u"SELECT %1, Paikka, AsNo, Kaynnit, Rivit, %2 FROM KAYNTIPAIVA"_s.arg(
            day, pg ? u"to_char(Viimeisin, 'HH24:MI:SS')"_s : u"Viimeisin"_s);
    else if (table == u"KAYNTIVIIM"_s)
        sql = u"SELECT AsNo, %1, KaynnitJakso FROM KAYNTIVIIM"_s.arg(day);
    else
        sql = u"SELECT %1, Kavijat FROM KAVIJAT"_s.arg(month);
    // KAVIJAT has one row per month and KAYNTIVIIM one per customer, so the first column fixes
    // their order. The others are ordered by three columns, as rawRows orders them.
    return rowsOf(m_db->engine(), sql + (table == u"KAVIJAT"_s || table == u"KAYNTIVIIM"_s
                                             ? u" ORDER BY 1"_s
                                             : u" ORDER BY 1, 2, 3"_s));
}

// The same groups written out by hand over the rows.
QStringList TstVisitReports::rawRows(const QString& table)
{
    const bool pg = m_db->isPostgres();
    const QString day = pg ? u"to_char(TapPvm, 'YYYY-MM-DD')"_s : u"TapPvm"_s;
    // PostgreSQL extracts the hour; SQLite reads the first two characters of the 'HH:MM:SS' text,
    // so '04:10:00' gives 4.
    const QString hour = pg ? u"CAST(EXTRACT(HOUR FROM TapAika) AS INTEGER)"_s
                            : u"CAST(substr(TapAika, 1, 2) AS INTEGER)"_s;
    // Both branches give the first of the month as text, so '2026-03-31' becomes '2026-03-01', the
    // form the summaries' Kuu is compared in.
    const QString month =
        pg ? u"to_char(TapPvm, 'YYYY-MM') || '-01'"_s : u"substr(TapPvm, 1, 7) || '-01'"_s;
    // A null or blank customer, such as the fixture's '  ', is left out of visitor counts but
    // still adds visits elsewhere.
    const QString visitor = u"TRIM(COALESCE(TapAsiNro, '')) <> ''"_s;
    // KAYNTIPAIVA drops only null customers, so '  ' still gets a row, and its last column is the
    // day's latest time. KAYNTIVIIM sums a customer's visits over days after last minus 182 up to
    // the last: for customer 2's 2026-06-02 the bound is 2025-12-02, excluded, so 2025-12-03 is
    // the first day counted.
    QString sql;
    // KAYNTITUNTI sums TapVara with null as 1, while Rivit counts rows; a null place groups under
    // ''. So 03-29 hour 4 gives place '', 3 visits and 1 row. KAYNTIKUU keeps null customers as a
    // '' group of their own.
    if (table == u"KAYNTITUNTI"_s)
        sql = u"SELECT %1, %2, COALESCE(TapPaikka, ''), SUM(COALESCE(TapVara, 1)), COUNT(*) "
              "FROM TILASTO GROUP BY 1, 2, 3 ORDER BY 1, 2, 3"_s.arg(day, hour);
    else if (table == u"KAYNTIKUU"_s)
        sql = u"SELECT %1, COALESCE(TapPaikka, ''), COALESCE(TapAsiNro, ''), "
              "SUM(COALESCE(TapVara, 1)), COUNT(*) FROM TILASTO GROUP BY 1, 2, 3 ORDER BY 1, 2, "
              "3"_s.arg(month);
    else if (table == u"KAVIJATPAIKKA"_s)
        sql = u"SELECT %1, COALESCE(TapPaikka, ''), COUNT(DISTINCT TapAsiNro) FROM TILASTO WHERE "
              "%2 GROUP BY 1, 2 ORDER BY 1, 2"_s.arg(month, visitor);
    else if (table == u"KAYNTIPAIVA"_s)
        sql = u"SELECT %1, COALESCE(TapPaikka, ''), TapAsiNro, SUM(COALESCE(TapVara, 1)), "
              "COUNT(*), %2 FROM TILASTO WHERE TapAsiNro IS NOT NULL GROUP BY 1, 2, 3 ORDER BY 1, "
              "2, 3"_s.arg(day, pg ? u"to_char(MAX(TapAika), 'HH24:MI:SS')"_s : u"MAX(TapAika)"_s);
    else if (table == u"KAYNTIVIIM"_s)
        // The visits of the 26 weeks that end with the last visit day.
        sql =
            u"SELECT v.AsNo, %1, (SELECT SUM(COALESCE(t.TapVara, 1)) FROM TILASTO t WHERE "
            "t.TapAsiNro = v.AsNo AND t.TapPvm > %2 AND t.TapPvm <= v.Pvm) FROM (SELECT "
            "TapAsiNro AS AsNo, MAX(TapPvm) AS Pvm FROM TILASTO WHERE TapAsiNro IS NOT NULL "
            "GROUP BY 1) v ORDER BY 1"_s.arg(pg ? u"to_char(v.Pvm, 'YYYY-MM-DD')"_s : u"v.Pvm"_s,
                                             pg ? u"v.Pvm - 182"_s : u"date(v.Pvm, '-182 days')"_s);
    else
        sql = u"SELECT %1, COUNT(DISTINCT TapAsiNro) FROM TILASTO WHERE %2 GROUP BY 1 ORDER BY "
              "1"_s.arg(month, visitor);
    // rowsOf adds no ordering, so each query above carries its own ORDER BY, matching summaryRows.
    return rowsOf(m_db->engine(), sql);
}

void TstVisitReports::summaryFollowsRawChanges_data()
{
    // Each row's statements run on the fixture before the comparisons; the empty list checks the
    // fixture as written.
    QTest::addColumn<QStringList>("statements");
    QTest::newRow("as written") << QStringList{};
    // One row with a count of 4 and one with every nullable column null, both at hour 23 of a day
    // the fixture has, so an existing group grows and a null-place group appears.
    QTest::newRow("insert") << QStringList{
        u"INSERT INTO TILASTO (TapPvm, TapAika, TapPaikka, TapAsiNro, TapVara) "
        "VALUES ('2026-03-02', '23:10:00', 'P1', '1', 4), ('2026-03-02', "
        "'23:20:00', NULL, NULL, NULL)"_s};
    // Customer 2's last day is 2026-06-02: 2025-12-03 is the first of its 26 weeks; moved to
    // 06-03, the weeks start a day later.
    const QString edges =
        u"INSERT INTO TILASTO (TapPvm, TapAika, TapPaikka, TapAsiNro, TapVara) VALUES "
        "('2025-12-03', '08:00:00', 'P1', '2', 2), ('2025-12-02', '08:00:00', 'P2', '2', 5)"_s;
    QTest::newRow("insert at the edges of the 26 weeks before the last visit")
        << QStringList{edges};
    // Moving the last day to 06-03 moves the excluded bound to 2025-12-03, so that day's 2 visits
    // leave customer 2's KaynnitJakso, while the 5 of 12-02 stay out.
    QTest::newRow("the last visit moves a day later")
        << QStringList{edges, u"UPDATE TILASTO SET TapPvm = '2026-06-03' WHERE TapAsiNro = '2' "
                              "AND TapPvm = '2026-06-02'"_s};
    // Two rows move from hour 23 to 5, 03-31 moves into July, customer 9's places become null, and
    // 3's visits pass to 2, each moving rows between groups.
    QTest::newRow("update moves hour, day, place and customer")
        << QStringList{u"UPDATE TILASTO SET TapAika = '05:00:00' WHERE TapAika = '23:59:59'"_s,
                       u"UPDATE TILASTO SET TapPvm = '2026-07-01' WHERE TapPvm = '2026-03-31'"_s,
                       u"UPDATE TILASTO SET TapPaikka = NULL WHERE TapAsiNro = '9'"_s,
                       u"UPDATE TILASTO SET TapAsiNro = '2' WHERE TapAsiNro = '3'"_s};
    // A count set to NULL must count as one, and a changed count must change the sums but not the
    // row counts.
    QTest::newRow("update of the count")
        << QStringList{u"UPDATE TILASTO SET TapVara = NULL WHERE TapVara = 3"_s,
                       u"UPDATE TILASTO SET TapVara = 7 WHERE TapAsiNro = '1'"_s};
    // None of these columns is grouped on, so every summary must stay as it was.
    QTest::newRow("update of other columns")
        << QStringList{u"UPDATE TILASTO SET TapNode = 'N1', TapKortti = 'K'"_s};
    QTest::newRow("delete some") << QStringList{u"DELETE FROM TILASTO WHERE TapAsiNro = '1'"_s,
                                                u"DELETE FROM TILASTO WHERE TapPaikka IS NULL"_s};
    // With TILASTO empty, rawRows gives empty lists, so summary rows must be removed, not left at
    // zero.
    QTest::newRow("delete all") << QStringList{u"DELETE FROM TILASTO"_s};
    // The time of a day's last visit and a customer's last day fall back to the rows left.
    QTest::newRow("delete a day's last visit, then a customer's last day") << QStringList{
        u"INSERT INTO TILASTO (TapPvm, TapAika, TapPaikka, TapAsiNro) VALUES ('2026-06-03', "
        "'18:00:00', 'P1', '3'), ('2026-06-03', '07:00:00', 'P1', '3')"_s,
        u"DELETE FROM TILASTO WHERE TapAika = '18:00:00'"_s,
        u"UPDATE TILASTO SET TapAika = '06:00:00' WHERE TapAika = '07:00:00'"_s,
        u"DELETE FROM TILASTO WHERE TapAsiNro = '2' AND TapPvm = '2026-06-02'"_s};
    // An insert, an update and a delete on the same day, 03-03, touching the same hour group.
    QTest::newRow("mixed") << QStringList{
        u"INSERT INTO TILASTO (TapPvm, TapAika, TapPaikka, TapAsiNro) VALUES "
        "('2026-03-03', '00:30:00', 'P1', '1')"_s,
        u"UPDATE TILASTO SET TapVara = 2 WHERE TapPvm = '2026-03-03'"_s,
        u"DELETE FROM TILASTO WHERE TapPvm = '2026-03-03' AND TapAika = "
        "'00:00:00'"_s};
}

void TstVisitReports::summaryFollowsRawChanges()
{
    QFETCH(QStringList, statements);
    // Statements run in order, and each must succeed before any comparison.
    for (const QString& s : statements)
        QVERIFY(exec(s));
    for (const QString& table : kSummaries)
        QCOMPARE(summaryRows(table), rawRows(table));
    // The range covers every fixture visit, so the heat map and month tables must come out equal
    // by summaries and by rows after the changes.
    visitreports::Filter f;
    f.from = QDate(2025, 1, 1);
    f.to = QDate(2026, 12, 31);
    visitreports::Filter raw = f;
    raw.raw = true;
    QCOMPARE(visitreports::heatMapTable(visitreports::heatMap(*m_db->engine(), f)),
             visitreports::heatMapTable(visitreports::heatMap(*m_db->engine(), raw)));
    QCOMPARE(visitreports::monthsTable(visitreports::months(*m_db->engine(), f)),
             visitreports::monthsTable(visitreports::months(*m_db->engine(), raw)));
}

// A database made before the summaries: the rows already there are counted when it is
// upgraded.
void TstVisitReports::upgradeCountsRowsWrittenBefore()
{
    // PostgreSQL has one trigger and SQLite one per event; dropping them and the summaries leaves
    // only TILASTO's rows.
    if (m_db->isPostgres()) {
        QVERIFY(exec(u"DROP TRIGGER tilasto_yht ON TILASTO"_s));
    } else {
        QVERIFY(exec(u"DROP TRIGGER tilasto_yht_ins"_s));
        QVERIFY(exec(u"DROP TRIGGER tilasto_yht_upd"_s));
        QVERIFY(exec(u"DROP TRIGGER tilasto_yht_del"_s));
    }
    for (const QString& table : kSummaries)
        QVERIFY(exec(u"DROP TABLE %1"_s.arg(table)));
    // After this the upgrade must bring the stored version to CurrentVersion, as the next check
    // requires.
    QVERIFY(exec(u"UPDATE KANTAVERSIO SET Versio = 5"_s));
    schema::upgradeSchema(*m_db->engine());
    QCOMPARE(schema::storedVersion(*m_db->engine()), schema::CurrentVersion);
    for (const QString& table : kSummaries) {
        // The non-empty check keeps two empty lists from passing the comparison.
        QVERIFY(!summaryRows(table).isEmpty());
        QCOMPARE(summaryRows(table), rawRows(table));
    }
    // Run again it changes nothing and keeps following the rows.
    schema::upgradeSchema(*m_db->engine());
    // A delete after the second upgrade shows the triggers still keep the summaries in step.
    QVERIFY(exec(u"DELETE FROM TILASTO WHERE TapAsiNro = '2'"_s));
    for (const QString& table : kSummaries)
        QCOMPARE(summaryRows(table), rawRows(table));
}

// Triggers of an earlier build that kept fewer summaries give way on upgrade to the current ones,
// which count the rows already there.
void TstVisitReports::earlierTriggersAreReplacedOnUpgrade_data()
{
    // body is what the earlier triggers run instead of counting; lost holds statements that leave
    // the summaries as such triggers would have.
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("lost");
    QTest::newRow("no summaries at all")
        << u"SELECT 1"_s << QStringList{u"DELETE FROM KAYNTIPAIVA"_s, u"DELETE FROM KAYNTIVIIM"_s};
    // The column came with its default on upgrade.
    QTest::newRow("last visits without the weeks before them")
        << u"SELECT 1 FROM KAYNTIVIIM"_s
        << QStringList{u"UPDATE KAYNTIVIIM SET KaynnitJakso = 0"_s};
}

void TstVisitReports::earlierTriggersAreReplacedOnUpgrade()
{
    QFETCH(QString, body);
    QFETCH(QStringList, lost);
    if (m_db->isPostgres()) {
        // On PostgreSQL the trigger stays and its function is replaced; on SQLite the three
        // triggers are dropped and recreated with body.
        QVERIFY(exec(u"CREATE OR REPLACE FUNCTION tilasto_yht() RETURNS trigger LANGUAGE plpgsql "
                     "AS $f$ BEGIN PERFORM (%1); RETURN NULL; END $f$"_s.arg(body)));
    } else {
        for (const char* name : {"ins", "upd", "del"}) {
            QVERIFY(exec(u"DROP TRIGGER tilasto_yht_%1"_s.arg(QLatin1String(name))));
            // The name's first letter picks the event: 'i' INSERT, 'u' UPDATE, otherwise DELETE.
            QVERIFY(exec(u"CREATE TRIGGER tilasto_yht_%1 AFTER %2 ON TILASTO BEGIN %3; END"_s.arg(
                QLatin1String(name),
                QLatin1String(name[0] == 'i'   ? "INSERT"
                              : name[0] == 'u' ? "UPDATE"
                                               : "DELETE"),
                body)));
        }
    }
    // These run while the triggers no longer count, so the summaries are wrong when the upgrade
    // starts.
    for (const QString& sql : lost)
        QVERIFY(exec(sql));
    schema::upgradeSchema(*m_db->engine());
    // The insert after the upgrade checks that the new triggers count; the comparison then checks
    // that the rows already there were counted again.
    QVERIFY(exec(u"INSERT INTO TILASTO (TapPvm, TapAika, TapPaikka, TapAsiNro) VALUES "
                 "('2026-06-10', '09:00:00', 'P1', '1')"_s));
    for (const QString& table : kSummaries) {
        QVERIFY(!summaryRows(table).isEmpty());
        QCOMPARE(summaryRows(table), rawRows(table));
    }
}

// A card reader's role may insert into TILASTO and nothing else; its inserts must not fail on
// the summaries it has no rights to.
void TstVisitReports::readerRoleThatMayOnlyInsertStillInserts()
{
    if (!m_db->isPostgres())
        QSKIP("roles are PostgreSQL's");
    // The random suffix keeps the name from colliding with an existing role.
    const QString role =
        u"tavolin_lukija_%1"_s.arg(QRandomGenerator::global()->generate() % 1000000);
    QVERIFY(exec(u"CREATE ROLE %1 NOLOGIN"_s.arg(role)));
    QVERIFY(exec(u"GRANT USAGE ON SCHEMA public TO %1"_s.arg(role)));
    QVERIFY(exec(u"GRANT INSERT ON TILASTO TO %1"_s.arg(role)));
    QVERIFY(exec(u"SET ROLE %1"_s.arg(role)));
    // Results are kept and checked only after RESET ROLE and the drops. A failing QVERIFY returns
    // at once, which would leave the session in the role and the role in the database.
    const bool inserted =
        exec(u"INSERT INTO TILASTO (TapPvm, TapAika, TapPaikka, TapAsiNro) VALUES "
             "('2026-03-02', '12:00:00', 'P1', '1')"_s);
    // The role may not even read the summaries itself.
    const bool readSummary = exec(u"SELECT COUNT(*) FROM KAYNTITUNTI"_s);
    QVERIFY(exec(u"RESET ROLE"_s));
    // DROP OWNED BY removes the role's grants, which would otherwise make DROP ROLE fail.
    QVERIFY(exec(u"DROP OWNED BY %1"_s.arg(role)));
    QVERIFY(exec(u"DROP ROLE %1"_s.arg(role)));
    QVERIFY(inserted);
    QVERIFY(!readSummary);
    // The comparison shows that the row inserted under the role reached every summary.
    for (const QString& table : kSummaries)
        QCOMPARE(summaryRows(table), rawRows(table));
}

void TstVisitReports::lapsedListHonoursPermissionAndSuppression()
{
    // Bertta's address is suppressed whatever its letter case; Cecilia refuses marketing.
    QVERIFY(exec(u"INSERT INTO ESTOLISTA (Tiiviste, Syy) VALUES ('%1', 'optout')"_s.arg(
        suppression::hashOf(u" bertta@esim.FI "_s))));
    visitreports::Filter f;
    f.to = QDate(2026, 5, 31);
    // Cut 2026-05-31 with one quiet week: Aino, Bertta and Cecilia each have counted visits and
    // none in 05-25 to 05-31; Cecilia's 06-03 comes after the cut, and 9 is not in the register,
    // giving three rows.
    const QList<visitreports::LapsedRow> rows =
        visitreports::lapsed(*m_db->engine(), f, {.minVisits = 1, .weeks = 1});
    QCOMPARE(rows.size(), 3);
    const LapsedListResult r = lapsedlist::build(m_db->engine(), rows);
    // Of the three, Cecilia drops out for permission and Bertta as suppressed, so Aino alone
    // remains; Bertta's null permission is thus expected not to count as a refusal.
    QCOMPARE(r.built.matched, 3);
    QCOMPARE(r.built.noPermission, 1);
    QCOMPARE(r.suppressed, 1);
    QCOMPARE(r.built.members.size(), 1);
    QCOMPARE(r.built.members[0].address, u"aino@esim.fi"_s);
    QCOMPARE(r.built.members[0].customer, u"1"_s);
}

void TstVisitReports::csvQuotesAndGuards()
{
    // A field with ';' is quoted, a leading '=' gets an apostrophe, '+358 40 1' stays unchanged,
    // and inner quotes are doubled inside quotes.
    QCOMPARE(visitreports::csvText({{u"a;b"_s, u"=1+2"_s, u"+358 40 1"_s, u"\"x\""_s}}),
             u"\"a;b\";'=1+2;+358 40 1;\"\"\"x\"\"\"\n"_s);
    // An empty map still gives the header and one line per hour, 25 in all, with hours as two
    // digits and weekdays from Monday.
    const QList<QStringList> heat = visitreports::heatMapTable({});
    QCOMPARE(heat.size(), 25);
    QCOMPARE(heat.first().join(u';'), u"Tunti;Ma;Ti;Ke;To;Pe;La;Su"_s);
    QCOMPARE(heat.at(1).first(), u"00"_s);
    QCOMPARE(heat.last().first(), u"23"_s);
}

QTEST_GUILESS_MAIN(TstVisitReports)
#include "tst_visitreports.moc"
