#pragma once

#include <QString>

// The embedded database that "Rimelko.ini" in `programDir` names (the default one when the file
// names none), created with its schema, so a main window started on `programDir` connects.
// Returns an empty text on success, otherwise why it failed. A configuration naming a server
// kind is left alone.
QString CreateProgramDatabase(const QString& programDir);
