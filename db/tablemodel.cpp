#include "db/tablemodel.h"

#include "components/apperror.h"
#include "db/dberror.h"

#include <algorithm>

#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace {

// The rows of a read that keep their keys in their places: the view only needs to repaint.
bool sameKeys(const QList<TTable::Row>& a, const QList<TTable::Row>& b, const QList<int>& keyCols)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype r = 0; r < a.size(); ++r) {
        for (int c : keyCols) {
            if (a[r].value(c) != b[r].value(c))
                return false;
        }
    }
    return true;
}

} // namespace

TTableModel::TTableModel(TTable* table, QObject* parent)
    : QAbstractTableModel(parent), m_table(table)
{
    if (m_table) {
        connect(m_table, &TTable::DataChanged, this, [this] { refresh(); });
        connect(m_table, &QObject::destroyed, this, [this] { reset(); });
    }
    reset();
}

void TTableModel::SetWindowPages(int pages)
{
    m_windowPages = qMax(2, pages);
}

int TTableModel::MaxHeldRows() const
{
    return m_windowPages * (m_table ? m_table->PageSize() : 50);
}

QList<int> TTableModel::visibleColumns() const
{
    QList<int> columns;
    if (m_table && m_table->Active()) {
        for (int i = 0; i < m_table->FieldCount(); ++i) {
            if (m_table->Fields(i)->Visible())
                columns << i;
        }
    }
    return columns;
}

// The statement of the first page with its values names the order, the range, the typed search
// and the master row the window was read in.
QString TTableModel::orderSignature() const
{
    QVariantList binds;
    QString sig = m_table->PageSql(&binds);
    for (const QVariant& v : std::as_const(binds))
        sig += u'\n' + (v.isNull() ? u"<null>"_s : v.toString());
    return sig;
}

QVariantList TTableModel::primaryKey(const TTable::Row& row) const
{
    QVariantList key;
    for (int c : m_keyCols)
        key << row.value(c);
    return key;
}

int TTableModel::indexOfKey(const QVariantList& key) const
{
    for (int r = 0; r < m_rows.size(); ++r) {
        if (primaryKey(m_rows[r]) == key)
            return r;
    }
    return -1;
}

void TTableModel::reset()
{
    // Forget the window: the rows are read again from the table's current row.
    m_signature.clear();
    refresh();
}

void TTableModel::refresh()
{
    if (m_inReset)
        return;
    m_inReset = true;
    const auto done = qScopeGuard([this] { m_inReset = false; });
    const QList<int> columns = visibleColumns();
    QList<int> keyCols;
    QList<TTable::Row> rows;
    QString signature;
    bool atStart = true;
    bool atEnd = true;
    std::exception_ptr error;
    if (m_table && m_table->Active()) {
        for (const QString& k : m_table->Def()->primaryKey)
            keyCols << m_table->Def()->fieldIndex(k);
        try {
            signature = orderSignature();
            // Only rows changed and the current row is in the window: the window is read again
            // from its first row, so the view stays where it was; when the current row moved out
            // of it (a changed key), from where that row keeps its place. Otherwise (another
            // order or range, a cursor moved away) the window starts at the current row.
            const bool sameOrder =
                signature == m_signature && !m_rows.isEmpty() && keyCols == m_keyCols;
            const TTable::Row current = m_table->CurrentRow();
            const int at = sameOrder && !current.isEmpty() ? indexOfKey(primaryKey(current)) : -1;
            const int page = m_table->PageSize();
            const int want = qMin(MaxHeldRows(), sameOrder ? qMax(page, int(m_rows.size())) : page);
            // `keep` rows before `anchor` (read by key backwards), then `want` rows.
            auto readFrom = [&](const TTable::Row& anchor, int keep) {
                TTable::Row pivot; // the row just before the window
                atStart = true;
                if (!anchor.isEmpty()) {
                    const QList<TTable::Row> before = m_table->FetchRowsBefore(anchor, keep + 1);
                    if (before.size() > keep) {
                        pivot = before[keep];
                        atStart = false;
                    }
                }
                rows = m_table->FetchRows(pivot.isEmpty() ? nullptr : &pivot, want);
            };
            if (at >= 0) {
                if (m_atStart)
                    rows = m_table->FetchRows(nullptr, want); // atStart stays true
                else
                    readFrom(m_rows.first(), 0);
                const QVariantList key = primaryKey(current);
                const bool found = std::any_of(rows.cbegin(), rows.cend(),
                                               [&](const auto& r) { return primaryKey(r) == key; });
                if (!found)
                    readFrom(current, at);
            } else {
                readFrom(current, 0);
            }
            atEnd = rows.size() < want;
        } catch (...) {
            error = std::current_exception();
            rows.clear();
            signature.clear();
            atStart = atEnd = true;
        }
    }
    if (columns == m_columns && keyCols == m_keyCols && sameKeys(rows, m_rows, keyCols)) {
        m_rows = rows;
        m_signature = signature;
        m_atStart = atStart;
        m_atEnd = atEnd;
        if (!m_rows.isEmpty() && !m_columns.isEmpty())
            emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, int(m_columns.size()) - 1));
    } else {
        beginResetModel();
        m_columns = columns;
        m_keyCols = keyCols;
        m_rows = rows;
        m_signature = signature;
        m_atStart = atStart;
        m_atEnd = atEnd;
        endResetModel();
    }
    if (error)
        reportToErrorSink(error);
}

