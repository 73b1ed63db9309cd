#pragma once

#include <QString>
#include <QStringList>

#include <deque>

// Lines on their way to a log page widget that shows at most `limit` lines. A send run reports
// every line of a message as it goes out, far faster than a text widget takes them one at a
// time; the buffer collects them between turns of the event loop so the page can take them in
// batches of bounded size. Lines the page would push out before anyone saw them are dropped
// here already, so a long message costs the widget at most `limit` lines per turn.
class LogPageBuffer
{
public:
    explicit LogPageBuffer(int limit) : m_limit(qMax(1, limit)) {}

    void append(const QString& line);
    // The page is to be emptied: what is still waiting goes too.
    void clear();

    // Nothing to hand out: no line waiting and no emptying asked for.
    bool isEmpty() const { return m_lines.empty() && !m_clearFirst; }
    qsizetype pendingLines() const { return qsizetype(m_lines.size()); }

    struct Batch
    {
        bool clearFirst = false; // empty the page before appending the lines
        QStringList lines;
    };
    // The oldest waiting lines, at most `maxLines` of them.
    Batch take(qsizetype maxLines);

private:
    int m_limit;
    std::deque<QString> m_lines;
    bool m_clearFirst = false;
};
