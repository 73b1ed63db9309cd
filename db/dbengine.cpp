/*
 * Manages the program's single named Qt SQL connection to either an embedded SQLite file or a
 * PostgreSQL server. Configure turns the family settings into target fields (host, port, file
 * path, role, password, TLS mode) without connecting. For TCP/IP without a full server name,
 * resolveTarget picks the server later, when Open or CreateDatabase needs it, and applyTo copies
 * the fields onto a QSqlDatabase. Open and Reconnect register the connection under
 * m_connectionName and increase m_generation. ConnectionBroken reads libpq's status through the
 * driver handle, and EnsureConnected reconnects only while m_transactions is zero; nothing in this
 * file changes that counter.
 */
#include "db/dbengine.h"

#include "config/appcontext.h"
#include "config/filemode.h"
#include "db/dberror.h"
#include "db/sqlutil.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <libpq-fe.h>

using namespace Qt::StringLiterals;

namespace {

// Process-wide counter that gives each engine, and each reconnect, a distinct name in Qt's global
// connection registry, so clones and the main connection never replace one another.
QAtomicInt g_connectionSerial;

// Passed as QSQLITE_BUSY_TIMEOUT: how long a statement waits on a file locked by another program
// before it fails.
constexpr int SqliteBusyTimeoutMs = 10000;
// libpq's connect_timeout, so an unreachable host ends Open after about this many seconds instead
// of hanging.
constexpr int PgConnectTimeoutSeconds = 10;

// Used for the named-pipe kind when ServerName is empty; libpq treats a host that starts with '/'
// as a socket directory.
QString defaultSocketDir()
{
    return u"/var/run/postgresql"_s;
}

// A libpq connection-option value: quoted, with ' and \ escaped.
QString pgQuote(const QString& v)
{
    // Backslashes are escaped before quotes, so the backslashes added for quotes are not doubled
    // again: a'b\c becomes 'a\'b\\c'.
    QString out = v;
    out.replace(u'\\', u"\\\\"_s);
    out.replace(u'\'', u"\\'"_s);
    return u'\'' + out + u'\'';
}

// Text after the first '@', trimmed; an entry without '@' is all address, so "db@host1 " and
// "host1" both give "host1".
QString addressPart(const QString& entry)
{
    const qsizetype at = entry.indexOf(u'@');
    return (at < 0 ? entry : entry.mid(at + 1)).trimmed();
}

// Why a server connection did not open: the server's own words where it gave any.
QString openFailure(const QSqlDatabase& db)
{
    const QSqlError err = db.lastError();
    const QString text = err.databaseText().trimmed();
    return text.isEmpty() ? err.text().trimmed() : text;
}

} // namespace

TDbEng::TDbEng()
    : m_connectionName(u"tavolin-db-%1"_s.arg(g_connectionSerial.fetchAndAddRelaxed(1)))
{
}

// The inner scope destroys the local handle before removeDatabase, because Qt expects no
// QSqlDatabase copy of a connection to be alive when it is removed.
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
    // Only stored; Configure reads role, key, server and port from here, so call it before
    // Configure.
    m_settings = settings;
}

schema::Dialect TDbEng::Dialect() const
{
    return m_kind == ConnectionKind::TcpIp || m_kind == ConnectionKind::NamedPipe
               ? schema::Dialect::Postgres
               : schema::Dialect::Sqlite;
}

