/*
 * Starts several copies of a helper and waits until each prints "ready". It then writes the start
 * line to all of them and collects each exit code and its output in start order. One deadline
 * covers the whole race. Every failure goes through fail, which kills the copies still running and
 * returns the result with its error set.
 */
#include "processrace.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QString describe(const QProcess& p, int index)
{
    return u"helper %1 (%2)"_s.arg(index).arg(p.program());
}

} // namespace

RaceResult raceHelpers(const QString& program, const QStringList& args, int processes,
                       int timeoutMs)
{
    RaceResult result;
    // There is one deadline for the whole race, so later waits get only the time left, not
    // timeoutMs each.
    const QDeadlineTimer deadline(timeoutMs);
    std::vector<std::unique_ptr<QProcess>> procs;
    // procs holds only copies that started; fail kills each one still running and waits up to 5 s
    // for it before returning.
    const auto fail = [&](const QString& why) {
        for (auto& p : procs) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        result.error = why;
        return result;
    };

    for (int i = 0; i < processes; ++i) {
        auto p = std::make_unique<QProcess>();
        p->start(program, args);
        if (!p->waitForStarted())
            return fail(describe(*p, i) + u" did not start: "_s + p->errorString());
        procs.push_back(std::move(p));
    }
    // Every process has its connection before any of them sets off.
    for (int i = 0; i < processes; ++i) {
        QProcess& p = *procs[i];
        // waitForReadyRead may return with only part of a line, so it loops until a whole line
        // arrives, the process exits or the deadline passes.
        while (!p.canReadLine() && p.state() == QProcess::Running && !deadline.hasExpired())
            p.waitForReadyRead(1000);
        const QByteArray line = p.readLine().trimmed();
        // A copy that exited or ran out of time gives an empty or different line and fails here,
        // with its standard error attached.
        if (line != "ready") {
            return fail(describe(p, i) + u" is not ready: "_s + QString::fromUtf8(line) + u' ' +
                        QString::fromUtf8(p.readAllStandardError()));
        }
    }
    // Each write reaches its process only once flushed: flush all before waiting for any.
    for (auto& p : procs)
        p->write("go\n");
    for (int i = 0; i < processes; ++i) {
        if (!procs[i]->waitForBytesWritten(int(deadline.remainingTime())))
            return fail(describe(*procs[i], i) + u" did not take the start line"_s);
    }

    for (int i = 0; i < processes; ++i) {
        QProcess& p = *procs[i];
        if (!p.waitForFinished(int(deadline.remainingTime())))
            return fail(describe(p, i) + u" did not finish in time"_s);
        // A nonzero exit code is still a normal exit and is recorded; only a crash fails the race.
        if (p.exitStatus() != QProcess::NormalExit) {
            return fail(describe(p, i) + u" crashed: "_s +
                        QString::fromUtf8(p.readAllStandardError()));
        }
        // The "ready" line was already consumed by readLine, so the output holds what the copy
        // wrote after it.
        result.outcomes.push_back({.exitCode = p.exitCode(),
                                   .output = p.readAllStandardOutput(),
                                   .errors = p.readAllStandardError()});
    }
    return result;
}
