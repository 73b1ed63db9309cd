/*
 * Gives each test object its own throwaway database and tears it down again. For SQLite the
 * database engine creates a file under the temporary program directory. For PostgreSQL, open()
 * first checks the cluster through a short connection to its "postgres" database, then creates a
 * uniquely named database there, and the destructor drops it. Both paths finish by configuring and
 * opening a TDbEng from the same FamilySettings that settings() exposes, so openSecond() and
 * connect() reach the same database.
 */
#include "testdb.h"

#include "db/dberror.h"
#include "db/schema.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

// Process-wide counter that keeps connection names and database names unique; it is atomic so
// concurrent callers never get the same number.
QAtomicInt g_serial;

// Runs `fn` on a short-lived connection to the cluster's maintenance database.
bool onMaintenanceDb(const std::function<bool(QSqlDatabase&, QString*)>& fn, QString* why)
{
    // QSqlDatabase keeps its connections by name, so each call gets a name of its own and cannot
    // replace a connection another caller still holds.
    const QString name = u"tavolin-test-admin-%1"_s.arg(g_serial.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        db.setHostName(testenv::pgValue(u"PGHOST"_s));
        db.setPort(testenv::pgValue(u"PGPORT"_s).toInt());
        db.setUserName(testenv::pgValue(u"PGUSER"_s));
        db.setDatabaseName(u"postgres"_s);
        // Makes an unreachable cluster fail after about five seconds instead of blocking the test.
        db.setConnectOptions(u"connect_timeout=5"_s);
        if (!db.open()) {
            *why = u"PostgreSQL test cluster not reachable: "_s + db.lastError().text();
        } else {
            // fn reports its own failure text through why; its result becomes the function's
            // result.
            ok = fn(db, why);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

TestDb::TestDb() = default;

TestDb::~TestDb()
{
    // Clears the context's pointer before the engine it points to is freed, then closes this
    // object's own session before the DROP.
    m_context.db = nullptr;
    m_engine.reset();
    if (m_created && isPostgres()) {
        QString why;
        // The alias is copied so the lambda captures a local by reference; WITH (FORCE) also ends
        // any sessions still open, such as those from openSecond().
        const QString alias = m_alias;
        onMaintenanceDb(
            [&alias](QSqlDatabase& db, QString*) {
                QSqlQuery q(db);
                return q.exec(u"DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)"_s.arg(alias));
            },
            &why);
    }
}

QString TestDb::programDir() const
{
    // The trailing slash lets callers append file names directly, e.g. programDir() +
    // "Rimelko.ini".
    return m_dir.path() + u'/';
}

QString TestDb::databaseSection() const
{
    // CRLF line endings; with alias TESTDB this yields "[DataBase]\r\nAlias=TESTDB\r\n" before the
    // engine-specific keys.
    QString ini = u"[DataBase]\r\nAlias=%1\r\n"_s.arg(m_context.settings.alias);
    if (isPostgres())
        return ini +
               u"Engine=TCPIP\r\nServerName=testi\r\nServerAddress=127.0.0.1\r\nPort=%1\r\n"
               "DbUser=%2\r\n"_s.arg(testenv::pgValue(u"PGPORT"_s), testenv::pgValue(u"PGUSER"_s));
    return ini + u"Engine=COM\r\nServerName=%1\r\n"_s.arg(m_context.settings.serverName);
}

bool TestDb::writeIni(const QString& more)
{
    // A negative write() result counts as failure; the file is written whole, replacing any
    // earlier one.
    QFile f(programDir() + u"Rimelko.ini"_s);
    if (!f.open(QIODevice::WriteOnly) || f.write((databaseSection() + more).toUtf8()) < 0) {
        m_error = f.errorString();
        return false;
    }
    return true;
}

bool TestDb::pgAvailable(QString* why)
{
    // pgValue() returns empty when no state file was read, so an empty port means no cluster.
    if (testenv::pgValue(u"PGPORT"_s).isEmpty()) {
        *why = u"PostgreSQL test cluster is not running (no state file; run the "
               "test through ctest with the pgcluster fixture)"_s;
        return false;
    }
    // The lambda does nothing, so success means only that a connection could be opened.
    return onMaintenanceDb([](QSqlDatabase&, QString*) { return true; }, why);
}

bool TestDb::open(Schema schemaChoice)
{
    m_error.clear();
    if (!m_dir.isValid()) {
        m_error = u"Cannot create a temporary directory."_s;
        return false;
    }
    FamilySettings& s = m_context.settings;
    s.programDir = programDir();
    s.keyIsPlaceholder = true;

    if (!isPostgres()) {
        // A fixed alias is enough for SQLite because each TestDb has its own temporary directory.
        m_alias = u"TESTDB"_s;
        s.alias = m_alias;
        s.engine = ConnectionKind::Com;
        s.serverName = programDir() + u"data"_s;
    } else {
        QString why;
        if (!pgAvailable(&why)) {
            m_error = why;
            return false;
        }
        // PID and serial together keep parallel test processes and several TestDb objects in one
        // process apart, e.g. pid 4321, serial 2 gives tavolin_test_4321_2.
        m_alias = u"tavolin_test_%1_%2"_s.arg(QCoreApplication::applicationPid())
                      .arg(g_serial.fetchAndAddRelaxed(1));
        const QString alias = m_alias;
        if (!onMaintenanceDb(
                [&alias](QSqlDatabase& db, QString* err) {
                    QSqlQuery q(db);
                    // template0 gives a pristine database and allows choosing UTF8 regardless of
                    // the cluster's default template.
                    if (!q.exec(u"CREATE DATABASE \"%1\" TEMPLATE template0 "
                                "ENCODING 'UTF8'"_s.arg(alias))) {
                        *err = q.lastError().text();
                        return false;
                    }
                    return true;
                },
                &why)) {
            m_error = why;
            return false;
        }
        // Set as soon as the database exists, so the destructor drops it even if configuring or
        // opening below throws.
        m_created = true;
        s.alias = m_alias;
        s.engine = ConnectionKind::TcpIp;
        s.serverName = u"test"_s;
        s.serverAddress = u"127.0.0.1"_s;
        s.port = testenv::pgValue(u"PGPORT"_s).toInt();
        s.dbUser = testenv::pgValue(u"PGUSER"_s);
    }

    try {
        m_engine = std::make_unique<TDbEng>();
        m_engine->SetSettings(s);
        m_engine->Configure(s.engine, s.alias);
        if (!isPostgres()) {
            // Only SQLite creates its database through the engine; the PostgreSQL database already
            // exists.
            m_engine->CreateDatabase();
            m_created = true;
        }
        m_engine->Open();
        // Schema::None leaves the database empty for tests that build their own tables.
        if (schemaChoice == Schema::Create)
            schema::createSchema(*m_engine);
    } catch (const EDatabaseError& e) {
        m_error = u"Test database: "_s + e.message();
        // On failure no engine remains and context().db stays null.
        m_engine.reset();
        return false;
    }
    // context().db is set only after everything succeeded.
    m_context.db = m_engine.get();
    return true;
}

std::unique_ptr<TDbEng> TestDb::connect(const FamilySettings& settings) const
{
    // Unlike open(), nothing is caught here: errors from Configure or Open reach the caller.
    auto eng = std::make_unique<TDbEng>();
    eng->SetSettings(settings);
    eng->Configure(settings.engine, settings.alias);
    eng->Open();
    return eng;
}

std::unique_ptr<TDbEng> TestDb::openSecond() const
{
    // Same settings, therefore the same database, but on a separate session.
    return connect(m_context.settings);
}

bool TestDb::exec(const QString& sql)
{
    // Before a successful open() there is no connection; the call returns false and leaves error()
    // unchanged.
    if (!m_engine)
        return false;
    QSqlQuery q(m_engine->Database());
    if (!q.exec(sql)) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}
