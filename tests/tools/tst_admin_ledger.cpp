// tavolin-admin mail send killed in the middle of a run, then mail runs and mail resume, on
// both engines: the send ledger keeps who got the message.
#include "components/wdef.h"
#include "customers/consent.h"
#include "db/bulkinsert.h"
#include "db/transaction.h"
#include "mail/listbuild.h"
#include "mail/mailstore.h"
#include "mail/sendledger.h"
#include "smtptestserver.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

// Each test starts a real mail send against a test SMTP server that withholds one answer, kills
// the process with SIGKILL at that point, and then drives mail runs, resume, close and suppress
// from fresh tool processes, checking the ledger and what the server received.
class TestAdminLedger : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void killedRunResumed_data();
    void killedRunResumed();
    void killedRunOfTheRegister_data();
    void killedRunOfTheRegister();
    void suppressedAfterAKillIsNotSent_data();
    void suppressedAfterAKillIsNotSent();

private:
    struct Run
    {
        int exitCode = -1;
        // Standard output split into lines, without the trailing newline.
        QStringList out;
        QString err;
    };
    Run admin(const QStringList& args);
    void writeIni(const QString& server);
    QHash<QString, int> deliveries(const SmtpTestServer& server) const;

    std::unique_ptr<TestDb> m_db;
};

void TestAdminLedger::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    // The log folder that writeIni names in the Directory section.
    QVERIFY(QDir().mkpath(m_db->programDir() + u"logit"_s));
}

void TestAdminLedger::cleanup()
{
    m_db.reset();
}

// Nothing is written to standard input; it is closed at once. Chopping the final newline first
// makes empty output an empty list instead of one empty line.
TestAdminLedger::Run TestAdminLedger::admin(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(TAVOLIN_BINARY_DIR "/bin/tavolin-admin"),
            args + QStringList{u"--home"_s, m_db->programDir()});
    if (!p.waitForStarted())
        qFatal("tavolin-admin did not start");
    p.closeWriteChannel();
    p.waitForFinished(120000);
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (out.endsWith(u'\n'))
        out.chop(1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            out.isEmpty() ? QStringList() : out.split(u'\n'),
            QString::fromUtf8(p.readAllStandardError())};
}

void TestAdminLedger::writeIni(const QString& server)
{
    // MaxRcptPerMessage=2 puts two recipients in each message, so a list of six addresses is three
    // messages; every message number held by the tests below rests on this.
    const QString more =
        u"[Directory]\r\nLog=%1logit/\r\n"
        "[Internet]\r\neMailSend=YES\r\nReply=posti@sali.example\r\n"
        "SMTP-Server=%2\r\nMaxCount=100\r\nTimeBetweenGroups=0\r\n"
        "MaxRcptPerMessage=2\r\nRetryMinutes=0\r\n"_s.arg(m_db->programDir(), server);
    QVERIFY2(m_db->writeIni(more), qPrintable(m_db->error()));
}

// Counts, per address, how many messages the server took with that address among the envelope
// recipients; messages are numbered from 1, and an address sent twice counts 2.
QHash<QString, int> TestAdminLedger::deliveries(const SmtpTestServer& server) const
{
    QHash<QString, int> out;
    for (int n = 1; n <= server.messageCount(); ++n) {
        for (const auto& v : server.envelope(n).value(u"rcpt_tos"_s).toArray())
            ++out[v.toString()];
    }
    return out;
}

void TestAdminLedger::killedRunResumed_data()
{
    QTest::addColumn<int>("held"); // the message whose final "." gets no answer
    QTest::addColumn<bool>("includeUncertain");
    // The first message of a list marks its recipients as it adds the list's rows; a later one
    // marks rows already there.
    QTest::newRow("first of list, uncertain left alone") << 4 << false;
    QTest::newRow("first of list, uncertain sent again") << 4 << true;
    // List A fills messages 1 to 3, so 4 is the first message of B and 5 the second.
    QTest::newRow("second of list, uncertain left alone") << 5 << false;
    QTest::newRow("second of list, uncertain sent again") << 5 << true;
}

