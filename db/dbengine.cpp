#include "db/dbengine.h"

#include "db/dberror.h"
#include "db/sqlutil.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace {

QAtomicInt g_connectionSerial;

constexpr int SqliteBusyTimeoutMs = 10000;
constexpr int PgConnectTimeoutSeconds = 10;

QString defaultSocketDir()
{
    return QStringLiteral("/var/run/postgresql");
}

// A libpq connection-option value: quoted, with ' and \ escaped.
QString pgQuote(const QString& v)
{
    QString out = v;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString addressPart(const QString& entry)
{
    const qsizetype at = entry.indexOf(QLatin1Char('@'));
    return (at < 0 ? entry : entry.mid(at + 1)).trimmed();
}

} // namespace

TDbEng::TDbEng()
    : m_connectionName(
          QStringLiteral("tavolin-db-%1").arg(g_connectionSerial.fetchAndAddRelaxed(1)))
{
}

TDbEng::~TDbEng()
{
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

void TDbEng::SetSettings(const FamilySettings& settings)
{
    m_settings = settings;
}

schema::Dialect TDbEng::Dialect() const
{
    return m_kind == TcpIp || m_kind == NamedPipe ? schema::Dialect::Postgres
                                                  : schema::Dialect::Sqlite;
}

void TDbEng::Configure(int kind, const QString& alias)
{
    m_kind = kind == TcpIp || kind == NamedPipe ? kind : Com;
    m_alias = alias;
    m_configured = true;
    m_resolved = false;
    m_chosenServer.clear();
    m_host.clear();
    m_port = -1;
    m_filePath.clear();
    m_user = m_settings.dbUser;
    m_password = !m_settings.keyIsPlaceholder ? m_settings.key : QString();
    m_sslMode.clear();
    m_sslRootCert.clear();

    switch (m_kind) {
    case TcpIp:
        // The transport's server name is "name@address" only when both are set; the host is
        // its address part. Otherwise the server is discovered at Open().
        if (!m_settings.serverName.isEmpty() && !m_settings.serverAddress.isEmpty()) {
            m_chosenServer = m_settings.serverName + QLatin1Char('@') + m_settings.serverAddress;
            m_host = m_settings.serverAddress.trimmed();
            m_resolved = true;
        }
        if (m_settings.port != 0)
            m_port = m_settings.port;
        if (m_settings.securedTransport) {
            m_sslMode = QStringLiteral("verify-full");
            m_sslRootCert = m_settings.sslRootCert;
        }
        break;
    case NamedPipe:
        m_host = m_settings.serverName.isEmpty() ? defaultSocketDir() : m_settings.serverName;
        m_resolved = true;
        break;
    default: {
        QString dir = m_settings.serverName;
        if (dir.isEmpty())
            dir = m_settings.programDir + QStringLiteral("data");
        m_filePath = QDir(dir).filePath(m_alias + QStringLiteral(".sqlite"));
        m_resolved = true;
        break;
    }
    }
}

void TDbEng::resolveTarget()
{
    if (m_resolved)
        return;
    // Kind 1 without a full server name: the Servers list.
    QStringList servers;
    for (const QString& s : m_settings.servers.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!s.trimmed().isEmpty())
            servers << s.trimmed();
    }
    if (servers.isEmpty()) {
        m_host = QStringLiteral("localhost");
    } else if (servers.size() == 1) {
        m_chosenServer = servers.first();
        m_host = addressPart(servers.first());
    } else {
        QString chosen;
        const bool ok =
            chooseServer ? chooseServer(servers, &chosen) : (chosen = servers.first(), true);
        if (!ok || chosen.trimmed().isEmpty())
            throw EDatabaseError(EDatabaseError::NotConfigured,
                                 QStringLiteral("No database server was chosen."));
        m_chosenServer = chosen;
        m_host = addressPart(chosen);
    }
    m_resolved = true;
}

QString TDbEng::connectOptions() const
{
    QStringList opts;
    opts << QStringLiteral("connect_timeout=%1").arg(PgConnectTimeoutSeconds);
    if (!m_sslMode.isEmpty()) {
        opts << QStringLiteral("sslmode=") + m_sslMode;
        if (!m_sslRootCert.isEmpty())
            opts << QStringLiteral("sslrootcert=") + pgQuote(m_sslRootCert);
    }
    opts << QStringLiteral("application_name=tavolin");
    return opts.join(QLatin1Char(';'));
}

void TDbEng::applyTo(QSqlDatabase& db, const QString& dbName) const
{
    if (!m_host.isEmpty())
        db.setHostName(m_host);
    if (m_port > 0)
        db.setPort(m_port);
    db.setDatabaseName(dbName);
    if (!m_user.isEmpty())
        db.setUserName(m_user);
    if (!m_password.isEmpty())
        db.setPassword(m_password);
    db.setConnectOptions(connectOptions());
}

