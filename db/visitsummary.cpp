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

// The first day of the counted span that ends on the day `day`.
QString spanStart(const QString& day, bool pg)
{
    return pg ? u"%1 - %2"_s.arg(day).arg(CountedDays - 1)
              : u"date(%1, '-%2 days')"_s.arg(day).arg(CountedDays - 1);
}

// Counts the customer's visits in the span ending with the last visit day again, from the days
// (a change of a day inside the span and a new last day both change it; a few dozen days at
// most are read).
QString countedSpan(const QString& r, bool pg)
{
    return u"UPDATE KAYNTIVIIM SET KaynnitJakso = (SELECT COALESCE(SUM(p.Kaynnit), 0) FROM "
           "KAYNTIPAIVA p WHERE p.AsNo = KAYNTIVIIM.AsNo AND p.Pvm >= %1 AND p.Pvm <= "
           "KAYNTIVIIM.Pvm) WHERE AsNo = %2.TapAsiNro"_s.arg(spanStart(u"KAYNTIVIIM.Pvm"_s, pg), r);
}

// Statements that add the row `r` to the summaries. A customer's first row of a month (at a
// place, and at any place) makes one visitor more; the test for it runs before the row is
// counted in KAYNTIKUU.
QStringList addRow(const QString& r, bool pg)
{
    const Groups g = groupsOf(r, pg);
    const QString visitor = u"TRIM(%1) <> ''"_s.arg(g.customer);
    const QString monthOf = u"Kuu = %1 AND AsNo = %2"_s.arg(g.month, g.customer);
    const QString greatest = pg ? u"GREATEST"_s : u"max"_s;
    return {
        u"INSERT INTO KAYNTITUNTI (Pvm, Tunti, Paikka, Kaynnit, Rivit) VALUES (%1, %2, %3, "
        "%4, 1) ON CONFLICT (Pvm, Tunti, Paikka) DO UPDATE SET Kaynnit = KAYNTITUNTI.Kaynnit "
        "+ excluded.Kaynnit, Rivit = KAYNTITUNTI.Rivit + 1"_s.arg(g.day, g.hour, g.place, g.visits),
        u"INSERT INTO KAVIJATPAIKKA (Kuu, Paikka, Kavijat) SELECT %1, %2, 1 WHERE %3 AND NOT "
        "EXISTS (SELECT 1 FROM KAYNTIKUU WHERE %4 AND Paikka = %2) ON CONFLICT (Kuu, Paikka) "
        "DO UPDATE SET Kavijat = KAVIJATPAIKKA.Kavijat + 1"_s.arg(g.month, g.place, visitor,
                                                                  monthOf),
        u"INSERT INTO KAVIJAT (Kuu, Kavijat) SELECT %1, 1 WHERE %2 AND NOT EXISTS (SELECT 1 "
        "FROM KAYNTIKUU WHERE %3) ON CONFLICT (Kuu) DO UPDATE SET Kavijat = KAVIJAT.Kavijat "
        "+ 1"_s.arg(g.month, visitor, monthOf),
        u"INSERT INTO KAYNTIKUU (Kuu, AsNo, Paikka, Kaynnit, Rivit) VALUES (%1, %2, %3, %4, 1) "
        "ON CONFLICT (Kuu, AsNo, Paikka) DO UPDATE SET Kaynnit = KAYNTIKUU.Kaynnit + "
        "excluded.Kaynnit, Rivit = KAYNTIKUU.Rivit + 1"_s.arg(g.month, g.customer, g.place,
                                                              g.visits),
        u"INSERT INTO KAYNTIPAIVA (AsNo, Pvm, Paikka, Kaynnit, Rivit, Viimeisin) SELECT "
        "%1.TapAsiNro, %2, %3, %4, 1, %1.TapAika WHERE %1.TapAsiNro IS NOT NULL ON CONFLICT "
        "(AsNo, Pvm, Paikka) DO UPDATE SET Kaynnit = KAYNTIPAIVA.Kaynnit + excluded.Kaynnit, "
        "Rivit = KAYNTIPAIVA.Rivit + 1, Viimeisin = %5(KAYNTIPAIVA.Viimeisin, "
        "excluded.Viimeisin)"_s.arg(r, g.day, g.place, g.visits, greatest),
        u"INSERT INTO KAYNTIVIIM (AsNo, Pvm) SELECT %1.TapAsiNro, %2 WHERE %1.TapAsiNro IS NOT "
        "NULL ON CONFLICT (AsNo) DO UPDATE SET Pvm = excluded.Pvm WHERE excluded.Pvm > "
        "KAYNTIVIIM.Pvm"_s.arg(r, g.day),
        countedSpan(r, pg)};
}

