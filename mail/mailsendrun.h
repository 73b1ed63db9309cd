#pragma once

#include "smtp/smtpclient.h"
#include "smtp/smtptypes.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

class QTimer;
class SendLedger;
class TDbEng;
class TSmtpCli;
struct LedgerRun;
struct MailSettings;
struct MailTemplate;

// What a run takes from the screen (or, headless, from the template and the settings) when it
// starts. Every list of the run gets this same message.
struct MailSendValues
{
    QString templateId; // the lists ticked for this template are sent
    QString subject;
    QStringList messageLines;
    QString attachments; // file paths separated by ";"
    QString server;      // "host" or "host:port" (MailSettings::splitServer)
    QString replyAddress;
    QString fromName;
    QString toName;
    TSmtpSecurity security = smtpSecurityNone;
    QString smtpUser;     // empty: no authentication
    QString smtpPassword; // the password itself
    QString smtpCaFile;
    // Who sends: the logged-in user in the window, the system user for tavolin-admin.
    QString user;
    // How the run copes with limits and faults (MailSettings).
    int maxRcptPerMessage = 0; // 0: every address of a list in one message
    bool oneCopyPerAddress = false;
    QList<qint64> retryWaits = {60000, 300000, 900000}; // ms before each retry of set-aside lists
    // A marketing template: opt-outs on the suppression list are honoured, and every message
    // carries a List-Unsubscribe header to optOutAddress (empty: the reply address) with its
    // list's token, and optOutText (empty: the default) as its closing line.
    bool marketing = true;
    QString optOutAddress = {};
    QString optOutText = {};

    // The values of a run of `tmpl` with the settings of section "Internet".
    static MailSendValues of(const MailTemplate& tmpl, const MailSettings& settings);
    // Why `tmpl` cannot be sent with `settings`; empty when it can. The e-mail window enables
    // its Send button exactly then, and tavolin-admin names the reasons.
    static QStringList missing(const MailTemplate& tmpl, const MailSettings& settings);
};

// What became of one list of a run.
struct MailListResult
{
    QString list;
    bool reached = false;             // its connection was started
    int mailError = 0;                // the code the last Mail completed with (0: accepted)
    QList<SmtpRcptResult> recipients; // one per address loaded for it, in sending order
    bool loaded = false;              // its recipients are known (loaded, or from the ledger)
    int duplicates = 0;               // addresses an earlier list of the run had already
    bool inLedger = false;            // its recipient rows are in the send ledger
    // The customer (AsNo) of each address built from the register: their permission is looked
    // up again before each connection of the list.
    QHash<QString, QString> customerOf;
    int withdrawn = 0;  // left out, not among `recipients`: the customer refused or is gone
    int suppressed = 0; // left out, not among `recipients`: on the suppression list

    int count(SmtpRcptResult::Outcome outcome) const;
    // Left out for good: an address that cannot be sent.
    int leftOut() const;
    // Still to be sent: not sent and not left out.
    int pending() const;
    // Reached, and every recipient accepted.
    bool allAccepted() const;
};

// The run's outcome in numbers.
struct MailRunTotals
{
    int lists = 0;           // in the queue
    int listsSent = 0;       // every recipient accepted
    int listsWithErrors = 0; // reached, but some recipient refused or not sent
    int listsNotReached = 0;
    int accepted = 0;
    int refused = 0;
    int notSent = 0; // left out, of the lists reached
    int uncertain = 0;
    int pending = 0;
    int withdrawn = 0;  // left out: the customer refused marketing or is gone
    int suppressed = 0; // left out: on the suppression list
};

