#include "components/dbmgrid.h"

#include <QMouseEvent>

TDBMouseGrid::TDBMouseGrid(QWidget* parent) : QTableView(parent) {}

void TDBMouseGrid::mouseReleaseEvent(QMouseEvent* event)
{
    QTableView::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton)
        emit rightMouseClick();
}
