#include "db/dberror.h"
#include "db/transaction.h"
#include "testdb.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Long enough for the second writer to reach its INSERT, well under the SQLite busy timeout
// (10 s) it then still has to wait out.
constexpr int WriterHeadStartMs = 1500;

// Empty when the row went in, else the driver's text.
QString insertRow(TDbEng& eng, int key, const QString& who)
{
    QSqlQuery q(eng.Database());
    q.prepare(u"INSERT INTO TXPROBE (k, who) VALUES (?, ?)"_s);
    q.addBindValue(key);
    q.addBindValue(who);
    return q.exec() ? QString() : q.lastError().text();
}

// Who wrote the rows this connection sees, in key order.
QStringList writers(TDbEng& eng)
{
    QSqlQuery q(eng.Database());
    if (!q.exec(u"SELECT who FROM TXPROBE ORDER BY k"_s))
        return {u"error: "_s + q.lastError().text()};
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

} // namespace

// The transaction guard on both engines: commit, rollback by the destructor, a refused commit,
// and a second connection writing while the guard reads and then writes.
class TestTransaction : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commitShowsTheChangesToOtherConnections();
    void destructorRollsBackAndEndsTheTransaction();
    void refusedCommitRaises();
    void otherWriterWaitsWhileTheGuardReadsThenWrites();

private:
    std::unique_ptr<TestDb> m_db;
};

void TestTransaction::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB_WITH(*m_db, TestDb::Schema::None);
    QVERIFY2(
        m_db->exec(u"CREATE TABLE TXPROBE (k INTEGER PRIMARY KEY, who VARCHAR(10) NOT NULL)"_s),
        qPrintable(m_db->error()));
}

void TestTransaction::cleanup()
{
    m_db.reset();
}

void TestTransaction::commitShowsTheChangesToOtherConnections()
{
    TDbEng& own = *m_db->engine();
    const std::unique_ptr<TDbEng> other = m_db->openSecond();
    TDbTransaction tx(own);
    QVERIFY(tx.Active());
    QCOMPARE(insertRow(own, 1, u"A"_s), QString());
    QCOMPARE(writers(*other), QStringList());
    tx.Commit();
    QVERIFY(!tx.Active());
    QCOMPARE(writers(*other), QStringList{u"A"_s});

    try {
        tx.Commit();
        QFAIL("a second commit went through");
    } catch (const EDatabaseError& e) {
        QCOMPARE(e.code(), int(EDatabaseError::InvalidState));
    }
}

void TestTransaction::destructorRollsBackAndEndsTheTransaction()
{
    TDbEng& own = *m_db->engine();
    const std::unique_ptr<TDbEng> other = m_db->openSecond();
    try {
        TDbTransaction tx(own);
        QCOMPARE(insertRow(own, 1, u"lost"_s), QString());
        throw EDatabaseError(EDatabaseError::General, u"stop half-way"_s);
    } catch (const EDatabaseError&) {
    }
    QCOMPARE(writers(own), QStringList());
    QCOMPARE(writers(*other), QStringList());

    // Still inside the old transaction, this would fail to begin or would commit "lost" too.
    TDbTransaction next(own);
    QCOMPARE(insertRow(own, 2, u"kept"_s), QString());
    next.Commit();
    QCOMPARE(writers(*other), QStringList{u"kept"_s});
}

void TestTransaction::refusedCommitRaises()
{
    if (!m_db->isPostgres())
        QSKIP("SQLite keeps a transaction usable after a failed statement; its commit is never "
              "refused for that");
    TDbEng& own = *m_db->engine();
    const std::unique_ptr<TDbEng> other = m_db->openSecond();
    TDbTransaction tx(own);
    QCOMPARE(insertRow(own, 1, u"A"_s), QString());
    // A duplicate key aborts the whole transaction on PostgreSQL; COMMIT then rolls back.
    QVERIFY(!m_db->exec(u"INSERT INTO TXPROBE (k, who) VALUES (1, 'again')"_s));
    try {
        tx.Commit();
        QFAIL("the commit of an aborted transaction passed as success");
    } catch (const EDatabaseError& e) {
        QVERIFY(!e.message().isEmpty());
    }
    QVERIFY(!tx.Active());
    QCOMPARE(writers(*other), QStringList());

    TDbTransaction next(own);
    QCOMPARE(insertRow(own, 2, u"B"_s), QString());
    next.Commit();
    QCOMPARE(writers(*other), QStringList{u"B"_s});
}

// The guard reads, another connection writes the same table meanwhile, then the guard writes.
// Both writes must survive. On SQLite the guard holds the write lock from its start, so the other
// writer waits on its busy timeout; a deferred transaction there would fail its own write with
// "database is locked" at once. On PostgreSQL a plain read takes no lock and nobody waits.
void TestTransaction::otherWriterWaitsWhileTheGuardReadsThenWrites()
{
    TDbEng& own = *m_db->engine();
    const FamilySettings settings = m_db->settings();
    QSemaphore connected;
    QSemaphore go;
    QString writerError;
    std::unique_ptr<QThread> writer(QThread::create([&] {
        // A connection belongs to the thread that opened it.
        std::unique_ptr<TDbEng> second;
        try {
            second = m_db->connect(settings);
        } catch (const EDatabaseError& e) {
            writerError = e.message();
        }
        connected.release();
        go.acquire();
        if (second)
            writerError = insertRow(*second, 2, u"B"_s);
    }));
    writer->start();
    const auto finishWriter = qScopeGuard([&] {
        go.release();
        writer->wait();
    });
    connected.acquire();
    QVERIFY2(writerError.isEmpty(), qPrintable(writerError));

    bool writerGotIn = false;
    {
        TDbTransaction tx(own);
        QCOMPARE(writers(own), QStringList());
        go.release();
        writerGotIn = writer->wait(QDeadlineTimer(WriterHeadStartMs));
        QCOMPARE(insertRow(own, 1, u"A"_s), QString());
        tx.Commit();
    }
    QVERIFY(writer->wait());
    QCOMPARE(writerError, QString());
    QCOMPARE(writers(own), (QStringList{u"A"_s, u"B"_s}));
    if (!m_db->isPostgres())
        QVERIFY2(!writerGotIn, "the other connection wrote while the guard held the database");
}

QTEST_GUILESS_MAIN(TestTransaction)
#include "tst_transaction.moc"
