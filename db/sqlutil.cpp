#include "db/sqlutil.h"

#include "db/dberror.h"

using namespace Qt::StringLiterals;

namespace sqlutil {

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

} // namespace sqlutil
