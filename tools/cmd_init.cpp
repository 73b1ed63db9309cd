// tavolin-admin init: creates or upgrades the schema of the configured database and, while there
// is no user yet, stores the first administrator.
#include "admincommand.h"
#include "admindb.h"
#include "adminuser.h"

#include "config/settings.h"
#include "customers/consent.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/searchindex.h"
#include "db/table.h"

#include <QSqlDatabase>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString describe(const TDbEng& db)
{
    if (db.Dialect() == schema::Dialect::Sqlite)
        return db.FilePath();
    return u"database %1 on %2"_s.arg(db.DatabaseName(), db.Host());
}

// Whether any table of the catalog is in the database (an older schema has some).
bool hasCatalogTables(TDbEng& db)
{
    const QStringList existing = db.Database().tables();
    for (const schema::TableDef& t : schema::tables()) {
        for (const QString& e : existing) {
            if (e.compare(t.name, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

// Customers whose stored number holds a blank after its padding ("123 " typed with a blank):
// the customer window never finds them by the number typed. They are listed, not changed: an
// administrator decides which customer each one is.
void listBlankNumbers(TDbEng& db)
{
    TTable t(&db, u"ASIAKAS"_s);
    t.SetReadOnly(true);
    t.SetIndexFieldNames(u"AsNo"_s);
    t.Open();
    int count = 0;
    for (t.First(); !t.IsEmpty() && !t.Eof(); t.Next()) {
        const QString stored = t.FieldByName(u"AsNo"_s)->AsString();
        qsizetype start = 0;
        while (start < stored.size() && stored.at(start) == u' ')
            ++start;
        if (!stored.mid(start).contains(u' '))
            continue;
        ++count;
        admin::say(u"customer number with a blank inside: '%1' %2"_s.arg(
            stored, t.FieldByName(u"AsNimi"_s)->AsString()));
    }
    if (count > 0)
        admin::say(u"%1 customer numbers with blanks inside left as stored"_s.arg(count));
}

struct FirstAdmin
{
    QString userId;
    QString name;
    QString password;
};

// The three lines: user id, name, password. False (and why) when one is missing or refused.
bool askFirstAdmin(FirstAdmin* a, QString* error)
{
    if (isatty(STDIN_FILENO))
        admin::say(u"The database has no users yet; give the first administrator."_s);
    a->userId = admin::readLine(u"User id: "_s).trimmed();
    *error = adminuser::checkUserId(a->userId);
    if (!error->isEmpty())
        return false;
    const QString name = admin::readLine(u"Name: "_s);
    if (name.isNull()) {
        *error = u"no name given"_s;
        return false;
    }
    a->name = name.trimmed();
    if (a->name.isEmpty()) {
        *error = u"the name is empty"_s;
        return false;
    }
    a->password = adminuser::askPassword(error);
    if (a->password.isNull())
        return false;
    *error = adminuser::checkPassword(a->password);
    return error->isEmpty();
}

int runInit(AdminArgs& args)
{
    const QString home = args.takeHome();
    if (!args.rest().isEmpty()) {
        admin::fail(u"init takes no arguments"_s);
        return 2;
    }
    FamilySettings settings;
    TDbEng db;
    if (!admindb::configure(home, &settings, db))
        return 1;
    bool exists = true;
    try {
        db.Open();
    } catch (const EDatabaseError& e) {
        if (e.code() != EDatabaseError::UnknownDatabase)
            throw;
        exists = false;
    }

    if (exists) {
        const int version = schema::storedVersion(db);
        if (version > schema::CurrentVersion) {
            admin::fail(u"the schema of %1 is version %2, newer than this program "
                        "(%3); nothing changed"_s.arg(describe(db))
                            .arg(version)
                            .arg(schema::CurrentVersion));
            return 1;
        }
    }

    // Asked before anything is created, so a refused answer leaves no trace.
    const bool needAdmin = !exists || !adminuser::hasUsers(db);
    FirstAdmin first;
    if (needAdmin) {
        QString error;
        if (!askFirstAdmin(&first, &error)) {
            admin::fail(error + u"; nothing stored"_s);
            return 1;
        }
    }

    if (!exists) {
        db.CreateDatabase();
        db.Open();
        admin::say(u"created "_s + describe(db));
    }

    const int before = schema::storedVersion(db);
    const bool hadTables = hasCatalogTables(db);
    const qint64 twins = before == 0 ? schema::createSchema(db) : schema::upgradeSchema(db);
    if (before == schema::CurrentVersion)
        admin::say(u"schema of %1 is current (version %2)"_s.arg(describe(db))
                       .arg(schema::CurrentVersion));
    else if (!hadTables)
        admin::say(
            u"schema created in %1 (version %2)"_s.arg(describe(db)).arg(schema::CurrentVersion));
    else
        admin::say(u"schema of %1 upgraded from version %2 to %3"_s.arg(describe(db))
                       .arg(before)
                       .arg(schema::CurrentVersion));
    // Every row's search columns are computed again: another program may have renamed a
    // row without them.
    admin::say(u"search columns recomputed: %1 rows changed"_s.arg(twins));
    listBlankNumbers(db);
    if (const qint64 rows = consent::recordPreUpgrade(db); rows > 0)
        admin::say(u"marketing consent recorded as before the record for %1 customers"_s.arg(rows));
    if (!searchindex::indexed(db))
        admin::say(
            u"the customer search index needs the pg_trgm extension, which this role may "
            "not create; until the database administrator runs \"%1\" and init is run "
            "again, the customer search scans the register"_s.arg(searchindex::ExtensionStatement));

    if (needAdmin) {
        QString name = first.name;
        if (name.size() > adminuser::MaxName) {
            name.truncate(adminuser::MaxName);
            admin::say(u"name cut to %1 characters"_s.arg(adminuser::MaxName));
        }
        adminuser::storeUser(db, first.userId, name, first.password, true,
                             settings.cipherPassphrase);
        admin::say(u"administrator %1 added"_s.arg(first.userId));
    }
    return 0;
}

const AdminCommand regInit("init", "init [--home DIR]",
                           "create or upgrade the schema; asks for the first administrator",
                           runInit);

} // namespace
