#include "admindb.h"

#include "admincommand.h"

#include "config/settings.h"
#include "db/dbengine.h"
#include "db/schema.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace admindb {

bool configure(const QString& home, FamilySettings* settings, TDbEng& db)
{
    if (!QFileInfo(home).isDir()) {
        admin::fail(u"no such directory: "_s + home);
        return false;
    }
    *settings = LoadSettings(home);
    db.SetSettings(*settings);
    db.Configure(settings->engine, settings->alias);
    return true;
}

bool schemaIsCurrent(TDbEng& db, const QString& consequence)
{
    const int version = schema::storedVersion(db);
    if (version < schema::CurrentVersion) {
        admin::fail(u"the database schema is not current; run tavolin-admin init "
                    "first"_s +
                    consequence);
        return false;
    }
    if (version > schema::CurrentVersion) {
        admin::fail(u"the database schema is newer than this program"_s + consequence);
        return false;
    }
    return true;
}

} // namespace admindb
