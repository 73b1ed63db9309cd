/*
 * Base widget for child windows: it places itself in an MDI sub-window, restores and saves its
 * geometry through TFormState under a section name, routes Return and Enter to a button and calls
 * FormActivate whenever the window becomes active. setWindowStateSection, setCentred and
 * setSubWindowFlags take effect only when set before showInArea, which reads them once.
 * m_subWindow is a QPointer, so it turns null once the self-deleting sub-window is gone;
 * closeChild then closes the widget itself, and closeEvent saves nothing.
 */
#include "components/mdichild.h"

#include "components/formstate.h"
#include "config/appcontext.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

TMdiChild::TMdiChild(AppContext& context, QWidget* parent)
    : QWidget(parent), m_context(context),
      m_subWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
}

QMdiSubWindow* TMdiChild::subWindow() const
{
    return m_subWindow;
}

void TMdiChild::setDefaultButton(QPushButton* button)
{
    m_defaultButton = button;
}

QPushButton* TMdiChild::defaultButton() const
{
    return m_defaultButton;
}

QPushButton* TMdiChild::defaultButtonFor(QWidget* focus) const
{
    Q_UNUSED(focus)
    return m_defaultButton;
}

void TMdiChild::setWindowStateSection(const QString& section, bool sizeable)
{
    m_stateSection = section;
    m_stateSizeable = sizeable;
}

QMdiSubWindow* TMdiChild::showInArea(QMdiArea* area)
{
    auto* sub = new QMdiSubWindow(nullptr, m_subWindowFlags);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWidget(this);
    sub->setWindowIcon(windowIcon());
    area->addSubWindow(sub, m_subWindowFlags);
    m_subWindow = sub;
    // Only the change into the active state calls FormActivate; other state changes of an already
    // active window, such as maximizing, do not.
    connect(sub, &QMdiSubWindow::windowStateChanged, this,
            [this](Qt::WindowStates before, Qt::WindowStates now) {
                if ((now & Qt::WindowActive) && !(before & Qt::WindowActive))
                    FormActivate();
            });
    // Sized before the state is restored or the window centred, so the centring below uses the
    // real size.
    sub->adjustSize();

    WinState::Show show = WinState::Normal;
    bool placed = false;
    if (!m_stateSection.isEmpty()) {
        show = TFormState::restore(sub, m_context.winIniPath(), m_stateSection, m_stateSizeable,
                                   &placed);
    }
    if (!placed && m_centred) {
        // Centre of the viewport, clamped at 0: a 300x200 window in an 800x600 viewport goes to
        // (250, 200); a window larger than the viewport starts at the top left corner.
        const QRect room = area->viewport()->rect();
        sub->move(qMax(0, room.center().x() - sub->width() / 2),
                  qMax(0, room.center().y() - sub->height() / 2));
    }
    if (show == WinState::Minimized)
        sub->showMinimized();
    else if (show == WinState::Maximized)
        sub->showMaximized();
    else
        sub->show();
    area->setActiveSubWindow(sub);
    return sub;
}

void TMdiChild::closeChild()
{
    // With a listener the opener decides alone; nothing is closed here.
    if (isSignalConnected(QMetaMethod::fromSignal(&TMdiChild::closeRequested))) {
        emit closeRequested();
        return;
    }
    if (m_subWindow)
        m_subWindow->close();
    else
        close();
}

bool TMdiChild::focusLeftFor(const QEvent* event, const QWidget* field) const
{
    if (event->type() != QEvent::FocusOut)
        return false;
    const auto reason = static_cast<const QFocusEvent*>(event)->reason();
    const QWidget* next = QApplication::focusWidget();
    // True only for a focus move inside this window to a control that is neither the field nor
    // within it; focus taken by another window or a popup, or a null focus widget, gives false.
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && next &&
           next != field && !field->isAncestorOf(next) && isAncestorOf(next);
}

void TMdiChild::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keypad Enter carries KeypadModifier, which is masked out; Return with Shift, Ctrl or Alt
    // goes on to QWidget unhandled.
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    QWidget* focus = focusWidget();
    // Multi-line editors accept Return themselves; this only guards read-only ones.
    if (qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QTextEdit*>(focus)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A disabled focused button falls through to the default button.
    if (auto* button = qobject_cast<QPushButton*>(focus); button && button->isEnabled()) {
        button->click();
        event->accept();
        return;
    }
    QPushButton* target = defaultButtonFor(focus);
    // A hidden or disabled target leaves the key to QWidget, so nothing is clicked.
    if (target && target->isEnabled() && target->isVisible()) {
        target->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TMdiChild::changeEvent(QEvent* event)
{
    // A window tested on its own, outside an MDI area, is activated as a top-level window.
    if (event->type() == QEvent::ActivationChange && !m_subWindow && isWindow() && isActiveWindow())
        FormActivate();
    QWidget::changeEvent(event);
}

void TMdiChild::closeEvent(QCloseEvent* event)
{
    // A close already rejected by an override that ran first saves nothing.
    if (event->isAccepted() && m_subWindow && !m_stateSection.isEmpty())
        TFormState::save(m_subWindow, m_context.winIniPath(), m_stateSection);
    QWidget::closeEvent(event);
}
