#include "smtp/smtpclient.h"

#include "smtp/smtpaddress.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QMetaMethod>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTcpSocket>

#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>

namespace {

// The output is handed to the socket in chunks of this size, and the socket is kept filled up
// to the high-water mark, so a large message costs one event-loop turn per chunk, not per line.
constexpr qsizetype kChunk = 256 * 1024;
constexpr qint64 kHighWater = 1024 * 1024;
constexpr qsizetype kReceiveBufferSize = 4096;
constexpr int kMaxOkCodes = 16;

QString notReady()
{
    return QStringLiteral("SMTP component not ready");
}

QString notConnected()
{
    return QStringLiteral("SMTP component not connected");
}

// Qt counts a refused connection as 0; the errno value keeps every failure non-zero.
int socketErrorNumber(QAbstractSocket::SocketError error)
{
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
    char buffer[1024];
    if (getservbyname_r(name.constData(), "tcp", &entry, buffer, sizeof buffer, &found) == 0 &&
        found)
        return ntohs(quint16(found->s_port));
    // Without a service list the two names a mail client meets still work.
    if (p.compare(QLatin1String("smtp"), Qt::CaseInsensitive) == 0)
        return 25;
    if (p.compare(QLatin1String("submission"), Qt::CaseInsensitive) == 0)
        return 587;
    return 0;
}

// Reply code at the start of a line: blanks, tabs, CR and LF skipped, an optional sign, the
// digits. `end` is the index after the number. No digits count as 20600.
int statusCode(const QString& line, qsizetype& end)
{
    qsizetype i = 0;
    while (i < line.size() && (line.at(i) == QLatin1Char(' ') || line.at(i) == QLatin1Char('\t') ||
                               line.at(i) == QLatin1Char('\r') || line.at(i) == QLatin1Char('\n')))
        ++i;
    bool negative = false;
    if (i < line.size() && (line.at(i) == QLatin1Char('+') || line.at(i) == QLatin1Char('-'))) {
        negative = line.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    while (i < line.size() && line.at(i) >= QLatin1Char('0') && line.at(i) <= QLatin1Char('9')) {
        value = qMin<qint64>(value * 10 + (line.at(i).unicode() - u'0'), 0x7fffffff);
        ++i;
    }
    end = i;
    if (value == 0)
        return 20600;
    return int(negative ? -value : value);
}

QString decodeReply(const QByteArray& raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8(raw);
    if (utf8.hasError())
        return QString::fromLatin1(raw);
    return s;
}

// Lines of a text that may hold CR LF, CR or LF.
QStringList physicalLines(const QString& text)
{
    if (!text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return {text};
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            out.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < text.size() &&
                text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    out.append(text.mid(start));
    return out;
}

QString cut(const QString& line)
{
    if (line.size() <= mime::MaxLineLength)
        return line;
    qsizetype len = mime::MaxLineLength;
    if (line.at(len - 1).isHighSurrogate())
        --len;
    return line.left(len);
}

} // namespace

TCustomSmtpClient::TCustomSmtpClient(QObject* parent)
    : QObject(parent), m_socket(new QTcpSocket(this)),
      m_random(QRandomGenerator::system()->generate())
{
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
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_socket->disconnect(this);
    m_socket->abort();
}

template <typename F> void TCustomSmtpClient::Guard(F&& f)
{
    try {
        f();
    } catch (const SmtpException& e) {
        FailRequest(e.message());
    } catch (const std::exception& e) {
        FailRequest(QString::fromUtf8(e.what()));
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
    if (m_state == smtpWaitingResponse && m_requestTypeOfCommand == smtpEhlo && msg.size() > 4) {
        const QString rest = msg.mid(4);
        if (rest.startsWith(QLatin1String("AUTH "), Qt::CaseInsensitive) ||
            rest.startsWith(QLatin1String("AUTH="), Qt::CaseInsensitive)) {
            const QStringList names = rest.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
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
    if (m_state == state)
        return;
    m_state = state;
    TriggerStateChange();
}

void TCustomSmtpClient::CheckReady() const
{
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
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    const QString display = shown.isEmpty() ? line : shown;
    TriggerCommand(display);
    TriggerDisplay(QStringLiteral("> ") + display);
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(line.toUtf8() + "\r\n");
}

void TCustomSmtpClient::RequestDone(int error)
{
    if (m_requestDone)
        return;
    m_requestDone = true;
    if (m_highLevelFlag) {
        if (m_state != smtpAbort)
            SetState(smtpInternalReady);
        NextHighLevelStep();
        return;
    }
    SetState(smtpReady);
    // Never reported from inside the event that ended the request: the sender may start the
    // next request from its handler.
    QMetaObject::invokeMethod(
        this, [this, error] { TriggerRequestDone(error); }, Qt::QueuedConnection);
}

void TCustomSmtpClient::FailRequest(const QString& text)
{
    m_lastResponse = QStringLiteral("500 ") + text;
    if (m_errorMessage.isEmpty())
        m_errorMessage = m_lastResponse;
    m_statusCode = 500;
    m_requestResult = 500;
    m_dataPhase = DataPhase::Idle;
    m_out.clear();
    const bool running = m_highLevelFlag || !m_requestDone;
    m_highLevelFlag = false;
    m_fctSet = 0;
    m_next = nullptr;
    if (running) {
        m_requestDone = false;
        RequestDone(500);
    } else {
        SetState(smtpReady);
    }
}

bool TCustomSmtpClient::DisplayWanted() const
{
    static const QMetaMethod display = QMetaMethod::fromSignal(&TCustomSmtpClient::OnDisplay);
    return isSignalConnected(display);
}

QDateTime TCustomSmtpClient::Now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QString TCustomSmtpClient::LocalHostName() const
{
    const QString name = QHostInfo::localHostName();
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

QString TCustomSmtpClient::HeloName() const
{
    QString name = m_signOn.isEmpty() ? LocalHostName() : m_signOn;
    QString out;
    for (QChar c : name) {
        if (c == QLatin1Char(' '))
            out += QLatin1Char('_');
        else if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            out += c;
    }
    return out;
}

void TCustomSmtpClient::CheckAddresses() const
{
    auto check = [](const QString& text, const QString& what) {
        // A control character anywhere in the entry is refused, not parsed around; the
        // brackets count only inside the address itself.
        QString shown = text;
        QString problem =
            AddressProblem(QString(text).remove(QLatin1Char('<')).remove(QLatin1Char('>')));
        if (problem.isEmpty()) {
            shown = ParseAddress(text).address;
            problem = AddressProblem(shown);
        }
        if (!problem.isEmpty())
            throw SmtpException(QStringLiteral("Invalid e-mail address '%1' in %2: %3")
                                    .arg(PrintableAddress(shown), what, problem));
    };
    check(m_fromName, QStringLiteral("FromName"));
    for (const QString& r : m_rcptName)
        check(r, QStringLiteral("RcptName"));
}

// ---------------------------------------------------------------------------------------------
// High-level requests

void TCustomSmtpClient::StartHighLevel(TSmtpRequest request, quint16 steps)
{
    m_requestType = request;
    m_highLevelFlag = true;
    m_requestResult = 0;
    m_highLevelResult = 0;
    m_lastResponse.clear();
    m_errorMessage.clear();
    m_fctSet = steps;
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
    if (m_state == smtpAbort) {
        m_highLevelFlag = false;
        m_fctSet = 0;
        m_errorMessage = QStringLiteral("426 Operation aborted.");
        m_requestDone = false;
        RequestDone(426);
        return;
    }
    if (m_requestResult != 0) {
        if (m_fctPrv == StepEhlo) {
            m_fctSet = StepHelo;
        } else {
            m_highLevelResult = m_requestResult;
            m_fctSet = ((m_fctSet & StepQuit) && m_fctPrv != StepQuit) ? quint16(StepQuit) : 0;
        }
    }
    if (m_fctSet == 0) {
        m_highLevelFlag = false;
        m_requestDone = false;
        RequestDone(m_highLevelResult);
        return;
    }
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
        throw SmtpException(QStringLiteral("SMTP component already connected"));
    // Refused before any connection is made.
    CheckAddresses();
    StartHighLevel(smtpOpen, m_authType == smtpAuthNone
                                 ? quint16(StepConnect | StepHelo)
                                 : quint16(StepConnect | StepEhlo | StepAuth));
}

void TCustomSmtpClient::Mail()
{
    CheckReady();
    CheckConnected();
    if (m_rcptName.isEmpty())
        throw SmtpException(QStringLiteral("RcptName list is empty"));
    CheckAddresses();
    StartHighLevel(smtpMail, quint16(StepMailFrom | StepRcptTo | StepData));
}

// ---------------------------------------------------------------------------------------------
// Connecting

void TCustomSmtpClient::Connect()
{
    CheckReady();
    if (m_connected)
        throw SmtpException(QStringLiteral("SMTP component already connected"));
    if (!m_highLevelFlag)
        m_requestType = smtpConnect;
    m_requestTypeOfCommand = smtpConnect;
    m_requestDone = false;
    m_receiveBuffer.clear();
    m_skipRestOfLine = false;
    m_requestResult = 0;
    m_esmtp = false;
    m_authTypesSupported.clear();
    m_errorMessage.clear();
    m_lastResponse.clear();
    m_next = nullptr;
    SetState(smtpDnsLookup);
    m_lookupId = QHostInfo::lookupHost(m_host, this, [this](const QHostInfo& info) {
        Guard([this, &info] { LookupDone(info); });
    });
}

void TCustomSmtpClient::LookupDone(const QHostInfo& info)
{
    m_lookupId = -1;
    if (m_state != smtpDnsLookup)
        return;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        const int e = info.error() == QHostInfo::UnknownError ? SmtpErrors::LookupFailed
                                                              : SmtpErrors::HostNotFound;
        const QString text = info.error() == QHostInfo::NoError ? QStringLiteral("Host not found")
                                                                : info.errorString();
        m_lastResponse = QStringLiteral("500 %1 (socket error #%2)").arg(text).arg(e);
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
    const quint16 port = resolvePort(m_port);
    if (port == 0) {
        ConnectFailed(SmtpErrors::BadPort,
                      QStringLiteral("Unknown port or service '%1'").arg(m_port));
        return;
    }
    const QString local = m_localAddr.trimmed();
    if (!local.isEmpty() && local != u"0.0.0.0") {
        const QHostAddress localAddress(local);
        if (localAddress.isNull()) {
            ConnectFailed(EADDRNOTAVAIL, QStringLiteral("Invalid local address '%1'").arg(local));
            return;
        }
        if (!m_socket->bind(localAddress)) {
            ConnectFailed(socketErrorNumber(m_socket->error()), m_socket->errorString());
            return;
        }
    }
    SetState(smtpConnecting);
    m_socket->connectToHost(address, port);
}

void TCustomSmtpClient::ConnectFailed(int error, const QString& description)
{
    m_lastResponse = QStringLiteral("500 %1 (socket error #%2)").arg(description).arg(error);
    if (m_errorMessage.isEmpty())
        m_errorMessage = m_lastResponse;
    m_statusCode = 500;
    // The socket's number rather than 500, so the sender sees why (111: refused).
    m_requestResult = error;
    m_socket->abort();
    TriggerSessionConnected(error);
    if (!m_highLevelFlag)
        SetState(smtpReady);
    RequestDone(error);
}

void TCustomSmtpClient::SocketConnected()
{
    if (m_state != smtpConnecting)
        return;
    m_connected = true;
    SetState(smtpWaitingBanner);
}

void TCustomSmtpClient::SocketError(QAbstractSocket::SocketError error)
{
    // Errors of an open connection are followed by disconnected(), handled there.
    if (m_state == smtpConnecting && !m_connected)
        ConnectFailed(socketErrorNumber(error), m_socket->errorString());
}

void TCustomSmtpClient::SocketDisconnected()
{
    if (!m_connected)
        return;
    m_connected = false;
    m_dataPhase = DataPhase::Idle;
    m_out.clear();
    m_receiveBuffer.clear();
    const QAbstractSocket::SocketError err = m_socket->error();
    TriggerSessionClosed(err == QAbstractSocket::RemoteHostClosedError ||
                                 err == QAbstractSocket::UnknownSocketError
                             ? 0
                             : socketErrorNumber(err));
    if (m_requestDone)
        return;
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
    while (m_connected && m_socket->bytesAvailable() > 0) {
        const qsizetype room = kReceiveBufferSize - m_receiveBuffer.size();
        if (room <= 0) {
            // A reply line longer than the buffer: what fits is the line, the rest is dropped.
            const QByteArray line = m_receiveBuffer;
            m_receiveBuffer.clear();
            m_skipRestOfLine = true;
            ProcessLine(line);
            continue;
        }
        const QByteArray chunk = m_socket->read(room);
        if (chunk.isEmpty())
            break;
        m_receiveBuffer += chunk;
        qsizetype nl;
        while (m_connected && (nl = m_receiveBuffer.indexOf('\n')) >= 0) {
            QByteArray line = m_receiveBuffer.left(nl);
            m_receiveBuffer.remove(0, nl + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            if (m_skipRestOfLine) {
                m_skipRestOfLine = false;
                continue;
            }
            ProcessLine(line);
        }
    }
}

void TCustomSmtpClient::ProcessLine(const QByteArray& raw)
{
    const QString line = decodeReply(raw);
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
        TriggerDisplay(QStringLiteral("< ") + line);
        break;
    }
}

void TCustomSmtpClient::HandleGreeting(const QString& line)
{
    TriggerDisplay(QStringLiteral("< ") + line);
    qsizetype end = 0;
    m_statusCode = statusCode(line, end);
    if (end < line.size() && line.at(end) == QLatin1Char('-'))
        return;
    if (m_statusCode != 220) {
        if (m_errorMessage.isEmpty())
            m_errorMessage = line;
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
    TriggerDisplay(QStringLiteral("< ") + line);
    qsizetype end = 0;
    m_statusCode = statusCode(line, end);
    if (end < line.size() && line.at(end) == QLatin1Char('-'))
        return;
    if (m_okResponses.contains(m_statusCode)) {
        m_requestResult = 0;
    } else {
        m_requestResult = m_statusCode;
        if (m_errorMessage.isEmpty())
            m_errorMessage = line;
    }
    if (m_next) {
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
    SendCommand(smtpHelo, QStringLiteral("HELO ") + HeloName(), {250});
}

void TCustomSmtpClient::Ehlo()
{
    CheckReady();
    CheckConnected();
    m_authTypesSupported.clear();
    m_esmtp = false;
    SendCommand(smtpEhlo, QStringLiteral("EHLO ") + HeloName(), {250},
                &TCustomSmtpClient::EhloNext);
}

void TCustomSmtpClient::EhloNext()
{
    m_esmtp = m_requestResult == 0;
    RequestDone(m_requestResult);
}

void TCustomSmtpClient::Vrfy()
{
    SendCommand(smtpVrfy, QStringLiteral("VRFY ") + mime::TrimHeaderValue(m_hdrTo), {250});
}

void TCustomSmtpClient::MailFrom()
{
    CheckReady();
    CheckConnected();
    const QString address = ParseAddress(m_fromName).address;
    if (!AddressProblem(address).isEmpty())
        CheckAddresses();
    SendCommand(smtpMailFrom, QStringLiteral("MAIL FROM:<") + address + QLatin1Char('>'), {250});
}

void TCustomSmtpClient::RcptTo()
{
    CheckReady();
    CheckConnected();
    if (m_rcptName.isEmpty())
        throw SmtpException(QStringLiteral("RcptName list is empty"));
    CheckAddresses();
    m_lineIndex = 0;
    SendRcpt();
}

void TCustomSmtpClient::SendRcpt()
{
    const bool last = m_lineIndex >= m_rcptName.size() - 1;
    SendCommand(smtpRcptTo,
                QStringLiteral("RCPT TO:<") + ParseAddress(m_rcptName.at(m_lineIndex)).address +
                    QLatin1Char('>'),
                {250, 251}, last ? nullptr : &TCustomSmtpClient::RcptToNext);
}

void TCustomSmtpClient::RcptToNext()
{
    if (m_requestResult != 0) {
        // Without a handler a refused recipient is skipped: the rest of the list still gets
        // the message, and the refusal stays in the log.
        TSmtpRcptToErrorAction action = smtpRcptSkip;
        if (m_onRcptToError)
            m_onRcptToError(this, m_requestResult, m_lineIndex, action);
        if (action == smtpRcptAbort) {
            RequestDone(m_requestResult);
            return;
        }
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
    SendCommand(smtpRset, QStringLiteral("RSET"), {250});
}

void TCustomSmtpClient::Quit()
{
    CheckReady();
    if (!m_connected) {
        if (!m_highLevelFlag)
            m_requestType = smtpQuit;
        m_requestTypeOfCommand = smtpQuit;
        m_requestResult = 0;
        m_requestDone = false;
        RequestDone(0);
        return;
    }
    SendCommand(smtpQuit, QStringLiteral("QUIT"), {221});
}

void TCustomSmtpClient::Abort()
{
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
        m_errorMessage = QStringLiteral("426 Operation aborted.");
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
    if (!m_esmtp) {
        m_requestDone = false;
        m_lastResponse = QStringLiteral("500 ESMTP not supported.");
        if (m_errorMessage.isEmpty())
            m_errorMessage = m_lastResponse;
        m_statusCode = 500;
        m_requestResult = 500;
        RequestDone(500);
        return;
    }
    TSmtpAuthType mech = m_authType;
    if (mech == smtpAuthAutoSelect) {
        // NTLM is not offered by this client; the rest in order of preference.
        mech = smtpAuthCramMD5;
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
    m_authCurrent = mech;
    const QString hidden = QStringLiteral("****");
    switch (mech) {
    case smtpAuthPlain: {
        const QByteArray token =
            QByteArray(1, '\0') + m_username.toUtf8() + '\0' + m_password.toUtf8();
        SendCommand(smtpAuth, QStringLiteral("AUTH PLAIN ") + QString::fromLatin1(token.toBase64()),
                    {235}, &TCustomSmtpClient::AuthNext, QStringLiteral("AUTH PLAIN ") + hidden);
        break;
    }
    case smtpAuthLogin:
        SendCommand(smtpAuth, QStringLiteral("AUTH LOGIN"), {334}, &TCustomSmtpClient::AuthNext);
        break;
    case smtpAuthCramMD5:
        SendCommand(smtpAuth, QStringLiteral("AUTH CRAM-MD5"), {334}, &TCustomSmtpClient::AuthNext);
        break;
    case smtpAuthCramSha1:
        SendCommand(smtpAuth, QStringLiteral("AUTH CRAM-SHA1"), {334},
                    &TCustomSmtpClient::AuthNext);
        break;
    default:
        m_lastResponse = QStringLiteral("500 Authentication Type could not be determined.");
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
        if (m_authType == smtpAuthAutoSelect)
            m_errorMessage = QStringLiteral("500 Authentication Type could not be determined.");
        RequestDone(m_requestResult);
        return;
    }
    switch (m_authCurrent) {
    case smtpAuthLogin:
        SendCommand(smtpAuth, QString::fromLatin1(m_username.toUtf8().toBase64()), {334},
                    &TCustomSmtpClient::AuthLoginPassword, QStringLiteral("****"));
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
                &TCustomSmtpClient::AuthFinal, QStringLiteral("****"));
}

void TCustomSmtpClient::AuthCram()
{
    const bool md5 = m_authCurrent == smtpAuthCramMD5;
    const QString reply = m_lastResponse;
    const auto decoded = QByteArray::fromBase64Encoding(reply.mid(4).trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        m_errorMessage = (md5 ? QStringLiteral("500 Malformed MD5 Challege: ")
                              : QStringLiteral("500 Malformed SHA1 Challege: ")) +
                         reply;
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
                &TCustomSmtpClient::AuthFinal, QStringLiteral("****"));
}

void TCustomSmtpClient::AuthFinal()
{
    RequestDone(m_requestResult);
}

// ---------------------------------------------------------------------------------------------
// DATA

QString TCustomSmtpClient::EncodingName(TSmtpDefaultEncoding encoding)
{
    switch (encoding) {
    case smtpEnc8bit:
        return QStringLiteral("8bit");
    case smtpEncQuotedPrintable:
        return QStringLiteral("quoted-printable");
    case smtpEncBase64:
        return QStringLiteral("base64");
    default:
        return QStringLiteral("7bit");
    }
}

QString TCustomSmtpClient::TextContentType() const
{
    return m_contentType == smtpHtml ? QStringLiteral("text/html") : QStringLiteral("text/plain");
}

void TCustomSmtpClient::PrepareMessage()
{
    QStringList texts = {m_hdrReplyTo, m_hdrReturnPath, m_hdrFrom,  m_hdrTo,
                         m_hdrCc,      m_hdrSubject,    m_hdrSender};
    texts += m_mailMessage;
    texts += CharsetTexts();
    m_messageCharset = mime::TextCharset::Choose(m_charSet, texts);
    m_textEncoding = m_defaultEncoding;
    const bool eightBit = mime::HasEightBitText(m_mailMessage);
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
    const QString v = mime::TrimHeaderValue(value);
    const bool encode =
        !m_allow8bitChars || m_foldHeaders || m_messageCharset.kind() == mime::TextCharset::Utf8;
    if (!encode || !mime::NeedsEncoding(v)) {
        const QString line = name + QStringLiteral(": ") + v;
        return m_foldHeaders ? mime::FoldHeader(line) : line;
    }
    const char enc = m_defaultEncoding == smtpEncBase64 ? 'B' : 'Q';
    const QString encoded = address ? mime::EncodeAddressList(v, m_messageCharset, enc)
                                    : mime::EncodeUnstructured(v, m_messageCharset, enc);
    return mime::FoldHeader(name + QStringLiteral(": ") + encoded);
}

void TCustomSmtpClient::BuildHeaderLines()
{
    m_headerLines.clear();
    auto ifSet = [this](const char* name, const QString& value, bool address = true) {
        if (!mime::TrimHeaderValue(value).isEmpty())
            m_headerLines.append(HeaderValue(QLatin1String(name), value, address));
    };
    ifSet("Reply-To", m_hdrReplyTo);
    ifSet("Return-Path", m_hdrReturnPath);
    ifSet("From", m_hdrFrom);
    ifSet("To", m_hdrTo);
    ifSet("Cc", m_hdrCc);
    m_headerLines.append(HeaderValue(QStringLiteral("Subject"), m_hdrSubject, false));
    ifSet("Sender", mime::TrimHeaderValue(m_hdrSender).isEmpty() ? m_hdrFrom : m_hdrSender);
    m_headerLines.append(QStringLiteral("Mime-Version: 1.0"));
    m_headerLines.append(QStringLiteral("Content-Type: ") + TextContentType() +
                         QStringLiteral("; charset=\"") + m_messageCharset.name() +
                         QLatin1Char('"'));
    const QDateTime now = Now();
    m_headerLines.append(QStringLiteral("Date: ") + mime::DateValue(now));
    if (m_hdrPriority != smtpPriorityNone) {
        m_headerLines.append(QStringLiteral("X-Priority: %1").arg(int(m_hdrPriority)));
        switch (m_hdrPriority) {
        case smtpPriorityHighest:
        case smtpPriorityHigh:
            m_headerLines.append(QStringLiteral("Priority: urgent"));
            m_headerLines.append(QStringLiteral("X-MSMail-Priority: High"));
            break;
        case smtpPriorityNormal:
            m_headerLines.append(QStringLiteral("Priority: Normal"));
            m_headerLines.append(QStringLiteral("X-MSMail-Priority: Normal"));
            break;
        default:
            m_headerLines.append(QStringLiteral("Priority: non-urgent"));
            m_headerLines.append(QStringLiteral("X-MSMail-Priority: Low"));
            break;
        }
    }
    std::uniform_int_distribution<int> group(0, 32766);
    std::array<quint16, 4> random{};
    for (quint16& r : random)
        r = quint16(group(m_random));
    m_messageId = mime::MessageId(now.toUTC(), random, LocalHostName());
    m_headerLines.append(QStringLiteral("Message-ID: <") + m_messageId + QLatin1Char('>'));
    if (m_confirmReceipt)
        ifSet("Disposition-Notification-To", m_hdrFrom);
    m_headerLines.append(QStringLiteral("X-Mailer: Tavolin SMTP Component V2.53"));
}

void TCustomSmtpClient::Data()
{
    CheckReady();
    CheckConnected();
    PrepareMessage();
    if (m_ownHeaders) {
        m_headerLines.clear();
    } else {
        BuildHeaderLines();
        TriggerProcessHeader(m_headerLines);
        m_headerLines.append(QString());
    }
    m_lineIndex = 0;
    m_lineNum = 1;
    SendCommand(smtpData, QStringLiteral("DATA"), {354}, &TCustomSmtpClient::DataNext);
}

void TCustomSmtpClient::DataNext()
{
    if (m_requestResult != 0) {
        // DATA refused: not one message line goes out.
        RequestDone(m_requestResult);
        return;
    }
    SetState(smtpInternalReady);
    m_dataPhase = DataPhase::Headers;
    m_lineIndex = 0;
    m_out.clear();
    PumpData();
}

void TCustomSmtpClient::SocketBytesWritten()
{
    if (m_dataPhase != DataPhase::Idle)
        PumpData();
}

void TCustomSmtpClient::PumpData()
{
    while (m_dataPhase != DataPhase::Idle && m_connected && m_socket->bytesToWrite() < kHighWater) {
        bool more = true;
        try {
            while (more && m_out.size() < kChunk) {
                if (m_dataPhase == DataPhase::Headers) {
                    if (m_lineIndex < m_headerLines.size()) {
                        QString line = m_headerLines.at(m_lineIndex++);
                        TriggerHeaderLine(line);
                        PutBodyLine(line);
                    } else {
                        m_dataPhase = DataPhase::Body;
                    }
                    continue;
                }
                more = TriggerGetData();
                if (m_dataPhase == DataPhase::Idle)
                    return; // the producer gave the message up
            }
        } catch (const SmtpException& e) {
            // Ending the body here would send a cut message as if it were whole.
            AbandonMessage(e.message());
            return;
        } catch (const std::exception& e) {
            AbandonMessage(QString::fromUtf8(e.what()));
            return;
        }
        if (!m_out.isEmpty()) {
            m_socket->write(m_out);
            m_out.clear();
        }
        if (!more) {
            m_dataPhase = DataPhase::Idle;
            SendCommand(smtpData, QStringLiteral("."), {250});
            return;
        }
    }
}

void TCustomSmtpClient::AbandonMessage(const QString& reason)
{
    if (m_dataPhase == DataPhase::Idle)
        return;
    TriggerDisplay(reason);
    m_dataPhase = DataPhase::Idle;
    m_out.clear();
    m_next = nullptr;
    m_lastResponse = QStringLiteral("500 ") + reason;
    if (m_errorMessage.isEmpty())
        m_errorMessage = m_lastResponse;
    m_statusCode = 500;
    m_requestResult = SmtpErrors::MessageAbandoned;
    // Without the final "." the server discards what it got; closing is the only way to say
    // so in the middle of DATA.
    const bool wasConnected = m_connected;
    m_connected = false;
    m_receiveBuffer.clear();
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
        TriggerDisplay(QStringLiteral("> ") + line);
    for (const QString& piece : physicalLines(line)) {
        const QString l = cut(piece);
        if (l.startsWith(QLatin1Char('.')))
            m_out.append('.');
        m_out.append(m_messageCharset.encode(l));
        m_out.append("\r\n", 2);
    }
}

void TCustomSmtpClient::PutBodyBytes(QByteArrayView line)
{
    if (DisplayWanted())
        TriggerDisplay(QStringLiteral("> ") + QString::fromLatin1(line));
    if (line.startsWith('.'))
        m_out.append('.');
    m_out.append(line.first(qMin<qsizetype>(line.size(), mime::MaxLineLength)));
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
            TriggerDisplay(QStringLiteral("> ") +
                           QString::fromLatin1(lines.constData() + start, end - start));
            start = end + 2;
        }
    }
    m_out.append(lines);
}

bool TCustomSmtpClient::WantsMoreData() const
{
    return m_out.size() < kChunk;
}
