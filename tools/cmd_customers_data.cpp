// tavolin-admin customers export-one and customers erase: everything the database holds of one
// customer as a file, and the customer's erasure.
#include "admincommand.h"
#include "admindb.h"

#include "components/wdef.h"
#include "config/appcontext.h"
#include "customers/customerdata.h"
#include "db/dbengine.h"

#include <QDateTime>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The customer number as typed, stored form; empty when it is no number.
QString customerNumberArg(const QString& typed)
{
    // Stripping and then padding maps a number typed with or without padding to one stored form.
    // Input that strips to nothing is treated as no number.
    const QString shown = StripAsNo(typed);
    return shown.isEmpty() ? QString() : PadAsNo(shown);
}

// Both commands open the database the same way. The consequence text is passed to schemaIsCurrent
// for its message, for example "; nothing exported".
bool openCustomerDb(const QString& home, AppContext& context, TDbEng& db,
                    const QString& consequence)
{
    if (!admindb::configure(home, &context.settings, db))
        return false;
    // The context keeps a pointer to the caller's db, so both must stay in the same scope, as they
    // do in each caller.
    context.db = &db;
    db.Open();
    return admindb::schemaIsCurrent(db, consequence);
}

int runExportOne(AdminArgs& args)
{
    const QString home = args.takeHome();
    const QStringList rest = args.rest();
    // The command needs exactly two arguments: a parsable customer number and a file name that is
    // not blank.
    if (rest.size() != 2 || customerNumberArg(rest[0]).isEmpty() || rest[1].trimmed().isEmpty()) {
        admin::fail(u"usage: customers export-one NUMBER FILE [--home DIR]"_s);
        return 2;
    }
    AppContext context;
    TDbEng db;
    if (!openCustomerDb(home, context, db, u"; nothing exported"_s))
        return 1;
    const CustomerData data(db);
    // Existence is checked first so that a missing customer gets its own message instead of an
    // export error.
    if (!data.plan(customerNumberArg(rest[0])).found) {
        admin::fail(u"no customer %1; nothing exported"_s.arg(StripAsNo(rest[0])));
        return 1;
    }
    QString error;
    if (!data.exportTo(customerNumberArg(rest[0]), rest[1], &error)) {
        admin::fail(error);
        return 1;
    }
    // htmlPathFor names the readable page that is written beside the JSON file.
    admin::say(u"customer %1: %2 and %3 written"_s.arg(StripAsNo(rest[0]), rest[1],
                                                       CustomerData::htmlPathFor(rest[1])));
    return 0;
}

// Who erases from the command line: the system user, as a send from the command line.
QString eraserLogin()
{
    // The name of the effective user comes from the passwd database, with USER in the environment
    // as the fallback when the lookup gives no name.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

int runErase(AdminArgs& args)
{
    const QString home = args.takeHome();
    // --no-suppress is passed to erase below as suppress = false.
    const bool keepAddress = args.takeFlag(u"--no-suppress"_s);
    const bool yes = args.takeFlag(u"--yes"_s);
    // Without --user, the erasure is recorded under the system login.
    const QString user = args.takeOption(u"--user"_s, eraserLogin());
    const QStringList rest = args.rest();
    if (rest.size() != 1 || customerNumberArg(rest[0]).isEmpty()) {
        admin::fail(u"usage: customers erase NUMBER [--no-suppress] [--yes] [--user ID] "
                    "[--home DIR]"_s);
        return 2;
    }
    const QString no = customerNumberArg(rest[0]);
    AppContext context;
    TDbEng db;
    if (!openCustomerDb(home, context, db, u"; nothing erased"_s))
        return 1;
    const CustomerData data(db);
    // The plan only counts. It is shown before the confirmation so the operator sees what will go
    // and what will stay.
    const ErasurePlan plan = data.plan(no);
    if (!plan.found) {
        admin::fail(u"no customer %1; nothing erased"_s.arg(StripAsNo(no)));
        return 1;
    }
    admin::say(u"customer %1 \"%2\": %3 contact persons, %4 memo pages, %5 contact log "
               "entries, %6 classes, %7 consent changes go; %8 list rows go; %9 send ledger rows "
               "lose their address; %10 visits stay without card and customer number"_s
                   .arg(StripAsNo(no), plan.name)
                   .arg(plan.persons)
                   .arg(plan.memoPages)
                   .arg(plan.contacts)
                   .arg(plan.classes)
                   .arg(plan.consents)
                   .arg(plan.listRows)
                   .arg(plan.ledgerRows)
                   .arg(plan.visits));
    // With suppression, each address the customer alone holds is kept as a hash so that later
    // imports skip it.
    for (const QString& a : plan.ownAddresses)
        admin::say(keepAddress
                       ? u"address %1 goes"_s.arg(a)
                       : u"address %1 goes and is kept out of later imports as a hash"_s.arg(a));
    for (const QString& a : plan.sharedAddresses)
        admin::say(u"address %1 stays: another customer holds it too"_s.arg(a));
    // --yes skips the question, so scripts can erase without a terminal.
    if (!yes) {
        const QString answer =
            admin::readLine(u"Erase customer %1? Type yes: "_s.arg(StripAsNo(no)));
        if (answer.trimmed().compare(u"yes"_s, Qt::CaseInsensitive) != 0) {
            admin::fail(u"not confirmed; nothing erased"_s);
            return 1;
        }
    }
    // erase looks the customer up again, so NotFound below covers a customer removed after the
    // plan was made.
    const ErasureResult r = data.erase(
        no, {.user = user, .now = QDateTime::currentDateTime(), .suppress = !keepAddress});
    switch (r.outcome) {
    case ErasureResult::Outcome::NotFound:
        admin::fail(u"no customer %1; nothing erased"_s.arg(StripAsNo(no)));
        return 1;
    // The database role may not update TILASTO. The message gives the grant statement that
    // visitLogGrant builds for that role.
    case ErasureResult::Outcome::VisitLogLocked:
        admin::fail(u"the database role \"%1\" may not update the visit log (TILASTO); nothing "
                    "erased. An administrator must run: %2"_s.arg(
                        r.role, CustomerData::visitLogGrant(r.role)));
        return 1;
    case ErasureResult::Outcome::Erased:
        break;
    }
    admin::say(u"customer %1 erased; %2 addresses on the suppression list"_s.arg(StripAsNo(no))
                   .arg(r.suppressed));
    // Exit 3 separates an erasure that happened but whose clean-up failed from exit 1, where
    // nothing was erased.
    if (!r.cleanupError.isEmpty()) {
        admin::fail(
            u"erased, but the clean-up of the database files failed: %1"_s.arg(r.cleanupError));
        return 3;
    }
    return 0;
}

const AdminCommand regExportOne("customers export-one",
                                "customers export-one NUMBER FILE [--home DIR]",
                                "everything of one customer as JSON, with a readable HTML page",
                                runExportOne);
const AdminCommand regErase("customers erase",
                            "customers erase NUMBER [--no-suppress] [--yes] [--user ID] "
                            "[--home DIR]",
                            "erase one customer (asks first unless --yes)", runErase);

} // namespace
