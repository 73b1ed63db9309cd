#include "components/appmessagebox.h"
#include "components/dbmgrid.h"
#include "components/errorreport.h"
#include "db/dberror.h"
#include "db/tablemodel.h"
#include "db/transaction.h"
#include "testdb.h"

#include <QScrollBar>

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
    void scrollsTheWindowBothWays();
    void readErrorReachesTheReport();
    void refusedDetailPostReachesTheReport();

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

namespace {

void fillCustomers(TDbEng* db, int count)
{
    TDbTransaction tx(*db);
    TTable t(db, u"ASIAKAS"_s);
    t.Open();
    for (int i = 1; i <= count; ++i) {
        t.Append();
        t.FieldByName(u"AsNo"_s)->SetAsString(QString::number(i).rightJustified(15, u' '));
        t.FieldByName(u"AsNimi"_s)->SetAsString(u"Asiakas %1"_s.arg(i));
        t.Post();
    }
    t.Close();
    tx.Commit();
}

QString firstShown(const TDBMouseGrid& grid)
{
    return grid.indexAt(QPoint(2, 2)).data().toString().trimmed();
}

} // namespace

// The grid drives the model's window: scrolled to the bottom it reads on (the model drops the
// top), scrolled to the top it reads back; the rows on screen stay put when rows come or go
// above them.
void TstDBMouseGrid::scrollsTheWindowBothWays()
{
    TestDb db;
    TAVOLIN_OPEN_TEST_DB(db);
    fillCustomers(db.engine(), 400);
    TTable t(db.engine(), u"ASIAKAS"_s);
    t.SetPageSize(10);
    t.Open();
    TTableModel model(&t);
    model.SetWindowPages(4);
    m_grid->setModel(&model);
    QScrollBar* bar = m_grid->verticalScrollBar();
    for (int i = 0; i < 30; ++i) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    QVERIFY(!model.AtStart());
    QVERIFY(model.HeldRows() <= model.MaxHeldRows());
    // Rows dropped above: what is on screen is the last rows read, not rows further on.
    const QString bottomShown = firstShown(*m_grid);
    QCOMPARE(bottomShown, model.data(model.index(bar->value(), 0)).toString().trimmed());
    const int before = bottomShown.toInt();
    bar->setValue(0);
    QCoreApplication::processEvents();
    // Read back one page: the same first row shows, now ten rows further down the window.
    QCOMPARE(model.data(model.index(0, 0)).toString().trimmed().toInt(),
             model.data(model.index(10, 0)).toString().trimmed().toInt() - 10);
    QCOMPARE(bar->value(), 10);
    QVERIFY(before > 40);
    for (int i = 0; i < 60 && !model.AtStart(); ++i) {
        bar->setValue(0);
        QCoreApplication::processEvents();
    }
    QVERIFY(model.AtStart());
    QCOMPARE(model.data(model.index(0, 0)).toString().trimmed(), u"1"_s);

    // The cursor keys read back too: Up on the window's first row goes to the row before it
    // (showing the first row scrolls to the top, which reads the page before).
    for (int i = 0; i < 30; ++i) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    QVERIFY(!model.AtStart());
    const int top = model.data(model.index(0, 0)).toString().trimmed().toInt();
    m_grid->setFocus();
    m_grid->setCurrentIndex(model.index(0, 0));
    QTest::keyClick(m_grid, Qt::Key_Up);
    QCOMPARE(m_grid->currentIndex().data().toString().trimmed().toInt(), top - 1);
    m_grid->setModel(m_model);
}

// A database error while the grid reads rows reaches the general error report (a message box
// here); the rows read stay on screen.
void TstDBMouseGrid::readErrorReachesTheReport()
{
    TestDb db;
    TAVOLIN_OPEN_TEST_DB(db);
    fillCustomers(db.engine(), 100);
    QStringList boxes;
    configureErrorReport(QString(), false);
    ScopedMessageBoxHook hook([&](const MessageBoxRequest& r) {
        boxes << r.text;
        return QMessageBox::Ok;
    });
    TTable t(db.engine(), u"ASIAKAS"_s);
    t.SetPageSize(10);
    t.Open();
    TTableModel model(&t);
    m_grid->setModel(&model);
    QCoreApplication::processEvents();
    const int shown = model.rowCount();
    QVERIFY(shown >= 10);
    QVERIFY2(db.exec(u"DROP TABLE ASIAKAS"_s), qPrintable(db.error()));
    m_grid->verticalScrollBar()->setValue(m_grid->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().contains(u"ASIAKAS"_s, Qt::CaseInsensitive));
    QCOMPARE(model.rowCount(), shown);
    m_grid->setModel(m_model);
}

// A handler that moves the customer while a contact person cannot be posted: the error reaches
// the report, the customer stays, the person stays in the editor.
void TstDBMouseGrid::refusedDetailPostReachesTheReport()
{
    TestDb db;
    TAVOLIN_OPEN_TEST_DB(db);
    fillCustomers(db.engine(), 2);
    QStringList boxes;
    configureErrorReport(QString(), false);
    ScopedMessageBoxHook hook([&](const MessageBoxRequest& r) {
        boxes << r.text;
        return QMessageBox::Ok;
    });
    TTable master(db.engine(), u"ASIAKAS"_s);
    TTable detail(db.engine(), u"ASIYHTHE"_s);
    detail.SetIndexFieldNames(u"No;YHNo"_s);
    detail.SetMasterSource(&master, u"AsNo"_s);
    master.Open();
    detail.Open();
    TTableModel model(&detail);
    m_grid->setModel(&model);
    detail.Append();
    detail.FieldByName(u"No"_s)->SetAsString(QString()); // a required field left empty
    detail.FieldByName(u"Nimi"_s)->SetAsString(u"Uusi"_s);
    QVERIFY(!guarded([&] { master.Next(); }));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains(u"No"_s), qPrintable(boxes.first()));
    QCOMPARE(master.FieldByName(u"AsNo"_s)->AsString().trimmed(), u"1"_s);
    QCOMPARE(detail.GetState(), TTable::State::Insert);
    QCOMPARE(detail.FieldByName(u"Nimi"_s)->AsString(), u"Uusi"_s);
    m_grid->setModel(m_model);
}

QTEST_MAIN(TstDBMouseGrid)
#include "tst_dbmgrid.moc"
