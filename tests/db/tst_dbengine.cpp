// Test tables are written with plain literals.

#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/table.h"
#include "db/transaction.h"
#include "testdb.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>

// The connection module: how the three kinds map onto the engines, the server chooser, and
// opening against the run's real database (SQLite file or the PostgreSQL cluster).
class TestDbEngine : public QObject
{
    Q_OBJECT

private slots:
    void configureTcp_data();
    void configureTcp();
    void kindsMapToEngines_data();
    void kindsMapToEngines();
    void openBeforeConfigureFails();
    void sqliteMissingFileIsUnknownAndNotCreated();
    void sqliteFileInProgramDataFolder();
    void embeddedFolderFromProgramDirectory_data();
    void embeddedFolderFromProgramDirectory();
    void portOutsideRangeRefused_data();
    void portOutsideRangeRefused();
    void unknownAliasRaises();
    void aliasIsCaseSensitive();
    void tcpKindAgainstCluster();
    void socketKindAgainstCluster();
    void chooserDeclinedRaises();
    void securedTransportRefusedByPlainServer();
    void lostConnectionRaises();

private:
    bool needPostgres();
};

bool TestDbEngine::needPostgres()
{
    if (testenv::engine() != testenv::Engine::Postgres)
        return false;
    // The run starts its own cluster: not reaching it is a failure, never a skip.
    QString why;
    if (!TestDb::pgAvailable(&why))
        qFatal("%s", qPrintable(why));
    return true;
}

// Each row leaves either a name, an address or a server list empty, so every row exercises a
// different rule for choosing the host. resultPort -1 is what Port() reports when port 0 leaves
// the engine's default in place. chooserCalls is how many times the chooser stub must have been
// asked.
void TestDbEngine::configureTcp_data()
{
    struct Row
    {
        const char* caseName;
        QString name, address, servers;
        int port;
        QString chooserAnswer;
        QString host;
        int resultPort;
        int chooserCalls;
    };
    QTest::addColumn<QString>("serverName");
    QTest::addColumn<QString>("serverAddress");
    QTest::addColumn<QString>("servers");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("chooserAnswer");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("resultPort");
    QTest::addColumn<int>("chooserCalls");
    const Row rows[] = {
        // Loopback addresses only, where nothing listens: the attempt fails at once.
        {.caseName = "name and address: the address",
         .name = "db1",
         .address = "127.0.0.5",
         .servers = "",
         .port = 16000,
         .chooserAnswer = "",
         .host = "127.0.0.5",
         .resultPort = 16000,
         .chooserCalls = 0},
        {.caseName = "name without address: discovery",
         .name = "db1",
         .address = "",
         .servers = "",
         .port = 5433,
         .chooserAnswer = "",
         .host = "localhost",
         .resultPort = 5433,
         .chooserCalls = 0},
        {.caseName = "one listed server, port 0 keeps the default",
         .name = "",
         .address = "",
         .servers = "a@127.0.0.3",
         .port = 0,
         .chooserAnswer = "",
         .host = "127.0.0.3",
         .resultPort = -1,
         .chooserCalls = 0},
        {.caseName = "several servers: the chooser decides",
         .name = "",
         .address = "",
         .servers = "a@127.0.0.3, b@127.0.0.4",
         .port = 5432,
         .chooserAnswer = "b@127.0.0.4",
         .host = "127.0.0.4",
         .resultPort = 5432,
         .chooserCalls = 1},
        {.caseName = "address alone is not enough",
         .name = "",
         .address = "127.0.0.9",
         .servers = "x@127.0.0.6,y@127.0.0.7",
         .port = 5432,
         .chooserAnswer = "x@127.0.0.6",
         .host = "127.0.0.6",
         .resultPort = 5432,
         .chooserCalls = 1},
    };
    // The values must be streamed in the same order as the addColumn calls above, or QFETCH reads
    // the wrong column.
    for (const Row& r : rows) {
        QTest::newRow(r.caseName) << r.name << r.address << r.servers << r.port << r.chooserAnswer
                                  << r.host << r.resultPort << r.chooserCalls;
    }
}

