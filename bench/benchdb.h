#pragma once
// What the database benchmarks share: a demo database of n customers in a program directory
// (SQLite, or a database on the benchmark's PostgreSQL cluster), filled by tavolin-admin init
// and demo and reused while it holds the wanted number of customers.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <memory>
#include <vector>

class QCoreApplication;
class TDbEng;

namespace bench {

QTextStream& out();

struct BenchError
{
    QString text;
};
[[noreturn]] void die(const QString& text);

// The benchmark's PostgreSQL cluster (tests/support/pgcluster.sh).
struct Pg
{
    QString state;
    QString host;
    QString port;
    QString user;
};

// Starts a cluster keeping its state in `stateFile` (its folder is made); stopCluster removes it,
// unless it lives in `keep`, a folder whose cluster is used again by the next run.
Pg startCluster(const QString& stateFile, const QString& keep = QString());
void stopCluster(const Pg& pg);

QString adminPath();
// Runs tavolin-admin; a failure ends the benchmark (die). The demo's summary line is echoed.
void runAdmin(const QStringList& args, const QByteArray& input = QByteArray());
// "Rimelko.ini" in `home` naming the database `alias`, on the cluster when `pg` is given.
void writeIni(const QString& home, const QString& alias, const Pg* pg);
std::unique_ptr<TDbEng> connectTo(const QString& home);
qint64 customers(TDbEng& db);
// A database with `n` demo customers in `home`; reused when it is there already.
std::unique_ptr<TDbEng> prepare(const QString& home, int n, const Pg* pg);
double median(std::vector<double> v);

// The command line: `--name value` pairs.
class Args
{
public:
    explicit Args(const QCoreApplication& app);
    QString text(const QString& name, const QString& fallback) const;
    // A positive number; anything else ends the benchmark.
    int number(const QString& name, int fallback) const;
    // --work: the folder the demo databases are kept in (default build/bench-data), with "/".
    QString work() const;

private:
    QStringList m_args;
};

// `body` on SQLite and then on a PostgreSQL cluster started in `work` + `cluster` for the call and
// removed afterwards (with `keepCluster`, stopped and kept there for the next run, with its
// databases), as --engine (sqlite, postgres, both) asks.
void forEachEngine(const Args& args, const QString& cluster,
                   const std::function<void(const QString& engine, const Pg* pg)>& body,
                   bool keepCluster = false);

// A benchmark's main(): runs `run` and reports what ends it on stderr under `name`.
int guardedMain(const char* name, const std::function<int()>& run);

} // namespace bench
