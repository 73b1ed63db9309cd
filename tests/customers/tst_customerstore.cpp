// Test tables are written with plain literals.

#include "components/wdef.h"
#include "customers/consent.h"
#include "customers/customerstore.h"
#include "db/dberror.h"
#include "db/table.h"
#include "db/transaction.h"
#include "helperdb.h"
#include "processrace.h"
#include "testdb.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

// The customer register without widgets: numbers drawn by several processes at once, a save
// refused by the compare-and-write, and a delete meeting a save under way.
class TstCustomerStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void eightProcessesDrawDistinctNumbers();
    void loadSaveRoundTrip();
    void aDeleteWaitingForASaveTakesTheClassesItWrote();
    void consentRowInTheCustomersTransaction_data();
    void consentRowInTheCustomersTransaction();
    void preUpgradeRowsOnceForEveryCustomer_data();
    void preUpgradeRowsOnceForEveryCustomer();

private:
    std::unique_ptr<TestDb> m_db;
};

// Each slot runs on its own database: init builds a new TestDb and cleanup releases it, so
// counters, customers and consent rows never carry over from one test function or data row to the
// next.
void TstCustomerStore::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
}

void TstCustomerStore::cleanup()
{
    m_db.reset();
}

// Eight helper processes each draw 100 numbers from the AsiNo counter at the same time. The checks
// below need three things: every one of the 800 output lines is a number, all 800 differ, and the
// highest is 1000 + 8 × 100 = 1800. A draw lost or handed out twice therefore shows up either as a
// repeat or as a wrong maximum.
void TstCustomerStore::eightProcessesDrawDistinctNumbers()
{
    constexpr int Processes = 8;
    constexpr int Draws = 100;
    constexpr int Start = 1000;
    {
        // The counter row: key AsiNo in PARAM, with its value in ArvoInt32 set to Start. The
        // enclosing block ends the table's lifetime before any helper connects.
        TTable t(m_db->engine(), "PARAM");
        t.Open();
        t.Append();
        t.FieldByName("Avain")->SetAsString("AsiNo");
        t.FieldByName("ArvoInt32")->SetAsInteger(Start);
        t.Post();
    }
    // Each helper gets the connection settings of this database, followed by the draw count as its
    // last argument; the binary is looked up under TAVOLIN_BINARY_DIR.
    const QStringList args = helperdb::connectionArgs(m_db->settings()) << QString::number(Draws);
    const RaceResult race =
        raceHelpers(QStringLiteral(TAVOLIN_BINARY_DIR "/tests/customerdraw"), args, Processes);
    // race.ok() covers the race as a whole; each helper's own exit code and error text are checked
    // one by one below.
    QVERIFY2(race.ok(), qPrintable(race.error));

    QSet<int> seen;
    int total = 0;
    for (const HelperOutcome& p : race.outcomes) {
        QVERIFY2(p.exitCode == 0, p.errors.constData());
        // The output holds one drawn number per line; blank lines, such as the one after the last
        // newline, are skipped rather than counted.
        for (const QByteArray& line : p.output.split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            bool ok = false;
            seen.insert(line.trimmed().toInt(&ok));
            QVERIFY2(ok, line.constData());
            ++total;
        }
    }
    // total counts every line and seen only the distinct values, so both equal to 800 means no
    // number repeats; the maximum then fixes where the counter ended.
    QCOMPARE(total, Processes * Draws);
    QCOMPARE(seen.size(), Processes * Draws); // no number drawn twice
    QCOMPARE(*std::max_element(seen.cbegin(), seen.cend()), Start + Processes * Draws);
}

