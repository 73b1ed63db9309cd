#pragma once

#include <QTableView>

// The data grid with a right-button click: on the release of the right mouse button the grid
// first does everything a table view does (the press has already made the clicked row current),
// then emits rightMouseClick() once.
class TDBMouseGrid : public QTableView
{
    Q_OBJECT

public:
    explicit TDBMouseGrid(QWidget* parent = nullptr);

signals:
    void rightMouseClick();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
