/*
 * Reads and writes the PARAM rows by a cut key, either through a TTable opened on a key index or,
 * when drawing a number, through one SQL UPDATE. Every read goes through readParamRow, whose
 * single look-up gives found, number and text. ReadParamInt, ReadParamStr and ReadParam only
 * reshape that result. Each AppContext overload gets its engine with engineOf and calls the TDbEng
 * version. Keys pass through ParamKey before any look-up or write.
 */
#include "db/paramstore.h"

#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/sqlutil.h"
#include "db/table.h"
#include "db/valueconv.h"

#include <QSqlQuery>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr int KeyLength = 10;

// The increment as one statement: the database adds and returns the number under its own row
// lock, so concurrent draws queue up instead of reading the same old value.
QString drawNumber(TDbEng& db, const QString& key)
{
    const schema::TableDef* def = schema::findTable(u"PARAM"_s);
    const QString number = def->field(u"ArvoInt32"_s)->name;
    const QString avain = def->field(u"Avain"_s)->name;
    // A null counter counts as 0, so it draws 1. The bound parameter is the largest 32-bit number,
    // so a counter already there matches nothing and is never increased past it.
    const QString sql =
        u"UPDATE %1 SET %2 = COALESCE(%2, 0) + 1 WHERE %3 = ? AND COALESCE(%2, 0) < ? "
        "RETURNING %2"_s.arg(def->name, number, avain);

    QSqlDatabase conn = db.Database();
    if (!conn.isOpen())
        throw EDatabaseError(EDatabaseError::InvalidState,
                             u"The database connection is not open."_s);
    QSqlQuery q(conn);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        sqlutil::raise(q.lastError(), sql);
    q.addBindValue(ParamKey(key));
    q.addBindValue(std::numeric_limits<qint32>::max());
    if (!q.exec())
        sqlutil::raise(q.lastError(), conn, sql);
    QString result;
    const bool drawn = q.next();
    if (drawn)
        result = QString::number(q.value(0).toLongLong());
    q.finish(); // ends the statement, so SQLite commits it now
    if (drawn)
        return result;
    // No row changed: either the key has no row, or its counter is full.
    if (readParamRow(db, key).found)
        throw EDatabaseError(EDatabaseError::InvalidValue,
                             u"The counter %1 is at its largest value."_s.arg(ParamKey(key)));
    // Missing key: the empty text, and no row is created.
    return QString();
}

} // namespace

QString ParamKey(const QString& key)
{
    return valueconv::cutToCharacters(key, KeyLength);
}

StoredParam readParamRow(TDbEng& db, const QString& key)
{
    StoredParam row;
    TTable table(&db, u"PARAM"_s);
    table.SetIndexFieldNames(u"Avain"_s);
    table.SetReadOnly(true);
    table.Open();
    // A missing row leaves found false, the number empty and the text empty.
    if (table.FindKey({ParamKey(key)})) {
        row.found = true;
        TField* number = table.FieldByName(u"ArvoInt32"_s);
        // A null number leaves the optional empty, so a caller can tell null from 0.
        if (!number->IsNull())
            row.number = number->AsInteger();
        row.text = table.FieldByName(u"ArvoStr"_s)->AsString();
    }
    table.Close();
    return row;
}

StoredParam readParamRow(const AppContext& context, const QString& key)
{
    return readParamRow(engineOf(context), key);
}

QString ReadParamInt(TDbEng& db, const QString& key, bool increment)
{
    if (increment)
        return drawNumber(db, key);
    const StoredParam row = readParamRow(db, key);
    // A missing row gives the empty text; a null number reads as 0.
    return row.found ? QString::number(row.number.value_or(0)) : QString();
}

QString ReadParamStr(TDbEng& db, const QString& key)
{
    return readParamRow(db, key).text;
}

void ReadParam(TDbEng& db, const QString& key, QString* text, QString* number)
{
    const StoredParam row = readParamRow(db, key);
    if (text)
        *text = row.text;
    if (number)
        *number = row.number ? QString::number(*row.number) : QString();
}

void WriteParam(TDbEng& db, const QString& key, int number, const std::optional<QString>& text,
                const std::optional<QString>& description)
{
    TTable table(&db, u"PARAM"_s);
    table.SetIndexName(u"IdxAvain"_s);
    table.Open();
    // The try spans Edit or Append through Post, so the table is closed on every path before an
    // error goes on to the caller.
    try {
        // An existing row keeps its text unless a text is given; the description is used only for
        // a new row.
        if (table.FindKey({ParamKey(key)})) {
            table.Edit();
            table.FieldByName(u"ArvoInt32"_s)->SetAsInteger(number);
            if (text)
                table.FieldByName(u"ArvoStr"_s)->SetAsString(*text);
        } else {
            table.Append();
            table.FieldByName(u"Avain"_s)->SetAsString(ParamKey(key));
            table.FieldByName(u"ArvoInt32"_s)->SetAsInteger(number);
            table.FieldByName(u"ArvoStr"_s)
                ->SetAsString(text ? *text : description.value_or(QString()));
        }
        table.Post();
    } catch (...) {
        table.Close(); // discards the unposted row
        throw;
    }
    table.Close();
}

// Each AppContext overload below only resolves the connection module with engineOf and forwards
// its arguments.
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
