#include "db/searchindex.h"

#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/sqlutil.h"
#include "db/transaction.h"

#include <QSqlDatabase>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace searchindex {

namespace {

// Characters after which a word starts, and those a phone number may carry between its digits.
const QString kWordBreaks = u" -.@"_s;
const QString kPhoneMarks = u" -+()/."_s;

void run(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        sqlutil::raise(q.lastError(), sql);
}

qint64 number(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        sqlutil::raise(q.lastError(), sql);
    return q.value(0).toLongLong();
}

// SQLite expressions over a row prefix ("new.", "").
QString sqliteFold(const QString& column)
{
    return u"replace(replace(replace(upper(trim(coalesce(%1, ''))), 'ä', 'Ä'), 'å', 'Å'), "
           "'ö', 'Ö')"_s.arg(column);
}

QString marked(const QString& folded, const QString& chr)
{
    QString s = folded;
    for (const QChar c : kWordBreaks)
        s = u"replace(%1, '%2', '%2' || %3(2))"_s.arg(s, c, chr);
    return u"%1(1) || %1(2) || %2 || %1(3)"_s.arg(chr, s);
}

QString phone(const QString& column, const QString& digits, const QString& chr)
{
    const QString raw = u"trim(coalesce(%1, ''))"_s.arg(column);
    return u"%1(1) || (CASE WHEN %2 LIKE '+358%' THEN substr(%3, 4) WHEN %3 LIKE '0%' THEN "
           "substr(%3, 2) ELSE %3 END) || %1(3)"_s.arg(chr, raw, digits);
}

QString sqliteDigits(const QString& column)
{
    QString s = u"trim(coalesce(%1, ''))"_s.arg(column);
    for (const QChar c : kPhoneMarks)
        s = u"replace(%1, '%2', '')"_s.arg(s, c);
    return s;
}

struct Texts
{
    QString text;
    QString starts;
    QString phones;
};

Texts sqliteTexts(const QString& prefix)
{
    QStringList text;
    QStringList starts;
    for (const QString& c : searchedColumns()) {
        text << sqliteFold(prefix + c);
        starts << marked(sqliteFold(prefix + c), u"char"_s);
    }
    QStringList phones;
    for (const char* c : {"PuhNo", "MatkaPuh"}) {
        const QString col = prefix + QString::fromLatin1(c);
        phones << phone(col, sqliteDigits(col), u"char"_s);
    }
    return {text.join(u" || ' ' || "_s), starts.join(u" || ' ' || "_s),
            phones.join(u" || ' ' || "_s)};
}

// Name keys lie below 2^36, so a key shifted above RowBits stays a positive 64-bit rowid.
constexpr qint64 kKeySpan = qint64(1) << 36;

// The index rowid of the ASIAKAS row `prefix` ("new.", "old.", "ASIAKAS."), its name's key
// being in NameTable already.
QString sqliteRowid(const QString& prefix)
{
    const QString r = prefix + u"rowid"_s;
    return u"(CASE WHEN %1 BETWEEN 0 AND %2 THEN ((SELECT Avain FROM %3 WHERE Nimi = %4) << %5) "
           "| %1 WHEN %1 > %2 THEN -%1 ELSE %1 END)"_s.arg(r)
               .arg(RowMask)
               .arg(NameTable, sqliteNameFold(prefix + u"AsNimi"_s))
               .arg(RowBits);
}

QString sqliteIndexRow(const QString& prefix)
{
    const Texts t = sqliteTexts(prefix);
    return u"INSERT INTO %1 (rowid, teksti, alut, puhelin) VALUES (%2, %3, %4, %5);"_s.arg(
        FtsTable, sqliteRowid(prefix), t.text, t.starts, t.phones);
}

// A new name takes the midpoint of its neighbours' keys; with no gap left it ties with one.
QString sqliteCountName(const QString& prefix)
{
    const QString name = sqliteNameFold(prefix + u"AsNimi"_s);
    return u"INSERT INTO %1 (Nimi, Avain, Lkm) VALUES (%2, (coalesce((SELECT Avain FROM %1 "
           "WHERE Nimi < %2 ORDER BY Nimi DESC LIMIT 1), 0) + coalesce((SELECT Avain FROM %1 "
           "WHERE Nimi > %2 ORDER BY Nimi LIMIT 1), %3)) / 2, 1) ON CONFLICT (Nimi) DO UPDATE "
           "SET Lkm = Lkm + 1;"_s.arg(NameTable, name)
               .arg(kKeySpan);
}

// The row's index entry goes first, while its name's key is still there to find it by.
QString sqliteUnindex(const QString& prefix)
{
    const QString name = sqliteNameFold(prefix + u"AsNimi"_s);
    return u"DELETE FROM %1 WHERE rowid = %2; UPDATE %3 SET Lkm = Lkm - 1 WHERE Nimi = %4; "
           "DELETE FROM %3 WHERE Nimi = %4 AND Lkm <= 0;"_s.arg(FtsTable, sqliteRowid(prefix),
                                                                NameTable, name);
}

struct SqliteObject
{
    QString type;
    QString name;
    QString sql;
};

// Every object of the index as this program creates it; an existing one of another text is of
// an older shape.
QList<SqliteObject> sqliteObjects()
{
    const QString fts = FtsTable;
    const QString names = NameTable;
    const QString insert = sqliteCountName(u"new."_s) + u' ' + sqliteIndexRow(u"new."_s);
    return {
        {u"table"_s, fts,
         u"CREATE VIRTUAL TABLE %1 USING fts5(teksti, alut, puhelin, tokenize = 'trigram "
         "case_sensitive 1')"_s.arg(fts)},
        {u"table"_s, names,
         u"CREATE TABLE %1 (Nimi TEXT PRIMARY KEY, Avain INTEGER NOT NULL, Lkm INTEGER NOT "
         "NULL) WITHOUT ROWID"_s.arg(names)},
        {u"trigger"_s, fts + u"_LISAYS"_s,
         u"CREATE TRIGGER %1_LISAYS AFTER INSERT ON ASIAKAS BEGIN %2 END"_s.arg(fts, insert)},
        {u"trigger"_s, fts + u"_POISTO"_s,
         u"CREATE TRIGGER %1_POISTO AFTER DELETE ON ASIAKAS BEGIN %2 END"_s.arg(
             fts, sqliteUnindex(u"old."_s))},
        {u"trigger"_s, fts + u"_MUUTOS"_s,
         u"CREATE TRIGGER %1_MUUTOS AFTER UPDATE ON ASIAKAS BEGIN %2 %3 END"_s.arg(
             fts, sqliteUnindex(u"old."_s), insert)},
    };
}

// The names and the index rows of every customer, into empty tables: keys spread evenly over the
// key span in name order, leaving room for the names inserted later.
void sqliteFill(QSqlDatabase& db)
{
    const QString fold = sqliteNameFold(u"AsNimi"_s);
    const qint64 distinct = number(db, u"SELECT COUNT(DISTINCT %1) FROM ASIAKAS"_s.arg(fold));
    run(db,
        u"INSERT INTO %1 (Nimi, Avain, Lkm) SELECT Nimi, ROW_NUMBER() OVER (ORDER BY Nimi) * "
        "%2, Lkm FROM (SELECT %3 AS Nimi, COUNT(*) AS Lkm FROM ASIAKAS GROUP BY 1)"_s.arg(NameTable)
            .arg(kKeySpan / (distinct + 1))
            .arg(fold));
    const Texts t = sqliteTexts(u"ASIAKAS."_s);
    run(db, u"INSERT INTO %1 (rowid, teksti, alut, puhelin) SELECT %2, %3, %4, %5 FROM "
            "ASIAKAS"_s.arg(FtsTable, sqliteRowid(u"ASIAKAS."_s), t.text, t.starts, t.phones));
    // One segment: a search merges fewer doclists.
    run(db, u"INSERT INTO %1 (%1) VALUES ('optimize')"_s.arg(FtsTable));
}

void ensureSqlite(TDbEng& eng)
{
    QSqlDatabase db = eng.Database();
    TDbTransaction tx(eng);
    const QList<SqliteObject> objects = sqliteObjects();
    bool current = true;
    for (const SqliteObject& o : objects) {
        QSqlQuery q(db);
        const QString sql = u"SELECT sql FROM sqlite_master WHERE type = ? AND name = ?"_s;
        q.prepare(sql);
        q.addBindValue(o.type);
        q.addBindValue(o.name);
        if (!q.exec())
            sqlutil::raise(q.lastError(), sql);
        current = current && q.next() && q.value(0).toString() == o.sql;
    }
    // Rows the triggers never saw: a register copied in without them.
    if (current)
        current = number(db, u"SELECT (SELECT COUNT(*) FROM ASIAKAS) = (SELECT COUNT(*) FROM %1) "
                             "AND (SELECT COUNT(*) FROM ASIAKAS) = (SELECT coalesce(SUM(Lkm), 0) "
                             "FROM %2)"_s.arg(FtsTable, NameTable)) != 0;
    if (!current) {
        // An older shape, triggers dropped for a bulk load, or rows missing: everything is made
        // again (dropping the table is far quicker than deleting its rows one by one).
        for (const SqliteObject& o : objects)
            run(db, u"DROP %1 IF EXISTS %2"_s.arg(o.type.toUpper(), o.name));
        for (const SqliteObject& o : objects)
            run(db, o.sql);
        sqliteFill(db);
    }
    tx.Commit();
}

QString pgCall(const char* function, const QString& alias, const QStringList& columns)
{
    QStringList args;
    for (const QString& c : columns)
        args << (alias.isEmpty() ? c : alias + u'.' + c);
    return u"%1(%2)"_s.arg(QString::fromLatin1(function), args.join(u", "_s));
}

const QStringList& phoneColumns()
{
    static const QStringList c{u"PuhNo"_s, u"MatkaPuh"_s};
    return c;
}

const char* const kPgIndexes[] = {"ASIAKAS_HAKU_TEKSTI", "ASIAKAS_HAKU_ALUT",
                                  "ASIAKAS_HAKU_PUHELIN", "ASIAKAS_HAKU_JARJESTYS",
                                  "ASIAKAS_HAKU_KENTAT"};

void dropPgIndexes(QSqlDatabase& db)
{
    for (const char* index : kPgIndexes)
        run(db, u"DROP INDEX IF EXISTS %1"_s.arg(QString::fromLatin1(index)));
}

bool pgExtension(QSqlDatabase& db)
{
    return number(db, u"SELECT COUNT(*) FROM pg_extension WHERE extname = 'pg_trgm'"_s) > 0;
}

void ensurePostgres(TDbEng& eng)
{
    QSqlDatabase db = eng.Database();
    if (!pgExtension(db)) {
        // A role that may not create it leaves the search to scan; init tells the administrator.
        QSqlQuery q(db);
        q.exec(u"CREATE EXTENSION IF NOT EXISTS pg_trgm"_s);
    }
    TDbTransaction tx(eng);
    const QString fold = u"translate(upper(btrim(coalesce($1, '')) COLLATE \"C\"), 'äåö', 'ÄÅÖ')"_s;
    run(db, u"CREATE OR REPLACE FUNCTION tavolin_fold(text) RETURNS text LANGUAGE sql IMMUTABLE "
            "PARALLEL SAFE AS $f$ SELECT %1 $f$"_s.arg(fold));
    run(db, u"CREATE OR REPLACE FUNCTION tavolin_alut(text) RETURNS text LANGUAGE sql IMMUTABLE "
            "PARALLEL SAFE AS $f$ SELECT %1 $f$"_s.arg(marked(u"tavolin_fold($1)"_s, u"chr"_s)));
    QString digits = u"btrim(coalesce($1, ''))"_s;
    digits = u"regexp_replace(%1, '[ +()./-]', '', 'g')"_s.arg(digits);
    run(db, u"CREATE OR REPLACE FUNCTION tavolin_puhelin(text) RETURNS text LANGUAGE sql "
            "IMMUTABLE PARALLEL SAFE AS $f$ SELECT %1 $f$"_s.arg(phone(u"$1"_s, digits, u"chr"_s)));
    QStringList params;
    QStringList text;
    QStringList starts;
    for (int i = 1; i <= searchedColumns().size(); ++i) {
        params << u"text"_s;
        text << u"tavolin_fold($%1)"_s.arg(i);
        starts << u"tavolin_alut($%1)"_s.arg(i);
    }
    run(db, u"CREATE OR REPLACE FUNCTION tavolin_haku_teksti(%1) RETURNS text LANGUAGE sql "
            "IMMUTABLE PARALLEL SAFE AS $f$ SELECT %2 $f$"_s.arg(params.join(u", "_s),
                                                                 text.join(u" || ' ' || "_s)));
    run(db, u"CREATE OR REPLACE FUNCTION tavolin_haku_alut(%1) RETURNS text LANGUAGE sql "
            "IMMUTABLE PARALLEL SAFE AS $f$ SELECT %2 $f$"_s.arg(params.join(u", "_s),
                                                                 starts.join(u" || ' ' || "_s)));
    run(db, u"CREATE OR REPLACE FUNCTION tavolin_haku_puhelin(text, text) RETURNS text "
            "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT tavolin_puhelin($1) || ' ' || "
            "tavolin_puhelin($2) $f$"_s);
    // Whole fields and whole numbers, marked as in the texts, as 32-bit digests (md5, the same on
    // every server version): a whole field is then found by equality instead of by testing
    // every row that holds the word somewhere.
    run(db, u"CREATE OR REPLACE FUNCTION tavolin_tiiviste(text) RETURNS integer LANGUAGE sql "
            "IMMUTABLE PARALLEL SAFE AS $f$ SELECT ('x' || left(md5($1), 8))::bit(32)::integer "
            "$f$"_s);
    QStringList fields;
    for (int i = 1; i <= searchedColumns().size(); ++i)
        fields << u"tavolin_tiiviste(tavolin_alut($%1))"_s.arg(i);
    run(db, u"CREATE OR REPLACE FUNCTION tavolin_haku_kentat(%1, text, text) RETURNS integer[] "
            "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT ARRAY[%2, "
            "tavolin_tiiviste(tavolin_puhelin($%3)), tavolin_tiiviste(tavolin_puhelin($%4))] "
            "$f$"_s.arg(params.join(u", "_s), fields.join(u", "_s))
                .arg(searchedColumns().size() + 1)
                .arg(searchedColumns().size() + 2));
    // The texts are kept in a table of their own, so a search reads them instead of computing
    // them again for every candidate row, with a copy of the name order's columns so that
    // candidates are ordered without reading ASIAKAS; the trigger keeps it whoever writes
    // ASIAKAS. A table of an older shape (without the order) is built again.
    if (number(db, u"SELECT COUNT(*) FROM information_schema.tables WHERE table_name = "
                   "'asiakas_haku' AND table_schema = current_schema()"_s) > 0 &&
        number(db, u"SELECT COUNT(*) FROM information_schema.columns WHERE table_name = "
                   "'asiakas_haku' AND table_schema = current_schema() AND column_name = "
                   "'kentat'"_s) == 0)
        run(db, u"DROP TABLE %1"_s.arg(FtsTable));
    run(db, u"CREATE TABLE IF NOT EXISTS %1 (AsNo VARCHAR(15) COLLATE \"C\" PRIMARY KEY, "
            "teksti TEXT NOT NULL, alut TEXT NOT NULL, puhelin TEXT NOT NULL, "
            "kentat INTEGER[] NOT NULL, nimi_fold TEXT COLLATE \"C\" NOT NULL, nimi TEXT COLLATE "
            "\"C\" NOT NULL)"_s.arg(FtsTable));
    const QString columns = u"AsNo, teksti, alut, puhelin, kentat, nimi_fold, nimi"_s;
    const QString texts = u"%1, %2, %3, %4, r.AsNimi_Fold, r.AsNimi"_s.arg(
        pgText(u"r"_s), pgStarts(u"r"_s), pgPhones(u"r"_s),
        pgCall("tavolin_haku_kentat", u"r"_s, searchedColumns() + phoneColumns()));
    run(db, u"CREATE OR REPLACE FUNCTION tavolin_asiakas_haku() RETURNS trigger LANGUAGE plpgsql "
            "AS $f$ DECLARE r record; BEGIN "
            "IF TG_OP = 'TRUNCATE' THEN TRUNCATE %1; RETURN NULL; END IF; "
            "IF TG_OP <> 'INSERT' THEN DELETE FROM %1 WHERE AsNo = OLD.AsNo; END IF; "
            "IF TG_OP <> 'DELETE' THEN r := NEW; "
            "INSERT INTO %1 (%3) VALUES (r.AsNo, %2) "
            "ON CONFLICT (AsNo) DO UPDATE SET teksti = EXCLUDED.teksti, alut = EXCLUDED.alut, "
            "puhelin = EXCLUDED.puhelin, kentat = EXCLUDED.kentat, nimi_fold = EXCLUDED.nimi_fold, "
            "nimi = EXCLUDED.nimi; "
            "END IF; RETURN NULL; END $f$"_s.arg(FtsTable, texts, columns));
    run(db, u"DROP TRIGGER IF EXISTS asiakas_haku_rivi ON ASIAKAS"_s);
    run(db, u"CREATE TRIGGER asiakas_haku_rivi AFTER INSERT OR UPDATE OR DELETE ON ASIAKAS "
            "FOR EACH ROW EXECUTE FUNCTION tavolin_asiakas_haku()"_s);
    run(db, u"DROP TRIGGER IF EXISTS asiakas_haku_tyhjennys ON ASIAKAS"_s);
    run(db, u"CREATE TRIGGER asiakas_haku_tyhjennys AFTER TRUNCATE ON ASIAKAS "
            "FOR EACH STATEMENT EXECUTE FUNCTION tavolin_asiakas_haku()"_s);
    // Rows the trigger never saw: a new table, or a register written before it. The table is
    // written again in name order, so that a walk along the order and a class of one surname
    // read neighbouring pages; its indexes are built afterwards in one go.
    const qint64 missing = number(
        db, u"SELECT (SELECT COUNT(*) FROM ASIAKAS) - (SELECT COUNT(*) FROM %1)"_s.arg(FtsTable));
    if (missing != 0) {
        dropPgIndexes(db);
        run(db, u"TRUNCATE %1"_s.arg(FtsTable));
        run(db, u"INSERT INTO %1 (%3) SELECT r.AsNo, %2 FROM ASIAKAS r ORDER BY r.AsNimi_Fold, "
                "r.AsNimi, r.AsNo"_s.arg(FtsTable, texts, columns));
        run(db, u"ANALYZE %1"_s.arg(FtsTable));
    }
    run(db,
        u"CREATE INDEX IF NOT EXISTS ASIAKAS_HAKU_JARJESTYS ON %1 (nimi_fold, nimi, AsNo)"_s.arg(
            FtsTable));
    run(db, u"CREATE INDEX IF NOT EXISTS ASIAKAS_HAKU_KENTAT ON %1 USING gin (kentat) "
            "WITH (fastupdate = off)"_s.arg(FtsTable));
    if (pgExtension(db)) {
        // Without the pending list a search never reads entries the index has not merged yet.
        const QString index = u"CREATE INDEX IF NOT EXISTS %1 ON %2 USING gin (%3 gin_trgm_ops) "
                              "WITH (fastupdate = off)"_s;
        run(db, index.arg(u"ASIAKAS_HAKU_TEKSTI"_s, FtsTable, u"teksti"_s));
        run(db, index.arg(u"ASIAKAS_HAKU_ALUT"_s, FtsTable, u"alut"_s));
        run(db, index.arg(u"ASIAKAS_HAKU_PUHELIN"_s, FtsTable, u"puhelin"_s));
        for (int i = 0; i < 3; ++i)
            run(db,
                u"ALTER INDEX %1 SET (fastupdate = off)"_s.arg(QString::fromLatin1(kPgIndexes[i])));
    }
    tx.Commit();
}

} // namespace

