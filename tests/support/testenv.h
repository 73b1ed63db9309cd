#pragma once

#include <QString>

// What the test run offers: which engine a data-layer test runs on, and where the
// throwaway PostgreSQL cluster listens.
namespace testenv {

enum class Engine
{
    Sqlite,
    Postgres
};

// TAVOLIN_TEST_ENGINE: "sqlite" (default) or "postgres".
Engine engine();
QString engineName();

// Values of the cluster's state file (PGHOST, PGPORT, PGUSER); empty when no cluster runs.
QString pgValue(const QString& key);

// Restarts the cluster's server (pg_ctl restart -m fast, as its owner) and waits until it takes
// connections again: every open connection to it is dead afterwards. False and why on failure.
// A test that calls it runs alone (RUN_SERIAL), so no other test meets the restart.
bool restartPgServer(QString* why);
// The same for the cluster of another state file (a benchmark's own).
bool restartPgServer(const QString& stateFile, QString* why);

} // namespace testenv
