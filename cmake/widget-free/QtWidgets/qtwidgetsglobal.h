#pragma once
// Placed first on the include path of the widget-free libraries: any QtWidgets header pulls
// this one in, so a widget include there stops the build instead of creeping in.
#error "widget headers are not allowed in a widget-free library"
