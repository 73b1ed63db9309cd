#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// An error of the send run itself, outside the data layer and the SMTP client: a log file
// that cannot be written. Message text only, shown by the caller's error report.
class EMailRunError : public std::exception
{
public:
    explicit EMailRunError(const QString& message) : m_message(message), m_utf8(message.toUtf8()) {}

    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The text of an error that ended a send step: the message of the data layer's, the SMTP
// client's or the run's own error, what() of any other std::exception, and `unknown` for
// anything else.
QString DescribeMailError(const std::exception_ptr& error, const QString& unknown);
