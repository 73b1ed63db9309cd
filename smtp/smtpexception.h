#pragma once

#include "components/apperror.h"

// The one error type of the SMTP client: misuse (not ready, not connected, already connected,
// an empty recipient list, a missing attachment file, an unsafe address). Message text only;
// nothing is sent and no completion follows once it is raised.
class SmtpException : public ETavolinError
{
public:
    explicit SmtpException(const QString& message) : ETavolinError(message) {}
};
