// tavolin-admin user add: adds a user or replaces the one with the same id. The password is
// asked (without echo on a terminal), never taken from the command line.
#include "admincommand.h"
#include "admindb.h"
#include "adminuser.h"

#include "config/settings.h"
#include "db/dbengine.h"

using namespace Qt::StringLiterals;

namespace {

// The id and name are checked, and the database opened, before the password is asked, so a
// password is never typed for a command that cannot store it.
int runUserAdd(AdminArgs& args)
{
    const QString home = args.takeHome();
    const QString nameOption = args.takeOption(u"--name"_s);
    // A null option means --name was absent; "--name ''" counts as given and is refused as empty.
    const bool hasName = !nameOption.isNull();
    const bool isAdmin = args.takeFlag(u"--admin"_s);
    const QStringList rest = args.rest();
    if (rest.size() != 1) {
        admin::fail(u"usage: user add USERID [--name NAME] [--admin] [--home DIR]"_s);
        return 2;
    }
    const QString userId = rest.first().trimmed();
    QString error = adminuser::checkUserId(userId);
    if (!error.isEmpty()) {
        admin::fail(error + u"; nothing stored"_s);
        return 1;
    }
    QString name = hasName ? nameOption.trimmed() : QString();
    if (hasName && name.isEmpty()) {
        admin::fail(u"the name is empty; nothing stored"_s);
        return 1;
    }
    FamilySettings settings;
    TDbEng db;
    if (!admindb::configure(home, &settings, db))
        return 1;
    db.Open();
    if (!admindb::schemaIsCurrent(db, u"; nothing stored"_s))
        return 1;
    const QString password = adminuser::askPassword(&error);
    // A null password from askPassword ends here with its error set; otherwise the text of
    // checkPassword becomes the error. Either way "; nothing stored" is appended.
    if (password.isNull() || !(error = adminuser::checkPassword(password)).isEmpty()) {
        admin::fail(error + u"; nothing stored"_s);
        return 1;
    }
    // A name that is too long is cut to MaxName characters rather than refused, and the user is
    // told.
    if (name.size() > adminuser::MaxName) {
        name.truncate(adminuser::MaxName);
        admin::say(u"name cut to %1 characters"_s.arg(adminuser::MaxName));
    }
    // Without --name a null name is stored; with --admin the user is stored as an administrator.
    adminuser::storeUser(db, userId, hasName ? name : QString(), password, isAdmin,
                         settings.cipherPassphrase);
    admin::say(u"user %1 stored%2"_s.arg(userId, isAdmin ? u" as administrator"_s : QString()));
    return 0;
}

const AdminCommand regUserAdd("user add", "user add USERID [--name NAME] [--admin] [--home DIR]",
                              "add or replace a user; asks for the password", runUserAdd);

} // namespace
