#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <utility>

// Every message box of the program goes through showMessageBox, so one test hook answers them
// all and GUI tests never wait for a person.
struct MessageBoxRequest
{
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
};

using MessageBoxHook = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;

// The caption a message box gets when none is given: the application's title.
QString applicationTitle();

// A modal message box over the active window; the button the user chose (Escape or the close
// icon give the escape button of the box). An empty caption gives the application title.
QMessageBox::StandardButton showMessageBox(const QString& text, const QString& caption,
                                           QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons);

// The message box of the customer register's text helpers: the text wrapped into lines of at
// most 50 characters (wrapText), the caption the given one or the application title.
QMessageBox::StandardButton AppMessageBox(const QString& text, const QString& caption = QString(),
                                          QMessageBox::Icon icon = QMessageBox::Information,
                                          QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Test hook: while one is installed, message boxes are not shown; the hook gets what would have
// been shown (text already wrapped, caption resolved) and its return value is the answer.
// Hooks nest: the destructor puts back the one that was there before.
class ScopedMessageBoxHook
{
public:
    explicit ScopedMessageBoxHook(MessageBoxHook hook);
    ~ScopedMessageBoxHook();
    ScopedMessageBoxHook(const ScopedMessageBoxHook&) = delete;
    ScopedMessageBoxHook& operator=(const ScopedMessageBoxHook&) = delete;

private:
    MessageBoxHook m_previous;
};
