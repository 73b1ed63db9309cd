#pragma once

#include "db/schema.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// Inside db/ only: the statements of the keyset cursor (TTable), built from plain values and
// nothing else, so the same inputs always give the same SQL and the same values to bind.
//
// Rows come in the order of an index with the primary key as tie-breaker, nulls first on both
// engines and text code point by code point (db/textorder.h). A page after (before) a row is a
// comparison of the order columns with that row's values: a plain row value where the index can
// seek by it, the expanded form (a > ? OR (a = ? AND b > ?) ...) where a null takes part, led by
// a range on the leading columns that hold no null. Every value is a bound parameter; every
// identifier comes from the table definition.
//
// Typed values (ranges, master values, search) are turned into stored ones with
// valueconv::toStored and may raise EDatabaseError (InvalidValue); nothing else raises.
namespace keysetsql {

// How the order columns of a row compare with a tuple of values.
enum class Op
{
    Eq,
    Gt,
    Ge,
    Lt,
    Le
};

// SQL text with ? placeholders and the values for them, in order.
struct Statement
{
    QString text{};
    QVariantList binds{};
};

// A table read in the order of one of its indexes. Columns are positions in table->fields.
struct Order
{
    const schema::TableDef* table = nullptr;
    QList<int> keyCols{}; // the index's key fields
    QList<int>
        orderCols{}; // each key field led by its folded twin, then the rest of the primary key
};
Order orderOf(const schema::TableDef& table, const schema::IndexDef& index);

// A range bound: typed values, one per key field; the first `count` of them take part.
struct Bound
{
    QVariantList values{};
    int count = 0;
};

// The rows a cursor shows; the conditions below are all met at once.
struct RowSet
{
    // Following a master: the leading key fields equal masterValues (typed); no rows at all when
    // the master has no current row.
    bool master = false;
    bool masterEmpty = false;
    QVariantList masterValues{};
    // The leading key fields lie between the bounds, both included.
    bool range = false;
    Bound start{};
    Bound end{};
    // Typed search: the first key field after the `searchFixed` leading ones (at most all but
    // one) starts with searchText, folded through its twin when it has one; the fixed ones equal
    // their values. Empty text: no condition on the next field.
    bool search = false;
    QString searchText{};
    QVariantList searchFixed{};
};

// The rows after (Gt, Ge) or before (Lt, Le) `row`, a raw row in the table's column order.
// In a typed search with fixed fields and no master the row must share those fixed values, as
// every row of the set does: the prefix bounds are left out on the side the row implies.
struct Seek
{
    QVariantList row{};
    Op op = Op::Gt;
};

struct Page
{
    Order order{};
    schema::Dialect dialect = schema::Dialect::Sqlite;
    RowSet rows{};
    std::optional<Seek> from; // none: from the start (forward) or the end (backward)
    bool forward = true;      // false: in reverse order, the nearest row first
    int limit = 50;
    Statement extra{}; // a further condition, when its text is not empty
};

// SELECT of every column of the table (dates and times as text on PostgreSQL) in the order,
// ascending or descending, with LIMIT.
Statement page(const Page& page);
// SELECT COUNT(*) of the rows of `rows`.
Statement count(const Order& order, const RowSet& rows);
// The first `count` key fields equal the typed `values`; with `throughTwins` a field that has a
// folded twin is compared through the twin as well (the twin leads the index, so it can seek).
Statement keyEquals(const Order& order, const QVariantList& values, int count, bool throughTwins);
// Each column of `cols` equals its raw value in `raw`; a null value means IS NULL.
Statement columnsEqual(const schema::TableDef& table, const QList<int>& cols,
                       const QVariantList& raw);

} // namespace keysetsql
