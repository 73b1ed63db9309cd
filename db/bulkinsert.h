#pragma once

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <memory>

class TDbEng;
namespace schema {
struct TableDef;
}

// Many new rows into one table at once (set-up and demo data): rows are buffered and written as
// multi-row INSERT statements with bound values, so a million rows cost a few thousand round
// trips. Values are converted and cut to size as the table object does, and the folded twin
// columns are filled from their fields. Transactions are the caller's: begin one on the
// connection, Add and Flush, commit.
//
//   TBulkInsert customers(db, "ASIAKAS");
//   customers.Add({PadAsNo("1"), "A", "Kärkkäinen Aino", ...}); // visible fields, declared order
//   customers.Flush();
//
// Failures (a required field empty, a duplicate key, a driver error) raise EDatabaseError.
class TBulkInsert
{
public:
    // `rowsPerStatement` 0 chooses a size that keeps the bound values well under both engines'
    // limits.
    TBulkInsert(TDbEng& db, const QString& tableName, int rowsPerStatement = 0);
    ~TBulkInsert();
    TBulkInsert(const TBulkInsert&) = delete;
    TBulkInsert& operator=(const TBulkInsert&) = delete;

    // One row: a value for each visible field of the table in declared order (fewer values: the
    // rest are empty). Typed values as TField::SetValue takes them; QVariant() is "no value".
    // Writes when a statement's worth of rows is buffered.
    void Add(const QVariantList& values);
    // Writes what is buffered.
    void Flush();
    // Rows written so far.
    qint64 Written() const { return m_written; }
    const schema::TableDef& Def() const { return *m_def; }

private:
    QString statement(int rows) const;
    void write(int rows);

    TDbEng& m_db;
    const schema::TableDef* m_def = nullptr;
    QList<int> m_columns;    // stored columns written (every one but a surrogate key)
    QList<int> m_visible;    // visible field -> column
    QList<int> m_twinSource; // per written column: the column its twin folds, or -1
    int m_rowsPerStatement = 1;
    QVariantList m_buffer; // raw values, m_columns.size() per row
    int m_buffered = 0;
    qint64 m_written = 0;
    std::unique_ptr<QSqlQuery> m_full; // prepared for m_rowsPerStatement rows
};
