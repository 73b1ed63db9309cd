/*
 * Saves one PARAM row for the editor as a single UPDATE or INSERT whose own condition is the
 * check, so the database decides whether the row still matches what was loaded.
 * writeParamIfUnchanged builds the statement from schema names and execute runs it. Success means
 * exactly one row changed. Texts are cut to the ArvoStr size taken from the schema.
 */
#include "db/paramupdate.h"

#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/paramstore.h"
#include "db/schema.h"
#include "db/sqlutil.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

int textSize()
{
    return schema::findTable(u"PARAM"_s)->field(u"ArvoStr"_s)->size;
}

// Runs one writing statement and returns how many rows it changed.
int execute(TDbEng& db, const QString& sql, const QVariantList& binds)
{
    QSqlDatabase conn = db.Database();
    if (!conn.isOpen())
        throw EDatabaseError(EDatabaseError::InvalidState,
                             u"The database connection is not open."_s);
    QSqlQuery q(conn);
    if (!q.prepare(sql))
        sqlutil::raise(q.lastError(), sql);
    for (const QVariant& value : binds)
        q.addBindValue(value);
    if (!q.exec())
        sqlutil::raise(q.lastError(), conn, sql);
    const int changed = q.numRowsAffected();
    q.finish(); // ends the statement, so SQLite commits it now
    return changed;
}

} // namespace

bool writeParamIfUnchanged(TDbEng& db, const QString& key, const ParamAsLoaded& loaded, int number,
                           const std::optional<QString>& text,
                           const std::optional<QString>& description)
{
    const schema::TableDef* def = schema::findTable(u"PARAM"_s);
    const QString avain = def->field(u"Avain"_s)->name;
    const QString arvoInt = def->field(u"ArvoInt32"_s)->name;
    const QString arvoStr = def->field(u"ArvoStr"_s)->name;

    if (loaded.found) {
        QString sql = u"UPDATE %1 SET %2 = ?"_s.arg(def->name, arvoInt);
        QVariantList binds{number};
        if (text) {
            sql += u", %1 = ?"_s.arg(arvoStr);
            binds << text->left(textSize());
        }
        // A null number compares as nullAs. With nullAs 0, loaded.number 0 and a stored null,
        // COALESCE gives 0 = 0, a match. If another workstation stored 5 meanwhile, no row changes
        // and the result is false.
        sql += u" WHERE %1 = ? AND COALESCE(%2, ?) = ?"_s.arg(avain, arvoInt);
        // The binds follow the placeholders: the new number, the optional text, then the key,
        // nullAs and the loaded number.
        binds << ParamKey(key) << loaded.nullAs << loaded.number;
        if (loaded.compareText) {
            // A null text compares as empty, against the text as loaded.
            sql += u" AND COALESCE(%1, '') = ?"_s.arg(arvoStr);
            binds << loaded.text;
        }
        return execute(db, sql, binds) == 1;
    }

    // The primary key decides: a row added elsewhere since loading makes this insert do nothing.
    const QString sql =
        u"INSERT INTO %1 (%2, %3, %4) VALUES (?, ?, ?) ON CONFLICT (%2) DO NOTHING"_s.arg(
            def->name, avain, arvoInt, arvoStr);
    const QString stored = text ? *text : description.value_or(QString());
    // When the key exists by now, DO NOTHING changes no row, so the result is false.
    return execute(db, sql, {ParamKey(key), number, stored.left(textSize())}) == 1;
}

bool writeParamIfUnchanged(const AppContext& context, const QString& key,
                           const ParamAsLoaded& loaded, int number,
                           const std::optional<QString>& text,
                           const std::optional<QString>& description)
{
    return writeParamIfUnchanged(engineOf(context), key, loaded, number, text, description);
}
