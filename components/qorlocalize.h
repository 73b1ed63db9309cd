#pragma once

#include "components/hinttext.h"
#include "components/qorlocalizecore.h"

class QWidget;

// A window's translation component, QorLo. Create it with the window as owner, then in the
// window's creation, before it is shown:
//
//   m_qorLo = new TQorLocalize(this);
//   m_qorLo->Setup(context.db, context.settings.language);
//   m_qorLo->TranslateForm();
//   ...
//   AppMessageBox(m_qorLo->GetText("Gen.C01", "Tietuetta päivitetty muualta!"), ...);
//
// TranslateForm walks the window's objects in creation order (children depth first) and
// translates, by kind, the texts of those with an objectName ("qt_" internals are skipped):
//   QLabel, QAction, QMenu, QPushButton, QToolButton, QCheckBox   caption, hint
//   TRadioGroup                                                   caption, hint, Items_n
//   QLineEdit                                                     hint
//   QTabWidget          hint, then per page (objectName = page name) caption and hint
//   TLookUpDlg          FormCaption, RGCaption, Headers_n, RGNameList_n
// Keys: window objectName + "." + component + ".Caption" / ".Hint" / ".Items_" + n, the tab
// page's "window.notebook.page.Caption", and "window.Title" for the window caption, which a
// row replaces even when it is not in use. Hints are whole "short|long" texts: give widgets
// their hint with setHint() (components/hinttext.h) so the translated text splits again; a tab
// page keeps its hint in its "hint" property and shows the short part as its tab's tool tip.
// An error on one component is ignored and the next one is handled.
class TQorLocalize : public TQorLocalizeCore
{
    Q_OBJECT

public:
    explicit TQorLocalize(QWidget* owner);

    // Translates the owning window (nothing when the owner is not a widget).
    void TranslateForm();

    // Call after the window's components are set up: runs TranslateForm when RunOnLoad is on.
    void Loaded();
};
