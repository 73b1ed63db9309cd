// A lowest-layer library that reaches up into the data layer, which it does not link: the
// header is reachable, the code is not.
#include "db/schema.h"

const schema::TableDef* upwardProbe()
{
    return schema::findTable(QString());
}
