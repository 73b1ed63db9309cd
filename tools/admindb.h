#pragma once

#include <QString>

struct FamilySettings;
class TDbEng;

// The database of a program directory, as the subcommands of tavolin-admin reach it.
namespace admindb {

// Reads the settings of the program directory `home` into *settings and configures `db` from
// them, without opening it. False, with the reason said, when `home` is not a directory.
bool configure(const QString& home, FamilySettings* settings, TDbEng& db);

// Whether the open database has the schema of this program; otherwise says why, with
// `consequence` appended (such as "; nothing stored"), and answers false. Raises EDatabaseError.
bool schemaIsCurrent(TDbEng& db, const QString& consequence = QString());

} // namespace admindb