void TDbEng::Open()
{
    if (!m_configured)
        throw EDatabaseError(EDatabaseError::NotConfigured,
                             QStringLiteral("The database connection is not configured."));
    Disconnect(m_kind);
    resolveTarget();

    if (Dialect() == schema::Dialect::Sqlite) {
        // The program never creates the file: a missing one is an alias nobody knows.
        if (!QFileInfo(m_filePath).isFile())
            throw EDatabaseError(
                EDatabaseError::UnknownDatabase,
                QStringLiteral("Database file %1 does not exist.").arg(m_filePath));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        // mode=rw: open read-write, never create.
        db.setDatabaseName(QUrl::fromLocalFile(m_filePath).toString(QUrl::FullyEncoded) +
                           QStringLiteral("?mode=rw"));
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteBusyTimeoutMs));
        if (!db.open()) {
            const QString text = db.lastError().text();
            throw EDatabaseError(EDatabaseError::ConnectFailed,
                                 QStringLiteral("Cannot open %1: %2").arg(m_filePath, text));
        }
        QSqlQuery q(db);
        // WAL lets several programs on the machine share the file; a read-only file stays as is.
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // A file that is not a database fails here rather than at the first table.
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"))) {
            const QSqlError err = q.lastError();
            q = QSqlQuery();
            db.close();
            throw EDatabaseError(EDatabaseError::ConnectFailed,
                                 QStringLiteral("Cannot open %1: %2").arg(m_filePath, err.text()));
        }
        return;
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
    applyTo(db, m_alias);
    if (!db.open()) {
        const QSqlError err = db.lastError();
        QString text = err.databaseText().trimmed();
        if (text.isEmpty())
            text = err.text().trimmed();
        const bool unknown = text.contains(QLatin1String("does not exist")) &&
                             text.contains(QLatin1String("database"));
        throw EDatabaseError(
            unknown ? EDatabaseError::UnknownDatabase : EDatabaseError::ConnectFailed, text);
    }
}

void TDbEng::Disconnect(int kind)
{
    Q_UNUSED(kind); // one connection whatever the kind
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool TDbEng::Connected() const
{
    return QSqlDatabase::contains(m_connectionName) &&
           QSqlDatabase::database(m_connectionName, false).isOpen();
}

QSqlDatabase TDbEng::Database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

void TDbEng::CreateDatabase()
{
    if (!m_configured)
        throw EDatabaseError(EDatabaseError::NotConfigured,
                             QStringLiteral("The database connection is not configured."));
    resolveTarget();
    const QString tmpName = m_connectionName + QStringLiteral("-create");
    if (Dialect() == schema::Dialect::Sqlite) {
        if (QFileInfo(m_filePath).isFile())
            return;
        if (!QDir().mkpath(QFileInfo(m_filePath).absolutePath()))
            throw EDatabaseError(EDatabaseError::ConnectFailed,
                                 QStringLiteral("Cannot create the folder of %1.").arg(m_filePath));
        QString error;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), tmpName);
            db.setDatabaseName(m_filePath);
            if (!db.open()) {
                error = db.lastError().text();
            } else {
                QSqlQuery q(db);
                if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
                    error = q.lastError().text();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(tmpName);
        if (!error.isEmpty())
            throw EDatabaseError(EDatabaseError::ConnectFailed,
                                 QStringLiteral("Cannot create %1: %2").arg(m_filePath, error));
        return;
    }

    QString error;
    int code = EDatabaseError::ConnectFailed;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), tmpName);
        applyTo(db, QStringLiteral("postgres"));
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"));
            q.addBindValue(m_alias);
            if (!q.exec()) {
                error = q.lastError().text();
            } else if (!q.next()) {
                q.finish();
                // An identifier cannot be bound: quote it, doubling any quote inside.
                QString ident = m_alias;
                ident.replace(QLatin1Char('"'), QStringLiteral("\"\""));
                if (!q.exec(
                        QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE template0 ENCODING 'UTF8'")
                            .arg(ident))) {
                    error = q.lastError().text();
                    code = sqlutil::codeOf(q.lastError());
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(tmpName);
    if (!error.isEmpty())
        throw EDatabaseError(code, error);
}

TDbEng* TDbEng::CloneConnection() const
{
    auto* other = new TDbEng;
    other->SetSettings(m_settings);
    other->Configure(m_kind, m_alias);
    if (!m_resolved || m_kind == TcpIp) {
        other->m_host = m_host;
        other->m_chosenServer = m_chosenServer;
        other->m_resolved = m_resolved;
    }
    try {
        other->Open();
    } catch (...) {
        delete other;
        throw;
    }
    return other;
}