// Every derived field is reset first, so calling this again for another kind or alias keeps
// nothing of the previous target.
void TDbEng::Configure(ConnectionKind kind, const QString& alias)
{
    // A number read from elsewhere that names no kind means the embedded file, as in the ini.
    m_kind = kind == ConnectionKind::TcpIp || kind == ConnectionKind::NamedPipe
                 ? kind
                 : ConnectionKind::Com;
    m_alias = alias;
    m_configured = true;
    m_resolved = false;
    m_chosenServer.clear();
    m_host.clear();
    // -1 means unset; applyTo passes a port only when it is above 0.
    m_port = -1;
    m_filePath.clear();
    m_user = m_settings.dbUser;
    // A placeholder key is never sent; with an empty password applyTo sets none on the connection.
    m_password = !m_settings.keyIsPlaceholder ? m_settings.key : QString();
    m_sslMode.clear();
    m_sslRootCert.clear();

    switch (m_kind) {
    case ConnectionKind::TcpIp:
        // The transport's server name is "name@address" only when both are set; the host is
        // its address part. Otherwise the server is discovered at Open().
        if (!m_settings.serverName.isEmpty() && !m_settings.serverAddress.isEmpty()) {
            m_chosenServer = m_settings.serverName + u'@' + m_settings.serverAddress;
            m_host = m_settings.serverAddress.trimmed();
            m_resolved = true;
        }
        // Port 0 keeps -1 and thus the driver's default; a negative port or one above 65535 is
        // rejected by Open, not here.
        if (m_settings.port != 0)
            m_port = m_settings.port;
        if (m_settings.securedTransport) {
            m_sslMode = u"verify-full"_s;
            m_sslRootCert = m_settings.sslRootCert;
        }
        break;
    case ConnectionKind::NamedPipe:
        m_host = m_settings.serverName.isEmpty() ? defaultSocketDir() : m_settings.serverName;
        m_resolved = true;
        break;
    // Example: programDir /opt/app, ServerName empty, alias K gives /opt/app/data/K.sqlite; an
    // absolute ServerName is kept as is, since absoluteFilePath returns it unchanged.
    default: {
        // A relative folder is the program's, not wherever a launcher started us.
        QString dir = m_settings.serverName;
        if (dir.isEmpty())
            dir = u"data"_s;
        if (!m_settings.programDir.isEmpty())
            dir = QDir::cleanPath(QDir(m_settings.programDir).absoluteFilePath(dir));
        m_filePath = QDir(dir).filePath(m_alias + u".sqlite"_s);
        m_resolved = true;
        break;
    }
    }
}

// Does nothing for the named-pipe and file kinds and for TCP/IP with both name and address, which
// Configure already marked resolved. Whitespace-only entries are dropped: "a@h1, ,b@h2" leaves two
// entries, so the chooser is asked.
void TDbEng::resolveTarget()
{
    if (m_resolved)
        return;
    // Kind 1 without a full server name: the Servers list.
    QStringList servers;
    for (const QString& s : m_settings.servers.split(u',', Qt::SkipEmptyParts)) {
        if (!s.trimmed().isEmpty())
            servers << s.trimmed();
    }
    if (servers.isEmpty()) {
        // No list: the local server, with no chosen server name to report.
        m_host = u"localhost"_s;
    } else if (servers.size() == 1) {
        m_chosenServer = servers.first();
        m_host = addressPart(servers.first());
    } else {
        QString chosen;
        // Without a chooser the comma expression takes the first entry and yields true.
        const bool ok =
            chooseServer ? chooseServer(servers, &chosen) : (chosen = servers.first(), true);
        // A cancelled or blank choice leaves m_resolved false, so the next Open asks again.
        if (!ok || chosen.trimmed().isEmpty())
            throw EDatabaseError(EDatabaseError::NotConfigured,
                                 u"No database server was chosen."_s);
        m_chosenServer = chosen;
        m_host = addressPart(chosen);
    }
    m_resolved = true;
}

// Semicolon-separated, as the QPSQL driver takes them, e.g.
// "connect_timeout=10;sslmode=verify-full;sslrootcert='/x/ca.pem';application_name=tavolin". The
// root certificate is given only with an sslmode and is quoted because a path may hold spaces.
QString TDbEng::connectOptions() const
{
    QStringList opts;
    opts << u"connect_timeout=%1"_s.arg(PgConnectTimeoutSeconds);
    if (!m_sslMode.isEmpty()) {
        opts << u"sslmode="_s + m_sslMode;
        if (!m_sslRootCert.isEmpty())
            opts << u"sslrootcert="_s + pgQuote(m_sslRootCert);
    }
    opts << u"application_name=tavolin"_s;
    return opts.join(u';');
}

