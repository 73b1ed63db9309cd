// Compiled like a widget-free library: the QtWidgets include below must stop the build.
#include <QtWidgets/QWidget>

QWidget* widgetProbe()
{
    return nullptr;
}
