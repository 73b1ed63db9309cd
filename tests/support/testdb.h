#pragma once

#include "config/appcontext.h"
#include "db/dbengine.h"
#include "testenv.h"

#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A fresh database for one test object, on the engine the run chose (TAVOLIN_TEST_ENGINE):
// a new SQLite file in a temporary program directory, or a new database on the throwaway
// PostgreSQL cluster (CREATE DATABASE ... TEMPLATE template0, dropped again by the destructor).
// The schema is created from the catalog unless asked not to. The temporary program directory
// holds no "Rimelko.ini"; settings() point at the database (kind 3 for SQLite with ServerName
// the data folder, kind 1 over 127.0.0.1 for PostgreSQL).
//
//   TestDb db;
//   TAVOLIN_OPEN_TEST_DB(db);            // QFAILs when the database cannot be made
//   TTable t(db.engine(), "ASIAKAS");
//
// The test run starts its own PostgreSQL cluster, so a PostgreSQL test that cannot reach it
// fails: it is never skipped.
class TestDb
{
public:
    enum class Schema
    {
        Create,
        None
    };

    TestDb();
    ~TestDb();
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    // Creates the database and opens the connection. False with error() set on failure.
    bool open(Schema schema = Schema::Create);
    QString error() const { return m_error; }

    TDbEng* engine() const { return m_engine.get(); }
    AppContext& context() { return m_context; } // context().db == engine()
    FamilySettings& settings() { return m_context.settings; }
    bool isPostgres() const { return testenv::engine() == testenv::Engine::Postgres; }
    // The temporary program directory (ends with "/").
    QString programDir() const;
    // The [DataBase] section of a "Rimelko.ini" that names this database, and that file written
    // into programDir() with `more` after the section, for the program started there. False and
    // error() set when it cannot be written.
    QString databaseSection() const;
    bool writeIni(const QString& more = QString());
    // The alias (database name / file base name).
    QString alias() const { return m_alias; }
    // A second, independent connection to the same database, opened.
    std::unique_ptr<TDbEng> openSecond() const;
    // A new, opened connection module configured from `settings` as they stand now.
    std::unique_ptr<TDbEng> connect(const FamilySettings& settings) const;
    // Runs one SQL statement on the test's connection (fixtures only); QFAIL-friendly: false
    // and error() set on failure.
    bool exec(const QString& sql);

    // A PostgreSQL server for connection tests: false (and why) when the cluster is not there.
    static bool pgAvailable(QString* why);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TDbEng> m_engine;
    AppContext m_context;
    QString m_alias;
    QString m_error;
    bool m_created = false;
};

// Opens `db` (a TestDb) with the schema, or fails the test.
#define TAVOLIN_OPEN_TEST_DB_WITH(db, schemaChoice)                                                \
    do {                                                                                           \
        if (!(db).open(schemaChoice))                                                              \
            QFAIL(qPrintable((db).error()));                                                       \
    } while (false)
#define TAVOLIN_OPEN_TEST_DB(db) TAVOLIN_OPEN_TEST_DB_WITH(db, TestDb::Schema::Create)
