/*
 * Implements TTable, a cursor over one schema table that reads rows a page at a time with keyset
 * SQL instead of holding a result set open. The table name picks a definition and the index picks
 * an order; Open checks the physical index once per connection and reads the first page, or
 * follows a master. Moving, ranges and searches rebuild the page through select(), which passes
 * the cursor state to keysetsql and runs the statement from a per-table cache of prepared queries.
 * Edits live in m_buffer, next to m_asRead, the row as first read; Post writes them and reloads
 * the page from the written row.
 */
#include "db/table.h"

#include "components/apperror.h"
#include "components/fold.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/keysetsql.h"
#include "db/sqlutil.h"
#include "db/valueconv.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>

#include <algorithm>

using namespace Qt::StringLiterals;

using schema::FieldDef;
using schema::FieldType;

namespace {

// At this many distinct statements the cache is emptied as a whole instead of being trimmed one by
// one.
constexpr int MaxCachedQueries = 48;

[[noreturn]] void stateError(const QString& text)
{
    throw EDatabaseError(EDatabaseError::InvalidState, text);
}

} // namespace

TTable::TTable(QObject* parent) : QObject(parent) {}

TTable::TTable(TDbEng* db, const QString& tableName, QObject* parent) : QObject(parent)
{
    SetDatabase(db);
    SetTableName(tableName);
}

TTable::~TTable()
{
    // Unhooks from the master so that its signals no longer reach this table and its detail list
    // drops it.
    for (const auto& c : m_masterConns)
        disconnect(c);
    if (m_master)
        m_master->m_details.removeAll(this);
    m_queries.clear();
}

// ---------------------------------------------------------------- configuration

void TTable::SetDatabase(TDbEng* db)
{
    // The connection is fixed while open: the page, the prepared statements and the order all
    // belong to it.
    if (Active())
        stateError(u"Cannot change the database of an open table."_s);
    m_db = db;
}

void TTable::SetTableName(const QString& name)
{
    if (Active())
        stateError(u"Cannot change the name of an open table."_s);
    m_tableName = name;
    m_def = schema::findTable(name);
    m_fields.clear();
    m_fieldColumn.clear();
    // The index is resolved again at Open; with no definition the table has no fields and Open
    // raises NoSuchTable.
    m_index = nullptr;
    if (!m_def)
        return;
    // Only fields not marked hidden become TField objects; m_fieldColumn maps a TField index to
    // its definition column, e.g. with fields A, hidden H, B the TField indexes 0 and 1 map to
    // columns 0 and 2.
    for (int c = 0; c < m_def->fields.size(); ++c) {
        const FieldDef& f = m_def->fields[c];
        if (f.hidden)
            continue;
        m_fields.push_back(std::make_unique<TField>(this, int(m_fields.size()), f));
        m_fieldColumn.append(c);
    }
}

void TTable::SetPageSize(int rows)
{
    // A page is clamped to 2..10000 rows, e.g. 0 becomes 2 and 50000 becomes 10000.
    m_pageSize = qBound(2, rows, 10000);
}

QStringList TTable::IndexFields() const
{
    // Before an index is resolved (a closed table) the primary key fields are reported.
    if (m_index)
        return m_index->fields;
    return m_def ? m_def->primaryKey : QStringList();
}

void TTable::SetIndexFieldNames(const QString& fields)
{
    m_indexFields = fields;
    m_indexName.clear();
    indexChanged();
}

void TTable::SetIndexName(const QString& name)
{
    m_indexName = name;
    m_indexFields.clear();
    indexChanged();
}

void TTable::indexChanged()
{
    if (!Active())
        return;
    // An open table keeps its current row under the new order; the range and search go.
    checkBrowseMode();
    // The current row is taken before the order changes, so that the cursor can be placed on the
    // same row under the new order; if that row is gone, the first row is shown.
    const Row current = CurrentRow();
    resolveIndex(true);
    checkPhysicalIndex();
    // Range bounds hold values of the old order's key fields, so they cannot carry over to the new
    // order.
    m_hasRange = m_hasSearch = false;
    if (current.isEmpty() || !loadFrom(current, true))
        First();
    dataChanged();
}

void TTable::resolveIndex(bool raise)
{
    // An index name wins over field names; with neither, the index marked primary is taken, or
    // else the first one. When raise is false an unknown index leaves m_index null and m_order
    // empty.
    m_index = nullptr;
    m_order = {};
    if (!m_def)
        return;
    if (!m_indexName.isEmpty()) {
        m_index = m_def->indexByName(m_indexName);
        if (!m_index && raise)
            throw EDatabaseError(
                EDatabaseError::NoSuchIndex,
                u"Index %1 not found in table %2."_s.arg(m_indexName, m_def->name));
    } else if (!m_indexFields.trimmed().isEmpty()) {
        // Fields are separated by ';' with blanks around each ignored, e.g. " Nimi ; No" asks for
        // Nimi then No.
        QStringList wanted = m_indexFields.split(u';', Qt::SkipEmptyParts);
        for (QString& w : wanted)
            w = w.trimmed();
        m_index = m_def->indexByFields(wanted);
        if (!m_index && raise)
            throw EDatabaseError(
                EDatabaseError::NoSuchIndex,
                u"No index for fields %1 in table %2."_s.arg(m_indexFields, m_def->name));
    } else {
        // The definition is taken to have at least one index; the loop then prefers the one marked
        // primary.
        m_index = &m_def->indexes.first(); // the primary key (or the surrogate's first index)
        for (const schema::IndexDef& ix : m_def->indexes) {
            if (ix.primary) {
                m_index = &ix;
                break;
            }
        }
    }
    if (m_index)
        m_order = keysetsql::orderOf(*m_def, *m_index);
}

