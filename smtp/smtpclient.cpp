/*
 * Drives an SMTP session over a QSslSocket as an event-driven state machine. Each command is
 * written together with its accepted reply codes and an optional continuation; the reply handler
 * then calls that continuation or ends the request. Open and Mail are bit sets of steps run one at
 * a time by NextHighLevelStep, and each step is a low-level request whose end re-enters the
 * sequence through RequestDone. The message body is pumped in chunks as the socket drains: headers
 * first, then lines from TriggerGetData. Every signal handler runs inside Guard, and completion
 * reaches the sender through a queued OnRequestDone.
 */
#include "smtp/smtpclient.h"

#include "smtp/smtpaddress.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QMetaMethod>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTimer>

#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// The output is handed to the socket in chunks of this size, and the socket is kept filled up
// to the high-water mark, so a large message costs one event-loop turn per chunk, not per line.
constexpr qsizetype kChunk = qsizetype(256) * 1024;
// PumpData stops filling while the socket holds this much unsent (1 MiB, four chunks), and
// bytesWritten resumes it.
constexpr qint64 kHighWater = qint64(1024) * 1024;
// SendCommand and ExpectReply drop accepted reply codes beyond this many.
constexpr int kMaxOkCodes = 16;

// Reply limits in minutes (RFC 5321 section 4.5.3.2).
constexpr double kGreetingMinutes = 5;
constexpr double kCommandMinutes = 5;
constexpr double kDataMinutes = 2;
// Re-armed after each written body chunk, so a long transfer times out only when the socket stalls
// between chunks.
constexpr double kBlockMinutes = 3;
constexpr double kFinalDotMinutes = 10;

QString notReady()
{
    return u"SMTP component not ready"_s;
}

QString notConnected()
{
    return u"SMTP component not connected"_s;
}

// Qt counts a refused connection as 0; the errno value keeps every failure non-zero.
int socketErrorNumber(QAbstractSocket::SocketError error)
{
    // HostNotFound and SocketFailure are the client's own SmtpErrors codes; the rest are POSIX
    // errno values.
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError:
        return ECONNRESET;
    case QAbstractSocket::HostNotFoundError:
        return SmtpErrors::HostNotFound;
    case QAbstractSocket::SocketAccessError:
        return EACCES;
    case QAbstractSocket::SocketResourceError:
        return ENOBUFS;
    case QAbstractSocket::SocketTimeoutError:
        return ETIMEDOUT;
    case QAbstractSocket::NetworkError:
        return ENETUNREACH;
    case QAbstractSocket::AddressInUseError:
        return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return EADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return EOPNOTSUPP;
    case QAbstractSocket::TemporaryError:
        return EAGAIN;
    default:
        return SmtpErrors::SocketFailure;
    }
}

// A port number, or a tcp service name looked up in the system's service list.
quint16 resolvePort(const QString& port)
{
    // A number is accepted only in 1 to 65535. A result of 0 means unknown, and LookupDone refuses
    // to connect on it: "25" gives 25, while "0" or "70000" give 0.
    const QString p = port.trimmed();
    bool isNumber = false;
    const uint n = p.toUInt(&isNumber);
    if (isNumber)
        return n > 0 && n <= 65535 ? quint16(n) : 0;
    if (p.isEmpty())
        return 0;
    const QByteArray name = p.toLatin1();
    servent entry{};
    servent* found = nullptr;
    // The reentrant lookup writes the entry's strings into this buffer; s_port is in network byte
    // order, hence ntohs.
    char buffer[1024];
    if (getservbyname_r(name.constData(), "tcp", &entry, buffer, sizeof buffer, &found) == 0 &&
        found)
        return ntohs(quint16(found->s_port));
    // Without a service list the two names a mail client meets still work.
    if (p.compare("smtp"_L1, Qt::CaseInsensitive) == 0)
        return 25;
    if (p.compare("submission"_L1, Qt::CaseInsensitive) == 0)
        return 587;
    return 0;
}

// Lines of a text that may hold CR LF, CR or LF.
QStringList physicalLines(const QString& text)
{
    // A text without line breaks comes back as one line. Otherwise "a\r\nb\rc\n" gives a, b, c and
    // a final empty line, since the last break also ends a line.
    if (!text.contains(u'\r') && !text.contains(u'\n'))
        return {text};
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            out.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    out.append(text.mid(start));
    return out;
}

} // namespace

TCustomSmtpClient::TCustomSmtpClient(QObject* parent)
    : QObject(parent), m_socket(new QSslSocket(this)), m_replyTimer(new QTimer(this)),
      m_random(QRandomGenerator::system()->generate())
{
    // Single-shot: each ArmTimer starts one wait, and a final reply or RequestDone stops it.
    m_replyTimer->setSingleShot(true);
    connect(m_replyTimer, &QTimer::timeout, this, [this] { Guard([this] { TimerExpired(); }); });
    connect(m_socket, &QSslSocket::encrypted, this,
            [this] { Guard([this] { SocketEncrypted(); }); });
    connect(m_socket, &QSslSocket::sslErrors, this,
            [this](const QList<QSslError>& e) { Guard([this, &e] { SocketSslErrors(e); }); });
    connect(m_socket, &QTcpSocket::connected, this,
            [this] { Guard([this] { SocketConnected(); }); });
    connect(m_socket, &QTcpSocket::disconnected, this,
            [this] { Guard([this] { SocketDisconnected(); }); });
    connect(m_socket, &QTcpSocket::readyRead, this,
            [this] { Guard([this] { SocketReadyRead(); }); });
    connect(m_socket, &QTcpSocket::bytesWritten, this,
            [this] { Guard([this] { SocketBytesWritten(); }); });
    connect(m_socket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { Guard([this, e] { SocketError(e); }); });
}

TCustomSmtpClient::~TCustomSmtpClient()
{
    // The lookup is cancelled and the socket is detached from this object before abort, so abort's
    // signals cannot reach the handlers of an object being destroyed.
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_socket->disconnect(this);
    m_socket->abort();
}

// Only std::exception is caught; the failure ends the current request with ClientFault through
// FailRequest instead of leaving the event handler.
template <typename F> void TCustomSmtpClient::Guard(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        FailRequest(errorText(e));
    }
}

// ---------------------------------------------------------------------------------------------
// Triggers

void TCustomSmtpClient::TriggerDisplay(const QString& msg)
{
    emit OnDisplay(msg);
}

void TCustomSmtpClient::TriggerCommand(const QString& msg)
{
    emit OnCommand(msg);
}

void TCustomSmtpClient::TriggerResponse(const QString& msg)
{
    // While an EHLO reply is read, each line after its four-character code prefix names an
    // extension. "250-SIZE 1000" records SIZE, and "250-AUTH=LOGIN" records AUTH. Keywords are
    // stored upper-case, once each.
    if (m_state == smtpWaitingResponse && m_requestTypeOfCommand == smtpEhlo && msg.size() > 4) {
        const QString rest = msg.mid(4);
        const QString keyword = rest.section(u' ', 0, 0).section(u'=', 0, 0).toUpper();
        if (!keyword.isEmpty() && !m_extensions.contains(keyword))
            m_extensions.append(keyword);
        // Mechanisms follow "AUTH " or "AUTH=": "250-AUTH PLAIN LOGIN" adds PLAIN and LOGIN to the
        // supported list, upper-cased.
        if (rest.startsWith("AUTH "_L1, Qt::CaseInsensitive) ||
            rest.startsWith("AUTH="_L1, Qt::CaseInsensitive)) {
            const QStringList names = rest.mid(5).split(u' ', Qt::SkipEmptyParts);
            for (const QString& n : names) {
                if (!m_authTypesSupported.contains(n.toUpper()))
                    m_authTypesSupported.append(n.toUpper());
            }
        }
    }
    emit OnResponse(msg);
}

void TCustomSmtpClient::TriggerRequestDone(int error)
{
    emit OnRequestDone(m_requestType, quint16(error));
}

void TCustomSmtpClient::TriggerStateChange()
{
    emit OnStateChange(m_state);
}

void TCustomSmtpClient::TriggerSessionConnected(int error)
{
    emit OnSessionConnected(error);
}

void TCustomSmtpClient::TriggerSessionClosed(int error)
{
    emit OnSessionClosed(error);
}

void TCustomSmtpClient::TriggerHeaderLine(QString& line)
{
    if (m_onHeaderLine)
        m_onHeaderLine(this, line);
}

void TCustomSmtpClient::TriggerProcessHeader(QStringList& hdrLines)
{
    if (m_onProcessHeader)
        m_onProcessHeader(this, hdrLines);
}

