#pragma once

#include <QString>
#include <QStringList>

// Version resource of the program, compiled in from the build.
namespace buildinfo {
QString fileVersion(); // "3.0.2.0"
QString legalNotice();
QString fileDescription(); // "Sähköpostiviestien lähetys."
// The bin folders of the install prefixes this build is for (see config/programdir.h).
QStringList installBinDirs();
} // namespace buildinfo