// What a tool sees: a saved customer loads as saved, classes in index order; a second save
// with the row as first loaded is refused once the row has changed.
void TstCustomerStore::loadSaveRoundTrip()
{
    CustomerStore store(*m_db->engine());
    CustomerRecord r;
    r.asNo = "77";
    r.asNimi = "Työkalu";
    r.syntymaAika = QDate(1999, 12, 31);
    // A negative fraction: -12.5 is exact in a double, so the exact comparison after the load
    // holds only if both sign and fraction survive the store.
    r.laskutettu = -12.5;
    r.saaMarkkinoida = false;
    // Given B before A so that the load's reordering shows: it returns A,1 then B,2.
    const QList<CustomerClass> classes = {{"B", "2"}, {"A", "1"}};
    const QDateTime now(QDate(2026, 1, 1), QTime(12, 0));
    // An empty TRowImage means no row was loaded, so this save creates customer 77 with both
    // classes.
    QCOMPARE(store.save(PadAsNo("77"), r, TRowImage(), classes, false, now),
             CustomerStore::SaveResult::Saved);
    // A number that was free is no longer.
    QCOMPARE(store.save(PadAsNo("77"), r, TRowImage(), classes, false, now),
             CustomerStore::SaveResult::ChangedElsewhere);

    LoadedCustomer first;
    QVERIFY(store.load(PadAsNo("77"), &first));
    QCOMPARE(first.record.asNimi, QString("Työkalu"));
    QCOMPARE(first.record.syntymaAika, QDate(1999, 12, 31));
    QCOMPARE(first.record.laskutettu, -12.5);
    QVERIFY(!first.record.saaMarkkinoida);
    // asLasNo was never set and loads as an empty string.
    QCOMPARE(first.record.asLasNo, QString());
    QCOMPARE(first.classes, (QList<CustomerClass>{{"A", "1"}, {"B", "2"}}));

    // first.row is the row image from that load. A save with it succeeds while the stored row
    // still matches it. std::nullopt leaves the stored classes as they are, as the two classes in
    // second show.
    r.asNimi = "Toinen";
    QCOMPARE(store.save(PadAsNo("77"), r, first.row, std::nullopt, false, now.addSecs(1)),
             CustomerStore::SaveResult::Saved);
    // The same image is stale now that the Toinen save has changed the row, so this save is
    // refused and the name stays Toinen.
    r.asNimi = "Kolmas";
    QCOMPARE(store.save(PadAsNo("77"), r, first.row, std::nullopt, false, now.addSecs(2)),
             CustomerStore::SaveResult::ChangedElsewhere);
    LoadedCustomer second;
    QVERIFY(store.load(PadAsNo("77"), &second));
    QCOMPARE(second.record.asNimi, QString("Toinen"));
    QCOMPARE(second.classes.size(), 2);
}

// A save takes the customer row before its classes; a delete that has to wait for the save
// must not hold classes the save needs meanwhile (the two would wait on each other), and must
// see the classes the save wrote.
void TstCustomerStore::aDeleteWaitingForASaveTakesTheClassesItWrote()
{
    const QString no = PadAsNo("77");
    CustomerStore store(*m_db->engine());
    CustomerRecord r;
    r.asNimi = "Poistuva";
    QCOMPARE(store.save(no, r, TRowImage(), QList<CustomerClass>{{"A", "1"}}, false,
                        QDateTime(QDate(2026, 1, 1), QTime(12, 0))),
             CustomerStore::SaveResult::Saved);

    // The save elsewhere has written the customer row and goes on to its classes.
    std::unique_ptr<TDbEng> second = m_db->openSecond();
    // A transaction on a second connection plays the save under way. Its uncommitted edit of the
    // customer row is what the delete must wait for. The class rows it rewrites come only after
    // the delete is already waiting.
    auto saving = std::make_unique<TDbTransaction>(*second);
    {
        TTable t(second.get(), "ASIAKAS");
        t.Open();
        QVERIFY(t.FindKey({no}));
        t.Edit();
        t.FieldByName("PuhNo")->SetAsString("555");
        t.Post();
    }
    bool found = false;
    QString deleteError;
    // The delete runs in a thread on its own connection. Any exception is caught into deleteError,
    // because one escaping a std::thread's function ends the program through std::terminate.
    std::thread deleting([&] {
        try {
            std::unique_ptr<TDbEng> own = m_db->connect(m_db->settings());
            found = CustomerStore(*own).remove(no);
        } catch (const std::exception& e) {
            deleteError = QString::fromStdString(e.what());
        }
    });
    // Give the delete time to reach the customer's row and wait there.
    if (m_db->isPostgres()) {
        QSqlQuery q(m_db->engine()->Database());
        for (int i = 0; i < 200; ++i) {
            if (q.exec("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'") &&
                q.next() && q.value(0).toInt() > 0)
                break;
            QTest::qWait(25);
        }
    } else {
        QTest::qWait(300);
    }
    QString saveError;
    try {
        // The second half of the save: every class row of the customer inside the range is
        // deleted, the new B/2 row is appended once the range is lifted, and the transaction
        // commits.
        TTable t(second.get(), "ASLUOKKA");
        t.SetIndexFieldNames("Asno");
        t.Open();
        t.SetRange({no}, {no});
        while (t.RecordCount() > 0) {
            t.First();
            t.Delete();
        }
        t.CancelRange();
        t.Append();
        t.FieldByName("Asno")->SetAsString(no);
        t.FieldByName("Luokka01")->SetAsString("B");
        t.FieldByName("Luokka02")->SetAsString("2");
        t.Post();
        t.Close();
        saving->Commit();
    } catch (const std::exception& e) {
        saveError = QString::fromStdString(e.what());
    }
    // The transaction object goes before the join. The delete thread waits on the save, so the
    // save must be finished before this thread waits for the delete thread.
    saving.reset();
    deleting.join();
    QVERIFY2(saveError.isEmpty(), qPrintable(saveError));
    QVERIFY2(deleteError.isEmpty(), qPrintable(deleteError));
    // The delete reported the customer as found. Once both have finished, neither the customer nor
    // any class is left, not even the B/2 row the save wrote while the delete waited.
    QVERIFY(found);
    LoadedCustomer gone;
    QVERIFY(!store.load(no, &gone));
    QCOMPARE(store.loadClasses(no), QList<CustomerClass>());
}

