#pragma once

#include "db/backup.h"

#include <QObject>
#include <QString>

class QThread;
class TDbEng;

// A backup made off the calling thread, so a window stays responsive while it runs. The thread
// opens a connection of its own with the settings of `db` (a connection belongs to the thread
// that opened it) and reports its progress and its end as signals, delivered on the thread that
// owns the job. Deleting the job waits for its thread.
class BackupJob : public QObject
{
    Q_OBJECT

public:
    BackupJob(const TDbEng& db, QString file, QObject* parent = nullptr);
    ~BackupJob() override;
    BackupJob(const BackupJob&) = delete;
    BackupJob& operator=(const BackupJob&) = delete;

    void start();
    QString file() const { return m_file; }
    // After finished(): what was written, or why nothing was.
    const backup::Result& result() const { return m_result; }
    QString error() const { return m_error; }

signals:
    void progress(int percent, const QString& stage);
    void finished(bool ok);

private:
    void work();

    const TDbEng& m_db;
    QString m_file;
    QThread* m_thread = nullptr;
    backup::Result m_result;
    QString m_error;
};
