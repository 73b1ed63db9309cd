#include "db/transaction.h"

#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/sqlutil.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

TDbTransaction::TDbTransaction(TDbEng& db) : m_db(db)
{
    db.EnsureConnected();
    m_conn = db.Database();
    if (!m_conn.isOpen())
        throw EDatabaseError(EDatabaseError::InvalidState, u"Database is not open."_s);
    if (db.IsPostgres()) {
        if (!m_conn.transaction()) {
            // A BEGIN that met a dead connection changed nothing: the server restarted since
            // the last statement, and libpq learns it only now.
            const QSqlError error = m_conn.lastError();
            if (!db.IsConnectionLost(sqlutil::codeOf(error)))
                sqlutil::raise(error, u"BEGIN"_s);
            m_conn = QSqlDatabase(); // the old connection goes now, not held here
            db.Reconnect();
            m_conn = db.Database();
            if (!m_conn.transaction())
                sqlutil::raise(m_conn.lastError(), u"BEGIN"_s);
        }
    } else {
        // The driver's own begin is a deferred BEGIN; see the header for why that will not do.
        QSqlQuery q(m_conn);
        if (!q.exec(u"BEGIN IMMEDIATE"_s))
            sqlutil::raise(q.lastError(), m_conn, u"BEGIN IMMEDIATE"_s);
    }
    m_active = true;
    ++m_db.m_transactions;
}

TDbTransaction::~TDbTransaction()
{
    if (m_active) {
        m_conn.rollback();
        --m_db.m_transactions;
    }
}

void TDbTransaction::Commit()
{
    if (!m_active)
        throw EDatabaseError(EDatabaseError::InvalidState, u"No transaction is active."_s);
    // The driver's commit on both engines: on SQLite it is a plain COMMIT that pairs with our
    // BEGIN IMMEDIATE; on PostgreSQL it reports a commit the server turned into a rollback
    // because a statement inside had failed, where a bare COMMIT would pass as success.
    m_active = false;
    --m_db.m_transactions;
    if (!m_conn.commit()) {
        const QSqlError error = m_conn.lastError();
        if (m_db.IsConnectionLost(sqlutil::codeOf(error)))
            throw EDatabaseError(EDatabaseError::ConnectionLost,
                                 u"Connection to the database lost before the commit was "
                                 "answered: %1"_s.arg(error.text().trimmed()));
        m_conn.rollback();
        sqlutil::raise(error, m_conn, u"COMMIT"_s);
    }
}
