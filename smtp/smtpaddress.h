#pragma once

#include <QString>

// A mail address text split into the display name and the address, the way FromName and
// every RcptName entry are read:
//   "Matti" <matti@x.fi>  ->  Matti, matti@x.fi
//   matti@x.fi            ->  "", matti@x.fi
//   Matti <matti@x.fi>    ->  Matti, matti@x.fi
struct SmtpAddress
{
    QString name;
    QString address;
};

SmtpAddress parseAddress(const QString& text);

// Empty when the address can go into a MAIL FROM or RCPT TO command; otherwise the reason it
// cannot. CR, LF, any other control character, "<" and ">" would let the text change the
// command or smuggle another one, so they are refused.
QString addressProblem(const QString& address);

// The address with control characters shown as \xNN, for error texts.
QString printableAddress(const QString& address);
