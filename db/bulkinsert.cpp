/*
 * Buffers rows for one schema table and writes them as multi-row INSERT statements with positional
 * parameters. The constructor fixes three things: which fields callers supply (the visible ones),
 * which are written (the non-surrogate ones), and how many rows go in each statement. Add converts
 * and checks a row and writes once a batch fills, and Flush writes what is left. A full-size
 * statement is prepared once and reused, while a shorter one is prepared each time.
 */
#include "db/bulkinsert.h"

#include "components/fold.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/sqlutil.h"
#include "db/valueconv.h"

#include <QStringList>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Bound values per statement. PostgreSQL pays a round trip per statement, so it gets many rows
// (far below its 65535); SQLite has no round trip, and the driver looks up each parameter's name
// in a list as long as the statement's parameters, so it gets short statements.
constexpr int MaxValuesPostgres = 8000;
constexpr int MaxValuesSqlite = 240;
constexpr int MaxRowsPerStatement = 250;

} // namespace

TBulkInsert::TBulkInsert(TDbEng& db, const QString& tableName, int rowsPerStatement) : m_db(db)
{
    m_def = schema::findTable(tableName);
    if (!m_def)
        throw EDatabaseError(EDatabaseError::NoSuchTable,
                             u"Table '%1' does not exist."_s.arg(tableName));
    for (int i = 0; i < m_def->fields.size(); ++i) {
        const schema::FieldDef& f = m_def->fields[i];
        if (!f.hidden)
            m_visible << i;
        if (f.surrogate)
            continue;
        m_columns << i;
        // A twin column is filled from the field it names, upper-cased, instead of from its own
        // value.
        m_twinSource << (f.twinOf.isEmpty() ? -1 : m_def->fieldIndex(f.twinOf));
    }
    const int maxValues =
        db.Dialect() == schema::Dialect::Postgres ? MaxValuesPostgres : MaxValuesSqlite;
    // With 12 written columns, SQLite gets 240/12 = 20 rows; PostgreSQL gets 8000/12 = 666, capped
    // to 250 below; qMax keeps at least one row.
    const int perValues = qMax(1, maxValues / int(m_columns.size()));
    m_rowsPerStatement =
        rowsPerStatement > 0 ? rowsPerStatement : qMin(MaxRowsPerStatement, perValues);
}

TBulkInsert::~TBulkInsert() = default;

QString TBulkInsert::statement(int rows) const
{
    QStringList names;
    for (int c : m_columns)
        names << m_def->fields[c].name;
    QString one = u"(?"_s;
    for (int i = 1; i < m_columns.size(); ++i)
        one += u",?"_s;
    one += u')';
    QStringList tuples;
    tuples.reserve(rows);
    for (int r = 0; r < rows; ++r)
        tuples << one;
    return u"INSERT INTO %1 (%2) VALUES %3"_s.arg(m_def->name, names.join(u','), tuples.join(u','));
}

void TBulkInsert::Add(const QVariantList& values)
{
    // Indexed by field, while caller values come in visible-field order; hidden fields stay null,
    // and missing trailing values read as null through value(k).
    QVariantList raw(m_def->fields.size());
    for (int k = 0; k < m_visible.size(); ++k) {
        const schema::FieldDef& f = m_def->fields[m_visible[k]];
        raw[m_visible[k]] = valueconv::toStored(f, values.value(k));
        const QVariant& v = raw[m_visible[k]];
        // The check throws before anything of the row is buffered, so the buffer only ever holds
        // whole rows.
        if (f.required && (v.isNull() || (f.isText() && v.toString().isEmpty())))
            throw EDatabaseError(
                EDatabaseError::RequiredField,
                u"Field '%1' of table %2 must have a value."_s.arg(f.name, m_def->name));
    }
    for (int i = 0; i < m_columns.size(); ++i) {
        const int c = m_columns[i];
        // The twin source indexes the raw row, so a hidden field can still feed its twin.
        if (m_twinSource[i] >= 0)
            m_buffer << UpperCaseFin(raw[m_twinSource[i]].toString());
        else
            m_buffer << raw[c];
    }
    if (++m_buffered == m_rowsPerStatement)
        write(m_buffered);
}

void TBulkInsert::Flush()
{
    if (m_buffered > 0)
        write(m_buffered);
}

void TBulkInsert::write(int rows)
{
    // The buffer is spent whatever happens: a failed batch is the caller's to roll back.
    const QVariantList values = std::exchange(m_buffer, {});
    m_buffered = 0;
    QSqlDatabase conn = m_db.Database();
    if (!conn.isOpen())
        throw EDatabaseError(EDatabaseError::InvalidState,
                             u"The database connection is not open."_s);
    std::unique_ptr<QSqlQuery> partial;
    QSqlQuery* q = nullptr;
    // Only full batches reuse the cached statement; the short final batch from Flush prepares its
    // own.
    if (rows == m_rowsPerStatement) {
        if (!m_full) {
            m_full = std::make_unique<QSqlQuery>(conn);
            if (!m_full->prepare(statement(rows))) {
                const QSqlError e = m_full->lastError();
                // The failed query is dropped so the next full batch tries to prepare again.
                m_full.reset();
                sqlutil::raise(e, m_def->name);
            }
        }
        q = m_full.get();
    } else {
        partial = std::make_unique<QSqlQuery>(conn);
        if (!partial->prepare(statement(rows)))
            sqlutil::raise(partial->lastError(), m_def->name);
        q = partial.get();
    }
    // Values bind in buffer order, row after row, matching the placeholders.
    for (int i = 0; i < values.size(); ++i)
        q->bindValue(i, values[i]);
    if (!q->exec())
        sqlutil::raise(q->lastError(), m_def->name);
    q->finish();
    // Counts only rows whose statement executed.
    m_written += rows;
}