// Statements that take the row `r` away from the summaries: a customer's last row of a month
// (at a place, at any place) takes one visitor away once KAYNTIKUU has lost it.
QStringList removeRow(const QString& r, bool pg)
{
    const Groups g = groupsOf(r, pg);
    const QString visitor = u"TRIM(%1) <> ''"_s.arg(g.customer);
    const QString hourKey =
        u"Pvm = %1 AND Tunti = %2 AND Paikka = %3"_s.arg(g.day, g.hour, g.place);
    const QString monthOf = u"Kuu = %1 AND AsNo = %2"_s.arg(g.month, g.customer);
    const QString monthKey = monthOf + u" AND Paikka = %1"_s.arg(g.place);
    const Groups t = groupsOf(u"t"_s, pg);
    const QString dayKey =
        u"AsNo = %1.TapAsiNro AND Pvm = %2 AND Paikka = %3"_s.arg(r, g.day, g.place);
    return {u"UPDATE KAYNTITUNTI SET Kaynnit = Kaynnit - %1, Rivit = Rivit - 1 WHERE %2"_s.arg(
                g.visits, hourKey),
            u"DELETE FROM KAYNTITUNTI WHERE %1 AND Rivit <= 0"_s.arg(hourKey),
            u"UPDATE KAYNTIKUU SET Kaynnit = Kaynnit - %1, Rivit = Rivit - 1 WHERE %2"_s.arg(
                g.visits, monthKey),
            u"DELETE FROM KAYNTIKUU WHERE %1 AND Rivit <= 0"_s.arg(monthKey),
            u"UPDATE KAVIJATPAIKKA SET Kavijat = Kavijat - 1 WHERE Kuu = %1 AND Paikka = %2 AND %3 "
            "AND NOT EXISTS (SELECT 1 FROM KAYNTIKUU WHERE %4)"_s.arg(g.month, g.place, visitor,
                                                                      monthKey),
            u"DELETE FROM KAVIJATPAIKKA WHERE Kuu = %1 AND Paikka = %2 AND Kavijat <= 0"_s.arg(
                g.month, g.place),
            u"UPDATE KAVIJAT SET Kavijat = Kavijat - 1 WHERE Kuu = %1 AND %2 AND NOT EXISTS "
            "(SELECT 1 FROM KAYNTIKUU WHERE %3)"_s.arg(g.month, visitor, monthOf),
            u"DELETE FROM KAVIJAT WHERE Kuu = %1 AND Kavijat <= 0"_s.arg(g.month),
            // The day's last time is looked up again among the rows left (the trigger runs
            // after the change, so the row that went is no longer among them).
            u"UPDATE KAYNTIPAIVA SET Kaynnit = Kaynnit - %1, Rivit = Rivit - 1, Viimeisin = "
            "COALESCE((SELECT MAX(t.TapAika) FROM TILASTO t WHERE t.TapAsiNro = %2.TapAsiNro "
            "AND %3 = %4 AND %5 = %6), Viimeisin) WHERE %7"_s.arg(g.visits, r, t.day, g.day,
                                                                  t.place, g.place, dayKey),
            u"DELETE FROM KAYNTIPAIVA WHERE %1 AND Rivit <= 0"_s.arg(dayKey),
            u"DELETE FROM KAYNTIVIIM WHERE AsNo = %1.TapAsiNro AND NOT EXISTS (SELECT 1 FROM "
            "KAYNTIPAIVA WHERE AsNo = %1.TapAsiNro)"_s.arg(r),
            u"UPDATE KAYNTIVIIM SET Pvm = (SELECT MAX(Pvm) FROM KAYNTIPAIVA WHERE AsNo = "
            "%1.TapAsiNro) WHERE AsNo = %1.TapAsiNro AND Pvm = %2"_s.arg(r, g.day),
            countedSpan(r, pg)};
}

