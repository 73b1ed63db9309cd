/*
 * Loads the settings from programDir. For the embedded kind only, it creates the database, opens
 * it and builds its schema. An EDatabaseError becomes the returned message.
 */
#include "programdb.h"

#include "config/settings.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/schema.h"

QString CreateProgramDatabase(const QString& programDir)
{
    QString dir = programDir;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    const FamilySettings s = LoadSettings(dir);
    if (s.engine != ConnectionKind::Com)
        return QString();
    try {
        TDbEng db;
        db.SetSettings(s);
        db.Configure(s.engine, s.alias);
        db.CreateDatabase();
        db.Open();
        schema::createSchema(db);
    } catch (const EDatabaseError& e) {
        return e.message();
    }
    return QString();
}
