#include "mail/mailsendrun.h"

#include "components/brkapart.h"
#include "db/dberror.h"
#include "mail/mailrunerror.h"
#include "mail/mailsettings.h"
#include "mail/mailstore.h"
#include "smtp/mimecompose.h"
#include "smtp/smtpcli.h"
#include "smtp/smtpexception.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <climits>

using namespace Qt::StringLiterals;

namespace {

constexpr int kListNameInFile = 80;

QString describe(const std::exception_ptr& error)
{
    return errorText(error, u"Tuntematon virhe."_s);
}

// A display name as a quoted string: a quotation mark or backslash in it cannot end it early.
QString quotedName(const QString& name)
{
    return u'"' + mime::quotedParameter(name) + u'"';
}

} // namespace

int MailListResult::count(SmtpRcptResult::Outcome outcome) const
{
    return int(std::count_if(recipients.begin(), recipients.end(),
                             [outcome](const SmtpRcptResult& r) { return r.outcome == outcome; }));
}

bool MailListResult::allAccepted() const
{
    return reached && count(SmtpRcptResult::Accepted) == recipients.size();
}

MailSendValues MailSendValues::of(const MailTemplate& tmpl, const MailSettings& settings)
{
    return {
        .templateId = tmpl.id,
        .subject = tmpl.subject,
        .messageLines = mailstore::messageLines(tmpl.text),
        .attachments = tmpl.attachments,
        .server = settings.smtpServer,
        .replyAddress = settings.reply,
        .fromName = settings.fromName,
        .toName = settings.toName,
        .security = settings.security(),
        .smtpUser = settings.smtpUser.trimmed(),
        .smtpPassword =
            [&settings] {
                QString plain;
                return settings.decipherPassword(&plain) ? plain : QString();
            }(),
        .smtpCaFile = settings.smtpCaFile.trimmed(),
    };
}

QStringList MailSendValues::missing(const MailTemplate& tmpl, const MailSettings& settings)
{
    QStringList why;
    if (tmpl.subject.isEmpty())
        why << u"the template has no subject"_s;
    if (tmpl.text.isEmpty())
        why << u"the template has no text"_s;
    if (!settings.reply.contains(u'@'))
        why << u"the reply address (Internet/Reply) holds no \"@\""_s;
    if (!settings.smtpServer.contains(u'.'))
        why << u"the SMTP server (Internet/SMTP-Server) holds no \".\""_s;
    QString plain;
    if (settings.passwordTooLong)
        why << u"the SMTP password is longer than %1 bytes"_s.arg(MailSettings::MaxPasswordBytes);
    else if (!settings.decipherPassword(&plain))
        why << u"the SMTP password (Internet/SmtpPassword) does not read back with this "
               "passphrase; set it again"_s;
    return why;
}

TMailSendRun::TMailSendRun(TDbEng* db, QObject* parent)
    : QObject(parent), m_db(db), m_smtpCli(new TSmtpCli(this)), m_timerSendNext(new QTimer(this))
{
    m_smtpCli->setObjectName(u"SmtpCli"_s);
    m_smtpCli->setHdrPriority(smtpPriorityNormal);
    m_timerSendNext->setObjectName(u"TimerSendNext"_s);
    m_timerSendNext->setSingleShot(true);
    // A coarse timer may fire a little early; the pause is a promise to the server.
    m_timerSendNext->setTimerType(Qt::PreciseTimer);
    m_timerSendNext->setInterval(60000);
    connect(m_smtpCli, &TCustomSmtpClient::OnRequestDone, this, &TMailSendRun::SmtpCliRequestDone);
    connect(m_smtpCli, &TCustomSmtpClient::OnDisplay, this, &TMailSendRun::SmtpCliDisplay);
    connect(m_timerSendNext, &QTimer::timeout, this, &TMailSendRun::TimerSendNextTimer);
}

