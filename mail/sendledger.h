#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLockFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

class QSqlQuery;
class TDbEng;

// One send run as the ledger keeps it (EMAILAJO), with its recipients counted by state.
struct LedgerRun
{
    qint64 id = 0;
    QString templateId;
    QDateTime started;
    QDateTime ended; // null while the run has not ended
    QString user;
    bool endedState = false; // the run reached its end (its closing lines)
    // The message as it was sent, to send the same again; its members, their columns and which
    // of them a continued run takes back: runmessage::fields (mail/runmessage.h).
    QString subject;
    QString text;
    QString attachments;
    QString fromName;
    QString reply;
    QString toName;
    QString server;
    QString security;
    QStringList lists; // in send order

    int pending = 0;
    int accepted = 0;
    int refused = 0;
    int uncertain = 0;
    bool inProgress = false; // some process is sending it now (unfinishedRuns only)
    bool closed = false;     // closed by hand: no longer offered, never continued
};

// One recipient of one list of a run (EMAILAJOOS).
struct LedgerRecipient
{
    QString list;
    QString address;
    QString state; // SendLedger::Pending, Accepted, Refused or Uncertain
    QString reply;
    QDateTime time;
    QString customer = {}; // AsNo of a row built from the register; empty otherwise
};

// The send ledger: what a send run did, kept in the database so that a run cut short (a killed
// process, a closed window, a lost machine) can be continued without sending twice. A run row
// holds the message; a recipient row per address of each list holds its state. Every change is
// its own transaction, committed before the caller goes on, so a crash loses at most the reply
// in flight. The statements are prepared once per ledger and all values are bound.
// Failures raise EDatabaseError.
class SendLedger
{
public:
    static const QString Pending;
    static const QString Accepted;
    static const QString Refused;
    static const QString Uncertain;
    // Not sent, on purpose: the customer it was built from refused marketing or is gone.
    static const QString LeftOut;

    static constexpr int ReplyLength = 512;
    static constexpr int UserLength = 30;

    explicit SendLedger(TDbEng* db);
    ~SendLedger();
    SendLedger(const SendLedger&) = delete;
    SendLedger& operator=(const SendLedger&) = delete;

    // A new run row ("running"), held by this ledger (holdRun); its id.
    qint64 beginRun(const LedgerRun& run);
    // Holds the run while this process sends it, so that no other process (another workstation,
    // another window) continues it at the same time; false when another one holds it, another
    // ledger of this process included. A hold ends with releaseRun, the ledger or the process:
    // on PostgreSQL a session lock, on SQLite a lock file beside the database that a dead
    // process leaves stale.
    bool holdRun(qint64 runId);
    void releaseRun(qint64 runId);
    // Before each message of a held run: true while the hold stands. A PostgreSQL session lock
    // goes with its session; after a reconnect (made here when the connection is found dead)
    // the lock is taken again, and false comes back, with the run let go, when another process
    // took it meanwhile.
    bool keepHold(qint64 runId);
    // Some process, this one included, holds the run.
    bool runInProgress(qint64 runId);
    // The run reached its end.
    void endRun(qint64 runId, const QDateTime& when);
    struct NewRow
    {
        QString address;
        QString state;
        QString customer = {}; // AsNo; empty: not from the register
    };
    // Adds the rows of a list (one statement, or a few in one transaction); rows in any state
    // but `pending` get `reply` (cut to 512) and `when`.
    void addRecipients(qint64 runId, const QString& list, const QList<NewRow>& rows,
                       const QString& reply, const QDateTime& when);
    // Sets the state of some recipients of one list, in one transaction; `reply` is the server's
    // reply (cut to 512).
    void setState(qint64 runId, const QString& list, const QStringList& addresses,
                  const QString& state, const QString& reply, const QDateTime& when);
    // Only the state, reply and time untouched: the mark of a message in flight.
    void markState(qint64 runId, const QString& list, const QStringList& addresses,
                   const QString& state);
    // Every `uncertain` recipient of the list gets `state`, `reply` and `when`: the answer to the
    // message in flight, when its recipients are the list's only uncertain ones. Binds a few
    // values where setState binds every address.
    void settleUncertain(qint64 runId, const QString& list, const QString& state,
                         const QString& reply, const QDateTime& when);
    // Every `uncertain` recipient of the run becomes `pending` again; how many.
    int resetUncertain(qint64 runId);

    bool loadRun(qint64 runId, LedgerRun* out);
    // Runs that did not end, or that left a recipient pending or uncertain, newest first; a
    // closed run is not among them.
    QList<LedgerRun> unfinishedRuns();
    // The newest unfinished run of the template with this subject and text (as the ledger keeps
    // them); 0 when there is none. Starting it again would reach those it reached already.
    qint64 unfinishedRunOf(const QString& templateId, const QString& subject, const QString& text);
    enum class CloseOutcome
    {
        Closed,
        NoSuchRun,
        InProgress, // some process holds it
    };
    // Closes a run that nobody is sending: it is no longer offered, its rows stay as they are.
    CloseOutcome closeRun(qint64 runId);
    // The recipients of a list of a run in address order; empty when the list has none yet.
    QList<LedgerRecipient> recipients(qint64 runId, const QString& list);
    // Every recipient of the run in state `state`, by list and address.
    QList<LedgerRecipient> recipientsIn(qint64 runId, const QString& state);

    static QString timeText(const QDateTime& when);

private:
    QSqlQuery& prepared(const QString& sql);
    // UPDATE EMAILAJOOS SET `set` (its values `setBinds`) for `addresses` of the run's list.
    void updateAddresses(const QString& set, const QVariantList& setBinds, qint64 runId,
                         const QString& list, const QStringList& addresses);
    void countStates(LedgerRun* run);

    QString lockPath(qint64 runId) const;
    // The run's name among the holds of this process.
    QString processKey(qint64 runId) const;
    // The database's hold: the session lock or the lock file.
    bool takeHold(qint64 runId);

    TDbEng* m_db;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_prepared;
    std::map<qint64, std::unique_ptr<QLockFile>> m_lockFiles; // SQLite holds
    QSet<qint64> m_held;
    QHash<qint64, quint64> m_holdGeneration; // the connection each hold was taken on
    quint64 m_preparedGeneration = 0;
};
