#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TDbEng;

// The schema catalog: every table, field, size, required flag and index of the data store.
// DDL for both engines is generated from it, and the table layer takes every identifier it puts
// into SQL from here. Names are matched without regard to case ("Asno" = "AsNo",
// "PostiNro" = "POSTINRO").
namespace schema {

enum class FieldType
{
    String,   // VARCHAR(size), bytewise order ("C" collation on PostgreSQL)
    SmallInt, // 16-bit signed
    Integer,  // 32-bit signed
    Float,    // 64-bit double
    Boolean,
    Date,
    Time,
    DateTime,
    Memo,          // unbounded text
    FormattedMemo, // unbounded text; plain text is stored
};

enum class Dialect
{
    Sqlite,
    Postgres
};

struct FieldDef
{
    QString name;
    FieldType type = FieldType::String;
    int size = 0;          // characters, String only (twins: the size of their source)
    bool required = false; // NOT NULL, and for text a non-empty check
    bool hidden = false;   // twin columns and the surrogate key: never among a table's fields
    QString twinOf;        // for a folded twin: the name of the field it folds
    bool surrogate = false;
    // A text column of a table that only other programs write: they may leave it null, which
    // reads as the empty text.
    bool nullText = false;
    // A number column's value for rows that leave it out (SQL DEFAULT, and a new row of the
    // table layer); empty: none.
    QString defaultNumber;

    bool isText() const
    {
        return type == FieldType::String || type == FieldType::Memo ||
               type == FieldType::FormattedMemo;
    }
    // Whether the column can hold null: this program stores '' for a text without value, so only
    // optional non-text columns and the text columns other programs write can.
    bool nullable() const
    {
        if (surrogate)
            return false;
        return isText() ? nullText : !required;
    }
};

struct IndexDef
{
    QString name;       // logical name the Parts choose it by ("FF$PRIMARY"); may be empty
    QStringList fields; // key fields as the Parts name them
    bool unique = false;
    bool primary = false; // the primary key
    QString physical;     // physical name in the database (carries the table's name)
};

struct TableDef
{
    QString name;
    QList<FieldDef> fields;  // declared order; hidden twins/surrogate after the declared ones
    QStringList primaryKey;  // the surrogate's name for a table without its own key
    QList<IndexDef> indexes; // the primary key first
    // Written only by other programs of the family: their text columns accept null.
    bool foreignWritten = false;
    // PostgreSQL: percent of each page that inserts fill, the rest kept for updated rows so
    // that an update stays on its page and writes no index entry. 0: the server's default.
    int fillFactor = 0;

    // Field by name (any case); nullptr when absent.
    const FieldDef* field(const QString& name) const;
    int fieldIndex(const QString& name) const; // -1 when absent
    // The declared (visible) fields only, in order.
    QList<FieldDef> visibleFields() const;
    // The folded twin of `field`, or nullptr when the field has none.
    const FieldDef* twinFor(const QString& field) const;
    // Index by its logical name (any case); nullptr when absent.
    const IndexDef* indexByName(const QString& name) const;
    // The index whose leading fields are exactly `fields` in this order; the shortest such
    // index wins, the primary key first among equals. nullptr when none.
    const IndexDef* indexByFields(const QStringList& fields) const;
    // Columns an index orders by on disk: for each key field its twin (when it has one) and the
    // field itself, then the primary-key fields not already present (the tie-breaker).
    QStringList orderColumns(const IndexDef& index) const;
};

// Version recorded in the database by createSchema/upgradeSchema.
// 2: the text columns of the tables other programs write accept null.
// 3: the send ledger (EMAILAJO, EMAILAJOOS).
// 4: an address list row, and the ledger's row of it, keep the customer it was built from
//    (EMAILOS.AsNo, EMAILAJOOS.AsNo).
// 5: the marketing consent history (ASMARKLUPA) and the suppression list (ESTOLISTA).
// 6: the customer search index (db/searchindex: FTS5 table and triggers, pg_trgm indexes).
// 7: a template says whether it is marketing (EMAIL.Markkinointi, default 1).
// 8: visit summaries kept by triggers on TILASTO (KAYNTITUNTI, KAYNTIKUU, KAVIJAT, KAVIJATPAIKKA,
//    KAYNTIPAIVA, KAYNTIVIIM).
// 9: the erasure log (POISTOLOKI).
// 10: a customer's visits of the 26 weeks up to the last visit (KAYNTIVIIM.KaynnitJakso).
constexpr int CurrentVersion = 10;

// Every table of the data store.
const QList<TableDef>& tables();
// Table by name (any case); nullptr when the catalog has no such table.
const TableDef* findTable(const QString& name);
// Name of the folded twin column of `field` ("AsNimi" -> "AsNimi_Fold").
QString twinName(const QString& field);

// DDL, in order: every CREATE TABLE, then every CREATE INDEX, then the version table.
// Idempotent forms (IF NOT EXISTS). Never written by hand elsewhere.
QStringList createTableStatements(const TableDef& table, Dialect dialect);
QStringList createIndexStatements(const TableDef& table, Dialect dialect);
QStringList ddl(Dialect dialect);
// SQL type of one field on one engine, with collation, NOT NULL, default and check.
QString columnDefinition(const FieldDef& field, Dialect dialect);

// Creates what is missing (tables, columns, indexes, the version row), lets the text columns of
// the tables other programs write accept null, and recomputes every twin column (rows written
// by other programs may carry none or a stale one). Running it on a current schema changes
// nothing. Raises EDatabaseError. Returns the number of rows whose twins were rewritten.
qint64 createSchema(TDbEng& db);
// The same as createSchema on an existing database: adds missing tables, columns and indexes
// without losing rows, recomputes twins and records CurrentVersion. Returns twin rows written.
qint64 upgradeSchema(TDbEng& db);
// Recomputes every twin column of every table (all rows) with UpperCaseFin; writes only rows
// whose twin differs. Returns the number of rows written.
qint64 recomputeTwins(TDbEng& db);
// The version the database records; 0 when it has no version table (never initialised).
int storedVersion(TDbEng& db);

} // namespace schema
