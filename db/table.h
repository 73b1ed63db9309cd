#pragma once

#include "db/field.h"
#include "db/keysetsql.h"
#include "db/rowimage.h"
#include "db/schema.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class TDbEng;

// A table of the data store, opened by name on the connection module's database.
//
// A keyset cursor: rows come in the current index's order with the primary key as tie-breaker;
// moving past the page in hand reads the next page with a row-value comparison on the order
// columns (WHERE (a,b,pk) > (?,?,?) ORDER BY a,b,pk LIMIT n), so no operation reads an
// unbounded result and a table of a million rows opens as fast as one of ten. RecordCount is a
// COUNT(*) over the current range, kept until something changes. Every value is a bound
// parameter; every identifier comes from the schema catalog. The statements are built by
// db/keysetsql.h from the cursor's state; this class runs them and keeps the page in hand.
//
// Usage (one row):
//   TTable t(ctx.db, "ASIAKAS");
//   t.SetIndexFieldNames("AsNo");
//   t.Open();
//   if (t.FindKey({PadAsNo(no)})) name = t.FieldByName("AsNimi")->AsString();
//   t.Close();
//
// Failures raise EDatabaseError (see db/dberror.h).
class TTable : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        Inactive, // closed
        Browse,   // open, on a row (or on none when empty)
        Edit,     // Edit(): the current row's values are being changed
        Insert,   // Append()/Insert(): a new row is being filled
        SetKey,   // SetRangeStart()/SetRangeEnd()/EditRange...: fields write a range bound
    };

    using Row = QList<QVariant>; // raw stored values in the catalog's column order

    explicit TTable(QObject* parent = nullptr);
    TTable(TDbEng* db, const QString& tableName, QObject* parent = nullptr);
    ~TTable() override;

    // --- Configuration (table name and database only while closed) ---
    void SetDatabase(TDbEng* db);
    TDbEng* Database() const { return m_db; }
    // Any case ("PostiNro"). A name the catalog does not know raises NoSuchTable at Open.
    void SetTableName(const QString& name);
    QString TableName() const { return m_tableName; }
    // Current index by field list ("Luokka01;Koodi"): an index whose leading fields are exactly
    // these. By name ("FF$PRIMARY", "idxAsNoAika", "PrimaryKey"). Empty = the primary key.
    // Allowed open or closed; an unknown one raises NoSuchIndex (at once when open, else at
    // Open). Changing the index cancels a range and keeps the current row.
    void SetIndexFieldNames(const QString& fields);
    QString IndexFieldNames() const { return m_indexFields; }
    void SetIndexName(const QString& name);
    QString IndexName() const { return m_indexName; }
    // The key fields of the current index as the Parts name them.
    QStringList IndexFields() const;
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool ReadOnly() const { return m_readOnly; }
    // Rows read per page (default 50).
    void SetPageSize(int rows);
    int PageSize() const { return m_pageSize; }

    // --- Open and close ---
    // Raises NoSuchTable (catalog or database lacks the table), NoSuchIndex, or a driver error.
    void Open();
    // Discards a pending edit, append or range edit. Never raises.
    void Close();
    bool Active() const { return m_state != State::Inactive; }
    void SetActive(bool active);
    State GetState() const { return m_state; }

    // --- Moving ---
    void First();
    void Last();
    // At the last row: stays there and Eof becomes true.
    void Next();
    // At the first row: stays there and Bof becomes true.
    void Prior();
    bool Eof() const;
    bool Bof() const;
    bool IsEmpty() const;
    // Rows in the current range (all rows without one); cached until a change.
    qint64 RecordCount() const;
    // Reads the current page again (others' changes) and stays on the current row, or on the
    // next one when it is gone.
    void Refresh();

    // Finds the first row whose leading index fields equal `values` (one value per leading
    // field, as many as given). True and positioned on it; false and the cursor unchanged.
    // Exact on the stored fields: a row whose folded twin is missing or stale (written by
    // another program) is found too.
    bool FindKey(const QVariantList& values);

    // --- Ranges (leading fields of the current index, bounds included) ---
    void SetRange(const QVariantList& start, const QVariantList& end);
    // Edit the start / end bound apart: fields written by name go into the bound
    // (FieldByName("Luokka01")->SetAsString("A")); SetRangeStart/End clear the bound first,
    // EditRangeStart/End keep it. KeyFieldCount says how many leading fields take part.
    void SetRangeStart();
    void SetRangeEnd();
    void EditRangeStart();
    void EditRangeEnd();
    void SetKeyFieldCount(int count); // of the bound being edited
    int KeyFieldCount() const;
    // Leaves range editing and shows only rows inside the bounds, on the first.
    void ApplyRange();
    void CancelRange();
    bool HasRange() const;
    // Typed search: rows whose first index field, folded with UpperCaseFin, starts with
    // UpperCaseFin(typed); through the field's folded twin, so "kä" finds "KÄRKI" and
    // "Kärkkäinen" and not "KB". A first field without a twin matches the typed text as it is.
    // Keeps a range on other leading fields when given: equal(values) on the `fixed` leading
    // fields, the prefix on the next one. Empty typed text: every row (of the fixed part).
    // Allowed while closed: Open then reads the range's first page only.
    void SetSearchRange(const QString& typed, const QVariantList& fixed = {});

    // --- Master/detail ---
    // This table follows `master`'s current row: its rows are those whose leading index
    // fields equal the master's `masterFields` ("AsNo", "TapPaikka", "No;YHNo"). nullptr ends.
    // A master that is closed or empty leaves this table without rows.
    // A pending edit here is posted before the master moves (every move, range or index change
    // of the master, and its Edit, Append and deletes, post their details first). When that
    // post fails, the master's operation raises the error and does not move: the master stays
    // on its row and this table keeps its edit, so the user can mend it or cancel it. Where the
    // master moves without asking (its Close, its own Post or Cancel), the edit is posted then;
    // when that fails it stays, this table keeps the rows of the old master row until the edit
    // is posted or cancelled, and the error goes to the error sink (components/apperror.h).
    void SetMasterSource(TTable* master, const QString& masterFields);
    TTable* MasterSource() const { return m_master.data(); }

    // --- Changing ---
    void Edit();   // current row; EDatabaseError on an empty table or a read-only one
    void Append(); // a new empty row; text fields empty, others null
    void Insert(); // the same as Append: a row takes its place by key
    // Writes the edit or new row (cutting texts to size, filling twins) and stays on it.
    // Required field empty: RequiredField; key taken: KeyViolation. The state stays Edit/Insert
    // after a failure so the caller can Cancel.
    void Post();
    void Cancel();
    // Deletes the current row and moves to the next (the prior when it was the last). A row
    // already deleted elsewhere: nothing happens but the move.
    void Delete();

    // --- Compare-and-write for record windows ---
    // The current row as read (for a later EditRow). Invalid when there is no current row.
    TRowImage RowImage() const;
    // Starts editing the row described by `asRead` (fields hold the values as read), wherever
    // the cursor is. The table must be open.
    void EditRow(const TRowImage& asRead);
    // In Edit state: one UPDATE whose condition is the key and every column equal to the values
    // as read (null and empty text alike). When no row matched and the key is free (deleted
    // elsewhere), the row is inserted again. In Insert state: an INSERT. Returns false, writes
    // nothing and stays in Edit/Insert when the row changed elsewhere or the key was taken.
    // When the connection broke before the write's answer (outside a transaction), the table
    // reconnects and reads the row: stored as written, the post is done; otherwise WriteLost
    // is raised and the state stays Edit/Insert, to be posted again or cancelled.
    // Other failures raise EDatabaseError.
    [[nodiscard]] bool PostIfUnchanged();
    // Deletes the row with the primary key of `asRead`; a row already gone is no error.
    void DeleteRow(const TRowImage& asRead);
    // One DELETE whose condition is the key and every column equal to the values as read, as
    // PostIfUnchanged compares. False, and nothing deleted, when no row matched: the row was
    // changed or deleted elsewhere (RowExists tells which).
    [[nodiscard]] bool DeleteRowIfUnchanged(const TRowImage& asRead);
    // Whether a row with the primary key of `asRead` is stored.
    bool RowExists(const TRowImage& asRead) const;
    // Inside a transaction (TDbTransaction): true when the row with the primary key `key`
    // (typed values in key order) is there, and then no other connection can delete it or
    // change its key until the transaction ends; changes of its other fields go on. For rows
    // that belong to it: a delete elsewhere that takes them along waits, and so sees them. On
    // SQLite the transaction's write lock holds every row already. The cursor does not move.
    bool HoldRow(const QVariantList& key);

    // --- Fields ---
    int FieldCount() const { return int(m_fields.size()); }
    TField* Fields(int index) const;                // EDatabaseError when out of range
    TField* FieldByName(const QString& name) const; // NoSuchField when absent
    TField* FindField(const QString& name) const;   // nullptr when absent

    // --- For the grid model and the field objects ---
    const schema::TableDef* Def() const { return m_def; }
    // Up to `count` rows in the current order and range after `after` (from the first when
    // null); the cursor does not move.
    QList<Row> FetchRows(const Row* after, int count) const;
    // Rows before `before` in reverse order (nearest first).
    QList<Row> FetchRowsBefore(const Row& before, int count) const;
    // Moves the cursor onto the row with `row`'s order key (or the next one when it is gone).
    void GotoRow(const Row& row);
    // The current row's raw values; empty when there is none.
    Row CurrentRow() const;
    // Typed value of field `fieldIndex` (a visible field's position) in a raw row.
    QVariant RowValue(const Row& row, int fieldIndex) const;

    // The statement that reads the first page (row == nullptr), the page after a row or, with
    // `backward`, the page before it, and its values: for plan checks in tests and benchmarks.
    QString PageSql(QVariantList* binds, const Row* row = nullptr, bool backward = false) const;

    // Used by TField.
    QVariant FieldValue(int fieldIndex) const;
    void SetFieldValue(int fieldIndex, const QVariant& value);

