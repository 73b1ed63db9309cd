// Start-up time and memory of the program as its users meet them, under Xvfb:
//
//   bench_startup [--runs 5] [--customers 1000000] [--small 1000] [--work DIR]
//
// The time runs from starting the process to its main window mapped (seen from outside with
// `xdotool search --onlyvisible --pid`) and the process idle (its CPU time still for 100 ms),
// for the real `tavolin` on a demo database of --small and of --customers customers, against a
// bare Qt main window (bench_startup_bareqt). The program gets a copy of itself in the demo's
// program directory, beside its "Rimelko.ini": it reads no command line and no environment for
// this. Then the peak resident memory (VmHWM) of opening the customer lookup and the e-mail
// window's member grid on each database (bench_startup_memdriver). Medians over the runs.
// Prints `startup: ours <ms> ms, bare qt <ms> ms, ratio <x>, 1k->1M growth <y>` and
// `memory: 1k <MB> MB, 1M <MB> MB, growth <y>`.
#include "bench/benchdb.h"
#include "db/dbengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace bench;

namespace {

QString binDir()
{
    return QStringLiteral(TAVOLIN_BINARY_DIR "/bin/");
}

// An X server of the benchmark's own on a free display.
class Xvfb
{
public:
    Xvfb()
    {
        int n = 70;
        while (QFile::exists(u"/tmp/.X%1-lock"_s.arg(n)) ||
               QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(n)))
            ++n;
        m_display = u":%1"_s.arg(n);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(u"Xvfb"_s, {m_display, u"-screen"_s, u"0"_s, u"1280x1024x24"_s,
                                    u"-noreset"_s, u"-nolisten"_s, u"tcp"_s});
        if (!m_process.waitForStarted())
            die(u"cannot start Xvfb"_s);
        for (int i = 0; i < 100 && !QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(n)); ++i)
            QThread::msleep(50);
    }
    ~Xvfb()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, m_display);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
        return env;
    }

private:
    QString m_display;
    QProcess m_process;
    QTemporaryDir m_runtime;
};

// The process's CPU time so far in clock ticks (utime + stime of /proc/<pid>/stat).
qint64 cpuTicks(qint64 pid)
{
    QFile f(u"/proc/%1/stat"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

bool visible(qint64 pid, const QProcessEnvironment& env)
{
    QProcess x;
    x.setProcessEnvironment(env);
    x.start(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid),
                           u"--name"_s, u"."_s});
    x.waitForFinished(5000);
    return !x.readAllStandardOutput().trimmed().isEmpty();
}

// Milliseconds from start to the main window mapped and the process idle.
double timeToIdle(const QString& program, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(program, {});
    if (!p.waitForStarted())
        die(u"cannot start "_s + program);
    const qint64 pid = p.processId();
    while (!visible(pid, env)) {
        if (p.state() != QProcess::Running || clock.elapsed() > 60000)
            die(program + u" showed no window"_s);
        QThread::msleep(5);
    }
    double ready = clock.nsecsElapsed() / 1e6;
    const double mapped = ready;
    const qint64 ticksAtMap = cpuTicks(pid);
    // Idle: no CPU time used for 100 ms; the moment is the last change seen.
    qint64 ticks = cpuTicks(pid);
    QElapsedTimer still;
    still.start();
    while (still.elapsed() < 100) {
        QThread::msleep(2);
        const qint64 now = cpuTicks(pid);
        if (now != ticks) {
            ticks = now;
            ready = std::max(ready, clock.nsecsElapsed() / 1e6);
            still.restart();
        }
    }
    if (qEnvironmentVariableIsSet("BENCH_STARTUP_TRACE"))
        QTextStream(stderr) << QFileInfo(program).fileName() << ": mapped " << mapped
                            << " ms, idle " << ready << " ms, cpu "
                            << ticksAtMap * 1000 / sysconf(_SC_CLK_TCK) << " ms\n";
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished();
    }
    return ready;
}

// A program directory holding the demo database, its ini and a copy of the program.
QString programDir(const QString& work, int customers)
{
    QString home = work + u"startup-%1/"_s.arg(customers);
    prepare(home, customers, nullptr);
    const QString copy = home + u"tavolin"_s;
    const QFileInfo built(binDir() + u"tavolin"_s);
    if (QFileInfo(copy).lastModified() != built.lastModified()) {
        QFile::remove(copy);
        if (!QFile::copy(built.filePath(), copy))
            die(u"cannot copy the program to "_s + home);
        QFile(copy).setFileTime(built.lastModified(), QFileDevice::FileModificationTime);
    }
    return home;
}

double peakMegabytes(const QString& home, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(binDir() + u"bench_startup_memdriver"_s, {home});
    p.waitForFinished(600000);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    const qsizetype at = text.indexOf(u"VmHWM"_s);
    if (p.exitCode() != 0 || at < 0)
        die(u"the memory driver failed on "_s + home);
    return text.mid(at + 5).trimmed().section(u' ', 0, 0).toDouble() / 1024.0;
}

int run(const QCoreApplication& app)
{
    const Args args(app);
    const int runs = args.number(u"--runs"_s, 5);
    const int large = args.number(u"--customers"_s, 1000000);
    const int small = args.number(u"--small"_s, 1000);
    const QString work = args.work();
    const QString smallHome = programDir(work, small);
    const QString largeHome = programDir(work, large);

    Xvfb x;
    const QProcessEnvironment env = x.environment();
    std::vector<double> bare;
    std::vector<double> oursSmall;
    std::vector<double> oursLarge;
    // Alternately, so a slow moment of the machine falls on all three alike; one warm-up each.
    for (int i = 0; i <= runs; ++i) {
        const double b = timeToIdle(binDir() + u"bench_startup_bareqt"_s, env);
        const double s = timeToIdle(smallHome + u"tavolin"_s, env);
        const double l = timeToIdle(largeHome + u"tavolin"_s, env);
        if (i == 0)
            continue;
        bare.push_back(b);
        oursSmall.push_back(s);
        oursLarge.push_back(l);
    }
    const double b = median(bare);
    const double s = median(oursSmall);
    const double l = median(oursLarge);
    out() << "startup " << large / 1000 << "k: ours " << qRound(l) << " ms, ratio "
          << QString::number(l / b, 'f', 2) << Qt::endl;
    out() << "startup: ours " << qRound(s) << " ms, bare qt " << qRound(b) << " ms, ratio "
          << QString::number(s / b, 'f', 2) << ", 1k->1M growth " << QString::number(l / s, 'f', 2)
          << Qt::endl;

    std::vector<double> memSmall;
    std::vector<double> memLarge;
    for (int i = 0; i < 3; ++i) {
        memSmall.push_back(peakMegabytes(smallHome, env));
        memLarge.push_back(peakMegabytes(largeHome, env));
    }
    const double ms = median(memSmall);
    const double ml = median(memLarge);
    out() << "memory: 1k " << QString::number(ms, 'f', 1) << " MB, 1M "
          << QString::number(ml, 'f', 1) << " MB, growth " << QString::number(ml / ms, 'f', 2)
          << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return guardedMain("bench_startup", [&] { return run(app); });
}