// Empty or unset fields are left to the driver's defaults; dbName is a parameter so CreateDatabase
// can target the maintenance database instead of the alias.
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
                             u"The database connection is not configured."_s);
    // Checks the raw setting, since Configure turns a port of 0 into -1 and does not range-check
    // it.
    if (m_kind == ConnectionKind::TcpIp && (m_settings.port < 0 || m_settings.port > 65535))
        throw EDatabaseError(EDatabaseError::NotConfigured,
                             u"Port %1 of section DataBase in Rimelko.ini is not a port number "
                             "(0-65535)."_s.arg(m_settings.port));
    // Removes any earlier registration first, because addDatabase with a name already in use
    // replaces that connection.
    Disconnect(m_kind);
    resolveTarget();

    if (Dialect() == schema::Dialect::Sqlite) {
        // The program never creates the file: a missing one is an alias nobody knows.
        if (!QFileInfo(m_filePath).isFile())
            throw EDatabaseError(EDatabaseError::UnknownDatabase,
                                 u"Database file %1 does not exist."_s.arg(m_filePath));
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connectionName);
        // mode=rw: open read-write, never create.
        db.setDatabaseName(QUrl::fromLocalFile(m_filePath).toString(QUrl::FullyEncoded) +
                           u"?mode=rw"_s);
        db.setConnectOptions(
            u"QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1"_s.arg(SqliteBusyTimeoutMs));
        if (!db.open()) {
            const QString text = db.lastError().text();
            throw EDatabaseError(EDatabaseError::ConnectFailed,
                                 u"Cannot open %1: %2"_s.arg(m_filePath, text));
        }
        QSqlQuery q(db);
        // WAL lets several programs on the machine share the file; a read-only file stays as is.
        q.exec(u"PRAGMA journal_mode=WAL"_s);
        q.exec(u"PRAGMA synchronous=NORMAL"_s);
        // A file that is not a database fails here rather than at the first table.
        if (!q.exec(u"SELECT COUNT(*) FROM sqlite_master"_s)) {
            const QSqlError err = q.lastError();
            // The query is released before close so no active statement remains on the closing
            // connection; the failed connection stays registered until the next Disconnect.
            q = QSqlQuery();
            db.close();
            throw EDatabaseError(EDatabaseError::ConnectFailed,
                                 u"Cannot open %1: %2"_s.arg(m_filePath, err.text()));
        }
        ++m_generation;
        return;
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, m_connectionName);
    applyTo(db, m_alias);
    if (!db.open()) {
        const QString text = openFailure(db);
        // Decided from the server's wording: a text such as database "X" does not exist gives
        // UnknownDatabase, and any other wording gives ConnectFailed.
        const bool unknown = text.contains("does not exist"_L1) && text.contains("database"_L1);
        throw EDatabaseError(
            unknown ? EDatabaseError::UnknownDatabase : EDatabaseError::ConnectFailed, text);
    }
    ++m_generation;
}

// False on SQLite, before the first Open (generation 0) and when no connection is registered.
bool TDbEng::ConnectionBroken() const
{
    if (!IsPostgres() || m_generation == 0 || !QSqlDatabase::contains(m_connectionName))
        return false;
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    // Closed by a reconnect that did not get through.
    if (!db.isOpen())
        return true;
    const QVariant handle = db.driver()->handle();
    const char* type = handle.typeName();
    // The handle is cast only when its type names a libpq connection; any other handle counts as
    // not known dead.
    if (!handle.isValid() || (qstrcmp(type, "pg_conn*") != 0 && qstrcmp(type, "PGconn*") != 0))
        return false;
    const PGconn* conn = *static_cast<PGconn* const*>(handle.constData());
    return conn == nullptr || PQstatus(conn) == CONNECTION_BAD;
}

// After a failed open the new name stays registered but closed, so ConnectionBroken answers true
// and the next EnsureConnected tries again; the generation grows only on success.
void TDbEng::Reconnect()
{
    // A new driver under a new name: statements prepared on the old one go inert with it,
    // instead of being freed on the new session, where that fails (and ends a transaction).
    Disconnect(m_kind);
    m_connectionName = u"tavolin-db-%1"_s.arg(g_connectionSerial.fetchAndAddRelaxed(1));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, m_connectionName);
        applyTo(db, m_alias);
        if (!db.open())
            throw EDatabaseError(EDatabaseError::ConnectFailed, openFailure(db));
    }
    ++m_generation;
    if (onReconnected)
        onReconnected();
}

void TDbEng::EnsureConnected()
{
    if (m_transactions == 0 && ConnectionBroken())
        Reconnect();
}

bool TDbEng::IsConnectionLost(int code) const
{
    // Always false on SQLite, even for a ConnectionLost code; on PostgreSQL a statement error of
    // any code counts when libpq reports the connection bad.
    return IsPostgres() && (code == EDatabaseError::ConnectionLost || ConnectionBroken());
}

