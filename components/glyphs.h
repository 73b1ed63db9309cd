#pragma once

#include <QIcon>

// The program's own small pictures, drawn at run time; the program icon is the installed SVG,
// compiled in as a resource.
namespace glyphs {
QIcon programIcon(); // the program icon: main window, About
QIcon customers();   // toolbar: customer register
QIcon mail();        // toolbar: e-mail sending
QIcon about();       // toolbar: About
QIcon exit();        // toolbar: close the program
} // namespace glyphs
