/*
 * Every message box passes through showMessageBox, which fills an empty caption with the
 * application name and then either hands the request to the installed hook or shows a modal box
 * over the active window. AppMessageBox wraps the text before that. ScopedMessageBoxHook swaps the
 * hook in and out, stack-wise.
 */
#include "components/appmessagebox.h"

#include "components/wraptext.h"

#include <QApplication>

namespace {
MessageBoxHook& currentHook()
{
    // A function-local static exists on first use, before any test installs a hook; an empty
    // std::function tests false, so the real box is shown.
    static MessageBoxHook hook;
    return hook;
}
} // namespace

QString applicationTitle()
{
    return QCoreApplication::applicationName();
}

QMessageBox::StandardButton showMessageBox(const QString& text, const QString& caption,
                                           QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons)
{
    MessageBoxRequest request{text, caption.isEmpty() ? applicationTitle() : caption, icon,
                              buttons};
    if (const MessageBoxHook& hook = currentHook())
        return hook(request);
    QMessageBox box(request.icon, request.caption, request.text, request.buttons,
                    QApplication::activeWindow());
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QMessageBox::StandardButton AppMessageBox(const QString& text, const QString& caption,
                                          QMessageBox::Icon icon,
                                          QMessageBox::StandardButtons buttons)
{
    return showMessageBox(wrapText(text, 50), caption, icon, buttons);
}

ScopedMessageBoxHook::ScopedMessageBoxHook(MessageBoxHook hook)
    : m_previous(std::exchange(currentHook(), std::move(hook)))
{
}

ScopedMessageBoxHook::~ScopedMessageBoxHook()
{
    currentHook() = std::move(m_previous);
}
