/*
 * Runs one backup off the caller's thread. start makes the thread once, work clones the connection
 * and calls backup::backupTo, and finished reports success as an empty error text.
 */
#include "db/backupjob.h"

#include "db/dbengine.h"
#include "db/dberror.h"

#include <QThread>

#include <exception>

using namespace Qt::StringLiterals;

BackupJob::BackupJob(const TDbEng& db, QString file, QObject* parent)
    : QObject(parent), m_db(db), m_file(std::move(file))
{
}

BackupJob::~BackupJob()
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void BackupJob::start()
{
    if (m_thread)
        return;
    m_thread = QThread::create([this] { work(); });
    connect(m_thread, &QThread::finished, this, [this] { emit finished(m_error.isEmpty()); });
    m_thread->start();
}

void BackupJob::work()
{
    try {
        // The thread uses its own connection, since a connection belongs to the thread that opened
        // it.
        const std::unique_ptr<TDbEng> own = m_db.CloneConnection();
        m_result = backup::backupTo(*own, m_file, [this](int percent, const QString& stage) {
            emit progress(percent, stage);
        });
    } catch (const EDatabaseError& e) {
        m_error = e.message();
    } catch (const std::exception& e) {
        m_error = QString::fromLocal8Bit(e.what());
    }
    // A run that ends with neither an error nor a target still counts as failed.
    if (m_error.isEmpty() && m_result.target.isEmpty())
        m_error = u"Varmuuskopiota ei tehty."_s;
}
