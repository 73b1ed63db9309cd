// tavolin-admin when a command meets an error it does not handle itself, on both engines: the
// error is one line on standard error and the exit code 1, never an abort; a code a command
// gives itself stays.
#include "testdb.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestAdminErrors : public QObject
{
    Q_OBJECT

public:
    // What is wrong with the program directory's database.
    enum class Fault
    {
        Unreachable, // SQLite: the file is no database; PostgreSQL: the server is gone
        NoSchema,    // the database is there, without tables (init not run)
        None,
    };
    Q_ENUM(Fault)

private slots:
    void cleanup();
    void anErrorIsOneLineAndExitCodeOne_data();
    void anErrorIsOneLineAndExitCodeOne();
    void aCommandsOwnExitCodeStays_data();
    void aCommandsOwnExitCodeStays();

private:
    struct Run
    {
        int exitCode = -1; // -1: it did not exit by itself (an abort, a signal)
        QString out;
        QString err;
    };
    Run admin(const QStringList& args, const QByteArray& input);
    bool makeHome(Fault fault);

    std::unique_ptr<TestDb> m_db;
};

void TestAdminErrors::cleanup()
{
    m_db.reset();
}

TestAdminErrors::Run TestAdminErrors::admin(const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.start(QStringLiteral(TAVOLIN_BINARY_DIR "/bin/tavolin-admin"),
            args + QStringList{u"--home"_s, m_db->programDir()});
    if (!p.waitForStarted())
        qFatal("tavolin-admin did not start");
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// A program directory whose Rimelko.ini names the test's database, with `fault`.
bool TestAdminErrors::makeHome(Fault fault)
{
    m_db = std::make_unique<TestDb>();
    if (!m_db->open(fault == Fault::NoSchema ? TestDb::Schema::None : TestDb::Schema::Create)) {
        qWarning("%s", qPrintable(m_db->error()));
        return false;
    }
    const FamilySettings& s = m_db->settings();
    QString ini = u"[DataBase]\r\nAlias=%1\r\n"_s.arg(s.alias);
    if (m_db->isPostgres()) {
        QString port = testenv::pgValue(u"PGPORT"_s);
        if (fault == Fault::Unreachable) {
            // A port nobody listens on any more.
            QTcpServer gone;
            if (!gone.listen(QHostAddress::LocalHost))
                return false;
            port = QString::number(gone.serverPort());
        }
        ini += u"Engine=TCPIP\r\nServerName=testi\r\nServerAddress=127.0.0.1\r\nPort=%1\r\n"
               "DbUser=%2\r\n"_s.arg(port, testenv::pgValue(u"PGUSER"_s));
    } else {
        ini += u"Engine=COM\r\nServerName=%1\r\n"_s.arg(s.serverName);
        if (fault == Fault::Unreachable) {
            // The write-ahead log would still hold the pages; without it the file is all there is.
            const QString path = m_db->engine()->FilePath();
            QFile::remove(path + u"-wal"_s);
            QFile::remove(path + u"-shm"_s);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            file.write(QByteArray(4096, 'x'));
        }
    }
    QFile f(m_db->programDir() + u"Rimelko.ini"_s);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(ini.toUtf8());
    return true;
}

void TestAdminErrors::anErrorIsOneLineAndExitCodeOne_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    struct Command
    {
        const char* name = nullptr;
        QStringList args = {};
        QByteArray input = {};
    };
    const QList<Command> commands = {
        {.name = "mail runs", .args = {u"mail"_s, u"runs"_s}},
        {.name = "mail send", .args = {u"mail"_s, u"send"_s, u"T"_s}},
        {.name = "mail resume", .args = {u"mail"_s, u"resume"_s, u"1"_s}},
        {.name = "mail close", .args = {u"mail"_s, u"close"_s, u"1"_s}},
        {.name = "list build", .args = {u"list"_s, u"build"_s, u"Uusi"_s}},
        {.name = "list export", .args = {u"list"_s, u"export"_s, u"A"_s, u"@OUT"_s}},
        {.name = "customers export", .args = {u"customers"_s, u"export"_s, u"@OUT"_s}},
        {.name = "user add", .args = {u"user"_s, u"add"_s, u"ville"_s}, .input = "Salasana1\n"},
        {.name = "demo", .args = {u"demo"_s, u"--customers"_s, u"5"_s}},
    };
    for (const Command& c : commands) {
        QTest::addRow("%s, database unreachable", c.name)
            << Fault::Unreachable << c.args << c.input;
        QTest::addRow("%s, database without tables", c.name)
            << Fault::NoSchema << c.args << c.input;
    }
    QTest::newRow("init, database unreachable")
        << Fault::Unreachable << QStringList{u"init"_s} << QByteArray("paakayttaja\nSalasana1\n");
}

void TestAdminErrors::anErrorIsOneLineAndExitCodeOne()
{
    QFETCH(Fault, fault);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QVERIFY(makeHome(fault));
    // An export names a file of the test's own: never a device of the machine.
    args.replaceInStrings(u"@OUT"_s, m_db->programDir() + u"export.csv"_s);
    const Run r = admin(args, input);
    QVERIFY2(!QFile::exists(m_db->programDir() + u"export.csv"_s), "a failed export left a file");
    QVERIFY2(r.exitCode == 1, qPrintable(u"exit code %1, stderr: %2"_s.arg(r.exitCode).arg(r.err)));
    QVERIFY2(r.err.startsWith(u"tavolin-admin: "_s), qPrintable(r.err));
    QVERIFY2(r.err.endsWith(u'\n') && r.err.count(u'\n') == 1, qPrintable(r.err));
}

void TestAdminErrors::aCommandsOwnExitCodeStays_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    QTest::newRow("usage, unknown option")
        << Fault::None << QStringList{u"mail"_s, u"runs"_s, u"--all"_s} << 2
        << u"tavolin-admin: unknown option --all\n"_s;
    QTest::newRow("usage, before the database is reached")
        << Fault::Unreachable << QStringList{u"mail"_s, u"resume"_s, u"0"_s} << 2
        << u"tavolin-admin: usage: mail resume RUN [--include-uncertain] [--home DIR]\n"_s;
    QTest::newRow("no such template") << Fault::None << QStringList{u"mail"_s, u"send"_s, u"T"_s}
                                      << 1 << u"tavolin-admin: no template with the id \"T\"\n"_s;
}

void TestAdminErrors::aCommandsOwnExitCodeStays()
{
    QFETCH(Fault, fault);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QVERIFY(makeHome(fault));
    const Run r = admin(args, QByteArray());
    QCOMPARE(r.err, err);
    QCOMPARE(r.exitCode, exitCode);
}

QTEST_GUILESS_MAIN(TestAdminErrors)
#include "tst_admin_errors.moc"
