#pragma once

#include "smtp/mimecompose.h"
#include "smtp/smtpexception.h"
#include "smtp/smtpreply.h"
#include "smtp/smtptypes.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QDateTime>
#include <QHostInfo>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <random>

class QSslError;
class QSslSocket;
class QTimer;

// What became of one RcptName entry in the last Mail.
struct SmtpRcptResult
{
    enum Outcome
    {
        NotSent,  // left out (unsafe address), never reached, or the message was not accepted
        Accepted, // the server took the recipient and accepted the message
        Refused,  // the server refused the recipient
        // The message's final "." was written and the connection ended before its reply: the
        // server may or may not have taken the message.
        Uncertain,
    };
    QString entry;   // the RcptName entry
    QString address; // the address of RCPT TO (for a left-out entry, the text that was refused)
    Outcome outcome = NotSent;
    int code = 0;  // Refused: the reply code; NotSent: Mail's error code (0 when left out, the
                   // limit reply's code when a recipient limit kept it for a further message)
    QString reply; // Refused: the server's reply line; NotSent: why (the error or the reply that
                   // stopped the message, or why the address was left out)    // Never offered to
                   // the server: the address cannot be sent (checkAddress).
    bool leftOut = false;
};

// The SMTP protocol machine over one TCP connection, event-driven on the UI thread.
//
// Every operation returns at once. Its end is reported later by OnRequestDone, always from a
// queued call (never from inside the socket event that ended it), so the handler may start the
// next request. Everything sent and received goes to OnDisplay, one line at a time: "> " + what
// was sent (commands and every message line), "< " + every reply line. Message lines are
// reported only while OnDisplay has a receiver. Socket errors are not displayed; their text is
// in LastResponse and ErrorMessage ("500 <reason> (socket error #<n>)").
//
// Use for one message:
//   set Host (and Port: a number or a service name, "smtp" = 25), SignOn, FromName, RcptName,
//   the Hdr... values and MailMessage (TSmtpCli: EmailFiles); connect OnDisplay and
//   OnRequestDone, then
//   Open()  -> OnRequestDone(smtpOpen = 8, e)   connect, greeting, HELO
//   Mail()  -> OnRequestDone(smtpMail = 9, e)   MAIL FROM, one RCPT TO per recipient, DATA
//   Quit()  -> OnRequestDone(smtpQuit = 6, 0)   QUIT; at once with 0 when not connected
// A client serves one request at a time and any number of messages in a row (each Open makes a
// new connection).
//
// ErrorCode of OnRequestDone: 0 success; the code of the refusing reply (550, 554, ...; a reply
// without a number counts as 20600); 10004 the connection ended during the request; a socket
// error number (the errno value, 111 for a refused connection, or one of SmtpErrors, never 0);
// 11030 (SmtpErrors::MessageAbandoned) the message could not be finished and the connection
// was dropped before the final "." (the reason is displayed and in LastResponse); 11040
// (SmtpErrors::TlsFailed) StartTls/Tls could not be had (the reason is displayed); 110
// (SmtpErrors::ReplyTimeout) the server did not answer in time and the connection was dropped;
// 11050 (SmtpErrors::ClientFault) an error of the client's own, such as a hook that raised (see
// LastResponse); 426 aborted; 500 an error the client made up (see LastResponse).
//
// Security (None by default) decides how Open greets: None connects in the clear and sends
// HELO; StartTls sends EHLO, STARTTLS, and EHLO again over TLS; Tls encrypts from the start
// and sends EHLO. With StartTls or Tls the certificate is verified against the system's roots
// plus CaFile and must name Host (the name the user gave, also sent as SNI, never the address
// it resolved to); a server that sends anything after its 220 to STARTTLS, before the
// handshake, is dropped (SmtpErrors::TlsFailed) and nothing more is sent; a refused EHLO ends
// Open (no HELO), and AutoSelect picks AUTH PLAIN, else LOGIN. A password is never sent in the
// clear: Open with AuthType set and Security None raises SmtpException before connecting.
//
// Every wait has a limit (greeting, MAIL, RCPT and other commands 5 min, DATA 2 min, each data
// block 3 min, the final "." 10 min), multiplied by TimeoutScale.
//
// With StartTls or Tls and a server offering PIPELINING, Mail sends MAIL FROM and every RCPT TO
// at once and matches the replies to them in order; the results are those of the dialogue
// without pipelining (OnRcptToError may skip or abort, not retry).
//
// With SplitOnRcptLimit a recipient limit reply to RCPT TO (IsRcptLimitReply) means "too many
// recipients for this message" (RFC 5321 4.5.3.1.10): the envelope ends there, the message goes
// to the recipients accepted so far, and that recipient and the ones after it stay NotSent with
// the limit reply's code, for a further message. Pipelined, every RCPT TO has gone out already:
// only the recipients given the limit reply are kept, and one the server accepted is in the
// envelope. Any other 4xx (such as "452 4.2.2", mailbox full) refuses that one recipient.
//
// A refused recipient other than the last is skipped unless OnRcptToError decides otherwise;
// a refused last recipient ends Mail with its code before DATA. A recipient whose address
// cannot be sent (checkAddress: a control character, "<", ">" or a character outside ASCII)
// is left out with a display line naming it; the rest are sent. Mail ends with 500 when no
// recipient is left. RcptResults() tells, after Mail, what became of every entry.
//
// Misuse raises SmtpException before anything is sent, and no completion follows: "SMTP
// component not ready" (a request is running), "SMTP component not connected", "SMTP component
// already connected", "RcptName list is empty", and "Invalid e-mail address ..." for a sender
// that cannot be sent (checked by Open, before connecting, and again by Mail).
//
// This class writes the header; TSmtpCli adds the MIME body with attachments.
class TCustomSmtpClient : public QObject
{
    Q_OBJECT

public:
    // Hooks that may change what is sent. Each is optional.
    using HeaderLineHook = std::function<void(TCustomSmtpClient* sender, QString& msg)>;
    using ProcessHeaderHook = std::function<void(TCustomSmtpClient* sender, QStringList& hdrLines)>;
    // Asked for body line lineNum (from 1); sets msgLine (at most maxLen characters) and leaves
    // more true, or sets more false when the body has ended.
    using GetDataHook = std::function<void(TCustomSmtpClient* sender, int lineNum, QString& msgLine,
                                           int maxLen, bool& more)>;
    // A recipient other than the last was refused with errorCode; action decides what follows.
    using RcptToErrorHook = std::function<void(TCustomSmtpClient* sender, int errorCode,
                                               int rcptNameIdx, TSmtpRcptToErrorAction& action)>;
    // After the reply to the RCPT TO of entry rcptNameIdx; RcptResults() holds what it said.
    using RcptDoneHook = std::function<void(TCustomSmtpClient* sender, int rcptNameIdx)>;
    // Just before the final "." of a message is written: a sender that keeps records marks the
    // message as in flight.
    using BeforeFinalDotHook = std::function<void(TCustomSmtpClient* sender)>;
    // The clock of Date, the boundary and the Message-ID (tests fix it).
    using Clock = std::function<QDateTime()>;

