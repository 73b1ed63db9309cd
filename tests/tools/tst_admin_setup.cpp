/*
 * Each test first prepares a program directory and its Rimelko.ini with freshHome or harnessHome.
 * freshHome names a database that init must create; harnessHome takes a TestDb database that has
 * no tables. The test then runs tavolin-admin with stdin answers and reopens the database
 * in-process through connect() to check what was stored. Checks use users() for the KAYTTAJA rows,
 * column() for one SQL column, snapshot() for a whole-database comparison and searchRows() for the
 * search index. m_socket must be set before the home is prepared, since writeIni reads it. cleanup
 * resets m_socket and drops any PostgreSQL database freshHome named.
 */
#include "components/fold.h"
#include "config/settings.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/paramstore.h"
#include "db/schema.h"
#include "db/searchindex.h"
#include "db/table.h"
#include "login/passwordcipher.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// tavolin-admin init, user add and demo, run as a user would against the embedded file and the
// PostgreSQL test cluster (named in Rimelko.ini of a temporary program directory).
class TestAdminSetup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void initCreatesDatabaseAndFirstAdmin_data();
    void initCreatesDatabaseAndFirstAdmin();
    void initRefusesBadFirstAdmin_data();
    void initRefusesBadFirstAdmin();
    void initTwiceChangesNothing();
    void initUpgradesOlderSchemaKeepingRows();
    void initRecomputesEveryTwin();
    void initListsNumbersWithBlanksInside();
    void userAddStoresAndReplaces();
    void userAddRefuses_data();
    void userAddRefuses();
    void demoFillsAnEmptyDatabaseOnly();
    void demoLeavesNothingWhenItFails();

private:
    struct Run
    {
        // Stays -1 unless the child exited normally.
        int exitCode = -1;
        QString out;
        QString err;
    };
    // Always appends --home with m_home, so a home must be prepared before the first call. input
    // is written to stdin and the stream closed.
    Run admin(const QStringList& args, const QByteArray& input = QByteArray());
    bool isPostgres() const { return testenv::engine() == testenv::Engine::Postgres; }
    // A program directory whose Rimelko.ini names a database that does not exist yet.
    bool freshHome(QString* why);
    // A program directory and database (no schema) from the test harness.
    bool harnessHome(QString* why);
    void writeIni(const QString& alias, const QString& serverName);
    std::unique_ptr<TDbEng> connect();
    QStringList users(TDbEng& db);
    static QStringList column(TDbEng& db, const QString& sql);
    QString snapshot(TDbEng& db);
    qint64 searchRows(TDbEng& db);
    static bool dropDatabase(const QString& name);

    // Set only by freshHome; harnessHome uses the TestDb's own program directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestDb> m_db;
    // Rimelko.ini and the data file paths are appended to it directly.
    QString m_home;
    QString m_createdPgDatabase; // dropped by cleanup()
    bool m_socket = false;       // PostgreSQL over its Unix socket (kind 2) instead of TCP
};

void TestAdminSetup::initTestCase()
{
    // Over the socket the port is libpq's own: the cluster's, for tavolin-admin and for us.
    if (isPostgres())
        qputenv("PGPORT", testenv::pgValue(u"PGPORT"_s).toUtf8());
}

void TestAdminSetup::cleanup()
{
    // Reset so the next test runs over TCP unless its data row asks for the socket.
    m_socket = false;
    m_db.reset();
    m_dir.reset();
    // Only a database named by freshHome is dropped here; a harnessHome database stays with its
    // TestDb.
    if (!m_createdPgDatabase.isEmpty())
        dropDatabase(m_createdPgDatabase);
    m_createdPgDatabase.clear();
}

