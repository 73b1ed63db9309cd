// Compiled like a widget-free library: the QtGui include below must stop the build.
#include <QtGui/QColor>

QColor guiProbe()
{
    return {};
}
