#pragma once

#include "components/apperror.h"

// The one error type of the data layer. Every driver error, a required field left empty, a
// duplicate key, a missing table, index or field, an unknown database and a lost connection
// arrive as an EDatabaseError with a code and the plain text. Windows never catch it except at
// start-up; elsewhere it reaches the general error report.
class EDatabaseError : public ETavolinError
{
public:
    enum Code
    {
        General = 1,         // any other driver error
        ConnectFailed = 2,   // server unreachable, login refused, TLS refused
        UnknownDatabase = 3, // the alias names no database / no file
        ConnectionLost = 4,  // the connection went away under a running operation
        NoSuchTable = 5,
        NoSuchIndex = 6,
        NoSuchField = 7,
        RequiredField = 8,  // a required field is empty on post
        KeyViolation = 9,   // a unique index would hold a duplicate
        InvalidValue = 10,  // a value that does not convert to the field's type
        InvalidState = 11,  // operation not allowed now (closed table, not editing, ...)
        NotConfigured = 12, // Open() before Configure(), no server chosen
        RecordChanged = 13, // compare-and-write found the row changed (see ERecordChanged)
        WriteLost = 14,     // the connection broke under a write that, read again, did not land
    };

    // message() is the plain text shown to the user (start-up: "Yhteys X-kantaan ei onnistu. "
    // + the text).
    EDatabaseError(int code, const QString& message) : ETavolinError(message, code) {}
};
