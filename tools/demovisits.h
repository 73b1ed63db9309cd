#pragma once

#include <QDate>

class TDbEng;

// The visit log of demo data on its own: `visits` card-reader visits of customers 1..`customers`
// over the two years up to `today`, at the hours and on the weekdays a gym is busy, some members
// coming often and some having stopped months ago. Runs in the caller's transaction; the
// summaries are counted once at the end instead of row by row. Returns the visits written.
namespace demovisits {

qint64 fill(TDbEng& db, int customers, qint64 visits, const QDate& today);

} // namespace demovisits
