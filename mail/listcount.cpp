/*
 * Runs list counts on one worker thread and uses generation numbers so that only the latest
 * request is answered. start() and cancel() run on the caller's thread: they raise m_wanted under
 * m_mutex and cancel the statement of an older generation. work() waits until m_taken falls behind
 * m_wanted, copies the pending filter, builds on a connection it clones for itself, and queues
 * deliver() to the owner's thread. deliver() drops the answer if m_wanted has moved on in the
 * meantime.
 */
#include "mail/listcount.h"

#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/querycancel.h"

#include <QThread>

ListCounter::ListCounter(const TDbEng* db, QObject* parent) : QObject(parent), m_db(db)
{
    // The thread starts waiting at once; the connection is only made when the first job is taken.
    m_thread = QThread::create([this] { work(); });
    m_thread->setObjectName(QStringLiteral("ListCounter"));
    m_thread->start();
}

ListCounter::~ListCounter()
{
    {
        const QMutexLocker lock(&m_mutex);
        m_stop = true;
        // Whatever runs now is unwanted, the latest count included.
        if (m_running != 0 && m_cancel)
            m_cancel->cancel();
        m_wake.wakeAll();
    }
    // m_stop was set and the worker woken under the lock, so the worker leaves its loop and
    // releases its connection before this returns.
    m_thread->wait();
    delete m_thread;
}

void ListCounter::setBeforeCount(std::function<void(TDbEng&)> hook)
{
    const QMutexLocker lock(&m_mutex);
    m_beforeCount = std::move(hook);
}

void ListCounter::start(const ListFilter& filter)
{
    const QMutexLocker lock(&m_mutex);
    m_pending = filter;
    // Several starts made before the worker wakes collapse into one job, run with the last filter.
    ++m_wanted;
    cancelRunning();
    m_busy = true;
    m_wake.wakeAll();
}

void ListCounter::cancel()
{
    const QMutexLocker lock(&m_mutex);
    ++m_wanted;
    // With m_taken equal to m_wanted the worker finds nothing to take, even though m_pending still
    // holds the old filter.
    m_taken = m_wanted; // nothing new to take
    cancelRunning();
    m_busy = false;
}

// Under m_mutex.
void ListCounter::cancelRunning()
{
    // Only a statement of an older generation is cancelled. m_cancelled tells the next job that
    // this cancel may still land on it, which earns that job one retry.
    if (m_running != 0 && m_running != m_wanted && m_cancel) {
        m_cancel->cancel();
        m_cancelled = true;
    }
}

void ListCounter::work()
{
    std::unique_ptr<TDbEng> conn;
    std::unique_ptr<TQueryCancel> canceller;
    for (;;) {
        ListFilter filter;
        quint64 generation = 0;
        bool afterCancel = false;
        std::function<void(TDbEng&)> before;
        {
            const QMutexLocker lock(&m_mutex);
            // The worker sleeps until there is a generation beyond the one it took last.
            while (!m_stop && m_taken == m_wanted)
                m_wake.wait(&m_mutex);
            if (m_stop)
                break;
            filter = m_pending;
            generation = m_taken = m_wanted;
            m_running = generation;
            afterCancel = m_cancelled;
            m_cancelled = false;
            before = m_beforeCount;
        }
        ListBuildResult result;
        QString error;
        // A cancel meant for the previous job can still reach the server as this one starts;
        // such a job is run once more rather than reported as failed.
        for (int attempt = 0; attempt < 2; ++attempt) {
            error.clear();
            try {
                if (!conn) {
                    if (!m_db)
                        throw EDatabaseError(
                            EDatabaseError::NotConfigured,
                            QStringLiteral("The database connection is not configured."));
                    conn = m_db->CloneConnection();
                    auto made = std::make_unique<TQueryCancel>(*conn);
                    const QMutexLocker lock(&m_mutex);
                    m_cancel = made.get();
                    canceller = std::move(made);
                }
                if (before)
                    before(*conn);
                {
                    const QMutexLocker lock(&m_mutex);
                    // Checked just before the build so that a job superseded while its connection
                    // was being made never starts its statements.
                    if (m_stop || generation != m_wanted)
                        break;
                }
                result = listbuild::build(conn.get(), filter);
            } catch (const ETavolinError& e) {
                error = e.message();
            } catch (const std::exception& e) {
                error = QString::fromLocal8Bit(e.what());
            }
            if (error.isEmpty() || !afterCancel)
                break;
            afterCancel = false;
        }
        const QMutexLocker lock(&m_mutex);
        m_running = 0;
        // A superseded or stopping job is dropped here; clearing m_running keeps a later cancel
        // from being aimed at a job that has already finished.
        if (m_stop || generation != m_wanted)
            continue;
        QMetaObject::invokeMethod(
            this, [this, generation, result, error] { deliver(generation, result, error); },
            Qt::QueuedConnection);
    }
    {
        const QMutexLocker lock(&m_mutex);
        m_cancel = nullptr;
    }
    canceller.reset();
    conn.reset();
}

void ListCounter::deliver(quint64 generation, const ListBuildResult& result, const QString& error)
{
    {
        const QMutexLocker lock(&m_mutex);
        // Superseded while on its way here.
        if (generation != m_wanted)
            return;
    }
    // m_busy is only touched on the caller's thread, so it is not under the mutex.
    m_busy = false;
    if (error.isEmpty())
        emit counted(result);
    else
        emit failed(error);
}
