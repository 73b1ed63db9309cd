/*
 * A table view that emits rightMouseClick on the release of the right button. Over a TTableModel,
 * it asks the model for earlier rows when scrolled to the top. Inserts and removals at row 0 shift
 * the scroll bar by the same count, so the visible rows stay put. setModel drops and remakes these
 * model connections each time.
 */
#include "components/dbmgrid.h"

#include "db/tablemodel.h"

#include <QMouseEvent>
#include <QScrollBar>

TDBMouseGrid::TDBMouseGrid(QWidget* parent) : QTableView(parent)
{
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { fetchBeforeWhenAtTop(); });
}

void TDBMouseGrid::setModel(QAbstractItemModel* model)
{
    for (const auto& c : std::as_const(m_modelConns))
        disconnect(c);
    m_modelConns.clear();
    QTableView::setModel(model);
    m_tableModel = qobject_cast<TTableModel*>(model);
    if (!m_tableModel)
        return;
    // Row steps: a shift of the window is a shift of the scroll bar by as many rows.
    setVerticalScrollMode(ScrollPerItem);
    // Connected after the view's own handlers, so the header already knows the new rows.
    m_modelConns << connect(model, &QAbstractItemModel::rowsInserted, this,
                            [this](const QModelIndex& parent, int first, int last) {
                                const int added = last - first + 1;
                                // Only top-level inserts at row 0 shift the view. If the model was
                                // empty before, there is nothing on screen to keep in place.
                                if (!parent.isValid() && first == 0 &&
                                    m_tableModel->rowCount() > added)
                                    shiftRows(added);
                            });
    m_modelConns << connect(model, &QAbstractItemModel::rowsRemoved, this,
                            [this](const QModelIndex& parent, int first, int last) {
                                if (!parent.isValid() && first == 0)
                                    shiftRows(-(last - first + 1));
                            });
}

void TDBMouseGrid::shiftRows(int rows)
{
    QScrollBar* bar = verticalScrollBar();
    const int value = bar->value();
    // Geometries are updated first, so the bar's range already covers the new rows. For example,
    // value 0 with 20 rows inserted becomes 20.
    updateGeometries();
    // Blocking the bar's signals keeps this move from triggering fetchBeforeWhenAtTop again.
    const QSignalBlocker block(bar);
    bar->setValue(qMax(0, value + rows));
    viewport()->update();
}

void TDBMouseGrid::fetchBeforeWhenAtTop()
{
    QScrollBar* bar = verticalScrollBar();
    if (m_tableModel && bar->value() == bar->minimum() && m_tableModel->CanFetchBefore())
        m_tableModel->FetchBefore();
}

void TDBMouseGrid::mouseReleaseEvent(QMouseEvent* event)
{
    QTableView::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton)
        emit rightMouseClick();
}
