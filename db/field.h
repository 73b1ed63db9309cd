#pragma once

#include "db/schema.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

class TTable;

// One field of an open (or configured) TTable: what the Parts read and write by name or position.
// Values live in the table's current row, edit buffer or range buffer, whichever the table's
// state makes current; the field itself keeps only its definition and the grid settings.
//
// Conversions: a text that is not a number reads as 0 through AsInteger/AsFloat, as false
// through AsBoolean and as an invalid QDateTime through AsDateTime (never a crash). Writing a
// text that does not convert to a number, yes/no or date field raises EDatabaseError
// (InvalidValue). A text longer than a String field is cut to the field's size, in characters
// (a character outside the basic plane counts one and is never split), when written.
// Text fields treat null and the empty text alike: IsNull is true for both.
class TField
{
public:
    TField(TTable* table, int index, schema::FieldDef def);

    const QString& FieldName() const { return m_def.name; }
    schema::FieldType DataType() const { return m_def.type; }
    int Index() const { return m_index; }   // position among the table's fields
    int Size() const { return m_def.size; } // characters of a String field, 0 otherwise
    bool Required() const { return m_def.required; }
    // True for a String field (VARCHAR), false for memo and the other types.
    bool IsStringField() const { return m_def.type == schema::FieldType::String; }
    bool IsMemoField() const;

    // Grid settings (lookup dialog, data-aware grids). A field starts visible, labelled by name.
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    QString DisplayLabel() const { return m_label.isEmpty() ? m_def.name : m_label; }
    void SetDisplayLabel(const QString& label) { m_label = label; }
    // The per-field "character translation" flag. Text is Unicode throughout, so it only is kept.
    bool Transliterate() const { return m_transliterate; }
    void SetTransliterate(bool on) { m_transliterate = on; }

    // Reads. A table that is not open raises EDatabaseError (InvalidState).
    QVariant Value() const; // typed: QString, int, bool, double, QDate, QTime, QDateTime or null
    bool IsNull() const;
    // Text form: numbers in C locale, yes/no as "True"/"False", date "yyyy-MM-dd", time
    // "HH:mm:ss", date-time "yyyy-MM-dd HH:mm:ss" (".zzz" when there are milliseconds); null: "".
    QString AsString() const;
    int AsInteger() const;        // null or not a number: 0; a float is rounded
    double AsFloat() const;       // null or not a number: 0
    bool AsBoolean() const;       // null: false; text "TRUE"/"YES"/"1" (any case): true
    QDateTime AsDateTime() const; // null or not a date: invalid; a time field on 1899-12-30
    QDate AsDate() const;
    QTime AsTime() const;

    // Writes: only while the table is in Edit or Insert state, or while a range bound is being
    // edited (SetRangeStart/SetRangeEnd). Otherwise EDatabaseError (InvalidState).
    void SetValue(const QVariant& value);
    void SetAsString(const QString& value);
    void SetAsInteger(int value);
    void SetAsFloat(double value);
    void SetAsBoolean(bool value);
    void SetAsDateTime(const QDateTime& value);
    void SetAsDate(const QDate& value);
    void SetAsTime(const QTime& value);
    void Clear(); // null

    const schema::FieldDef& Def() const { return m_def; }

private:
    TTable* m_table;
    int m_index;
    schema::FieldDef m_def;
    bool m_visible = true;
    bool m_transliterate = true;
    QString m_label;
};
