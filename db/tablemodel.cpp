#include "db/tablemodel.h"

#include "db/dberror.h"

#include <QScopeGuard>

using namespace Qt::StringLiterals;

TTableModel::TTableModel(TTable* table, QObject* parent)
    : QAbstractTableModel(parent), m_table(table)
{
    if (m_table) {
        connect(m_table, &TTable::DataChanged, this, [this] { reset(); });
        connect(m_table, &QObject::destroyed, this, [this] { reset(); });
    }
    reset();
}

void TTableModel::reset()
{
    if (m_inReset)
        return;
    m_inReset = true;
    beginResetModel();
    m_columns.clear();
    m_rows.clear();
    m_atEnd = true;
    if (m_table && m_table->Active()) {
        for (int i = 0; i < m_table->FieldCount(); ++i) {
            if (m_table->Fields(i)->Visible())
                m_columns << i;
        }
        // The first page only: a million rows open as fast as ten.
        try {
            m_rows = m_table->FetchRows(nullptr, m_table->PageSize());
            m_atEnd = m_rows.size() < m_table->PageSize();
        } catch (const EDatabaseError&) {
            m_rows.clear();
            m_atEnd = true;
        }
    }
    endResetModel();
    m_inReset = false;
}

void TTableModel::Reload()
{
    reset();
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
    if (orientation == Qt::Vertical)
        return section + 1;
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
    QList<TTable::Row> more;
    try {
        more = m_table->FetchRows(m_rows.isEmpty() ? nullptr : &m_rows.last(), m_table->PageSize());
    } catch (const EDatabaseError&) {
        m_atEnd = true;
        return;
    }
    m_atEnd = more.size() < m_table->PageSize();
    if (more.isEmpty())
        return;
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + more.size() - 1));
    m_rows << more;
    endInsertRows();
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