    explicit TCustomSmtpClient(QObject* parent = nullptr);
    ~TCustomSmtpClient() override;

    // --- Settings ---------------------------------------------------------------------------
    QString Host() const { return m_host; }
    void setHost(const QString& value) { m_host = value; }
    // A port number or a tcp service name; "smtp" is port 25.
    QString Port() const { return m_port; }
    void setPort(const QString& value) { m_port = value; }
    // Local address to bind; "0.0.0.0" (or empty) leaves the choice to the system.
    QString LocalAddr() const { return m_localAddr; }
    void setLocalAddr(const QString& value) { m_localAddr = value; }
    // Name sent with HELO/EHLO (blanks become "_"); empty: the local host name.
    QString SignOn() const { return m_signOn; }
    void setSignOn(const QString& value) { m_signOn = value; }
    QString Username() const { return m_username; }
    void setUsername(const QString& value) { m_username = value; }
    QString Password() const { return m_password; }
    void setPassword(const QString& value) { m_password = value; }
    TSmtpAuthType AuthType() const { return m_authType; }
    void setAuthType(TSmtpAuthType value) { m_authType = value; }
    TSmtpSecurity Security() const { return m_security; }
    void setSecurity(TSmtpSecurity value) { m_security = value; }
    // PEM file of extra trusted roots; empty: the system's roots only.
    QString CaFile() const { return m_caFile; }
    void setCaFile(const QString& value) { m_caFile = value; }
    // Multiplies every reply time-out (tests make them short).
    double TimeoutScale() const { return m_timeoutScale; }
    void setTimeoutScale(double value) { m_timeoutScale = value > 0 ? value : 1.0; }
    // A recipient limit reply to RCPT TO ends the envelope instead of refusing (see above).
    bool SplitOnRcptLimit() const { return m_splitOnRcptLimit; }
    void setSplitOnRcptLimit(bool value) { m_splitOnRcptLimit = value; }
    bool ConfirmReceipt() const { return m_confirmReceipt; }
    void setConfirmReceipt(bool value) { m_confirmReceipt = value; }
    // Envelope sender; the address is taken out of it (parseAddress).
    QString FromName() const { return m_fromName; }
    void setFromName(const QString& value) { m_fromName = value; }
    // Envelope recipients, one address text per entry.
    const QStringList& RcptName() const { return m_rcptName; }
    void setRcptName(const QStringList& value) { m_rcptName = value; }
    const QStringList& MailMessage() const { return m_mailMessage; }
    void setMailMessage(const QStringList& value) { m_mailMessage = value; }
    QString HdrFrom() const { return m_hdrFrom; }
    void setHdrFrom(const QString& value) { m_hdrFrom = value; }
    QString HdrTo() const { return m_hdrTo; }
    void setHdrTo(const QString& value) { m_hdrTo = value; }
    QString HdrCc() const { return m_hdrCc; }
    void setHdrCc(const QString& value) { m_hdrCc = value; }
    QString HdrReplyTo() const { return m_hdrReplyTo; }
    void setHdrReplyTo(const QString& value) { m_hdrReplyTo = value; }
    QString HdrReturnPath() const { return m_hdrReturnPath; }
    void setHdrReturnPath(const QString& value) { m_hdrReturnPath = value; }
    QString HdrSubject() const { return m_hdrSubject; }
    void setHdrSubject(const QString& value) { m_hdrSubject = value; }
    QString HdrSender() const { return m_hdrSender; }
    void setHdrSender(const QString& value) { m_hdrSender = value; }
    TSmtpPriority HdrPriority() const { return m_hdrPriority; }
    void setHdrPriority(TSmtpPriority value) { m_hdrPriority = value; }
    // The charset asked for; a message holding a character this charset's encoder cannot
    // write goes out as "utf-8" instead (mime::TextCharset::choose).
    QString CharSet() const { return m_charSet; }
    void setCharSet(const QString& value) { m_charSet = value; }
    TSmtpSendMode SendMode() const { return m_sendMode; }
    void setSendMode(TSmtpSendMode value) { m_sendMode = value; }
    TSmtpDefaultEncoding DefaultEncoding() const { return m_defaultEncoding; }
    void setDefaultEncoding(TSmtpDefaultEncoding value) { m_defaultEncoding = value; }
    bool Allow8bitChars() const { return m_allow8bitChars; }
    void setAllow8bitChars(bool value) { m_allow8bitChars = value; }
    bool FoldHeaders() const { return m_foldHeaders; }
    void setFoldHeaders(bool value) { m_foldHeaders = value; }
    bool WrapMessageText() const { return m_wrapMessageText; }
    void setWrapMessageText(bool value) { m_wrapMessageText = value; }
    TSmtpContentType ContentType() const { return m_contentType; }
    void setContentType(TSmtpContentType value) { m_contentType = value; }
    bool OwnHeaders() const { return m_ownHeaders; }
    void setOwnHeaders(bool value) { m_ownHeaders = value; }
    TSmtpShareMode ShareMode() const { return m_shareMode; }
    void setShareMode(TSmtpShareMode value) { m_shareMode = value; }

