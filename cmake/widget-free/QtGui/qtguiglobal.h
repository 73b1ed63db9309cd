#pragma once
// Placed first on the include path of the widget-free libraries: any QtGui header pulls this one
// in, so painting, fonts or colours there stop the build instead of creeping in.
#error "GUI headers are not allowed in a widget-free library"
