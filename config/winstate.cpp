/*
 * Reads, writes and interprets the state of one window kept in an ini section. read lays whatever
 * keys are present over the defaults of a WinState. capture builds one from a live window's
 * geometry, and write stores it back in a single IniFile call. planWinRestore turns stored values
 * into a widget-free plan that the GUI applies while it creates the window.
 */
#include "config/winstate.h"

#include "config/inifile.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Returns true and sets *out only when the key exists, is non-empty and parses as an integer;
// otherwise *out keeps its default, so "abc" or an empty value leave, for example, flags at 0.
bool readInt(const IniFile& ini, const QString& section, const char* key, int* out)
{
    QString v;
    if (!ini.value(section, QLatin1String(key), &v) || v.isEmpty())
        return false;
    bool ok = false;
    const int n = v.toInt(&ok);
    if (ok)
        *out = n;
    return ok;
}

} // namespace

WinState WinState::read(const QString& path, const QString& section)
{
    WinState w;
    IniFile ini;
    // A file that cannot be loaded or does not exist gives the all-default state, whose false
    // hasNormalPos makes planWinRestore restore nothing.
    if (!ini.load(path) || !ini.exists())
        return w;
    readInt(ini, section, "Flags", &w.flags);
    readInt(ini, section, "ShowCmd", &w.showCmd);
    w.hasPixelsPerInch = readInt(ini, section, "PixelsPerInch", &w.pixelsPerInch);
    readInt(ini, section, "Color", &w.color);
    QString pos;
    if (ini.value(section, u"NormalPos"_s, &pos)) {
        const QStringList parts = pos.split(u',');
        int v[4] = {};
        // Only exactly four comma-separated integers, spaces allowed, are taken: " 10, 20,110,220"
        // gives left 10, top 20, right 110, bottom 220; "10,20,110" or an empty value leave
        // hasNormalPos false.
        bool ok = parts.size() == 4;
        for (int i = 0; ok && i < 4; ++i)
            v[i] = parts.at(i).trimmed().toInt(&ok);
        if (ok) {
            w.hasNormalPos = true;
            w.left = v[0];
            w.top = v[1];
            w.right = v[2];
            w.bottom = v[3];
        }
    }
    return w;
}

bool WinState::write(const QString& path, const QString& section, const WinState& values,
                     QString* error)
{
    const QString pos =
        u"%1,%2,%3,%4"_s.arg(values.left).arg(values.top).arg(values.right).arg(values.bottom);
    // NormalPos and PixelsPerInch are written from the fields even when hasNormalPos or
    // hasPixelsPerInch is false.
    return IniFile::writeValues(path, section,
                                {{u"Flags"_s, QString::number(values.flags)},
                                 {u"ShowCmd"_s, QString::number(values.showCmd)},
                                 {u"NormalPos"_s, pos},
                                 {u"PixelsPerInch"_s, QString::number(values.pixelsPerInch)},
                                 {u"Color"_s, QString::number(values.color)}},
                                error);
}

WinState WinState::capture(const QRect& normalBounds, Show show, int pixelsPerInch, int color)
{
    WinState w;
    w.showCmd = show == Minimized   ? SwShowMinimized
                : show == Maximized ? SwShowMaximized
                                    : SwShowNormal;
    w.flags = show == Minimized ? WpfSetMinPosition : 0;
    w.hasNormalPos = true;
    w.left = normalBounds.left();
    w.top = normalBounds.top();
    // QRect::right() is left+width-1, so the exclusive right is built from the width: left 10 and
    // width 100 give right 110.
    w.right = normalBounds.left() + normalBounds.width();
    w.bottom = normalBounds.top() + normalBounds.height();
    w.hasPixelsPerInch = true;
    w.pixelsPerInch = pixelsPerInch;
    w.color = color;
    return w;
}

WinRestorePlan planWinRestore(const WinState& stored, int currentPixelsPerInch, bool sizeable)
{
    WinRestorePlan plan;
    if (stored.hasPixelsPerInch && stored.pixelsPerInch != currentPixelsPerInch)
        return plan;
    if (!stored.hasNormalPos)
        return plan;
    plan.restore = true;
    // A zero or inverted width, such as NormalPos "0,0,0,0", still restores the show state but
    // leaves position and size alone.
    if (stored.left < stored.right) {
        plan.applyPosition = true;
        plan.position = QPoint(stored.left, stored.top);
        plan.applySize = sizeable;
        if (sizeable)
            plan.size = QSize(stored.right - stored.left, stored.bottom - stored.top);
    }
    switch (stored.showCmd) {
    case WinState::SwShowMinimized:
    case WinState::SwMinimize:
        plan.show = WinState::Minimized;
        break;
    case WinState::SwShowMaximized:
        plan.show = WinState::Maximized;
        break;
    default:
        plan.show = WinState::Normal;
    }
    return plan;
}
