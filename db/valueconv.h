#pragma once

#include "db/schema.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

// Inside db/ only: conversions between what a window gives or reads (typed QVariant) and what
// the table stores (the raw value bound to SQL). Dates and times are stored as ISO text on
// SQLite and read back as text on PostgreSQL, so the raw form is the same on both engines.
namespace valueconv {

// Typed value -> raw value to bind. Text is cut to the field's size in characters (code
// points); null text becomes "".
// A value that does not convert raises EDatabaseError (InvalidValue).
QVariant toStored(const schema::FieldDef& field, const QVariant& value);
// Raw value as read -> typed value (QString, int, double, bool, QDate, QTime, QDateTime, null).
// Content that does not convert reads as null (numbers: 0).
QVariant fromStored(const schema::FieldDef& field, const QVariant& raw);
// Text form of a typed value (TField::AsString).
QString toText(const schema::FieldDef& field, const QVariant& typed);

// The first `count` characters (code points, as a column counts them): a character outside the
// basic plane counts one and is never cut in half.
QString cutToCharacters(const QString& text, int count);

QDateTime parseDateTime(const QString& text);
QTime parseTime(const QString& text);
QDate parseDate(const QString& text);

} // namespace valueconv
