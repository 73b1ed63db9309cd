#include "db/querycancel.h"

#include "db/dbengine.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

TQueryCancel::TQueryCancel(const TDbEng& db)
{
    const QVariant handle = db.Database().driver()->handle();
    if (!handle.isValid())
        return;
    // The drivers hand out their native handle under the C type's name (the PostgreSQL one
    // under its struct's name).
    const char* type = handle.typeName();
    if (qstrcmp(type, "sqlite3*") == 0) {
        m_sqlite = *static_cast<sqlite3* const*>(handle.constData());
    } else if (qstrcmp(type, "pg_conn*") == 0 || qstrcmp(type, "PGconn*") == 0) {
        PGconn* conn = *static_cast<PGconn* const*>(handle.constData());
        if (conn)
            m_pg = PQgetCancel(conn);
    }
}

TQueryCancel::~TQueryCancel()
{
    if (m_pg)
        PQfreeCancel(m_pg);
}

void TQueryCancel::cancel()
{
    if (m_sqlite) {
        sqlite3_interrupt(m_sqlite);
    } else if (m_pg) {
        // The answer only says whether the request reached the server; a statement that ends
        // first is simply not stopped.
        char error[256];
        PQcancel(m_pg, error, int(sizeof error));
    }
}