// PostgreSQL: transactions of two readers may add a customer's first row of a month at once,
// and neither would see the other's row; a lock per customer and month makes the second wait
// for the first to commit (each statement then sees the committed row).
QString lockOf(const QString& r)
{
    const Groups g = groupsOf(r, true);
    return u"PERFORM pg_advisory_xact_lock(hashtext('tilasto_yht' || %1 || '|' || %2))"_s.arg(
        g.month, g.customer);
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

// What the triggers found in place leave to count anew: nothing when they are the current
// ones, the last visits when they are those of the build before the counts of the weeks up to
// the last visit, else every summary.
enum class Missing
{
    Nothing,
    LastVisits,
    All
};

// Creates the triggers where they are not the current ones.
Missing createSqliteTriggers(QSqlDatabase& db)
{
    const auto triggersWith = [&db](const char* text) {
        return scalar(db, u"SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name "
                          "LIKE 'tilasto_yht_%' AND sql LIKE '%"_s +
                              QLatin1String(text) + u"%'"_s)
            .toInt();
    };
    if (triggersWith("KaynnitJakso") == 3)
        return Missing::Nothing;
    const Missing missing = triggersWith("KAYNTIVIIM") == 3 ? Missing::LastVisits : Missing::All;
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
    return missing;
}

Missing createPostgresTriggers(QSqlDatabase& db)
{
    const QString schemaName = scalar(db, u"SELECT current_schema()"_s).toString();
    QStringList present;
    {
        QSqlQuery q(db);
        const QString sql =
            u"SELECT g.tgname FROM pg_trigger g JOIN pg_class c ON c.oid = g.tgrelid WHERE "
            "c.relname = 'tilasto' AND c.relnamespace = current_schema()::regnamespace AND "
            "g.tgname IN ('tilasto_yht', 'tilasto_yht_tyhj')"_s;
        if (!q.exec(sql))
            sqlutil::raise(q.lastError(), sql);
        while (q.next())
            present << q.value(0).toString();
    }
    // A function of an earlier build keeps fewer summaries: those it left out are filled anew.
    const auto functionWith = [&db](const char* text) {
        return scalar(db, u"SELECT COUNT(*) FROM pg_proc WHERE proname = 'tilasto_yht' AND "
                          "pronamespace = current_schema()::regnamespace AND prosrc LIKE '%"_s +
                              QLatin1String(text) + u"%'"_s)
                   .toInt() > 0;
    };
    const Missing missing = functionWith("KaynnitJakso") ? Missing::Nothing
                            : functionWith("KAYNTIVIIM") ? Missing::LastVisits
                                                         : Missing::All;
    // The function is written again every time: the same text changes nothing, and a database
    // moved to another schema gets its search_path right.
    const QString path = u"\"%1\", pg_temp"_s.arg(QString(schemaName).replace(u'"', u"\"\""_s));
    run(db,
        u"CREATE OR REPLACE FUNCTION tilasto_yht() RETURNS trigger LANGUAGE plpgsql "
        "SECURITY DEFINER SET search_path = %1 AS $f$\n"
        "BEGIN\n"
        "  IF TG_OP IN ('DELETE', 'UPDATE') THEN\n  %2;\n%3  END IF;\n"
        "  IF TG_OP IN ('INSERT', 'UPDATE') THEN\n  %4;\n%5  END IF;\n"
        "  RETURN NULL;\n"
        "END\n$f$"_s.arg(path, lockOf(u"OLD"_s), statements(removeRow(u"OLD"_s, true), u";\n"_s),
                         lockOf(u"NEW"_s), statements(addRow(u"NEW"_s, true), u";\n"_s)));
    run(db, u"CREATE OR REPLACE FUNCTION tilasto_yht_tyhj() RETURNS trigger LANGUAGE plpgsql "
            "SECURITY DEFINER SET search_path = %1 AS $f$\n"
            "BEGIN\n  DELETE FROM KAYNTITUNTI;\n  DELETE FROM KAYNTIKUU;\n  DELETE FROM KAVIJAT;\n"
            "  DELETE FROM KAVIJATPAIKKA;\n  DELETE FROM KAYNTIPAIVA;\n  DELETE FROM KAYNTIVIIM;\n"
            "  RETURN NULL;\nEND\n$f$"_s.arg(path));
    // Nobody but the owner calls them directly.
    run(db, u"REVOKE ALL ON FUNCTION tilasto_yht() FROM PUBLIC"_s);
    run(db, u"REVOKE ALL ON FUNCTION tilasto_yht_tyhj() FROM PUBLIC"_s);
    if (present.size() == 2)
        return missing;
    for (const QString& name : present)
        run(db, u"DROP TRIGGER %1 ON TILASTO"_s.arg(name));
    run(db, u"CREATE TRIGGER tilasto_yht AFTER INSERT OR DELETE OR UPDATE OF %1 ON TILASTO FOR "
            "EACH ROW EXECUTE FUNCTION tilasto_yht()"_s.arg(kCounted));
    run(db, u"CREATE TRIGGER tilasto_yht_tyhj AFTER TRUNCATE ON TILASTO FOR EACH STATEMENT "
            "EXECUTE FUNCTION tilasto_yht_tyhj()"_s);
    return Missing::All;
}

void fillLastVisits(QSqlDatabase& db, bool pg)
{
    run(db, u"DELETE FROM KAYNTIVIIM"_s);
    run(db, u"INSERT INTO KAYNTIVIIM (AsNo, Pvm, KaynnitJakso) SELECT v.AsNo, v.Pvm, "
            "SUM(p.Kaynnit) FROM (SELECT AsNo, MAX(Pvm) AS Pvm FROM KAYNTIPAIVA GROUP BY AsNo) v "
            "JOIN KAYNTIPAIVA p ON p.AsNo = v.AsNo AND p.Pvm >= %1 AND p.Pvm <= v.Pvm GROUP BY "
            "v.AsNo, v.Pvm"_s.arg(spanStart(u"v.Pvm"_s, pg)));
}

void fill(QSqlDatabase& db, bool pg)
{
    const Groups g = groupsOf(u"t"_s, pg);
    for (const char* table :
         {"KAYNTITUNTI", "KAYNTIKUU", "KAVIJAT", "KAVIJATPAIKKA", "KAYNTIPAIVA"})
        run(db, u"DELETE FROM %1"_s.arg(QLatin1String(table)));
    run(db, u"INSERT INTO KAYNTITUNTI (Pvm, Tunti, Paikka, Kaynnit, Rivit) SELECT %1, %2, %3, "
            "SUM(%4), COUNT(*) FROM TILASTO t GROUP BY %1, %2, %3"_s.arg(g.day, g.hour, g.place,
                                                                         g.visits));
    run(db, u"INSERT INTO KAYNTIKUU (Kuu, AsNo, Paikka, Kaynnit, Rivit) SELECT %1, %2, %3, "
            "SUM(%4), COUNT(*) FROM TILASTO t GROUP BY %1, %2, %3"_s.arg(g.month, g.customer,
                                                                         g.place, g.visits));
    run(db, u"INSERT INTO KAVIJATPAIKKA (Kuu, Paikka, Kavijat) SELECT Kuu, Paikka, COUNT(*) FROM "
            "KAYNTIKUU WHERE TRIM(AsNo) <> '' GROUP BY Kuu, Paikka"_s);
    run(db, u"INSERT INTO KAVIJAT (Kuu, Kavijat) SELECT Kuu, COUNT(DISTINCT AsNo) FROM KAYNTIKUU "
            "WHERE TRIM(AsNo) <> '' GROUP BY Kuu"_s);
    run(db, u"INSERT INTO KAYNTIPAIVA (AsNo, Pvm, Paikka, Kaynnit, Rivit, Viimeisin) SELECT "
            "t.TapAsiNro, %1, %2, SUM(%3), COUNT(*), MAX(t.TapAika) FROM TILASTO t WHERE "
            "t.TapAsiNro IS NOT NULL GROUP BY t.TapAsiNro, %1, %2"_s.arg(g.day, g.place, g.visits));
    fillLastVisits(db, pg);
}

} // namespace

