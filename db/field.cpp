/*
 * TField holds only a definition and an index: every read goes through TTable::FieldValue and
 * every write through TTable::SetFieldValue, so the table decides which row buffer is current and
 * whether writing is allowed. The As* getters convert the raw value by the field's declared type,
 * and the typed setters pass their value on unchanged, except that an invalid date or time becomes
 * null.
 */
#include "db/field.h"

#include "db/dberror.h"
#include "db/table.h"
#include "db/valueconv.h"

using namespace Qt::StringLiterals;

TField::TField(TTable* table, int index, schema::FieldDef def)
    : m_table(table), m_index(index), m_def(std::move(def))
{
}

bool TField::IsMemoField() const
{
    return m_def.type == schema::FieldType::Memo || m_def.type == schema::FieldType::FormattedMemo;
}

QVariant TField::Value() const
{
    return m_table->FieldValue(m_index);
}

bool TField::IsNull() const
{
    // For text fields an empty string counts as null, so "" and a missing value both answer true.
    const QVariant v = Value();
    if (m_def.isText())
        return v.toString().isEmpty();
    return v.isNull() || !v.isValid();
}

QString TField::AsString() const
{
    return valueconv::toText(m_def, Value());
}

// A float is rounded, 2.5 giving 3. Text is trimmed and parsed: " 42 " gives 42 and "4x" gives 0.
int TField::AsInteger() const
{
    const QVariant v = Value();
    switch (m_def.type) {
    case schema::FieldType::Float:
        return v.isNull() ? 0 : qRound(v.toDouble());
    case schema::FieldType::Boolean:
        return v.toBool() ? 1 : 0;
    case schema::FieldType::SmallInt:
    case schema::FieldType::Integer:
        return v.toInt();
    default: {
        bool ok = false;
        const int n = v.toString().trimmed().toInt(&ok);
        return ok ? n : 0;
    }
    }
}

double TField::AsFloat() const
{
    const QVariant v = Value();
    if (v.isNull())
        return 0.0;
    if (m_def.isText()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    }
    if (m_def.type == schema::FieldType::Boolean)
        return v.toBool() ? 1.0 : 0.0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : 0.0;
}

// Text "y" gives true and "no" false; date and time values give false instead of Qt's conversion.
bool TField::AsBoolean() const
{
    const QVariant v = Value();
    if (v.isNull())
        return false;
    if (m_def.isText()) {
        const QString s = v.toString().trimmed().toUpper();
        return s == "TRUE"_L1 || s == "YES"_L1 || s == "1"_L1 || s == "T"_L1 || s == "Y"_L1;
    }
    if (m_def.type == schema::FieldType::Float)
        return v.toDouble() != 0.0;
    if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QTime ||
        v.typeId() == QMetaType::QDateTime)
        return false;
    return v.toBool();
}

// A date reads at midnight and a time on 1899-12-30; text goes through valueconv::parseDateTime,
// and any other type gives an invalid value.
QDateTime TField::AsDateTime() const
{
    const QVariant v = Value();
    switch (m_def.type) {
    case schema::FieldType::Date:
        return v.isNull() ? QDateTime() : QDateTime(v.toDate(), QTime(0, 0));
    case schema::FieldType::Time:
        return v.isNull() ? QDateTime() : QDateTime(QDate(1899, 12, 30), v.toTime());
    case schema::FieldType::DateTime:
        return v.toDateTime();
    default:
        if (m_def.isText())
            return valueconv::parseDateTime(v.toString());
        return QDateTime();
    }
}

// An invalid date-time gives an invalid date, not a default day.
QDate TField::AsDate() const
{
    const QDateTime dt = AsDateTime();
    return dt.isValid() ? dt.date() : QDate();
}

QTime TField::AsTime() const
{
    const QDateTime dt = AsDateTime();
    return dt.isValid() ? dt.time() : QTime();
}

void TField::SetValue(const QVariant& value)
{
    m_table->SetFieldValue(m_index, value);
}

void TField::SetAsString(const QString& value)
{
    SetValue(value);
}

void TField::SetAsInteger(int value)
{
    SetValue(value);
}

void TField::SetAsFloat(double value)
{
    SetValue(value);
}

void TField::SetAsBoolean(bool value)
{
    SetValue(value);
}

void TField::SetAsDateTime(const QDateTime& value)
{
    // An invalid date-time is written as null rather than as an invalid value.
    SetValue(value.isValid() ? QVariant(value) : QVariant());
}

void TField::SetAsDate(const QDate& value)
{
    SetValue(value.isValid() ? QVariant(value) : QVariant());
}

void TField::SetAsTime(const QTime& value)
{
    SetValue(value.isValid() ? QVariant(value) : QVariant());
}

void TField::Clear()
{
    SetValue(QVariant());
}