bool TCustomSmtpClient::TriggerGetData()
{
    // With no hook there is no body beyond the header. Each call asks the hook for the line
    // numbered m_lineNum; more == false ends the body, and the line given with it is not sent.
    if (!m_onGetData)
        return false;
    QString line;
    bool more = true;
    m_onGetData(this, m_lineNum, line, mime::MaxLineLength, more);
    if (!more)
        return false;
    ++m_lineNum;
    PutBodyLine(line);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Common machinery

void TCustomSmtpClient::SetState(TSmtpState state)
{
    // A repeated state emits nothing, so OnStateChange reports only changes.
    if (m_state == state)
        return;
    m_state = state;
    TriggerStateChange();
}

void TCustomSmtpClient::CheckReady() const
{
    // smtpInternalReady is the ready state between the steps or exchanges of one request; commands
    // accept either state.
    if (m_state != smtpReady && m_state != smtpInternalReady)
        throw SmtpException(notReady());
}

void TCustomSmtpClient::CheckConnected() const
{
    if (!m_connected)
        throw SmtpException(notConnected());
}

void TCustomSmtpClient::SendCommand(TSmtpRequest request, const QString& cmd,
                                    std::initializer_list<int> okCodes, Continuation next,
                                    const QString& shown)
{
    // Starts one command exchange: HandleReply compares the final reply's code with okCodes and
    // then calls next or ends the request. Outside a high-level request, the command's own request
    // type is what OnRequestDone reports; inside one, the high-level type stays.
    CheckReady();
    CheckConnected();
    if (!m_highLevelFlag)
        m_requestType = request;
    m_requestTypeOfCommand = request;
    m_okResponses = QList<int>(okCodes).mid(0, kMaxOkCodes);
    m_next = next;
    m_requestDone = false;
    SetState(smtpWaitingResponse);
    // Nothing from outside may end the command early and start another.
    QString line = cmd;
    line.remove(u'\r');
    line.remove(u'\n');
    const QString display = shown.isEmpty() ? line : shown;
    TriggerCommand(display);
    TriggerDisplay(u"> "_s + display);
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(line.toUtf8() + "\r\n");
    // The final "." of DATA waits 10 minutes, the DATA command 2 and every other command 5, all
    // scaled by m_timeoutScale.
    ArmTimer(request == smtpData ? (cmd == u"."_s ? kFinalDotMinutes : kDataMinutes)
                                 : kCommandMinutes);
}

void TCustomSmtpClient::ArmTimer(double minutes)
{
    m_timerMinutes = minutes;
    // m_timeoutScale stretches or shrinks every limit, and qMax keeps at least 1 ms: 5 minutes at
    // scale 0.001 gives 300 ms.
    m_replyTimer->start(qMax(1, qRound(minutes * 60000.0 * m_timeoutScale)));
}

void TCustomSmtpClient::TimerExpired()
{
    // A timer that fires after the connection has already ended is ignored.
    if (!m_connected)
        return;
    // The message shows the scaled wait, with one decimal place below 10 seconds: 5 minutes at
    // scale 0.001 reads "0.3".
    const double seconds = m_timerMinutes * 60.0 * m_timeoutScale;
    DropConnection(SmtpErrors::ReplyTimeout,
                   u"No reply from the server in %1 seconds; the connection was dropped"_s.arg(
                       seconds, 0, 'f', seconds < 10 ? 1 : 0));
}

bool TCustomSmtpClient::Encrypted() const
{
    return m_socket->isEncrypted();
}

void TCustomSmtpClient::DropConnection(int error, const QString& why)
{
    // Ends a live connection on the client's own decision (timeout, TLS failure, refused EHLO). It
    // clears queued output and the continuation, records why as a 500 reply text, aborts the
    // socket and ends the running request with error. m_errorMessage keeps the first error of the
    // request; m_lastResponse holds the latest.
    m_replyTimer->stop();
    TriggerDisplay(why);
    m_dataPhase = DataPhase::Idle;
    m_out.clear();
    m_next = nullptr;
    m_tlsPending = false;
    m_lastResponse = u"500 "_s + why;
    if (m_errorMessage.isEmpty())
        m_errorMessage = m_lastResponse;
    m_statusCode = 500;
    m_requestResult = error;
    const bool wasConnected = m_connected;
    m_connected = false;
    m_replyReader.clear();
    m_socket->abort();
    if (wasConnected)
        TriggerSessionClosed(error);
    // A request counts as running while a high-level sequence is active or the last low-level
    // request has not been reported; when none is running, the client only returns to ready.
    const bool running = m_highLevelFlag || !m_requestDone;
    m_highLevelFlag = false;
    m_fctSet = 0;
    if (running) {
        // m_requestDone is cleared so that RequestDone, which ignores a second call, does run for
        // this end.
        m_requestDone = false;
        RequestDone(error);
    } else {
        SetState(smtpReady);
    }
}

void TCustomSmtpClient::RequestDone(int error)
{
    // The first end of a request wins, and later calls return here.
    if (m_requestDone)
        return;
    m_requestDone = true;
    m_replyTimer->stop();
    // Inside Open or Mail a step's end moves on to the next step instead of being reported. The
    // state stays smtpAbort if Abort set it, so NextHighLevelStep sees it.
    if (m_highLevelFlag) {
        if (m_state != smtpAbort)
            SetState(smtpInternalReady);
        NextHighLevelStep();
        return;
    }
    SetState(smtpReady);
    // After Mail, recipients still without an outcome get one from error before the sender is
    // told.
    if (m_requestType == smtpMail)
        FinishRcptResults(error);
    // Never reported from inside the event that ended the request: the sender may start the
    // next request from its handler.
    QMetaObject::invokeMethod(
        this, [this, error] { TriggerRequestDone(error); }, Qt::QueuedConnection);
}

void TCustomSmtpClient::FailRequest(const QString& text)
{
    m_lastResponse = u"500 "_s + text;
    if (m_errorMessage.isEmpty())
        m_errorMessage = m_lastResponse;
    m_statusCode = 500;
    // Our own failure: a code no server reply has, so no one reads it as a refusal.
    m_requestResult = SmtpErrors::ClientFault;
    m_dataPhase = DataPhase::Idle;
    m_out.clear();
    // Same running rule as DropConnection, but the connection stays open: a thrown check fails the
    // request without ending the session.
    const bool running = m_highLevelFlag || !m_requestDone;
    m_highLevelFlag = false;
    m_fctSet = 0;
    m_next = nullptr;
    if (running) {
        m_requestDone = false;
        RequestDone(SmtpErrors::ClientFault);
    } else {
        SetState(smtpReady);
    }
}

bool TCustomSmtpClient::DisplayWanted() const
{
    // isSignalConnected lets the Put methods skip building a display text for each body line when
    // nobody listens.
    static const QMetaMethod display = QMetaMethod::fromSignal(&TCustomSmtpClient::OnDisplay);
    return isSignalConnected(display);
}

QDateTime TCustomSmtpClient::Now() const
{
    // m_clock, when set, replaces the system clock for Date, the boundary and the Message-ID.
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QString TCustomSmtpClient::LocalHostName() const
{
    const QString name = QHostInfo::localHostName();
    return name.isEmpty() ? u"localhost"_s : name;
}

QString TCustomSmtpClient::HeloName() const
{
    // Spaces become underscores, and characters below 0x20 and DEL are dropped: a sign-on "my
    // host" goes out as "my_host" and cannot break the command line.
    QString name = m_signOn.isEmpty() ? LocalHostName() : m_signOn;
    QString out;
    for (QChar c : name) {
        if (c == u' ')
            out += u'_';
        else if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            out += c;
    }
    return out;
}

void TCustomSmtpClient::CheckSender() const
{
    // Throws before anything is sent, showing the address with its control characters as \xNN.
    const AddressCheck check = checkAddress(m_fromName, AddressRole::Sender);
    if (!check.ok())
        throw SmtpException(u"Invalid e-mail address '%1' in FromName: %2"_s.arg(
            printableAddress(check.address), check.problem));
}

void TCustomSmtpClient::ResetRcptResults()
{
    // Rebuilds the per-recipient state from m_rcptName. m_rcptResults holds one entry per list
    // entry in order, m_rcptTaken and m_rcptKept run parallel to it, and m_rcptToSend lists the
    // indexes of the sendable entries: entries A, bad, C give m_rcptToSend {0, 2}.
    m_rcptResults.clear();
    m_rcptToSend.clear();
    m_rcptTaken.clear();
    m_rcptKept.clear();
    m_finalDot = FinalDot::None;
    for (const QString& entry : std::as_const(m_rcptName)) {
        const AddressCheck check = checkAddress(entry, AddressRole::Recipient);
        SmtpRcptResult r;
        r.entry = entry;
        r.address = check.address;
        if (check.ok()) {
            m_rcptToSend.append(int(m_rcptResults.size()));
        } else {
            // One address that cannot be sent must not keep the rest of the list from the
            // message: it is left out, and said so.
            r.address = printableAddress(check.address);
            r.leftOut = true;
            r.reply = u"Invalid e-mail address '%1': %2"_s.arg(r.address, check.problem);
            TriggerDisplay(u"Recipient left out: "_s + r.reply);
        }
        m_rcptResults.append(r);
        m_rcptTaken.append(false);
        m_rcptKept.append(false);
    }
}

bool TCustomSmtpClient::IsRcptLimitReply(int code, const QString& line)
{
    if (code < 400 || code > 499)
        return false;
    qsizetype end = 0;
    smtpreply::statusCode(line, end);
    static const QRegularExpression enhancedCode(uR"(^[\s-]*([245]\.\d{1,3}\.\d{1,3})(?:\s|$))"_s);
    const QRegularExpressionMatch m = enhancedCode.match(line.mid(end));
    if (!m.hasMatch())
        return code == 452;
    // "452 4.2.2" (mailbox full) and the like refuse that one recipient for now; only 4.5.3
    // says the message has too many.
    return m.captured(1) == u"4.5.3"_s;
}

// From position from of m_rcptToSend on, every recipient is kept for a later message (NotSent)
// with the limit reply. The first gets the reply as it is; later ones get a prefix saying they
// were not tried. Returns whether any earlier recipient was taken, which decides whether this
// message still goes on.
bool TCustomSmtpClient::KeepRestForLater(int from)
{
    const QString reply = m_lastResponse;
    const int code = m_requestResult;
    for (int k = from; k < m_rcptToSend.size(); ++k) {
        const int index = m_rcptToSend.at(k);
        SmtpRcptResult& r = m_rcptResults[index];
        m_rcptTaken[index] = false;
        m_rcptKept[index] = true;
        r.outcome = SmtpRcptResult::NotSent;
        r.code = code;
        r.reply = k == from ? reply : u"Not tried after the recipient limit: "_s + reply;
    }
    return m_rcptTaken.contains(true);
}

// The one-recipient form, used with pipelined replies, where recipients after a limit reply may
// still have been taken.
void TCustomSmtpClient::KeepForLater(int index)
{
    SmtpRcptResult& r = m_rcptResults[index];
    m_rcptTaken[index] = false;
    m_rcptKept[index] = true;
    r.outcome = SmtpRcptResult::NotSent;
    r.code = m_requestResult;
    r.reply = m_lastResponse;
}

void TCustomSmtpClient::RcptDone(int index)
{
    if (m_onRcptDone)
        m_onRcptDone(this, index);
}

// Settles each sendable recipient that is still NotSent and was not kept for later. It becomes
// Accepted when Mail succeeded and the server took it, and Uncertain when the final dot went out
// but its answer never came. Otherwise it keeps NotSent with the request's error code and reason.
void TCustomSmtpClient::FinishRcptResults(int error)
{
    // The reply (or the client's own "500 ..." text) that ended Mail; not the first refusal of
    // the request, which may be a skipped recipient's.
    QString why = error == SmtpErrors::ConnectionClosed
                      ? u"The connection was closed during the request"_s
                      : m_lastResponse;
    if (why.isEmpty())
        why = m_errorMessage;
    for (qsizetype i = 0; i < m_rcptResults.size(); ++i) {
        SmtpRcptResult& r = m_rcptResults[i];
        if (r.outcome != SmtpRcptResult::NotSent || !m_rcptToSend.contains(int(i)) ||
            m_rcptKept.at(i))
            continue;
        // Answered is not Sent: once the server has replied to the dot its reply decides, so
        // Uncertain covers only a lost answer.
        if (error != 0 && m_rcptTaken.at(i) && m_finalDot == FinalDot::Sent) {
            // The message was complete on the wire; only its answer is missing.
            r.outcome = SmtpRcptResult::Uncertain;
            r.code = error;
            r.reply = why;
        } else if (error == 0 && m_rcptTaken.at(i)) {
            r.outcome = SmtpRcptResult::Accepted;
            r.code = 0;
            r.reply = m_lastResponse;
        } else {
            r.code = error;
            r.reply = why;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// High-level requests

void TCustomSmtpClient::StartHighLevel(TSmtpRequest request, quint16 steps)
{
    // Resets the results of the previous request and runs the first step synchronously.
    m_requestType = request;
    m_highLevelFlag = true;
    m_requestResult = 0;
    m_highLevelResult = 0;
    m_lastResponse.clear();
    m_errorMessage.clear();
    m_fctSet = steps;
    // A step that throws (a failed check) leaves the client ready and rethrows to the caller of
    // Open or Mail; RequestDone is not called, so no OnRequestDone follows.
    try {
        NextHighLevelStep();
    } catch (...) {
        m_highLevelFlag = false;
        m_fctSet = 0;
        m_requestDone = true;
        SetState(smtpReady);
        throw;
    }
}

void TCustomSmtpClient::NextHighLevelStep()
{
    // Called once at the start and then from RequestDone after every step.
    if (m_state == smtpAbort) {
        m_highLevelFlag = false;
        m_fctSet = 0;
        m_errorMessage = u"426 Operation aborted."_s;
        m_requestDone = false;
        RequestDone(426);
        return;
    }
    // After a refused EHLO without security the sequence falls back to HELO alone. Any other
    // failure keeps its code as the request's result and leaves only QUIT, if QUIT was scheduled
    // and was not the failing step.
    if (m_requestResult != 0) {
        if (m_fctPrv == StepEhlo && m_security == smtpSecurityNone) {
            m_fctSet = StepHelo;
        } else {
            m_highLevelResult = m_requestResult;
            m_fctSet = ((m_fctSet & StepQuit) && m_fctPrv != StepQuit) ? quint16(StepQuit) : 0;
        }
    }
    if (m_fctSet == 0) {
        if (m_requestType == smtpOpen && m_highLevelResult != 0 && m_security != smtpSecurityNone &&
            m_connected) {
            // A Mail after a failed Open must not reach a server that did not get its TLS or
            // its AUTH.
            TriggerDisplay(u"Open failed; the connection is closed"_s);
            m_connected = false;
            m_socket->abort();
            TriggerSessionClosed(0);
        }
        m_highLevelFlag = false;
        m_requestDone = false;
        RequestDone(m_highLevelResult);
        return;
    }
    // Steps run in the order of their bits from StepConnect to StepQuit. Each step is removed from
    // the set before it runs, so a step that ends at once re-enters here with the rest.
    for (quint16 bit = StepConnect; bit <= StepQuit; bit <<= 1) {
        if (m_fctSet & bit) {
            m_fctSet &= quint16(~bit);
            m_fctPrv = Step(bit);
            RunStep(Step(bit));
            return;
        }
    }
}

void TCustomSmtpClient::RunStep(Step step)
{
    switch (step) {
    case StepConnect:
        Connect();
        break;
    case StepHelo:
        Helo();
        break;
    case StepEhlo:
        Ehlo();
        break;
    case StepAuth:
        Auth();
        break;
    case StepVrfy:
        Vrfy();
        break;
    case StepMailFrom:
        MailFrom();
        break;
    case StepRcptTo:
        RcptTo();
        break;
    case StepData:
        Data();
        break;
    case StepQuit:
        Quit();
        break;
    }
}

void TCustomSmtpClient::Open()
{
    CheckReady();
    if (m_connected)
        throw SmtpException(u"SMTP component already connected"_s);
    // Refused before any connection is made.
    CheckSender();
    if (m_authType != smtpAuthNone && m_security == smtpSecurityNone)
        throw SmtpException(
            u"A password is never sent in the clear: SMTP authentication needs StartTls or Tls"_s);
    // The TLS configuration is built up front, so a missing or empty CA file throws here rather
    // than in the middle of the session.
    if (m_security != smtpSecurityNone)
        PrepareTls();
    // No security and no AUTH gives CONNECT and HELO; any security gives CONNECT and EHLO, plus
    // AUTH when a mechanism is set.
    auto steps = quint16(StepConnect | StepHelo);
    if (m_security != smtpSecurityNone)
        steps = m_authType == smtpAuthNone ? quint16(StepConnect | StepEhlo)
                                           : quint16(StepConnect | StepEhlo | StepAuth);
    else if (m_authType != smtpAuthNone)
        steps = quint16(StepConnect | StepEhlo | StepAuth);
    StartHighLevel(smtpOpen, steps);
}

void TCustomSmtpClient::PrepareTls()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Peer verification is required, and the CA file's certificates are added to the default ones.
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::SecureProtocols);
    if (!m_caFile.trimmed().isEmpty()) {
        const QString path = m_caFile.trimmed();
        if (!QFileInfo(path).isFile())
            throw SmtpException(u"The CA file '%1' (SmtpCaFile) does not exist"_s.arg(path));
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(path, QSsl::Pem);
        if (extra.isEmpty())
            throw SmtpException(
                u"The CA file '%1' (SmtpCaFile) holds no PEM certificate"_s.arg(path));
        config.addCaCertificates(extra);
    }
    m_socket->setSslConfiguration(config);
}

void TCustomSmtpClient::Mail()
{
    // Works on a connection opened earlier. The recipient results are rebuilt from RcptName for
    // this message, then MAIL FROM, RCPT TO and DATA run as steps.
    CheckReady();
    CheckConnected();
    if (m_rcptName.isEmpty())
        throw SmtpException(u"RcptName list is empty"_s);
    CheckSender();
    ResetRcptResults();
    StartHighLevel(smtpMail, quint16(StepMailFrom | StepRcptTo | StepData));
}

// ---------------------------------------------------------------------------------------------
// Connecting

void TCustomSmtpClient::Connect()
{
    // Clears everything learned on an earlier connection (extensions, AUTH list, TLS state,
    // errors) before the asynchronous lookup, which continues in LookupDone.
    CheckReady();
    if (m_connected)
        throw SmtpException(u"SMTP component already connected"_s);
    if (!m_highLevelFlag)
        m_requestType = smtpConnect;
    m_requestTypeOfCommand = smtpConnect;
    m_requestDone = false;
    m_replyReader.clear();
    m_requestResult = 0;
    m_esmtp = false;
    m_authTypesSupported.clear();
    m_extensions.clear();
    m_tlsPending = false;
    m_tlsErrors.clear();
    m_errorMessage.clear();
    m_lastResponse.clear();
    m_next = nullptr;
    SetState(smtpDnsLookup);
    // m_lookupId lets Abort and the destructor cancel a lookup still running.
    m_lookupId = QHostInfo::lookupHost(m_host, this, [this](const QHostInfo& info) {
        Guard([this, &info] { LookupDone(info); });
    });
}

void TCustomSmtpClient::LookupDone(const QHostInfo& info)
{
    m_lookupId = -1;
    // A result that arrives after Abort or another state change is dropped.
    if (m_state != smtpDnsLookup)
        return;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        // UnknownError gives LookupFailed, and any other failure or an empty address list gives
        // HostNotFound. Both session signals fire, as the session neither started nor stays.
        const int e = info.error() == QHostInfo::UnknownError ? SmtpErrors::LookupFailed
                                                              : SmtpErrors::HostNotFound;
        const QString text =
            info.error() == QHostInfo::NoError ? u"Host not found"_s : info.errorString();
        m_lastResponse = u"500 %1 (socket error #%2)"_s.arg(text).arg(e);
        if (m_errorMessage.isEmpty())
            m_errorMessage = m_lastResponse;
        m_statusCode = 500;
        m_requestResult = e;
        TriggerSessionConnected(e);
        TriggerSessionClosed(e);
        RequestDone(e);
        return;
    }
    // The dotted address: IPv4 first, as the local address is one.
    QHostAddress address = info.addresses().first();
    for (const QHostAddress& a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            address = a;
            break;
        }
    }
    // The port is resolved only after the lookup; an unknown one fails with BadPort and no
    // connection is made.
    const quint16 port = resolvePort(m_port);
    if (port == 0) {
        ConnectFailed(SmtpErrors::BadPort, u"Unknown port or service '%1'"_s.arg(m_port));
        return;
    }
    const QString local = m_localAddr.trimmed();
    if (!local.isEmpty() && local != u"0.0.0.0") {
        const QHostAddress localAddress(local);
        if (localAddress.isNull()) {
            ConnectFailed(EADDRNOTAVAIL, u"Invalid local address '%1'"_s.arg(local));
            return;
        }
        if (!m_socket->bind(localAddress)) {
            ConnectFailed(socketErrorNumber(m_socket->error()), m_socket->errorString());
            return;
        }
    }
    SetState(smtpConnecting);
    // Implicit TLS connects with the handshake at once, verified against the trimmed host name;
    // plain and STARTTLS sessions connect to the address in the clear.
    if (m_security == smtpSecurityTls)
        m_socket->connectToHostEncrypted(address.toString(), port, m_host.trimmed());
    else
        m_socket->connectToHost(address, port);
}

void TCustomSmtpClient::ConnectFailed(int error, const QString& description)
{
    // Fails the connect step before any greeting, with the socket's error number as the result.
    m_lastResponse = u"500 %1 (socket error #%2)"_s.arg(description).arg(error);
    if (m_errorMessage.isEmpty())
        m_errorMessage = m_lastResponse;
    m_statusCode = 500;
    // The socket's number rather than 500, so the sender sees why (111: refused).
    m_requestResult = error;
    m_socket->abort();
    TriggerSessionConnected(error);
    // Inside Open the state is left to RequestDone, which moves to the next step or ends the
    // sequence.
    if (!m_highLevelFlag)
        SetState(smtpReady);
    RequestDone(error);
}

void TCustomSmtpClient::SocketConnected()
{
    // connected() in any other state, such as after Abort, is ignored.
    if (m_state != smtpConnecting)
        return;
    m_connected = true;
    // The connection counts as made only now; the 220 greeting then ends the connect step.
    SetState(smtpWaitingBanner);
    ArmTimer(kGreetingMinutes);
}

void TCustomSmtpClient::SocketSslErrors(const QList<QSslError>& errors)
{
    QStringList texts;
    for (const QSslError& e : errors)
        texts << e.errorString();
    // The errors are only kept here. Unless told to ignore them, Qt then fails the handshake, and
    // SocketError uses this text as the reason.
    m_tlsErrors = texts.join(u"; "_s);
}

void TCustomSmtpClient::SocketEncrypted()
{
    const QSslCipher cipher = m_socket->sessionCipher();
    TriggerDisplay(u"TLS: encrypted (%1, %2)"_s.arg(cipher.protocolString(), cipher.name()));
    if (!m_tlsPending)
        return; // implicit TLS: the greeting follows
    m_tlsPending = false;
    // What the server said before TLS may have been forged: learn it again (RFC 3207 4.2).
    m_authTypesSupported.clear();
    m_extensions.clear();
    m_esmtp = false;
    // EHLO again with EhloNext: the socket is now encrypted, so EhloNext does not start STARTTLS a
    // second time and ends the step.
    SendCommand(smtpEhlo, u"EHLO "_s + HeloName(), {250}, &TCustomSmtpClient::EhloNext);
}

void TCustomSmtpClient::SocketError(QAbstractSocket::SocketError error)
{
    // A handshake failure on a live connection is dropped with TlsFailed; m_tlsErrors gives the
    // reason when sslErrors came first.
    if (m_connected && m_security != smtpSecurityNone &&
        (error == QAbstractSocket::SslHandshakeFailedError ||
         error == QAbstractSocket::SslInternalError ||
         error == QAbstractSocket::SslInvalidUserDataError)) {
        const QString why = m_tlsErrors.isEmpty() ? m_socket->errorString() : m_tlsErrors;
        DropConnection(SmtpErrors::TlsFailed, u"TLS failed, nothing was sent: "_s + why);
        return;
    }
    // Errors of an open connection are followed by disconnected(), handled there.
    if (m_state == smtpConnecting && !m_connected)
        ConnectFailed(socketErrorNumber(error), m_socket->errorString());
}

void TCustomSmtpClient::SocketDisconnected()
{
    // A close this client made itself (DropConnection, Abort) has already cleared m_connected, so
    // only a close seen by the socket goes on.
    if (!m_connected)
        return;
    m_connected = false;
    m_replyTimer->stop();
    m_dataPhase = DataPhase::Idle;
    m_out.clear();
    m_replyReader.clear();
    const QAbstractSocket::SocketError err = m_socket->error();
    // A normal close by the server reports 0 to OnSessionClosed; other errors report their
    // errno-like number.
    TriggerSessionClosed(err == QAbstractSocket::RemoteHostClosedError ||
                                 err == QAbstractSocket::UnknownSocketError
                             ? 0
                             : socketErrorNumber(err));
    if (m_requestDone)
        return;
    // After QUIT the close is the expected end, and the request succeeds.
    if (m_requestTypeOfCommand == smtpQuit) {
        m_requestResult = 0;
        RequestDone(0);
        return;
    }
    // A request cut short fails, also inside Open and Mail: the next step would need the
    // connection. A refusal that came before the close (a 554 greeting) keeps its code.
    if (m_requestResult == 0)
        m_requestResult = SmtpErrors::ConnectionClosed;
    RequestDone(m_requestResult);
}

// ---------------------------------------------------------------------------------------------
// Receiving

void TCustomSmtpClient::SocketReadyRead()
{
    // Reads at most the reader's room() at a time and takes complete lines out between reads; a
    // line that ends the connection stops the reading.
    QByteArray line;
    while (m_connected) {
        // A line may end the connection; what is left after it is not read.
        while (m_connected && m_replyReader.takeLine(&line))
            ProcessLine(line);
        if (!m_connected || m_socket->bytesAvailable() <= 0)
            break;
        const QByteArray chunk = m_socket->read(m_replyReader.room());
        if (chunk.isEmpty())
            break;
        m_replyReader.append(chunk);
    }
}

void TCustomSmtpClient::ProcessLine(const QByteArray& raw)
{
    // Every line becomes m_lastResponse and passes TriggerResponse, where EHLO lines are learned,
    // before the state decides how it is judged. Lines outside a command wait are only shown.
    const QString line = smtpreply::decode(raw);
    m_lastResponse = line;
    TriggerResponse(line);
    switch (m_state) {
    case smtpWaitingBanner:
        HandleGreeting(line);
        break;
    case smtpWaitingResponse:
        HandleReply(line);
        break;
    default:
        TriggerDisplay(u"< "_s + line);
        break;
    }
}

void TCustomSmtpClient::HandleGreeting(const QString& line)
{
    TriggerDisplay(u"< "_s + line);
    qsizetype end = 0;
    m_statusCode = smtpreply::statusCode(line, end);
    // A continuation line such as "220-..." only updates the code; the last line decides.
    if (smtpreply::continues(line))
        return;
    if (m_statusCode != 220) {
        if (m_errorMessage.isEmpty())
            m_errorMessage = line;
        // A refusing greeting such as 554 keeps its code as the result, and SocketDisconnected
        // reports it.
        m_requestResult = m_statusCode;
        // The request ends when the socket reports the close.
        m_socket->disconnectFromHost();
        return;
    }
    SetState(smtpConnected);
    TriggerSessionConnected(0);
    RequestDone(0);
}

void TCustomSmtpClient::HandleReply(const QString& line)
{
    TriggerDisplay(u"< "_s + line);
    qsizetype end = 0;
    m_statusCode = smtpreply::statusCode(line, end);
    if (smtpreply::continues(line))
        return;
    // The final line stops the timer and marks a pending final dot as answered, so
    // FinishRcptResults no longer treats the message as uncertain.
    m_replyTimer->stop();
    if (m_finalDot == FinalDot::Sent)
        m_finalDot = FinalDot::Answered;
    // Success clears the result. A refusal keeps the server's code, and it becomes the error
    // message only if none was recorded yet.
    if (m_okResponses.contains(m_statusCode)) {
        m_requestResult = 0;
    } else {
        m_requestResult = m_statusCode;
        if (m_errorMessage.isEmpty())
            m_errorMessage = line;
    }
    if (m_next) {
        // The continuation is cleared before it runs, so one that it sets for its own next command
        // is kept.
        const Continuation next = m_next;
        m_next = nullptr;
        // Between two recipients or two exchanges of one request a command may follow.
        SetState(smtpInternalReady);
        (this->*next)();
    } else if (m_requestTypeOfCommand == smtpQuit && m_connected) {
        // The request ends with the close. Closing our side once the server has answered
        // spares waiting for a server that waits for us.
        m_socket->disconnectFromHost();
    } else {
        RequestDone(m_requestResult);
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

void TCustomSmtpClient::Helo()
{
    SendCommand(smtpHelo, u"HELO "_s + HeloName(), {250});
}

void TCustomSmtpClient::Ehlo()
{
    CheckReady();
    CheckConnected();
    m_authTypesSupported.clear();
    m_extensions.clear();
    m_esmtp = false;
    SendCommand(smtpEhlo, u"EHLO "_s + HeloName(), {250}, &TCustomSmtpClient::EhloNext);
}

void TCustomSmtpClient::EhloNext()
{
    // m_esmtp records whether EHLO was accepted; Auth refuses to run without it.
    m_esmtp = m_requestResult == 0;
    if (m_requestResult != 0 && m_security != smtpSecurityNone) {
        // HELO would drop TLS and AUTH: no going back to it.
        DropConnection(
            m_requestResult,
            u"The server refused EHLO; without it there is no %1 and nothing is sent"_s.arg(
                m_security == smtpSecurityTls ? u"AUTH"_s : u"STARTTLS"_s));
        return;
    }
    // Only the first EHLO of a STARTTLS session leads here: after the handshake the socket is
    // encrypted and this branch is skipped.
    if (m_requestResult == 0 && m_security == smtpSecurityStartTls && !m_socket->isEncrypted()) {
        if (!m_extensions.contains(u"STARTTLS"_s)) {
            DropConnection(SmtpErrors::TlsFailed,
                           u"The server does not offer STARTTLS; nothing is sent in the clear"_s);
            return;
        }
        // STARTTLS runs as part of the EHLO request, with 220 as its accepted code.
        SendCommand(smtpEhlo, u"STARTTLS"_s, {220}, &TCustomSmtpClient::StartTlsNext);
        return;
    }
    RequestDone(m_requestResult);
}

void TCustomSmtpClient::StartTlsNext()
{
    if (m_requestResult != 0) {
        DropConnection(SmtpErrors::TlsFailed,
                       u"The server refused STARTTLS (%1); nothing is sent in the clear"_s.arg(
                           m_lastResponse));
        return;
    }
    if (m_replyReader.holdsBytes() || m_socket->bytesAvailable() > 0) {
        // Whatever came before the handshake came unprotected, and would be read as the first
        // reply over TLS: someone on the path may have put it there.
        DropConnection(SmtpErrors::TlsFailed,
                       u"The server sent more after its 220 to STARTTLS; the connection was "
                       "dropped and nothing more is sent"_s);
        return;
    }
    // Marks the next encrypted() as belonging to STARTTLS. The request stays open, under a fresh
    // command timer, until EHLO over TLS answers.
    m_tlsPending = true;
    m_requestDone = false;
    ArmTimer(kCommandMinutes);
    // The connection was made to an address: the certificate must name the host the user
    // gave, which is also the name asked for (SNI).
    m_socket->setPeerVerifyName(m_host.trimmed());
    m_socket->startClientEncryption();
}

void TCustomSmtpClient::Vrfy()
{
    // Verifies the To header text, with CR and LF removed and the ends trimmed.
    SendCommand(smtpVrfy, u"VRFY "_s + mime::trimHeaderValue(m_hdrTo), {250});
}

void TCustomSmtpClient::MailFrom()
{
    CheckReady();
    CheckConnected();
    CheckSender();
    // Only the address part of FromName goes into the envelope; an empty one gives MAIL FROM:<>.
    const QString mailFrom = u"MAIL FROM:<"_s + parseAddress(m_fromName).address + u'>';
    // Pipelining is used only inside Mail with RCPT TO still to come, over TLS, when EHLO was
    // accepted and listed PIPELINING, and when at least one recipient can be sent.
    const bool pipeline = m_highLevelFlag && m_requestType == smtpMail && (m_fctSet & StepRcptTo) &&
                          m_security != smtpSecurityNone && m_esmtp &&
                          m_extensions.contains(u"PIPELINING"_s) && !m_rcptToSend.isEmpty();
    if (!pipeline) {
        SendCommand(smtpMailFrom, mailFrom, {250});
        return;
    }
    // One round trip: MAIL FROM and every RCPT TO go out together (RFC 2920); the replies come
    // back in the same order and are matched to them.
    m_fctSet &= quint16(~StepRcptTo);
    SendCommand(smtpMailFrom, mailFrom, {250}, &TCustomSmtpClient::PipelinedMailNext);
    QByteArray lines;
    for (int index : std::as_const(m_rcptToSend)) {
        const QString cmd = u"RCPT TO:<"_s + m_rcptResults.at(index).address + u'>';
        TriggerCommand(cmd);
        TriggerDisplay(u"> "_s + cmd);
        lines += cmd.toUtf8() + "\r\n";
    }
    // The RCPT TO lines follow MAIL FROM in one write; m_lineIndex then counts their replies.
    m_socket->write(lines);
    m_lineIndex = 0;
}

void TCustomSmtpClient::ExpectReply(TSmtpRequest request, std::initializer_list<int> okCodes,
                                    Continuation next)
{
    // Waits for the reply to a command already written, as SendCommand does but without writing
    // anything.
    m_requestTypeOfCommand = request;
    m_okResponses = QList<int>(okCodes).mid(0, kMaxOkCodes);
    m_next = next;
    m_requestDone = false;
    SetState(smtpWaitingResponse);
    ArmTimer(kCommandMinutes);
}

void TCustomSmtpClient::PipelinedMailNext()
{
    // The MAIL FROM result is set aside. Every RCPT TO reply is still read, one at a time, before
    // the request ends.
    m_pipelinedMailResult = m_requestResult;
    m_pipelinedMailReply = m_lastResponse;
    m_pipelinedAbort = 0;
    m_rcptKeptCode = 0;
    m_lineIndex = 0;
    ExpectReply(smtpRcptTo, {250, 251}, &TCustomSmtpClient::PipelinedRcptNext);
}

void TCustomSmtpClient::PipelinedRcptNext()
{
    // Handles the reply for the recipient at m_lineIndex of m_rcptToSend, in sending order. When
    // MAIL FROM was refused, the replies are only read off and nothing is recorded for the
    // recipients.
    const int index = m_rcptToSend.at(m_lineIndex);
    SmtpRcptResult& result = m_rcptResults[index];
    const bool last = m_lineIndex >= m_rcptToSend.size() - 1;
    if (m_pipelinedMailResult == 0 && m_splitOnRcptLimit && m_requestResult != 0 &&
        IsRcptLimitReply(m_requestResult, m_lastResponse)) {
        // Every RCPT TO went out together: each reply tells about its own recipient, and one
        // the server took after a limit reply is in the envelope all the same.
        KeepForLater(index);
        if (m_rcptKeptCode == 0)
            m_rcptKeptCode = m_requestResult;
    } else if (m_pipelinedMailResult == 0) {
        m_rcptTaken[index] = m_requestResult == 0;
        if (m_requestResult != 0) {
            result.outcome = SmtpRcptResult::Refused;
            result.code = m_requestResult;
            result.reply = m_lastResponse;
            // The error hook is asked only for recipients before the last and only until one
            // answers abort. The first abort's code becomes the result of the whole request.
            if (!last && m_pipelinedAbort == 0 && m_onRcptToError) {
                // Every RCPT TO is already sent: a retry cannot be had, an abort still ends
                // the message before DATA.
                TSmtpRcptToErrorAction action = smtpRcptSkip;
                m_onRcptToError(this, m_requestResult, index, action);
                if (action == smtpRcptAbort)
                    m_pipelinedAbort = m_requestResult;
            }
        }
    }
    if (m_pipelinedMailResult == 0)
        RcptDone(index);
    int rcptResult = m_requestResult;
    if (m_rcptKeptCode != 0) {
        // Limit reached: the message goes to those taken, or ends when there are none.
        rcptResult = m_rcptTaken.contains(true) ? 0 : m_rcptKeptCode;
    }
    // Until the last reply has come, wait for the next one.
    if (!last) {
        ++m_lineIndex;
        ExpectReply(smtpRcptTo, {250, 251}, &TCustomSmtpClient::PipelinedRcptNext);
        return;
    }
    if (m_pipelinedMailResult != 0) {
        // The server refused the sender: its reply, not the recipients' follow-ups, ends Mail.
        m_lastResponse = m_pipelinedMailReply;
        m_errorMessage = m_pipelinedMailReply;
        m_requestResult = m_pipelinedMailResult;
    } else if (m_pipelinedAbort != 0) {
        m_requestResult = m_pipelinedAbort;
    } else {
        // Otherwise the last recipient's reply decides, or with a limit reply whether anyone was
        // taken. A refused last recipient fails the step even when others were taken.
        m_requestResult = rcptResult;
    }
    RequestDone(m_requestResult);
}

void TCustomSmtpClient::RcptTo()
{
    CheckReady();
    CheckConnected();
    if (m_rcptName.isEmpty())
        throw SmtpException(u"RcptName list is empty"_s);
    // Called on its own, it rebuilds the recipient results itself; inside Mail, Mail has already
    // built them.
    if (!m_highLevelFlag)
        ResetRcptResults();
    m_lineIndex = 0;
    // Every entry was invalid: the step fails with 500 without sending a command, so Mail ends
    // before DATA.
    if (m_rcptToSend.isEmpty()) {
        if (!m_highLevelFlag)
            m_requestType = smtpRcptTo;
        m_requestTypeOfCommand = smtpRcptTo;
        m_lastResponse = u"500 No recipient address can be sent"_s;
        if (m_errorMessage.isEmpty())
            m_errorMessage = m_lastResponse;
        m_statusCode = 500;
        m_requestResult = 500;
        m_requestDone = false;
        RequestDone(500);
        return;
    }
    SendRcpt();
}

void TCustomSmtpClient::SendRcpt()
{
    // Sends RCPT TO for the recipient at m_lineIndex of m_rcptToSend; RcptToNext reads its reply.
    SendCommand(smtpRcptTo,
                u"RCPT TO:<"_s + m_rcptResults.at(m_rcptToSend.at(m_lineIndex)).address + u'>',
                {250, 251}, &TCustomSmtpClient::RcptToNext);
}

void TCustomSmtpClient::RcptToNext()
{
    const int index = m_rcptToSend.at(m_lineIndex);
    SmtpRcptResult& result = m_rcptResults[index];
    // A taken recipient stays NotSent until FinishRcptResults settles it by how Mail ends.
    m_rcptTaken[index] = m_requestResult == 0;
    if (m_requestResult != 0) {
        result.outcome = SmtpRcptResult::Refused;
        result.code = m_requestResult;
        result.reply = m_lastResponse;
    } else {
        result.outcome = SmtpRcptResult::NotSent;
        result.code = 0;
        result.reply.clear();
    }
    // With splitting on, a limit reply keeps this recipient and every later one for another
    // message. The step succeeds when someone earlier was taken, and DATA follows for them: with
    // five recipients and 4.5.3 on the third, the first two get the message and three to five are
    // kept.
    if (m_requestResult != 0 && m_splitOnRcptLimit &&
        IsRcptLimitReply(m_requestResult, m_lastResponse)) {
        const int code = m_requestResult;
        const bool anyTaken = KeepRestForLater(m_lineIndex);
        RcptDone(index);
        m_requestResult = anyTaken ? 0 : code;
        RequestDone(m_requestResult);
        return;
    }
    RcptDone(index);
    // The last recipient's reply ends the step: its refusal with its code.
    if (m_lineIndex >= m_rcptToSend.size() - 1) {
        RequestDone(m_requestResult);
        return;
    }
    if (m_requestResult != 0) {
        // Without a handler a refused recipient is skipped: the rest of the list still gets
        // the message, and the refusal stays in the log.
        TSmtpRcptToErrorAction action = smtpRcptSkip;
        if (m_onRcptToError)
            m_onRcptToError(this, m_requestResult, index, action);
        if (action == smtpRcptAbort) {
            RequestDone(m_requestResult);
            return;
        }
        // Retry sends the same recipient again, as m_lineIndex is not advanced.
        if (action == smtpRcptRetry) {
            SendRcpt();
            return;
        }
    }
    ++m_lineIndex;
    SendRcpt();
}

void TCustomSmtpClient::Rset()
{
    SendCommand(smtpRset, u"RSET"_s, {250});
}

void TCustomSmtpClient::Quit()
{
    CheckReady();
    // Without a connection QUIT succeeds at once, with no command.
    if (!m_connected) {
        if (!m_highLevelFlag)
            m_requestType = smtpQuit;
        m_requestTypeOfCommand = smtpQuit;
        m_requestResult = 0;
        m_requestDone = false;
        RequestDone(0);
        return;
    }
    // After the 221, HandleReply closes the socket and the request ends in SocketDisconnected.
    SendCommand(smtpQuit, u"QUIT"_s, {221});
}

void TCustomSmtpClient::Abort()
{
    // Can be called at any time: it cancels a lookup and closes the socket without QUIT. If a
    // request was running, it ends with 426, and the state goes from smtpAbort to smtpReady
    // through RequestDone.
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    const bool running = m_highLevelFlag || !m_requestDone;
    SetState(smtpAbort);
    m_dataPhase = DataPhase::Idle;
    m_out.clear();
    m_next = nullptr;
    const bool wasConnected = m_connected;
    m_connected = false;
    m_socket->abort();
    if (wasConnected)
        TriggerSessionClosed(0);
    m_highLevelFlag = false;
    m_fctSet = 0;
    if (running) {
        m_requestResult = 426;
        m_statusCode = 426;
        m_errorMessage = u"426 Operation aborted."_s;
        m_lastResponse = m_errorMessage;
        m_requestDone = false;
        RequestDone(426);
    } else {
        SetState(smtpReady);
    }
}

// ---------------------------------------------------------------------------------------------
// Authentication

void TCustomSmtpClient::Auth()
{
    CheckReady();
    CheckConnected();
    if (!m_highLevelFlag)
        m_requestType = smtpAuth;
    m_requestTypeOfCommand = smtpAuth;
    // Without an accepted EHLO there is no AUTH list and no AUTH command, so the step fails with
    // 500.
    if (!m_esmtp) {
        m_requestDone = false;
        m_lastResponse = u"500 ESMTP not supported."_s;
        if (m_errorMessage.isEmpty())
            m_errorMessage = m_lastResponse;
        m_statusCode = 500;
        m_requestResult = 500;
        RequestDone(500);
        return;
    }
    TSmtpAuthType mech = m_authType;
    if (mech == smtpAuthAutoSelect && m_security != smtpSecurityNone) {
        // Over TLS the password itself may go: the two mechanisms every server has.
        if (m_authTypesSupported.contains(u"PLAIN"_s)) {
            mech = smtpAuthPlain;
        } else if (m_authTypesSupported.contains(u"LOGIN"_s)) {
            mech = smtpAuthLogin;
        } else {
            m_lastResponse = u"500 The server offers neither AUTH PLAIN nor AUTH LOGIN"_s;
            TriggerDisplay(m_lastResponse.mid(4));
            if (m_errorMessage.isEmpty())
                m_errorMessage = m_lastResponse;
            m_statusCode = 500;
            m_requestResult = 500;
            m_requestDone = false;
            RequestDone(500);
            return;
        }
    } else if (mech == smtpAuthAutoSelect) {
        // NTLM is not offered by this client; the rest in order of preference.
        mech = smtpAuthCramMD5;
        // CRAM-MD5 stays the choice even when the server lists none of the four; a 504 then moves
        // along the chain in AuthNext.
        const std::pair<const char*, TSmtpAuthType> order[] = {
            {"CRAM-MD5", smtpAuthCramMD5},
            {"CRAM-SHA1", smtpAuthCramSha1},
            {"LOGIN", smtpAuthLogin},
            {"PLAIN", smtpAuthPlain},
        };
        for (const auto& [name, type] : order) {
            if (m_authTypesSupported.contains(QLatin1String(name))) {
                mech = type;
                break;
            }
        }
    }
    StartAuthMechanism(mech);
}

void TCustomSmtpClient::StartAuthMechanism(TSmtpAuthType mech)
{
    // m_authCurrent remembers the running mechanism, for AuthNext's fallback and for its next
    // exchange.
    m_authCurrent = mech;
    const QString hidden = u"****"_s;
    switch (mech) {
    case smtpAuthPlain: {
        // PLAIN sends NUL, user name, NUL and password in UTF-8, Base64-encoded, inside the
        // command; the display and OnCommand show only "AUTH PLAIN ****".
        const QByteArray token =
            QByteArray(1, '\0') + m_username.toUtf8() + '\0' + m_password.toUtf8();
        SendCommand(smtpAuth, u"AUTH PLAIN "_s + QString::fromLatin1(token.toBase64()), {235},
                    &TCustomSmtpClient::AuthNext, u"AUTH PLAIN "_s + hidden);
        break;
    }
    case smtpAuthLogin:
        SendCommand(smtpAuth, u"AUTH LOGIN"_s, {334}, &TCustomSmtpClient::AuthNext);
        break;
    case smtpAuthCramMD5:
        SendCommand(smtpAuth, u"AUTH CRAM-MD5"_s, {334}, &TCustomSmtpClient::AuthNext);
        break;
    case smtpAuthCramSha1:
        SendCommand(smtpAuth, u"AUTH CRAM-SHA1"_s, {334}, &TCustomSmtpClient::AuthNext);
        break;
    default:
        m_lastResponse = u"500 Authentication Type could not be determined."_s;
        if (m_errorMessage.isEmpty())
            m_errorMessage = m_lastResponse;
        m_statusCode = 500;
        m_requestResult = 500;
        m_requestDone = false;
        RequestDone(500);
        break;
    }
}

void TCustomSmtpClient::AuthNext()
{
    // With AutoSelect a 504 tries the next mechanism in the chain CRAM-MD5, CRAM-SHA1, LOGIN,
    // PLAIN. A 504 to PLAIN, or any other refusal, ends the step.
    if (m_requestResult == 504 && m_authType == smtpAuthAutoSelect) {
        TSmtpAuthType next = smtpAuthNone;
        switch (m_authCurrent) {
        case smtpAuthCramMD5:
            next = smtpAuthCramSha1;
            break;
        case smtpAuthCramSha1:
            next = smtpAuthLogin;
            break;
        case smtpAuthLogin:
            next = smtpAuthPlain;
            break;
        default:
            break;
        }
        if (next != smtpAuthNone) {
            StartAuthMechanism(next);
            return;
        }
    }
    if (m_requestResult != 0) {
        // Without TLS, an AutoSelect failure is reported as no usable mechanism, replacing any
        // earlier message.
        if (m_authType == smtpAuthAutoSelect && m_security == smtpSecurityNone)
            m_errorMessage = u"500 Authentication Type could not be determined."_s;
        RequestDone(m_requestResult);
        return;
    }
    // A 334 after AUTH LOGIN asks for the user name, and AuthLoginPassword then sends the
    // password. A 334 after AUTH CRAM carries the challenge, and PLAIN was answered 235 and is
    // done.
    switch (m_authCurrent) {
    case smtpAuthLogin:
        SendCommand(smtpAuth, QString::fromLatin1(m_username.toUtf8().toBase64()), {334},
                    &TCustomSmtpClient::AuthLoginPassword, u"****"_s);
        break;
    case smtpAuthCramMD5:
    case smtpAuthCramSha1:
        AuthCram();
        break;
    default:
        RequestDone(0);
        break;
    }
}

void TCustomSmtpClient::AuthLoginPassword()
{
    if (m_requestResult != 0) {
        RequestDone(m_requestResult);
        return;
    }
    SendCommand(smtpAuth, QString::fromLatin1(m_password.toUtf8().toBase64()), {235},
                &TCustomSmtpClient::AuthFinal, u"****"_s);
}

void TCustomSmtpClient::AuthCram()
{
    // The text after the 334 code is the Base64 challenge. The answer is the user name, a space
    // and the lower-case hex HMAC of the challenge keyed with the password (MD5 or SHA-1), all
    // Base64-encoded.
    const bool md5 = m_authCurrent == smtpAuthCramMD5;
    const QString reply = m_lastResponse;
    const auto decoded = QByteArray::fromBase64Encoding(reply.mid(4).trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // An undecodable or empty challenge fails the step with 500, and nothing is answered.
    if (!decoded || decoded.decoded.isEmpty()) {
        m_errorMessage =
            (md5 ? u"500 Malformed MD5 Challege: "_s : u"500 Malformed SHA1 Challege: "_s) + reply;
        m_lastResponse = m_errorMessage;
        m_statusCode = 500;
        m_requestResult = 500;
        RequestDone(500);
        return;
    }
    const QByteArray digest =
        QMessageAuthenticationCode::hash(decoded.decoded, m_password.toUtf8(),
                                         md5 ? QCryptographicHash::Md5 : QCryptographicHash::Sha1)
            .toHex();
    const QByteArray answer = m_username.toUtf8() + ' ' + digest;
    SendCommand(smtpAuth, QString::fromLatin1(answer.toBase64()), {235},
                &TCustomSmtpClient::AuthFinal, u"****"_s);
}

void TCustomSmtpClient::AuthFinal()
{
    // The reply to the last authentication line ends the step: 235 succeeds, anything else fails
    // with its code.
    RequestDone(m_requestResult);
}

// ---------------------------------------------------------------------------------------------
// DATA

QString TCustomSmtpClient::EncodingName(TSmtpDefaultEncoding encoding)
{
    switch (encoding) {
    case smtpEnc8bit:
        return u"8bit"_s;
    case smtpEncQuotedPrintable:
        return u"quoted-printable"_s;
    case smtpEncBase64:
        return u"base64"_s;
    default:
        return u"7bit"_s;
    }
}

QString TCustomSmtpClient::TextContentType() const
{
    return m_contentType == smtpHtml ? u"text/html"_s : u"text/plain"_s;
}

void TCustomSmtpClient::PrepareMessage()
{
    // Chooses the charset over every header text, the body and what a subclass adds through
    // CharsetTexts, then the body's transfer encoding starting from the default.
    QStringList texts = {m_hdrReplyTo, m_hdrReturnPath, m_hdrFrom,  m_hdrTo,
                         m_hdrCc,      m_hdrSubject,    m_hdrSender};
    texts += m_mailMessage;
    texts += CharsetTexts();
    m_messageCharset = mime::TextCharset::choose(m_charSet, texts);
    m_textEncoding = m_defaultEncoding;
    const bool eightBit = mime::hasEightBitText(m_mailMessage);
    // 8-bit text under 7bit or 8bit without m_allow8bitChars goes quoted-printable: a default of
    // 7bit and a line holding "ä" give quoted-printable.
    if ((m_textEncoding == smtpEnc7bit || m_textEncoding == smtpEnc8bit) && !m_allow8bitChars &&
        eightBit)
        m_textEncoding = smtpEncQuotedPrintable;
    // UTF-8 text is declared as the 8-bit data it is.
    if (m_messageCharset.kind() == mime::TextCharset::Utf8 && m_textEncoding == smtpEnc7bit &&
        eightBit)
        m_textEncoding = smtpEnc8bit;
}

QString TCustomSmtpClient::HeaderValue(const QString& name, const QString& value,
                                       bool address) const
{
    // Plain ASCII values are folded only when m_foldHeaders is set; values that need encoding
    // always become encoded words and are folded. The words are 'B' when the default encoding is
    // Base64, 'Q' otherwise.
    const QString v = mime::trimHeaderValue(value);
    const char enc = m_defaultEncoding == smtpEncBase64 ? 'B' : 'Q';
    // 8-bit header bytes are read as garbage by most readers, whatever the body's charset:
    // anything outside ASCII goes out as encoded words in UTF-8.
    const mime::TextCharset utf8 = mime::TextCharset::utf8();
    QString line;
    if (!mime::needsEncoding(v)) {
        line = name + u": "_s + v;
        if (m_foldHeaders)
            line = mime::foldHeader(line);
    } else {
        line = mime::foldHeader(name + u": "_s +
                                (address ? mime::encodeAddressList(v, utf8, enc)
                                         : mime::encodeUnstructured(v, utf8, enc)));
    }
    const QStringList physical = line.split(u"\r\n"_s);
    const bool tooLong = std::any_of(physical.begin(), physical.end(), [](const QString& p) {
        return p.toUtf8().size() > mime::MaxLineOctets;
    });
    if (tooLong && !address) {
        // A word too long to fold at becomes encoded words, which can be.
        line = name + u": "_s + mime::encodeUnstructured(v, utf8, enc, true);
    }
    // The last guard for every field: foldLongHeader folds until each physical line fits 998 UTF-8
    // octets, which also covers address lists that were not re-encoded.
    return mime::foldLongHeader(line);
}

void TCustomSmtpClient::BuildHeaderLines()
{
    m_headerLines.clear();
    // A field whose value is empty after trimming is left out; Subject is written even when empty.
    auto ifSet = [this](const char* name, const QString& value, bool address = true) {
        if (!mime::trimHeaderValue(value).isEmpty())
            m_headerLines.append(HeaderValue(QLatin1String(name), value, address));
    };
    ifSet("Reply-To", m_hdrReplyTo);
    ifSet("Return-Path", m_hdrReturnPath);
    ifSet("From", m_hdrFrom);
    ifSet("To", m_hdrTo);
    ifSet("Cc", m_hdrCc);
    m_headerLines.append(HeaderValue(u"Subject"_s, m_hdrSubject, false));
    // Sender falls back to the From value when it is not set.
    ifSet("Sender", mime::trimHeaderValue(m_hdrSender).isEmpty() ? m_hdrFrom : m_hdrSender);
    m_headerLines.append(u"Mime-Version: 1.0"_s);
    // TSmtpCli rewrites this line in TriggerHeaderLine for multipart messages and adds the
    // transfer encoding to it.
    m_headerLines.append(u"Content-Type: "_s + TextContentType() + u"; charset=\""_s +
                         m_messageCharset.name() + u'"');
    // One clock reading serves Date and the Message-ID, so the two agree.
    const QDateTime now = Now();
    m_headerLines.append(u"Date: "_s + mime::dateValue(now));
    // X-Priority carries the enum's number, and the two plain-text priority fields follow it.
    if (m_hdrPriority != smtpPriorityNone) {
        m_headerLines.append(u"X-Priority: %1"_s.arg(int(m_hdrPriority)));
        switch (m_hdrPriority) {
        case smtpPriorityHighest:
        case smtpPriorityHigh:
            m_headerLines.append(u"Priority: urgent"_s);
            m_headerLines.append(u"X-MSMail-Priority: High"_s);
            break;
        case smtpPriorityNormal:
            m_headerLines.append(u"Priority: Normal"_s);
            m_headerLines.append(u"X-MSMail-Priority: Normal"_s);
            break;
        default:
            m_headerLines.append(u"Priority: non-urgent"_s);
            m_headerLines.append(u"X-MSMail-Priority: Low"_s);
            break;
        }
    }
    // Four numbers from 0 to 32766 drawn from m_random; messageId writes each one as four
    // upper-case hex digits.
    std::uniform_int_distribution<int> group(0, 32766);
    std::array<quint16, 4> random{};
    for (quint16& r : random)
        r = quint16(group(m_random));
    m_messageId = mime::messageId(now.toUTC(), random, LocalHostName());
    m_headerLines.append(u"Message-ID: <"_s + m_messageId + u'>');
    if (m_confirmReceipt)
        ifSet("Disposition-Notification-To", m_hdrFrom);
    m_headerLines.append(u"X-Mailer: Tavolin SMTP Component V2.53"_s);
}

void TCustomSmtpClient::Data()
{
    CheckReady();
    CheckConnected();
    PrepareMessage();
    // With m_ownHeaders the body producer writes the whole message, headers included, and no empty
    // line is added. Otherwise the built header, after the OnProcessHeader hook, ends with the
    // empty line that separates it from the body.
    if (m_ownHeaders) {
        m_headerLines.clear();
    } else {
        BuildHeaderLines();
        TriggerProcessHeader(m_headerLines);
        m_headerLines.append(QString());
    }
    m_lineIndex = 0;
    // OnGetData line numbers start at 1 for each message.
    m_lineNum = 1;
    SendCommand(smtpData, u"DATA"_s, {354}, &TCustomSmtpClient::DataNext);
}

void TCustomSmtpClient::DataNext()
{
    if (m_requestResult != 0) {
        // DATA refused: not one message line goes out.
        RequestDone(m_requestResult);
        return;
    }
    // Body pumping starts here, and from now on the socket's bytesWritten signal drives it.
    SetState(smtpInternalReady);
    m_dataPhase = DataPhase::Headers;
    m_lineIndex = 0;
    m_out.clear();
    PumpData();
}

void TCustomSmtpClient::SocketBytesWritten()
{
    // Only during the body; bytesWritten after an ordinary command is ignored.
    if (m_dataPhase != DataPhase::Idle)
        PumpData();
}

void TCustomSmtpClient::PumpData()
{
    // Fills m_out up to kChunk, headers then body, writes it, and repeats while the socket holds
    // less than kHighWater unsent; otherwise it returns and bytesWritten calls it again. When the
    // producer reports the end, the optional OnBeforeFinalDot hook runs and the final "." goes out
    // as a DATA command with 250 accepted.
    while (m_dataPhase != DataPhase::Idle && m_connected && m_socket->bytesToWrite() < kHighWater) {
        bool more = true;
        try {
            while (more && m_out.size() < kChunk) {
                if (m_dataPhase == DataPhase::Headers) {
                    if (m_lineIndex < m_headerLines.size()) {
                        QString line = m_headerLines.at(m_lineIndex++);
                        // Each header line passes the hook chain (TSmtpCli rewrites Content-Type
                        // there) just before it is written.
                        TriggerHeaderLine(line);
                        PutHeaderLine(line);
                    } else {
                        m_dataPhase = DataPhase::Body;
                    }
                    continue;
                }
                more = TriggerGetData();
                if (m_dataPhase == DataPhase::Idle)
                    return; // the producer gave the message up
            }
        } catch (const std::exception& e) {
            // Ending the body here would send a cut message as if it were whole.
            AbandonMessage(errorText(e));
            return;
        }
        if (!m_out.isEmpty()) {
            m_socket->write(m_out);
            m_out.clear();
            // Each written chunk restarts the block timer.
            ArmTimer(kBlockMinutes);
        }
        if (!more) {
            if (m_onBeforeFinalDot) {
                try {
                    m_onBeforeFinalDot(this);
                } catch (const std::exception& e) {
                    // A message whose sending cannot be recorded is not finished.
                    AbandonMessage(errorText(e));
                    return;
                }
            }
            m_dataPhase = DataPhase::Idle;
            // From here until the reply, a lost connection leaves the taken recipients Uncertain
            // in FinishRcptResults.
            m_finalDot = FinalDot::Sent;
            SendCommand(smtpData, u"."_s, {250});
            return;
        }
    }
}

void TCustomSmtpClient::AbandonMessage(const QString& reason)
{
    // Acts only during DATA; outside it there is no message to abandon, and nothing happens.
    if (m_dataPhase == DataPhase::Idle)
        return;
    TriggerDisplay(reason);
    m_dataPhase = DataPhase::Idle;
    m_out.clear();
    m_next = nullptr;
    m_lastResponse = u"500 "_s + reason;
    if (m_errorMessage.isEmpty())
        m_errorMessage = m_lastResponse;
    m_statusCode = 500;
    m_requestResult = SmtpErrors::MessageAbandoned;
    // Without the final "." the server discards what it got; closing is the only way to say
    // so in the middle of DATA.
    const bool wasConnected = m_connected;
    m_connected = false;
    m_replyReader.clear();
    m_socket->abort();
    if (wasConnected)
        TriggerSessionClosed(0);
    m_highLevelFlag = false;
    m_fctSet = 0;
    m_requestDone = false;
    RequestDone(SmtpErrors::MessageAbandoned);
}

void TCustomSmtpClient::PutBodyLine(const QString& line)
{
    if (DisplayWanted())
        TriggerDisplay(u"> "_s + line);
    // A body line may hold its own breaks. Each physical line is cut into pieces of at most 998
    // octets in the message charset, and a piece starting with "." gets a second one, so no piece
    // reads as the end of the data.
    for (const QString& physical : physicalLines(line)) {
        for (const QByteArray& piece : mime::breakLine(physical, m_messageCharset)) {
            if (piece.startsWith('.'))
                m_out.append('.');
            m_out.append(piece);
            m_out.append("\r\n", 2);
        }
    }
}

void TCustomSmtpClient::PutHeaderLine(const QString& line)
{
    // A hook may have made the line long; it is folded, never cut.
    const QString folded = mime::foldLongHeader(physicalLines(line).join(u"\r\n"_s));
    if (DisplayWanted())
        TriggerDisplay(u"> "_s + line);
    for (const QString& physical : physicalLines(folded)) {
        const QByteArray bytes = m_messageCharset.encode(physical);
        // Header lines are dot-stuffed like body lines, as they also travel inside DATA.
        if (bytes.startsWith('.'))
            m_out.append('.');
        m_out.append(bytes);
        m_out.append("\r\n", 2);
    }
}

void TCustomSmtpClient::PutBodyBytes(QByteArrayView line)
{
    if (DisplayWanted())
        TriggerDisplay(u"> "_s + QString::fromLatin1(line));
    // Lines of already-encoded text (quoted-printable or Base64) go out as they are, only
    // dot-stuffed.
    if (line.startsWith('.'))
        m_out.append('.');
    m_out.append(line);
    m_out.append("\r\n", 2);
}

void TCustomSmtpClient::PutBodyBlock(const QByteArray& lines)
{
    if (DisplayWanted()) {
        qsizetype start = 0;
        while (start < lines.size()) {
            qsizetype end = lines.indexOf("\r\n", start);
            if (end < 0)
                end = lines.size();
            TriggerDisplay(u"> "_s + QString::fromLatin1(lines.constData() + start, end - start));
            start = end + 2;
        }
    }
    // Appended without dot-stuffing, since the Base64 alphabet holds no "."; the display above
    // splits the block at CR LF only for showing.
    m_out.append(lines);
}

bool TCustomSmtpClient::WantsMoreData() const
{
    // True while the output chunk has room; producers stop adding lines once it is full.
    return m_out.size() < kChunk;
}
