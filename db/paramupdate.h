#pragma once

#include "db/paramstore.h"

#include <QString>

#include <optional>

class AppContext;
class TDbEng;

// Compare-and-write of one PARAM row, for the parameter editor: the value is written only when
// the row still holds what the editor loaded, decided by the database in the one statement that
// writes, so two workstations saving the same parameter can never both pass the check.
//
// A row that existed at loading is updated on the condition that its number is still the one
// loaded (a null number counts as `nullAs`, which is how the editor showed it), and its text too
// when the editor keeps the text it loaded (a null text counts as empty). A row that was
// missing at loading is inserted by a statement that does nothing when the key exists by then.
// Failures raise EDatabaseError.

// What the editor saw when it loaded a number parameter.
struct ParamAsLoaded
{
    bool found = false; // the key had a row
    int number = 0;     // the number shown (a null number read as nullAs)
    int nullAs = 0;
    // For a value whose text is edited too: the row must still hold the text loaded.
    bool compareText = false;
    QString text = {};
};

// Writes `number` (and `text` when given) under `key` when the row is as loaded; a row inserted
// gets `text`, or `description` when no text is given (cut to 80 characters). False when the row
// was changed, deleted or created elsewhere since loading: nothing is written then.
[[nodiscard]] bool writeParamIfUnchanged(TDbEng& db, const QString& key,
                                         const ParamAsLoaded& loaded, int number,
                                         const std::optional<QString>& text = std::nullopt,
                                         const std::optional<QString>& description = std::nullopt);
[[nodiscard]] bool writeParamIfUnchanged(const AppContext& context, const QString& key,
                                         const ParamAsLoaded& loaded, int number,
                                         const std::optional<QString>& text = std::nullopt,
                                         const std::optional<QString>& description = std::nullopt);
