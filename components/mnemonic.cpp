#include "components/mnemonic.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QLabel>
#include <QTabBar>
#include <QWidget>

namespace {

bool reachable(const QWidget* w)
{
    return w->isVisible() && w->isEnabled();
}

bool carries(const QString& caption, const QKeySequence& key)
{
    return !caption.isEmpty() && QKeySequence::mnemonic(caption) == key;
}

} // namespace

MnemonicTarget findMnemonic(QWidget* window, QKeyCombination key)
{
    const QKeySequence wanted(key);
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (!reachable(w))
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (carries(button->text(), wanted))
                return {.widget = button};
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            QWidget* buddy = label->buddy();
            if (buddy && reachable(buddy) && carries(label->text(), wanted))
                return {.widget = label};
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->isTabEnabled(i) && tabs->isTabVisible(i) &&
                    carries(tabs->tabText(i), wanted))
                    return {.widget = tabs, .tab = i};
            }
        }
    }
    return {};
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
