/*
 * Holds log lines on their way to the page up to a limit, dropping the oldest and asking for a
 * clear on overflow, and hands them out oldest first.
 */
#include "mail/logpagebuffer.h"

void LogPageBuffer::append(const QString& line)
{
    m_lines.push_back(line);
    if (qsizetype(m_lines.size()) > m_limit) {
        m_lines.pop_front();
        // The waiting lines alone fill the page: nothing it shows now would stay.
        m_clearFirst = true;
    }
}

void LogPageBuffer::clear()
{
    m_lines.clear();
    m_clearFirst = true;
}

LogPageBuffer::Batch LogPageBuffer::take(qsizetype maxLines)
{
    Batch batch;
    batch.clearFirst = m_clearFirst;
    m_clearFirst = false;
    // A negative maxLines takes no lines but still passes on the clear.
    const qsizetype n = qMin(qMax<qsizetype>(0, maxLines), qsizetype(m_lines.size()));
    batch.lines.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        batch.lines.append(std::move(m_lines.front()));
        m_lines.pop_front();
    }
    return batch;
}
