/*
 * Connects a child window to WinState: restore reads the stored section and lets planWinRestore
 * decide what applies at the current screen's DPI. It then moves or resizes the sub-window to
 * match. save captures the normal geometry, the show state and the background colour, then writes
 * them back.
 */
#include "components/formstate.h"

#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QScreen>

int TFormState::pixelsPerInch(const QMdiSubWindow* sub)
{
    const QScreen* screen = sub ? sub->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // The sub-window's screen comes first, then the primary screen, and 96 when there is no screen
    // at all.
    return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

WinState::Show TFormState::restore(QMdiSubWindow* sub, const QString& iniPath,
                                   const QString& section, bool sizeable, bool* placed)
{
    if (placed)
        *placed = false;
    const WinState stored = WinState::read(iniPath, section);
    const WinRestorePlan plan = planWinRestore(stored, pixelsPerInch(sub), sizeable);
    if (!plan.restore)
        return WinState::Normal;
    // The size is applied only together with the position; a plan with a size but no position
    // changes nothing.
    if (plan.applyPosition) {
        sub->move(plan.position);
        if (placed)
            *placed = true;
        if (plan.applySize)
            sub->resize(plan.size);
    }
    return plan.show;
}

bool TFormState::save(QMdiSubWindow* sub, const QString& iniPath, const QString& section)
{
    WinState::Show show = WinState::Normal;
    if (sub->isMinimized())
        show = WinState::Minimized;
    else if (sub->isMaximized())
        show = WinState::Maximized;
    if (show != WinState::Normal) {
        const bool updates = sub->updatesEnabled();
        sub->setUpdatesEnabled(false);
        sub->showNormal();
        sub->setUpdatesEnabled(updates);
    }
    const QColor c = sub->widget() ? sub->widget()->palette().color(QPalette::Window)
                                   : sub->palette().color(QPalette::Window);
    // Stored as the family's colour number: red in the low byte, blue in the high one.
    const int color = c.red() | (c.green() << 8) | (c.blue() << 16);
    const WinState values = WinState::capture(sub->geometry(), show, pixelsPerInch(sub), color);
    return WinState::write(iniPath, section, values);
}
