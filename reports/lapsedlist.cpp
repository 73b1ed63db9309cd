/*
 * Collects the customer numbers of the lapsed rows, passes them to the list builder, and copies
 * out its suppressed count.
 */
#include "reports/lapsedlist.h"

namespace lapsedlist {

LapsedListResult build(TDbEng* db, const QList<visitreports::LapsedRow>& rows)
{
    QStringList numbers;
    for (const visitreports::LapsedRow& r : rows)
        numbers << r.number;
    LapsedListResult out;
    out.built = listbuild::buildFor(db, numbers);
    out.suppressed = out.built.suppressed;
    return out;
}

} // namespace lapsedlist