TestAdminSetup::Run TestAdminSetup::admin(const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.start(QStringLiteral(TAVOLIN_BINARY_DIR "/bin/tavolin-admin"),
            args + QStringList{u"--home"_s, m_home});
    if (!p.waitForStarted())
        qFatal("tavolin-admin did not start");
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

void TestAdminSetup::writeIni(const QString& alias, const QString& serverName)
{
    // Alias names the database: the fresh PostgreSQL name, RIMELKO for the embedded file, or the
    // harness's alias.
    QByteArray ini = "[DataBase]\r\nAlias=" + alias.toUtf8() + "\r\n";
    if (isPostgres() && m_socket) {
        // Over the socket, ServerName carries the socket directory from PGHOST, and the port comes
        // from PGPORT, which initTestCase exported.
        ini += "Engine=NAMEDPIPE\r\nServerName=" + testenv::pgValue(u"PGHOST"_s).toUtf8() +
               "\r\nDbUser=" + testenv::pgValue(u"PGUSER"_s).toUtf8() + "\r\n";
    } else if (isPostgres()) {
        // serverName is used only here; the address is the local host and the port the cluster's.
        ini += "Engine=TCPIP\r\nServerName=" + serverName.toUtf8() +
               "\r\nServerAddress=127.0.0.1\r\nPort=" + testenv::pgValue(u"PGPORT"_s).toUtf8() +
               "\r\nDbUser=" + testenv::pgValue(u"PGUSER"_s).toUtf8() + "\r\n";
    } else {
        // The embedded engine needs no server settings.
        ini += "Engine=COM\r\n";
    }
    QFile f(m_home + u"Rimelko.ini"_s);
    if (!f.open(QIODevice::WriteOnly) || f.write(ini) != ini.size())
        qFatal("cannot write Rimelko.ini");
}

bool TestAdminSetup::freshHome(QString* why)
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path() + u'/';
    // On the embedded engine init creates the data file itself, so nothing beyond the ini is
    // prepared.
    if (!isPostgres()) {
        writeIni(u"RIMELKO"_s, QString());
        return true;
    }
    // Fails with the reason when no PostgreSQL cluster is reachable; REQUIRE_HOME then fails the
    // test.
    if (!TestDb::pgAvailable(why))
        return false;
    // The process id and a counter keep names apart across test functions and concurrent test
    // processes: the third call in process 4711 names tavolin_admin_4711_3. The database is only
    // named here; init creates it.
    static int serial = 0;
    m_createdPgDatabase =
        u"tavolin_admin_%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(++serial);
    writeIni(m_createdPgDatabase, u"testi"_s);
    return true;
}

bool TestAdminSetup::harnessHome(QString* why)
{
    m_db = std::make_unique<TestDb>();
    // Schema::None gives a database with no tables, for tests that lay down an older schema
    // themselves.
    if (!m_db->open(TestDb::Schema::None)) {
        *why = m_db->error();
        return false;
    }
    m_home = m_db->programDir();
    writeIni(m_db->alias(), u"testi"_s);
    return true;
}

// Prepares the program directory with `prepare` (freshHome or harnessHome), or fails the test.
#define REQUIRE_HOME(prepare)                                                                      \
    do {                                                                                           \
        QString reason;                                                                            \
        if (!prepare(&reason))                                                                     \
            QFAIL(qPrintable(reason));                                                             \
    } while (false)

// Connects to the postgres database under a connection name of its own and drops the named one.
// The inner block lets the QSqlDatabase copy go out of scope before removeDatabase, so no handle
// is still in use.
bool TestAdminSetup::dropDatabase(const QString& name)
{
    const QString conn = u"tst-admin-drop"_s;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, conn);
        db.setHostName(testenv::pgValue(u"PGHOST"_s));
        db.setPort(testenv::pgValue(u"PGPORT"_s).toInt());
        db.setUserName(testenv::pgValue(u"PGUSER"_s));
        db.setDatabaseName(u"postgres"_s);
        if (db.open()) {
            QSqlQuery q(db);
            // WITH (FORCE) ends any session still connected, so the drop does not fail on a
            // connection left open.
            ok = q.exec(u"DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)"_s.arg(name));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    return ok;
}

// Opens the database Rimelko.ini names, through the same LoadSettings the program uses. Open
// failures come out as EDatabaseError, which initRefusesBadFirstAdmin relies on to see that no
// database exists.
std::unique_ptr<TDbEng> TestAdminSetup::connect()
{
    const FamilySettings s = LoadSettings(m_home);
    auto db = std::make_unique<TDbEng>();
    db->SetSettings(s);
    db->Configure(s.engine, s.alias);
    db->Open();
    return db;
}