// The send run: a template goes to each of its ticked address lists, one list at a time, as
// SMTP messages whose envelopes hold the list's addresses (at most the maximum size, MaxCount,
// each: a longer list goes in further messages on the same connection), with a pause between
// lists. Everything said on the connection goes to the log page,
// which is written to a log file per list.
//
// Widget-free: the e-mail window and tavolin-admin drive the same object. The log page lives
// here (LogLines); a window mirrors it from logCleared/logLineAdded. Per list:
//   Open -> Request done 8 -> Mail -> Request done 9 -> Quit -> Request done 6
//   -> log file "Mail_" + list + "_yyyymmdd_hhnnss.log" -> waiting line and pause -> next list
// Mail may go several times on one connection: a 452 (too many recipients) sends the message
// to those taken and the rest in a further message, MaxRcptPerMessage splits a list, and when
// the last recipient's refusal ends a message before DATA the others go again (after RSET)
// without it. A 5xx is final for the recipients it concerns; any other 4xx, and a lost
// connection, leaves them pending and sets the list aside: after the last list the set-aside
// ones are tried again after each of the waits of RetryMinutes. The results (ListResults) hold
// per recipient accepted, refused with the server's reply, uncertain (the final "." was out, its
// answer never came), pending, or left out.
//
// The send ledger (SendLedger) keeps the run and every recipient's state in the database: a
// refusal is committed when it comes, a message's recipients are committed `uncertain` just
// before its final "." and their outcome when its reply comes, so a run cut short by a crash
// is continued (Resume) without sending to anyone twice unasked. A PostgreSQL connection lost
// under a message (its ledger write failed, so nothing of it went out) sets the list aside as a
// lost mail connection does. Before each message the run makes sure of its hold
// (SendLedger::keepHold): after a reconnect it takes it again, or stops with the recipients
// pending when another process holds the run now.
//
// An error raised while driving the client or writing a log file stops the run: it is logged,
// kept in LastError() and announced with failed(); Start() raises it to its caller instead.
// Stop() ends a run in any state.
class TMailSendRun : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        Idle,    // no run yet
        Opening, // Open called
        Sending, // Mail called
        Closing, // Quit called
        Pausing, // waiting for the next list
        Over,    // last list done, a later list empty, stopped, or stopped by an error
    };

    static constexpr int MaxLogLines = 8000; // more than this before an append: the top goes

    explicit TMailSendRun(TDbEng* db, QObject* parent = nullptr);
    ~TMailSendRun() override;

    // Where the log files go (ends with "/"); empty: the current directory.
    void setLogDir(const QString& dir) { m_logDir = dir; }
    QString LogDir() const { return m_logDir; }
    // The maximum list size is read at the start of each list, the pause when a list ends, so
    // edits of those fields count during a run. Text that is not a whole number: 100 and 60.
    void setMaxCountSource(std::function<QString()> source)
    {
        m_maxCountSource = std::move(source);
    }
    void setTimeBetweenSource(std::function<QString()> source)
    {
        m_timeBetweenSource = std::move(source);
    }
    // The clock of the log file names (tests fix it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    TSmtpCli* SmtpCli() const { return m_smtpCli; }

    // --- The log page ---
    const QStringList& LogLines() const { return m_logLines; }
    // Appends a line (a text with line breaks gives several); while the page holds more than
    // 8000 lines the first one goes.
    void AddLogLine(const QString& text);
    void ClearLog();

    // --- The run ---
    State GetState() const { return m_state; }
    // A run is going on: from the connection of the first list to the end of the last.
    bool Busy() const;
    // A Send while a run is going on: logs that the new run was not started and answers true.
    bool RefuseWhileBusy();
    // The send ledger (on by default): every run and recipient state is kept in the database,
    // so a run cut short can be continued (Resume). Off, nothing is written (benchmarks).
    void setUseLedger(bool use) { m_useLedger = use; }
    bool UseLedger() const { return m_useLedger; }
    // The ledger's id of the current or last run; 0 without one.
    qint64 RunId() const { return m_runId; }
    // Continues a run of the ledger that did not end: only its `pending` recipients get the
    // message as the run stored it, to the server of `current` with its credentials (a stored
    // server that differs is logged); `uncertain` ones are logged and, with includeUncertain,
    // sent too. The run is let go on every way out that leaves it not going. Lists the run had not
    // reached are loaded now. False with a log line when nothing is left to send; raises
    // EMailRunError for an unknown run, and what Start raises.
    bool Resume(qint64 runId, const MailSendValues& current, bool includeUncertain);
    // Starts a run (after the caller stored the template): the queue, the first list, the
    // client's settings, Open. False, with "Lähetettävää listaa ei löydy!" logged, when there
    // is nothing to send; false when refused while busy. Raises EDatabaseError and
    // SmtpException (a missing attachment, a sender address that cannot be sent), with the run
    // stopped. A recipient address that cannot be sent is left out of its list (logged).
    bool Start(const MailSendValues& values);

    // The lists ticked for the template, ascending; SendIndex -1.
    void BuildSendQueue(const QString& templateId);
    // The client's recipients: every address of the list (a list longer than the maximum size
    // goes in several messages).
    void LoadRecipients(const QString& listName);
    const QStringList& SendQueue() const { return m_sendQueue; }
    int SendIndex() const { return m_sendIndex; }
    int DisplayCount() const { return m_displayCount; }

    // Ends a run in any state: the connection is aborted, "*** Lähetys keskeytetty ***" is
    // logged and the log file of the list in progress written; stopped() follows. False when
    // no run is going on.
    bool Stop();
    // The run was ended by Stop().
    bool Stopped() const { return m_stopped; }

    // After the run: it reached its closing lines, and every recipient of every list was
    // accepted.
    bool Completed() const { return m_completed; }
    bool AllAccepted() const;
    // The lists of the last run, in sending order, also those it did not reach.
    const QList<MailListResult>& ListResults() const { return m_listResults; }
    MailRunTotals Totals() const;
    // The log files this run wrote, in order.
    const QStringList& LogFiles() const { return m_logFiles; }
    // The error that stopped the run (null when none).
    std::exception_ptr LastError() const { return m_lastError; }

    // Progress for a status line: which list of how many, or the pause remaining; after a run
    // its outcome (OutcomeText); empty before the first run.
    QString StatusText() const;
    // "Lähetys valmis: ..." (or "keskeytetty", "keskeytyi"): lists sent, lists with errors,
    // recipients refused and not sent. Empty when no run was made.
    QString OutcomeText() const;
    // The same, short, for the information panel.
    QString InfoText() const;
    int PauseRemainingSeconds() const;

    // The list name as a safe part of a file name: path separators and control characters
    // become "_", and so does a leading ".".
    static QString SafeFileNamePart(const QString& name);
    // The log file of the list at SendIndex, finished at `when`.
    QString LogFileName(const QDateTime& when) const;

    static QString NothingToSendText();
    static QString BusyText();
    // The run's hold went with a lost database connection and another process took it.
    static QString HoldLostText();
    static QString WaitingText(const QString& nextList);
    static QString LogDirText(const QString& logDir);
    static QString DoneText();
    static QString StoppedText();
    static QString RetryWaitText(qint64 ms, const QStringList& lists);
    // The token a list's opt-out replies carry in their subject, the same for every message of
    // the list.
    static QString OptOutToken(const QString& list);
    // "<mailto:address?subject=EROA%20token>" for the List-Unsubscribe header.
    static QString ListUnsubscribe(const QString& address, const QString& list);

    // Handlers of the client's events and of the pause timer.
    void SmtpCliRequestDone(TSmtpRequest rqType, quint16 errorCode);
    void SmtpCliDisplay(const QString& msg);
    void TimerSendNextTimer();

