#pragma once

#include <QString>

// Version resource of the program, compiled in from the build.
namespace buildinfo {
QString fileVersion(); // "3.0.2.0"
QString legalNotice();
QString fileDescription(); // "Sähköpostiviestien lähetys."
} // namespace buildinfo