// Every user as "id|name|stored password|admin|rights".
QStringList TestAdminSetup::users(TDbEng& db)
{
    QStringList out;
    TTable t(&db, u"KAYTTAJA"_s);
    // Ordered by Tunnus, so lists compare regardless of insert order.
    t.SetIndexFieldNames(u"Tunnus"_s);
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        QStringList f;
        // Each field as text; columns with no value, as after the upgrade, become empty fields at
        // the end.
        for (const char* name : {"Tunnus", "Nimi", "Salasana", "Admin", "Oikeus"})
            f << t.FieldByName(QLatin1String(name))->AsString();
        out << f.join(u'|');
    }
    t.Close();
    return out;
}

QStringList TestAdminSetup::column(TDbEng& db, const QString& sql)
{
    QStringList out;
    QSqlQuery q(db.Database());
    // On failure the list holds just the error text, so a comparison shows the SQL error rather
    // than an empty list.
    if (!q.exec(sql))
        return {q.lastError().text()};
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Tables, their columns, row counts, the version and the users: what init could change.
QString TestAdminSetup::snapshot(TDbEng& db)
{
    QStringList out;
    QSqlDatabase conn = db.Database();
    QStringList tables = conn.tables();
    // Table and column names are lowercased and tables sorted, so the text does not depend on the
    // case or order an engine reports.
    for (QString& t : tables)
        t = t.toLower();
    tables.sort();
    for (const QString& t : tables) {
        const QSqlRecord rec = conn.record(t);
        QStringList cols;
        for (int i = 0; i < rec.count(); ++i)
            cols << rec.fieldName(i).toLower();
        QSqlQuery q(conn);
        // The row count per table makes any row added, removed or left behind show as a
        // difference.
        q.exec(u"SELECT COUNT(*) FROM %1"_s.arg(t));
        q.next();
        out << t + u'(' + cols.join(u',') + u") "_s + q.value(0).toString();
    }
    out << QString::number(schema::storedVersion(db));
    out << users(db);
    return out.join(u'\n');
}

void TestAdminSetup::initCreatesDatabaseAndFirstAdmin_data()
{
    QTest::addColumn<bool>("socket");
    // The socket variant exists only on PostgreSQL; the embedded engine runs once.
    if (isPostgres()) {
        QTest::newRow("over TCP") << false;
        QTest::newRow("over the Unix socket") << true;
    } else {
        QTest::newRow("embedded file") << false;
    }
}

void TestAdminSetup::initCreatesDatabaseAndFirstAdmin()
{
    QFETCH(bool, socket);
    // Set before freshHome, whose ini depends on it.
    m_socket = socket;
    REQUIRE_HOME(freshHome);
    if (!isPostgres())
        QVERIFY(!QFileInfo::exists(m_home + u"data"_s));

    // Three lines answer the prompts for the first administrator: user id, name, password.
    const Run r = admin({u"init"_s}, "admin\nPää Käyttäjä\nSalainen1\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(r.out.contains(u"schema created"_s));
    if (!isPostgres())
        QVERIFY(QFileInfo(m_home + u"data/RIMELKO.sqlite"_s).isFile());

    auto db = connect();
    QCOMPARE(schema::storedVersion(*db), schema::CurrentVersion);
    // The stored password is "z#" followed by EncryptPassword of the typed one, with Admin True
    // and Oikeus 0.
    QCOMPARE(users(*db), QStringList{u"admin|Pää Käyttäjä|z#"_s + EncryptPassword(u"Salainen1"_s) +
                                     u"|True|0"_s});
    // Every table of the catalog is there and opens.
    for (const schema::TableDef& t : schema::tables()) {
        TTable table(db.get(), t.name);
        table.Open();
        // KAYTTAJA holds the new administrator; every other table starts empty.
        QVERIFY(table.IsEmpty() || t.name == "KAYTTAJA"_L1);
    }
}

void TestAdminSetup::initRefusesBadFirstAdmin_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("why");
    // The limits checked are 25 characters for the user id and 10 for the password, which must fit
    // Windows-1252; a missing answer is named by what is missing.
    QTest::newRow("no input") << QByteArray() << u"user id is empty"_s;
    QTest::newRow("user id of 26") << QByteArray(26, 'u') + "\nNimi\npw\n" << u"longer than 25"_s;
    QTest::newRow("password of 11")
        << QByteArray("admin\nNimi\n12345678901\n") << u"longer than 10"_s;
    QTest::newRow("password outside Windows-1252")
        << QByteArray("admin\nNimi\nsala\xe2\x9c\x93\n") << u"Windows-1252"_s;
    QTest::newRow("name missing") << QByteArray("admin\n") << u"no name"_s;
    QTest::newRow("password missing") << QByteArray("admin\nNimi\n") << u"no password"_s;
}

void TestAdminSetup::initRefusesBadFirstAdmin()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, why);
    REQUIRE_HOME(freshHome);
    const Run r = admin({u"init"_s}, input);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(why) && r.err.contains(u"nothing stored"_s), qPrintable(r.err));
    // Exactly one newline on standard error: reason and "nothing stored" on a single line.
    QCOMPARE(r.err.count(u'\n'), 1); // one line
    // Nothing was created: the database is still unknown.
    if (!isPostgres())
        QVERIFY(!QFileInfo::exists(m_home + u"data/RIMELKO.sqlite"_s));
    // connect must throw UnknownDatabase, showing that a refused init did not even create the
    // database.
    try {
        connect();
        QFAIL("the database was created");
    } catch (const EDatabaseError& e) {
        QCOMPARE(e.code(), int(EDatabaseError::UnknownDatabase));
    }
}

