#include "db/keysetsql.h"

#include "components/fold.h"
#include "db/textorder.h"
#include "db/valueconv.h"

#include <QStringList>

using namespace Qt::StringLiterals;

using schema::FieldDef;
using schema::FieldType;
using schema::TableDef;

namespace keysetsql {

namespace {

bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

bool sameStored(const QVariant& a, const QVariant& b)
{
    const bool an = isNull(a);
    const bool bn = isNull(b);
    if (an || bn)
        return an == bn;
    return a.toString() == b.toString();
}

// Comparison of a column tuple with values in the cursor's order (nulls first on both engines).
// Plain row values where they give the right answer, so the index serves the comparison: always
// when no null can take part; reading forward also over nullable columns, as long as the bound
// itself has no null (a row value compared with a null is unknown, and a null sorts first, so
// such a row is rightly left out). Otherwise the expanded form, led by a plain range on the
// leading columns that hold no null, so the index still seeks to where the rows begin.
// `knownNonNull` leading columns are known to hold no null in the rows asked for.
Statement tuple(const TableDef& def, const QList<int>& cols, const QVariantList& raw, Op op,
                int knownNonNull = 0)
{
    Statement out;
    if (cols.isEmpty()) {
        out.text = u"1 = 1"_s;
        return out;
    }
    auto name = [&def](int c) { return def.fields[c].name; };
    if (op == Op::Eq) {
        QStringList parts;
        for (int i = 0; i < cols.size(); ++i) {
            if (isNull(raw[i])) {
                parts << name(cols[i]) + u" IS NULL"_s;
            } else {
                parts << name(cols[i]) + u" = ?"_s;
                out.binds << raw[i];
            }
        }
        out.text = parts.join(u" AND "_s);
        return out;
    }
    const bool greater = op == Op::Gt || op == Op::Ge;
    auto nonNullColumn = [&](int i) { return i < knownNonNull || !def.fields[cols[i]].nullable(); };
    bool simple = true;
    for (int i = 0; i < cols.size(); ++i)
        simple = simple && !isNull(raw[i]) && (greater || nonNullColumn(i));
    const char* sym = op == Op::Gt ? ">" : op == Op::Ge ? ">=" : op == Op::Lt ? "<" : "<=";
    if (simple) {
        QStringList names;
        QStringList marks;
        for (int i = 0; i < cols.size(); ++i) {
            names << name(cols[i]);
            marks << u"?"_s;
            out.binds << raw[i];
        }
        if (cols.size() == 1)
            out.text = u"%1 %2 ?"_s.arg(names.first(), QLatin1String(sym));
        else
            out.text =
                u"(%1) %2 (%3)"_s.arg(names.join(u", "_s), QLatin1String(sym), marks.join(u", "_s));
        return out;
    }
    // Expanded lexicographic form.
    QStringList disjuncts;
    for (int i = 0; i < cols.size(); ++i) {
        QStringList conj;
        QVariantList binds;
        for (int j = 0; j < i; ++j) {
            if (isNull(raw[j])) {
                conj << name(cols[j]) + u" IS NULL"_s;
            } else {
                conj << name(cols[j]) + u" = ?"_s;
                binds << raw[j];
            }
        }
        const QString c = name(cols[i]);
        if (greater) {
            if (isNull(raw[i])) {
                conj << c + u" IS NOT NULL"_s;
            } else {
                conj << c + u" > ?"_s;
                binds << raw[i];
            }
        } else {
            if (isNull(raw[i])) {
                continue; // nothing sorts below null
            }
            conj << (def.fields[cols[i]].nullable() ? u"(%1 IS NULL OR %1 < ?)"_s.arg(c)
                                                    : c + u" < ?"_s);
            binds << raw[i];
        }
        disjuncts << u"("_s + conj.join(u" AND "_s) + u")"_s;
        out.binds << binds;
    }
    if (op == Op::Ge || op == Op::Le) {
        const Statement eq = tuple(def, cols, raw, Op::Eq);
        disjuncts << u"("_s + eq.text + u")"_s;
        out.binds << eq.binds;
    }
    out.text = disjuncts.isEmpty() ? u"1 = 0"_s : u"("_s + disjuncts.join(u" OR "_s) + u")"_s;
    // The leading range: columns that hold no null, compared inclusively.
    int lead = 0;
    while (lead < cols.size() && nonNullColumn(lead) && !isNull(raw[lead]))
        ++lead;
    if (lead > 0 && !disjuncts.isEmpty()) {
        QStringList names;
        QStringList marks;
        QVariantList binds;
        for (int i = 0; i < lead; ++i) {
            names << name(cols[i]);
            marks << u"?"_s;
            binds << raw[i];
        }
        const QString cmp = greater ? u">="_s : u"<="_s;
        const QString range =
            lead == 1 ? u"%1 %2 ?"_s.arg(names.first(), cmp)
                      : u"(%1) %2 (%3)"_s.arg(names.join(u", "_s), cmp, marks.join(u", "_s));
        out.text = range + u" AND "_s + out.text;
        binds << out.binds;
        out.binds = binds;
    }
    return out;
}

// The first `count` key fields as order columns (a twin before its field) and raw values.
void expandKey(const Order& order, const QVariantList& typed, int count, QList<int>* cols,
               QVariantList* raw)
{
    const TableDef& def = *order.table;
    count = qMin<int>(count, qMin<int>(int(order.keyCols.size()), int(typed.size())));
    for (int k = 0; k < count; ++k) {
        const int c = order.keyCols[k];
        const FieldDef& f = def.fields[c];
        const QVariant stored = valueconv::toStored(f, typed[k]);
        if (const FieldDef* tw = def.twinFor(f.name)) {
            *cols << def.fieldIndex(tw->name);
            *raw << QVariant(UpperCaseFin(stored.toString()));
        }
        *cols << c;
        *raw << stored;
    }
}

// The first `count` key fields given as typed values, expanded to the order columns (a twin
// before its field), compared with `op`.
Statement keyPrefix(const Order& order, const QVariantList& typed, int count, Op op,
                    int knownNonNull = 0)
{
    QList<int> cols;
    QVariantList raw;
    expandKey(order, typed, count, &cols, &raw);
    return tuple(*order.table, cols, raw, op, knownNonNull);
}

int searchFixedCount(const Order& order, const RowSet& rows)
{
    return qMin<int>(int(rows.searchFixed.size()), int(order.keyCols.size()) - 1);
}

// The keyset bound after (or before) `row`, without the leading columns every row of the
// current set shares (the master link, the fixed part of a typed search): an equality on the
// leading column and a row value that starts with it again would leave the index only the
// equality to seek by.
Statement keyset(const Order& order, const RowSet& rows, const QVariantList& row, Op op,
                 int knownNonNull)
{
    QList<int> fixedCols;
    QVariantList fixedRaw;
    if (rows.master && !rows.masterEmpty)
        expandKey(order, rows.masterValues, int(rows.masterValues.size()), &fixedCols, &fixedRaw);
    else if (rows.search && !rows.master)
        expandKey(order, rows.searchFixed, searchFixedCount(order, rows), &fixedCols, &fixedRaw);
    QVariantList key;
    for (int c : order.orderCols)
        key << row.value(c);
    int strip = 0;
    while (strip < fixedCols.size() && strip < order.orderCols.size() &&
           fixedCols[strip] == order.orderCols[strip] && sameStored(key[strip], fixedRaw[strip]))
        ++strip;
    if (strip == order.orderCols.size()) {
        Statement all;
        all.text = op == Op::Ge || op == Op::Le ? u"1 = 1"_s : u"1 = 0"_s;
        return all;
    }
    return tuple(*order.table, order.orderCols.mid(strip), key.mid(strip), op,
                 strip > 0 ? 0 : knownNonNull);
}

// The set's condition; with `from`, also the keyset bound of the rows after or before that row.
Statement condition(const Order& order, const RowSet& rows, const std::optional<Seek>& from)
{
    const TableDef& def = *order.table;
    Statement out;
    QStringList parts;
    auto add = [&](const Statement& s) {
        parts << s.text;
        out.binds << s.binds;
    };
    bool needKeyset = from.has_value();
    int startNonNull = 0;
    if (rows.master) {
        if (rows.masterEmpty) {
            parts << u"1 = 0"_s;
        } else {
            add(keyPrefix(order, rows.masterValues, int(rows.masterValues.size()), Op::Eq));
        }
    }
    if (rows.range) {
        const int ns = rows.start.count;
        const int ne = rows.end.count;
        // A start on a value leaves out the nulls of the leading column: the end needs no
        // null branch there, and the index seeks between the two.
        if (ns > 0 && !rows.start.values.isEmpty() && !isNull(rows.start.values.first()))
            startNonNull = 1;
        if (ns > 0)
            add(keyPrefix(order, rows.start.values, ns, Op::Ge));
        if (ne > 0)
            add(keyPrefix(order, rows.end.values, ne, Op::Le, startNonNull));
    }
    if (rows.search) {
        const int fixed = searchFixedCount(order, rows);
        if (fixed > 0)
            add(keyPrefix(order, rows.searchFixed, fixed, Op::Eq));
        if (!rows.searchText.isEmpty() && fixed < order.keyCols.size()) {
            const int c = order.keyCols[fixed];
            const FieldDef& f = def.fields[c];
            const FieldDef* tw = def.twinFor(f.name);
            const QString col = tw ? tw->name : f.name;
            const QString p = tw ? UpperCaseFin(rows.searchText) : rows.searchText;
            const QString upper = textorder::prefixUpperBound(p);
            // One bound on each side for the index to seek by: the keyset bound of a page
            // after (before) a row inside the prefix already implies the prefix's lower
            // (upper) bound, and a row outside it makes the keyset bound the one implied.
            bool lower = true;
            bool upperToo = !upper.isEmpty();
            if (from && !rows.master) {
                const int vc = tw ? def.fieldIndex(tw->name) : c;
                const QString v =
                    valueconv::fromStored(def.fields[vc], from->row.value(vc)).toString();
                if (from->op == Op::Gt || from->op == Op::Ge) {
                    if (textorder::below(v, p))
                        needKeyset = false;
                    else
                        lower = false;
                } else if (upperToo) {
                    if (textorder::below(v, upper))
                        upperToo = false;
                    else
                        needKeyset = false;
                }
            }
            if (lower) {
                parts << col + u" >= ?"_s;
                out.binds << p;
            }
            if (upperToo) {
                parts << col + u" < ?"_s;
                out.binds << upper;
            }
        }
    }
    if (needKeyset)
        add(keyset(order, rows, from->row, from->op, startNonNull));
    out.text = parts.isEmpty() ? u"1 = 1"_s : parts.join(u" AND "_s);
    return out;
}

} // namespace

Order orderOf(const TableDef& table, const schema::IndexDef& index)
{
    Order order;
    order.table = &table;
    for (const QString& f : index.fields)
        order.keyCols.append(table.fieldIndex(f));
    for (const QString& c : table.orderColumns(index))
        order.orderCols.append(table.fieldIndex(c));
    return order;
}

Statement page(const Page& page)
{
    const TableDef& def = *page.order.table;
    const bool pg = page.dialect == schema::Dialect::Postgres;
    QStringList cols;
    for (int c = 0; c < def.fields.size(); ++c) {
        const FieldDef& f = def.fields[c];
        // Dates and times travel as text on both engines (see valueconv).
        if (pg && (f.type == FieldType::Date || f.type == FieldType::Time ||
                   f.type == FieldType::DateTime))
            cols << u"CAST(%1 AS TEXT) AS c%2"_s.arg(f.name).arg(c);
        else
            cols << f.name;
    }
    QStringList order;
    for (int c : page.order.orderCols) {
        const FieldDef& f = def.fields[c];
        QString o = f.name + (page.forward ? QString() : u" DESC"_s);
        if (pg && f.nullable())
            o += page.forward ? u" NULLS FIRST"_s : u" NULLS LAST"_s;
        order << o;
    }
    Statement out = condition(page.order, page.rows, page.from);
    if (!page.extra.text.isEmpty()) {
        out.text += u" AND "_s + page.extra.text;
        out.binds << page.extra.binds;
    }
    out.text = u"SELECT %1 FROM %2 WHERE %3 ORDER BY %4 LIMIT %5"_s
                   .arg(cols.join(u", "_s), def.name, out.text, order.join(u", "_s))
                   .arg(page.limit);
    return out;
}

Statement count(const Order& order, const RowSet& rows)
{
    Statement out = condition(order, rows, std::nullopt);
    out.text = u"SELECT COUNT(*) FROM %1 WHERE %2"_s.arg(order.table->name, out.text);
    return out;
}

Statement keyEquals(const Order& order, const QVariantList& values, int count, bool throughTwins)
{
    if (throughTwins)
        return keyPrefix(order, values, count, Op::Eq);
    const TableDef& def = *order.table;
    count = qMin<int>(count, qMin<int>(int(order.keyCols.size()), int(values.size())));
    QList<int> cols;
    QVariantList raw;
    for (int k = 0; k < count; ++k) {
        cols << order.keyCols[k];
        raw << valueconv::toStored(def.fields[order.keyCols[k]], values[k]);
    }
    return tuple(def, cols, raw, Op::Eq);
}

Statement columnsEqual(const TableDef& table, const QList<int>& cols, const QVariantList& raw)
{
    return tuple(table, cols, raw, Op::Eq);
}

} // namespace keysetsql
