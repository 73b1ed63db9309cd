#pragma once

class TDbEng;
struct pg_cancel;
struct sqlite3;

// Stops the statement an open connection is running, from another thread: the way a count on a
// worker's own connection is abandoned when its answer is no longer wanted. Made in the thread
// that owns the connection once it is open, and destroyed there before the connection closes;
// cancel() may be called from any thread in between, but never while it is being destroyed. The
// stopped statement fails with the engine's own "interrupted" or "canceled" error; with nothing
// running, a cancel does nothing.
class TQueryCancel
{
public:
    explicit TQueryCancel(const TDbEng& db);
    ~TQueryCancel();
    TQueryCancel(const TQueryCancel&) = delete;
    TQueryCancel& operator=(const TQueryCancel&) = delete;

    void cancel();

private:
    sqlite3* m_sqlite = nullptr;
    pg_cancel* m_pg = nullptr;
};
