/*
 * Sends a template's message to each of its mailing lists in turn over one SMTP client, moving
 * forward only when the client reports a request done or the single-shot pause timer fires. A run
 * begins in Start or Resume, then takeList and startList filter a list, Open connects,
 * sendNextMessage sends chunks of at most messageLimit recipients, mailDone records each message,
 * and Quit leads to finishList and scheduleNext. When the ledger is on, rcptDone, beforeFinalDot
 * and mailDone keep each recipient's state there under the run's hold, which lets a stopped run be
 * resumed. Per-list results sit in m_listResults at the same index as m_sendQueue, and m_seen
 * spans the lists to catch repeated addresses. Each handler runs inside step, so an exception
 * stops the run and is reported through failed.
 */
#include "mail/mailsendrun.h"

#include "components/brkapart.h"
#include "config/filemode.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/transaction.h"
#include "mail/mailrunerror.h"
#include "mail/mailsettings.h"
#include "mail/mailstore.h"
#include "mail/runmessage.h"
#include "mail/sendledger.h"
#include "mail/suppression.h"
#include "smtp/mimecompose.h"
#include "smtp/smtpcli.h"
#include "smtp/smtpexception.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The ledger's reply of a recipient the suppression list kept out.
const QString kSuppressedReply = u"suppressed"_s;

// List names are cut to this many characters before they go into a log file name (LogFileName).
constexpr int kListNameInFile = 80;

// stopOnError, step and endRun all describe errors through this, so every report uses the same
// fallback for an error of unknown kind.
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

// Counts the recipients whose outcome equals the given one; left-out recipients are counted when
// their outcome matches.
int MailListResult::count(SmtpRcptResult::Outcome outcome) const
{
    return int(std::count_if(recipients.begin(), recipients.end(),
                             [outcome](const SmtpRcptResult& r) { return r.outcome == outcome; }));
}

int MailListResult::leftOut() const
{
    return int(std::count_if(recipients.begin(), recipients.end(),
                             [](const SmtpRcptResult& r) { return r.leftOut; }));
}

// Still to be tried: not sent and not left out by the client. startList, finishList's set-aside
// check, endRun and Totals all depend on this count.
int MailListResult::pending() const
{
    return int(std::count_if(recipients.begin(), recipients.end(), [](const SmtpRcptResult& r) {
        return r.outcome == SmtpRcptResult::NotSent && !r.leftOut;
    }));
}

// A list never reached is never all accepted, even when it is empty. For example, reached with
// three recipients, two accepted and one refused, gives false.
bool MailListResult::allAccepted() const
{
    return reached && count(SmtpRcptResult::Accepted) == recipients.size();
}

// Copies the message and server fields from the template and the settings; user stays empty.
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
                // A password that does not decipher becomes empty here; missing() is what reports
                // that case to the user.
                return settings.decipherPassword(&plain) ? plain : QString();
            }(),
        .smtpCaFile = settings.smtpCaFile.trimmed(),
        .user = QString(),
        .maxRcptPerMessage = settings.maxRcpt(),
        .oneCopyPerAddress = settings.oneCopyPerAddress,
        .retryWaits = settings.retryWaits(),
        .marketing = tmpl.marketing,
        .optOutAddress = settings.optOutAddress,
        .optOutText = settings.optOutText,
    };
}

// Collects every reason instead of stopping at the first, so the user sees all of them at once; an
// empty list means a run can start.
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
    // A password that is too long is reported alone, without also trying to decipher it.
    if (settings.passwordTooLong)
        why << u"the SMTP password is longer than %1 bytes"_s.arg(MailSettings::MaxPasswordBytes);
    else if (!settings.decipherPassword(&plain))
        why << u"the SMTP password (Internet/SmtpPassword) does not read back with this "
               "passphrase; set it again"_s;
    return why;
}

// The client and the timer are children of this object; rcptDone and beforeFinalDot are reached
// only through the client's hooks set below.
TMailSendRun::TMailSendRun(TDbEng* db, QObject* parent)
    : QObject(parent), m_db(db), m_smtpCli(new TSmtpCli(this)), m_timerSendNext(new QTimer(this))
{
    m_smtpCli->setObjectName(u"SmtpCli"_s);
    m_smtpCli->setHdrPriority(smtpPriorityNormal);
    m_timerSendNext->setObjectName(u"TimerSendNext"_s);
    m_timerSendNext->setSingleShot(true);
    // A coarse timer may fire a little early; the pause is a promise to the server.
    m_timerSendNext->setTimerType(Qt::PreciseTimer);
    // Only a starting value: scheduleNext sets the interval again before each start.
    m_timerSendNext->setInterval(60000);
    connect(m_smtpCli, &TCustomSmtpClient::OnRequestDone, this, &TMailSendRun::SmtpCliRequestDone);
    connect(m_smtpCli, &TCustomSmtpClient::OnDisplay, this, &TMailSendRun::SmtpCliDisplay);
    connect(m_timerSendNext, &QTimer::timeout, this, &TMailSendRun::TimerSendNextTimer);
    // A 452 says "fewer recipients per message", not "never".
    m_smtpCli->setSplitOnRcptLimit(true);
    // Both hooks fire while a message is still in flight, so the ledger is written before the
    // server's final answer arrives.
    m_smtpCli->setOnRcptDone([this](TCustomSmtpClient*, int index) { rcptDone(index); });
    m_smtpCli->setOnBeforeFinalDot([this](TCustomSmtpClient*) { beforeFinalDot(); });
}

TMailSendRun::~TMailSendRun()
{
    // The client goes first, so nothing it says while closing reaches a half-destroyed run.
    disconnect(m_smtpCli, nullptr, this, nullptr);
    // Deleting it here also takes it off this object's child list, so the QObject base does not
    // delete it a second time.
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
    // Built once. \r\n is tried first, so a CRLF pair counts as one break: "a\r\nb" gives "a" and
    // "b", not an empty line between them.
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
    // The trim runs before the append, so the page settles at MaxLogLines + 1 lines.
    appendLine(line);
}

// Skips the trim; used for the few status lines written right after ClearLog.
void TMailSendRun::appendLine(const QString& line)
{
    m_logLines.append(line);
    emit logLineAdded(line);
}

void TMailSendRun::ClearLog()
{
    // Called only after finishList has already written the page to the list's log file.
    m_logLines.clear();
    emit logCleared();
}

// --- Texts ---------------------------------------------------------------------------------------

QString TMailSendRun::NothingToSendText()
{
    return u"Lähetettävää listaa ei löydy!"_s;
}

