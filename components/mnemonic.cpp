/*
 * Finds the controls of a window that an Alt+letter stands for and acts on them. findMnemonics
 * collects every reachable button, label with a reachable buddy and tab page whose caption carries
 * that mnemonic; pressMnemonic either activates the single one or moves the focus through several,
 * using holdsFocus to find where the cycle stands.
 */
#include "components/mnemonic.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QTabBar>
#include <QWidget>

namespace {

bool reachable(const QWidget* w)
{
    // isVisible is false when any ancestor is hidden, so controls on a page not shown drop out.
    return w->isVisible() && w->isEnabled();
}

bool carries(const QString& caption, const QKeySequence& key)
{
    // QKeySequence::mnemonic gives the Alt+letter sequence for the letter after "&", and an empty
    // sequence when the caption has none.
    return !caption.isEmpty() && QKeySequence::mnemonic(caption) == key;
}

} // namespace

QList<MnemonicTarget> findMnemonics(QWidget* window, QKeyCombination key)
{
    const QKeySequence wanted(key);
    QList<MnemonicTarget> found;
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (!reachable(w))
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (carries(button->text(), wanted))
                found.append({.widget = button});
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            QWidget* buddy = label->buddy();
            if (buddy && reachable(buddy) && carries(label->text(), wanted))
                found.append({.widget = label});
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->isTabEnabled(i) && tabs->isTabVisible(i) &&
                    carries(tabs->tabText(i), wanted))
                    found.append({.widget = tabs, .tab = i});
            }
        }
    }
    return found;
}

void activateMnemonic(const MnemonicTarget& target)
{
    if (auto* button = qobject_cast<QAbstractButton*>(target.widget))
        button->click();
    else if (auto* label = qobject_cast<QLabel*>(target.widget))
        label->buddy()->setFocus(Qt::ShortcutFocusReason);
    else if (auto* tabs = qobject_cast<QTabBar*>(target.widget))
        tabs->setCurrentIndex(target.tab);
}

namespace {

// The control that takes the focus for `target`, and whether it holds it now.
QWidget* focusTarget(const MnemonicTarget& target)
{
    if (auto* label = qobject_cast<QLabel*>(target.widget))
        return label->buddy();
    return target.widget;
}

bool holdsFocus(const MnemonicTarget& target)
{
    const QWidget* focus = QApplication::focusWidget();
    const QWidget* own = focusTarget(target);
    if (!focus || !own || (focus != own && !own->isAncestorOf(focus)))
        return false;
    auto* tabs = qobject_cast<QTabBar*>(target.widget);
    // For a tab bar the focus alone is not enough: the target's own page must be the current one,
    // since every tab of one bar shares the same widget.
    return !tabs || tabs->currentIndex() == target.tab;
}

} // namespace

void pressMnemonic(const QList<MnemonicTarget>& targets)
{
    if (targets.isEmpty())
        return;
    if (targets.size() == 1) {
        activateMnemonic(targets.constFirst());
        return;
    }
    qsizetype next = 0;
    // Starts after the target holding the focus, wrapping round: with three targets and the third
    // focused, the first is next; with none focused, the first.
    for (qsizetype i = 0; i < targets.size(); ++i) {
        if (holdsFocus(targets.at(i))) {
            next = (i + 1) % targets.size();
            break;
        }
    }
    const MnemonicTarget& target = targets.at(next);
    // Shared letters never click: a tab page is shown and the control only receives the focus.
    if (auto* tabs = qobject_cast<QTabBar*>(target.widget))
        tabs->setCurrentIndex(target.tab);
    if (QWidget* focus = focusTarget(target))
        focus->setFocus(Qt::ShortcutFocusReason);
}