void TTableModel::Reload()
{
    refresh();
}

int TTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_table || index.row() >= m_rows.size() ||
        index.column() >= m_columns.size())
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole)
        return QVariant();
    TField* f = m_table->Fields(m_columns[index.column()]);
    if (role == Qt::TextAlignmentRole) {
        const auto t = f->DataType();
        const bool number = t == schema::FieldType::SmallInt || t == schema::FieldType::Integer ||
                            t == schema::FieldType::Float;
        return QVariant::fromValue(
            int((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    QVariant v = m_table->RowValue(m_rows[index.row()], m_columns[index.column()]);
    if (role == Qt::EditRole)
        return v;
    switch (f->DataType()) {
    case schema::FieldType::Date:
        return v.isNull() ? QString() : v.toDate().toString(u"d.M.yyyy"_s);
    case schema::FieldType::Time:
        return v.isNull() ? QString() : v.toTime().toString(u"H:mm:ss"_s);
    case schema::FieldType::DateTime:
        return v.isNull() ? QString() : v.toDateTime().toString(u"d.M.yyyy H:mm:ss"_s);
    case schema::FieldType::Boolean:
        return v.isNull() ? QString() : (v.toBool() ? u"Kyllä"_s : u"Ei"_s);
    case schema::FieldType::Float:
        return v.isNull() ? QString() : QString::number(v.toDouble(), 'g', 15);
    default:
        return v.isNull() ? QString() : v.toString();
    }
}

QVariant TTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Positions in the window are no row numbers of the table.
    if (orientation == Qt::Vertical)
        return QString();
    if (!m_table || section < 0 || section >= m_columns.size())
        return QVariant();
    return m_table->Fields(m_columns[section])->DisplayLabel();
}

bool TTableModel::canFetchMore(const QModelIndex& parent) const
{
    // Not from inside a reset's notifications: rows come after the reset has settled.
    return !parent.isValid() && !m_atEnd && !m_fetching && !m_inReset && m_table &&
           m_table->Active();
}

void TTableModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    // Views and testers may ask again from inside the insert notifications.
    m_fetching = true;
    const auto done = qScopeGuard([this] { m_fetching = false; });
    const int page = m_table->PageSize();
    QList<TTable::Row> more;
    try {
        more = m_table->FetchRows(m_rows.isEmpty() ? nullptr : &m_rows.last(), page);
    } catch (...) {
        m_atEnd = true;
        reportToErrorSink(std::current_exception());
        return;
    }
    m_atEnd = more.size() < page;
    if (more.isEmpty())
        return;
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + more.size() - 1));
    m_rows << more;
    endInsertRows();
    dropOverflow(true);
}

bool TTableModel::CanFetchBefore() const
{
    return !m_atStart && !m_rows.isEmpty() && !m_fetching && !m_inReset && m_table &&
           m_table->Active();
}

void TTableModel::FetchBefore()
{
    if (!CanFetchBefore())
        return;
    m_fetching = true;
    const auto done = qScopeGuard([this] { m_fetching = false; });
    const int page = m_table->PageSize();
    QList<TTable::Row> rows;
    try {
        rows = m_table->FetchRowsBefore(m_rows.first(), page); // nearest first
    } catch (...) {
        m_atStart = true;
        reportToErrorSink(std::current_exception());
        return;
    }
    m_atStart = rows.size() < page;
    if (rows.isEmpty())
        return;
    std::reverse(rows.begin(), rows.end());
    beginInsertRows(QModelIndex(), 0, int(rows.size()) - 1);
    m_rows = rows + m_rows;
    endInsertRows();
    dropOverflow(false);
}

// Drops the rows past the bound at the far end from where rows were just read.
void TTableModel::dropOverflow(bool atTop)
{
    const int excess = int(m_rows.size()) - MaxHeldRows();
    if (excess <= 0)
        return;
    if (atTop) {
        beginRemoveRows(QModelIndex(), 0, excess - 1);
        m_rows.remove(0, excess);
        m_atStart = false;
    } else {
        const int first = int(m_rows.size()) - excess;
        beginRemoveRows(QModelIndex(), first, int(m_rows.size()) - 1);
        m_rows.remove(first, excess);
        m_atEnd = false;
    }
    endRemoveRows();
}

int TTableModel::FieldOfColumn(int column) const
{
    return m_columns.value(column, -1);
}

void TTableModel::SetCurrentRow(int row)
{
    if (!m_table || !m_table->Active() || row < 0 || row >= m_rows.size())
        return;
    // Moving the cursor is no change of the rows: keep the model as it is.
    const QSignalBlocker block(this);
    m_inReset = true;
    try {
        m_table->GotoRow(m_rows[row]);
    } catch (...) {
        m_inReset = false;
        throw;
    }
    m_inReset = false;
}

int TTableModel::CurrentRow() const
{
    if (!m_table || !m_table->Active())
        return -1;
    const TTable::Row cur = m_table->CurrentRow();
    if (cur.isEmpty())
        return -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i] == cur)
            return i;
    }
    return -1;
}
