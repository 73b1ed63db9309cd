#pragma once

#include "db/table.h"

#include <QAbstractTableModel>
#include <QPointer>

// The data-aware grid's model: an open TTable's visible fields as columns (titled by their
// DisplayLabel), its rows in the table's order and range.
//
// It holds a window of rows, not the table: pages read by key from the keyset cursor, at most
// WindowPages() pages. Reading on at the end (fetchMore, asked by the view) drops pages at the
// top; reading back at the top (FetchBefore, asked by the grid when it is scrolled to the top
// of the window) drops pages at the end. Every read is a keyset read from a row of the window,
// in either direction: no OFFSET, no COUNT, so scrolling through a million rows keeps memory
// and time per page as they are for ten. Row numbers are positions in the window.
//
// The table's own changes (post, delete, refresh, range, index, open, close) re-read the
// window around the table's current row, not from the first page: when only rows changed (the
// same order and range) and the current row is in the window, it keeps its place, and when no
// key moved the rows are only updated (dataChanged, no reset), so the view stays where it was.
// A new order or range, or a current row outside the window, shows the window from the
// current row (which is the first row after a new range).
//
// Errors while reading (asked by a view, from inside Qt's own code, where nothing may be
// thrown) end the read and go to the error sink (components/apperror.h), the general error
// report in the program; the model then holds what it could read and reads no further until
// the table changes. Widget-free; the lookup dialog and the record windows put a TDBMouseGrid
// on it.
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
    // Reading on after the window's last row.
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // Reading back before the window's first row: one page, inserted at row 0.
    bool CanFetchBefore() const;
    void FetchBefore();

    // Pages the window holds at most (default 6, at least 2).
    void SetWindowPages(int pages);
    int WindowPages() const { return m_windowPages; }
    // Rows held now, and the most the window holds at the table's page size.
    int HeldRows() const { return int(m_rows.size()); }
    int MaxHeldRows() const;
    // The window begins at the first row of the table (nothing to read before it).
    bool AtStart() const { return m_atStart; }

    // The table field shown in a column (its position among the table's fields), -1 if none.
    int FieldOfColumn(int column) const;
    // Moves the table's cursor to a grid row (the selection of a view).
    void SetCurrentRow(int row);
    // The grid row of the table's current row in the window, -1 when not in it.
    int CurrentRow() const;
    // Re-reads the columns (after field visibility or labels changed) and the rows.
    void Reload();

private:
    void reset();
    void refresh();
    void dropOverflow(bool atTop);
    QList<int> visibleColumns() const;
    QString orderSignature() const;
    QVariantList primaryKey(const TTable::Row& row) const;
    int indexOfKey(const QVariantList& key) const;

    QPointer<TTable> m_table;
    QList<int> m_columns; // visible field positions
    QList<TTable::Row> m_rows;
    QList<int> m_keyCols; // primary key columns of a row
    QString m_signature;  // the order and range the window was read in
    int m_windowPages = 6;
    bool m_atStart = true;
    bool m_atEnd = true;
    bool m_inReset = false;
    bool m_fetching = false;
};