TMailSendRun::~TMailSendRun()
{
    // The client goes first, so nothing it says while closing reaches a half-destroyed run.
    disconnect(m_smtpCli, nullptr, this, nullptr);
    delete m_smtpCli;
}

// --- The log page ------------------------------------------------------------------------------

void TMailSendRun::AddLogLine(const QString& text)
{
    // Nearly every reported line is one line; it is appended without splitting.
    if (!text.contains(u'\n') && !text.contains(u'\r')) {
        addOneLogLine(text);
        return;
    }
    static const QRegularExpression lineBreak(u"\r\n|\r|\n"_s);
    const QStringList lines = text.split(lineBreak);
    for (const QString& line : lines)
        addOneLogLine(line);
}

void TMailSendRun::addOneLogLine(const QString& line)
{
    // The page never holds more than one line over the limit, so this removes at most one.
    while (m_logLines.size() > MaxLogLines)
        m_logLines.removeFirst();
    appendLine(line);
}

void TMailSendRun::appendLine(const QString& line)
{
    m_logLines.append(line);
    emit logLineAdded(line);
}

void TMailSendRun::ClearLog()
{
    m_logLines.clear();
    emit logCleared();
}

// --- Texts ---------------------------------------------------------------------------------------

QString TMailSendRun::NothingToSendText()
{
    return u"Lähetettävää listaa ei löydy!"_s;
}

QString TMailSendRun::BusyText()
{
    return u"Lähetys on jo käynnissä: uutta lähetystä ei aloitettu."_s;
}

QString TMailSendRun::WaitingText(const QString& nextList)
{
    return u"***ODOTA Lähetetään seuravaksi: "_s + nextList + u" ***"_s;
}

QString TMailSendRun::LogDirText(const QString& logDir)
{
    return u"Logit löytyvät hakemistosta: "_s + logDir;
}

QString TMailSendRun::DoneText()
{
    return u"*** Lähetys valmis  ***"_s;
}

QString TMailSendRun::StoppedText()
{
    return u"*** Lähetys keskeytetty ***"_s;
}

// --- The run -------------------------------------------------------------------------------------

bool TMailSendRun::Busy() const
{
    return m_state == State::Opening || m_state == State::Sending || m_state == State::Closing ||
           m_state == State::Pausing;
}

bool TMailSendRun::RefuseWhileBusy()
{
    if (!Busy())
        return false;
    // One client serves one run: a second one would mix two messages on one connection.
    AddLogLine(BusyText());
    return true;
}

void TMailSendRun::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

int TMailSendRun::maxCount() const
{
    const QString text = m_maxCountSource ? m_maxCountSource() : QString();
    return qMax(0, MailSettings::number(text, MailSettings::DefaultMaxCount));
}

int TMailSendRun::pauseSeconds() const
{
    const QString text = m_timeBetweenSource ? m_timeBetweenSource() : QString();
    // Below 0 means no pause; the upper bound keeps the milliseconds in range.
    return qBound(0, MailSettings::number(text, MailSettings::DefaultTimeBetween), INT_MAX / 1000);
}

QString TMailSendRun::currentList() const
{
    if (m_sendIndex >= 0 && m_sendIndex < m_sendQueue.size())
        return m_sendQueue.at(m_sendIndex);
    return u"TUNTEMATON"_s;
}

bool TMailSendRun::Start(const MailSendValues& values)
{
    if (RefuseWhileBusy())
        return false;
    m_displayCount = 0;
    m_listResults.clear();
    m_completed = false;
    m_stopped = false;
    m_smtpCli->setRcptName({});
    BuildSendQueue(values.templateId);
    if (!m_sendQueue.isEmpty()) {
        m_sendIndex = 0;
        LoadRecipients(m_sendQueue.first());
    }
    if (m_smtpCli->RcptName().isEmpty()) {
        AddLogLine(NothingToSendText());
        emit stateChanged();
        return false;
    }
    m_logFiles.clear();
    m_lastError = nullptr;
    for (const QString& list : std::as_const(m_sendQueue)) {
        MailListResult r;
        r.list = list;
        m_listResults.append(r);
    }
    try {
        applySettings(values);
        startList();
    } catch (...) {
        stopOnError(std::current_exception());
        throw;
    }
    emit sendStarted();
    return true;
}

