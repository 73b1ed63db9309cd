#pragma once

#include "config/familysettings.h"
#include "login/loginstate.h"

#include <QString>

#include <functional>

class TDbEng;

// What the main window holds for the whole run and every window reads: the family settings,
// the login state, the one connection module, and the configuration file operations.
// Widget-free, so tavolin-admin and the tests use the same object.
class AppContext
{
public:
    FamilySettings settings;
    LoginState login;
    TDbEng* db = nullptr; // owned by the main window (or the admin command)

    // Full paths of "Rimelko.ini" and "RiWin.ini" in settings.programDir.
    QString iniPath() const;
    QString winIniPath() const;

    // One value of "Rimelko.ini": found is true exactly when the value is not empty.
    bool ReadIni(const QString& section, const QString& key, QString* value) const;
    // Writes one value; a failed write calls onIniWriteFailed (the GUI shows
    // "Kirjoitus Rimelko.ini tiedostoon ei onnistu !") and the caller goes on.
    void WriteIni(const QString& section, const QString& key, const QString& value);
    std::function<void()> onIniWriteFailed;
};
