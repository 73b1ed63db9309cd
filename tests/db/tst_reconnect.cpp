// Test tables are written with plain literals.

#include "db/dberror.h"
#include "db/table.h"
#include "db/transaction.h"
#include "mail/sendledger.h"
#include "testdb.h"

#include <QSqlQuery>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

// The connection module after the PostgreSQL server restarted under it: the next action
// reconnects by itself and says so, a read is asked again, a write whose answer was lost is read
// back instead of being written again, a transaction cut off raises, and a send run's session
// lock is taken again. Each case restarts the test cluster; on SQLite there is no server.
class TestReconnect : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readAfterRestart_data();
    void readAfterRestart();
    void writeCutOffIsReadBackNotRepeated_data();
    void writeCutOffIsReadBackNotRepeated();
    void transactionCutOffRaisesAndTheNextOneWorks();
    void sendRunTakesItsHoldAgain_data();
    void sendRunTakesItsHoldAgain();

private:
    void restart();
    void addGroup(const QString& key, const QString& text);
    // The stored text of group `key`, read on a connection made now.
    std::optional<QString> storedText(const QString& key);

    std::unique_ptr<TestDb> m_db;
    int m_reconnects = 0;
};

void TestReconnect::init()
{
    if (testenv::engine() != testenv::Engine::Postgres)
        QSKIP("SQLite has no server that could restart");
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    m_reconnects = 0;
    m_db->engine()->onReconnected = [this] { ++m_reconnects; };
    addGroup("A", "Aamu");
    addGroup("B", "Ilta");
}

void TestReconnect::cleanup()
{
    m_db.reset();
}

void TestReconnect::restart()
{
    QString why;
    QVERIFY2(testenv::restartPgServer(&why), qPrintable(why));
}

void TestReconnect::addGroup(const QString& key, const QString& text)
{
    TTable t(m_db->engine(), "ASIRYHMA");
    t.Open();
    t.Append();
    t.FieldByName("Koodi")->SetAsString(key);
    t.FieldByName("Selite")->SetAsString(text);
    t.Post();
}

std::optional<QString> TestReconnect::storedText(const QString& key)
{
    const std::unique_ptr<TDbEng> other = m_db->openSecond();
    TTable t(other.get(), "ASIRYHMA");
    t.Open();
    if (!t.FindKey({key}))
        return std::nullopt;
    return t.FieldByName("Selite")->AsString();
}

void TestReconnect::readAfterRestart_data()
{
    QTest::addColumn<QString>("action");
    // A table opened after the restart; one open before it, whose statements were prepared on
    // the old session; the same inside a transaction, whose BEGIN meets the dead connection.
    QTest::newRow("open a table") << "open";
    QTest::newRow("find a key in a table open before") << "find";
    QTest::newRow("refresh a table open before") << "refresh";
    QTest::newRow("read in a transaction") << "transaction";
}

void TestReconnect::readAfterRestart()
{
    QFETCH(QString, action);
    TDbEng* db = m_db->engine();
    TTable t(db, "ASIRYHMA");
    if (action != "open") {
        t.Open();
        QVERIFY(t.FindKey({"A"}));
    }
    const quint64 generation = db->Generation();
    restart();
    if (QTest::currentTestFailed())
        return;

    QString text;
    if (action == "open") {
        t.Open();
        text = t.FieldByName("Selite")->AsString();
    } else if (action == "find") {
        QVERIFY(t.FindKey({"B"}));
        text = t.FieldByName("Selite")->AsString();
    } else if (action == "refresh") {
        t.Refresh();
        text = t.FieldByName("Selite")->AsString();
    } else {
        TDbTransaction tx(*db);
        QVERIFY(t.FindKey({"B"}));
        text = t.FieldByName("Selite")->AsString();
        tx.Commit();
    }
    QCOMPARE(text, action == "open" || action == "refresh" ? QString("Aamu") : QString("Ilta"));
    QCOMPARE(m_reconnects, 1);
    QVERIFY(db->Generation() > generation);
    QVERIFY(!db->ConnectionBroken());
}

void TestReconnect::writeCutOffIsReadBackNotRepeated_data()
{
    QTest::addColumn<bool>("inserting");
    QTest::newRow("edit of a stored row") << false;
    QTest::newRow("new row") << true;
}