void TMailSendRun::applySettings(const MailSendValues& v)
{
    TSmtpCli* c = m_smtpCli;
    c->setCharSet(u"iso-8859-1"_s);
    const MailSettings::Server server = MailSettings::splitServer(v.server, v.security);
    c->setHost(server.host);
    c->setPort(server.port);
    c->setSecurity(v.security);
    c->setCaFile(v.smtpCaFile);
    c->setAuthType(v.smtpUser.isEmpty() ? smtpAuthNone : smtpAuthAutoSelect);
    c->setUsername(v.smtpUser);
    c->setPassword(v.smtpPassword);
    const QString from = quotedName(v.fromName) + u" <"_s + v.replyAddress + u'>';
    c->setFromName(from);
    c->setHdrFrom(from);
    c->setHdrReplyTo(v.replyAddress);
    c->setHdrReturnPath(from);
    c->setSignOn(u"Rimelko"_s);
    c->setHdrTo(quotedName(v.toName) + u" <"_s + v.replyAddress + u'>');
    c->setHdrSubject(v.subject);
    c->setMailMessage(v.messageLines);

    QStringList files;
    if (!v.attachments.isEmpty()) {
        if (!v.attachments.contains(u';')) {
            files.append(v.attachments);
        } else {
            TBrkApart brkApart;
            brkApart.setBreakString(u";"_s);
            brkApart.setBaseString(v.attachments);
            brkApart.setAllowEmptyString(true);
            brkApart.Split();
            files = brkApart.StringList();
        }
    }
    c->setEmailFiles(files);
}

void TMailSendRun::BuildSendQueue(const QString& templateId)
{
    m_sendQueue.clear();
    m_sendIndex = -1;
    const QString id = templateId.left(mailstore::IdLength);
    if (!id.isEmpty())
        m_sendQueue = mailstore::templateLists(m_db, id);
}

void TMailSendRun::LoadRecipients(const QString& listName)
{
    m_smtpCli->setRcptName({});
    QStringList rcpt;
    const QList<MailListMember> members = mailstore::listMembers(m_db, listName, maxCount());
    for (const MailListMember& m : members)
        rcpt.append(m.address.left(mailstore::AddressLength));
    m_smtpCli->setRcptName(rcpt);
}

template <typename F> void TMailSendRun::step(F&& f)
{
    try {
        f();
    } catch (...) {
        stopOnError(std::current_exception());
        emit failed(describe(m_lastError));
    }
}

void TMailSendRun::stopOnError(const std::exception_ptr& error)
{
    m_lastError = error;
    m_timerSendNext->stop();
    AddLogLine(u"*** Lähetys keskeytyi: "_s + describe(error) + u" ***"_s);
    // A connection left open would keep the next run from starting.
    if (m_smtpCli->Connected() ||
        (m_smtpCli->State() != smtpReady && m_smtpCli->State() != smtpInternalReady))
        m_smtpCli->Abort();
    endListEarly(describe(error));
    setState(State::Over);
}

MailListResult* TMailSendRun::currentResult()
{
    if (m_sendIndex >= 0 && m_sendIndex < m_listResults.size())
        return &m_listResults[m_sendIndex];
    return nullptr;
}

void TMailSendRun::startList()
{
    if (MailListResult* r = currentResult()) {
        r->reached = true;
        r->mailError = 0;
        r->recipients.clear();
        for (const QString& entry : m_smtpCli->RcptName()) {
            SmtpRcptResult rcpt;
            rcpt.entry = entry;
            rcpt.address = entry;
            r->recipients.append(rcpt);
        }
    }
    m_mailStarted = false;
    setState(State::Opening);
    m_smtpCli->Open();
}

