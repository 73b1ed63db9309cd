#pragma once

#include <QPointer>
#include <QWidget>

class AppContext;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;

// Base of every child window (customer, code tables, users, parameters, e-mail, About).
//
// - showInArea() puts the window into a new sub-window of an MDI area that frees itself when
//   closed, places it (centred, or where "RiWin.ini" says), shows it and makes it active.
// - closeChild() is what a window's own close button calls: it asks whoever opened the window
//   (closeRequested; the main window closes its active child) and, when nobody listens, simply
//   closes, so a window can be tested without the main window.
// - Record windows keep a current default button (setDefaultButton): Return or Enter pressed
//   anywhere in the window clicks it (or the button of the window's part holding the focus,
//   defaultButtonFor), except in a multi-line editor (which takes the key itself)
//   and on a focused push button (which is clicked instead, as on any desktop).
// - FormActivate() runs each time the window becomes the active one.
class TMdiChild : public QWidget
{
    Q_OBJECT

public:
    explicit TMdiChild(AppContext& context, QWidget* parent = nullptr);

    AppContext& context() const { return m_context; }

    QMdiSubWindow* showInArea(QMdiArea* area);
    QMdiSubWindow* subWindow() const;

    void closeChild();

    void setDefaultButton(QPushButton* button);
    QPushButton* defaultButton() const;

signals:
    // The window's own close button was pressed; the opener decides how the window goes.
    void closeRequested();

protected:
    // Window look inside the MDI area; the default has every caption-bar button.
    void setSubWindowFlags(Qt::WindowFlags flags) { m_subWindowFlags = flags; }
    // Open centred in the MDI area (when no stored state places the window).
    void setCentred(bool centred) { m_centred = centred; }
    // Restore and save the window state in "RiWin.ini" under `section` (the class name).
    void setWindowStateSection(const QString& section, bool sizeable = false);

    virtual void FormActivate() {}
    // The button Return or Enter presses with `focus` in the window: the default button,
    // unless a part of the window has a button of its own for its fields (none: nullptr).
    virtual QPushButton* defaultButtonFor(QWidget* focus) const;

    // Whether `event` is the focus leaving `field` for another control of this window: what
    // runs a field's exit handler. Not when the window itself loses the focus (a dialog,
    // another window) or a drop-down opens.
    bool focusLeftFor(const QEvent* event, const QWidget* field) const;

    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Saves the window state when the close goes ahead. A window that overrides closeEvent
    // decides first and calls this at its end.
    void closeEvent(QCloseEvent* event) override;

private:
    AppContext& m_context;
    QPointer<QMdiSubWindow> m_subWindow;
    QPointer<QPushButton> m_defaultButton;
    Qt::WindowFlags m_subWindowFlags;
    bool m_centred = false;
    QString m_stateSection;
    bool m_stateSizeable = false;
};
