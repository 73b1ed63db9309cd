#pragma once

#include "config/familysettings.h"
#include "db/schema.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class AppContext;

// The connection module: the program's one connection to the family database.
//
//   kind 1 (TCP/IP)      PostgreSQL over TCP: host = the address part of "name@address" when
//                        ServerName and ServerAddress are both set, otherwise discovered from
//                        `Servers` (two or more: chooseServer asks); Port (0: libpq's default).
//                        SecuredTransport: sslmode=verify-full with SslRootCert.
//   kind 2 (named pipe)  PostgreSQL over its Unix socket; ServerName is the socket directory
//                        (default /var/run/postgresql). The port is libpq's (PGPORT or 5432).
//   kind 3 (COM) / other embedded SQLite: alias + ".sqlite" in the folder ServerName, default
//                        the folder "data" in the program directory. WAL, busy timeout.
//
// The alias is the database name or the file's base name exactly as written. The module never
// creates a database or a file (CreateDatabase is for tavolin-admin init only). Errors arrive
// as EDatabaseError; the start-up message is "Yhteys " + alias + "-kantaan ei onnistu. " + the
// error's message().
class TDbEng
{
public:
    TDbEng();
    ~TDbEng();
    TDbEng(const TDbEng&) = delete;
    TDbEng& operator=(const TDbEng&) = delete;

    // Connection values from the family settings (ServerName, ServerAddress, Port,
    // CompressLimit, SecuredTransport, Key, DbUser, Servers, SslRootCert, program directory).
    void SetSettings(const FamilySettings& settings);
    const FamilySettings& Settings() const { return m_settings; }

    // Prepares the connection; does not connect.
    void Configure(ConnectionKind kind, const QString& alias);
    // Connects. Raises EDatabaseError: ConnectFailed (unreachable, refused key, no server
    // chosen), UnknownDatabase (no such database or file), NotConfigured.
    void Open();
    // Closes the connection (any kind). Safe when not open.
    void Disconnect(ConnectionKind kind);
    bool Connected() const;

    ConnectionKind Kind() const { return m_kind; }
    QString Alias() const { return m_alias; }
    int CompressLimit() const { return m_settings.compressLimit; } // kept; no counterpart
    schema::Dialect Dialect() const;
    bool IsPostgres() const { return Dialect() == schema::Dialect::Postgres; }

    // What Configure worked out (for messages and tests): host or socket directory, port
    // (-1: default), database name, file path (SQLite), role, sslmode.
    QString Host() const { return m_host; }
    int Port() const { return m_port; }
    QString DatabaseName() const { return m_alias; }
    QString FilePath() const { return m_filePath; }
    QString UserName() const { return m_user; }
    QString SslMode() const { return m_sslMode; }
    QString ChosenServer() const { return m_chosenServer; }

    // Server chooser for kind 1 with several entries in `Servers` ("name@address" each). Answers
    // whether one was chosen and which. The GUI plugs the server selection dialog in; unset, the
    // first entry is taken.
    std::function<bool(const QStringList& servers, QString* chosen)> chooseServer;

    // The open connection for the table layer (valid after Open()).
    QSqlDatabase Database() const;
    QString ConnectionName() const { return m_connectionName; }

    // tavolin-admin init: creates the SQLite folder and file, or the PostgreSQL database (through
    // the maintenance database "postgres"; the role must be allowed to). Does nothing when it
    // exists. Call after Configure, before Open. Raises EDatabaseError.
    void CreateDatabase();

    // Opens a second, independent connection with the same settings (concurrency tests, tools).
    std::unique_ptr<TDbEng> CloneConnection() const;

    // --- A server that went away (PostgreSQL) ---
    // A restarted server or a network gone for a while leaves the open connection dead; libpq
    // finds out at the next statement. The connection is then made again with the stored
    // settings and password, under a new connection name: take Database() anew after it. What
    // lived in the old session is gone with it: prepared statements (holders compare
    // Generation() and prepare again), session locks (their holders take them again), an open
    // transaction (its work is lost; its guard raises).
    //
    // True when the open connection is known dead (libpq's status); never on SQLite.
    bool ConnectionBroken() const;
    // Connects again and tells onReconnected. Raises ConnectFailed while the server is still
    // away; the next action tries again.
    void Reconnect();
    // The start of an action: a connection known dead is made again first, except inside a
    // transaction, whose guard must see its own failure.
    void EnsureConnected();
    // Whether `error` (from a statement on this connection) means the connection was lost: the
    // driver's code, or libpq's status after it.
    bool IsConnectionLost(int code) const;
    // Counts the connections made by Open and Reconnect: a statement prepared under another
    // number belongs to a session that is gone.
    quint64 Generation() const { return m_generation; }
    // A TDbTransaction is open on this connection.
    bool InTransaction() const { return m_transactions > 0; }
    // Told after every reconnect (the main window's status line).
    std::function<void()> onReconnected;
    // The status line's text after a reconnect.
    static QString ReconnectedText();

private:
    void resolveTarget();
    QString connectOptions() const;
    void applyTo(QSqlDatabase& db, const QString& dbName) const;

    FamilySettings m_settings;
    ConnectionKind m_kind = ConnectionKind::Com;
    QString m_alias;
    bool m_configured = false;
    QString m_connectionName;
    QString m_host;
    int m_port = -1;
    QString m_filePath;
    QString m_user;
    QString m_password;
    QString m_sslMode;
    QString m_sslRootCert;
    QString m_chosenServer;
    bool m_resolved = false;
    quint64 m_generation = 0;
    int m_transactions = 0;

    friend class TDbTransaction;
};

// The connection a window or tool reaches through its context. Raises EDatabaseError
// (NotConfigured) when the context has none, so a call before the connection is made fails
// like any other database error instead of crashing.
TDbEng& engineOf(const AppContext& context);