void TMailSendRun::endListEarly(const QString& why)
{
    MailListResult* r = currentResult();
    if (!r || !r->reached || m_state == State::Pausing || m_state == State::Closing ||
        m_state == State::Over)
        return;
    if (m_mailStarted && m_smtpCli->RcptResults().size() == r->recipients.size()) {
        // The client has closed its results by now (an abort completes Mail at once).
        r->recipients = m_smtpCli->RcptResults();
        r->mailError = r->mailError ? r->mailError : 426;
    }
    for (SmtpRcptResult& rcpt : r->recipients) {
        if (rcpt.outcome == SmtpRcptResult::NotSent && rcpt.reply.isEmpty())
            rcpt.reply = why;
    }
}

bool TMailSendRun::Stop()
{
    if (!Busy())
        return false;
    const bool listInProgress = m_state != State::Pausing;
    m_timerSendNext->stop();
    if (m_smtpCli->Connected() ||
        (m_smtpCli->State() != smtpReady && m_smtpCli->State() != smtpInternalReady))
        m_smtpCli->Abort();
    endListEarly(u"the run was stopped"_s);
    m_stopped = true;
    AddLogLine(StoppedText());
    setState(State::Over);
    step([&] {
        if (listInProgress)
            writeLogFile();
    });
    emit stopped();
    return true;
}

void TMailSendRun::SmtpCliRequestDone(TSmtpRequest rqType, quint16 errorCode)
{
    // Completions after a stop (an aborted request) belong to no run.
    if (m_state != State::Opening && m_state != State::Sending && m_state != State::Closing)
        return;
    AddLogLine(u"Request done. Rq=%1 Error=%2"_s.arg(int(rqType)).arg(errorCode));
    step([&] {
        switch (rqType) {
        case smtpOpen:
            setState(State::Sending);
            m_smtpCli->Mail();
            m_mailStarted = true;
            break;
        case smtpMail:
            if (MailListResult* r = currentResult()) {
                r->mailError = errorCode;
                r->recipients = m_smtpCli->RcptResults();
            }
            setState(State::Closing);
            m_smtpCli->Quit();
            break;
        case smtpQuit:
            finishList();
            break;
        default:
            break;
        }
    });
}

void TMailSendRun::SmtpCliDisplay(const QString& msg)
{
    // Attachment bodies stay out of the log: an octet-stream part's Content-Type line and the
    // ten lines after it are kept, then nothing until the next boundary line.
    if (m_displayCount > 0)
        ++m_displayCount;
    if (msg.contains("Content-Type"_L1) && msg.contains("stream"_L1))
        ++m_displayCount;
    if (msg.contains("Multipart"_L1) && msg.contains("Boundary"_L1))
        m_displayCount = 0;
    if (m_displayCount < 12)
        AddLogLine(msg);
}

void TMailSendRun::finishList()
{
    writeLogFile();
    ++m_sendIndex;
    if (m_sendIndex < m_sendQueue.size()) {
        ClearLog();
        appendLine(WaitingText(m_sendQueue.at(m_sendIndex)));
        m_timerSendNext->setInterval(pauseSeconds() * 1000);
        m_timerSendNext->start();
        setState(State::Pausing);
        return;
    }
    ClearLog();
    appendLine(LogDirText(m_logDir));
    appendLine(DoneText());
    m_completed = true;
    setState(State::Over);
    emit finished(AllAccepted());
}

void TMailSendRun::TimerSendNextTimer()
{
    m_timerSendNext->stop();
    if (m_state != State::Pausing)
        return;
    m_displayCount = 0;
    ClearLog();
    step([&] {
        if (m_sendIndex >= 0 && m_sendIndex < m_sendQueue.size()) {
            LoadRecipients(m_sendQueue.at(m_sendIndex));
            if (!m_smtpCli->RcptName().isEmpty()) {
                startList();
                emit sendStarted();
                return;
            }
        }
        // A later list found empty ends the run; the lists from it on were not sent.
        setState(State::Over);
        emit finished(false);
    });
}