    // --- State ------------------------------------------------------------------------------
    TSmtpState State() const { return m_state; }
    bool Connected() const { return m_connected; }
    // The request being served (or last served).
    TSmtpRequest RequestType() const { return m_requestType; }
    // The first refused reply line of the current request.
    QString ErrorMessage() const { return m_errorMessage; }
    // The last reply line, or an error text made by the client ("500 ...").
    QString LastResponse() const { return m_lastResponse; }
    int StatusCode() const { return m_statusCode; }
    // Mechanisms named in the EHLO reply.
    const QStringList& AuthTypesSupported() const { return m_authTypesSupported; }
    // Keywords of the last EHLO reply (upper case, the first word of each line).
    const QStringList& Extensions() const { return m_extensions; }
    // True while the connection is encrypted.
    bool Encrypted() const;
    // The local part and host of the last Message-ID written.
    QString MessageIdValue() const { return m_messageId; }
    // One result per RcptName entry of the last Mail, in RcptName order; final once Mail has
    // completed (also when it was aborted).
    const QList<SmtpRcptResult>& RcptResults() const { return m_rcptResults; }

    // --- Hooks ------------------------------------------------------------------------------
    void setOnHeaderLine(HeaderLineHook hook) { m_onHeaderLine = std::move(hook); }
    void setOnProcessHeader(ProcessHeaderHook hook) { m_onProcessHeader = std::move(hook); }
    void setOnGetData(GetDataHook hook) { m_onGetData = std::move(hook); }
    void setOnRcptToError(RcptToErrorHook hook) { m_onRcptToError = std::move(hook); }
    void setOnRcptDone(RcptDoneHook hook) { m_onRcptDone = std::move(hook); }
    void setOnBeforeFinalDot(BeforeFinalDotHook hook) { m_onBeforeFinalDot = std::move(hook); }
    // A reply that says "too many recipients": 452 without an enhanced code, or any 4xx with
    // the enhanced code 4.5.3.
    static bool IsRcptLimitReply(int code, const QString& line);
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Seeds the Message-ID's random groups (seeded from the system at creation).
    void setRandomSeed(quint32 seed) { m_random.seed(seed); }