// Three lists of six, two recipients per message: the process is killed while the server holds
// the answer to the final "." of a message of list B. Resumed, the run sends the rest: every
// address arrives once, except the two of that message, which the ledger calls uncertain and
// which are sent again only on request.
void TestAdminLedger::killedRunResumed()
{
    QFETCH(int, held);
    QFETCH(bool, includeUncertain);
    SmtpTestServer server;
    // The server keeps back its answer to the final "." of message `held`, so the tool blocks with
    // those two recipients neither accepted nor refused.
    QVERIFY2(server.start({u"hold-at-dot=%1"_s.arg(held)}), qPrintable(server.error()));
    writeIni(u"127.0.0.1:"_s + server.portText());
    QStringList all;
    // Addresses a0..a5, b0..b5 and c0..c5; `all` keeps the 18 for the delivery check at the end.
    for (const QString& list : {u"A"_s, u"B"_s, u"C"_s}) {
        QList<MailListMember> members;
        for (int i = 0; i < 6; ++i) {
            const QString address = u"%1%2@example.com"_s.arg(list.toLower()).arg(i);
            members.append({QString(), address});
            all << address;
        }
        mailstore::saveList(m_db->engine(), list, members);
    }
    mailstore::SaveTemplate(m_db->engine(), {u"T"_s, u"Aihe"_s, QString(), u"Teksti"_s},
                            {u"A"_s, u"B"_s, u"C"_s});

    QProcess p;
    p.start(QStringLiteral(TAVOLIN_BINARY_DIR "/bin/tavolin-admin"),
            {u"mail"_s, u"send"_s, u"T"_s, u"--home"_s, m_db->programDir()});
    QVERIFY(p.waitForStarted());
    p.closeWriteChannel();
    // The held message already counts here, so at this point the tool is waiting for its answer.
    QTRY_VERIFY_WITH_TIMEOUT(server.messageCount() >= held, 60000);
    SendLedger ledger(m_db->engine());
    {
        // While it goes on, nobody else may continue it.
        const QList<LedgerRun> running = ledger.unfinishedRuns();
        // Exactly one run, marked in progress while the child lives; mail runs shows it so, and a
        // resume from another process is refused with exit 1.
        QCOMPARE(running.size(), 1);
        QVERIFY(running.first().inProgress);
        const QString id = QString::number(running.first().id);
        QVERIFY(admin({u"mail"_s, u"runs"_s}).out.first().contains(u", in progress;"_s));
        const Run refused = admin({u"mail"_s, u"resume"_s, id});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(u"Lähetysajo %1 on käynnissä toisaalla."_s.arg(id)),
                 qPrintable(refused.err));
    }
    ::kill(pid_t(p.processId()), SIGKILL);
    QVERIFY(p.waitForFinished(30000));
    // CrashExit shows the process was killed, so it had no chance to record anything after the
    // held message.
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    // Nothing was sent after the held message.
    QCOMPARE(server.messageCount(), held);

    // The dead process's hold goes with it (PostgreSQL lets go when it sees the connection
    // closed, a moment later).
    QList<LedgerRun> open;
    QTRY_VERIFY_WITH_TIMEOUT(
        (open = ledger.unfinishedRuns()).size() == 1 && !open.first().inProgress, 10000);
    const LedgerRun& killed = open.first();
    QVERIFY(!killed.endedState);
    QCOMPARE(killed.lists, QStringList({u"A"_s, u"B"_s, u"C"_s}));
    // List A is three messages; list C has no rows before it is reached.
    const int inB = 2 * (held - 4);
    // With held 4, inB is 0: 6 accepted (list A), b0 and b1 uncertain, 4 pending (b2 to b5). With
    // held 5, inB is 2: 8 accepted, b2 and b3 uncertain, 2 pending.
    QCOMPARE(killed.accepted, 6 + inB);
    QCOMPARE(killed.pending, 4 - inB);
    QStringList uncertain;
    for (const LedgerRecipient& r : ledger.recipientsIn(killed.id, SendLedger::Uncertain))
        uncertain << r.address;
    QCOMPARE(uncertain,
             QStringList({u"b%1@example.com"_s.arg(inB), u"b%1@example.com"_s.arg(inB + 1)}));

    // The first line sums the run up; each uncertain recipient follows on its own line, indented
    // by two spaces and naming its list.
    const Run runs = admin({u"mail"_s, u"runs"_s});
    QCOMPARE(runs.exitCode, 0);
    QVERIFY2(runs.out.first().startsWith(u"run %1: template \"T\""_s.arg(killed.id)),
             qPrintable(runs.out.join(u'\n')));
    QVERIFY2(
        runs.out.first().contains(u"did not end; %1 pending, 2 uncertain"_s.arg(killed.pending)),
        qPrintable(runs.out.join(u'\n')));
    for (const QString& a : std::as_const(uncertain))
        QVERIFY(runs.out.contains(u"  uncertain: %1 (list B)"_s.arg(a)));

    QStringList args = {u"mail"_s, u"resume"_s, QString::number(killed.id)};
    if (includeUncertain)
        args << u"--include-uncertain"_s;
    const Run resumed = admin(args);
    // Exit 3 while uncertain recipients are left unsent, 0 when they are sent again.
    QVERIFY2(resumed.exitCode == (includeUncertain ? 0 : 3),
             qPrintable(resumed.err + resumed.out.join(u'\n')));
    // List C, never reached before the kill, goes out in full on the resume.
    QVERIFY(resumed.out.contains(u"list C: 6 recipients, 6 accepted, 0 refused, 0 not sent, "
                                 "0 uncertain, 0 pending, 0 left out"_s));

    const QHash<QString, int> got = deliveries(server);
    for (const QString& address : std::as_const(all)) {
        // An uncertain address already reached the server in the held message, so sending it again
        // makes two copies.
        const int copies = uncertain.contains(address) && includeUncertain ? 2 : 1;
        QVERIFY2(got.value(address) == copies,
                 qPrintable(address + u" "_s + QString::number(got.value(address))));
    }
    LedgerRun after;
    QVERIFY(ledger.loadRun(killed.id, &after));
    QVERIFY(after.endedState);
    QCOMPARE(after.pending, 0);
    QCOMPARE(after.uncertain, includeUncertain ? 0 : 2);
    // Of the 18 recipients, whatever is not uncertain has been accepted: 16 or 18.
    QCOMPARE(after.accepted, 18 - after.uncertain);
    // Uncertain recipients keep the run among the unfinished ones.
    QCOMPARE(ledger.unfinishedRuns().size(), includeUncertain ? 0 : 1);
}