QString TMailSendRun::SafeFileNamePart(const QString& name)
{
    QString safe = name;
    for (QChar& c : safe) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            c = u'_';
    }
    if (safe.startsWith(u'.'))
        safe[0] = u'_';
    return safe;
}

QString TMailSendRun::LogFileName(const QDateTime& when) const
{
    return m_logDir + u"Mail_"_s + SafeFileNamePart(currentList().left(kListNameInFile)) + u'_' +
           when.toString(u"yyyyMMdd_HHmmss"_s) + u".log"_s;
}

void TMailSendRun::writeLogFile()
{
    const QString path = LogFileName(m_clock ? m_clock() : QDateTime::currentDateTime());
    QByteArray data;
    for (const QString& line : std::as_const(m_logLines)) {
        data += line.toUtf8();
        data += "\r\n";
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() ||
        !file.flush())
        throw EMailRunError(
            u"Lokitiedoston %1 kirjoitus ei onnistu: %2"_s.arg(path, file.errorString()));
    file.close();
    m_logFiles.append(path);
}

bool TMailSendRun::AllAccepted() const
{
    if (!m_completed)
        return false;
    return std::all_of(m_listResults.begin(), m_listResults.end(),
                       [](const MailListResult& r) { return r.allAccepted(); });
}

MailRunTotals TMailSendRun::Totals() const
{
    MailRunTotals t;
    t.lists = int(m_listResults.size());
    for (const MailListResult& r : m_listResults) {
        if (!r.reached) {
            ++t.listsNotReached;
            continue;
        }
        if (r.allAccepted())
            ++t.listsSent;
        else
            ++t.listsWithErrors;
        t.accepted += r.count(SmtpRcptResult::Accepted);
        t.refused += r.count(SmtpRcptResult::Refused);
        t.notSent += r.count(SmtpRcptResult::NotSent);
    }
    return t;
}

QString TMailSendRun::OutcomeText() const
{
    if (m_listResults.isEmpty())
        return QString();
    const MailRunTotals t = Totals();
    const QString how = m_stopped     ? u"Lähetys keskeytetty"_s
                        : m_lastError ? u"Lähetys keskeytyi"_s
                        : Busy()      ? u"Lähetys käynnissä"_s
                                      : u"Lähetys valmis"_s;
    QString text = u"%1: listoja lähetetty %2/%3, virheellisiä %4"_s.arg(how)
                       .arg(t.listsSent)
                       .arg(t.lists)
                       .arg(t.listsWithErrors);
    if (t.listsNotReached > 0)
        text += u", lähettämättä %1"_s.arg(t.listsNotReached);
    text += u"; vastaanottajia hylätty %1, lähettämättä %2"_s.arg(t.refused).arg(t.notSent);
    return text;
}

QString TMailSendRun::InfoText() const
{
    if (m_listResults.isEmpty())
        return QString();
    const MailRunTotals t = Totals();
    return u"Ok %1, virhe %2, hyl. %3"_s.arg(t.listsSent).arg(t.listsWithErrors).arg(t.refused);
}

QString TMailSendRun::StatusText() const
{
    const int count = int(m_sendQueue.size());
    switch (m_state) {
    case State::Opening:
    case State::Sending:
    case State::Closing:
        return u"Lähetetään lista %1/%2: %3"_s.arg(m_sendIndex + 1).arg(count).arg(currentList());
    case State::Pausing:
        return u"Tauko %1 s, seuraavaksi lista %2/%3: %4"_s.arg(PauseRemainingSeconds())
            .arg(m_sendIndex + 1)
            .arg(count)
            .arg(currentList());
    default:
        return OutcomeText();
    }
}

int TMailSendRun::PauseRemainingSeconds() const
{
    if (m_state != State::Pausing)
        return 0;
    const int ms = qMax(0, m_timerSendNext->remainingTime());
    return (ms + 999) / 1000;
}
