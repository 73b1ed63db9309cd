// Test tables are written with plain literals.

#include "components/apperror.h"
#include "db/dberror.h"
#include "db/tablemodel.h"
#include "db/transaction.h"
#include "testdb.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <QAbstractItemModelTester>
#include <QScopeGuard>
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
    void slidingWindowScrollsBothWays();
    void changedRowKeepsTheView_data();
    void changedRowKeepsTheView();
    void readErrorReachesTheReport_data();
    void readErrorReachesTheReport();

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
    TDbTransaction tx(*m_db->engine());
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
    t.Close();
    tx.Commit();
}

namespace {

// The customer numbers of the model's rows first..last.
QStringList numbers(const TTableModel& m, int first, int last)
{
    QStringList out;
    for (int r = first; r <= last; ++r)
        out << m.data(m.index(r, 0)).toString().trimmed();
    return out;
}

// Every statement SQLite runs on the connection, while it lives (nothing on PostgreSQL).
class SqliteTrace
{
public:
    explicit SqliteTrace(TDbEng* db)
    {
        const QVariant h = db->Database().driver()->handle();
        if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
            m_handle = *static_cast<sqlite3* const*>(h.constData());
        if (m_handle)
            sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, &SqliteTrace::onStatement, this);
    }
    ~SqliteTrace()
    {
        if (m_handle)
            sqlite3_trace_v2(m_handle, 0, nullptr, nullptr);
    }
    bool active() const { return m_handle != nullptr; }
    const QStringList& statements() const { return m_statements; }

private:
    static int onStatement(unsigned, void* self, void*, void* sql)
    {
        static_cast<SqliteTrace*>(self)->m_statements << QString::fromUtf8(static_cast<char*>(sql));
        return 0;
    }
    sqlite3* m_handle = nullptr;
    QStringList m_statements;
};

} // namespace

// Scrolling down through thousands of rows and back up again, page by page: every row comes
// once in each direction, in order, and the model never holds more than its window.
void TestTableModel::slidingWindowScrollsBothWays()
{
    const int count = 2345;
    fill(count);
    TTable t(m_db->engine(), "ASIAKAS");
    t.SetPageSize(10);
    t.Open();
    QStringList expected;
    for (int i = 1; i <= count; ++i)
        expected << QString::number(i);
    std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
        return a.rightJustified(15, ' ') < b.rightJustified(15, ' ');
    });

    TTableModel model(&t);
    model.SetWindowPages(4);
    QCOMPARE(model.MaxHeldRows(), 40);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    int mostHeld = model.HeldRows();
    QStringList down = numbers(model, 0, model.rowCount() - 1);
    QStringList up;
    bool goingUp = false;
    connect(&model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex&, int f, int l) {
        if (goingUp)
            up = numbers(model, f, l) + up;
        else
            down += numbers(model, f, l);
    });
    SqliteTrace trace(m_db->engine());
    while (model.canFetchMore(QModelIndex())) {
        model.fetchMore(QModelIndex());
        mostHeld = qMax(mostHeld, model.HeldRows());
    }
    QCOMPARE(down, expected);
    QVERIFY(!model.AtStart());
    QCOMPARE(numbers(model, 0, model.rowCount() - 1), expected.mid(count - 40));

    up = numbers(model, 0, model.rowCount() - 1);
    goingUp = true;
    while (model.CanFetchBefore()) {
        model.FetchBefore();
        mostHeld = qMax(mostHeld, model.HeldRows());
    }
    QVERIFY(model.AtStart());
    QCOMPARE(up, expected);
    QCOMPARE(numbers(model, 0, model.rowCount() - 1), expected.mid(0, 40));
    QCOMPARE(mostHeld, 40);
    // Read on again from the top: the window slides down as it did the first time.
    goingUp = false;
    down.clear();
    for (int i = 0; i < 10 && model.canFetchMore(QModelIndex()); ++i)
        model.fetchMore(QModelIndex());
    QCOMPARE(down, expected.mid(40, 100));

    // Every read went by key from a row of the window: no OFFSET, no COUNT.
    if (trace.active()) {
        QVERIFY(trace.statements().size() >= count / 10);
        for (const QString& sql : trace.statements()) {
            QVERIFY2(!sql.contains("OFFSET", Qt::CaseInsensitive), qPrintable(sql));
            QVERIFY2(!sql.contains("COUNT(", Qt::CaseInsensitive), qPrintable(sql));
        }
    } else {
        QVERIFY(m_db->isPostgres());
    }
}

// A change of one row, here or elsewhere, re-reads the window where it is: the rows shown stay
// shown, the changed one with its new values, and the view is not reset to the first page.
void TestTableModel::changedRowKeepsTheView_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("edited through the table") << "edit";
    QTest::newRow("changed elsewhere, then refreshed") << "elsewhere";
    QTest::newRow("deleted: the next row takes its place") << "delete";
}

