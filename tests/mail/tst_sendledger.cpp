// The send ledger on both engines: a run's message kept and given back member by member, every
// recipient address stored as given, whatever characters it holds, and a message's answer
// settling exactly its own rows.
#include "mail/runmessage.h"
#include "mail/sendledger.h"
#include "testdb.h"
#include "testenv.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestSendLedger : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aContinuedRunGetsItsMessageBack();
    void addedRowsReadBackAsGiven();
    void settlingTouchesOnlyTheListsUncertainRows();
    void aHeldRunIsHeldUntilReleased();
    void aRunIsHeldOnceInAProcess();
    void aClosedRunIsNoLongerOffered();
    void anotherDatabasesRunIsNotThisOne();

private:
    qint64 newRun();

    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<SendLedger> m_ledger;
    const QDateTime m_when = QDateTime(QDate(2026, 12, 13), QTime(10, 20, 30, 456));
};

void TestSendLedger::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    m_ledger = std::make_unique<SendLedger>(m_db->engine());
}

void TestSendLedger::cleanup()
{
    m_ledger.reset();
    m_db.reset();
}

qint64 TestSendLedger::newRun()
{
    LedgerRun run;
    run.templateId = u"T"_s;
    run.started = m_when;
    run.lists = {u"A"_s, u"B"_s};
    return m_ledger->beginRun(run);
}

// Every member of the message, each other than its default and than the configuration's: the
// ledger keeps exactly the members with a column, and a continued run has those the run takes
// back from the ledger and the rest from the configuration.
void TestSendLedger::aContinuedRunGetsItsMessageBack()
{
    const MailSendValues sent{.templateId = u"Kevät-Ö"_s,
                              .subject = u"Aukioloajat \"ma–pe\" 'klo' 6–22"_s,
                              .messageLines = {u"Hei!"_s, QString(), u"Rivi ä\\ö"_s},
                              .attachments = u"/tmp/a.pdf;/tmp/b ä.txt"_s,
                              .server = u"smtp.example.fi:2525"_s,
                              .replyAddress = u"posti@sali.example"_s,
                              .fromName = u"Kuntosali Äijä Oy"_s,
                              .toName = u"Asiakas"_s,
                              .security = smtpSecurityTls,
                              .smtpUser = u"lähettäjä"_s,
                              .smtpPassword = u"salasana"_s,
                              .smtpCaFile = u"/etc/ca.pem"_s,
                              .user = u"aloittaja"_s,
                              .maxRcptPerMessage = 25,
                              .oneCopyPerAddress = true,
                              .retryWaits = {1000},
                              .marketing = false,
                              .optOutAddress = u"eroa@sali.example"_s,
                              .optOutText = u"Vastaa sanalla EROA."_s};
    const MailSendValues current{.templateId = u"Nyt"_s,
                                 .subject = u"Nykyinen"_s,
                                 .messageLines = {u"Nykyinen teksti"_s},
                                 .attachments = u"/tmp/nyt.pdf"_s,
                                 .server = u"mail.example.fi"_s,
                                 .replyAddress = u"nyt@sali.example"_s,
                                 .fromName = u"Nykyinen Oy"_s,
                                 .toName = u"Jäsen"_s,
                                 .security = smtpSecurityStartTls,
                                 .smtpUser = u"nykyinen"_s,
                                 .smtpPassword = u"uusi salasana"_s,
                                 .smtpCaFile = u"/etc/uusi-ca.pem"_s,
                                 .user = u"jatkaja"_s,
                                 .maxRcptPerMessage = 50,
                                 .oneCopyPerAddress = false,
                                 .retryWaits = {2000, 3000},
                                 .marketing = true,
                                 .optOutAddress = u"nyt-eroa@sali.example"_s,
                                 .optOutText = u"Nykyinen ohje."_s};
    const MailSendValues defaults;
    for (const runmessage::Field& f : runmessage::fields) {
        QVERIFY2(f.text(sent) != f.text(defaults), f.name.data());
        QVERIFY2(f.text(sent) != f.text(current), f.name.data());
    }

    LedgerRun run;
    runmessage::toRun(sent, &run);
    run.started = m_when;
    run.lists = {u"A"_s, u"B"_s};
    const qint64 id = m_ledger->beginRun(run);
    LedgerRun stored;
    QVERIFY(m_ledger->loadRun(id, &stored));
    QCOMPARE(stored.started, m_when);
    QCOMPARE(stored.lists, run.lists);
    const MailSendValues continued = runmessage::resumed(stored, current);
    QStringList fromRun;
    for (const runmessage::Field& f : runmessage::fields) {
        if (f.stored) {
            const QString kept = stored.*f.stored;
            QVERIFY2(kept == f.text(sent),
                     qPrintable(u"%1 kept as %2, not %3"_s.arg(f.name, kept, f.text(sent))));
        }
        const QString got = f.text(continued);
        const QString want = f.text(f.fromRun ? sent : current);
        QVERIFY2(got == want, qPrintable(u"%1 continued as %2, not %3"_s.arg(f.name, got, want)));
        if (f.fromRun)
            fromRun << f.name;
    }
    // The message from the run; who sends, where to, the credentials and the limits from the
    // configuration.
    QCOMPARE(fromRun,
             QStringList({u"templateId"_s, u"subject"_s, u"messageLines"_s, u"attachments"_s,
                          u"replyAddress"_s, u"fromName"_s, u"toName"_s}));
}

