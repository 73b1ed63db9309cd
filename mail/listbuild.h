#pragma once

#include "mail/mailstore.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class TDbEng;

// Which customers of the register go into an address list. Every filter that is set must hold
// (AND); an unset filter takes every customer.
struct ListFilter
{
    struct ClassContent
    {
        QString klass;   // LUOKAT01 Koodi
        QString content; // LUOKAT02 Koodi within the class
    };
    enum class Visits
    {
        Any,
        NotWithin, // no visit in the last `visitWeeks` weeks (never visited included)
        Within,    // at least one visit in the last `visitWeeks` weeks
    };

    QString group;               // AsRyhma
    QList<ClassContent> classes; // any one of them (through ASLUOKKA)
    QString postalFrom;          // PostiNo from (inclusive); empty: open
    QString postalTo;            // PostiNo to (inclusive); empty: open
    int birthdayMonth = 0;       // 1..12; 0: any
    Visits visits = Visits::Any;
    int visitWeeks = 0;
    std::optional<double> balanceAbove; // Laskutettu (null reads as 0) greater than this
    QDate today;                        // the day the weeks count back from; invalid: today

    bool isEmpty() const;
};

// The addresses a filter gives and what was left out, each customer counted once, for the first
// reason in this order: no permission, no address, bad address, repeated address, and then
// suppressed (any reason: a list may serve a marketing template).
struct ListBuildResult
{
    QList<MailListMember> members; // one per address, in customer number order
    int matched = 0;               // customers the filters take
    int noPermission = 0;          // SaakoMarkkinoida 2 or more
    int noAddress = 0;             // Email1 empty
    int badAddress = 0;            // Email1 fails the address check
    int repeated = 0;              // address already taken from an earlier customer
    int suppressed = 0;            // on the suppression list, letter case aside
};

namespace listbuild {

// "CLASS:CONTENT" -> the pair; false when the text is not of that form.
bool parseClassContent(const QString& text, ListFilter::ClassContent* out);
// "FROM-TO" (either side may be empty) -> the bounds; false when there is no "-".
bool parsePostalRange(const QString& text, QString* from, QString* to);

// Runs the filters on the register. Raises EDatabaseError.
ListBuildResult build(TDbEng* db, const ListFilter& filter);
// The same rules for the customers numbered in `customers` (AsNo as stored; numbers not in the
// register are not matched). Raises EDatabaseError.
ListBuildResult buildFor(TDbEng* db, QStringList customers);

// The names a result of `count` addresses is saved under when a list holds at most `maxCount`:
// `name` alone when it fits, otherwise "name 1", "name 2", ... (the name cut so that each stays
// within the list name length).
QStringList listNamesFor(const QString& name, int count, int maxCount);

// Which of `names` already exist as lists.
QStringList existingLists(TDbEng* db, const QStringList& names);

// The lists an earlier build of `name` saved that a build saved under `names` leaves over: its
// parts "name k" beyond the new ones (or all of them, or the unsplit list when the new build
// splits). Only lists whose every row came from the register, and parts numbered from 1 on.
QStringList staleParts(TDbEng* db, const QString& name, const QStringList& names);

// Writes `members` under `names` (as listNamesFor gave them; `maxCount` members each) in one
// transaction, each row with its customer. Existing lists of those names, and the `stale` ones
// (staleParts), are replaced (deleted) only with `replace`; otherwise nothing is written and
// their names are answered. Empty answer: saved. Raises EDatabaseError.
QStringList save(TDbEng* db, const QStringList& names, const QList<MailListMember>& members,
                 int maxCount, bool replace, const QStringList& stale = {});

} // namespace listbuild