signals:
    // The set of rows or their order changed (open, close, range, index, post, delete).
    void DataChanged();
    // The cursor moved to another row (also after DataChanged).
    void CurrentChanged();

private:
    using Op = keysetsql::Op;
    using Sql = keysetsql::Statement;
    struct Bound
    {
        QVariantList values;    // typed, one per index key field
        QList<bool> set;        // which key fields were written
        int keyFieldCount = -1; // -1: the leading fields that were written
    };
    void requireOpen() const;
    void requireWritable() const;
    void requireOwnImage(const TRowImage& asRead) const;
    void checkBrowseMode();
    // Enters SetKey state writing `bound` (emptied first when `clear`), one value per key field.
    void editBound(Bound& bound, bool clear);
    void resolveIndex(bool raise);
    // After SetIndexFieldNames / SetIndexName.
    void indexChanged();
    void checkPhysicalIndex();
    void dataChanged();
    void moved();
    void clearPage();
    // Leading key fields a range bound takes part with.
    static int boundCount(const Bound& bound);
    // The current set (master link, range, typed search) for the statement builder.
    keysetsql::RowSet rowSet() const;
    // A page of the current set; with `from`, the rows after (Gt, Ge) or before (Lt, Le) it.
    keysetsql::Page pageOf(const Sql& extra, bool forward, int limit, const Row* from,
                           Op fromOp) const;
    QList<Row> select(const Sql& extra, bool forward, int limit, const Row* from = nullptr,
                      Op fromOp = Op::Gt) const;
    QSqlQuery& prepared(const QString& sql) const;
    void run(QSqlQuery& q, const QVariantList& binds) const;
    enum class Access
    {
        Read,
        Write,
    };
    // Prepares (once per connection) and runs a statement; a read outside a transaction that
    // met a lost connection is run once more after a reconnect.
    QSqlQuery& exec(const QString& sql, const QVariantList& binds,
                    Access access = Access::Read) const;
    // A row with `row`'s key and every shown column equal to its values is stored.
    bool rowStoredAs(const Row& row) const;
    QVariantList orderKeyOf(const Row& row) const;
    bool loadFrom(const Row& row, bool inclusive);
    void fillTwins(Row& row) const;
    void checkRequired(const Row& row) const;
    Sql primaryKeyEquals(const Row& row) const;
    // The key and every shown column equal to the values of `asRead`.
    Sql unchangedRow(const Row& asRead) const;
    // With `onlyIfFree` a row whose key is taken is not written and false comes back, with no
    // error, so a surrounding transaction stays usable; otherwise that raises KeyViolation.
    bool insertRow(Row& row, bool onlyIfFree = false);
    bool updateRow(const Row& row, const Row& asRead, bool compareAll);
    bool rowExists(const Row& asRead) const;
    void finishPost(const Row& row);
    void followMaster();
    // Posts the pending edits of the tables that follow this one (theirs first); raises.
    void postDetails();
    Row emptyRow() const;
    int columnOfKey(int keyIndex) const;
    int keyIndexOfColumn(int column) const;

    TDbEng* m_db = nullptr;
    QString m_tableName;
    const schema::TableDef* m_def = nullptr;
    QString m_indexFields;
    QString m_indexName;
    const schema::IndexDef* m_index = nullptr;
    keysetsql::Order m_order; // the index's key columns and the columns rows are ordered by
    bool m_readOnly = false;
    int m_pageSize = 50;
    State m_state = State::Inactive;
    std::vector<std::unique_ptr<TField>> m_fields; // visible fields
    QList<int> m_fieldColumn;                      // visible field -> column in a Row

    // The page in hand and the cursor in it.
    QList<Row> m_page;
    int m_pos = -1;
    bool m_eof = true;
    bool m_bof = true;
    bool m_moreAfter = false;  // rows may follow the page
    bool m_moreBefore = false; // rows may precede the page

    // Edit/insert buffer and the row as read.
    Row m_buffer;
    Row m_asRead;
    State m_keyReturn = State::Browse; // state to return to from SetKey

    // Range, typed search, master link.
    bool m_hasRange = false;
    Bound m_start;
    Bound m_end;
    Bound* m_editingBound = nullptr;
    bool m_hasSearch = false;
    QString m_searchText;
    QVariantList m_searchFixed;
    QPointer<TTable> m_master;
    QStringList m_masterFields;
    QVariantList m_masterValues;
    bool m_masterEmpty = false;
    QList<QMetaObject::Connection> m_masterConns;
    QList<QPointer<TTable>> m_details; // tables whose master this one is
    bool m_followPending = false;      // the master moved while an edit here could not be posted

    mutable qint64 m_count = -1;
    mutable QHash<QString, std::shared_ptr<QSqlQuery>> m_queries;
    mutable quint64 m_queriesGeneration = 0;
};