// Three rows: no fault; the consent table ASMARKLUPA dropped, so writing the consent row throws;
// and the customer row updated behind the loaded image, so the compare-and-write refuses the save.
void TstCustomerStore::consentRowInTheCustomersTransaction_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("consent row written with the customer") << "";
    QTest::newRow("consent row refused: the customer stays as it was") << "drop";
    QTest::newRow("customer changed elsewhere: no consent row") << "changed";
}

// The permission and its history part only together: a consent row that cannot be written
// keeps the customer's change out too, and a save refused by the compare-and-write adds no row.
void TstCustomerStore::consentRowInTheCustomersTransaction()
{
    QFETCH(QString, fault);
    TDbEng& db = *m_db->engine();
    CustomerStore store(db);
    const QString no = PadAsNo("5");
    CustomerRecord r;
    r.asNo = "5";
    r.asNimi = "Liisa";
    const QDateTime first(QDate(2026, 3, 12), QTime(9, 30));
    // The first save creates the customer. Its consent argument names only the user id, and the
    // history then shows a Given row stamped with first.
    QCOMPARE(store.save(no, r, TRowImage(), std::nullopt, false, first, {.tunnus = "vastaanotto"}),
             CustomerStore::SaveResult::Saved);
    LoadedCustomer loaded;
    QVERIFY(store.load(no, &loaded));
    QSqlQuery q(db.Database());
    if (fault == "drop")
        QVERIFY(q.exec("DROP TABLE ASMARKLUPA"));
    if (fault == "changed")
        QVERIFY(q.exec("UPDATE ASIAKAS SET PuhNo = '123' WHERE AsNo = '" + no + "'"));

    r.saaMarkkinoida = false;
    r.puhNo = "0401111111";
    const QDateTime second(QDate(2026, 4, 2), QTime(14, 5));
    bool raised = false;
    CustomerStore::SaveResult result = CustomerStore::SaveResult::Saved;
    try {
        // The second save withdraws the permission and changes the phone, starting from the image
        // of the load above.
        result = store.save(no, r, loaded.row, std::nullopt, false, second, {.tunnus = "hallinto"});
    } catch (const EDatabaseError&) {
        raised = true;
    }
    // Only the dropped table raises EDatabaseError; a row changed elsewhere is reported through
    // the result instead.
    QCOMPARE(raised, fault == "drop");
    LoadedCustomer after;
    QVERIFY(store.load(no, &after));
    if (fault.isEmpty()) {
        QCOMPARE(result, CustomerStore::SaveResult::Saved);
        QVERIFY(!after.record.saaMarkkinoida);
        const QList<consent::Change> rows = consent::history(db, no);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).lupa, int(consent::Given));
        QCOMPARE(rows.at(0).aika, first);
        QCOMPARE(rows.at(1).lupa, int(consent::Withdrawn));
        // The store fills in tapa itself; the test passed only tunnus.
        QCOMPARE(rows.at(1).tapa, QString("asiakasikkuna"));
        QCOMPARE(rows.at(1).tunnus, QString("hallinto"));
        QCOMPARE(rows.at(1).aika, second);
        // The text joins three parts: the withdrawal, the date of second written day.month.year
        // without leading zeros (2.4.2026), and the user.
        QCOMPARE(consent::displayText(*consent::latest(db, no)),
                 QString("Lupa peruttu 2.4.2026, hallinto"));
        return;
    }
    // Both faults leave the customer as it was before the second save. The permission is still
    // given. The phone is either empty (drop, since the first save stored none) or the 123 written
    // elsewhere, never 0401111111.
    QVERIFY(after.record.saaMarkkinoida);
    QCOMPARE(after.record.puhNo, fault == "changed" ? QString("123") : QString());
    if (fault == "changed") {
        QCOMPARE(result, CustomerStore::SaveResult::ChangedElsewhere);
        // The refused save adds nothing to the single Given row.
        QCOMPARE(consent::history(db, no).size(), 1);
    }
}

