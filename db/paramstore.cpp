#include "db/paramstore.h"

#include "app/appcontext.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/sqlutil.h"
#include "db/table.h"

#include <QSqlQuery>

#include <limits>

namespace {

constexpr int KeyLength = 10;

TDbEng& engineOf(const AppContext& context)
{
    if (!context.db)
        throw EDatabaseError(EDatabaseError::NotConfigured,
                             QStringLiteral("The database connection is not configured."));
    return *context.db;
}

// One row of PARAM read through the table object; false when the key has no row.
struct ParamRow
{
    bool found = false;
    bool numberNull = true;
    int number = 0;
    QString text;
};

ParamRow readRow(TDbEng& db, const QString& key)
{
    ParamRow row;
    TTable table(&db, QStringLiteral("PARAM"));
    table.SetIndexFieldNames(QStringLiteral("Avain"));
    table.SetReadOnly(true);
    table.Open();
    if (table.FindKey({ParamKey(key)})) {
        row.found = true;
        TField* number = table.FieldByName(QStringLiteral("ArvoInt32"));
        row.numberNull = number->IsNull();
        row.number = number->AsInteger();
        row.text = table.FieldByName(QStringLiteral("ArvoStr"))->AsString();
    }
    table.Close();
    return row;
}

// The increment as one statement: the database adds and returns the number under its own row
// lock, so concurrent draws queue up instead of reading the same old value.
QString drawNumber(TDbEng& db, const QString& key)
{
    const schema::TableDef* def = schema::findTable(QStringLiteral("PARAM"));
    const QString number = def->field(QStringLiteral("ArvoInt32"))->name;
    const QString avain = def->field(QStringLiteral("Avain"))->name;
    const QString sql =
        QStringLiteral(
            "UPDATE %1 SET %2 = COALESCE(%2, 0) + 1 WHERE %3 = ? AND COALESCE(%2, 0) < ? "
            "RETURNING %2")
            .arg(def->name, number, avain);

    QSqlDatabase conn = db.Database();
    if (!conn.isOpen())
        throw EDatabaseError(EDatabaseError::InvalidState,
                             QStringLiteral("The database connection is not open."));
    QSqlQuery q(conn);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        sqlutil::raise(q.lastError(), sql);
    q.addBindValue(ParamKey(key));
    q.addBindValue(std::numeric_limits<qint32>::max());
    if (!q.exec())
        sqlutil::raise(q.lastError(), sql);
    QString result;
    const bool drawn = q.next();
    if (drawn)
        result = QString::number(q.value(0).toLongLong());
    q.finish(); // ends the statement, so SQLite commits it now
    if (drawn)
        return result;
    // No row changed: either the key has no row, or its counter is full.
    if (readRow(db, key).found)
        throw EDatabaseError(
            EDatabaseError::InvalidValue,
            QStringLiteral("The counter %1 is at its largest value.").arg(ParamKey(key)));
    return QString();
}

} // namespace

QString ParamKey(const QString& key)
{
    return key.left(KeyLength);
}

QString ReadParamInt(TDbEng& db, const QString& key, bool increment)
{
    if (increment)
        return drawNumber(db, key);
    const ParamRow row = readRow(db, key);
    return row.found ? QString::number(row.numberNull ? 0 : row.number) : QString();
}

QString ReadParamStr(TDbEng& db, const QString& key)
{
    return readRow(db, key).text;
}

void ReadParam(TDbEng& db, const QString& key, QString* text, QString* number)
{
    const ParamRow row = readRow(db, key);
    if (text)
        *text = row.text;
    if (number)
        *number = row.found && !row.numberNull ? QString::number(row.number) : QString();
}

void WriteParam(TDbEng& db, const QString& key, int number, const std::optional<QString>& text,
                const std::optional<QString>& description)
{
    TTable table(&db, QStringLiteral("PARAM"));
    table.SetIndexName(QStringLiteral("IdxAvain"));
    table.Open();
    try {
        if (table.FindKey({ParamKey(key)})) {
            table.Edit();
            table.FieldByName(QStringLiteral("ArvoInt32"))->SetAsInteger(number);
            if (text)
                table.FieldByName(QStringLiteral("ArvoStr"))->SetAsString(*text);
        } else {
            table.Append();
            table.FieldByName(QStringLiteral("Avain"))->SetAsString(ParamKey(key));
            table.FieldByName(QStringLiteral("ArvoInt32"))->SetAsInteger(number);
            table.FieldByName(QStringLiteral("ArvoStr"))
                ->SetAsString(text ? *text : description.value_or(QString()));
        }
        table.Post();
    } catch (...) {
        table.Close(); // discards the unposted row
        throw;
    }
    table.Close();
}

QString ReadParamInt(const AppContext& context, const QString& key, bool increment)
{
    return ReadParamInt(engineOf(context), key, increment);
}

QString ReadParamStr(const AppContext& context, const QString& key)
{
    return ReadParamStr(engineOf(context), key);
}

void ReadParam(const AppContext& context, const QString& key, QString* text, QString* number)
{
    ReadParam(engineOf(context), key, text, number);
}

void WriteParam(const AppContext& context, const QString& key, int number,
                const std::optional<QString>& text, const std::optional<QString>& description)
{
    WriteParam(engineOf(context), key, number, text, description);
}