void TTable::checkPhysicalIndex()
{
    if (!m_index || m_index->physical.isEmpty())
        return;
    // Each index is looked up once per connection: a lookup window opens its table for every
    // search, and the catalog query would cost as much as the search itself.
    static QSet<QString> verified;
    // The static cache is shared by every table; the key joins connection name, database, file
    // path and physical index name, so another database or file is checked on its own.
    const QString key = m_db->ConnectionName() + u'\n' + m_db->DatabaseName() + u'\n' +
                        m_db->FilePath() + u'\n' + m_index->physical;
    if (verified.contains(key))
        return;
    const bool pg = m_db->IsPostgres();
    const QString sql = pg ? u"SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() AND "
                             "indexname = ?"_s
                           : u"SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"_s;
    // The index name is looked up in lower case on both engines.
    QSqlQuery& q = exec(sql, {m_index->physical.toLower()});
    const bool found = q.next();
    q.finish();
    // Only a found index is remembered, so a missing one is looked up and reported again on every
    // Open.
    if (found)
        verified.insert(key);
    if (!found)
        throw EDatabaseError(
            EDatabaseError::NoSuchIndex,
            u"Index %1 of table %2 does not exist in the database."_s.arg(
                m_index->name.isEmpty() ? m_index->fields.join(u';') : m_index->name, m_def->name));
}

// ---------------------------------------------------------------- open / close

void TTable::Open()
{
    if (Active())
        return;
    // EnsureConnected may connect first; the Connected check after it catches a missing or failed
    // database.
    if (m_db)
        m_db->EnsureConnected();
    if (!m_db || !m_db->Connected())
        stateError(u"The database is not open."_s);
    if (!m_def)
        throw EDatabaseError(EDatabaseError::NoSuchTable,
                             u"Table %1 does not exist."_s.arg(m_tableName));
    resolveIndex(true);
    // Cached statements and the count of an earlier open are dropped.
    m_queries.clear();
    m_count = -1;
    // The state goes to Browse before the first read because First and followMaster require an
    // open table.
    m_state = State::Browse;
    try {
        checkPhysicalIndex();
        if (m_master)
            followMaster();
        else
            First();
    } catch (const EDatabaseError& e) {
        // A failed first read leaves the table closed, and a missing table is reported with the
        // definition's name instead of the driver's text.
        m_state = State::Inactive;
        clearPage();
        m_queries.clear();
        if (e.code() == EDatabaseError::NoSuchTable)
            throw EDatabaseError(EDatabaseError::NoSuchTable,
                                 u"Table %1 does not exist."_s.arg(m_def->name));
        throw;
    }
    dataChanged();
}

void TTable::Close()
{
    if (!Active())
        return;
    // A pending edit or range edit is discarded here, not posted.
    m_state = State::Inactive;
    m_buffer.clear();
    m_asRead.clear();
    m_editingBound = nullptr;
    clearPage();
    m_count = -1;
    m_queries.clear();
    emit DataChanged();
    emit CurrentChanged();
}

void TTable::SetActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

void TTable::clearPage()
{
    m_page.clear();
    m_pos = -1;
    m_eof = m_bof = true;
    m_moreAfter = m_moreBefore = false;
}

void TTable::requireOpen() const
{
    if (!Active())
        stateError(u"Table %1 is not open."_s.arg(m_tableName));
}

void TTable::requireWritable() const
{
    requireOpen();
    if (m_readOnly)
        stateError(u"Table %1 is read-only."_s.arg(m_tableName));
}

// Like a moving data set: a pending edit is posted (the details' first), a range edit dropped.
void TTable::checkBrowseMode()
{
    // Details are posted before this table, so that a detail's edit is written while its master
    // row is still current. A range edit ends unapplied.
    postDetails();
    if (m_state == State::SetKey) {
        m_editingBound = nullptr;
        m_state = m_keyReturn;
    }
    if (m_state == State::Edit || m_state == State::Insert)
        Post();
}

void TTable::dataChanged()
{
    // The count is reset because the set of rows may have changed; moved() keeps it, as moving
    // alone does not change the set.
    m_count = -1;
    emit DataChanged();
    emit CurrentChanged();
}

void TTable::moved()
{
    emit CurrentChanged();
}

// ---------------------------------------------------------------- SQL building

QSqlQuery& TTable::prepared(const QString& sql) const
{
    // Statements prepared on a connection made before the last reconnect went with it.
    if (m_queriesGeneration != m_db->Generation()) {
        // The generation changes with each reconnect; statements of the old connection are dropped
        // all at once.
        m_queries.clear();
        m_queriesGeneration = m_db->Generation();
    }
    auto it = m_queries.find(sql);
    if (it != m_queries.end())
        return **it;
    // E.g. the 49th distinct statement empties the cache, and filling then starts again from that
    // one.
    if (m_queries.size() >= MaxCachedQueries)
        m_queries.clear();
    auto q = std::make_shared<QSqlQuery>(m_db->Database());
    // Forward only: the rows of a statement are read once in order and never scrolled back.
    q->setForwardOnly(true);
    if (!q->prepare(sql))
        sqlutil::raise(q->lastError(), sql);
    m_queries.insert(sql, q);
    return *q;
}

void TTable::run(QSqlQuery& q, const QVariantList& binds) const
{
    const bool pg = m_db->IsPostgres();
    for (int i = 0; i < binds.size(); ++i) {
        const QVariant& v = binds[i];
        // Booleans are bound as the texts 'true' and 'false' on PostgreSQL and as 1 and 0 on
        // SQLite.
        if (v.typeId() == QMetaType::Bool)
            q.bindValue(i, pg ? QVariant(v.toBool() ? u"true"_s : u"false"_s)
                              : QVariant(v.toBool() ? 1 : 0));
        else
            q.bindValue(i, v);
    }
    if (!q.exec()) {
        const QSqlError e = q.lastError();
        // The query is finished before the error is raised, so that it holds no open result.
        q.finish();
        // A closed connection is reported as ConnectionLost whatever the error's own code, so that
        // exec can decide on asking again.
        if (!m_db->Connected() || sqlutil::codeOf(e) == EDatabaseError::ConnectionLost)
            throw EDatabaseError(EDatabaseError::ConnectionLost,
                                 u"Connection to the database lost: %1"_s.arg(e.text().trimmed()));
        // Any other error goes to the connection-aware raise, which words a write the embedded
        // file refuses.
        sqlutil::raise(e, m_db->Database(), q.lastQuery());
    }
}