    // --- Requests (each returns at once; see the class comment) ------------------------------
    virtual void Connect();
    virtual void Helo();
    virtual void Ehlo();
    virtual void Auth();
    virtual void Vrfy();
    virtual void MailFrom();
    virtual void RcptTo();
    virtual void Data();
    virtual void Quit();
    virtual void Rset();
    virtual void Abort();
    virtual void Open();
    virtual void Mail();

signals:
    void OnDisplay(const QString& Msg);
    void OnRequestDone(TSmtpRequest RqType, quint16 ErrorCode);
    void OnCommand(const QString& Msg);
    void OnResponse(const QString& Msg);
    void OnSessionConnected(int Error);
    void OnSessionClosed(int Error);
    void OnStateChange(TSmtpState State);

protected:
    // The steps of Open and Mail, in the order they are taken.
    enum Step : quint16
    {
        StepConnect = 1 << 0,
        StepHelo = 1 << 1,
        StepEhlo = 1 << 2,
        StepAuth = 1 << 3,
        StepVrfy = 1 << 4,
        StepMailFrom = 1 << 5,
        StepRcptTo = 1 << 6,
        StepData = 1 << 7,
        StepQuit = 1 << 8,
    };
    using Continuation = void (TCustomSmtpClient::*)();

    // Triggers: each fires its event; subclasses override to add behaviour.
    virtual void TriggerDisplay(const QString& msg);
    virtual void TriggerCommand(const QString& msg);
    virtual void TriggerResponse(const QString& msg);
    virtual void TriggerRequestDone(int error);
    virtual void TriggerStateChange();
    virtual void TriggerSessionConnected(int error);
    virtual void TriggerSessionClosed(int error);
    virtual void TriggerHeaderLine(QString& line);
    virtual void TriggerProcessHeader(QStringList& hdrLines);
    // Produces body lines with PutBodyLine / PutBodyBytes as the socket drains; returns false
    // once the body has ended. The base class asks OnGetData one line at a time.
    virtual bool TriggerGetData();
    // Fixes the per-message values (charset, text encoding) before the header is built.
    virtual void PrepareMessage();
    // Texts besides the headers and MailMessage that decide the message's charset.
    virtual QStringList CharsetTexts() const { return {}; }

