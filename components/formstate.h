#pragma once

#include "config/winstate.h"

#include <QString>

class QMdiSubWindow;

// Keeps a child window's position and show state in "RiWin.ini" between runs: the section is the
// window's class name (TMdiCUpdAsi, TMdiCEMail). Restore while the window is created, before it
// is shown; save when it closes. TMdiChild does both for windows that ask for it.
class TFormState
{
public:
    // The show state to open the window with; moves (and for a sizeable window resizes) the
    // sub-window when the stored values pass the restore rules, else leaves it as designed.
    // *placed tells whether the stored position was applied.
    static WinState::Show restore(QMdiSubWindow* sub, const QString& iniPath,
                                  const QString& section, bool sizeable, bool* placed = nullptr);
    // Writes all five keys. The window is closing: a maximized or minimized one is put back to
    // normal (without painting) to learn its normal bounds. False when the file was not written.
    static bool save(QMdiSubWindow* sub, const QString& iniPath, const QString& section);

    static int pixelsPerInch(const QMdiSubWindow* sub);
};