void TestDbEngine::configureTcp()
{
    QFETCH(QString, serverName);
    QFETCH(QString, serverAddress);
    QFETCH(QString, servers);
    QFETCH(int, port);
    QFETCH(QString, chooserAnswer);
    QFETCH(QString, host);
    QFETCH(int, resultPort);
    QFETCH(int, chooserCalls);
    FamilySettings s;
    s.serverName = serverName;
    s.serverAddress = serverAddress;
    s.servers = servers;
    s.port = port;
    TDbEng eng;
    eng.SetSettings(s);
    int calls = 0;
    QStringList offered;
    // The stub stands in for the dialog. It counts its calls, keeps the list it was offered,
    // answers with the row's chooserAnswer, and returns true, which means the user made a choice.
    eng.chooseServer = [&](const QStringList& list, QString* chosen) {
        ++calls;
        offered = list;
        *chosen = chooserAnswer;
        return true;
    };
    // Configure only records the kind and the alias. The host, the port and any chooser call are
    // settled when Open runs.
    eng.Configure(ConnectionKind::TcpIp, "RIMELKO");
    // Opening fails (nothing listens there, or a short connect timeout) but the target is known.
    s.port = port;
    // Open is expected to fail here because nothing listens at these addresses. Its error is
    // swallowed on purpose, since the checks below only read the target it settled on.
    try {
        eng.Open();
    } catch (const EDatabaseError&) {
    }
    QCOMPARE(eng.Host(), host);
    QCOMPARE(eng.Port(), resultPort);
    QCOMPARE(calls, chooserCalls);
    if (calls)
        QCOMPARE(offered, servers.split(',').replaceInStrings(" ", ""));
    QCOMPARE(eng.DatabaseName(), QString("RIMELKO"));
    QVERIFY(eng.IsPostgres());
}

// The kind column holds plain ints that are cast to ConnectionKind: 1 is TCP, 2 is a named pipe, 3
// is COM, and 7 is outside the known kinds. The expected values show that 7 falls back to the
// embedded file.
void TestDbEngine::kindsMapToEngines_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("secured");
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("sslMode");
    QTest::newRow("TCP secured: verify the server") << 1 << true << true << "127.0.1.1"
                                                    << "verify-full";
    QTest::newRow("named pipe: default socket folder") << 2 << true << true << "/var/run/postgresql"
                                                       << "";
    QTest::newRow("COM: embedded file") << 3 << true << false << ""
                                        << "";
    QTest::newRow("unknown kind: embedded file") << 7 << false << false << ""
                                                 << "";
}

void TestDbEngine::kindsMapToEngines()
{
    QFETCH(int, kind);
    QFETCH(bool, secured);
    QFETCH(bool, postgres);
    QFETCH(QString, host);
    QFETCH(QString, sslMode);
    FamilySettings s;
    // The server name is set only for the TCP row. With an empty name, the named-pipe row falls
    // back to the default socket folder.
    s.serverName = kind == 1 ? "palvelin" : "";
    s.serverAddress = "127.0.1.1";
    s.securedTransport = secured;
    s.sslRootCert = "/etc/ssl/juuri.pem";
    s.key = "salainen";
    s.keyIsPlaceholder = false;
    s.dbUser = "rooli";
    s.programDir = "/opt/tavolin/";
    TDbEng eng;
    eng.SetSettings(s);
    eng.Configure(static_cast<ConnectionKind>(kind), "Rimelko");
    QCOMPARE(eng.IsPostgres(), postgres);
    QCOMPARE(eng.Host(), host);
    QCOMPARE(eng.SslMode(), sslMode);
    if (postgres) {
        QCOMPARE(eng.UserName(), QString("rooli"));
    } else {
        // The embedded path is programDir + "data/" + alias + ".sqlite", which gives
        // "/opt/tavolin/data/Rimelko.sqlite". Kind() reports Com even when 7 was passed in.
        QCOMPARE(eng.FilePath(), QString("/opt/tavolin/data/Rimelko.sqlite"));
        QCOMPARE(eng.Kind(), ConnectionKind::Com);
    }
    // The compress limit is the same for every kind.
    QCOMPARE(eng.CompressLimit(), 512);
}

