// tavolin-admin customers export-one and customers erase, run as an administrator would, on both
// engines.
#include "components/wdef.h"
#include "testdb.h"
#include "testenv.h"

#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// Each row starts from a fresh database holding one customer, number 42 with one e-mail address,
// runs the admin tool as a child process with the row's arguments and standard input, then checks
// the exit code, the message, whether customer 42 is still there and whether the export files
// exist.
class TestAdminCustomerData : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void answers_data();
    void answers();

private:
    struct Run
    {
        // Stays -1 when the process did not exit normally, so a crash never matches an expected 0,
        // 1 or 2.
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run admin(QStringList args, const QByteArray& input);
    int customers(const QString& no);

    // Made anew in init and dropped in cleanup, so every row gets its own database and program
    // directory.
    std::unique_ptr<TestDb> m_db;
};

void TestAdminCustomerData::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    // The number goes through PadAsNo as customers() does, so the count after a run finds this
    // row.
    QVERIFY2(m_db->exec(u"INSERT INTO ASIAKAS (AsNo, AsNimi, Email1) VALUES ('%1', 'Aho Antti', "
                        "'antti@example.fi')"_s.arg(PadAsNo(u"42"_s))),
             qPrintable(m_db->error()));
    QVERIFY2(m_db->writeIni(), qPrintable(m_db->error()));
}

void TestAdminCustomerData::cleanup()
{
    m_db.reset();
}

// Adds --home so the child works on this test's program directory, and turns a crash exit into -1.
TestAdminCustomerData::Run TestAdminCustomerData::admin(QStringList args, const QByteArray& input)
{
    args << u"--home"_s << m_db->programDir();
    QProcess p;
    p.start(QStringLiteral(TAVOLIN_BINARY_DIR "/bin/tavolin-admin"), args);
    if (!p.waitForStarted())
        qFatal("tavolin-admin did not start");
    p.write(input);
    // Closing the write channel gives the child end of file after the input, so a confirmation
    // prompt cannot wait for more.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

int TestAdminCustomerData::customers(const QString& no)
{
    QSqlQuery q(m_db->engine()->Database());
    q.prepare(u"SELECT COUNT(*) FROM ASIAKAS WHERE AsNo = ?"_s);
    q.addBindValue(PadAsNo(no));
    // A failed query gives -1, which never equals the expected 0 or 1.
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

void TestAdminCustomerData::answers_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // on standard output, or standard error when failed
    QTest::addColumn<bool>("erased");
    QTest::addColumn<bool>("exported");
    QTest::newRow("export") << QStringList{u"customers"_s, u"export-one"_s, u"42"_s, u"42.json"_s}
                            << QByteArray() << 0 << u"customer 42: "_s << false << true;
    // Exit 1 when the number names no customer; customer 42 and the file are left alone.
    QTest::newRow("export of no customer")
        << QStringList{u"customers"_s, u"export-one"_s, u"43"_s, u"42.json"_s} << QByteArray() << 1
        << u"no customer 43; nothing exported"_s << false << false;
    // Without FILE the tool answers with usage and exit 2.
    QTest::newRow("export without a file")
        << QStringList{u"customers"_s, u"export-one"_s, u"42"_s} << QByteArray() << 2
        << u"usage: customers export-one NUMBER FILE"_s << false << false;
    // The confirmation is read from standard input; one address of the erased customer goes on the
    // suppression list.
    QTest::newRow("erase confirmed")
        << QStringList{u"customers"_s, u"erase"_s, u"42"_s} << QByteArray("yes\n") << 0
        << u"customer 42 erased; 1 addresses on the suppression list"_s << true << false;
    // --yes skips the prompt and --no-suppress leaves the address off the list, so the count is 0.
    QTest::newRow("erase with --yes, address not suppressed")
        << QStringList{u"customers"_s, u"erase"_s, u"42"_s, u"--yes"_s, u"--no-suppress"_s}
        << QByteArray() << 0 << u"customer 42 erased; 0 addresses on the suppression list"_s << true
        << false;
    QTest::newRow("erase not confirmed")
        << QStringList{u"customers"_s, u"erase"_s, u"42"_s} << QByteArray("no\n") << 1
        << u"not confirmed; nothing erased"_s << false << false;
    QTest::newRow("erase of no customer")
        << QStringList{u"customers"_s, u"erase"_s, u"43"_s, u"--yes"_s} << QByteArray() << 1
        << u"no customer 43; nothing erased"_s << false << false;
    // A blank number is a usage error with exit 2, not a lookup of customer " ".
    QTest::newRow("erase of a blank number")
        << QStringList{u"customers"_s, u"erase"_s, u" "_s, u"--yes"_s} << QByteArray() << 2
        << u"usage: customers erase NUMBER"_s << false << false;
}

void TestAdminCustomerData::answers()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QFETCH(bool, erased);
    QFETCH(bool, exported);
    // Only export-one rows with a FILE argument get it placed in the program directory, where the
    // checks below look; "export without a file" has three arguments and stays as it is.
    if (args.size() > 3 && args[1] == u"export-one"_s)
        args[3] = m_db->programDir() + args[3];
    const Run r = admin(args, input);
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.out + r.err));
    // Success is reported on standard output and failure on standard error; a prefix such as
    // "customer 42: " is enough.
    QVERIFY2((exitCode == 0 ? r.out : r.err).contains(said), qPrintable(r.out + r.err));
    // Rows about customer 43 also check that 42 was not touched.
    QCOMPARE(customers(u"42"_s), erased ? 0 : 1);
    QCOMPARE(QFile::exists(m_db->programDir() + u"42.json"_s), exported);
    // An export is expected to write an HTML file beside the JSON one, under the same base name.
    QCOMPARE(QFile::exists(m_db->programDir() + u"42.html"_s), exported);
}

QTEST_GUILESS_MAIN(TestAdminCustomerData)
#include "tst_admin_customerdata.moc"
