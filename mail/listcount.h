#pragma once

#include "mail/listbuild.h"

#include <QMutex>
#include <QObject>
#include <QWaitCondition>

#include <functional>
#include <memory>

class QThread;
class TDbEng;
class TQueryCancel;

// The count of a list filter run off the caller's thread, on a connection of its own made like
// `db`'s (none: each count fails as a database error would). A newer start() supersedes the older
// one: the statement still running for it is cancelled and its answer never arrives, so at most one
// of counted()/failed() follows the latest start(), on the caller's thread. The connection is
// opened, used and closed by the worker thread; destruction cancels what runs and waits for the
// worker, which is brief.
class ListCounter : public QObject
{
    Q_OBJECT

public:
    explicit ListCounter(const TDbEng* db, QObject* parent = nullptr);
    ~ListCounter() override;
    ListCounter(const ListCounter&) = delete;
    ListCounter& operator=(const ListCounter&) = delete;

    void start(const ListFilter& filter);
    // Drops the count asked for last: no answer follows.
    void cancel();
    // A count asked for has not answered yet.
    bool busy() const { return m_busy; }

    // Test hook: runs on the worker's thread and connection before each count, as part of it
    // (a cancel stops its statement too).
    void setBeforeCount(std::function<void(TDbEng&)> hook);

signals:
    void counted(const ListBuildResult& result);
    // The count failed; the text is the database's.
    void failed(const QString& message);

private:
    void work();
    void deliver(quint64 generation, const ListBuildResult& result, const QString& error);
    void cancelRunning();

    const TDbEng* m_db;
    QThread* m_thread = nullptr;
    bool m_busy = false;

    // Shared with the worker, under m_mutex.
    QMutex m_mutex;
    QWaitCondition m_wake;
    ListFilter m_pending;
    quint64 m_wanted = 0;     // generation of the latest start() or cancel()
    quint64 m_taken = 0;      // generation the worker took last
    quint64 m_running = 0;    // generation whose statements run now; 0: none
    bool m_cancelled = false; // a cancel was sent since the worker took its job
    bool m_stop = false;
    TQueryCancel* m_cancel = nullptr;
    std::function<void(TDbEng&)> m_beforeCount;
};
