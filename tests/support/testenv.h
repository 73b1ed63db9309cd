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

} // namespace testenv