void TestTableModel::changedRowKeepsTheView()
{
    QFETCH(QString, change);
    fill(300);
    TTable t(m_db->engine(), "ASIAKAS");
    t.SetPageSize(10);
    t.Open();
    TTableModel model(&t);
    model.SetWindowPages(4);
    for (int i = 0; i < 12; ++i)
        model.fetchMore(QModelIndex());
    QVERIFY(!model.AtStart()); // deep in the table, the first page long gone
    const QStringList shown = numbers(model, 0, model.rowCount() - 1);
    QCOMPARE(shown.size(), 40);
    model.SetCurrentRow(15);
    const QString& changed = shown[15];
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy updates(&model, &QAbstractItemModel::dataChanged);
    const int amount = t.FieldByName("Laskutettu")->Index();
    int amountColumn = -1;
    for (int c = 0; c < model.columnCount(); ++c) {
        if (model.FieldOfColumn(c) == amount)
            amountColumn = c;
    }
    QStringList after = shown;
    if (change == "edit") {
        t.Edit();
        t.FieldByName("Laskutettu")->SetAsFloat(99.5);
        t.Post();
    } else if (change == "elsewhere") {
        std::unique_ptr<TDbEng> other = m_db->openSecond();
        TTable o(other.get(), "ASIAKAS");
        o.Open();
        QVERIFY(o.FindKey({changed.rightJustified(15, ' ')}));
        o.Edit();
        o.FieldByName("Laskutettu")->SetAsFloat(99.5);
        o.Post();
        t.Refresh();
    } else if (change == "delete") {
        t.Delete();
        after.removeAt(15);
        after << QString::number(after.last().toInt() + 1);
    }
    QCOMPARE(numbers(model, 0, model.rowCount() - 1), after);
    QCOMPARE(model.CurrentRow(), 15);
    QVERIFY(!model.AtStart());
    if (change == "edit" || change == "elsewhere") {
        QCOMPARE(resets.size(), 0); // only repainted
        QVERIFY(!updates.isEmpty());
        QCOMPARE(model.data(model.index(15, amountColumn)).toString(), QString("99.5"));
    }
}

// A database error while the model reads (the table dropped, the connection closed) ends the
// read and reaches the error report; the rows read before stay, nothing is silently emptied.
void TestTableModel::readErrorReachesTheReport_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("backwards");
    QTest::newRow("table dropped, reading on") << "drop" << false;
    QTest::newRow("table dropped, reading back") << "drop" << true;
    QTest::newRow("connection closed, reading on") << "close" << false;
}

namespace {
QStringList g_reported;
void collect(const std::exception_ptr& e)
{
    g_reported << errorText(e, QString("?"));
}
} // namespace

void TestTableModel::readErrorReachesTheReport()
{
    QFETCH(QString, how);
    QFETCH(bool, backwards);
    fill(60);
    TTable t(m_db->engine(), "ASIAKAS");
    t.SetPageSize(10);
    t.Open();
    TTableModel model(&t);
    model.SetWindowPages(2);
    for (int i = 0; i < 3; ++i)
        model.fetchMore(QModelIndex());
    QVERIFY(model.CanFetchBefore());
    const QStringList shown = numbers(model, 0, model.rowCount() - 1);
    g_reported.clear();
    setErrorSink(&collect);
    const auto restore = qScopeGuard([] { setErrorSink(nullptr); });
    if (how == "drop")
        QVERIFY2(m_db->exec("DROP TABLE ASIAKAS"), qPrintable(m_db->error()));
    else {
        // Gone, and the server lets no new connection in: a read cannot be asked again.
        if (m_db->isPostgres()) {
            {
                QSqlDatabase admin = QSqlDatabase::addDatabase("QPSQL", "tablemodel-admin");
                admin.setHostName(testenv::pgValue("PGHOST"));
                admin.setPort(testenv::pgValue("PGPORT").toInt());
                admin.setUserName(testenv::pgValue("PGUSER"));
                admin.setDatabaseName("postgres");
                QVERIFY2(admin.open(), qPrintable(admin.lastError().text()));
                QSqlQuery q(admin);
                QVERIFY2(q.exec(QString("ALTER DATABASE \"%1\" ALLOW_CONNECTIONS false")
                                    .arg(m_db->alias())),
                         qPrintable(q.lastError().text()));
            }
            QSqlDatabase::removeDatabase("tablemodel-admin");
        }
        m_db->engine()->Database().close();
    }
    if (backwards)
        model.FetchBefore();
    else
        model.fetchMore(QModelIndex());
    QCOMPARE(g_reported.size(), 1);
    QVERIFY(!g_reported.first().isEmpty());
    QCOMPARE(numbers(model, 0, model.rowCount() - 1), shown);
    // No retry on every scroll: the next read waits for a change of the table.
    QVERIFY(!(backwards ? model.CanFetchBefore() : model.canFetchMore(QModelIndex())));
    // A re-read that fails reports too, and then shows nothing rather than stale rows.
    model.Reload();
    QCOMPARE(g_reported.size(), 2);
    QCOMPARE(model.rowCount(), 0);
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