    // Sends a command expecting one of okCodes; `next` runs after the final reply instead of
    // completing the request (it looks at the request result itself).
    // `shown` replaces the command in OnDisplay and OnCommand (secrets of AUTH).
    void SendCommand(TSmtpRequest request, const QString& cmd, std::initializer_list<int> okCodes,
                     Continuation next = nullptr, const QString& shown = {});
    void CheckReady() const;
    void CheckConnected() const;
    void RequestDone(int error);
    void SetState(TSmtpState state);

    // Gives up the message being sent: displays the reason, drops the connection without the
    // final "." (so the server keeps nothing of it) and completes the running request with
    // SmtpErrors::MessageAbandoned. A body producer calls it and then reports no more data.
    void AbandonMessage(const QString& reason);

    // Queues one message line: reported as "> " + line, encoded in the message's charset,
    // dot-stuffed, CR LF appended. A line of more than 998 octets goes on in the next line
    // (never inside a character), so nothing is lost and no line is too long for SMTP.
    void PutBodyLine(const QString& line);
    // Queues one header line: as PutBodyLine, but a line of more than 998 octets is folded at
    // its blanks.
    void PutHeaderLine(const QString& line);
    // Queues one line already in wire form (ASCII, no CR LF), e.g. Base64.
    void PutBodyBytes(QByteArrayView line);
    // Queues many ASCII lines at once, each ending in CR LF, none starting with ".".
    void PutBodyBlock(const QByteArray& lines);
    // True while the output chunk has room for more lines.
    bool WantsMoreData() const;
    bool DisplayWanted() const;

    // Per-message values, fixed by PrepareMessage.
    const mime::TextCharset& MessageCharset() const { return m_messageCharset; }
    TSmtpDefaultEncoding TextEncoding() const { return m_textEncoding; }
    static QString EncodingName(TSmtpDefaultEncoding encoding);
    QString TextContentType() const;
    QDateTime Now() const;
    QString LocalHostName() const;

    int m_lineNum = 0; // number of the next body line asked from OnGetData
    GetDataHook m_onGetData;

private:
    void BuildHeaderLines();
    QString HeaderValue(const QString& name, const QString& value, bool address) const;
    void NextHighLevelStep();
    void StartHighLevel(TSmtpRequest request, quint16 steps);
    void RunStep(Step step);
    void CheckSender() const;
    void ResetRcptResults();
    void FinishRcptResults(int error);
    QString HeloName() const;

    // Socket events.
    void LookupDone(const QHostInfo& info);
    void SocketConnected();
    void SocketError(QAbstractSocket::SocketError error);
    void SocketDisconnected();
    void SocketReadyRead();
    void SocketBytesWritten();
    void ProcessLine(const QByteArray& raw);
    void HandleGreeting(const QString& line);
    void HandleReply(const QString& line);
    // Runs an event handler; an error it raises ends the running request with 500 instead of
    // passing through Qt's event loop.
    template <typename F> void Guard(F&& f);
    void FailRequest(const QString& text);
    void ConnectFailed(int error, const QString& description);
    // Drops the connection and ends the running request with `error`; `why` is displayed.
    void DropConnection(int error, const QString& why);
    void SocketEncrypted();
    void SocketSslErrors(const QList<QSslError>& errors);
    // Starts (or restarts) the reply timer for `minutes` of waiting.
    void ArmTimer(double minutes);
    void TimerExpired();
    void PrepareTls();

    // Continuations.
    void EhloNext();
    void StartTlsNext();
    void PipelinedMailNext();
    void PipelinedRcptNext();
    // Waits for the next reply of commands already sent (pipelining).
    void ExpectReply(TSmtpRequest request, std::initializer_list<int> okCodes, Continuation next);
    void SendRcpt();
    void RcptToNext();
    void DataNext();
    void AuthNext();
    void AuthLoginPassword();
    void AuthCram();
    void AuthFinal();
    void PumpData();
    void StartAuthMechanism(TSmtpAuthType mech);

