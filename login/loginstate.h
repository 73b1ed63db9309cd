#pragma once

#include <QString>

// Who is logged in, held for the whole run.
struct LoginState
{
    // Up to 30: the configured User at start, then each login attempt's id. Only proposed in the
    // login dialog and remembered in "Rimelko.ini"; it grants nothing.
    QString userId;
    // Whoever logged in last with success; rights, authorship and ranges follow these three.
    // A failed attempt empties them, so nobody holds rights until the next success.
    QString loggedInUserId;
    QString fullName; // up to 50
    bool admin = false;
};