QString TDbEng::ReconnectedText()
{
    return u"Yhteys tietokantaan katkesi ja muodostettiin uudelleen."_s;
}

void TDbEng::Disconnect(ConnectionKind kind)
{
    // Same scoped-handle order as the destructor, so removeDatabase sees no live copy.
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
    // A name that was never registered, or was removed by Disconnect, answers false.
    return QSqlDatabase::contains(m_connectionName) &&
           QSqlDatabase::database(m_connectionName, false).isOpen();
}

QSqlDatabase TDbEng::Database() const
{
    // Does not open: before Open or after Disconnect this is an invalid, unopened handle.
    return QSqlDatabase::database(m_connectionName, false);
}

void TDbEng::CreateDatabase()
{
    if (!m_configured)
        throw EDatabaseError(EDatabaseError::NotConfigured,
                             u"The database connection is not configured."_s);
    resolveTarget();
    // A separate name, so an already open main connection is left untouched.
    const QString tmpName = m_connectionName + u"-create"_s;
    if (Dialect() == schema::Dialect::Sqlite) {
        if (QFileInfo(m_filePath).isFile())
            return;
        if (!filemode::makePath(QFileInfo(m_filePath).absolutePath()))
            throw EDatabaseError(EDatabaseError::ConnectFailed,
                                 u"Cannot create the folder of %1."_s.arg(m_filePath));
        QString error;
        // Made empty first with its mode, which the engine then gives its journal, WAL and
        // shared-memory files too.
        bool created = false;
        // created reports whether this call made the file, so the cleanup below removes only a
        // file it made.
        if (!filemode::createEmpty(m_filePath, &error, &created))
            throw EDatabaseError(EDatabaseError::ConnectFailed, error);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, tmpName);
            db.setDatabaseName(m_filePath);
            if (!db.open()) {
                error = db.lastError().text();
            } else {
                QSqlQuery q(db);
                if (!q.exec(u"PRAGMA journal_mode=WAL"_s))
                    error = q.lastError().text();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(tmpName);
        if (!error.isEmpty()) {
            if (created)
                QFile::remove(m_filePath);
            throw EDatabaseError(EDatabaseError::ConnectFailed,
                                 u"Cannot create %1: %2"_s.arg(m_filePath, error));
        }
        return;
    }

    // Checks pg_database with the alias bound and creates only when no row comes back; template0
    // lets UTF8 be chosen whatever template1's encoding is. A quote in the alias is doubled: ab"c
    // becomes "ab""c". Failures to connect or look up stay ConnectFailed; only the create
    // statement's failure takes its code from sqlutil::codeOf.
    QString error;
    int code = EDatabaseError::ConnectFailed;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, tmpName);
        applyTo(db, u"postgres"_s);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            q.prepare(u"SELECT 1 FROM pg_database WHERE datname = ?"_s);
            q.addBindValue(m_alias);
            if (!q.exec()) {
                error = q.lastError().text();
            } else if (!q.next()) {
                // Releases the SELECT's result before the same query object runs CREATE DATABASE.
                q.finish();
                // An identifier cannot be bound: quote it, doubling any quote inside.
                QString ident = m_alias;
                ident.replace(u'"', u"\"\""_s);
                if (!q.exec(u"CREATE DATABASE \"%1\" TEMPLATE template0 ENCODING 'UTF8'"_s.arg(
                        ident))) {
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

// Configure derives everything again; for TCP/IP, or when still unresolved, host and chosen server
// are copied, so the clone uses the same server and never asks a chooser. The clone has no
// chooseServer or onReconnected of its own.
std::unique_ptr<TDbEng> TDbEng::CloneConnection() const
{
    auto other = std::make_unique<TDbEng>();
    other->SetSettings(m_settings);
    other->Configure(m_kind, m_alias);
    if (!m_resolved || m_kind == ConnectionKind::TcpIp) {
        other->m_host = m_host;
        other->m_chosenServer = m_chosenServer;
        other->m_resolved = m_resolved;
    }
    other->Open();
    return other;
}

TDbEng& engineOf(const AppContext& context)
{
    if (!context.db)
        throw EDatabaseError(EDatabaseError::NotConfigured,
                             u"The database connection is not configured."_s);
    return *context.db;
}
