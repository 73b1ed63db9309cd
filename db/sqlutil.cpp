#include "db/sqlutil.h"

#include "db/dberror.h"

namespace sqlutil {

int codeOf(const QSqlError& e)
{
    const QString native = e.nativeErrorCode();
    const QString text = e.databaseText() + QLatin1Char(' ') + e.driverText();
    // PostgreSQL SQLSTATEs.
    if (native == QLatin1String("23505"))
        return EDatabaseError::KeyViolation;
    if (native == QLatin1String("23502") || native == QLatin1String("23514"))
        return EDatabaseError::RequiredField;
    if (native == QLatin1String("42P01"))
        return EDatabaseError::NoSuchTable;
    if (native == QLatin1String("42703"))
        return EDatabaseError::NoSuchField;
    if (native == QLatin1String("3D000"))
        return EDatabaseError::UnknownDatabase;
    if (native.startsWith(QLatin1String("08")) || native == QLatin1String("57P01"))
        return EDatabaseError::ConnectionLost;
    // SQLite extended result codes.
    if (native == QLatin1String("2067") || native == QLatin1String("1555"))
        return EDatabaseError::KeyViolation;
    if (native == QLatin1String("1299") || native == QLatin1String("275"))
        return EDatabaseError::RequiredField;
    if (text.contains(QLatin1String("no such table")))
        return EDatabaseError::NoSuchTable;
    if (text.contains(QLatin1String("no such column")))
        return EDatabaseError::NoSuchField;
    if (text.contains(QLatin1String("server closed the connection")) ||
        text.contains(QLatin1String("no connection to the server")) ||
        text.contains(QLatin1String("connection to server")) ||
        e.type() == QSqlError::ConnectionError)
        return EDatabaseError::ConnectionLost;
    return EDatabaseError::General;
}

void raise(const QSqlError& e, const QString& context)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.driverText().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Database error.");
    const int code = codeOf(e);
    switch (code) {
    case EDatabaseError::KeyViolation:
        text = QStringLiteral("Key violation: %1").arg(text);
        break;
    case EDatabaseError::ConnectionLost:
        text = QStringLiteral("Connection to the database lost: %1").arg(text);
        break;
    default:
        break;
    }
    Q_UNUSED(context);
    throw EDatabaseError(code, text);
}

} // namespace sqlutil