// Open on an engine that was never given a kind or an alias must raise NotConfigured and leave the
// engine disconnected.
void TestDbEngine::openBeforeConfigureFails()
{
    TDbEng eng;
    try {
        eng.Open();
        QFAIL("opened without configuration");
    } catch (const EDatabaseError& e) {
        QCOMPARE(e.code(), int(EDatabaseError::NotConfigured));
    }
    QVERIFY(!eng.Connected());
}

// A missing embedded file is an error: UnknownDatabase, with the file's name in the message. It is
// never an empty database created on the spot, and the data folder is not created either.
void TestDbEngine::sqliteMissingFileIsUnknownAndNotCreated()
{
    QTemporaryDir dir;
    FamilySettings s;
    s.programDir = dir.path() + "/";
    TDbEng eng;
    eng.SetSettings(s);
    eng.Configure(ConnectionKind::Com, "PUUTTUU");
    try {
        eng.Open();
        QFAIL("a missing file opened");
    } catch (const EDatabaseError& e) {
        QCOMPARE(e.code(), int(EDatabaseError::UnknownDatabase));
        QVERIFY(e.message().contains("PUUTTUU.sqlite"));
    }
    QVERIFY(!QFileInfo::exists(dir.path() + "/data/PUUTTUU.sqlite"));
    QVERIFY(!QFileInfo::exists(dir.path() + "/data"));
    // The folder exists but the file does not: still nothing is created.
    QVERIFY(QDir(dir.path()).mkpath("data"));
    // The second attempt runs with the data folder present, to show that the file is not created
    // even when its folder already exists.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, eng.Open());
    QVERIFY(QDir(dir.path() + "/data").entryList(QDir::Files).isEmpty());
}

void TestDbEngine::sqliteFileInProgramDataFolder()
{
    QTemporaryDir dir;
    FamilySettings s;
    s.programDir = dir.path() + "/";
    TDbEng setup;
    setup.SetSettings(s);
    setup.Configure(ConnectionKind::Com, "Kanta");
    // The file has to exist before Open, because Open will not create it, as the test above shows.
    setup.CreateDatabase(); // what tavolin-admin init does
    QVERIFY(QFileInfo::exists(dir.path() + "/data/Kanta.sqlite"));
    TDbEng eng;
    eng.SetSettings(s);
    eng.Configure(ConnectionKind::Com, "Kanta");
    eng.Open();
    QVERIFY(eng.Connected());
    QSqlQuery q(eng.Database());
    QVERIFY(q.exec("PRAGMA journal_mode"));
    QVERIFY(q.next());
    // Embedded files are expected to open in write-ahead-log mode.
    QCOMPARE(q.value(0).toString().toLower(), QString("wal"));
    q.finish();
    // The alias is the file's base name exactly as written.
    TDbEng other;
    other.SetSettings(s);
    other.Configure(ConnectionKind::Com, "KANTA");
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, other.Open());
    eng.Disconnect(ConnectionKind::Com);
    QVERIFY(!eng.Connected());
}

void TestDbEngine::embeddedFolderFromProgramDirectory_data()
{
    QTest::addColumn<QString>("serverName");
    QTest::addColumn<QString>("folder"); // under the program directory, or absolute
    QTest::newRow("empty: data") << QString() << QString("data");
    QTest::newRow("relative") << QString("kannat") << QString("kannat");
    QTest::newRow("relative with dots") << QString("./a/../kannat") << QString("kannat");
    QTest::newRow("absolute stays") << QString("/srv/tavolin/data") << QString("/srv/tavolin/data");
}

