// Test tables are written with plain literals.

#include "db/tablemodel.h"
#include "testdb.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

// The grid model over a keyset cursor: page-wise reading, headers from display labels,
// resets on the table's changes, and the cursor following the grid's row.
class TestTableModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void passesModelTester();
    void readsPageByPage();
    void columnsAreVisibleFieldsWithLabels();
    void followsRangeAndTypedSearch();
    void currentRowFollowsTheGrid();
    void closedTableShowsNothing();

private:
    void fill(int count);
    std::unique_ptr<TestDb> m_db;
};

void TestTableModel::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
}

void TestTableModel::cleanup()
{
    m_db.reset();
}

void TestTableModel::fill(int count)
{
    TTable t(m_db->engine(), "ASIAKAS");
    t.Open();
    for (int i = 1; i <= count; ++i) {
        t.Append();
        t.FieldByName("AsNo")->SetAsString(QString::number(i).rightJustified(15, ' '));
        t.FieldByName("AsNimi")->SetAsString(
            QString("%1 asiakas %2").arg(i % 2 ? "Kärki" : "Aalto").arg(i, 3, 10, QChar('0')));
        t.FieldByName("Laskutettu")->SetAsFloat(i * 1.5);
        t.Post();
    }
}

void TestTableModel::passesModelTester()
{
    fill(12);
    TTable t(m_db->engine(), "ASIAKAS");
    t.SetPageSize(5);
    t.SetIndexFieldNames("AsNimi");
    t.Open();
    TTableModel model(&t);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    while (model.canFetchMore(QModelIndex()))
        model.fetchMore(QModelIndex());
    QCOMPARE(model.rowCount(), 12);
    t.SetSearchRange("kä");
    t.CancelRange();
    t.Close();
    t.Open();
}

void TestTableModel::readsPageByPage()
{
    fill(23);
    TTable t(m_db->engine(), "ASIAKAS");
    t.SetPageSize(10);
    t.Open();
    TTableModel model(&t);
    QCOMPARE(model.rowCount(), 10); // one page, not the table
    QVERIFY(model.canFetchMore(QModelIndex()));
    model.fetchMore(QModelIndex());
    QCOMPARE(model.rowCount(), 20);
    model.fetchMore(QModelIndex());
    QCOMPARE(model.rowCount(), 23);
    QVERIFY(!model.canFetchMore(QModelIndex()));
    QCOMPARE(model.data(model.index(22, 0)).toString().trimmed(), QString("23"));
    QCOMPARE(model.data(model.index(9, 0)).toString().trimmed(), QString("10"));
}

void TestTableModel::columnsAreVisibleFieldsWithLabels()
{
    fill(1);
    TTable t(m_db->engine(), "ASIAKAS");
    for (int i = 0; i < t.FieldCount(); ++i)
        t.Fields(i)->SetVisible(false);
    t.FieldByName("AsNo")->SetVisible(true);
    t.FieldByName("AsNo")->SetDisplayLabel("Numero");
    t.FieldByName("Laskutettu")->SetVisible(true);
    t.FieldByName("AsNimi")->SetVisible(true);
    t.Open();
    TTableModel model(&t);
    // The table's own field order, whatever order they were made visible in.
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("Numero"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("AsNimi"));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QString("Laskutettu"));
    QCOMPARE(model.FieldOfColumn(1), t.FieldByName("AsNimi")->Index());
    QCOMPARE(model.data(model.index(0, 2)).toString(), QString("1.5"));
    QCOMPARE(model.data(model.index(0, 2), Qt::EditRole).toDouble(), 1.5);
}

void TestTableModel::followsRangeAndTypedSearch()
{
    fill(9);
    TTable t(m_db->engine(), "ASIAKAS");
    t.SetIndexFieldNames("AsNimi");
    t.Open();
    TTableModel model(&t);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QCOMPARE(model.rowCount(), 9);
    t.SetSearchRange("KÄR");
    QCOMPARE(model.rowCount(), 5);
    QVERIFY(model.data(model.index(0, t.FieldByName("AsNimi")->Index()))
                .toString()
                .startsWith("Kärki"));
    t.SetSearchRange("aalto");
    QCOMPARE(model.rowCount(), 4);
    t.CancelRange();
    QCOMPARE(model.rowCount(), 9);
    QVERIFY(resets.size() >= 3);
}

void TestTableModel::currentRowFollowsTheGrid()
{
    fill(15);
    TTable t(m_db->engine(), "ASIAKAS");
    t.SetPageSize(4);
    t.Open();
    TTableModel model(&t);
    while (model.canFetchMore(QModelIndex()))
        model.fetchMore(QModelIndex());
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.SetCurrentRow(13);
    QCOMPARE(t.FieldByName("AsNo")->AsString().trimmed(), QString("14"));
    QCOMPARE(model.CurrentRow(), 13);
    QCOMPARE(resets.size(), 0); // moving the cursor keeps the grid
    t.Next();
    QCOMPARE(model.CurrentRow(), 14);
}

void TestTableModel::closedTableShowsNothing()
{
    fill(3);
    TTable t(m_db->engine(), "ASIAKAS");
    TTableModel model(&t);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.canFetchMore(QModelIndex()));
    t.Open();
    QCOMPARE(model.rowCount(), 3);
    t.Close();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
}

QTEST_GUILESS_MAIN(TestTableModel)
#include "tst_tablemodel.moc"
