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

// A quoted display name may hold \" and \\, which stand for " and \.
SmtpAddress parseAddress(const QString& text);

// Empty when the address can go into a MAIL FROM or RCPT TO command; otherwise the reason it
// cannot. CR, LF, any other control character, "<" and ">" would let the text change the
// command or smuggle another one, so they are refused; so is a character outside ASCII, which
// a server without SMTPUTF8 cannot take.
QString addressProblem(const QString& address);

// The one check of an address text before it is used for sending: the client's FromName and
// RcptName entries, the e-mail window and list imports go through it. A control character
// anywhere in the text is refused rather than parsed around. An empty address passes only for
// the sender (the null reverse-path).
struct AddressCheck
{
    QString address; // the address taken out of the text (the whole text when it was refused
                     // before parsing)
    QString problem; // empty: the address can be sent
    bool ok() const { return problem.isEmpty(); }
};
enum class AddressRole
{
    Sender,
    Recipient
};
AddressCheck checkAddress(const QString& text, AddressRole role);

// True when the address, kept on its own (a list member), is read as the same address when it
// is sent: false for one holding a blank or starting with a quote, which reading splits.
bool readsBackAlone(const QString& address);

// The address with control characters shown as \xNN, for error texts.
QString printableAddress(const QString& address);
