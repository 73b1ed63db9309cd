#pragma once

#include "config/familysettings.h"
#include "db/dbengine.h"

#include <QStringList>
#include <QTextStream>

#include <memory>
#include <optional>

// The command line of the helper programs that tests start to race on one database, both ends of
// it: a test hands over the connection of its test database, the helper opens its own connection
// to the same database from it.
//   helper ENGINE SERVERNAME SERVERADDRESS PORT ALIAS DBUSER [the helper's own arguments]
// Links the data layer only, no QtTest: the helpers are plain programs.
namespace helperdb {

// The connection arguments for a helper's command line, first on it.
QStringList connectionArgs(const FamilySettings& settings);

// The helper's own arguments (those after the connection's), named `ownNames` in the usage
// line; nothing, with the usage on standard error, when their number is wrong.
std::optional<QStringList> ownArgs(const QStringList& arguments, const QStringList& ownNames);

// A connection opened on the engine and database the arguments name, once ownArgs has accepted
// them. Raises EDatabaseError.
std::unique_ptr<TDbEng> open(const QStringList& arguments);

// Prints "ready" and waits for the test's start line, so copies started together set off at the
// same moment. False when standard input closes first.
bool waitForStart(QTextStream& out);

} // namespace helperdb