void TestAdminLedger::killedRunOfTheRegister_data()
{
    QTest::addColumn<bool>("closeFirst"); // close the run, or send again with --again
    QTest::newRow("closed, then sent anew") << true;
    QTest::newRow("sent again beside it") << false;
}

// Lists A, B, C built from the register, the run killed in B; meanwhile two customers withdraw
// their permission and one is deleted. The same message again is refused while the run is
// unfinished; the resumed run leaves those three out and names them.
void TestAdminLedger::killedRunOfTheRegister()
{
    QFETCH(bool, closeFirst);
    SmtpTestServer server;
    // Messages 1 to 3 carry list A, message 4 b0 and b1, and the held message 5 b2 and b3; b4 and
    // b5 are pending.
    QVERIFY2(server.start({u"hold-at-dot=5"_s}), qPrintable(server.error()));
    writeIni(u"127.0.0.1:"_s + server.portText());
    TDbEng* db = m_db->engine();
    QStringList all;
    {
        TDbTransaction tx(*db);
        TBulkInsert cust(*db, u"ASIAKAS"_s);
        // Customers get numbers 1 to 18 in address order: a0..a5 are 1 to 6, b0..b5 are 7 to 12
        // and c0..c5 are 13 to 18, so 11 is b4, 14 is c1 and 15 is c2.
        int no = 0;
        for (const QString& list : {u"a"_s, u"b"_s, u"c"_s}) {
            for (int i = 0; i < 6; ++i) {
                const QString address = u"%1%2@example.com"_s.arg(list).arg(i);
                all << address;
                cust.Add({PadAsNo(QString::number(++no)), u"M"_s, address, QString(), QString(),
                          QString(), QString(), QString(), QString(), PadAsNo(QString()), QString(),
                          QString(), QVariant(), QVariant(), QString(), address, QVariant(),
                          QVariant(), 1});
            }
        }
        cust.Flush();
        tx.Commit();
    }
    ListFilter f;
    f.group = u"M"_s;
    const ListBuildResult built = listbuild::build(db, f);
    QCOMPARE(built.members.size(), 18);
    const QStringList lists = {u"A"_s, u"B"_s, u"C"_s};
    // Six members per list, in the order built, go into A, B and C; an empty result is taken as
    // success.
    QVERIFY(listbuild::save(db, lists, built.members, 6, false).isEmpty());
    mailstore::SaveTemplate(db, {u"T"_s, u"Aihe"_s, QString(), u"Teksti"_s}, lists);

    QProcess p;
    p.start(QStringLiteral(TAVOLIN_BINARY_DIR "/bin/tavolin-admin"),
            {u"mail"_s, u"send"_s, u"T"_s, u"--home"_s, m_db->programDir()});
    QVERIFY(p.waitForStarted());
    p.closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(server.messageCount() >= 5, 60000);
    ::kill(pid_t(p.processId()), SIGKILL);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(server.messageCount(), 5);

    // b4 is pending in the ledger; list C has no rows there yet.
    QSqlQuery q(db->Database());
    // By the expected lines below, SaakoMarkkinoida 2 reads as a withdrawn permission; customers
    // 11 and 15 withdraw it and 14 is deleted.
    for (const QString& sql :
         {u"UPDATE ASIAKAS SET SaakoMarkkinoida = 2 WHERE AsNo IN ('%1', '%2')"_s.arg(
              PadAsNo(u"11"_s), PadAsNo(u"15"_s)),
          u"DELETE FROM ASIAKAS WHERE AsNo = '%1'"_s.arg(PadAsNo(u"14"_s))})
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));

    SendLedger ledger(db);
    QList<LedgerRun> open;
    QTRY_VERIFY_WITH_TIMEOUT(
        (open = ledger.unfinishedRuns()).size() == 1 && !open.first().inProgress, 10000);
    const QString id = QString::number(open.first().id);
    const QStringList send = {u"mail"_s, u"send"_s, u"T"_s};
    // The same template is refused while its run is unfinished, with exit 1 and a pointer to `mail
    // resume`; no message is sent.
    const Run refused = admin(send);
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains(u"`mail resume %1`"_s.arg(id)), qPrintable(refused.err));
    QCOMPARE(server.messageCount(), 5);

    const Run resumed = admin({u"mail"_s, u"resume"_s, id});
    // Exit 3 because b2 and b3 stay uncertain. In each list, recipients plus left-out addresses
    // come to six: B has b4 left out, and C has c1 and c2 left out.
    QVERIFY2(resumed.exitCode == 3, qPrintable(resumed.err + resumed.out.join(u'\n')));
    QVERIFY2(resumed.out.contains(u"list B: 5 recipients, 3 accepted, 0 refused, 0 not sent, "
                                  "2 uncertain, 0 pending, 1 left out"_s),
             qPrintable(resumed.out.join(u'\n')));
    QVERIFY(resumed.out.contains(u"list C: 4 recipients, 4 accepted, 0 refused, 0 not sent, "
                                 "0 uncertain, 0 pending, 2 left out"_s));
    QVERIFY(resumed.out.contains(
        u"Jätetty pois: b4@example.com (lista B): asiakas 11 on kieltänyt markkinoinnin"_s));
    QVERIFY(resumed.out.contains(
        u"Jätetty pois: c1@example.com (lista C): asiakasta 14 ei enää ole"_s));
    QVERIFY(resumed.out.contains(
        u"Jätetty pois: c2@example.com (lista C): asiakas 15 on kieltänyt markkinoinnin"_s));
    // Left-out addresses get nothing; b2 and b3 have only the held message.
    QHash<QString, int> got = deliveries(server);
    for (const QString& address : std::as_const(all)) {
        const bool out = address == u"b4@example.com"_s || address == u"c1@example.com"_s ||
                         address == u"c2@example.com"_s;
        QVERIFY2(got.value(address) == (out ? 0 : 1), qPrintable(address));
    }
    // In list B only b4 is left out.
    for (const LedgerRecipient& r : ledger.recipients(open.first().id, u"B"_s))
        QCOMPARE(r.state == SendLedger::LeftOut, r.address == u"b4@example.com"_s);

    // Two uncertain recipients keep the run unfinished, and the same message refused.
    QCOMPARE(admin(send).exitCode, 1);
    const int before = server.messageCount();
    // After a close the run is gone from mail runs and cannot be resumed, so a plain send is
    // accepted again.
    if (closeFirst) {
        const Run closed = admin({u"mail"_s, u"close"_s, id});
        QVERIFY2(closed.exitCode == 0, qPrintable(closed.err));
        QCOMPARE(admin({u"mail"_s, u"runs"_s}).out, QStringList{u"no unfinished runs"_s});
        QCOMPARE(admin({u"mail"_s, u"resume"_s, id}).exitCode, 1);
    }
    // Without a close, --again sends beside the unfinished run, which stays open.
    const Run anew = admin(closeFirst ? send : send + QStringList{u"--again"_s});
    QVERIFY2(anew.exitCode == 0, qPrintable(anew.err + anew.out.join(u'\n')));
    QVERIFY(server.messageCount() > before);
    got = deliveries(server);
    // a0 got the message in the killed run and again in the new one; c2's customer withdrew
    // marketing, so c2 gets nothing either time.
    QCOMPARE(got.value(u"a0@example.com"_s), 2);
    QCOMPARE(got.value(u"c2@example.com"_s), 0);
    QCOMPARE(ledger.unfinishedRuns().size(), closeFirst ? 0 : 1);
}

