#include "components/dbmgrid.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

using namespace Qt::StringLiterals;

class TstDBMouseGrid : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void clicks_data();
    void clicks();
    void rightClickMakesClickedRowCurrent();

private:
    QStandardItemModel* m_model = nullptr;
    TDBMouseGrid* m_grid = nullptr;
};

void TstDBMouseGrid::init()
{
    m_model = new QStandardItemModel(5, 2);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 2; ++c)
            m_model->setItem(r, c, new QStandardItem(u"%1/%2"_s.arg(r).arg(c)));
    m_grid = new TDBMouseGrid;
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->resize(300, 250);
    m_grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_grid));
}

void TstDBMouseGrid::cleanup()
{
    delete m_grid;
    delete m_model;
}

void TstDBMouseGrid::clicks_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<int>("fired");
    QTest::newRow("right click fires once") << Qt::RightButton << false << 1;
    QTest::newRow("left click fires nothing") << Qt::LeftButton << false << 0;
    QTest::newRow("middle click fires nothing") << Qt::MiddleButton << false << 0;
    QTest::newRow("left double-click fires nothing") << Qt::LeftButton << true << 0;
}

void TstDBMouseGrid::clicks()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, doubleClick);
    QFETCH(int, fired);
    QSignalSpy spy(m_grid, &TDBMouseGrid::rightMouseClick);
    const QPoint pos = m_grid->visualRect(m_model->index(1, 0)).center();
    if (doubleClick)
        QTest::mouseDClick(m_grid->viewport(), button, {}, pos);
    else
        QTest::mouseClick(m_grid->viewport(), button, {}, pos);
    QCOMPARE(spy.count(), fired);
}

// The grid's own behaviour runs first: the windows open "the clicked row" from the signal.
void TstDBMouseGrid::rightClickMakesClickedRowCurrent()
{
    m_grid->setCurrentIndex(m_model->index(0, 0));
    int rowAtSignal = -1;
    connect(m_grid, &TDBMouseGrid::rightMouseClick, this,
            [&] { rowAtSignal = m_grid->currentIndex().row(); });
    QTest::mouseClick(m_grid->viewport(), Qt::RightButton, {},
                      m_grid->visualRect(m_model->index(3, 1)).center());
    QCOMPARE(rowAtSignal, 3);
}

QTEST_MAIN(TstDBMouseGrid)
#include "tst_dbmgrid.moc"
