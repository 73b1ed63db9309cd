#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class TDbEng;

// The key of an address on the suppression list (ESTOLISTA.Tiiviste): the SHA-256, in lower-case
// hex, of the address trimmed and in lower case. Erasure keeps only this of an address.
QString suppressionHash(const QString& address);

// What an erasure would take, for the question asked before it.
struct ErasurePlan
{
    bool found = false; // the customer row is there
    QString name;
    // The customer's address when no other customer holds it: removed from the lists and put on
    // the suppression list as its hash.
    QStringList ownAddresses;
    // The customer's address when another customer holds it too: left where it is.
    QStringList sharedAddresses;
    int persons = 0;
    int memoPages = 0;
    int contacts = 0;
    int classes = 0;
    int consents = 0;
    int visits = 0;     // kept for the statistics, without the card and customer number
    int listRows = 0;   // address list rows removed
    int ledgerRows = 0; // send ledger rows whose address is replaced
};

struct ErasureOptions
{
    QString user;         // who erases (the erasure log, the suppression list)
    QDateTime now;        // when
    bool suppress = true; // put the hashes of the customer's own addresses on the suppression list
};

struct ErasureResult
{
    enum class Outcome
    {
        Erased,
        NotFound,
        // The database role may not update the visit log (TILASTO): nothing was changed.
        VisitLogLocked,
    };
    Outcome outcome = Outcome::NotFound;
    QString role;         // VisitLogLocked: the role that lacks the right
    QString visitMarker;  // Erased: what stands for the card and customer number in the visits
    int suppressed = 0;   // hashes written to the suppression list
    QString cleanupError; // the clean-up after the commit failed: why (the erasure itself holds)
};

// One row of a customer's mail history: a message the send ledger holds for their address.
struct MailHistoryRow
{
    QDateTime when; // the recipient row's time, or the run's start while it has none
    QString subject;
    QString state; // the ledger's state word (pending, accepted, refused, uncertain, erased)
};

// A customer's data in one step, without widgets: everything the database holds of one customer
// as one document, their erasure, and the mail the ledger holds for their address. Customer
// numbers are the stored (padded) ones. Failures raise EDatabaseError.
//
// Rows of the address lists and the send ledger belong to a customer when they name the customer
// (AsNo), or name nobody and carry the customer's address (compared without regard to case).
// Rows naming another customer who shares the address are that customer's.
class CustomerData
{
public:
    explicit CustomerData(TDbEng& db) : m_db(db) {}

    // The customer's rows keyed by table name, each row keyed by field name, with the group and
    // class names (ASIRYHMA, LUOKAT01, LUOKAT02) and the send runs (EMAILAJO) they refer to. An
    // empty object when there is no such customer.
    QJsonObject collect(const QString& storedNo) const;
    // The same as a readable page with the forms' Finnish labels.
    static QByteArray html(const QJsonObject& data);
    // Writes the JSON file `path` and the page beside it (the same name ending in ".html"),
    // both readable by their owner only. False with *error when a file cannot be written or there
    // is no such customer; nothing is left half-written.
    bool exportTo(const QString& storedNo, const QString& path, QString* error) const;
    // The page's file name for the JSON file `path`.
    static QString htmlPathFor(const QString& path);

    ErasurePlan plan(const QString& storedNo) const;
    // Erases the customer in one transaction (see ErasurePlan), keeps the visits with a marker
    // unique to this customer in place of the card and customer number, logs who erased which
    // number, then leaves nothing of them readable in the database files (SQLite: deleted content
    // overwritten, text-search indexes merged, the write-ahead log checkpointed; PostgreSQL: the
    // touched tables vacuumed).
    ErasureResult erase(const QString& storedNo, const ErasureOptions& options) const;
    // The statement an administrator runs so that `role` may erase visits.
    static QString visitLogGrant(const QString& role);

    // The messages the ledger holds for the customer's address, newest first, at most `limit`.
    QList<MailHistoryRow> mailHistory(const QString& storedNo, int limit = 500) const;
    // The Finnish text of a ledger state.
    static QString stateText(const QString& state);

private:
    TDbEng& m_db;
};
