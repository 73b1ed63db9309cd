#pragma once

#include <QRect>
#include <QString>

// The window-state file "RiWin.ini": one section per window class (TMdiCUpdAsi, TMdiCEMail)
// with the keys Flags, ShowCmd, NormalPos ("%d,%d,%d,%d": left, top, right, bottom),
// PixelsPerInch and Color. Widget-free: the GUI applies the plan to its windows.
struct WinState
{
    enum Show
    {
        Normal,
        Minimized,
        Maximized
    };

    // Show states as stored.
    static constexpr int SwShowNormal = 1;
    static constexpr int SwShowMinimized = 2;
    static constexpr int SwShowMaximized = 3;
    static constexpr int SwMinimize = 6;
    // Flag of a minimized window: restore it to its minimized position.
    static constexpr int WpfSetMinPosition = 1;

    int flags = 0;
    int showCmd = SwShowNormal;
    bool hasNormalPos = false;
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
    bool hasPixelsPerInch = false;
    int pixelsPerInch = 0;
    int color = 0;

    // The values of `section`; missing or malformed keys leave the defaults above
    // (a NormalPos that is not four whole numbers counts as missing).
    static WinState read(const QString& path, const QString& section);
    // Writes all five keys in one replacement of the file; false with *error on failure.
    static bool write(const QString& path, const QString& section, const WinState& values,
                      QString* error = nullptr);

    // What a window saves on close: its normal bounds, its show state, the screen's pixels per
    // inch and its colour. A minimized window gets the minimized-position flag.
    static WinState capture(const QRect& normalBounds, Show show, int pixelsPerInch, int color);
};

// What a window does with stored values while it is created.
struct WinRestorePlan
{
    bool restore = false;       // false: leave the window as designed
    bool applyPosition = false; // move to position (and size, when applySize)
    QPoint position;
    bool applySize = false; // only for sizeable windows
    QSize size;
    WinState::Show show = WinState::Normal;
};

// The restore rules: a different PixelsPerInch (when stored) -> nothing; NormalPos missing ->
// nothing; the bounds only when left < right, the size only for a sizeable window; then the
// show state: 2 or 6 minimized, 3 maximized, anything else normal.
WinRestorePlan planWinRestore(const WinState& stored, int currentPixelsPerInch, bool sizeable);
