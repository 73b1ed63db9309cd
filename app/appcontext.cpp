#include "app/appcontext.h"

QString AppContext::iniPath() const
{
    return settings.programDir + QStringLiteral("Rimelko.ini");
}

QString AppContext::winIniPath() const
{
    return settings.programDir + QStringLiteral("RiWin.ini");
}

// ReadIni and WriteIni live with the ini code (config/).
