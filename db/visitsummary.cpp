#include "db/visitsummary.h"

#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/sqlutil.h"

#include <QSqlDatabase>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace visitsummary {

namespace {

// The group columns of one visit row `r` (NEW, OLD or a table alias) on one engine. Text
// columns other programs leave null count as the empty text, and a null TapVara as one visit.
struct Groups
{
    QString day, hour, place, month, customer, visits;
};

Groups groupsOf(const QString& r, bool pg)
{
    Groups g;
    g.place = u"COALESCE(%1.TapPaikka, '')"_s.arg(r);
    g.customer = u"COALESCE(%1.TapAsiNro, '')"_s.arg(r);
    g.visits = u"COALESCE(%1.TapVara, 1)"_s.arg(r);
    if (pg) {
        g.day = r + u".TapPvm"_s;
        g.hour = u"CAST(EXTRACT(HOUR FROM %1.TapAika) AS SMALLINT)"_s.arg(r);
        g.month = u"CAST(date_trunc('month', %1.TapPvm) AS DATE)"_s.arg(r);
    } else {
        // Dates are stored as "yyyy-MM-dd" and times as "HH:mm:ss"; an hour written without
        // its leading zero ("9:05:00") still reads as 9.
        g.day = u"substr(%1.TapPvm, 1, 10)"_s.arg(r);
        g.hour = u"CAST(substr(%1.TapAika, 1, 2) AS INTEGER)"_s.arg(r);
        g.month = u"substr(%1.TapPvm, 1, 7) || '-01'"_s.arg(r);
    }
    return g;
}

// Statements that add the row `r` to the summaries.
QStringList addRow(const QString& r, bool pg)
{
    const Groups g = groupsOf(r, pg);
    return {
        u"INSERT INTO KAYNTITUNTI (Pvm, Tunti, Paikka, Kaynnit, Rivit) VALUES (%1, %2, %3, "
        "%4, 1) ON CONFLICT (Pvm, Tunti, Paikka) DO UPDATE SET Kaynnit = KAYNTITUNTI.Kaynnit "
        "+ excluded.Kaynnit, Rivit = KAYNTITUNTI.Rivit + 1"_s.arg(g.day, g.hour, g.place, g.visits),
        u"INSERT INTO KAYNTIKUU (Kuu, Paikka, AsNo, Kaynnit, Rivit) VALUES (%1, %2, %3, %4, 1) "
        "ON CONFLICT (Kuu, Paikka, AsNo) DO UPDATE SET Kaynnit = KAYNTIKUU.Kaynnit + "
        "excluded.Kaynnit, Rivit = KAYNTIKUU.Rivit + 1"_s.arg(g.month, g.place, g.customer,
                                                              g.visits)};
}

// Statements that take the row `r` away from the summaries.
QStringList removeRow(const QString& r, bool pg)
{
    const Groups g = groupsOf(r, pg);
    const QString hourKey =
        u"Pvm = %1 AND Tunti = %2 AND Paikka = %3"_s.arg(g.day, g.hour, g.place);
    const QString monthKey =
        u"Kuu = %1 AND Paikka = %2 AND AsNo = %3"_s.arg(g.month, g.place, g.customer);
    return {u"UPDATE KAYNTITUNTI SET Kaynnit = Kaynnit - %1, Rivit = Rivit - 1 WHERE %2"_s.arg(
                g.visits, hourKey),
            u"DELETE FROM KAYNTITUNTI WHERE %1 AND Rivit <= 0"_s.arg(hourKey),
            u"UPDATE KAYNTIKUU SET Kaynnit = Kaynnit - %1, Rivit = Rivit - 1 WHERE %2"_s.arg(
                g.visits, monthKey),
            u"DELETE FROM KAYNTIKUU WHERE %1 AND Rivit <= 0"_s.arg(monthKey)};
}

// The columns whose change moves a row to another group or changes its count.
const QString kCounted = u"TapPvm, TapAika, TapPaikka, TapAsiNro, TapVara"_s;

void run(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        sqlutil::raise(q.lastError(), sql);
}

QVariant scalar(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        sqlutil::raise(q.lastError(), sql);
    return q.next() ? q.value(0) : QVariant();
}

QString statements(const QStringList& list, const QString& end)
{
    QString out;
    for (const QString& s : list)
        out += u"  "_s + s + end;
    return out;
}

// Whether the triggers are in place; creates them when they are not.
bool createSqliteTriggers(QSqlDatabase& db)
{
    if (scalar(db, u"SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                   "'tilasto_yht_%'"_s)
            .toInt() == 3)
        return false;
    run(db, u"DROP TRIGGER IF EXISTS tilasto_yht_ins"_s);
    run(db, u"DROP TRIGGER IF EXISTS tilasto_yht_del"_s);
    run(db, u"DROP TRIGGER IF EXISTS tilasto_yht_upd"_s);
    run(db, u"CREATE TRIGGER tilasto_yht_ins AFTER INSERT ON TILASTO BEGIN\n%1END"_s.arg(
                statements(addRow(u"NEW"_s, false), u";\n"_s)));
    run(db, u"CREATE TRIGGER tilasto_yht_del AFTER DELETE ON TILASTO BEGIN\n%1END"_s.arg(
                statements(removeRow(u"OLD"_s, false), u";\n"_s)));
    run(db, u"CREATE TRIGGER tilasto_yht_upd AFTER UPDATE OF %1 ON TILASTO BEGIN\n%2%3END"_s.arg(
                kCounted, statements(removeRow(u"OLD"_s, false), u";\n"_s),
                statements(addRow(u"NEW"_s, false), u";\n"_s)));
    return true;
}

bool createPostgresTriggers(QSqlDatabase& db)
{
    const QString schemaName = scalar(db, u"SELECT current_schema()"_s).toString();
    const bool present =
        scalar(db, u"SELECT COUNT(*) FROM pg_trigger g JOIN pg_class c ON c.oid = g.tgrelid "
                   "WHERE c.relname = 'tilasto' AND c.relnamespace = "
                   "current_schema()::regnamespace AND g.tgname IN ('tilasto_yht', "
                   "'tilasto_yht_tyhj')"_s)
            .toInt() == 2;
    // The function is written again every time: the same text changes nothing, and a database
    // moved to another schema gets its search_path right.
    const QString path = u"\"%1\", pg_temp"_s.arg(QString(schemaName).replace(u'"', u"\"\""_s));
    run(db, u"CREATE OR REPLACE FUNCTION tilasto_yht() RETURNS trigger LANGUAGE plpgsql "
            "SECURITY DEFINER SET search_path = %1 AS $f$\n"
            "BEGIN\n"
            "  IF TG_OP IN ('DELETE', 'UPDATE') THEN\n%2  END IF;\n"
            "  IF TG_OP IN ('INSERT', 'UPDATE') THEN\n%3  END IF;\n"
            "  RETURN NULL;\n"
            "END\n$f$"_s.arg(path, statements(removeRow(u"OLD"_s, true), u";\n"_s),
                             statements(addRow(u"NEW"_s, true), u";\n"_s)));
    run(db,
        u"CREATE OR REPLACE FUNCTION tilasto_yht_tyhj() RETURNS trigger LANGUAGE plpgsql "
        "SECURITY DEFINER SET search_path = %1 AS $f$\n"
        "BEGIN\n  DELETE FROM KAYNTITUNTI;\n  DELETE FROM KAYNTIKUU;\n  RETURN NULL;\nEND\n$f$"_s
            .arg(path));
    // Nobody but the owner calls them directly.
    run(db, u"REVOKE ALL ON FUNCTION tilasto_yht() FROM PUBLIC"_s);
    run(db, u"REVOKE ALL ON FUNCTION tilasto_yht_tyhj() FROM PUBLIC"_s);
    if (present)
        return false;
    run(db, u"DROP TRIGGER IF EXISTS tilasto_yht ON TILASTO"_s);
    run(db, u"DROP TRIGGER IF EXISTS tilasto_yht_tyhj ON TILASTO"_s);
    run(db, u"CREATE TRIGGER tilasto_yht AFTER INSERT OR DELETE OR UPDATE OF %1 ON TILASTO FOR "
            "EACH ROW EXECUTE FUNCTION tilasto_yht()"_s.arg(kCounted));
    run(db, u"CREATE TRIGGER tilasto_yht_tyhj AFTER TRUNCATE ON TILASTO FOR EACH STATEMENT "
            "EXECUTE FUNCTION tilasto_yht_tyhj()"_s);
    return true;
}

void fill(QSqlDatabase& db, bool pg)
{
    const Groups g = groupsOf(u"t"_s, pg);
    run(db, u"DELETE FROM KAYNTITUNTI"_s);
    run(db, u"DELETE FROM KAYNTIKUU"_s);
    run(db, u"INSERT INTO KAYNTITUNTI (Pvm, Tunti, Paikka, Kaynnit, Rivit) SELECT %1, %2, %3, "
            "SUM(%4), COUNT(*) FROM TILASTO t GROUP BY %1, %2, %3"_s.arg(g.day, g.hour, g.place,
                                                                         g.visits));
    run(db, u"INSERT INTO KAYNTIKUU (Kuu, Paikka, AsNo, Kaynnit, Rivit) SELECT %1, %2, %3, "
            "SUM(%4), COUNT(*) FROM TILASTO t GROUP BY %1, %2, %3"_s.arg(g.month, g.place,
                                                                         g.customer, g.visits));
}

} // namespace

void install(TDbEng& eng)
{
    QSqlDatabase db = eng.Database();
    const bool pg = eng.IsPostgres();
    const bool created = pg ? createPostgresTriggers(db) : createSqliteTriggers(db);
    // Rows written before the triggers were there are counted now, in the same transaction.
    if (created)
        fill(db, pg);
}

void refill(TDbEng& eng)
{
    QSqlDatabase db = eng.Database();
    fill(db, eng.IsPostgres());
}

} // namespace visitsummary
