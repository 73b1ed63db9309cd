#include "testdb.h"

#include "db/dberror.h"
#include "db/schema.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QAtomicInt g_serial;

// Runs `fn` on a short-lived connection to the cluster's maintenance database.
bool onMaintenanceDb(const std::function<bool(QSqlDatabase&, QString*)>& fn, QString* why)
{
    const QString name =
        QStringLiteral("tavolin-test-admin-%1").arg(g_serial.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(testenv::pgValue(QStringLiteral("PGHOST")));
        db.setPort(testenv::pgValue(QStringLiteral("PGPORT")).toInt());
        db.setUserName(testenv::pgValue(QStringLiteral("PGUSER")));
        db.setDatabaseName(QStringLiteral("postgres"));
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
        if (!db.open()) {
            *why =
                QStringLiteral("PostgreSQL test cluster not reachable: ") + db.lastError().text();
        } else {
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
    m_context.db = nullptr;
    m_engine.reset();
    if (m_created && isPostgres()) {
        QString why;
        const QString alias = m_alias;
        onMaintenanceDb(
            [&alias](QSqlDatabase& db, QString*) {
                QSqlQuery q(db);
                return q.exec(
                    QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(alias));
            },
            &why);
    }
}

QString TestDb::programDir() const
{
    return m_dir.path() + QLatin1Char('/');
}

bool TestDb::pgAvailable(QString* why)
{
    if (testenv::pgValue(QStringLiteral("PGPORT")).isEmpty()) {
        *why = QStringLiteral("PostgreSQL test cluster is not running (no state file; run the "
                              "test through ctest with the pgcluster fixture)");
        return false;
    }
    return onMaintenanceDb([](QSqlDatabase&, QString*) { return true; }, why);
}

bool TestDb::open(Schema schemaChoice)
{
    m_error.clear();
    m_skipOnly = false;
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("Cannot create a temporary directory.");
        return false;
    }
    FamilySettings& s = m_context.settings;
    s.programDir = programDir();
    s.keyIsPlaceholder = true;

    if (!isPostgres()) {
        m_alias = QStringLiteral("TESTDB");
        s.alias = m_alias;
        s.engine = FamilySettings::Com;
        s.serverName = programDir() + QStringLiteral("data");
    } else {
        QString why;
        if (!pgAvailable(&why)) {
            m_error = why;
            m_skipOnly = !testenv::inCi();
            return false;
        }
        m_alias = QStringLiteral("tavolin_test_%1_%2")
                      .arg(QCoreApplication::applicationPid())
                      .arg(g_serial.fetchAndAddRelaxed(1));
        const QString alias = m_alias;
        if (!onMaintenanceDb(
                [&alias](QSqlDatabase& db, QString* err) {
                    QSqlQuery q(db);
                    if (!q.exec(QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE template0 "
                                               "ENCODING 'UTF8'")
                                    .arg(alias))) {
                        *err = q.lastError().text();
                        return false;
                    }
                    return true;
                },
                &why)) {
            m_error = why;
            return false;
        }
        m_created = true;
        s.alias = m_alias;
        s.engine = FamilySettings::TcpIp;
        s.serverName = QStringLiteral("test");
        s.serverAddress = QStringLiteral("127.0.0.1");
        s.port = testenv::pgValue(QStringLiteral("PGPORT")).toInt();
        s.dbUser = testenv::pgValue(QStringLiteral("PGUSER"));
    }

    try {
        m_engine = std::make_unique<TDbEng>();
        m_engine->SetSettings(s);
        m_engine->Configure(s.engine, s.alias);
        if (!isPostgres()) {
            m_engine->CreateDatabase();
            m_created = true;
        }
        m_engine->Open();
        if (schemaChoice == Schema::Create)
            schema::createSchema(*m_engine);
    } catch (const EDatabaseError& e) {
        m_error = QStringLiteral("Test database: ") + e.message();
        m_engine.reset();
        return false;
    }
    m_context.db = m_engine.get();
    return true;
}

std::unique_ptr<TDbEng> TestDb::connect(const FamilySettings& settings) const
{
    auto eng = std::make_unique<TDbEng>();
    eng->SetSettings(settings);
    eng->Configure(settings.engine, settings.alias);
    eng->Open();
    return eng;
}

std::unique_ptr<TDbEng> TestDb::openSecond() const
{
    return connect(m_context.settings);
}

bool TestDb::exec(const QString& sql)
{
    if (!m_engine)
        return false;
    QSqlQuery q(m_engine->Database());
    if (!q.exec(sql)) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}
