#pragma once

#include <QSqlDatabase>

class TDbEng;

// One transaction on the connection module's connection: begun by the constructor, kept by
// Commit(), rolled back by the destructor when Commit() was not reached (a raised error, an early
// return). Failures raise EDatabaseError with the driver's text.
//
//   TDbTransaction tx(db);
//   ... read and write through the table layer ...
//   tx.Commit();
//
// On SQLite the transaction takes the write lock at once (BEGIN IMMEDIATE). A deferred one that
// reads first and writes later fails straight away with "database is locked" when another
// connection wrote in between; an immediate one waits on the connection's busy timeout for the
// other writer instead. On PostgreSQL it is a plain transaction.
//
// Work in batches takes a new guard per batch. Guards do not nest on one connection.
//
// A PostgreSQL connection found dead when a guard begins is made again first (TDbEng). Once
// begun, a lost connection is the guard's caller's to hear of: a statement inside raises
// ConnectionLost and nothing of the transaction is kept; a Commit that lost its answer raises
// ConnectionLost too, and then the changes may or may not have landed: the caller reads again
// to find out, never writing the same again blindly.
class TDbTransaction
{
public:
    explicit TDbTransaction(TDbEng& db);
    ~TDbTransaction();
    TDbTransaction(const TDbTransaction&) = delete;
    TDbTransaction& operator=(const TDbTransaction&) = delete;

    // Ends the transaction keeping its changes. A commit the server refuses is rolled back and
    // raised. After Commit() the guard has nothing more to do; a second Commit() raises
    // InvalidState.
    void Commit();
    // Begun and neither committed nor rolled back yet.
    bool Active() const { return m_active; }

private:
    TDbEng& m_db;
    QSqlDatabase m_conn;
    bool m_active = false;
};