void TstCustomerStore::preUpgradeRowsOnceForEveryCustomer_data()
{
    // Chunk sizes 100, 2 and 1 over five customers cover three cases: one pass, several passes
    // with a partly filled last one, and one customer per pass. Each must give the same rows.
    QTest::addColumn<int>("chunk");
    QTest::newRow("one chunk") << 100;
    QTest::newRow("chunks of two") << 2;
    QTest::newRow("chunks of one") << 1;
}

// The upgrade records every customer without history once, with the state it has and no date;
// a customer who has history, and a second run, add nothing.
void TstCustomerStore::preUpgradeRowsOnceForEveryCustomer()
{
    QFETCH(int, chunk);
    TDbEng& db = *m_db->engine();
    QSqlQuery q(db.Database());
    // The states are 1, 2, null, 1 and 2. Customer 4 gets a history row of its own first, so it is
    // the one the upgrade must skip.
    const QList<QPair<QString, QVariant>> customers = {
        {"1", 1}, {"2", 2}, {"3", QVariant()}, {"4", 1}, {"5", 2}};
    for (const auto& [no, state] : customers) {
        QVERIFY(q.prepare("INSERT INTO ASIAKAS (AsNo, AsNimi, SaakoMarkkinoida) VALUES (?, ?, ?)"));
        q.addBindValue(PadAsNo(no));
        q.addBindValue("Asiakas " + no);
        // A null QVariant of int type, so that the bound parameter is an integer NULL.
        q.addBindValue(state.isNull() ? QVariant(QMetaType::fromType<int>()) : state);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    consent::record(db, {.asNo = PadAsNo("4"),
                         .aika = QDateTime(QDate(2026, 1, 2), QTime(8, 0)),
                         .lupa = consent::Withdrawn,
                         .tapa = "asiakasikkuna",
                         .tunnus = "x"});

    // Five customers minus customer 4 give 4 rows; the rerun finds history for every customer and
    // adds 0.
    QCOMPARE(consent::recordPreUpgrade(db, chunk), 4);
    QCOMPARE(consent::recordPreUpgrade(db, chunk), 0);
    // Expected rows per customer, in table order. States 1 and 2 are recorded as they stand, with
    // tapa ennen kirjausta, and the null state of customer 3 is recorded as 1. Customer 4 has only
    // its own Withdrawn row, and only that row, index 3, carries a date.
    const QStringList expected = {"1|ennen kirjausta", "2|ennen kirjausta", "1|ennen kirjausta",
                                  "2|asiakasikkuna", "2|ennen kirjausta"};
    for (int i = 0; i < customers.size(); ++i) {
        const QList<consent::Change> rows = consent::history(db, PadAsNo(customers.at(i).first));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(QString::number(rows.first().lupa) + '|' + rows.first().tapa, expected.at(i));
        QCOMPARE(rows.first().aika.isValid(), i == 3);
    }
    // A row without a date shows no date; its tapa appears in parentheses instead.
    QCOMPARE(consent::displayText(consent::history(db, PadAsNo("2")).first()),
             QString("Lupa peruttu (ennen kirjausta)"));
}

// The test creates no widgets, so it needs no GUI application.
QTEST_GUILESS_MAIN(TstCustomerStore)
#include "tst_customerstore.moc"
