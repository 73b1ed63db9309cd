// The race harness: copies are let go together, their exit codes and output come back in start
// order, and a copy that never gets ready fails the race instead of hanging it.
#include "processrace.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TstProcessRace : public QObject
{
    Q_OBJECT

private slots:
    void copiesSetOffTogether();
    void aCopyThatNeverGetsReadyFailsTheRace_data();
    void aCopyThatNeverGetsReadyFailsTheRace();
};

namespace {

const QString Barrier = QStringLiteral(TAVOLIN_BINARY_DIR "/tests/racebarrier");

} // namespace

// Each copy counts the copies that exist when it gets the start line: all of them, or the
// harness let one go before the others had started.
void TstProcessRace::copiesSetOffTogether()
{
    constexpr int Processes = 6;
    QTemporaryDir peers;
    QVERIFY(peers.isValid());
    const RaceResult race = raceHelpers(Barrier, {peers.path(), u"7"_s}, Processes);
    QVERIFY2(race.ok(), qPrintable(race.error));
    QCOMPARE(int(race.outcomes.size()), Processes);
    for (const HelperOutcome& run : race.outcomes) {
        QCOMPARE(run.output.trimmed(), QByteArray::number(Processes));
        QCOMPARE(run.exitCode, 7);
        QVERIFY(run.errors.isEmpty());
    }
}

void TstProcessRace::aCopyThatNeverGetsReadyFailsTheRace_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such program") << QStringLiteral(TAVOLIN_BINARY_DIR "/tests/no-such-helper")
                                     << QStringList() << u"did not start"_s;
    QTest::newRow("exits before it is ready")
        << Barrier << QStringList{u"/nonexistent-peer-dir"_s, u"0"_s} << u"is not ready"_s;
}

void TstProcessRace::aCopyThatNeverGetsReadyFailsTheRace()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, reason);
    const RaceResult race = raceHelpers(program, args, 3);
    QVERIFY(!race.ok());
    QVERIFY2(race.error.contains(reason), qPrintable(race.error));
    QVERIFY(race.outcomes.empty());
}

QTEST_GUILESS_MAIN(TstProcessRace)
#include "tst_processrace.moc"