QString sqliteNameFold(const QString& column)
{
    // Untrimmed, as the folded twin column is, so that our own rows order as by the twin.
    return u"replace(replace(replace(upper(coalesce(%1, '')), 'ä', 'Ä'), 'å', 'Å'), 'ö', "
           "'Ö')"_s.arg(column);
}

QStringList searchedColumns()
{
    return {u"AsNo"_s,        u"AsNimi"_s,      u"YhteysHenkilo"_s,
            u"KatuOsoite1"_s, u"KatuOsoite2"_s, u"PostiToimiPaikka"_s,
            u"Email1"_s,      u"PuhNo"_s,       u"MatkaPuh"_s};
}

void ensure(TDbEng& db)
{
    if (db.IsPostgres())
        ensurePostgres(db);
    else
        ensureSqlite(db);
}

void suspend(TDbEng& eng)
{
    QSqlDatabase db = eng.Database();
    if (eng.IsPostgres()) {
        run(db, u"DROP TRIGGER IF EXISTS asiakas_haku_rivi ON ASIAKAS"_s);
        run(db, u"DROP TRIGGER IF EXISTS asiakas_haku_tyhjennys ON ASIAKAS"_s);
        dropPgIndexes(db);
        return;
    }
    for (const char* trigger : {"_LISAYS", "_POISTO", "_MUUTOS"})
        run(db, u"DROP TRIGGER IF EXISTS %1%2"_s.arg(FtsTable, QString::fromLatin1(trigger)));
}