QString TMailSendRun::HoldLostText()
{
    return u"Yhteys tietokantaan katkesi, ja lähetysajo on nyt käynnissä toisaalla: "
           "lähettämättömät vastaanottajat jäävät odottamaan."_s;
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

QString TMailSendRun::RetryWaitText(qint64 ms, const QStringList& lists)
{
    // C locale and three significant digits, whatever the user's locale: 90000 ms gives "1.5" and
    // 600000 ms gives "10".
    const QString minutes = QLocale::c().toString(double(ms) / 60000.0, 'g', 3);
    return u"***ODOTA %1 min, sitten yritetään uudelleen: %2 ***"_s.arg(minutes,
                                                                        lists.join(u", "_s));
}

// --- The run -------------------------------------------------------------------------------------

bool TMailSendRun::Busy() const
{
    // Over, and any state before the first run, count as idle.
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
    // A run that ends lets go of its hold, also when the last one had ended already.
    if (state == State::Over && m_ledger && m_runId > 0)
        m_ledger->releaseRun(m_runId);
    // stateChanged fires only on a real change; Start and resumeHeld emit it themselves when they
    // want a refresh without one.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

int TMailSendRun::maxCount() const
{
    // Read from its source on every call, so a change made during a run applies to the next
    // message; no source gives empty text and so the default.
    const QString text = m_maxCountSource ? m_maxCountSource() : QString();
    // A negative value becomes 0, which messageLimit treats as no limit.
    return qMax(0, MailSettings::number(text, MailSettings::DefaultMaxCount));
}

int TMailSendRun::messageLimit() const
{
    // MaxCount is the most addresses of one message; MaxRcptPerMessage may ask for fewer.
    const int most = maxCount();
    const int own = m_values.maxRcptPerMessage;
    // With MaxCount 50 and a per-message maximum of 20 the limit is 20; when one of them is 0 the
    // other holds; both 0 gives 0, meaning one message for the whole list.
    if (most > 0 && own > 0)
        return qMin(most, own);
    return qMax(most, own);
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
    // The name used in status text and log file names when no list is selected.
    return u"TUNTEMATON"_s;
}

bool TMailSendRun::Start(const MailSendValues& values)
{
    // Checked before any state is reset, so a refused call leaves the running run as it is.
    if (RefuseWhileBusy())
        return false;
    m_displayCount = 0;
    m_listResults.clear();
    m_completed = false;
    m_stopped = false;
    m_resuming = false;
    m_smtpCli->setRcptName({});
    // The queue is built and the first list loaded before anything else is reset, so a run with
    // nothing to send leaves m_values, the log files and the ledger untouched.
    BuildSendQueue(values.templateId);
    if (!m_sendQueue.isEmpty()) {
        m_sendIndex = 0;
        LoadRecipients(m_sendQueue.first());
    }
    // This reads the client's recipients, which LoadRecipients set: an empty queue and an empty
    // first list both end up here.
    if (m_smtpCli->RcptName().isEmpty()) {
        AddLogLine(NothingToSendText());
        // The state did not change, so this is emitted by hand for any view that needs a refresh.
        emit stateChanged();
        return false;
    }
    m_logFiles.clear();
    m_lastError = nullptr;
    // One result per queued list, in queue order: m_listResults[i] always belongs to
    // m_sendQueue[i].
    for (const QString& list : std::as_const(m_sendQueue)) {
        MailListResult r;
        r.list = list;
        m_listResults.append(r);
    }
    m_values = values;
    m_order.clear();
    for (int i = 0; i < m_sendQueue.size(); ++i)
        m_order.append(i);
    m_orderPos = 0;
    m_setAside.clear();
    m_retryRound = 0;
    // m_seen is emptied so that repeats are counted only across the lists of this run.
    m_seen.clear();
    m_runId = 0;
    try {
        applySettings(values);
        if (m_useLedger) {
            if (!m_ledger)
                m_ledger = std::make_unique<SendLedger>(m_db);
            LedgerRun run;
            runmessage::toRun(values, &run);
            run.started = m_clock ? m_clock() : QDateTime::currentDateTime();
            run.lists = m_sendQueue;
            // The run id is what later ledger writes and the release in setState use; it stays 0
            // when the ledger is off.
            m_runId = m_ledger->beginRun(run);
            AddLogLine(u"Lähetysajo %1"_s.arg(m_runId));
        }
        // Uses the recipients LoadRecipients left in the client, so it must come after
        // LoadRecipients and before anything else changes them.
        takeList(0);
        if (!startList()) {
            // Nobody of the first list is left to send to: the run goes on from the event loop,
            // as after any list, so its caller sees it start.
            AddLogLine(u"Lista %1: ei lähetettävää"_s.arg(m_sendQueue.first()));
            setState(State::Pausing);
            // Deferred to the event loop; the check lets a Stop, or a timer started in the
            // meantime, win over this call.
            QTimer::singleShot(0, this, [this] {
                if (m_state == State::Pausing && !m_timerSendNext->isActive())
                    step([&] { scheduleNext(); });
            });
        }
    } catch (...) {
        // stopOnError sets the state to Over and writes to the log; the exception still reaches
        // the caller as well.
        stopOnError(std::current_exception());
        throw;
    }
    emit sendStarted();
    return true;
}

bool TMailSendRun::Resume(qint64 runId, const MailSendValues& current, bool includeUncertain)
{
    if (RefuseWhileBusy())
        return false;
    if (!m_ledger)
        m_ledger = std::make_unique<SendLedger>(m_db);
    LedgerRun run;
    // Each check throws before any run state is touched; the hold is taken only after the first
    // two have passed.
    if (!m_ledger->loadRun(runId, &run))
        throw EMailRunError(u"Lähetysajoa %1 ei ole."_s.arg(runId));
    if (run.closed)
        throw EMailRunError(u"Lähetysajo %1 on suljettu."_s.arg(runId));
    if (!m_ledger->holdRun(runId))
        throw EMailRunError(u"Lähetysajo %1 on käynnissä toisaalla."_s.arg(runId));
    // From here every way out that does not leave the run going lets go of it.
    bool going = false;
    // While the run is left going it keeps its hold; setState(Over) releases it when the run ends.
    try {
        going = resumeHeld(run, current, includeUncertain);
    } catch (...) {
        if (!Busy())
            m_ledger->releaseRun(runId);
        throw;
    }
    if (!going && !Busy())
        m_ledger->releaseRun(runId);
    return going;
}

bool TMailSendRun::resumeHeld(const LedgerRun& run, const MailSendValues& current,
                              bool includeUncertain)
{
    const qint64 runId = run.id;
    m_displayCount = 0;
    m_listResults.clear();
    m_completed = false;
    m_stopped = false;
    m_resuming = true;
    m_logFiles.clear();
    m_lastError = nullptr;
    m_setAside.clear();
    m_retryRound = 0;
    m_seen.clear();
    m_order.clear();
    m_orderPos = 0;
    m_runId = runId;
    if (includeUncertain) {
        // Uncertain rows are set back to pending so they are sent again; n is how many were reset.
        const int n = m_ledger->resetUncertain(runId);
        if (n > 0)
            AddLogLine(u"Epävarmat lähetetään uudelleen: %1 vastaanottajaa"_s.arg(n));
    } else {
        // Without the user's word, uncertain recipients are only listed in the log and keep their
        // state.
        for (const LedgerRecipient& r : m_ledger->recipientsIn(runId, SendLedger::Uncertain))
            AddLogLine(u"Epävarma, ei lähetetä uudelleen: %1 (lista %2)"_s.arg(r.address, r.list));
    }
    // Values come from the stored run and the current screen values through runmessage::resumed.
    m_values = runmessage::resumed(run, current);
    // Whether the message is marketing is the template's, not the screen's.
    if (MailTemplate tmpl; mailstore::loadTemplate(m_db, run.templateId, &tmpl))
        m_values.marketing = tmpl.marketing;
    // The credentials go to the server configured now, never to one a stored row names.
    const QString storedSecurity = run.security;
    const QString nowSecurity = MailSettings::securityName(m_values.security);
    // A changed server or security is logged but does not stop the run; a stored field left empty
    // counts as unchanged.
    if ((!run.server.isEmpty() && run.server != m_values.server) ||
        (!storedSecurity.isEmpty() && storedSecurity != nowSecurity))
        AddLogLine(
            u"Palvelin on vaihtunut: ajo aloitettiin palvelimelle %1 (%2), jatketaan "
            "palvelimelle %3 (%4)"_s.arg(run.server, storedSecurity, m_values.server, nowSecurity));
    m_sendQueue = run.lists;
    for (int i = 0; i < m_sendQueue.size(); ++i) {
        MailListResult r;
        r.list = m_sendQueue.at(i);
        m_listResults.append(r);
        // A list with ledger rows gets its state from them; a list the ledger does not know stays
        // unloaded and is always queued.
        fromLedger(i);
        // For example, lists A (all accepted), B (two pending) and C (no rows) give an order of
        // [1, 2].
        if (!m_listResults.at(i).loaded || m_listResults.at(i).pending() > 0)
            m_order.append(i);
    }
    AddLogLine(u"Lähetysajon %1 jatko: %2 listaa"_s.arg(runId).arg(m_order.size()));
    if (m_order.isEmpty()) {
        AddLogLine(NothingToSendText());
        // Nothing is left in any list, so the run is closed; since nothing is busy, Resume then
        // releases the hold.
        m_ledger->endRun(runId, m_clock ? m_clock() : QDateTime::currentDateTime());
        emit stateChanged();
        return false;
    }
    try {
        applySettings(m_values);
        // Lists not yet in the ledger are loaded here, in order, after the earlier lists have
        // filled m_seen.
        if (!startAt(0)) {
            // Everyone left was left out: the run has nothing more to send.
            m_ledger->endRun(runId, m_clock ? m_clock() : QDateTime::currentDateTime());
            setState(State::Over);
            emit stateChanged();
            AddLogLine(NothingToSendText());
            return false;
        }
    } catch (...) {
        stopOnError(std::current_exception());
        throw;
    }
    emit sendStarted();
    return true;
}

// Starts the list at m_order[orderPos], loading it first; lists with nothing to send are passed
// over. False when none is left.
bool TMailSendRun::startAt(int orderPos)
{
    for (m_orderPos = orderPos; m_orderPos < m_order.size(); ++m_orderPos) {
        m_sendIndex = m_order.at(m_orderPos);
        // A list is loaded from the mail store only when the ledger did not fill it, so m_seen
        // already holds the addresses of the lists before it.
        if (!m_listResults.at(m_sendIndex).loaded) {
            LoadRecipients(m_sendQueue.at(m_sendIndex));
            takeList(m_sendIndex);
        }
        if (startList())
            return true;
        AddLogLine(u"Lista %1: ei lähetettävää"_s.arg(m_sendQueue.at(m_sendIndex)));
    }
    return false;
}

void TMailSendRun::fromLedger(int index)
{
    MailListResult& r = m_listResults[index];
    const QList<LedgerRecipient> rows = m_ledger->recipients(m_runId, r.list);
    // With no rows the list stays unloaded and is later loaded from the mail store.
    if (rows.isEmpty())
        return;
    r.loaded = true;
    r.reached = true;
    r.inLedger = true;
    r.recipients.clear();
    for (const LedgerRecipient& row : rows) {
        if (row.state == SendLedger::LeftOut) {
            if (row.reply == kSuppressedReply)
                ++r.suppressed;
            else
                ++r.withdrawn;
            continue;
        }
        SmtpRcptResult rcpt;
        rcpt.entry = row.address;
        rcpt.address = row.address;
        rcpt.reply = row.reply;
        if (row.state == SendLedger::Accepted)
            rcpt.outcome = SmtpRcptResult::Accepted;
        else if (row.state == SendLedger::Refused)
            rcpt.outcome = SmtpRcptResult::Refused;
        else if (row.state == SendLedger::Uncertain)
            rcpt.outcome = SmtpRcptResult::Uncertain;
        r.recipients.append(rcpt);
        if (!row.customer.isEmpty())
            r.customerOf.insert(row.address, row.customer);
        m_seen.insert(row.address.toLower());
    }
}

void TMailSendRun::takeList(int index)
{
    MailListResult& r = m_listResults[index];
    QStringList addresses;
    int dropped = 0;
    for (const QString& address : m_smtpCli->RcptName()) {
        const QString key = address.toLower();
        // Compared in lower case, so with one copy per address "A@x" on an earlier list drops
        // "a@x" here; without that setting it is counted as a duplicate but kept.
        if (m_seen.contains(key)) {
            ++r.duplicates;
            if (m_values.oneCopyPerAddress) {
                ++dropped;
                continue;
            }
        }
        addresses.append(address);
    }
    // Added only after the loop, so a repeat inside the same list is neither counted nor dropped;
    // only repeats of earlier lists are.
    for (const QString& address : std::as_const(addresses))
        m_seen.insert(address.toLower());
    if (m_values.oneCopyPerAddress)
        AddLogLine(
            u"Lista %1: %2 vastaanottajaa, jo lähetetty aiemman listan mukana %3"_s.arg(r.list)
                .arg(addresses.size())
                .arg(dropped));
    // Replaces whatever the list held before; the customer keys come from m_loadedCustomers, so
    // LoadRecipients must have run for this same list.
    r.recipients.clear();
    r.customerOf.clear();
    for (const QString& address : std::as_const(addresses)) {
        SmtpRcptResult rcpt;
        rcpt.entry = address;
        rcpt.address = address;
        r.recipients.append(rcpt);
        if (const auto it = m_loadedCustomers.constFind(address); it != m_loadedCustomers.cend())
            r.customerOf.insert(address, it.value());
    }
    r.loaded = true;
}

void TMailSendRun::checkPermissions(MailListResult& r)
{
    // Only recipients still to be sent that have a customer key take part, and each key is
    // collected once.
    QStringList customers;
    for (const SmtpRcptResult& rcpt : std::as_const(r.recipients)) {
        if (rcpt.outcome == SmtpRcptResult::NotSent && !rcpt.leftOut) {
            const QString c = r.customerOf.value(rcpt.entry);
            if (!c.isEmpty() && !customers.contains(c))
                customers << c;
        }
    }
    if (customers.isEmpty())
        return;
    // The permission now, by the customer table's key: a customer not found is gone.
    QHash<QString, bool> permitted;
    // Keys are queried in parts of 500 so the IN list stays bounded: 1200 customers give three
    // queries of 500, 500 and 200.
    constexpr qsizetype kPerQuery = 500;
    for (qsizetype from = 0; from < customers.size(); from += kPerQuery) {
        const QStringList part = customers.mid(from, kPerQuery);
        // One placeholder per key in this part, bound in the same order below.
        QString marks = u"?"_s;
        for (qsizetype i = 1; i < part.size(); ++i)
            marks += u", ?"_s;
        QSqlQuery q(m_db->Database());
        q.setForwardOnly(true);
        if (!q.prepare(
                u"SELECT AsNo, SaakoMarkkinoida FROM ASIAKAS WHERE AsNo IN (%1)"_s.arg(marks)))
            throw EDatabaseError(EDatabaseError::General, q.lastError().text());
        for (const QString& c : part)
            q.addBindValue(c);
        if (!q.exec())
            throw EDatabaseError(EDatabaseError::General, q.lastError().text());
        while (q.next())
            permitted.insert(q.value(0).toString(), q.value(1).isNull() || q.value(1).toInt() < 2);
    }
    QStringList refused;
    QStringList gone;
    // Walked backwards, so removeAt does not shift the entries still to be visited.
    for (qsizetype i = r.recipients.size() - 1; i >= 0; --i) {
        const SmtpRcptResult& rcpt = r.recipients.at(i);
        if (rcpt.outcome != SmtpRcptResult::NotSent || rcpt.leftOut)
            continue;
        const QString c = r.customerOf.value(rcpt.entry);
        if (c.isEmpty())
            continue;
        const auto it = permitted.constFind(c);
        if (it != permitted.cend() && it.value())
            continue;
        // A key with no row in ASIAKAS is the "gone" case; a row that refuses is the "refused"
        // case.
        const bool isGone = it == permitted.cend();
        AddLogLine(isGone ? u"Jätetty pois: %1 (lista %2): asiakasta %3 ei enää ole"_s.arg(
                                rcpt.entry, r.list, c.trimmed())
                          : u"Jätetty pois: %1 (lista %2): asiakas %3 on kieltänyt "
                            "markkinoinnin"_s.arg(rcpt.entry, r.list, c.trimmed()));
        (isGone ? gone : refused) << rcpt.entry;
        // The recipient is removed from the list itself and counted only in withdrawn.
        r.recipients.removeAt(i);
        ++r.withdrawn;
    }
    // Only a list already in the ledger is updated here; for a list written later, ledgerWrite
    // adds rows only for the recipients that remain.
    if (r.inLedger && m_ledger && m_runId > 0) {
        const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
        if (!refused.isEmpty())
            m_ledger->setState(m_runId, r.list, refused, SendLedger::LeftOut,
                               u"no marketing permission"_s, now);
        if (!gone.isEmpty())
            m_ledger->setState(m_runId, r.list, gone, SendLedger::LeftOut,
                               u"the customer is gone"_s, now);
    }
}

void TMailSendRun::checkSuppression(MailListResult& r)
{
    QStringList addresses;
    for (const SmtpRcptResult& rcpt : std::as_const(r.recipients)) {
        if (rcpt.outcome == SmtpRcptResult::NotSent && !rcpt.leftOut)
            addresses << rcpt.entry;
    }
    if (addresses.isEmpty())
        return;
    const QHash<QString, QString> found =
        suppression::suppressed(*m_db, addresses, m_values.marketing);
    if (found.isEmpty())
        return;
    QStringList left;
    for (qsizetype i = r.recipients.size() - 1; i >= 0; --i) {
        const SmtpRcptResult& rcpt = r.recipients.at(i);
        if (rcpt.outcome != SmtpRcptResult::NotSent || rcpt.leftOut)
            continue;
        // found is keyed by the address exactly as it stands in the list.
        const auto it = found.constFind(rcpt.entry);
        if (it == found.cend())
            continue;
        AddLogLine(u"Jätetty pois: %1 (lista %2): osoite on estolistalla (%3)"_s.arg(
            rcpt.entry, r.list, it.value()));
        left << rcpt.entry;
        r.recipients.removeAt(i);
        ++r.suppressed;
    }
    if (r.inLedger && m_ledger && m_runId > 0 && !left.isEmpty())
        m_ledger->setState(m_runId, r.list, left, SendLedger::LeftOut, kSuppressedReply,
                           m_clock ? m_clock() : QDateTime::currentDateTime());
}

QString TMailSendRun::OptOutToken(const QString& list)
{
    // Short and plain ASCII, so it survives any reply; the same list gives the same token.
    return QString::fromLatin1(
               QCryptographicHash::hash(list.toUtf8(), QCryptographicHash::Sha256).toHex().left(10))
        .toUpper();
}

QString TMailSendRun::ListUnsubscribe(const QString& address, const QString& list)
{
    // Produces <mailto:ADDRESS?subject=EROA%20TOKEN>, where %20 is the encoded space in the
    // subject.
    return u"<mailto:"_s + address + u"?subject=EROA%20"_s + OptOutToken(list) + u'>';
}

void TMailSendRun::prepareListMessage(const QString& list)
{
    if (!m_values.marketing) {
        // The header hook is cleared too, so a hook set by an earlier marketing list does not
        // carry over.
        m_smtpCli->setMailMessage(m_values.messageLines);
        m_smtpCli->setOnProcessHeader({});
        return;
    }
    // The opt-out address is preferred, then the reply address.
    QString address = m_values.optOutAddress.trimmed();
    if (address.isEmpty())
        address = m_values.replyAddress.trimmed();
    // An address that would break the header (brackets, blanks, a query, letters outside ASCII)
    // is not used; the reply address is.
    if (address.contains(u'<') || address.contains(u'>') || address.contains(u'?') ||
        std::any_of(address.begin(), address.end(),
                    [](QChar c) { return c.unicode() < 0x21 || c.unicode() > 0x7e; }))
        address = m_values.replyAddress.trimmed();
    QString text = m_values.optOutText;
    if (text.trimmed().isEmpty())
        text = MailSettings::defaultOptOutText();
    QStringList lines = m_values.messageLines;
    // A blank line separates the message from the opt-out text.
    lines << QString() << mailstore::messageLines(text);
    m_smtpCli->setMailMessage(lines);
    const QString header = u"List-Unsubscribe: "_s + ListUnsubscribe(address, list);
    // The header is captured by value, so each list's message carries its own token.
    m_smtpCli->setOnProcessHeader(
        [header](TCustomSmtpClient*, QStringList& hdrLines) { hdrLines.append(header); });
}

void TMailSendRun::applySettings(const MailSendValues& v)
{
    TSmtpCli* c = m_smtpCli;
    c->setCharSet(u"iso-8859-1"_s);
    // The host and port come from splitting the server field together with the security mode.
    const MailSettings::Server server = MailSettings::splitServer(v.server, v.security);
    c->setHost(server.host);
    c->setPort(server.port);
    c->setSecurity(v.security);
    c->setCaFile(v.smtpCaFile);
    // Without a user name no authentication is attempted.
    c->setAuthType(v.smtpUser.isEmpty() ? smtpAuthNone : smtpAuthAutoSelect);
    c->setUsername(v.smtpUser);
    c->setPassword(v.smtpPassword);
    // The same quoted display name and reply address serve as the envelope sender name, From and
    // Return-Path.
    const QString from = quotedName(v.fromName) + u" <"_s + v.replyAddress + u'>';
    c->setFromName(from);
    c->setHdrFrom(from);
    c->setHdrReplyTo(v.replyAddress);
    c->setHdrReturnPath(from);
    c->setSignOn(u"Rimelko"_s);
    // To shows the reply address under the configured name; the real recipients go only in the
    // envelope.
    c->setHdrTo(quotedName(v.toName) + u" <"_s + v.replyAddress + u'>');
    c->setHdrSubject(v.subject);
    c->setMailMessage(v.messageLines);

    QStringList files;
    if (!v.attachments.isEmpty()) {
        // A single file name is used as it is; several are split on ';' by TBrkApart.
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
    // The id is cut to its stored length; an empty id leaves the queue empty and m_sendIndex at
    // -1, so currentResult returns null.
    const QString id = templateId.left(mailstore::IdLength);
    if (!id.isEmpty())
        m_sendQueue = mailstore::templateLists(m_db, id);
}

void TMailSendRun::LoadRecipients(const QString& listName)
{
    m_smtpCli->setRcptName({});
    m_loadedCustomers.clear();
    QStringList rcpt;
    // Every member: MaxCount bounds a message, not the list (sendNextMessage).
    const QList<MailListMember> members = mailstore::listMembers(m_db, listName, INT_MAX);
    for (const MailListMember& m : members) {
        // Addresses are cut to the stored length, and customer keys are stored under the cut
        // address, which is what takeList looks up.
        const QString address = m.address.left(mailstore::AddressLength);
        rcpt.append(address);
        if (!m.customer.isEmpty())
            m_loadedCustomers.insert(address, m.customer);
    }
    // The addresses are handed over through the client: Start and TimerSendNextTimer read them
    // back from RcptName.
    m_smtpCli->setRcptName(rcpt);
}

// Runs every handler driven by the client or the timer; an error stops the run and is reported
// through failed instead of going into the event loop.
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
    // The error is kept so OutcomeText can report the run as broken off.
    m_lastError = error;
    m_timerSendNext->stop();
    AddLogLine(u"*** Lähetys keskeytyi: "_s + describe(error) + u" ***"_s);
    // A connection left open would keep the next run from starting.
    if (m_smtpCli->Connected() ||
        (m_smtpCli->State() != smtpReady && m_smtpCli->State() != smtpInternalReady))
        m_smtpCli->Abort();
    // Must come before setState(Over), because endListEarly does nothing once the state is Over.
    endListEarly(describe(error));
    setState(State::Over);
}

MailListResult* TMailSendRun::currentResult()
{
    // Null when no list is selected, such as before the first list or after an empty queue.
    if (m_sendIndex >= 0 && m_sendIndex < m_listResults.size())
        return &m_listResults[m_sendIndex];
    return nullptr;
}

bool TMailSendRun::startList()
{
    MailListResult* r = currentResult();
    if (!r)
        return false;
    // Both checks run before pending is counted, so a list whose recipients were all left out is
    // passed over without opening a connection.
    checkPermissions(*r);
    checkSuppression(*r);
    if (r->pending() == 0)
        return false;
    prepareListMessage(r->list);
    r->reached = true;
    m_resetFirst = false;
    // Temporary refusals of the previous pass are forgotten, so every pending recipient is tried
    // again.
    m_triedThisPass.clear();
    m_mailStarted = false;
    if (const int limit = messageLimit(); limit > 0 && r->pending() > limit)
        AddLogLine(u"Lista %1: %2 vastaanottajaa, enintään %3 viestiä kohden: lähetetään %4 "
                   "viestinä"_s.arg(r->list)
                       .arg(r->pending())
                       .arg(limit)
                       .arg((r->pending() + limit - 1) / limit));
    setState(State::Opening);
    // The connection opens asynchronously; SmtpCliRequestDone(smtpOpen) continues the run.
    m_smtpCli->Open();
    return true;
}

void TMailSendRun::sendNextMessage()
{
    MailListResult* r = currentResult();
    m_chunk.clear();
    const int limit = messageLimit();
    // Takes pending recipients not yet tried in this pass, in list order, up to the limit; a limit
    // of 0 takes all of them.
    for (int i = 0; r && i < r->recipients.size(); ++i) {
        const SmtpRcptResult& rcpt = r->recipients.at(i);
        if (rcpt.outcome != SmtpRcptResult::NotSent || rcpt.leftOut || m_triedThisPass.contains(i))
            continue;
        m_chunk.append(i);
        if (limit > 0 && m_chunk.size() >= limit)
            break;
    }
    if (m_chunk.isEmpty()) {
        setState(State::Closing);
        // With nothing left this pass the connection is closed, and the smtpQuit completion calls
        // finishList.
        m_smtpCli->Quit();
        return;
    }
    if (m_resetFirst) {
        // The last message ended before DATA: the server still holds its envelope.
        m_resetFirst = false;
        setState(State::Sending);
        m_smtpCli->Rset();
        return;
    }
    // The hold may have gone with a lost database connection; without it another workstation
    // could be sending the same run.
    bool held = true;
    try {
        held = !m_ledger || m_runId <= 0 || m_ledger->keepHold(m_runId);
    } catch (...) {
        // Only a lost database connection sets the list aside; any other error goes on to step and
        // stops the run.
        if (setAsideForDatabase(std::current_exception()))
            return;
        throw;
    }
    if (!held)
        throw EMailRunError(HoldLostText());
    QStringList rcpt;
    for (int i : std::as_const(m_chunk))
        rcpt.append(r->recipients.at(i).entry);
    // The client's recipient k is the list's recipient m_chunk[k]; rcptDone and mailDone rely on
    // that mapping.
    m_smtpCli->setRcptName(rcpt);
    // Per-message state, cleared before each MAIL.
    m_taken.clear();
    m_inFlightAlone.clear();
    m_ledgerError = nullptr;
    m_rcptReplied = false;
    setState(State::Sending);
    m_mailStarted = true;
    // Completion arrives as smtpMail and goes to mailDone.
    m_smtpCli->Mail();
}

void TMailSendRun::rcptDone(int index)
{
    m_rcptReplied = true;
    MailListResult* r = currentResult();
    if (!r || index < 0 || index >= m_chunk.size())
        return;
    const SmtpRcptResult& res = m_smtpCli->RcptResults().at(index);
    // With no reply code and not left out, the recipient counts as taken, and beforeFinalDot marks
    // it as in flight.
    if (res.outcome == SmtpRcptResult::NotSent && res.code == 0 && !res.leftOut) {
        m_taken.append(index);
        return;
    }
    // Only a 5xx is written now; a 4xx is left to mailDone, which puts it back for a later pass.
    if (res.outcome == SmtpRcptResult::Refused && res.code >= 500 && res.code <= 599) {
        // A refusal is final: kept at once, so a crash cannot send to it again.
        try {
            ledgerWrite(*r, {{SendLedger::Refused, {res.entry}}}, res.reply);
        } catch (...) {
            // Without its records the run cannot promise anyone a single copy: the client
            // ends the message before DATA, and the run stops when Mail reports it.
            m_ledgerError = std::current_exception();
            throw;
        }
        SmtpRcptResult& rec = r->recipients[m_chunk.at(index)];
        rec.outcome = SmtpRcptResult::Refused;
        rec.code = res.code;
        rec.reply = res.reply;
    }
}

bool TMailSendRun::setAsideForDatabase(const std::exception_ptr& error)
{
    int code = 0;
    const QString text = errorText(error, QString(), &code);
    // Only the database's own going away; any other error still stops the run.
    const bool lost = m_db && m_db->IsPostgres() &&
                      (code == EDatabaseError::ConnectionLost ||
                       code == EDatabaseError::ConnectFailed || m_db->ConnectionBroken());
    if (!lost)
        return false;
    AddLogLine(u"Yhteys tietokantaan katkesi (%1): lista yritetään myöhemmin uudelleen"_s.arg(
        text.trimmed()));
    // As for a lost mail connection: the list's unsent recipients stay pending, and the list
    // waits for a later pass, by when the database is back (the hold taken again first).
    setState(State::Closing);
    // When connected, finishList follows the quit's completion; otherwise it runs at once. Either
    // way the list's pending recipients put it on the set-aside list.
    if (m_smtpCli->Connected())
        m_smtpCli->Quit();
    else
        finishList();
    return true;
}

void TMailSendRun::beforeFinalDot()
{
    MailListResult* r = currentResult();
    if (!r || !m_ledger || m_runId <= 0)
        return;
    // From here a crash leaves the server with the message and us without its answer: these
    // recipients must not be sent again without the user's word.
    QStringList inFlight;
    for (int k : std::as_const(m_taken))
        inFlight.append(r->recipients.at(m_chunk.at(k)).entry);
    try {
        // markOnly changes the state without storing a reply or a time.
        ledgerWrite(*r, {{SendLedger::Uncertain, inFlight}}, QString(), true);
    } catch (...) {
        // The client abandons the message before its "."; Mail's report says why.
        m_ledgerError = std::current_exception();
        throw;
    }
    // When no other recipient of the list is already uncertain, mailDone can later settle this
    // message with one settleUncertain call.
    const bool alone =
        std::none_of(r->recipients.cbegin(), r->recipients.cend(), [](const SmtpRcptResult& x) {
            return x.outcome == SmtpRcptResult::Uncertain;
        });
    if (alone)
        m_inFlightAlone = inFlight;
}

void TMailSendRun::ledgerWrite(MailListResult& r, const QList<QPair<QString, QStringList>>& groups,
                               const QString& reply, bool markOnly)
{
    if (!m_ledger || m_runId <= 0)
        return;
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    // The first write for a list adds every recipient at once, with the ones not named as Pending,
    // so the ledger holds the whole list from its first message.
    if (!r.inLedger) {
        QHash<QString, QString> stateOf;
        for (const auto& [state, addresses] : groups) {
            for (const QString& a : addresses)
                stateOf.insert(a, state);
        }
        QList<SendLedger::NewRow> rows;
        rows.reserve(r.recipients.size());
        for (const SmtpRcptResult& rcpt : std::as_const(r.recipients)) {
            const auto it = stateOf.constFind(rcpt.entry);
            rows.append({rcpt.entry, it == stateOf.constEnd() ? SendLedger::Pending : it.value(),
                         r.customerOf.value(rcpt.entry)});
        }
        // A marking write stores no reply.
        m_ledger->addRecipients(m_runId, r.list, rows, markOnly ? QString() : reply, now);
        r.inLedger = true;
        return;
    }
    // Only non-empty groups count; a transaction is opened only when two or more are written, so
    // accepted and refused rows are committed together.
    int statements = 0;
    for (const auto& g : groups)
        statements += g.second.isEmpty() ? 0 : 1;
    if (statements == 0)
        return;
    std::unique_ptr<TDbTransaction> tx;
    if (statements > 1)
        tx = std::make_unique<TDbTransaction>(*m_db);
    for (const auto& [state, addresses] : groups) {
        if (markOnly) {
            m_ledger->markState(m_runId, r.list, addresses, state);
        } else if (!addresses.isEmpty() && addresses == m_inFlightAlone) {
            m_ledger->settleUncertain(m_runId, r.list, state, reply, now);
            m_inFlightAlone.clear();
        } else {
            m_ledger->setState(m_runId, r.list, addresses, state, reply, now);
        }
    }
    if (tx)
        tx->Commit();
}

void TMailSendRun::mailDone(quint16 errorCode)
{
    MailListResult* r = currentResult();
    if (!r)
        return;
    if (m_ledgerError) {
        // Nothing of this message reached anyone; what the ledger holds stays as it is.
        const std::exception_ptr error = std::exchange(m_ledgerError, nullptr);
        // A lost database sets the list aside; any other ledger error is rethrown, and step stops
        // the run.
        if (setAsideForDatabase(error))
            return;
        r->mailError = errorCode;
        std::rethrow_exception(error);
    }
    r->mailError = errorCode;
    const QList<SmtpRcptResult>& results = m_smtpCli->RcptResults();
    const int e = errorCode;
    const bool permanent = e >= 500 && e <= 599;
    // The last recipient's refusal ends a message before DATA: the ones taken before it go in
    // a further message.
    bool endedByLastRefusal = false;
    // Looks at the last recipient not left out. For example, in a chunk of three where the third
    // got 550 and MAIL ended with 550, the message ended before DATA, and the first two go into
    // the next message.
    for (qsizetype i = results.size() - 1; i >= 0; --i) {
        if (results.at(i).leftOut)
            continue;
        endedByLastRefusal =
            e != 0 && results.at(i).outcome == SmtpRcptResult::Refused && results.at(i).code == e;
        break;
    }
    QStringList accepted, uncertain, refused, pending;
    bool progress = false;
    bool temporary = false;
    // Maps each client result onto the list's recipient m_chunk[k].
    for (int k = 0; k < m_chunk.size() && k < results.size(); ++k) {
        const SmtpRcptResult& res = results.at(k);
        SmtpRcptResult& rec = r->recipients[m_chunk.at(k)];
        switch (res.outcome) {
        case SmtpRcptResult::Accepted:
            rec = res;
            accepted.append(rec.entry);
            progress = true;
            break;
        case SmtpRcptResult::Uncertain:
            rec = res;
            uncertain.append(rec.entry);
            progress = true;
            temporary = true;
            break;
        case SmtpRcptResult::Refused:
            if (res.code >= 500 && res.code <= 599) {
                rec = res; // kept when the reply came
                progress = true;
            } else {
                // Temporary: tried again on a later pass.
                rec.reply = res.reply;
                rec.code = res.code;
                // Kept out of the rest of this pass; startList clears the list for the next pass.
                m_triedThisPass.append(m_chunk.at(k));
                temporary = true;
            }
            break;
        case SmtpRcptResult::NotSent:
            // Recipients the client left out are written in the ledger's Refused group.
            if (res.leftOut) {
                rec = res;
                refused.append(rec.entry);
                progress = true;
            } else if ((m_smtpCli->IsRcptLimitReply(res.code, res.reply) && e == 0) ||
                       (m_taken.contains(k) && endedByLastRefusal)) {
                // Behind the server's recipient limit, or taken into a message that was not sent
                // (the last recipient's refusal ended it): the next message takes it.
            } else if (permanent && (m_taken.contains(k) || !m_rcptReplied)) {
                // A 5xx to MAIL, DATA or the final "." is final for the recipients it concerns.
                rec.outcome = SmtpRcptResult::Refused;
                rec.code = e;
                rec.reply = res.reply;
                refused.append(rec.entry);
                progress = true;
            } else {
                rec.reply = res.reply;
                rec.code = res.code;
                m_triedThisPass.append(m_chunk.at(k));
                pending.append(rec.entry);
                temporary = true;
            }
            break;
        }
    }
    // Every group is written with the server's last response as its reply.
    const QString reply = m_smtpCli->LastResponse();
    ledgerWrite(*r,
                {{SendLedger::Accepted, accepted},
                 {SendLedger::Uncertain, uncertain},
                 {SendLedger::Refused, refused},
                 {SendLedger::Pending, pending}},
                reply);
    // A 5xx was already settled as final above, so only temporary codes are logged.
    if (temporary && (e < 500 || e > 599))
        AddLogLine(
            u"Tilapäinen virhe (%1): lähettämättömät yritetään myöhemmin uudelleen"_s.arg(e));
    // A 4xx meant for the whole message: one not caused by the last recipient's refusal or by a
    // recipient limit.
    const bool temporaryForAll = e >= 400 && e <= 499 && !endedByLastRefusal &&
                                 !TCustomSmtpClient::IsRcptLimitReply(e, reply);
    // Another message goes on the same connection only after some progress; an error code makes
    // the next one start with RSET.
    if (m_smtpCli->Connected() && progress && !temporaryForAll) {
        m_resetFirst = e != 0;
        sendNextMessage();
        return;
    }
    // Otherwise the connection is closed, and finishList sets the list aside if anyone is still
    // pending.
    setState(State::Closing);
    m_smtpCli->Quit();
}

void TMailSendRun::endListEarly(const QString& why)
{
    MailListResult* r = currentResult();
    // Does nothing when no list is in progress, which makes a second call harmless.
    if (!r || !r->reached || m_state == State::Pausing || m_state == State::Closing ||
        m_state == State::Over)
        return;
    // Only when the client's results line up one to one with the chunk; accepted results are not
    // copied into recipients still marked not sent.
    if (m_mailStarted && m_smtpCli->RcptResults().size() == m_chunk.size()) {
        // The client has closed its results by now (an abort completes Mail at once). What
        // the ledger has stays: a message whose "." was out is uncertain there already.
        const QList<SmtpRcptResult>& results = m_smtpCli->RcptResults();
        for (int k = 0; k < m_chunk.size(); ++k) {
            SmtpRcptResult& rec = r->recipients[m_chunk.at(k)];
            if (rec.outcome == SmtpRcptResult::NotSent &&
                results.at(k).outcome != SmtpRcptResult::Accepted)
                rec = results.at(k);
        }
        // 426 is recorded when the message had no error code of its own.
        r->mailError = r->mailError ? r->mailError : 426;
    }
    for (SmtpRcptResult& rcpt : r->recipients) {
        // Unsent recipients with no server reply get the reason as their reply.
        if (rcpt.outcome == SmtpRcptResult::NotSent && rcpt.reply.isEmpty())
            rcpt.reply = why;
    }
}

bool TMailSendRun::Stop()
{
    if (!Busy())
        return false;
    // During a pause finishList has already written the last list's log file, so it is written
    // only when a list was in progress.
    const bool listInProgress = m_state != State::Pausing;
    m_timerSendNext->stop();
    if (m_smtpCli->Connected() ||
        (m_smtpCli->State() != smtpReady && m_smtpCli->State() != smtpInternalReady))
        m_smtpCli->Abort();
    endListEarly(u"the run was stopped"_s);
    m_stopped = true;
    AddLogLine(StoppedText());
    // The state is Over before the log is written, so an error in writeLogFile does not start
    // endListEarly a second time.
    setState(State::Over);
    step([&] {
        if (listInProgress)
            writeLogFile();
    });
    // Emitted even when writing the log file failed.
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
            // A 4xx on connect closes the connection; after the quit, finishList sets the list
            // aside for a retry round.
            if (errorCode >= 400 && errorCode <= 499) {
                // A temporary refusal of the connection: the list waits for a later pass.
                AddLogLine(
                    u"Tilapäinen virhe (%1): lista yritetään myöhemmin uudelleen"_s.arg(errorCode));
                setState(State::Closing);
                m_smtpCli->Quit();
                break;
            }
            sendNextMessage();
            break;
        case smtpMail:
            mailDone(errorCode);
            break;
        case smtpRset:
            // A failed RSET, or a connection that is gone, closes the list instead.
            if (errorCode == 0 && m_smtpCli->Connected()) {
                sendNextMessage();
            } else {
                setState(State::Closing);
                m_smtpCli->Quit();
            }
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
    // Walkthrough: the stream Content-Type line brings the count to 1 and is shown; the next ten
    // lines reach 11 and are shown; from 12 on, lines are hidden until a line with both words
    // resets the count to 0. Matching is case-sensitive.
    if (msg.contains("Content-Type"_L1) && msg.contains("stream"_L1))
        ++m_displayCount;
    if (msg.contains("Multipart"_L1) && msg.contains("Boundary"_L1))
        m_displayCount = 0;
    if (m_displayCount < 12)
        AddLogLine(msg);
}

void TMailSendRun::finishList()
{
    // Every list gets its own log file before the run moves on, including a list that was set
    // aside.
    writeLogFile();
    if (const MailListResult* r = currentResult();
        r && r->pending() > 0 && !m_setAside.contains(m_sendIndex))
        m_setAside.append(m_sendIndex);
    // Runs again for each pass, each retry round and the end of the run.
    scheduleNext();
}

void TMailSendRun::scheduleNext()
{
    // The next list in order waits the configured pause; the timer's timeout starts it.
    if (m_orderPos + 1 < m_order.size()) {
        ++m_orderPos;
        m_sendIndex = m_order.at(m_orderPos);
        ClearLog();
        appendLine(WaitingText(m_sendQueue.at(m_sendIndex)));
        // The pause is read at this moment, so a changed setting applies to the next pause.
        m_timerSendNext->setInterval(pauseSeconds() * 1000);
        m_timerSendNext->start();
        setState(State::Pausing);
        return;
    }
    // For example, waits of [60000, 300000] give at most two more rounds, after one and then five
    // minutes; lists still pending after that end the run as resumable.
    if (!m_setAside.isEmpty() && m_retryRound < m_values.retryWaits.size()) {
        // Temporary refusals: the set-aside lists are tried again after a wait.
        const qint64 wait = m_values.retryWaits.at(m_retryRound++);
        // Only the lists set aside are retried, in the order they were set aside.
        m_order = m_setAside;
        m_setAside.clear();
        m_orderPos = 0;
        m_sendIndex = m_order.first();
        QStringList names;
        for (int i : std::as_const(m_order))
            names.append(m_sendQueue.at(i));
        ClearLog();
        appendLine(RetryWaitText(wait, names));
        // Clamped, because the timer takes an int.
        m_timerSendNext->setInterval(int(qMin<qint64>(wait, INT_MAX)));
        m_timerSendNext->start();
        setState(State::Pausing);
        return;
    }
    endRun();
}

void TMailSendRun::endRun()
{
    ClearLog();
    int pending = 0;
    int duplicates = 0;
    for (const MailListResult& r : std::as_const(m_listResults)) {
        pending += r.pending();
        duplicates += r.duplicates;
    }
    // Pending recipients can be sent later by resuming this run id.
    if (pending > 0)
        appendLine(u"Lähettämättä jäi %1 vastaanottajaa; lähetysajo %2 voidaan jatkaa myöhemmin"_s
                       .arg(pending)
                       .arg(m_runId));
    // Duplicates are reported only when they were kept; dropped ones were already logged per list.
    if (duplicates > 0 && !m_values.oneCopyPerAddress)
        appendLine(u"Useammalla listalla olevia osoitteita: %1"_s.arg(duplicates));
    appendLine(LogDirText(m_logDir));
    appendLine(DoneText());
    m_completed = true;
    if (m_ledger && m_runId > 0) {
        try {
            m_ledger->endRun(m_runId, m_clock ? m_clock() : QDateTime::currentDateTime());
        } catch (...) {
            // The run itself is over; an unmarked end only offers it again, with nothing pending.
            appendLine(u"Lähetysajon päättymistä ei voitu merkitä: "_s +
                       describe(std::current_exception()));
        }
    }
    setState(State::Over);
    // finished reports true only when every list was reached and all its recipients accepted.
    emit finished(AllAccepted());
}

void TMailSendRun::TimerSendNextTimer()
{
    m_timerSendNext->stop();
    // A timeout left over after a stop or an error is ignored.
    if (m_state != State::Pausing)
        return;
    m_displayCount = 0;
    ClearLog();
    step([&] {
        // An index outside the queue ends the run.
        if (m_sendIndex >= 0 && m_sendIndex < m_sendQueue.size()) {
            MailListResult& r = m_listResults[m_sendIndex];
            if (!r.loaded) {
                // Only lists not filled from the ledger are loaded here.
                LoadRecipients(m_sendQueue.at(m_sendIndex));
                if (m_smtpCli->RcptName().isEmpty() && !m_resuming) {
                    // A later list found empty ends the run; the lists from it on were not
                    // sent.
                    setState(State::Over);
                    emit finished(false);
                    return;
                }
                takeList(m_sendIndex);
            }
            // Lists with nothing to send are passed over; when none is left, the run ends.
            if (startAt(m_orderPos)) {
                emit sendStarted();
                return;
            }
        }
        endRun();
    });
}

QString TMailSendRun::SafeFileNamePart(const QString& name)
{
    QString safe = name;
    for (QChar& c : safe) {
        // For example, "a/b.c" becomes "a_b.c"; control characters become underscores too.
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            c = u'_';
    }
    // A leading dot is replaced so the name cannot start with one: ".x" becomes "_x".
    if (safe.startsWith(u'.'))
        safe[0] = u'_';
    return safe;
}

QString TMailSendRun::LogFileName(const QDateTime& when) const
{
    // Gives m_logDir followed by Mail_<list>_yyyyMMdd_HHmmss.log, with nothing placed between
    // them, so m_logDir must end with a separator.
    return m_logDir + u"Mail_"_s + SafeFileNamePart(currentList().left(kListNameInFile)) + u'_' +
           when.toString(u"yyyyMMdd_HHmmss"_s) + u".log"_s;
}

void TMailSendRun::writeLogFile()
{
    const QString path = LogFileName(m_clock ? m_clock() : QDateTime::currentDateTime());
    QByteArray data;
    for (const QString& line : std::as_const(m_logLines)) {
        // Written as UTF-8 with CRLF line ends.
        data += line.toUtf8();
        data += "\r\n";
    }
    // Made first with its mode: the log holds every recipient and the message itself.
    QString error;
    if (!filemode::createEmpty(path, &error))
        throw EMailRunError(u"Lokitiedoston %1 kirjoitus ei onnistu: %2"_s.arg(path, error));
    QFile file(path);
    // A short write counts as a failure, the same as a failed open or flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() ||
        !file.flush())
        throw EMailRunError(
            u"Lokitiedoston %1 kirjoitus ei onnistu: %2"_s.arg(path, file.errorString()));
    file.close();
    // Only files written in full are recorded.
    m_logFiles.append(path);
}

bool TMailSendRun::AllAccepted() const
{
    // A stopped or failed run never counts as all accepted.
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
        // A list not reached counts only toward listsNotReached; none of its recipients enter the
        // totals.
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
        // notSent counts the recipients the client left out; pending ones are counted apart.
        t.notSent += r.leftOut();
        t.withdrawn += r.withdrawn;
        t.suppressed += r.suppressed;
        t.uncertain += r.count(SmtpRcptResult::Uncertain);
        t.pending += r.pending();
    }
    return t;
}

