#pragma once

#include <QString>

// Who is logged in, held for the whole run.
struct LoginState
{
    QString userId;   // up to 30: the configured User at start, then each login attempt's id
    QString fullName; // up to 50, set by a successful login
    bool admin = false;
};