bool indexed(TDbEng& eng)
{
    if (!eng.IsPostgres())
        return true;
    QSqlDatabase db = eng.Database();
    return number(db,
                  u"SELECT COUNT(*) FROM pg_indexes WHERE indexname IN "
                  "('asiakas_haku_teksti', 'asiakas_haku_alut', 'asiakas_haku_puhelin')"_s) == 3;
}

QString pgText(const QString& alias)
{
    return pgCall("tavolin_haku_teksti", alias, searchedColumns());
}

QString pgStarts(const QString& alias)
{
    return pgCall("tavolin_haku_alut", alias, searchedColumns());
}

QString pgPhones(const QString& alias)
{
    return pgCall("tavolin_haku_puhelin", alias, phoneColumns());
}

QString markStarts(const QString& folded)
{
    QString out;
    out.reserve(folded.size() + 4);
    out += QChar(2);
    for (const QChar c : folded) {
        out += c;
        if (kWordBreaks.contains(c))
            out += QChar(2);
    }
    return out;
}

QString phoneDigits(const QString& raw)
{
    const QString trimmed = raw.trimmed();
    QString digits;
    for (const QChar c : trimmed) {
        if (!kPhoneMarks.contains(c))
            digits += c;
    }
    if (trimmed.startsWith(u"+358"_s))
        return digits.mid(3);
    if (digits.startsWith(u'0'))
        return digits.mid(1);
    return digits;
}

} // namespace searchindex