// A desktop launcher starts the program in the home folder: the working directory never
// decides where the embedded database is.
void TestDbEngine::embeddedFolderFromProgramDirectory()
{
    QFETCH(QString, serverName);
    QFETCH(QString, folder);
    QTemporaryDir program;
    QTemporaryDir elsewhere;
    const QString saved = QDir::currentPath();
    // The working directory is moved to an unrelated folder. A path resolved against it would then
    // fail the comparison. The guard puts the directory back even when a check fails.
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(saved); });
    FamilySettings s;
    s.programDir = program.path() + "/";
    s.serverName = serverName;
    TDbEng eng;
    eng.SetSettings(s);
    eng.Configure(ConnectionKind::Com, "Kanta");
    // A relative folder is joined under the program directory and normalised, so "./a/../kannat"
    // is expected as "<program>/kannat". An absolute folder is kept as written.
    const QString expected = folder.startsWith('/') ? folder : program.path() + '/' + folder;
    QCOMPARE(eng.FilePath(), expected + "/Kanta.sqlite");
}

void TestDbEngine::portOutsideRangeRefused_data()
{
    QTest::addColumn<int>("port");
    // The rows are -1, just below the range, 65536, one past 65535, and a value far outside the
    // range.
    QTest::newRow("negative") << -1;
    QTest::newRow("one past the last") << 65536;
    QTest::newRow("far out") << 160000;
}

void TestDbEngine::portOutsideRangeRefused()
{
    QFETCH(int, port);
    FamilySettings s;
    s.serverName = "db1";
    s.serverAddress = "127.0.0.5";
    s.port = port;
    TDbEng eng;
    eng.SetSettings(s);
    eng.Configure(ConnectionKind::TcpIp, "RIMELKO");
    try {
        eng.Open();
        QFAIL("a port outside 0-65535 was used");
    } catch (const EDatabaseError& e) {
        // A port outside 0-65535 counts as a configuration error, not a connect failure. The
        // message has to name both the port and the allowed range.
        QCOMPARE(e.code(), EDatabaseError::NotConfigured);
        QVERIFY2(e.message().contains(QString::number(port)), qPrintable(e.message()));
        QVERIFY(e.message().contains("0-65535"));
    }
}

void TestDbEngine::unknownAliasRaises()
{
    TestDb db;
    TAVOLIN_OPEN_TEST_DB_WITH(db, TestDb::Schema::None);
    FamilySettings s = db.settings();
    // The "_eiole" suffix gives a name that the test database does not have.
    s.alias = db.alias() + "_eiole";
    try {
        db.connect(s);
        QFAIL("an unknown alias opened");
    } catch (const EDatabaseError& e) {
        QCOMPARE(e.code(), int(EDatabaseError::UnknownDatabase));
        QVERIFY(!e.message().isEmpty());
    }
}

void TestDbEngine::aliasIsCaseSensitive()
{
    TestDb db;
    TAVOLIN_OPEN_TEST_DB_WITH(db, TestDb::Schema::None);
    FamilySettings s = db.settings();
    // The letter case is flipped: an all-upper alias is tried in lower case, anything else in
    // upper case. The name therefore differs only in case from the real one.
    s.alias = db.alias() == db.alias().toUpper() ? db.alias().toLower() : db.alias().toUpper();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, db.connect(s));
}

void TestDbEngine::tcpKindAgainstCluster()
{
    if (!needPostgres())
        QSKIP("PostgreSQL run only");
    TestDb db;
    TAVOLIN_OPEN_TEST_DB(db);
    FamilySettings s = db.settings();
    s.serverName.clear();
    s.serverAddress.clear();
    // Both name and address are cleared so that the listed servers decide the host. The stub below
    // takes the first entry, which is the one ChosenServer must report.
    s.servers = "eka@127.0.0.1,toka@127.0.0.2";
    TDbEng eng;
    eng.SetSettings(s);
    eng.chooseServer = [](const QStringList& list, QString* chosen) {
        *chosen = list.first();
        return true;
    };
    eng.Configure(ConnectionKind::TcpIp, s.alias);
    eng.Open();
    QCOMPARE(eng.ChosenServer(), QString("eka@127.0.0.1"));
    TTable t(&eng, "PARAM");
    t.Open();
    // Reading the empty PARAM table of the fresh test schema proves that the connection really
    // reached the cluster.
    QCOMPARE(t.RecordCount(), 0);
}

