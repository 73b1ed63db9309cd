#pragma once

#include <QString>

#include <utility>

// The general error report. Every handler of every window runs through guarded() (or is
// connected through guard()), so an exception never passes through Qt's own code: it ends the
// handler and reaches reportCurrentException(). With UseErrorLog "YES" a report (time, error
// text, backtrace) is written into the log directory and a short message names the file;
// otherwise a message box shows the error's text with the application title as caption.
// Either way the program goes on. Errors the widget-free layers catch inside Qt's own calls
// (reportToErrorSink, components/apperror.h) come here too. Message boxes go through
// showMessageBox, so tests answer them with a ScopedMessageBoxHook (components/appmessagebox.h).

// Start-up step: the log directory the reports go to, and whether reports are written.
void configureErrorReport(const QString& logDir, bool writeReports);
bool errorReportActive();
QString errorReportDir();

// Reports the exception being handled; call it only inside a catch block. Never throws.
void reportCurrentException() noexcept;
// Reports an error that is not an exception. Never throws.
void reportError(const QString& errorText) noexcept;

// The path of the last report file written, empty when none (for tests and the message).
QString lastErrorReportFile();

// Runs a handler; whatever it throws is reported. True when the handler ran to its end.
template <typename Handler> bool guarded(Handler&& handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
        return true;
    } catch (...) {
        reportCurrentException();
        return false;
    }
}

// A slot for connect() that runs a member function through guarded():
//   connect(BBtnTalleta, &QPushButton::clicked, this, guard(this, &TMdiCUpdAsi::BBtnTalletaClick));
template <typename Object, typename... Args>
auto guard(Object* object, void (Object::*method)(Args...))
{
    return [object, method](Args... args) { guarded([&] { (object->*method)(args...); }); };
}