// More rows than one statement takes, with the characters that quote, escape or separate
// values, an unquoted-null look-alike, letters outside ASCII and an address over the column.
void TestSendLedger::addedRowsReadBackAsGiven()
{
    const qint64 run = newRun();
    const QStringList odd = {u"\"quoted\"@x.fi"_s,
                             u"back\\slash@x.fi"_s,
                             u"{brace}@x.fi"_s,
                             u"a,b@x.fi"_s,
                             u"it's@x.fi"_s,
                             u"NULL"_s,
                             u"äiti.öljy@päijät.fi"_s,
                             u"\\\"@x.fi"_s,
                             u"x@y"_s + QString(90, u'z')};
    QList<SendLedger::NewRow> rows;
    for (int i = 0; i < 450; ++i)
        rows.append({u"r%1@x.fi"_s.arg(i, 3, 10, QChar(u'0')),
                     i % 3 == 0 ? SendLedger::Uncertain : SendLedger::Pending});
    for (const QString& a : odd)
        rows.append({a, SendLedger::Refused});
    m_ledger->addRecipients(run, u"A"_s, rows, u"550 5.1.1 Ei sellaista"_s, m_when);

    QMap<QString, QString> expected; // address as stored -> state
    for (const SendLedger::NewRow& r : std::as_const(rows))
        expected.insert(r.address.left(80), r.state);
    const QList<LedgerRecipient> stored = m_ledger->recipients(run, u"A"_s);
    QCOMPARE(stored.size(), expected.size());
    for (const LedgerRecipient& r : stored) {
        QVERIFY2(expected.contains(r.address), qPrintable(r.address));
        QCOMPARE(r.state, expected.value(r.address));
        const bool pending = r.state == SendLedger::Pending;
        QCOMPARE(r.reply, pending ? QString() : u"550 5.1.1 Ei sellaista"_s);
        QCOMPARE(r.time, pending ? QDateTime() : m_when);
    }
}

void TestSendLedger::settlingTouchesOnlyTheListsUncertainRows()
{
    const qint64 run = newRun();
    const qint64 other = newRun();
    const QList<SendLedger::NewRow> rows = {{u"a@x.fi"_s, SendLedger::Uncertain},
                                            {u"b@x.fi"_s, SendLedger::Uncertain},
                                            {u"c@x.fi"_s, SendLedger::Pending},
                                            {u"d@x.fi"_s, SendLedger::Refused}};
    m_ledger->addRecipients(run, u"A"_s, rows, QString(), m_when);
    m_ledger->addRecipients(run, u"B"_s, rows, QString(), m_when);
    m_ledger->addRecipients(other, u"A"_s, rows, QString(), m_when);

    const QDateTime later = m_when.addSecs(5);
    m_ledger->settleUncertain(run, u"A"_s, SendLedger::Accepted, u"250 OK"_s, later);

    const QList<LedgerRecipient> a = m_ledger->recipients(run, u"A"_s);
    QCOMPARE(a.size(), 4);
    for (int i : {0, 1}) {
        QCOMPARE(a.at(i).state, SendLedger::Accepted);
        QCOMPARE(a.at(i).reply, u"250 OK"_s);
        QCOMPARE(a.at(i).time, later);
    }
    QCOMPARE(a.at(2).state, SendLedger::Pending);
    QCOMPARE(a.at(3).state, SendLedger::Refused);
    QCOMPARE(a.at(3).time, m_when);
    for (const auto& [r, list] : {std::pair{run, u"B"_s}, std::pair{other, u"A"_s}}) {
        const QList<LedgerRecipient> untouched = m_ledger->recipients(r, list);
        QCOMPARE(untouched.size(), 4);
        QCOMPARE(untouched.at(0).state, SendLedger::Uncertain);
        QCOMPARE(untouched.at(1).state, SendLedger::Uncertain);
    }
}

