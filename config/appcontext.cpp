/*
 * Builds the configuration file paths from settings.programDir. ReadIni and WriteIni each build a
 * fresh TProfile per call, so no value is cached between calls.
 */
#include "config/appcontext.h"

#include "components/profil.h"

using namespace Qt::StringLiterals;

QString AppContext::iniPath() const
{
    return settings.programDir + u"Rimelko.ini"_s;
}

QString AppContext::winIniPath() const
{
    return settings.programDir + u"RiWin.ini"_s;
}

bool AppContext::ReadIni(const QString& section, const QString& key, QString* value) const
{
    TProfile infoIni;
    infoIni.setIniFileName(iniPath());
    infoIni.setAction(TProfile::paRead);
    infoIni.setCategory(section);
    infoIni.setKeyName(key);
    // Execute's result decides whether the value is found, and only then is it copied out.
    const bool found = infoIni.Execute();
    if (found && value) // the caller's own default stays when nothing was found
        *value = infoIni.DataString();
    return found;
}

void AppContext::WriteIni(const QString& section, const QString& key, const QString& value)
{
    TProfile infoIni;
    infoIni.setIniFileName(iniPath());
    infoIni.setAction(TProfile::paWrite);
    infoIni.setCategory(section);
    infoIni.setKeyName(key);
    infoIni.setDataString(value);
    // When no handler is set, a failed write is silently ignored.
    if (!infoIni.Execute() && onIniWriteFailed)
        onIniWriteFailed();
}
