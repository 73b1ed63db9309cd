#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The one error type of the SMTP client: misuse (not ready, not connected, already connected,
// an empty recipient list, a missing attachment file, an unsafe address). Message text only;
// nothing is sent and no completion follows once it is raised.
class SmtpException : public std::exception
{
public:
    explicit SmtpException(const QString& message) : m_message(message), m_utf8(message.toUtf8()) {}

    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
