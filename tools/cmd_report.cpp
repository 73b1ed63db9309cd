// tavolin-admin report: the visit reports of the report window as CSV on standard output.
#include "admincommand.h"
#include "admindb.h"

#include "config/familysettings.h"
#include "db/dbengine.h"
#include "reports/visitreports.h"

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Printed through admin::fail when the report name is missing, repeated or not one of the three
// kinds.
const QString kReportUsage = u"usage: report heatmap|months|lapsed [--from DATE] [--to DATE] "
                             "[--group CODE] [--place CODE] [--min-visits N] [--weeks N] "
                             "[--home DIR]"_s;

// yyyy-MM-dd or d.M.yyyy; a null date when the text is neither.
QDate reportDate(const QString& text)
{
    // ISO is tried first; only when it fails is the German-style form tried, so "2024-03-01" and
    // "1.3.2024" both give 1 March 2024, while "2024/03/01" gives an invalid date.
    QDate d = QDate::fromString(text.trimmed(), Qt::ISODate);
    if (!d.isValid())
        d = QDate::fromString(text.trimmed(), u"d.M.yyyy"_s);
    return d;
}

// Returns true both when the option is absent, leaving *out at the default range's value, and when
// it parses; returns false only after the error has been said, so the caller can chain the checks
// with || and stop at the first bad one.
bool reportDateOption(AdminArgs& args, const QString& name, QDate* out)
{
    const QString text = args.takeOption(name);
    if (text.isNull())
        return true;
    *out = reportDate(text);
    if (out->isValid())
        return true;
    admin::fail(u"%1 wants a date (yyyy-MM-dd or d.M.yyyy), not \"%2\""_s.arg(name, text));
    return false;
}

// Same contract as reportDateOption, with both bounds inclusive: with --weeks and 1..520, "520" is
// taken, while "521", "0" and "abc" fail.
bool reportNumberOption(AdminArgs& args, const QString& name, int low, int high, int* out)
{
    const QString text = args.takeOption(name);
    if (text.isNull())
        return true;
    bool ok = false;
    const int n = text.toInt(&ok);
    if (ok && n >= low && n <= high) {
        *out = n;
        return true;
    }
    admin::fail(u"%1 wants a number %2-%3, not \"%4\""_s.arg(name).arg(low).arg(high).arg(text));
    return false;
}

// Exit codes: 2 for a wrong command line or date order, 1 when the database cannot be configured
// or its schema is not current, 0 after the CSV has been written.
int runReport(AdminArgs& args)
{
    const QString home = args.takeHome();
    // The default range is derived from today; --from and --to override each end separately.
    visitreports::Filter f = visitreports::defaultRange(QDate::currentDate());
    visitreports::LapsedRule rule;
    if (!reportDateOption(args, u"--from"_s, &f.from) ||
        !reportDateOption(args, u"--to"_s, &f.to) ||
        !reportNumberOption(args, u"--min-visits"_s, 1, 1000000, &rule.minVisits) ||
        !reportNumberOption(args, u"--weeks"_s, 1, 520, &rule.weeks))
        return 2;
    f.group = args.takeOption(u"--group"_s).trimmed();
    f.place = args.takeOption(u"--place"_s).trimmed();
    const QStringList rest = args.rest();
    if (rest.size() != 1 ||
        !QStringList{u"heatmap"_s, u"months"_s, u"lapsed"_s}.contains(rest[0])) {
        admin::fail(kReportUsage);
        return 2;
    }
    // Checked only once both ends are settled, so overriding one end can still clash with the
    // default of the other.
    if (f.from > f.to) {
        admin::fail(u"--from %1 is after --to %2"_s.arg(f.from.toString(Qt::ISODate),
                                                        f.to.toString(Qt::ISODate)));
        return 2;
    }
    FamilySettings settings;
    TDbEng db;
    if (!admindb::configure(home, &settings, db))
        return 1;
    db.Open();
    if (!admindb::schemaIsCurrent(db, u"; no report"_s))
        return 1;

    QList<QStringList> table;
    // Each kind is queried first and then turned into rows of strings, which csvText joins.
    if (rest[0] == u"heatmap"_s)
        table = visitreports::heatMapTable(visitreports::heatMap(db, f));
    else if (rest[0] == u"months"_s)
        table = visitreports::monthsTable(visitreports::months(db, f));
    else
        table = visitreports::lapsedTable(visitreports::lapsed(db, f, rule));
    const QByteArray out = visitreports::csvText(table).toUtf8();
    // Written as UTF-8 bytes and flushed before returning, so the whole CSV is out before the exit
    // code is seen.
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    return 0;
}

// Registered by a namespace-scope object, whose constructor runs before main.
const AdminCommand regReport(
    "report",
    "report heatmap|months|lapsed [--from DATE] [--to DATE] [--group CODE] [--place CODE] "
    "[--min-visits N] [--weeks N] [--home DIR]",
    "visit reports as CSV on standard output (default: the last 12 months)", runReport);

} // namespace