// Another connection (another workstation) cannot hold a run this one holds; released, it can.
// On PostgreSQL the server checks a silent client after a minute, so a workstation that lost
// power does not keep its runs held for hours.
void TestSendLedger::aHeldRunIsHeldUntilReleased()
{
    const qint64 run = newRun(); // held by its beginner
    const std::unique_ptr<TDbEng> other = m_db->openSecond();
    SendLedger elsewhere(other.get());
    QVERIFY(elsewhere.runInProgress(run));
    QVERIFY(!elsewhere.holdRun(run));
    m_ledger->releaseRun(run);
    QVERIFY(!elsewhere.runInProgress(run));
    QVERIFY(elsewhere.holdRun(run));
    QVERIFY(!m_ledger->holdRun(run));
    QVERIFY(m_ledger->runInProgress(run));
    if (m_db->isPostgres()) {
        QSqlQuery q(other->Database());
        QVERIFY(q.exec(u"SHOW tcp_keepalives_idle"_s) && q.next());
        QCOMPARE(q.value(0).toString(), u"60"_s);
    }
}

// Two windows of one workstation share its connection: the second cannot take the run the
// first holds, though a PostgreSQL session would take its own lock again.
void TestSendLedger::aRunIsHeldOnceInAProcess()
{
    const qint64 run = newRun();
    SendLedger sameConnection(m_db->engine());
    QVERIFY(sameConnection.runInProgress(run));
    QVERIFY(!sameConnection.holdRun(run));
    m_ledger->releaseRun(run);
    QVERIFY(!sameConnection.runInProgress(run));
    QVERIFY(sameConnection.holdRun(run));
    QVERIFY(!m_ledger->holdRun(run));
    sameConnection.releaseRun(run);
    QVERIFY(m_ledger->holdRun(run));
}

// A run of the same template and message is found while it is unfinished; closed, it is neither
// offered nor found, and one that somebody is sending cannot be closed.
void TestSendLedger::aClosedRunIsNoLongerOffered()
{
    LedgerRun run;
    run.templateId = u"T"_s;
    run.subject = u"Aihe"_s;
    run.text = u"Rivi 1\r\nRivi 2"_s;
    run.started = m_when;
    run.lists = {u"A"_s};
    const qint64 id = m_ledger->beginRun(run);
    m_ledger->addRecipients(id, u"A"_s, {{u"a@x.fi"_s, SendLedger::Pending}}, QString(), m_when);

    QCOMPARE(m_ledger->unfinishedRunOf(u"T"_s, u"Aihe"_s, u"Rivi 1\nRivi 2\n"_s), id);
    QCOMPARE(m_ledger->unfinishedRunOf(u"T"_s, u"Toinen aihe"_s, u"Rivi 1\r\nRivi 2"_s), 0);
    QCOMPARE(m_ledger->unfinishedRunOf(u"T"_s, u"Aihe"_s, u"Rivi 1"_s), 0);
    QCOMPARE(m_ledger->unfinishedRunOf(u"U"_s, u"Aihe"_s, u"Rivi 1\r\nRivi 2"_s), 0);

    const std::unique_ptr<TDbEng> other = m_db->openSecond();
    SendLedger elsewhere(other.get());
    QCOMPARE(elsewhere.closeRun(id), SendLedger::CloseOutcome::InProgress);
    QCOMPARE(elsewhere.closeRun(id + 1), SendLedger::CloseOutcome::NoSuchRun);
    m_ledger->releaseRun(id);
    // Ended with a recipient pending, it is still offered until it is closed.
    m_ledger->endRun(id, m_when);
    QCOMPARE(m_ledger->unfinishedRuns().size(), 1);
    QCOMPARE(elsewhere.closeRun(id), SendLedger::CloseOutcome::Closed);
    QVERIFY(m_ledger->unfinishedRuns().isEmpty());
    QCOMPARE(m_ledger->unfinishedRunOf(u"T"_s, u"Aihe"_s, u"Rivi 1\r\nRivi 2"_s), 0);
    LedgerRun closed;
    QVERIFY(m_ledger->loadRun(id, &closed));
    QVERIFY(closed.closed);
    QCOMPARE(closed.pending, 1);
}

// PostgreSQL: a run of the same number held in another database on the server is another run.
void TestSendLedger::anotherDatabasesRunIsNotThisOne()
{
    if (!m_db->isPostgres())
        QSKIP("one database per file on SQLite");
    const qint64 run = newRun();
    m_ledger->releaseRun(run);
    const QString name = u"tst_sendledger_other"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        db.setHostName(testenv::pgValue(u"PGHOST"_s));
        db.setPort(testenv::pgValue(u"PGPORT"_s).toInt());
        db.setUserName(testenv::pgValue(u"PGUSER"_s));
        db.setDatabaseName(u"postgres"_s);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        {
            // The same two keys the ledger uses, taken in the maintenance database.
            QSqlQuery q(db);
            QVERIFY(q.exec(u"SELECT pg_advisory_lock(%1, %2)"_s.arg(0x4c414a4f).arg(run)));
            QVERIFY(!m_ledger->runInProgress(run));
            QVERIFY(m_ledger->holdRun(run));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QTEST_GUILESS_MAIN(TestSendLedger)
#include "tst_sendledger.moc"
