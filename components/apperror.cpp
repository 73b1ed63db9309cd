/*
 * Defines the program's own error base and turns any caught error into text for the user. A single
 * process-wide sink pointer, set by setErrorSink and read atomically, receives the errors handed
 * to reportToErrorSink. Those are errors from places where an exception may not travel on. Without
 * a sink, such an error is only logged.
 */
#include "components/apperror.h"

#include <QtGlobal>

#include <atomic>

namespace {
std::atomic<ErrorSink> g_sink{nullptr};
}

ETavolinError::ETavolinError(const QString& message, int code)
    : m_message(message), m_utf8(message.toUtf8()), m_code(code)
{
}

QString errorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const ETavolinError*>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

QString errorText(const std::exception_ptr& error, const QString& unknown, int* code)
{
    // Reset first, so that every path except the program's own errors leaves 0.
    if (code)
        *code = 0;
    try {
        // Rethrowing is how the stored error's type is found; the catch clauses are tried from
        // most to least specific.
        std::rethrow_exception(error);
    } catch (const ETavolinError& e) {
        if (code)
            *code = e.code();
        return e.message();
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return unknown;
    }
}

void setErrorSink(ErrorSink sink)
{
    g_sink = sink;
}

void reportToErrorSink(const std::exception_ptr& error) noexcept
{
    try {
        // Loaded once into a local, so the sink that is called is the same one that was tested.
        if (const ErrorSink sink = g_sink.load()) {
            sink(error);
            return;
        }
        qWarning("%s", qUtf8Printable(errorText(error, QStringLiteral("Unknown error."))));
    } catch (...) {
        // A sink that throws has nowhere left to report to.
    }
}
