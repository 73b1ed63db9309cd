#pragma once

#include <QSqlError>
#include <QString>

// Inside db/ only: turns a driver error into EDatabaseError with our code.
namespace sqlutil {

[[noreturn]] void raise(const QSqlError& error, const QString& context);
// The code EDatabaseError gets for a driver error.
int codeOf(const QSqlError& error);

} // namespace sqlutil