    QSslSocket* m_socket = nullptr;
    QTimer* m_replyTimer = nullptr;
    double m_timerMinutes = 0;
    bool m_tlsPending = false; // STARTTLS accepted, handshake running
    QString m_tlsErrors;       // why the last certificate did not verify
    QStringList m_extensions;
    int m_pipelinedMailResult = 0;
    QString m_pipelinedMailReply;
    int m_pipelinedAbort = 0;
    int m_lookupId = -1;
    bool m_connected = false;
    TSmtpState m_state = smtpReady;
    TSmtpRequest m_requestType = smtpConnect;
    TSmtpRequest m_requestTypeOfCommand = smtpConnect; // the command in progress, also in Open/Mail
    bool m_requestDone = true;
    int m_statusCode = 0;
    int m_requestResult = 0;
    QList<int> m_okResponses;
    Continuation m_next = nullptr;
    bool m_highLevelFlag = false;
    quint16 m_fctSet = 0;
    Step m_fctPrv = StepConnect;
    int m_highLevelResult = 0;
    smtpreply::LineReader m_replyReader;
    QStringList m_headerLines;
    int m_lineIndex = 0;
    QStringList m_authTypesSupported;
    QList<SmtpRcptResult> m_rcptResults;
    QList<int> m_rcptToSend; // indexes of the entries that go into RCPT TO
    QList<bool> m_rcptTaken; // the server accepted the RCPT TO of the entry
    QList<bool> m_rcptKept;  // a recipient limit kept the entry for a further message
    // The final "." of the message in progress: not yet written, written, or answered.
    enum class FinalDot
    {
        None,
        Sent,
        Answered
    };
    FinalDot m_finalDot = FinalDot::None;
    // Ends the envelope at a recipient limit: the entry at position `from` of m_rcptToSend and
    // the ones after it are kept for a further message. True when some recipient was taken.
    bool KeepRestForLater(int from);
    // Pipelined: the limit reply of one entry keeps that entry alone for a further message.
    void KeepForLater(int index);
    int m_rcptKeptCode = 0; // the first limit reply's code of the pipelined envelope
    void RcptDone(int index);
    bool m_esmtp = false;
    TSmtpAuthType m_authCurrent = smtpAuthNone;
    QString m_messageId;
    QString m_errorMessage;
    QString m_lastResponse;

    // DATA in progress.
    enum class DataPhase
    {
        Idle,
        Headers,
        Body
    };
    DataPhase m_dataPhase = DataPhase::Idle;
    QByteArray m_out;
    mime::TextCharset m_messageCharset;
    TSmtpDefaultEncoding m_textEncoding = smtpEnc7bit;

    QString m_host;
    QString m_port = QStringLiteral("smtp");
    QString m_localAddr = QStringLiteral("0.0.0.0");
    QString m_signOn;
    QString m_username;
    QString m_password;
    TSmtpAuthType m_authType = smtpAuthNone;
    TSmtpSecurity m_security = smtpSecurityNone;
    QString m_caFile;
    double m_timeoutScale = 1.0;
    bool m_confirmReceipt = false;
    bool m_splitOnRcptLimit = false;
    QString m_fromName;
    QStringList m_rcptName;
    QStringList m_mailMessage;
    QString m_hdrFrom;
    QString m_hdrTo;
    QString m_hdrCc;
    QString m_hdrReplyTo;
    QString m_hdrReturnPath;
    QString m_hdrSubject;
    QString m_hdrSender;
    TSmtpPriority m_hdrPriority = smtpPriorityNone;
    QString m_charSet = QStringLiteral("iso-8859-1");
    TSmtpSendMode m_sendMode = smtpToSocket;
    TSmtpDefaultEncoding m_defaultEncoding = smtpEnc7bit;
    bool m_allow8bitChars = true;
    bool m_foldHeaders = false;
    bool m_wrapMessageText = false;
    TSmtpContentType m_contentType = smtpPlainText;
    bool m_ownHeaders = false;
    TSmtpShareMode m_shareMode = smtpShareDenyWrite;

    HeaderLineHook m_onHeaderLine;
    ProcessHeaderHook m_onProcessHeader;
    RcptToErrorHook m_onRcptToError;
    RcptDoneHook m_onRcptDone;
    BeforeFinalDotHook m_onBeforeFinalDot;
    Clock m_clock;
    std::mt19937 m_random;
};