void TestReconnect::writeCutOffIsReadBackNotRepeated()
{
    QFETCH(bool, inserting);
    const QString key = inserting ? "C" : "A";
    TTable t(m_db->engine(), "ASIRYHMA");
    t.Open();
    if (inserting) {
        t.Append();
        t.FieldByName("Koodi")->SetAsString(key);
    } else {
        QVERIFY(t.FindKey({key}));
        t.EditRow(t.RowImage());
    }
    t.FieldByName("Selite")->SetAsString("Uusi");
    restart();
    if (QTest::currentTestFailed())
        return;

    // The statement met the dead connection: the row read back is not as written.
    try {
        (void)t.PostIfUnchanged();
        QFAIL("a write cut off by the restart was taken as done");
    } catch (const EDatabaseError& e) {
        QCOMPARE(e.code(), int(EDatabaseError::WriteLost));
    }
    QCOMPARE(m_reconnects, 1);
    QCOMPARE(t.GetState(), inserting ? TTable::State::Insert : TTable::State::Edit);
    QCOMPARE(t.FieldByName("Selite")->AsString(), QString("Uusi"));
    QCOMPARE(storedText(key), inserting ? std::nullopt : std::optional<QString>("Aamu"));

    // Saved again on the new connection, with the same comparison.
    QVERIFY(t.PostIfUnchanged());
    QCOMPARE(storedText(key), std::optional<QString>("Uusi"));
    QCOMPARE(m_reconnects, 1);
}

void TestReconnect::transactionCutOffRaisesAndTheNextOneWorks()
{
    TDbEng* db = m_db->engine();
    TTable t(db, "ASIRYHMA");
    t.Open();
    {
        TDbTransaction tx(*db);
        QVERIFY(t.HoldRow({"A"}));
        restart();
        if (QTest::currentTestFailed())
            return;
        // Inside a transaction nothing is asked again: its work went with the session.
        try {
            (void)t.HoldRow({"B"});
            QFAIL("a read inside a transaction cut off by the restart went through");
        } catch (const EDatabaseError& e) {
            QCOMPARE(e.code(), int(EDatabaseError::ConnectionLost));
        }
        QCOMPARE(m_reconnects, 0);
    }
    QVERIFY(!db->InTransaction());
    TDbTransaction tx(*db);
    QVERIFY(t.HoldRow({"B"}));
    tx.Commit();
    QCOMPARE(m_reconnects, 1);
}

void TestReconnect::sendRunTakesItsHoldAgain_data()
{
    QTest::addColumn<bool>("takenElsewhere");
    QTest::newRow("nobody else took it") << false;
    QTest::newRow("another workstation took it") << true;
}

void TestReconnect::sendRunTakesItsHoldAgain()
{
    QFETCH(bool, takenElsewhere);
    SendLedger ledger(m_db->engine());
    LedgerRun run;
    run.templateId = "T1";
    run.started = QDateTime::currentDateTime();
    run.subject = "Aihe";
    run.lists = {"L1"};
    const qint64 id = ledger.beginRun(run);
    QVERIFY(ledger.keepHold(id));
    // The session lock as the server shows it, to take the same one from another workstation.
    const std::unique_ptr<TDbEng> other = m_db->openSecond();
    const auto lockOf = [&](const QString& what) {
        QSqlQuery q(other->Database());
        q.prepare("SELECT %1 FROM pg_locks WHERE locktype = 'advisory' AND objid = ? AND "
                  "granted"_L1.arg(what));
        q.addBindValue(id);
        return q.exec() && q.next() ? q.value(0) : QVariant();
    };
    const QVariant lockClass = lockOf("classid");
    QVERIFY(lockClass.isValid());
    restart();
    if (QTest::currentTestFailed())
        return;

    other->Reconnect();
    QVERIFY(!lockOf("pid").isValid()); // gone with the session
    if (takenElsewhere) {
        QSqlQuery q(other->Database());
        q.prepare("SELECT pg_try_advisory_lock(?, ?)"_L1);
        q.addBindValue(lockClass);
        q.addBindValue(id);
        QVERIFY(q.exec() && q.next() && q.value(0).toBool());
    }

    QCOMPARE(ledger.keepHold(id), !takenElsewhere);
    QCOMPARE(m_reconnects, 1);
    QSqlQuery own(m_db->engine()->Database());
    QVERIFY(own.exec("SELECT pg_backend_pid()"_L1) && own.next());
    const QVariant ownPid = own.value(0);
    own.finish();
    if (takenElsewhere) {
        QVERIFY(lockOf("pid") != ownPid);
        QVERIFY(!ledger.keepHold(id)); // given up, not taken back behind the other's back
    } else {
        QCOMPARE(lockOf("pid"), ownPid);
    }
}

QTEST_GUILESS_MAIN(TestReconnect)
#include "tst_reconnect.moc"
