#pragma once

#include "db/table.h"

#include <QAbstractTableModel>
#include <QPointer>

// The data-aware grid's model: an open TTable's visible fields as columns (titled by their
// DisplayLabel), its rows in the table's order and range. Rows are read page by page from the
// keyset cursor through canFetchMore/fetchMore, so a grid over a million rows opens after one
// page. The table's own changes (range, index, post, delete, open, close) reset the model.
// Widget-free; the lookup dialog and the record windows put a QTableView on it.
class TTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TTableModel(TTable* table, QObject* parent = nullptr);

    TTable* Table() const { return m_table; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The table field shown in a column (its position among the table's fields), -1 if none.
    int FieldOfColumn(int column) const;
    // Moves the table's cursor to a grid row (the selection of a view).
    void SetCurrentRow(int row);
    // The grid row of the table's current row among the rows read so far, -1 when not read.
    int CurrentRow() const;
    // Re-reads the columns (after field visibility or labels changed) and the rows.
    void Reload();

private:
    void reset();

    QPointer<TTable> m_table;
    QList<int> m_columns; // visible field positions
    QList<TTable::Row> m_rows;
    bool m_atEnd = true;
    bool m_inReset = false;
    bool m_fetching = false;
};