void TestDbEngine::socketKindAgainstCluster()
{
    if (!needPostgres())
        QSKIP("PostgreSQL run only");
    TestDb db;
    TAVOLIN_OPEN_TEST_DB(db);
    FamilySettings s = db.settings();
    s.serverName = testenv::pgValue("PGHOST"); // the socket folder
    s.serverAddress.clear();
    // The socket's port is libpq's own setting.
    const QByteArray oldPort = qgetenv("PGPORT");
    qputenv("PGPORT", testenv::pgValue("PGPORT").toLatin1());
    TDbEng eng;
    eng.SetSettings(s);
    eng.Configure(ConnectionKind::NamedPipe, s.alias);
    eng.Open();
    if (oldPort.isNull())
        qunsetenv("PGPORT");
    else
        qputenv("PGPORT", oldPort);
    QCOMPARE(eng.Host(), testenv::pgValue("PGHOST"));
    QSqlQuery q(eng.Database());
    // inet_server_addr() is null when the session came in over a Unix socket, so a true result
    // shows that TCP was not used.
    QVERIFY(q.exec("SELECT inet_server_addr() IS NULL")); // null: a Unix socket
    QVERIFY(q.next());
    QVERIFY(q.value(0).toBool());
}

void TestDbEngine::chooserDeclinedRaises()
{
    FamilySettings s;
    s.servers = "a@127.0.0.1,b@127.0.0.1";
    TDbEng eng;
    eng.SetSettings(s);
    // A declined choice: the stub clears the answer and returns false. Open must then raise and
    // leave the engine disconnected.
    eng.chooseServer = [](const QStringList&, QString* chosen) {
        chosen->clear();
        return false;
    };
    eng.Configure(ConnectionKind::TcpIp, "RIMELKO");
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, eng.Open());
    QVERIFY(!eng.Connected());
}

void TestDbEngine::securedTransportRefusedByPlainServer()
{
    if (!needPostgres())
        QSKIP("PostgreSQL run only");
    TestDb db;
    TAVOLIN_OPEN_TEST_DB(db);
    // The test cluster offers no TLS: verify-full must refuse rather than fall back to plain.
    FamilySettings s = db.settings();
    // A secured transport means verify-full, as kindsMapToEngines shows. Against a cluster without
    // TLS this must end in ConnectFailed.
    s.securedTransport = true;
    try {
        db.connect(s);
        QFAIL("a secured connection fell back to plain text");
    } catch (const EDatabaseError& e) {
        QCOMPARE(e.code(), int(EDatabaseError::ConnectFailed));
    }
}

void TestDbEngine::lostConnectionRaises()
{
    if (!needPostgres())
        QSKIP("PostgreSQL run only");
    TestDb db;
    TAVOLIN_OPEN_TEST_DB(db);
    // The connection to be killed is separate from the test database's own one. That one stays
    // alive to issue pg_terminate_backend against the victim's backend process id.
    std::unique_ptr<TDbEng> victim = db.openSecond();
    TTable t(victim.get(), "ASIAKAS");
    t.Open();
    QSqlQuery pid(victim->Database());
    QVERIFY(pid.exec("SELECT pg_backend_pid()"));
    QVERIFY(pid.next());
    const int backend = pid.value(0).toInt();
    pid.finish();
    // Inside a transaction: outside one, a read that meets the lost connection is asked again
    // on a new one.
    TDbTransaction tx(*victim);
    QSqlQuery kill(db.engine()->Database());
    QVERIFY(kill.exec(QString("SELECT pg_terminate_backend(%1)").arg(backend)));
    kill.finish();
    try {
        // Moving to the last record and counting make the table fetch over the dead connection.
        // Inside the open transaction this must surface as ConnectionLost.
        t.Last();
        (void)t.RecordCount();
        QFAIL("no error after the connection was lost");
    } catch (const EDatabaseError& e) {
        QCOMPARE(e.code(), int(EDatabaseError::ConnectionLost));
    }
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestDbEngine)
#include "tst_dbengine.moc"
