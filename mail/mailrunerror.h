#pragma once

#include "components/apperror.h"

// An error of the send run itself, outside the data layer and the SMTP client: a log file
// that cannot be written. Message text only, shown by the caller's error report.
class EMailRunError : public ETavolinError
{
public:
    explicit EMailRunError(const QString& message) : ETavolinError(message) {}
};
