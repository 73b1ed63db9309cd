#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The base of the program's own errors (EDatabaseError, SmtpException, EMailRunError): a plain
// text for the user and, where the layer has them, a code. what() gives the text in UTF-8.
class ETavolinError : public std::exception
{
public:
    explicit ETavolinError(const QString& message, int code = 0);

    // The plain text shown to the user.
    const QString& message() const { return m_message; }
    // The layer's own code; 0 when it has none.
    int code() const { return m_code; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
    int m_code;
};

// The user's text of an error: message() of the program's own, what() of any other
// std::exception.
QString errorText(const std::exception& error);
// The same for a caught error of any kind: `unknown` for one that is no std::exception. *code
// (when given) gets the program's own code, else 0.
QString errorText(const std::exception_ptr& error, const QString& unknown, int* code = nullptr);

// An error caught where it may not travel on: inside a call that Qt's own code makes (a view
// asking a model for rows, a slot of a table's signal). It goes to the error sink, which the
// GUI sets to the general error report; with no sink set it is written as a warning. Never
// throws.
using ErrorSink = void (*)(const std::exception_ptr& error);
void setErrorSink(ErrorSink sink);
void reportToErrorSink(const std::exception_ptr& error) noexcept;