QSqlQuery& TTable::exec(const QString& sql, const QVariantList& binds, Access access) const
{
    m_db->EnsureConnected();
    try {
        QSqlQuery& q = prepared(sql);
        run(q, binds);
        return q;
    } catch (const EDatabaseError& e) {
        // A read that met a dead connection is asked once more on a new one; a write's fate,
        // and anything inside a transaction, is for the caller to find out.
        if (access == Access::Write || m_db->InTransaction() || !m_db->IsConnectionLost(e.code()))
            throw;
    }
    // Only a read outside a transaction gets here: after Reconnect the generation has changed, so
    // the statement is prepared anew and run once more; a second failure propagates.
    m_db->Reconnect();
    QSqlQuery& q = prepared(sql);
    run(q, binds);
    return q;
}

// The cursor's state as plain values for the statement builder.
keysetsql::RowSet TTable::rowSet() const
{
    // Bound counts come from boundCount, so a range is limited by the leading set key fields or by
    // the explicit count.
    return {.master = !m_master.isNull(),
            .masterEmpty = m_masterEmpty,
            .masterValues = m_masterValues,
            .range = m_hasRange,
            .start = {.values = m_start.values, .count = boundCount(m_start)},
            .end = {.values = m_end.values, .count = boundCount(m_end)},
            .search = m_hasSearch,
            .searchText = m_searchText,
            .searchFixed = m_searchFixed};
}

keysetsql::Page TTable::pageOf(const Sql& extra, bool forward, int limit, const Row* from,
                               Op fromOp) const
{
    return {.order = m_order,
            .dialect = m_db->Dialect(),
            .rows = rowSet(),
            .from =
                from ? std::optional(keysetsql::Seek{.row = *from, .op = fromOp}) : std::nullopt,
            .forward = forward,
            .limit = limit,
            .extra = extra};
}

QString TTable::PageSql(QVariantList* binds, const Row* row, bool backward) const
{
    requireOpen();
    // Without a row the page is always read forward from the start; with one, backward reads the
    // rows before it (Lt) and forward the rows after it (Gt).
    const Sql st = keysetsql::page(
        pageOf(Sql(), !backward || !row, m_pageSize, row, backward ? Op::Lt : Op::Gt));
    if (binds)
        *binds = st.binds;
    return st.text;
}