void TestAdminSetup::initTwiceChangesNothing()
{
    REQUIRE_HOME(freshHome);
    QCOMPARE(admin({u"init"_s}, "admin\nPää Käyttäjä\nSalainen1\n").exitCode, 0);
    QString before;
    {
        auto db = connect();
        before = snapshot(*db);
    }
    // No user is asked for: the input would be refused if it were read.
    const Run r = admin({u"init"_s}, QByteArray(40, 'x') + "\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(r.out.contains(u"is current"_s));
    auto db = connect();
    // The whole snapshot, tables, columns, counts, version and users, must be unchanged by the
    // second init.
    QCOMPARE(snapshot(*db), before);
}

void TestAdminSetup::initUpgradesOlderSchemaKeepingRows()
{
    REQUIRE_HOME(harnessHome);
    // A schema of an older set-up: fewer tables and columns, no version, no search columns.
    const QStringList older = {
        u"CREATE TABLE ASIAKAS (AsNo VARCHAR(15) NOT NULL PRIMARY KEY, "
        "AsNimi VARCHAR(35) NOT NULL, PostiNo VARCHAR(5))"_s,
        u"CREATE TABLE KAYTTAJA (Tunnus VARCHAR(25) NOT NULL PRIMARY KEY, "
        "Nimi VARCHAR(35) NOT NULL, Salasana VARCHAR(25))"_s,
        u"INSERT INTO ASIAKAS VALUES ('            123', 'Kärkkäinen Aino', '00100')"_s,
        u"INSERT INTO ASIAKAS VALUES ('            124', 'KÄRKI OY', '33100')"_s,
        u"INSERT INTO ASIAKAS VALUES ('              9', 'Berg Björn', '')"_s,
        u"INSERT INTO KAYTTAJA VALUES ('vanha', 'Vanha Käyttäjä', 'selvä')"_s,
    };
    // Lays down the older schema by hand on the empty harness database.
    for (const QString& sql : older)
        QVERIFY2(m_db->exec(sql), qPrintable(m_db->error()));

    const Run r = admin({u"init"_s});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // The older schema stores no version, so it reads as version 0.
    QVERIFY2(r.out.contains(u"upgraded from version 0"_s), qPrintable(r.out));

    auto db = connect();
    QCOMPARE(schema::storedVersion(*db), schema::CurrentVersion);
    // The old user keeps the password exactly as stored, and the added Admin and Oikeus columns
    // stay empty for it.
    QCOMPARE(users(*db), QStringList{u"vanha|Vanha Käyttäjä|selvä||"_s});
    TTable t(db.get(), u"ASIAKAS"_s);
    t.SetIndexFieldNames(u"AsNo"_s);
    t.Open();
    QCOMPARE(t.RecordCount(), qint64(3));
    QVERIFY(t.FindKey({u"            123"_s}));
    QCOMPARE(t.FieldByName(u"AsNimi"_s)->AsString(), u"Kärkkäinen Aino"_s);
    QCOMPARE(t.FieldByName(u"PostiNo"_s)->AsString(), u"00100"_s);
    QVERIFY(t.FieldByName(u"Email1"_s)->IsNull()); // a new column
    // The name order's search column was filled for the old rows.
    t.SetIndexFieldNames(u"AsNimi"_s);
    // "kä" must find both names, one of them in capitals, which shows the search column was filled
    // for rows written before the upgrade.
    t.SetSearchRange(u"kä"_s);
    QStringList found;
    for (t.First(); !t.Eof(); t.Next())
        found << t.FieldByName(u"AsNimi"_s)->AsString();
    QCOMPARE(found, QStringList({u"KÄRKI OY"_s, u"Kärkkäinen Aino"_s}));
    t.Close();
    // The tables the older schema lacked are there now.
    TTable param(db.get(), u"PARAM"_s);
    param.Open();
    QVERIFY(param.IsEmpty());
    param.Close();
    // Each customer's marketing consent is on record as it stood, undated, once.
    const QString consents = u"SELECT AsNo || '|' || Lupa || '|' || Tapa || '|' || CASE WHEN Aika "
                             u"IS NULL THEN 'null' ELSE 'dated' END FROM "
                             "ASMARKLUPA ORDER BY AsNo"_s;
    const QStringList recorded = {u"              9|1|ennen kirjausta|null"_s,
                                  u"            123|1|ennen kirjausta|null"_s,
                                  u"            124|1|ennen kirjausta|null"_s};
    // The padded numbers sort by their leading blanks, so 9, with the most of them, comes first.
    QCOMPARE(column(*db, consents), recorded);
    QVERIFY2(r.out.contains(u"marketing consent recorded as before the record for 3 customers"_s),
             qPrintable(r.out));
    // The connection is closed before init runs again and reopened after.
    db.reset();
    const Run again = admin({u"init"_s});
    QCOMPARE(again.exitCode, 0);
    // A second init records no consent again, so there is still one row per customer.
    QVERIFY2(!again.out.contains(u"marketing consent recorded"_s), qPrintable(again.out));
    db = connect();
    QCOMPARE(column(*db, consents), recorded);
}

void TestAdminSetup::initRecomputesEveryTwin()
{
    REQUIRE_HOME(freshHome);
    QCOMPARE(admin({u"init"_s}, "admin\nPää Käyttäjä\nSalainen1\n").exitCode, 0);
    {
        // Rows of other programs, which know nothing of the search columns: one written without,
        // two renamed after they were written, one as this program writes it.
        auto db = connect();
        QSqlQuery q(db->Database());
        for (const QString& sql :
             {u"INSERT INTO ASIAKAS (AsNo, AsNimi) VALUES ('              1', 'kärki')"_s,
              u"INSERT INTO ASIAKAS (AsNo, AsNimi, AsNimi_Fold) VALUES ('              2', "
              "'Aalto', 'AALTO')"_s,
              u"UPDATE ASIAKAS SET AsNimi = 'Öhman' WHERE AsNo = '              2'"_s,
              u"INSERT INTO ASIAKAS (AsNo, AsNimi, AsNimi_Fold) VALUES ('              3', "
              "'Berg', 'BERG')"_s,
              u"UPDATE KAYTTAJA SET Tunnus = 'pää' WHERE Tunnus = 'admin'"_s})
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
    }
    Run r = admin({u"init"_s});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Three rows were out of step: customer 1 with no fold, customer 2 renamed, and the renamed
    // user. Customer 3 already matched and is not counted.
    QVERIFY2(r.out.contains(u"search columns recomputed: 3 rows changed"_s), qPrintable(r.out));
    {
        auto db = connect();
        QSqlQuery q(db->Database());
        QVERIFY(q.exec(u"SELECT AsNimi, AsNimi_Fold FROM ASIAKAS"_s));
        while (q.next())
            QCOMPARE(q.value(1).toString(), UpperCaseFin(q.value(0).toString()));
        QVERIFY(q.exec(u"SELECT Tunnus_Fold FROM KAYTTAJA"_s) && q.next());
        QCOMPARE(q.value(0).toString(), u"PÄÄ"_s);
        q.finish();
        TTable t(db.get(), u"ASIAKAS"_s);
        t.SetIndexFieldNames(u"AsNimi"_s);
        // "ö" can only find the renamed customer through the recomputed fold.
        t.SetSearchRange(u"ö"_s);
        t.Open();
        QCOMPARE(t.RecordCount(), qint64(1));
        QCOMPARE(t.FieldByName(u"AsNimi"_s)->AsString(), u"Öhman"_s);
    }
    r = admin({u"init"_s});
    // A second run finds nothing left to change.
    QVERIFY2(r.out.contains(u"search columns recomputed: 0 rows changed"_s), qPrintable(r.out));
}

// Customers stored with a blank inside their padded number (typed "12 " by an older version)
// are listed for the administrator and left as they are.
void TestAdminSetup::initListsNumbersWithBlanksInside()
{
    REQUIRE_HOME(freshHome);
    QCOMPARE(admin({u"init"_s}, "admin\nPää Käyttäjä\nSalainen1\n").exitCode, 0);
    // The first number has blanks only in its leading padding; the other two have a blank after a
    // digit.
    const QStringList numbers = {u"             12"_s, u"            12 "_s, u"          1 2 3"_s};
    {
        auto db = connect();
        QSqlQuery q(db->Database());
        for (const QString& no : numbers) {
            q.prepare(u"INSERT INTO ASIAKAS (AsNo, AsNimi) VALUES (?, ?)"_s);
            q.addBindValue(no);
            // The name carries the trimmed number, so each listed line can be matched to its row.
            q.addBindValue(u"Asiakas '%1'"_s.arg(no.trimmed()));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
    }
    const Run r = admin({u"init"_s});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(
        r.out.contains(u"customer number with a blank inside: '            12 ' Asiakas '12'"_s),
        qPrintable(r.out));
    QVERIFY2(r.out.contains(u"customer number with a blank inside: '          1 2 3'"_s),
             qPrintable(r.out));
    // The properly padded number is not listed.
    QVERIFY2(!r.out.contains(u"'             12'"_s), qPrintable(r.out));
    QVERIFY2(r.out.contains(u"2 customer numbers with blanks inside left as stored"_s),
             qPrintable(r.out));
    auto db = connect();
    QSqlQuery q(db->Database());
    QVERIFY(q.exec(u"SELECT AsNo FROM ASIAKAS ORDER BY AsNo"_s));
    QStringList stored;
    while (q.next())
        stored << q.value(0).toString();
    QStringList expected = numbers;
    expected.sort();
    // All three numbers are stored as inserted.
    QCOMPARE(stored, expected);
}

void TestAdminSetup::userAddStoresAndReplaces()
{
    REQUIRE_HOME(freshHome);
    QCOMPARE(admin({u"init"_s}, "admin\nPää Käyttäjä\nSalainen1\n").exitCode, 0);
    // 25 characters, the longest user id accepted.
    const QString longId = QString(25, u'k');

    Run r =
        admin({u"user"_s, u"add"_s, u"kalle"_s, u"--name"_s, u"Kalle Käyttäjä"_s}, "Ääkköset10\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // The longest id and password that fit; no name: the id stands for it.
    r = admin({u"user"_s, u"add"_s, longId}, "0123456789\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Replacing: the name stays when none is given; password and administrator flag change.
    r = admin({u"user"_s, u"add"_s, u"kalle"_s, u"--admin"_s}, "uusi\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));

    auto db = connect();
    const QString z = u"z#"_s;
    // Users sort by id, so kalle comes before the 25 k's ("ka" sorts before "kk").
    QCOMPARE(
        users(*db),
        QStringList({u"admin|Pää Käyttäjä|z#"_s + EncryptPassword(u"Salainen1"_s) + u"|True|0"_s,
                     u"kalle|Kalle Käyttäjä|"_s + z + EncryptPassword(u"uusi"_s) + u"|True|0"_s,
                     longId + u'|' + longId + u'|' + z + EncryptPassword(u"0123456789"_s) +
                         u"|False|0"_s}));
    // The stored form of the longest password still fits Salasana.
    QVERIFY((z + EncryptPassword(u"0123456789"_s)).size() <= 25);
}

void TestAdminSetup::userAddRefuses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("why");
    const QString user = u"kalle"_s;
    QTest::newRow("user id of 26")
        << QStringList{QString(26, u'k')} << QByteArray("pw\n") << u"longer than 25"_s;
    QTest::newRow("user id with ~") << QStringList{u"ka~lle"_s} << QByteArray("pw\n") << u"\"~\""_s;
    QTest::newRow("password of 11")
        << QStringList{user} << QByteArray("Salasana123\n") << u"longer than 10"_s;
    QTest::newRow("password outside Windows-1252")
        << QStringList{user} << QByteArray("\xd0\xbf\xd0\xb0\xd1\x80\n") << u"Windows-1252"_s;
    QTest::newRow("password with ~")
        << QStringList{user} << QByteArray("pass~word\n") << u"\"~\""_s;
    QTest::newRow("empty password")
        << QStringList{user} << QByteArray("\n") << u"password is empty"_s;
    QTest::newRow("no password") << QStringList{user} << QByteArray() << u"no password"_s;
    // Replacing an existing user goes through the same checks, and a refusal leaves the first
    // administrator untouched.
    QTest::newRow("replacing the administrator with a bad password")
        << QStringList{u"admin"_s} << QByteArray("12345678901\n") << u"longer than 10"_s;
}

void TestAdminSetup::userAddRefuses()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QString, why);
    REQUIRE_HOME(freshHome);
    QCOMPARE(admin({u"init"_s}, "admin\nPää Käyttäjä\nSalainen1\n").exitCode, 0);
    QStringList before;
    {
        auto db = connect();
        before = users(*db);
    }
    const Run r = admin(QStringList{u"user"_s, u"add"_s} + args, input);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(why) && r.err.contains(u"nothing stored"_s), qPrintable(r.err));
    auto db = connect();
    // Every refusal leaves KAYTTAJA exactly as it was.
    QCOMPARE(users(*db), before);
}

// -1 when the index table cannot be counted, a value no real count can take.
qint64 TestAdminSetup::searchRows(TDbEng& db)
{
    QSqlQuery q(db.Database());
    if (!q.exec(u"SELECT COUNT(*) FROM %1"_s.arg(searchindex::FtsTable)) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

void TestAdminSetup::demoFillsAnEmptyDatabaseOnly()
{
    REQUIRE_HOME(freshHome);
    // demo before init fails with exit code 1, as there is no schema yet.
    QCOMPARE(admin({u"demo"_s, u"--customers"_s, u"300"_s}).exitCode,
             1); // no schema yet
    QCOMPARE(admin({u"init"_s}, "admin\nPää Käyttäjä\nSalainen1\n").exitCode, 0);
    Run r = admin({u"demo"_s, u"--customers"_s, u"300"_s});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));

    auto db = connect();
    const auto count = [&](const char* table) {
        TTable t(db.get(), QLatin1String(table));
        t.Open();
        return t.RecordCount();
    };
    QCOMPARE(count("ASIAKAS"), qint64(300));
    // The customer number parameter is left at the last number handed out.
    QCOMPARE(ReadParamInt(*db, u"AsiNo"_s, false), u"300"_s);
    for (const char* filled : {"ASIRYHMA", "LUOKAT01", "LUOKAT02", "POSTINRO", "panimi", "ASLUOKKA",
                               "ASIYHTHE", "ASIMUIST", "ASIYHTEYS", "TILASTO"})
        QVERIFY2(count(filled) > 0, filled);
    QCOMPARE(count("EMAIL"), qint64(1));
    QCOMPARE(count("EMAILIDRY"), qint64(2));

    // Customers: numbers 1..300 in the stored form; the search column folds every name.
    QSqlQuery q(db->Database());
    QVERIFY(q.exec(u"SELECT AsNo, AsNimi, AsNimi_Fold, Email1 FROM ASIAKAS"_s));
    int rows = 0;
    while (q.next()) {
        ++rows;
        // 15 characters, the padded form of the stored number.
        QCOMPARE(q.value(0).toString().size(), 15);
        QCOMPARE(q.value(2).toString(), UpperCaseFin(q.value(1).toString()));
        const QString mail = q.value(3).toString();
        // Never a real domain: only the names reserved for examples.
        static const QRegularExpression reserved(
            u"^[a-z0-9.-]+@([a-z0-9-]+\\.)*(example\\.(com|net|org)|[a-z0-9-]+\\.example)$"_s);
        // Every mail is either empty or on a domain reserved for examples.
        QVERIFY2(mail.isEmpty() || reserved.match(mail).hasMatch(), qPrintable(mail));
    }
    QCOMPARE(rows, 300);
    TTable lists(db.get(), u"EMAILOS"_s);
    lists.SetIndexFieldNames(u"eMRyhma;eMail"_s);
    lists.Open();
    QStringList names;
    for (lists.First(); !lists.Eof(); lists.Next()) {
        const QString n = lists.FieldByName(u"eMRyhma"_s)->AsString();
        if (!names.contains(n))
            names << n;
    }
    // Exactly two mailing lists, counted as distinct eMRyhma values.
    QCOMPARE(names.size(), 2);

    // A database with customers is left alone.
    r = admin({u"demo"_s, u"--customers"_s, u"5"_s});
    // A database that already has customers is refused and its 300 rows stay.
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.contains(u"already has customers"_s));
    QCOMPARE(count("ASIAKAS"), qint64(300));

    // The search index holds every demo customer, and its triggers are back for later rows.
    QCOMPARE(searchRows(*db), qint64(300));
    // Customer 301 in its 15-character stored form, inserted as an ordinary row, must still reach
    // the index through its triggers.
    QVERIFY(q.exec(u"INSERT INTO ASIAKAS (AsNo, AsNimi) VALUES ('%1', 'Myöhempi Asiakas')"_s.arg(
        u"301"_s.rightJustified(15, u' '))));
    QCOMPARE(searchRows(*db), qint64(301));
}

