#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// Inside db/ only: turns a driver error into EDatabaseError with our code.
namespace sqlutil {

[[noreturn]] void raise(const QSqlError& error, const QString& context);
// The same for a statement of `connection`: a write the embedded file refuses (disk full, file
// or file system read-only, an I/O error) is said in words that name the file and the cause.
[[noreturn]] void raise(const QSqlError& error, const QSqlDatabase& connection,
                        const QString& context);
// The code EDatabaseError gets for a driver error.
int codeOf(const QSqlError& error);

} // namespace sqlutil
