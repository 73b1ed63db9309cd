// Test tables are written with plain literals.

#include "components/wdef.h"
#include "customers/customerstore.h"
#include "db/table.h"
#include "testdb.h"

#include <QProcess>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

// The customer register without widgets: numbers drawn by several processes at once, and a
// save refused by the compare-and-write.
class TstCustomerStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void eightProcessesDrawDistinctNumbers();
    void loadSaveRoundTrip();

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
    const FamilySettings& s = m_db->settings();
    const QStringList args = {QString::number(int(s.engine)), s.serverName, s.serverAddress,
                              QString::number(s.port),        s.alias,      s.dbUser,
                              QString::number(Draws)};
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int i = 0; i < Processes; ++i) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(TAVOLIN_BINARY_DIR "/tests/customerdraw"), args);
        QVERIFY2(p->waitForStarted(), qPrintable(p->errorString()));
        procs.push_back(std::move(p));
    }
    // Every process has its connection before any of them draws.
    for (auto& p : procs) {
        while (!p->canReadLine() && p->state() == QProcess::Running)
            p->waitForReadyRead(1000);
        QCOMPARE(p->readLine().trimmed(), QByteArray("ready"));
    }
    for (auto& p : procs)
        p->write("go\n");
    for (auto& p : procs)
        QVERIFY(p->waitForBytesWritten(-1));

    QSet<int> seen;
    int total = 0;
    for (auto& p : procs) {
        QVERIFY(p->waitForFinished(-1));
        QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        for (const QByteArray& line : p->readAllStandardOutput().split('\n')) {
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

QTEST_GUILESS_MAIN(TstCustomerStore)
#include "tst_customerstore.moc"
