#pragma once

#include "db/table.h"

#include <QLatin1String>
#include <QString>

// The register's stores read and write their rows field by field as text.
namespace fieldtext {

inline QString text(const TTable& t, const char* field)
{
    return t.FieldByName(QLatin1String(field))->AsString();
}

inline void set(TTable& t, const char* field, const QString& value)
{
    t.FieldByName(QLatin1String(field))->SetAsString(value);
}

} // namespace fieldtext
