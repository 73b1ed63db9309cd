#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Several copies of one helper program racing on one database. The helpers follow helperdb.h:
// each opens its connection, prints "ready" and waits for a start line.
//
//   const RaceResult race = raceHelpers(program, args, 4);
//   QVERIFY2(race.ok(), qPrintable(race.error));
//   for (const HelperOutcome& run : race.outcomes) ...
struct HelperOutcome
{
    int exitCode = -1;
    QByteArray output; // standard output after the "ready" line
    QByteArray errors; // standard error
};

struct RaceResult
{
    QString error; // empty when every copy ran to its end (with whatever exit code)
    std::vector<HelperOutcome> outcomes; // in start order
    bool ok() const { return error.isEmpty(); }
};

// Starts `processes` copies of `program` with `args` at once, lets them all go only when every
// one of them is ready (each has its connection), and waits for all to finish. A copy that does
// not start, dies before it is ready, crashes or is still running after `timeoutMs` makes the
// race fail; the copies still running then are killed.
RaceResult raceHelpers(const QString& program, const QStringList& args, int processes,
                       int timeoutMs = 240000);
