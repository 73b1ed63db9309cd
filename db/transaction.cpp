#include "db/transaction.h"

#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/sqlutil.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

TDbTransaction::TDbTransaction(TDbEng& db) : m_conn(db.Database())
{
    if (!m_conn.isOpen())
        throw EDatabaseError(EDatabaseError::InvalidState, u"Database is not open."_s);
    if (db.IsPostgres()) {
        if (!m_conn.transaction())
            sqlutil::raise(m_conn.lastError(), u"BEGIN"_s);
    } else {
        // The driver's own begin is a deferred BEGIN; see the header for why that will not do.
        QSqlQuery q(m_conn);
        if (!q.exec(u"BEGIN IMMEDIATE"_s))
            sqlutil::raise(q.lastError(), m_conn, u"BEGIN IMMEDIATE"_s);
    }
    m_active = true;
}

TDbTransaction::~TDbTransaction()
{
    if (m_active)
        m_conn.rollback();
}

void TDbTransaction::Commit()
{
    if (!m_active)
        throw EDatabaseError(EDatabaseError::InvalidState, u"No transaction is active."_s);
    // The driver's commit on both engines: on SQLite it is a plain COMMIT that pairs with our
    // BEGIN IMMEDIATE; on PostgreSQL it reports a commit the server turned into a rollback
    // because a statement inside had failed, where a bare COMMIT would pass as success.
    if (!m_conn.commit()) {
        const QSqlError error = m_conn.lastError();
        m_conn.rollback();
        m_active = false;
        sqlutil::raise(error, m_conn, u"COMMIT"_s);
    }
    m_active = false;
}
