#pragma once

#include <QKeyCombination>
#include <QList>

class QWidget;

// The control of a window that an Alt+letter stands for: a button or check box whose caption,
// a label whose buddy, or a tab page whose title carries that letter after "&". Only visible,
// enabled controls count, as only they could be reached by the user: a control on a page not
// shown is never one.
struct MnemonicTarget
{
    QWidget* widget = nullptr;
    int tab = -1; // the page's index when widget is a tab bar

    explicit operator bool() const { return widget != nullptr; }
};

// Every control of `window` (in creation order) that `key` (Alt+letter) stands for.
QList<MnemonicTarget> findMnemonics(QWidget* window, QKeyCombination key);

// Does what the control's accelerator does: clicks the button or check box, shows the page,
// or puts the focus into the label's buddy.
void activateMnemonic(const MnemonicTarget& target);

// One press of Alt+letter over the controls that carry the letter, as the desktop does it: a
// letter of one control activates it; a letter that several share clicks none of them, so a close
// or delete button is never pressed by accident, and each press moves the focus to the next of
// them (after the one holding the focus, else the first; a page among them is shown).
void pressMnemonic(const QList<MnemonicTarget>& targets);
