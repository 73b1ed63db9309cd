#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TDbEng;

// The suppression list (table ESTOLISTA): addresses no message goes to. An entry is keyed by
// the SHA-256 of its address (hashOf), so an erased customer's entry keeps the hash alone and is
// still honoured; every match goes through the hash, letter case and surrounding blanks aside.
// An opt-out holds for marketing templates only; every other reason for every template.
// Writes run in the caller's transaction unless said otherwise. Failures raise EDatabaseError.
namespace suppression {

// Why an address is on the list (ESTOLISTA.Syy).
inline constexpr char16_t ReasonOptOut[] = u"optout";
inline constexpr char16_t ReasonBounce[] = u"bounce";
inline constexpr char16_t ReasonErased[] = u"erased";
inline constexpr char16_t ReasonManual[] = u"manual";

struct Entry
{
    QString hash;    // Tiiviste
    QString address; // eMail: the address in lower case; empty for an erased customer's entry
    QString reason;  // Syy
    QDateTime aika;
    QString tunnus;
};

// The key of an address: SHA-256, in lower-case hex, of the address trimmed and in lower case.
QString hashOf(const QString& address);
// The form the list keeps an address in: trimmed, lower case.
QString normalized(const QString& address);
// Whether `reason` keeps an address out of a message of a template that is (`marketing`) or is
// not a marketing one.
bool holdsFor(const QString& reason, bool marketing);
// Why `address` cannot go on the list (in Finnish, for the user); empty when it can.
QString entryProblem(const QString& address);
// Whether `reason` is one of the four.
bool knownReason(const QString& reason);

// Whether `address` is kept out of a message (of a marketing template, or not).
bool isSuppressed(TDbEng& db, const QString& address, bool marketing);
// Of `addresses`, the ones kept out of a message, each with its entry's reason (keys as given).
// Looked up in batches, so a list of any length costs a few statements.
QHash<QString, QString> suppressed(TDbEng& db, const QStringList& addresses, bool marketing);

// Puts `address` on the list with `reason`. An entry already there stays, except that an
// opt-out gives way to a reason that holds for every template. True when a row was added or
// changed. Raises std::invalid_argument with entryProblem's text for an address that cannot
// go on the list.
bool add(TDbEng& db, const QString& address, const QString& reason, const QString& tunnus,
         const QDateTime& when);
// Takes the entry of an address (or of a hash, for an erased customer's entry) off the list;
// false when there was none.
bool remove(TDbEng& db, const QString& addressOrHash);
// The entries in address order (erased customers' entries first, by hash), at most `limit`.
QList<Entry> list(TDbEng& db, int limit = 10000);
// Every entry in that order, one at a time, without holding the list in memory.
void forEach(TDbEng& db, const std::function<void(const Entry&)>& each);

// The customers (stored numbers) whose address is `address`, letter case aside.
QStringList holders(TDbEng& db, const QString& address);

// An opt-out: puts `address` on the list as "optout" and withdraws the marketing consent of
// `customers` (holders() as the user confirmed them) with `tapa`, in one transaction of its
// own. Returns the customers whose consent was withdrawn.
QStringList optOut(TDbEng& db, const QString& address, const QStringList& customers,
                   const QString& tapa, const QString& tunnus, const QDateTime& when);

} // namespace suppression
