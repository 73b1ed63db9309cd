#pragma once

#include "mail/listbuild.h"
#include "reports/visitreports.h"

class TDbEng;

// An address list of the customers who have stopped coming, by the list builder's rules
// (marketing permission, a good address, each address once), less the addresses on the
// suppression list (ESTOLISTA).
struct LapsedListResult
{
    ListBuildResult built; // members already without the suppressed addresses
    int suppressed = 0;
};

namespace lapsedlist {

LapsedListResult build(TDbEng* db, const QList<visitreports::LapsedRow>& rows);

} // namespace lapsedlist