void install(TDbEng& eng)
{
    QSqlDatabase db = eng.Database();
    const bool pg = eng.IsPostgres();
    const Missing missing = pg ? createPostgresTriggers(db) : createSqliteTriggers(db);
    if (missing == Missing::Nothing)
        return;
    // The last-visit index of an earlier build, which the one with the counts replaces.
    run(db, u"DROP INDEX IF EXISTS kayntiviim_pvm"_s);
    // Rows written before the triggers were there are counted now, in the same transaction.
    if (missing == Missing::All)
        fill(db, pg);
    else
        fillLastVisits(db, pg);
}

void refill(TDbEng& eng)
{
    QSqlDatabase db = eng.Database();
    fill(db, eng.IsPostgres());
}

void pause(TDbEng& eng)
{
    QSqlDatabase db = eng.Database();
    if (eng.IsPostgres()) {
        run(db, u"ALTER TABLE TILASTO DISABLE TRIGGER tilasto_yht"_s);
        return;
    }
    run(db, u"DROP TRIGGER IF EXISTS tilasto_yht_ins"_s);
    run(db, u"DROP TRIGGER IF EXISTS tilasto_yht_del"_s);
    run(db, u"DROP TRIGGER IF EXISTS tilasto_yht_upd"_s);
}

void resume(TDbEng& eng)
{
    QSqlDatabase db = eng.Database();
    if (eng.IsPostgres())
        run(db, u"ALTER TABLE TILASTO ENABLE TRIGGER tilasto_yht"_s);
    else
        createSqliteTriggers(db);
    fill(db, eng.IsPostgres());
}

} // namespace visitsummary
