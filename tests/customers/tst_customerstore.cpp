// Test tables are written with plain literals.

#include "components/wdef.h"
#include "customers/customerstore.h"
#include "db/table.h"
#include "db/transaction.h"
#include "helperdb.h"
#include "processrace.h"
#include "testdb.h"

#include <QSet>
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

private:
    std::unique_ptr<TestDb> m_db;
};

void TstCustomerStore::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
}

void TstCustomerStore::cleanup()
{
    m_db.reset();
}

void TstCustomerStore::eightProcessesDrawDistinctNumbers()
{
    constexpr int Processes = 8;
    constexpr int Draws = 100;
    constexpr int Start = 1000;
    {
        TTable t(m_db->engine(), "PARAM");
        t.Open();
        t.Append();
        t.FieldByName("Avain")->SetAsString("AsiNo");
        t.FieldByName("ArvoInt32")->SetAsInteger(Start);
        t.Post();
    }
    const QStringList args = helperdb::connectionArgs(m_db->settings()) << QString::number(Draws);
    const RaceResult race =
        raceHelpers(QStringLiteral(TAVOLIN_BINARY_DIR "/tests/customerdraw"), args, Processes);
    QVERIFY2(race.ok(), qPrintable(race.error));

    QSet<int> seen;
    int total = 0;
    for (const HelperOutcome& p : race.outcomes) {
        QVERIFY2(p.exitCode == 0, p.errors.constData());
        for (const QByteArray& line : p.output.split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            bool ok = false;
            seen.insert(line.trimmed().toInt(&ok));
            QVERIFY2(ok, line.constData());
            ++total;
        }
    }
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
    r.laskutettu = -12.5;
    r.saaMarkkinoida = false;
    const QList<CustomerClass> classes = {{"B", "2"}, {"A", "1"}};
    const QDateTime now(QDate(2026, 1, 1), QTime(12, 0));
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
    QCOMPARE(first.record.asLasNo, QString());
    QCOMPARE(first.classes, (QList<CustomerClass>{{"A", "1"}, {"B", "2"}}));

    r.asNimi = "Toinen";
    QCOMPARE(store.save(PadAsNo("77"), r, first.row, std::nullopt, false, now.addSecs(1)),
             CustomerStore::SaveResult::Saved);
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
    saving.reset();
    deleting.join();
    QVERIFY2(saveError.isEmpty(), qPrintable(saveError));
    QVERIFY2(deleteError.isEmpty(), qPrintable(deleteError));
    QVERIFY(found);
    LoadedCustomer gone;
    QVERIFY(!store.load(no, &gone));
    QCOMPARE(store.loadClasses(no), QList<CustomerClass>());
}

QTEST_GUILESS_MAIN(TstCustomerStore)
#include "tst_customerstore.moc"
