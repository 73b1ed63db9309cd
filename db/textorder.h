#pragma once

#include <QString>

// Text in the order both engines compare it (SQLite's BINARY, PostgreSQL's "C"): code point by
// code point, which is the byte order of UTF-8. A typed search finds the texts starting with a
// prefix as the range prefix <= text < prefixUpperBound(prefix), which an index can seek.
namespace textorder {

// True when `a` comes before `b`.
bool below(const QString& a, const QString& b);

// The smallest text above every text that starts with `prefix`: the prefix with its last code
// point incremented. Empty when there is none (every code point of it is the highest). Texts
// are taken in their UTF-8 form, as below() takes them.
QString prefixUpperBound(const QString& prefix);

} // namespace textorder