void TestAdminSetup::demoLeavesNothingWhenItFails()
{
    REQUIRE_HOME(freshHome);
    QCOMPARE(admin({u"init"_s}, "admin\nPää Käyttäjä\nSalainen1\n").exitCode, 0);
    QString before;
    {
        // Another program has written the first memo page of every customer number the demo
        // will use: its memo pages collide with them well after it has begun writing.
        auto db = connect();
        QSqlQuery q(db->Database());
        // Memo page '       1' for every number from 1 to 300 in the padded form.
        for (int i = 1; i <= 300; ++i)
            QVERIFY(q.exec(u"INSERT INTO ASIMUIST (AsNo, No) VALUES ('%1', '       1')"_s.arg(
                QString::number(i).rightJustified(15, u' '))));
        // Taken after the colliding rows, so only what demo itself writes can differ.
        before = snapshot(*db);
    }
    const Run r = admin({u"demo"_s, u"--customers"_s, u"300"_s});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(!r.err.trimmed().isEmpty(), qPrintable(r.out));
    auto db = connect();
    // The whole database matches the snapshot: no demo row stayed behind after the failure.
    QCOMPARE(snapshot(*db), before);
    // The number parameter was never stored, so it reads back empty.
    QCOMPARE(ReadParamInt(*db, u"AsiNo"_s, false), QString());
    // The search triggers the demo set aside came back with the rollback.
    QSqlQuery q(db->Database());
    QVERIFY(q.exec(u"INSERT INTO ASIAKAS (AsNo, AsNimi) VALUES ('%1', 'Toinen Ohjelma')"_s.arg(
        u"1"_s.rightJustified(15, u' '))));
    // One row counted: the insert reached the index, so the triggers are in place again.
    QCOMPARE(searchRows(*db), qint64(1));
}

QTEST_GUILESS_MAIN(TestAdminSetup)
#include "tst_admin_setup.moc"