signals:
    void logCleared();
    void logLineAdded(const QString& line);
    // Open was called for a list: a window shows its log page.
    void sendStarted();
    void stateChanged();
    // The run is over without an error (closing lines, or a later list found empty).
    void finished(bool allAccepted);
    // An error stopped the run; LastError() holds it.
    void failed(const QString& text);
    // Stop() ended the run.
    void stopped();

private:
    void setState(State state);
    void addOneLogLine(const QString& line); // with the 8000-line rule
    void appendLine(const QString& line);    // without it
    void finishList();
    void writeLogFile();
    void applySettings(const MailSendValues& values);
    // Runs a step of the chain; an error stops the run instead of leaving the handler.
    template <typename F> void step(F&& f);
    void stopOnError(const std::exception_ptr& error);
    // Ends the list in progress after a stop: its recipients get what the client knows, the
    // rest "not sent" with `why`.
    void endListEarly(const QString& why);
    bool startList();
    void sendNextMessage();
    void mailDone(quint16 errorCode);
    void rcptDone(int index);
    void beforeFinalDot();
    // A lost or unreachable database under a message: the list is set aside for a later pass
    // and true comes back; false for any other error.
    bool setAsideForDatabase(const std::exception_ptr& error);
    // Takes the addresses the client holds (LoadRecipients) as the list's recipients: drops or
    // counts the ones an earlier list had, enters them in the ledger.
    void takeList(int index);
    // Leaves out the list's pending recipients whose customer now refuses marketing or is gone,
    // and those on the suppression list: logged, counted, and `leftout` in the ledger.
    void checkPermissions(MailListResult& r);
    void checkSuppression(MailListResult& r);
    // The message of a list: a marketing one gets the list's opt-out header and closing line.
    void prepareListMessage(const QString& list);
    void fromLedger(int index);
    void scheduleNext();
    void endRun();
    bool startAt(int orderPos);
    // Resume once the run is held.
    bool resumeHeld(const LedgerRun& run, const MailSendValues& current, bool includeUncertain);
    // Writes states to the ledger. A list's rows are added with its first write (nothing of
    // it can have reached anyone before): then all of them, in one statement, with these
    // states and the rest `pending`. markOnly: the state alone (the in-flight mark).
    void ledgerWrite(MailListResult& r, const QList<QPair<QString, QStringList>>& groups,
                     const QString& reply, bool markOnly = false);
    MailListResult* currentResult();
    int maxCount() const;
    // The most recipients of one message (0: no limit).
    int messageLimit() const;
    int pauseSeconds() const;
    QString currentList() const;

    TDbEng* m_db;
    TSmtpCli* m_smtpCli;
    QTimer* m_timerSendNext;
    QString m_logDir;
    std::function<QString()> m_maxCountSource;
    std::function<QString()> m_timeBetweenSource;
    std::function<QDateTime()> m_clock;

    QStringList m_logLines;
    QStringList m_sendQueue;
    int m_sendIndex = -1;
    int m_displayCount = 0;
    State m_state = State::Idle;
    bool m_completed = false;
    bool m_stopped = false;
    bool m_mailStarted = false; // Mail was called for the list in progress
    QList<MailListResult> m_listResults;
    bool m_useLedger = true;
    std::unique_ptr<SendLedger> m_ledger;
    qint64 m_runId = 0;
    MailSendValues m_values;
    bool m_resuming = false;
    QList<int> m_order;    // list indexes of the current pass
    int m_orderPos = 0;    // position in m_order of the list in progress
    QList<int> m_setAside; // lists a temporary failure left with pending recipients
    int m_retryRound = 0;
    QList<int> m_chunk; // recipients (indexes in the list) of the message in flight
    QList<int> m_taken; // positions in m_chunk whose RCPT TO was accepted
    // The message in flight's recipients, marked `uncertain` in the ledger before its final ".",
    // when they are the list's only uncertain ones: its answer settles them by that state.
    QStringList m_inFlightAlone;
    QList<int> m_triedThisPass; // recipients that met a temporary failure on this pass
    QSet<QString> m_seen;       // addresses of the run's lists so far, lower case
    bool m_rcptReplied = false; // some RCPT TO of the message got a reply
    // Writing the ledger failed inside the client's hook; the run stops with it.
    std::exception_ptr m_ledgerError;
    bool m_resetFirst = false; // RSET before the next message on this connection
    QStringList m_logFiles;
    std::exception_ptr m_lastError;
    QHash<QString, QString> m_loadedCustomers; // LoadRecipients: address -> customer
};