void TestAdminLedger::suppressedAfterAKillIsNotSent_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("marketing");
    QTest::addColumn<bool>("leftOut");
    // An opt-out leaves an address out only of a marketing template; a bounce leaves it out of
    // any.
    QTest::newRow("opt-out, marketing template") << u"optout"_s << true << true;
    QTest::newRow("opt-out, template not marketing") << u"optout"_s << false << false;
    QTest::newRow("bounce, template not marketing") << u"bounce"_s << false << true;
}

// A run killed in list A; then tavolin-admin puts a pending address of A and one of list B (not
// reached yet) on the suppression list. The resumed run leaves them out as the reason and the
// template say, names them and counts them. An opt-out also withdraws the consent of the customer
// holding the address, recorded as the administrator's.
void TestAdminLedger::suppressedAfterAKillIsNotSent()
{
    QFETCH(QString, reason);
    QFETCH(bool, marketing);
    QFETCH(bool, leftOut);
    SmtpTestServer server;
    // Message 1 carries a0 and a1 and message 2 is held with a2 and a3; a4 and a5 are pending and
    // list B is not reached.
    QVERIFY2(server.start({u"hold-at-dot=2"_s}), qPrintable(server.error()));
    writeIni(u"127.0.0.1:"_s + server.portText());
    TDbEng* db = m_db->engine();
    {
        QSqlQuery q(db->Database());
        // The only customer in this test, number 7, with permission 1 and the address of a5
        // written with capitals.
        QVERIFY(q.prepare(u"INSERT INTO ASIAKAS (AsNo, AsNimi, Email1, SaakoMarkkinoida) "
                          "VALUES (?, 'Aino', 'A5@Example.com', 1)"_s));
        q.addBindValue(PadAsNo(u"7"_s));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    QStringList all;
    for (const QString& list : {u"A"_s, u"B"_s}) {
        QList<MailListMember> members;
        for (int i = 0; i < 6; ++i) {
            const QString address = u"%1%2@example.com"_s.arg(list.toLower()).arg(i);
            members.append({QString(), address});
            all << address;
        }
        mailstore::saveList(db, list, members);
    }
    mailstore::SaveTemplate(db, {u"T"_s, u"Aihe"_s, QString(), u"Teksti"_s, marketing},
                            {u"A"_s, u"B"_s});

    QProcess p;
    p.start(QStringLiteral(TAVOLIN_BINARY_DIR "/bin/tavolin-admin"),
            {u"mail"_s, u"send"_s, u"T"_s, u"--home"_s, m_db->programDir()});
    QVERIFY(p.waitForStarted());
    p.closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(server.messageCount() >= 2, 60000);
    ::kill(pid_t(p.processId()), SIGKILL);
    QVERIFY(p.waitForFinished(30000));
    SendLedger ledger(db);
    QList<LedgerRun> open;
    QTRY_VERIFY_WITH_TIMEOUT(
        (open = ledger.unfinishedRuns()).size() == 1 && !open.first().inProgress, 10000);
    const qint64 id = open.first().id;

    for (const QString& address : {u" A5@EXAMPLE.COM"_s, u"b3@example.com"_s}) {
        const Run added = admin({u"suppress"_s, u"add"_s, address, u"--reason"_s, reason});
        QVERIFY2(added.exitCode == 0, qPrintable(added.err));
    }
    const Run listed = admin({u"suppress"_s, u"list"_s});
    QCOMPARE(listed.exitCode, 0);
    QCOMPARE(listed.out.size(), 2);
    QVERIFY2(listed.out.first().startsWith(u"a5@example.com\t"_s + reason + u'\t'),
             qPrintable(listed.out.first()));

    const Run resumed =
        admin({u"mail"_s, u"resume"_s, QString::number(id), u"--include-uncertain"_s});
    QVERIFY2(resumed.exitCode == 0, qPrintable(resumed.err + resumed.out.join(u'\n')));
    const QHash<QString, int> got = deliveries(server);
    for (const QString& address : std::as_const(all)) {
        const bool out =
            leftOut && (address == u"a5@example.com"_s || address == u"b3@example.com"_s);
        // A left-out address must get nothing; any other must arrive at least once, twice for the
        // resent uncertain ones.
        QVERIFY2(got.value(address) >= (out ? 0 : 1) && (!out || got.value(address) == 0),
                 qPrintable(address + u" "_s + QString::number(got.value(address))));
    }
    for (const QString& address : {u"a5@example.com"_s, u"b3@example.com"_s}) {
        const QStringList lines = resumed.out.filter(u"Jätetty pois: %1 "_s.arg(address));
        QCOMPARE(lines.size(), leftOut ? 1 : 0);
    }
    // When left out, each of lists A and B counts one suppressed address in its summary line.
    QCOMPARE(resumed.out.filter(u", 1 suppressed"_s).size(), leftOut ? 2 : 0);

    // The opt-out withdrew the customer's consent, as the administrator's; other reasons do not.
    const bool optOut = reason == u"optout"_s;
    const QList<consent::Change> history = consent::history(*db, PadAsNo(u"7"_s));
    QCOMPARE(history.size(), optOut ? 1 : 0);
    if (optOut) {
        QCOMPARE(history.first().lupa, int(consent::Withdrawn));
        QCOMPARE(history.first().tapa, u"ylläpito"_s);
        QVERIFY(!history.first().tunnus.isEmpty());
        QVERIFY(history.first().aika.isValid());
    }
    QSqlQuery q(db->Database());
    // No WHERE is needed: customer 7 is the only row in ASIAKAS here.
    QVERIFY(q.exec(u"SELECT SaakoMarkkinoida FROM ASIAKAS"_s) && q.next());
    QCOMPARE(q.value(0).toInt(), optOut ? 2 : 1);
}

QTEST_GUILESS_MAIN(TestAdminLedger)
#include "tst_admin_ledger.moc"
