#pragma once

#include <QtGlobal>

// Value types of the SMTP client. The enumerator names and numbers are part of the client's
// interface: the request numbers are what OnRequestDone reports and what the sender compares.

enum TSmtpState
{
    smtpReady,           // idle; a new request may start
    smtpDnsLookup,       // host name look-up running
    smtpConnecting,      // TCP connection being made
    smtpConnected,       // greeting accepted, before the request completes
    smtpInternalReady,   // between two steps, lines or recipients; a new step may start
    smtpWaitingBanner,   // connected, waiting for the 220 greeting
    smtpWaitingResponse, // a command was sent, waiting for its reply
    smtpAbort,           // being aborted
};

enum TSmtpRequest : quint8
{
    smtpConnect = 0,
    smtpHelo = 1,
    smtpMailFrom = 2,
    smtpVrfy = 3,
    smtpRcptTo = 4,
    smtpData = 5,
    smtpQuit = 6,
    smtpRset = 7,
    smtpOpen = 8, // Connect + Helo (Connect + Ehlo + Auth with authentication)
    smtpMail = 9, // MailFrom + RcptTo + Data
    smtpEhlo = 10,
    smtpAuth = 11,
};

enum TSmtpAuthType
{
    smtpAuthNone,
    smtpAuthPlain,
    smtpAuthLogin,
    smtpAuthCramMD5,
    smtpAuthCramSha1,
    smtpAuthNtlm,
    smtpAuthAutoSelect,
};

// How the connection is protected. None is plain SMTP with HELO; StartTls upgrades after the
// first EHLO (RFC 3207); Tls encrypts from the first byte (submission over TLS).
enum TSmtpSecurity
{
    smtpSecurityNone,
    smtpSecurityStartTls,
    smtpSecurityTls,
};

enum TSmtpPriority
{
    smtpPriorityNone,
    smtpPriorityHighest,
    smtpPriorityHigh,
    smtpPriorityNormal,
    smtpPriorityLow,
    smtpPriorityLowest,
};

// Only smtpToSocket is implemented; the other modes are accepted and behave like it.
enum TSmtpSendMode
{
    smtpToSocket,
    smtpToStream,
    smtpCopyToStream
};

enum TSmtpDefaultEncoding
{
    smtpEnc7bit,
    smtpEnc8bit,
    smtpEncQuotedPrintable,
    smtpEncBase64
};

enum TSmtpContentType
{
    smtpHtml,
    smtpPlainText
};

// Kept for the settings' sake: Linux has no share modes; attachments are opened read-only.
enum TSmtpShareMode
{
    smtpShareCompat,
    smtpShareExclusive,
    smtpShareDenyWrite,
    smtpShareDenyRead,
    smtpShareDenyNone,
};

// What OnRcptToError decides for a refused recipient that is not the last one.
enum TSmtpRcptToErrorAction
{
    smtpRcptAbort = 0, // end the request with the refusal code
    smtpRcptRetry = 1, // send the refused recipient again
    smtpRcptSkip = 2,  // go on with the next recipient (the default without a handler)
};

// Error numbers the client reports besides SMTP reply codes. A socket failure is never 0:
// where the system has an errno value for it, that value is used (111 for a refused
// connection, 110 for a time-out, 113 for an unreachable host, ...); the conditions below
// have no errno and get these numbers.
namespace SmtpErrors {
constexpr int ConnectionClosed = 10004; // the connection ended while a request was running
constexpr int HostNotFound = 11001;     // the name service does not know the host
constexpr int LookupFailed = 11002;     // the host look-up failed for another reason
constexpr int BadPort = 11010;          // Port is neither a number nor a known tcp service
constexpr int SocketFailure = 11020;    // the socket layer gave no more precise reason
// The message could not be finished during DATA (an attachment that cannot be opened or read,
// an error while producing a body line): the connection was dropped without the final ".", so
// the server discards the part it got.
constexpr int MessageAbandoned = 11030;
// StartTls or Tls could not be had: STARTTLS not offered or refused, the handshake failed, or the
// server's certificate or host name did not verify. Nothing was sent without encryption.
constexpr int TlsFailed = 11040;
// An error of the client's own (a hook or an event handler raised one, e.g. a sender that could
// not write its records): not the server's answer, so never in the range of reply codes. The
// request ended there; the reason is in LastResponse.
constexpr int ClientFault = 11050;
// The server did not answer in time (greeting, a command, a data block or the final "."); the
// connection was dropped. The errno value of a time-out.
constexpr int ReplyTimeout = 110;
} // namespace SmtpErrors
