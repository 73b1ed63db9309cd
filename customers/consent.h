#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class TDbEng;

// The history of a customer's marketing consent (table ASMARKLUPA): one row per change, beside
// ASIAKAS.SaakoMarkkinoida, which stays the state other programs read. Rows are only added,
// never changed. The writes here run in the caller's transaction when there is one (the
// customer's save, the suppression list's opt-out), so the history and the state cannot part.
// Failures raise EDatabaseError.
namespace consent {

enum Lupa
{
    Given = 1,
    Withdrawn = 2,
};

// How a change was made; shown to users as they are.
inline constexpr char16_t MethodWindow[] = u"asiakasikkuna";   // ticked or unticked by hand
inline constexpr char16_t MethodDefault[] = u"oletus";         // a new customer, box as it came
inline constexpr char16_t MethodReply[] = u"vastaus";          // an opt-out entered from a reply
inline constexpr char16_t MethodSuppression[] = u"estolista";  // marked on the suppression list
inline constexpr char16_t MethodAdmin[] = u"ylläpito";         // tavolin-admin
inline constexpr char16_t MethodBefore[] = u"ennen kirjausta"; // the state at the upgrade

struct Change
{
    QString asNo;   // stored customer number
    QDateTime aika; // null: the state before changes were recorded
    int lupa = Given;
    QString tapa;
    QString tunnus; // the user, or the system user of tavolin-admin
};

// Appends one row.
void record(TDbEng& db, const Change& change);
// The customer's changes, oldest first (the undated row before every dated one).
QList<Change> history(TDbEng& db, const QString& storedNo);
// The latest change; nullopt when the customer has none.
std::optional<Change> latest(TDbEng& db, const QString& storedNo);

// "Lupa annettu 12.3.2026, vastaanotto" / "Lupa peruttu ...": what the customer window shows
// beside its check box. The method follows in brackets when it is not the window's own, so a
// permission that was never asked ("oletus") stands out.
QString displayText(const Change& change);

// Withdraws the consent of each customer of `storedNos` who still has it: SaakoMarkkinoida 2
// and a row with `tapa` and `tunnus`, in the caller's transaction. Customers who had withdrawn
// already are left as they are. Returns the customers changed.
QStringList withdraw(TDbEng& db, const QStringList& storedNos, const QString& tapa,
                     const QString& tunnus, const QDateTime& when);

// Every customer without any row gets one undated "ennen kirjausta" row with the state it has
// (no value counts as given). Idempotent; works through the register `chunk` customers per
// transaction, so a big register neither holds one long transaction nor reads all into memory.
// Returns the rows added.
qint64 recordPreUpgrade(TDbEng& db, int chunk = 2000);

} // namespace consent
