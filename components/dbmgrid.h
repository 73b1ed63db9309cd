#pragma once

#include <QPointer>
#include <QTableView>

class TTableModel;

// The data grid with a right-button click: on the release of the right mouse button the grid
// first does everything a table view does (the press has already made the clicked row current),
// then emits rightMouseClick() once.
//
// Over a TTableModel, which holds a sliding window of the table's rows, the grid reads back
// before the window when it is scrolled to the window's top (also by the cursor keys), and keeps
// the shown rows in place when the model adds rows above them or drops rows there.
class TDBMouseGrid : public QTableView
{
    Q_OBJECT

public:
    explicit TDBMouseGrid(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

signals:
    void rightMouseClick();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fetchBeforeWhenAtTop();
    void shiftRows(int rows);

    QPointer<TTableModel> m_tableModel;
    QList<QMetaObject::Connection> m_modelConns;
};