QString TMailSendRun::OutcomeText() const
{
    if (m_listResults.isEmpty())
        return QString();
    const MailRunTotals t = Totals();
    // Precedence: stopped, then broken off by an error, then still running, then done.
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
    text +=
        u"; vastaanottajia hylätty %1, lähettämättä %2"_s.arg(t.refused).arg(t.notSent + t.pending);
    if (t.uncertain > 0)
        text += u", epävarmoja %1"_s.arg(t.uncertain);
    if (t.withdrawn > 0)
        text += u", jätetty pois %1"_s.arg(t.withdrawn);
    if (t.suppressed > 0)
        text += u", estolistalla %1"_s.arg(t.suppressed);
    return text;
}

QString TMailSendRun::InfoText() const
{
    if (m_listResults.isEmpty())
        return QString();
    const MailRunTotals t = Totals();
    // A short line of lists sent, lists with errors and refused recipients.
    return u"Ok %1, virhe %2, hyl. %3"_s.arg(t.listsSent).arg(t.listsWithErrors).arg(t.refused);
}

QString TMailSendRun::StatusText() const
{
    const int count = int(m_sendQueue.size());
    switch (m_state) {
    case State::Opening:
    case State::Sending:
    case State::Closing:
        // m_sendIndex is zero-based, so it is shown plus one.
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
    // remainingTime is -1 for an inactive timer, which becomes 0.
    const int ms = qMax(0, m_timerSendNext->remainingTime());
    // Rounded up, so 1500 ms shows as 2 s and 1 ms as 1 s.
    return (ms + 999) / 1000;
}