QList<TTable::Row> TTable::select(const Sql& extra, bool forward, int limit, const Row* from,
                                  Op fromOp) const
{
    const Sql st = keysetsql::page(pageOf(extra, forward, limit, from, fromOp));
    QSqlQuery& q = exec(st.text, st.binds);
    QList<Row> rows;
    // Every column of the definition is read, hidden ones included, so a Row is indexed by
    // definition column and not by TField index.
    const int n = int(m_def->fields.size());
    while (q.next()) {
        Row r;
        r.reserve(n);
        for (int i = 0; i < n; ++i)
            r << q.value(i);
        rows << r;
    }
    q.finish();
    // A backward read arrives in descending order; reversing it gives an ascending page with the
    // nearest row last.
    if (!forward)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

QVariantList TTable::orderKeyOf(const Row& row) const
{
    QVariantList key;
    for (int c : m_order.orderCols)
        key << row.value(c);
    return key;
}

// ---------------------------------------------------------------- moving

bool TTable::loadFrom(const Row& row, bool inclusive)
{
    // Inclusive starts at the row itself (Ge), otherwise just after it (Gt). m_moreBefore is set
    // without checking, so a Prior from the page's first position asks the database.
    const QList<Row> rows = select({}, true, m_pageSize, &row, inclusive ? Op::Ge : Op::Gt);
    if (rows.isEmpty())
        return false;
    m_page = rows;
    m_pos = 0;
    // A full page means there may be more rows; a short one means the end was reached. E.g. with a
    // page size of 20, 20 rows read lets Next read on from the last of them.
    m_moreAfter = rows.size() == m_pageSize;
    m_moreBefore = true;
    m_eof = m_bof = false;
    return true;
}

void TTable::First()
{
    requireOpen();
    checkBrowseMode();
    m_page = select({}, true, m_pageSize);
    m_pos = m_page.isEmpty() ? -1 : 0;
    m_moreAfter = m_page.size() == m_pageSize;
    m_moreBefore = false;
    m_bof = true;
    // An empty set leaves position -1 with both Eof and Bof set.
    m_eof = m_page.isEmpty();
    moved();
}

void TTable::Last()
{
    requireOpen();
    checkBrowseMode();
    m_page = select({}, false, m_pageSize);
    // The last page is read backward and select has put it in ascending order, so the last row is
    // at the end; with no rows the position is -1.
    m_pos = int(m_page.size()) - 1;
    m_moreBefore = m_page.size() == m_pageSize;
    m_moreAfter = false;
    m_eof = true;
    m_bof = m_page.isEmpty();
    moved();
}

void TTable::Next()
{
    requireOpen();
    checkBrowseMode();
    // An empty set only sets Eof; no CurrentChanged is emitted.
    if (m_page.isEmpty()) {
        m_eof = true;
        return;
    }
    if (m_pos + 1 < m_page.size()) {
        ++m_pos;
        m_eof = m_bof = false;
        moved();
        return;
    }
    if (m_moreAfter) {
        // The next page is read from the database after the current row's order key, not by
        // offset, so rows inserted or deleted in between do not shift it.
        const QList<Row> rows = select({}, true, m_pageSize, &m_page[m_pos], Op::Gt);
        if (!rows.isEmpty()) {
            m_page = rows;
            m_pos = 0;
            m_moreAfter = rows.size() == m_pageSize;
            m_moreBefore = true;
            m_eof = m_bof = false;
            moved();
            return;
        }
        // A full page that turned out to be the last: the cursor stays on its last row with Eof
        // set.
        m_moreAfter = false;
    }
    m_eof = true;
}

void TTable::Prior()
{
    requireOpen();
    checkBrowseMode();
    if (m_page.isEmpty()) {
        m_bof = true;
        return;
    }
    if (m_pos > 0) {
        --m_pos;
        m_eof = m_bof = false;
        moved();
        return;
    }
    if (m_moreBefore) {
        // The page before is read backward from the current row and ends up ascending, with the
        // position on its last row, the one just before.
        const QList<Row> rows = select({}, false, m_pageSize, &m_page[m_pos], Op::Lt);
        if (!rows.isEmpty()) {
            m_page = rows;
            m_pos = int(rows.size()) - 1;
            m_moreBefore = rows.size() == m_pageSize;
            m_moreAfter = true;
            m_eof = m_bof = false;
            moved();
            return;
        }
        m_moreBefore = false;
    }
    m_bof = true;
}

bool TTable::Eof() const
{
    // A closed table counts as being at both ends, and as empty.
    return !Active() || m_eof;
}

bool TTable::Bof() const
{
    return !Active() || m_bof;
}

bool TTable::IsEmpty() const
{
    return !Active() || m_page.isEmpty();
}

qint64 TTable::RecordCount() const
{
    requireOpen();
    // -1 means not known; a known count is kept until dataChanged or a write resets it.
    if (m_count >= 0)
        return m_count;
    // Counted under the same master, range and search conditions as the pages.
    const Sql st = keysetsql::count(m_order, rowSet());
    QSqlQuery& q = exec(st.text, st.binds);
    m_count = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return m_count;
}

void TTable::Refresh()
{
    requireOpen();
    checkBrowseMode();
    const Row current = CurrentRow();
    // The current row is reread together with the rows after it. If no row at or after it is left,
    // Last shows the nearest earlier rows; with no current row, First is taken.
    if (current.isEmpty() || !loadFrom(current, true)) {
        if (!current.isEmpty())
            Last();
        else
            First();
    }
    dataChanged();
}

bool TTable::FindKey(const QVariantList& values)
{
    requireOpen();
    checkBrowseMode();
    if (values.isEmpty() || m_order.keyCols.isEmpty())
        return false;
    // Only as many values as the order has key fields are used, e.g. three values on a two-field
    // key use the first two, and one value matches on the first field alone.
    const int n = qMin<int>(int(values.size()), int(m_order.keyCols.size()));
    // On the key fields themselves: the twin only orders, and a row another program wrote may
    // carry none or a stale one. The twin leads the index of an order that has one, so a row
    // whose twin is right is sought through it first; the plain condition finds the others
    // (through the primary key where the fields lead it).
    bool twinned = false;
    for (int k = 0; k < n; ++k)
        twinned = twinned || m_def->twinFor(m_def->fields[m_order.keyCols[k]].name);
    QList<Row> hit;
    // The first try compares through the twin column; when it finds nothing the plain condition on
    // the fields is tried.
    if (twinned)
        hit = select(keysetsql::keyEquals(m_order, values, n, true), true, 1);
    if (hit.isEmpty())
        hit = select(keysetsql::keyEquals(m_order, values, n, false), true, 1);
    if (hit.isEmpty())
        return false;
    // The page goes on from the row as found. Reading the row again could land on its
    // neighbour when another connection deletes it in between, and the caller would take
    // that one for the row it asked for.
    QList<Row> page{hit.first()};
    // The rest of the page is read after the found row; m_moreBefore is set so that Prior asks the
    // database.
    if (m_pageSize > 1)
        page += select({}, true, m_pageSize - 1, &hit.first(), Op::Gt);
    m_page = page;
    m_pos = 0;
    m_moreAfter = page.size() == m_pageSize;
    m_moreBefore = true;
    m_eof = m_bof = false;
    moved();
    return true;
}

// ---------------------------------------------------------------- ranges

int TTable::columnOfKey(int keyIndex) const
{
    return m_order.keyCols.value(keyIndex, -1);
}

int TTable::keyIndexOfColumn(int column) const
{
    return int(m_order.keyCols.indexOf(column));
}

void TTable::SetRange(const QVariantList& start, const QVariantList& end)
{
    requireOpen();
    checkBrowseMode();
    // Each bound gets one slot per key field; given values mark their slots set. E.g. on a
    // three-field key, a start of {5} gives values {5, null, null} and set {true, false, false},
    // so boundCount is 1.
    auto fill = [this](Bound& b, const QVariantList& v) {
        b = Bound();
        for (int k = 0; k < m_order.keyCols.size(); ++k) {
            b.values << (k < v.size() ? v[k] : QVariant());
            b.set << (k < v.size());
        }
    };
    fill(m_start, start);
    fill(m_end, end);
    m_hasRange = true;
    // A key range replaces a search: the two never apply together.
    m_hasSearch = false;
    First();
    dataChanged();
}

void TTable::SetRangeStart()
{
    editBound(m_start, true);
}

void TTable::SetRangeEnd()
{
    editBound(m_end, true);
}

void TTable::EditRangeStart()
{
    editBound(m_start, false);
}

void TTable::EditRangeEnd()
{
    editBound(m_end, false);
}

void TTable::editBound(Bound& bound, bool clear)
{
    requireOpen();
    checkBrowseMode();
    // SetRangeStart/End start the bound afresh; EditRangeStart/End keep its values. Either way it
    // is padded to the key's length.
    if (clear)
        bound = Bound();
    while (bound.values.size() < m_order.keyCols.size()) {
        bound.values << QVariant();
        bound.set << false;
    }
    // After the bound edit the state goes back to Browse, since checkBrowseMode has just posted
    // any edit.
    m_keyReturn = State::Browse;
    m_editingBound = &bound;
    m_state = State::SetKey;
}

void TTable::SetKeyFieldCount(int count)
{
    if (m_state != State::SetKey || !m_editingBound)
        stateError(u"Table %1 is not editing a range bound."_s.arg(m_tableName));
    // The count is clamped to the order's key fields, e.g. 5 on a two-field key becomes 2.
    m_editingBound->keyFieldCount = qBound(0, count, int(m_order.keyCols.size()));
}

int TTable::boundCount(const Bound& b)
{
    // An explicit count of zero or more wins; otherwise the leading run of set fields counts, e.g.
    // set {true, false, true} gives 1, since a gap ends the run.
    if (b.keyFieldCount >= 0)
        return b.keyFieldCount;
    int n = 0;
    while (n < b.set.size() && b.set[n])
        ++n;
    return n;
}

int TTable::KeyFieldCount() const
{
    // Outside a bound edit the start bound's count is reported.
    return boundCount(m_editingBound ? *m_editingBound : m_start);
}

void TTable::ApplyRange()
{
    requireOpen();
    if (m_state == State::SetKey) {
        m_editingBound = nullptr;
        m_state = m_keyReturn;
    }
    checkBrowseMode();
    // Both bounds are padded to the key's length, so that every key field has a slot even when the
    // range was never set through SetRange.
    while (m_start.values.size() < m_order.keyCols.size()) {
        m_start.values << QVariant();
        m_start.set << false;
    }
    while (m_end.values.size() < m_order.keyCols.size()) {
        m_end.values << QVariant();
        m_end.set << false;
    }
    m_hasRange = true;
    m_hasSearch = false;
    First();
    dataChanged();
}

void TTable::CancelRange()
{
    if (m_state == State::SetKey) {
        m_editingBound = nullptr;
        m_state = m_keyReturn;
    }
    const bool had = m_hasRange || m_hasSearch;
    m_hasRange = m_hasSearch = false;
    m_start = Bound();
    m_end = Bound();
    // Nothing is reread on a closed table or when no range or search was in force; otherwise the
    // current row is kept if it is still in the whole set.
    if (!Active() || !had)
        return;
    checkBrowseMode();
    const Row current = CurrentRow();
    if (current.isEmpty() || !loadFrom(current, true))
        First();
    dataChanged();
}

bool TTable::HasRange() const
{
    return m_hasRange || m_hasSearch;
}

void TTable::SetSearchRange(const QString& typed, const QVariantList& fixed)
{
    if (!Active()) {
        // Kept for Open, which then reads only the first page of the range.
        m_hasRange = false;
        m_hasSearch = true;
        m_searchText = typed;
        m_searchFixed = fixed;
        return;
    }
    checkBrowseMode();
    // A search replaces any key range, and First reads the first page under it.
    m_hasRange = false;
    m_hasSearch = true;
    m_searchText = typed;
    m_searchFixed = fixed;
    First();
    dataChanged();
}

// ---------------------------------------------------------------- master / detail

void TTable::SetMasterSource(TTable* master, const QString& masterFields)
{
    // The connections to an earlier master go first, so the table follows only one master.
    for (const auto& c : m_masterConns)
        disconnect(c);
    m_masterConns.clear();
    if (m_master)
        m_master->m_details.removeAll(this);
    m_master = master;
    m_masterFields.clear();
    m_masterValues.clear();
    m_masterEmpty = false;
    m_followPending = false;
    if (master) {
        // Master fields are separated by ';' with blanks trimmed; Append puts the k-th master
        // value into the k-th key field of this table's order.
        for (const QString& f : masterFields.split(u';', Qt::SkipEmptyParts))
            m_masterFields << f.trimmed();
        master->m_details << this;
        // Called from the master's signal: nothing may be thrown back through it.
        m_masterConns << connect(master, &TTable::CurrentChanged, this, [this] {
            try {
                followMaster();
            } catch (...) {
                reportToErrorSink(std::current_exception());
            }
        });
        // The connections end with the destroyed master; the list is only emptied and the pointer
        // cleared.
        m_masterConns << connect(master, &QObject::destroyed, this, [this] {
            m_master = nullptr;
            m_masterConns.clear();
        });
    }
    if (Active()) {
        if (m_master)
            followMaster();
        else
            First();
        dataChanged();
    }
}

void TTable::postDetails()
{
    // A copy is walked so that changes to the detail list during a post do not disturb the loop.
    const QList<QPointer<TTable>> details = m_details;
    for (const QPointer<TTable>& d : details) {
        if (!d || !d->Active())
            continue;
        // Depth first: a detail's own details are posted before the detail itself.
        d->postDetails();
        if (d->m_state == State::Edit || d->m_state == State::Insert)
            d->Post();
    }
}

void TTable::followMaster()
{
    if (!Active() || !m_master)
        return;
    QVariantList values;
    // A closed master or one without a current row counts as empty, and then no master values are
    // taken.
    const bool empty = !m_master->Active() || m_master->CurrentRow().isEmpty();
    if (!empty) {
        for (const QString& f : m_masterFields)
            values << m_master->FieldByName(f)->Value();
    }
    // same: the master is on the row whose details this table already shows.
    const bool same = empty == m_masterEmpty && values == m_masterValues;
    if (same && (m_state == State::Edit || m_state == State::Insert)) {
        m_followPending = false; // back on the row the edit belongs to
        return;
    }
    // Browsing a non-empty page of the same master row with no pending follow needs nothing; an
    // empty page is read again.
    if (same && m_state == State::Browse && !m_page.isEmpty() && !m_followPending)
        return;
    // A range edit is dropped, not applied.
    if (m_state == State::SetKey)
        Cancel();
    if (m_state == State::Edit || m_state == State::Insert) {
        // The master moved without posting its details first (its Close, Post or Cancel).
        // An edit that cannot be posted stays, with the rows it belongs to, until it is
        // posted or cancelled; the error goes on to the caller.
        try {
            Post();
        } catch (...) {
            m_followPending = true;
            throw;
        }
        if (!m_followPending && m_masterEmpty == empty && m_masterValues == values)
            return; // the post followed the master already
    }
    // The new master row is recorded before First, so that the page is read under its values.
    m_followPending = false;
    m_masterEmpty = empty;
    m_masterValues = values;
    try {
        First();
    } catch (...) {
        // No rows rather than another master's rows.
        clearPage();
        dataChanged();
        throw;
    }
    dataChanged();
}

// ---------------------------------------------------------------- changing

TTable::Row TTable::emptyRow() const
{
    Row r;
    // Text fields start as the empty text, numbers with a default take it as an integer (e.g.
    // defaultNumber "1" gives 1), and the rest start null.
    for (const FieldDef& f : m_def->fields) {
        if (f.isText())
            r << QVariant(QString(""_L1));
        else if (!f.defaultNumber.isEmpty())
            r << QVariant(f.defaultNumber.toInt());
        else
            r << QVariant();
    }
    return r;
}

void TTable::Edit()
{
    requireWritable();
    // Already editing: nothing happens, and the buffer keeps its changes.
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    checkBrowseMode();
    if (m_pos < 0 || m_pos >= m_page.size())
        stateError(u"Table %1 has no current row to edit."_s.arg(m_tableName));
    // m_asRead keeps the row as read, so that the update finds it by its old primary key even when
    // a key field was changed.
    m_buffer = m_page[m_pos];
    m_asRead = m_buffer;
    m_state = State::Edit;
}

void TTable::Append()
{
    requireWritable();
    checkBrowseMode();
    m_buffer = emptyRow();
    m_asRead.clear();
    // A detail row belongs to the master's current row.
    if (m_master && !m_masterEmpty) {
        // The master's values fill the leading key fields in stored form, e.g. a master value 42
        // goes to this table's first key column.
        for (int k = 0; k < m_masterValues.size() && k < m_order.keyCols.size(); ++k)
            m_buffer[m_order.keyCols[k]] =
                valueconv::toStored(m_def->fields[m_order.keyCols[k]], m_masterValues[k]);
    }
    m_state = State::Insert;
}

void TTable::Insert()
{
    // Insert is Append: the new row takes its place by key once it is posted.
    Append();
}

void TTable::Cancel()
{
    // Ending a range edit rereads nothing.
    if (m_state == State::SetKey) {
        m_editingBound = nullptr;
        m_state = m_keyReturn;
        return;
    }
    if (m_state == State::Edit || m_state == State::Insert) {
        m_state = State::Browse;
        m_buffer.clear();
        m_asRead.clear();
        moved();
        // A master move that came while this edit could not be posted is followed now.
        if (m_followPending)
            followMaster();
    }
}

void TTable::fillTwins(Row& row) const
{
    for (int c = 0; c < m_def->fields.size(); ++c) {
        const FieldDef& f = m_def->fields[c];
        if (f.twinOf.isEmpty())
            continue;
        // Each twin column is computed from its source field with UpperCaseFin at every write, so
        // the twin always matches the field it orders.
        row[c] = UpperCaseFin(row[m_def->fieldIndex(f.twinOf)].toString());
    }
}

void TTable::checkRequired(const Row& row) const
{
    for (int c = 0; c < m_def->fields.size(); ++c) {
        const FieldDef& f = m_def->fields[c];
        if (!f.required || f.hidden)
            continue;
        const QVariant& v = row[c];
        // Null counts as missing, and so does the empty text for text fields; hidden fields are
        // not checked.
        const bool empty = !v.isValid() || v.isNull() || (f.isText() && v.toString().isEmpty());
        if (empty)
            throw EDatabaseError(EDatabaseError::RequiredField,
                                 u"Field '%1' must have a value."_s.arg(f.name));
    }
}

TTable::Sql TTable::primaryKeyEquals(const Row& row) const
{
    QList<int> cols;
    QVariantList raw;
    for (const QString& k : m_def->primaryKey) {
        const int c = m_def->fieldIndex(k);
        cols << c;
        raw << row[c];
    }
    // Built on the primary key, not on the order's key, so the row is found whichever index orders
    // the cursor.
    return keysetsql::columnsEqual(*m_def, cols, raw);
}

bool TTable::insertRow(Row& row, bool onlyIfFree)
{
    const bool pg = m_db->IsPostgres();
    QStringList names;
    QStringList marks;
    QVariantList binds;
    int surrogate = -1;
    for (int c = 0; c < m_def->fields.size(); ++c) {
        const FieldDef& f = m_def->fields[c];
        // The surrogate column is left out for the database to fill; PostgreSQL hands it back
        // through RETURNING and SQLite through lastInsertId.
        if (f.surrogate) {
            surrogate = c;
            continue;
        }
        names << f.name;
        marks << u"?"_s;
        binds << row[c];
    }
    QString sql = u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(m_def->name, names.join(u", "_s),
                                                           marks.join(u", "_s));
    // A failed statement would leave a PostgreSQL transaction unusable until its end.
    if (onlyIfFree)
        sql += u" ON CONFLICT DO NOTHING"_s;
    if (surrogate >= 0 && pg)
        sql += u" RETURNING "_s + m_def->fields[surrogate].name;
    QSqlQuery& q = exec(sql, binds, Access::Write);
    // With ON CONFLICT DO NOTHING a taken key affects no row and gives false instead of an error.
    if (onlyIfFree && q.numRowsAffected() <= 0) {
        q.finish();
        return false;
    }
    if (surrogate >= 0) {
        if (pg)
            row[surrogate] = q.next() ? q.value(0) : QVariant();
        else
            row[surrogate] = q.lastInsertId();
    }
    q.finish();
    return true;
}

bool TTable::updateRow(const Row& row, const Row& asRead, bool compareAll)
{
    QStringList sets;
    QVariantList binds;
    for (int c = 0; c < m_def->fields.size(); ++c) {
        const FieldDef& f = m_def->fields[c];
        // Every non-surrogate column is set, changed or not, so the statement text depends only on
        // the table and one prepared statement serves every update.
        if (f.surrogate)
            continue;
        sets << f.name + u" = ?"_s;
        binds << row[c];
    }
    // compareAll matches the row only while every visible field still holds what was read;
    // otherwise the primary key as read alone decides.
    const Sql key = compareAll ? unchangedRow(asRead) : primaryKeyEquals(asRead);
    const QString where = key.text;
    binds << key.binds;
    const QString sql = u"UPDATE %1 SET %2 WHERE %3"_s.arg(m_def->name, sets.join(u", "_s), where);
    QSqlQuery& q = exec(sql, binds, Access::Write);
    const int n = q.numRowsAffected();
    q.finish();
    // No row affected: the row is gone or, with compareAll, was changed elsewhere.
    return n > 0;
}

TTable::Sql TTable::unchangedRow(const Row& asRead) const
{
    Sql cond = primaryKeyEquals(asRead);
    for (int c = 0; c < m_def->fields.size(); ++c) {
        const FieldDef& f = m_def->fields[c];
        if (f.hidden)
            continue;
        const QVariant& v = asRead[c];
        const bool isNull = !v.isValid() || v.isNull();
        if (f.isText()) {
            // Null and the empty text alike.
            cond.text += u" AND COALESCE(%1, '') = ?"_s.arg(f.name);
            cond.binds << (isNull ? QString(""_L1) : v.toString());
        } else if (isNull) {
            cond.text += u" AND %1 IS NULL"_s.arg(f.name);
        } else {
            cond.text += u" AND %1 = ?"_s.arg(f.name);
            cond.binds << v;
        }
    }
    return cond;
}

bool TTable::rowExists(const Row& asRead) const
{
    const Sql key = primaryKeyEquals(asRead);
    const QString sql = u"SELECT 1 FROM %1 WHERE %2"_s.arg(m_def->name, key.text);
    QSqlQuery& q = exec(sql, key.binds);
    const bool found = q.next();
    q.finish();
    return found;
}

void TTable::finishPost(const Row& row)
{
    m_state = State::Browse;
    m_buffer.clear();
    m_asRead.clear();
    m_count = -1;
    // The page is reread from the written row; if no row at or after it is in the set (e.g. it
    // lies past the range's end), Last is shown.
    if (!loadFrom(row, true))
        Last();
    dataChanged();
    // The master moved while this edit could not be posted: follow it now.
    if (m_followPending)
        followMaster();
}

void TTable::Post()
{
    requireOpen();
    // In a range edit, Post applies the range.
    if (m_state == State::SetKey) {
        ApplyRange();
        return;
    }
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    // The write uses a copy, and the state and buffer are only reset in finishPost, so a post that
    // raises leaves the edit in place.
    Row row = m_buffer;
    checkRequired(row);
    fillTwins(row);
    // An edit whose row was deleted meanwhile is inserted again: the edit is not lost.
    if (m_state == State::Insert || !updateRow(row, m_asRead, false))
        insertRow(row);
    finishPost(row);
}

bool TTable::PostIfUnchanged()
{
    requireWritable();
    if (m_state != State::Edit && m_state != State::Insert)
        stateError(u"Table %1 is not in edit or insert mode."_s.arg(m_tableName));
    Row row = m_buffer;
    checkRequired(row);
    fillTwins(row);
    try {
        if (m_state == State::Insert) {
            if (!insertRow(row, true))
                return false; // the key was taken meanwhile
        } else if (!updateRow(row, m_asRead, true)) {
            if (rowExists(m_asRead))
                return false; // changed elsewhere
            // Deleted elsewhere: the save brings it back, unless the key was taken again.
            if (!insertRow(row, true))
                return false;
        }
    } catch (const EDatabaseError& e) {
        if (e.code() == EDatabaseError::KeyViolation)
            return false; // the key was taken meanwhile
        if (m_db->InTransaction() || !m_db->IsConnectionLost(e.code()))
            throw;
        // The connection broke before the write's answer: what the database holds now tells
        // whether it landed. Writing it again blindly could overwrite a change made meanwhile.
        m_db->Reconnect();
        // The row counts as landed only if a row with the same primary key and every visible field
        // as written is there.
        if (!rowStoredAs(row))
            throw EDatabaseError(
                EDatabaseError::WriteLost,
                u"Connection to the database lost; the row was not saved: %1"_s.arg(e.message()));
    }
    finishPost(row);
    return true;
}

bool TTable::rowStoredAs(const Row& row) const
{
    // The written row itself is the condition: primary key and every visible field equal to what
    // was written.
    const Sql cond = unchangedRow(row);
    QSqlQuery& q = exec(u"SELECT 1 FROM %1 WHERE %2"_s.arg(m_def->name, cond.text), cond.binds);
    const bool found = q.next();
    q.finish();
    return found;
}

TRowImage TTable::RowImage() const
{
    const Row r = CurrentRow();
    if (r.isEmpty() || !m_def)
        return {};
    // The image carries the table name, so requireOwnImage can refuse an image of another table.
    return TRowImage(m_def->name, r);
}

void TTable::requireOwnImage(const TRowImage& asRead) const
{
    // An image belongs here when it names this table and holds as many values as the definition
    // has columns, hidden ones included.
    if (!asRead.IsValid() || asRead.Table() != m_def->name ||
        asRead.Values().size() != m_def->fields.size())
        stateError(u"The row image does not belong to table %1."_s.arg(m_tableName));
}

void TTable::EditRow(const TRowImage& asRead)
{
    requireWritable();
    requireOwnImage(asRead);
    checkBrowseMode();
    // The image is both the buffer and the row as read, so the edit starts from what the caller
    // read, which need not be the cursor's current row.
    m_buffer = asRead.Values();
    m_asRead = asRead.Values();
    m_state = State::Edit;
}

void TTable::Delete()
{
    requireWritable();
    // A row not yet posted is just dropped; an edit in progress is cancelled before the current
    // row is deleted.
    if (m_state == State::Insert) {
        Cancel();
        return;
    }
    if (m_state == State::Edit)
        Cancel();
    checkBrowseMode();
    if (m_pos < 0 || m_pos >= m_page.size())
        stateError(u"Table %1 has no current row to delete."_s.arg(m_tableName));
    const Row row = m_page[m_pos];
    const Sql key = primaryKeyEquals(row);
    QSqlQuery& q =
        exec(u"DELETE FROM %1 WHERE %2"_s.arg(m_def->name, key.text), key.binds, Access::Write);
    q.finish();
    m_count = -1;
    // The cursor goes to the first row after the deleted one (Gt), or to Last if it was the last.
    if (!loadFrom(row, false))
        Last();
    dataChanged();
}

void TTable::DeleteRow(const TRowImage& asRead)
{
    requireWritable();
    requireOwnImage(asRead);
    checkBrowseMode();
    const Row current = CurrentRow();
    const Sql key = primaryKeyEquals(asRead.Values());
    QSqlQuery& q =
        exec(u"DELETE FROM %1 WHERE %2"_s.arg(m_def->name, key.text), key.binds, Access::Write);
    q.finish();
    m_count = -1;
    // The cursor stays on its current row when that row remains; otherwise Last is shown.
    if (current.isEmpty() || !loadFrom(current, true))
        Last();
    dataChanged();
}

bool TTable::DeleteRowIfUnchanged(const TRowImage& asRead)
{
    requireWritable();
    requireOwnImage(asRead);
    checkBrowseMode();
    const Row current = CurrentRow();
    const Sql cond = unchangedRow(asRead.Values());
    QSqlQuery& q =
        exec(u"DELETE FROM %1 WHERE %2"_s.arg(m_def->name, cond.text), cond.binds, Access::Write);
    const int n = q.numRowsAffected();
    q.finish();
    // Nothing deleted: the row was changed or deleted elsewhere, and the cursor is left as it was.
    if (n <= 0)
        return false;
    m_count = -1;
    if (current.isEmpty() || !loadFrom(current, true))
        Last();
    dataChanged();
    return true;
}

bool TTable::RowExists(const TRowImage& asRead) const
{
    requireOpen();
    requireOwnImage(asRead);
    return rowExists(asRead.Values());
}

bool TTable::HoldRow(const QVariantList& key)
{
    requireOpen();
    // The key must give every primary key field, e.g. a two-field key needs exactly two values.
    if (key.size() != m_def->primaryKey.size())
        stateError(u"Table %1 has %2 primary key fields."_s.arg(m_tableName)
                       .arg(m_def->primaryKey.size()));
    QList<int> cols;
    QVariantList raw;
    for (qsizetype k = 0; k < key.size(); ++k) {
        const int c = m_def->fieldIndex(m_def->primaryKey[k]);
        cols << c;
        // Key values are converted to stored form as field values are.
        raw << valueconv::toStored(m_def->fields[c], key[k]);
    }
    const Sql where = keysetsql::columnsEqual(*m_def, cols, raw);
    QString sql = u"SELECT 1 FROM %1 WHERE %2"_s.arg(m_def->name, where.text);
    // A key share lock keeps deletes and key changes out, not other updates of the row.
    if (m_db->IsPostgres())
        sql += u" FOR KEY SHARE"_s;
    // On SQLite only the row's presence is checked.
    QSqlQuery& q = exec(sql, where.binds);
    const bool found = q.next();
    q.finish();
    return found;
}

// ---------------------------------------------------------------- fields

TField* TTable::Fields(int index) const
{
    // Indexes are TField indexes, which skip hidden fields.
    if (index < 0 || index >= int(m_fields.size()))
        throw EDatabaseError(
            EDatabaseError::NoSuchField,
            u"Field index %1 out of range in table %2."_s.arg(index).arg(m_tableName));
    return m_fields[size_t(index)].get();
}

TField* TTable::FindField(const QString& name) const
{
    for (const auto& f : m_fields) {
        // Case-insensitive, with blanks around the asked name ignored; the first match wins.
        if (f->FieldName().compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return f.get();
    }
    return nullptr;
}

TField* TTable::FieldByName(const QString& name) const
{
    if (TField* f = FindField(name))
        return f;
    throw EDatabaseError(EDatabaseError::NoSuchField,
                         u"Field '%1' not found in table %2."_s.arg(name, m_tableName));
}

TTable::Row TTable::CurrentRow() const
{
    if (!Active() || m_pos < 0 || m_pos >= m_page.size())
        return {};
    return m_page[m_pos];
}

QVariant TTable::RowValue(const Row& row, int fieldIndex) const
{
    // fieldIndex is a TField index, turned into its definition column; a row too short for that
    // column gives null.
    const int c = m_fieldColumn.value(fieldIndex, -1);
    if (c < 0 || c >= row.size())
        return QVariant();
    return valueconv::fromStored(m_def->fields[c], row[c]);
}

QVariant TTable::FieldValue(int fieldIndex) const
{
    requireOpen();
    const int c = m_fieldColumn.value(fieldIndex, -1);
    if (c < 0)
        return QVariant();
    const FieldDef& f = m_def->fields[c];
    // The value comes from where the state keeps it: the edit buffer, the bound being edited, or
    // the current page row.
    switch (m_state) {
    case State::Edit:
    case State::Insert:
        return valueconv::fromStored(f, m_buffer[c]);
    case State::SetKey: {
        const int k = keyIndexOfColumn(c);
        if (m_editingBound && k >= 0 && k < m_editingBound->values.size())
            return m_editingBound->values[k];
        return QVariant();
    }
    default:
        if (m_pos < 0 || m_pos >= m_page.size())
            return valueconv::fromStored(f, QVariant());
        return valueconv::fromStored(f, m_page[m_pos][c]);
    }
}

void TTable::SetFieldValue(int fieldIndex, const QVariant& value)
{
    requireOpen();
    const int c = m_fieldColumn.value(fieldIndex, -1);
    if (c < 0)
        return;
    const FieldDef& f = m_def->fields[c];
    switch (m_state) {
    case State::Edit:
    case State::Insert:
        m_buffer[c] = valueconv::toStored(f, value);
        return;
    case State::SetKey: {
        const int k = keyIndexOfColumn(c);
        // In a bound edit, a field outside the order's key is ignored.
        if (m_editingBound && k >= 0) {
            valueconv::toStored(f, value); // refuse what cannot convert now
            m_editingBound->values[k] = value;
            m_editingBound->set[k] = true;
        }
        return;
    }
    default:
        // In Browse no value can be set: Edit or Append comes first.
        stateError(u"Table %1 is not in edit or insert mode."_s.arg(m_tableName));
    }
}

// ---------------------------------------------------------------- grid support

QList<TTable::Row> TTable::FetchRows(const Row* after, int count) const
{
    requireOpen();
    // Grid reads leave the cursor alone: they return rows without touching the page or position,
    // and a count under 1 reads one row.
    if (!after)
        return select({}, true, qMax(1, count));
    return select({}, true, qMax(1, count), after, Op::Gt);
}

QList<TTable::Row> TTable::FetchRowsBefore(const Row& before, int count) const
{
    requireOpen();
    QList<Row> rows = select({}, false, qMax(1, count), &before, Op::Lt);
    // select already put the backward read in ascending order; reversing it again puts the row
    // nearest `before` first.
    std::reverse(rows.begin(), rows.end());
    return rows;
}

void TTable::GotoRow(const Row& row)
{
    requireOpen();
    checkBrowseMode();
    if (row.isEmpty() || !loadFrom(row, true))
        Last();
    // loadFrom emits nothing itself, so moved() signals the new position.
    moved();
}
