#pragma once

#include <QKeyCombination>

class QWidget;

// The control of a window that an Alt+letter stands for: a button or check box whose caption,
// a label whose buddy, or a tab page whose title carries that letter after "&". Only visible,
// enabled controls count, as only they could be reached by the user.
struct MnemonicTarget
{
    QWidget* widget = nullptr;
    int tab = -1; // the page's index when widget is a tab bar

    explicit operator bool() const { return widget != nullptr; }
};

// The first control of `window` (in creation order) that `key` (Alt+letter) stands for.
MnemonicTarget findMnemonic(QWidget* window, QKeyCombination key);

// Does what the control's accelerator does: clicks the button or check box, shows the page,
// or puts the focus into the label's buddy.
void activateMnemonic(const MnemonicTarget& target);
