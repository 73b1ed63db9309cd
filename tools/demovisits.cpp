#include "demovisits.h"

#include "admincommand.h"
#include "components/wdef.h"
#include "db/bulkinsert.h"
#include "db/dbengine.h"
#include "db/schema.h"
#include "db/sqlutil.h"
#include "db/visitsummary.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTime>

#include <random>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace demovisits {

namespace {

void run(TDbEng& db, const QString& sql)
{
    QSqlQuery q(db.Database());
    if (!q.exec(sql))
        sqlutil::raise(q.lastError(), sql);
}

// Millions of rows in one transaction. The indexes of TILASTO are built once after the load
// (inserting into them row by row is a random write per row), SQLite keeps the transaction's
// pages in memory instead of spilling them into its log again and again, and PostgreSQL sorts
// and builds in memory.
class BulkLoad
{
public:
    explicit BulkLoad(TDbEng& db) : m_db(db), m_def(*schema::findTable(u"TILASTO"_s))
    {
        if (db.IsPostgres()) {
            run(db, u"SET LOCAL work_mem = '256MB'"_s);
            run(db, u"SET LOCAL maintenance_work_mem = '512MB'"_s);
        } else {
            QSqlQuery q(db.Database());
            if (q.exec(u"PRAGMA cache_size"_s) && q.next())
                m_cacheSize = q.value(0).toLongLong();
            run(db, u"PRAGMA cache_size = -1048576"_s);
        }
        for (const schema::IndexDef& ix : m_def.indexes) {
            if (!ix.physical.isEmpty())
                run(db, u"DROP INDEX IF EXISTS %1"_s.arg(ix.physical));
        }
    }
    // A failure on the way rolls the caller's transaction back, the dropped indexes with it.
    void rebuild()
    {
        for (const QString& sql : schema::createIndexStatements(m_def, m_db.Dialect()))
            run(m_db, sql);
    }
    void restoreCache()
    {
        if (m_cacheSize != 0)
            run(m_db, u"PRAGMA cache_size = %1"_s.arg(std::exchange(m_cacheSize, 0)));
    }

private:
    TDbEng& m_db;
    const schema::TableDef& m_def;
    qint64 m_cacheSize = 0;
};

QString seconds(const QElapsedTimer& t)
{
    return QString::number(double(t.elapsed()) / 1000.0, 'f', 1);
}

} // namespace

qint64 fill(TDbEng& db, int customers, qint64 visits, const QDate& today)
{
    std::mt19937_64 rng(20260301);
    // Weekdays Monday first, hours 0..23: evenings and early mornings on working days.
    std::discrete_distribution<int> weekday({17, 17, 16, 15, 12, 12, 11});
    std::discrete_distribution<int> hour(
        {0, 0, 0, 0, 0, 1, 6, 9, 7, 5, 4, 5, 6, 5, 4, 6, 10, 13, 14, 12, 9, 6, 3, 1});
    std::uniform_int_distribution<int> minute(0, 59);
    std::uniform_int_distribution<int> percent(0, 99);
    // Some members come a lot: the customer is drawn with a skew towards the low numbers.
    std::gamma_distribution<double> skew(1.5, double(customers) / 3.0);
    const int span = int(today.addYears(-2).daysTo(today));
    std::uniform_int_distribution<int> weekOf(0, span / 7);
    // One in seven members stopped coming at some point in the last year.
    std::vector<int> lastDay(size_t(customers) + 1, span);
    for (int c = 1; c <= customers; ++c) {
        if (percent(rng) < 14)
            lastDay[size_t(c)] = span - 1 - int(rng() % 365);
    }
    static const char* const places[] = {"SALI", "SALI", "SALI", "UIMA", "RYHMA"};
    static const char* const nodes[] = {"N1", "N2", "N3", "N4", "KASSA"};

    QElapsedTimer timer;
    timer.start();
    visitsummary::pause(db);
    BulkLoad load(db);
    TBulkInsert rows(db, u"TILASTO"_s);
    const QDate first = today.addYears(-2);
    // The week's Monday, then the weekday.
    const QDate monday = first.addDays(-(first.dayOfWeek() - 1));
    qint64 written = 0;
    while (written < visits) {
        // Drawn again past the last customer, so that no customer gathers the tail.
        double drawn = skew(rng);
        while (drawn >= double(customers))
            drawn = skew(rng);
        const int c = 1 + int(drawn);
        const int day = weekOf(rng) * 7 + weekday(rng);
        const QDate date = monday.addDays(day);
        if (date < first || date > today || first.daysTo(date) > lastDay[size_t(c)])
            continue;
        const QString asNo = PadAsNo(QString::number(c));
        rows.Add({date, QTime(hour(rng), minute(rng), minute(rng)),
                  QString::fromLatin1(places[rng() % 5]), u"77%1"_s.arg(c, 14, 10, QChar(u'0')),
                  asNo, QString(), 0, QString::fromLatin1(nodes[rng() % 5]),
                  percent(rng) < 90 ? QVariant() : QVariant(1 + int(rng() % 3)), QVariant(),
                  QVariant()});
        ++written;
        if (written % 1000000 == 0)
            admin::say(u"  %1 visits (%2 s)"_s.arg(written).arg(seconds(timer)));
    }
    rows.Flush();
    load.rebuild();
    admin::say(u"  visit indexes built (%1 s)"_s.arg(seconds(timer)));
    visitsummary::resume(db);
    load.restoreCache();
    admin::say(u"  visit summaries counted (%1 s)"_s.arg(seconds(timer)));
    return written;
}

} // namespace demovisits
