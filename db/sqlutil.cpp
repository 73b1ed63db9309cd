#include "db/sqlutil.h"

#include "db/dberror.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace sqlutil {

namespace {

bool isStorageCode(int code)
{
    switch (code & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return true;
    default:
        return false;
    }
}

} // namespace

int codeOf(const QSqlError& e)
{
    const QString native = e.nativeErrorCode();
    const QString text = e.databaseText() + u' ' + e.driverText();
    // PostgreSQL SQLSTATEs.
    if (native == "23505"_L1)
        return EDatabaseError::KeyViolation;
    if (native == "23502"_L1 || native == "23514"_L1)
        return EDatabaseError::RequiredField;
    if (native == "42P01"_L1)
        return EDatabaseError::NoSuchTable;
    if (native == "42703"_L1)
        return EDatabaseError::NoSuchField;
    if (native == "3D000"_L1)
        return EDatabaseError::UnknownDatabase;
    if (native.startsWith("08"_L1) || native == "57P01"_L1)
        return EDatabaseError::ConnectionLost;
    // SQLite extended result codes.
    if (native == "2067"_L1 || native == "1555"_L1)
        return EDatabaseError::KeyViolation;
    if (native == "1299"_L1 || native == "275"_L1)
        return EDatabaseError::RequiredField;
    if (text.contains("no such table"_L1))
        return EDatabaseError::NoSuchTable;
    if (text.contains("no such column"_L1))
        return EDatabaseError::NoSuchField;
    // The embedded engine's refusals to write are no lost connection, whatever type the driver
    // gives them: its codes are plain numbers, a SQLSTATE always has five characters.
    bool numeric = false;
    const int sqliteCode = native.size() < 5 ? native.toInt(&numeric) : 0;
    if (numeric && isStorageCode(sqliteCode))
        return EDatabaseError::General;
    if (text.contains("server closed the connection"_L1) ||
        text.contains("no connection to the server"_L1) ||
        text.contains("connection to server"_L1) || e.type() == QSqlError::ConnectionError)
        return EDatabaseError::ConnectionLost;
    return EDatabaseError::General;
}

void raise(const QSqlError& e, const QString& context)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.driverText().trimmed();
    if (text.isEmpty())
        text = u"Database error."_s;
    const int code = codeOf(e);
    switch (code) {
    case EDatabaseError::KeyViolation:
        text = u"Key violation: %1"_s.arg(text);
        break;
    case EDatabaseError::ConnectionLost:
        text = u"Connection to the database lost: %1"_s.arg(text);
        break;
    default:
        break;
    }
    Q_UNUSED(context);
    throw EDatabaseError(code, text);
}

namespace {

// The file an embedded connection writes, from the engine itself: the driver knows only the URI
// it was opened with.
QString sqliteFileOf(const QSqlDatabase& connection)
{
    if (connection.driverName() != "QSQLITE"_L1 || !connection.driver())
        return {};
    const QVariant handle = connection.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return {};
    auto* db = *static_cast<sqlite3* const*>(handle.constData());
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

// Why the embedded file took no write, in the user's words; empty for any other error.
QString storageCause(const QSqlError& e)
{
    bool ok = false;
    int primary = e.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok) {
        // A refused COMMIT comes without its code; the engine's own texts are fixed.
        const QString text = e.databaseText();
        for (const int code : {SQLITE_FULL, SQLITE_READONLY, SQLITE_IOERR, SQLITE_CANTOPEN}) {
            if (text.contains(QString::fromUtf8(sqlite3_errstr(code))))
                primary = code;
        }
    }
    switch (primary) {
    case SQLITE_FULL:
        return u"levy on täynnä"_s;
    case SQLITE_READONLY:
        return u"tiedosto tai levy on vain luettavissa"_s;
    case SQLITE_IOERR:
        return u"levylle kirjoittaminen epäonnistui"_s;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return u"tiedostoa ei voi avata kirjoittamista varten"_s;
    default:
        return {};
    }
}

} // namespace

void raise(const QSqlError& e, const QSqlDatabase& connection, const QString& context)
{
    const QString cause = storageCause(e);
    const QString file = cause.isEmpty() ? QString() : sqliteFileOf(connection);
    if (file.isEmpty())
        raise(e, context);
    // The statement or its transaction is undone as a whole, so nothing of the save is stored.
    throw EDatabaseError(EDatabaseError::General,
                         u"Tietokantatiedostoon %1 ei voi kirjoittaa: %2. Muutoksia ei "
                         "tallennettu. (%3)"_s.arg(file, cause, e.databaseText().trimmed()));
}

} // namespace sqlutil
