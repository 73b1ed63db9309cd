// tavolin-admin suppress add|remove|list: the suppression list from the command line. An opt-out
// added here withdraws the marketing consent of the customers holding the address, as the e-mail
// window does after asking.
#include "admincommand.h"
#include "admindb.h"

#include "config/settings.h"
#include "customers/consent.h"
#include "db/dbengine.h"
#include "db/transaction.h"
#include "mail/suppression.h"

#include <QDateTime>

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Who changes the list from the command line: the system user.
QString suppressionUser()
{
    // Uses the name of the effective user id; without a passwd entry it falls back to $USER, which
    // can be empty.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// Opens the database of the program directory; false (said) when it cannot be used.
bool openSuppressionDb(const QString& home, TDbEng& db, const QString& consequence)
{
    // These settings are needed only by configure and are discarded; the caller keeps just the
    // opened database.
    FamilySettings settings;
    if (!admindb::configure(home, &settings, db))
        return false;
    db.Open();
    return admindb::schemaIsCurrent(db, consequence);
}

// Validates the reason and the address before the database is opened, so bad input is refused with
// exit 2 without a connection.
int runSuppressAdd(AdminArgs& args)
{
    const QString home = args.takeHome();
    // Without --reason, the entry is recorded as a manual one.
    const QString reason =
        args.takeOption(u"--reason"_s, QString::fromUtf16(suppression::ReasonManual));
    const QStringList rest = args.rest();
    if (rest.size() != 1) {
        admin::fail(u"usage: suppress add ADDRESS [--reason optout|bounce|manual] [--home DIR]"_s);
        return 2;
    }
    // An erased customer's entry is written by the erasure, which keeps no address.
    if (!suppression::knownReason(reason) || reason == QStringView(suppression::ReasonErased)) {
        admin::fail(u"unknown reason '%1': optout, bounce or manual"_s.arg(reason));
        return 2;
    }
    const QString& address = rest.first();
    // The problem text is followed by a fixed note that nothing was stored.
    if (const QString problem = suppression::entryProblem(address); !problem.isEmpty()) {
        admin::fail(problem + u" Mitään ei tallennettu."_s);
        return 2;
    }
    TDbEng db;
    if (!openSuppressionDb(home, db, u"; nothing stored"_s))
        return 1;
    const QDateTime now = QDateTime::currentDateTime();
    const QString user = suppressionUser();
    // An optout also withdraws consent. The customers holding the address are looked up first and
    // handed to optOut, which returns the numbers of the customers whose consent it withdrew; each
    // is printed trimmed.
    if (reason == QStringView(suppression::ReasonOptOut)) {
        const QStringList changed =
            suppression::optOut(db, address, suppression::holders(db, address),
                                QString::fromUtf16(consent::MethodAdmin), user, now);
        admin::say(u"%1 on the suppression list (optout)"_s.arg(suppression::normalized(address)));
        for (const QString& no : changed)
            admin::say(u"marketing consent withdrawn: customer %1"_s.arg(no.trimmed()));
        return 0;
    }
    // For bounce and manual, a single add runs in a transaction committed at once. When the
    // address is already listed, add returns false, and that still exits 0.
    TDbTransaction tx(db);
    const bool added = suppression::add(db, address, reason, user, now);
    tx.Commit();
    admin::say(
        added ? u"%1 on the suppression list (%2)"_s.arg(suppression::normalized(address), reason)
              : u"%1 was on the suppression list already"_s.arg(suppression::normalized(address)));
    return 0;
}

// Accepts an address or a hash, since an erased customer's entry is known only by its hash. A miss
// exits 1 after the transaction has been committed.
int runSuppressRemove(AdminArgs& args)
{
    const QString home = args.takeHome();
    const QStringList rest = args.rest();
    if (rest.size() != 1) {
        admin::fail(u"usage: suppress remove ADDRESS|HASH [--home DIR]"_s);
        return 2;
    }
    TDbEng db;
    if (!openSuppressionDb(home, db, u"; nothing changed"_s))
        return 1;
    TDbTransaction tx(db);
    const bool removed = suppression::remove(db, rest.first());
    tx.Commit();
    if (!removed) {
        // Messages echo the trimmed argument as typed, not its normalized form.
        admin::fail(u"%1 is not on the suppression list"_s.arg(rest.first().trimmed()));
        return 1;
    }
    admin::say(u"%1 removed from the suppression list"_s.arg(rest.first().trimmed()));
    return 0;
}

int runSuppressList(AdminArgs& args)
{
    const QString home = args.takeHome();
    if (!args.rest().isEmpty()) {
        admin::fail(u"usage: suppress list [--home DIR]"_s);
        return 2;
    }
    TDbEng db;
    // An empty consequence is passed, since listing changes nothing.
    if (!openSuppressionDb(home, db, QString()))
        return 1;
    // Address (or the hash of an erased customer's), reason, time, who: one entry a line.
    suppression::forEach(db, [](const suppression::Entry& e) {
        // Fields are tab-separated; an entry with no address shows its hash in the first column.
        admin::say((e.address.isEmpty() ? e.hash : e.address) + u'\t' + e.reason + u'\t' +
                   e.aika.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u'\t' + e.tunnus);
    });
    return 0;
}

// Each subcommand is registered under its two-word name.
const AdminCommand
    regSuppressAdd("suppress add",
                   "suppress add ADDRESS [--reason optout|bounce|manual] [--home DIR]",
                   "put an address on the suppression list (optout also withdraws the "
                   "marketing consent of its customers)",
                   runSuppressAdd);
const AdminCommand regSuppressRemove("suppress remove", "suppress remove ADDRESS|HASH [--home DIR]",
                                     "take an address off the suppression list", runSuppressRemove);
const AdminCommand regSuppressList("suppress list", "suppress list [--home DIR]",
                                   "show the suppression list", runSuppressList);

} // namespace
