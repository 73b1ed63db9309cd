// tavolin-admin backup and restore, run as an administrator would against the embedded file and
// the real PostgreSQL cluster: the copy holds every row of every table, the counts it prints are
// the copy's, and a restore replaces the current database only when nobody else uses it.
#include "db/backup.h"
#include "db/dberror.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <sys/stat.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Every row of every table as text, sorted, so two databases compare whole.
QMap<QString, QStringList> allRows(TDbEng& db)
{
    // Keyed by table name as countRows() reports it, so the keys of two databases can be compared
    // directly.
    QMap<QString, QStringList> out;
    for (const backup::TableCount& c : backup::countRows(db)) {
        QSqlQuery q(db.Database());
        // The name is lowercased for the query only; the map key keeps the original spelling.
        if (!q.exec(u"SELECT * FROM %1"_s.arg(c.table.toLower()))) {
            // A failing query becomes a row in the result instead of stopping, so the comparison
            // shows which table could not be read.
            out[c.table] << u"error: "_s + q.lastError().text();
            continue;
        }
        QStringList rows;
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.isNull(i) ? u"<null>"_s : q.value(i).toString());
            rows << cells.join(u'\x1f');
        }
        // Sorting makes the comparison independent of the order in which each engine returns rows.
        rows.sort();
        out[c.table] = rows;
    }
    return out;
}

// The "rows TABLE N" lines an admin command printed.
QList<backup::TableCount> printedCounts(const QStringList& lines)
{
    // Anchored at both ends, so "rows ASIAKAS 25" gives {ASIAKAS, 25} and every other output line
    // is ignored.
    static const QRegularExpression re(u"^rows (\\S+) (\\d+)$"_s);
    QList<backup::TableCount> out;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = re.match(line);
        if (m.hasMatch())
            out.append({m.captured(1), m.captured(2).toLongLong()});
    }
    return out;
}

} // namespace

class TestAdminBackup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void roundTripKeepsEveryRow();
    void defaultFileIsPrivateAndRecorded();
    void refusals_data();
    void refusals();
    void replaceWaitsForOtherUsers();
    void roleWithoutCreatedbIsToldWhatToRun();

private:
    // Outcome of one tavolin-admin run; exitCode stays -1 when the process did not exit normally.
    struct Run
    {
        int exitCode = -1;
        QStringList out;
        QString err;
    };
    Run admin(const QStringList& args, const QByteArray& input = {},
              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    void fill();
    // A connection to another database of the same server, or another file.
    std::unique_ptr<TDbEng> connectTo(const QString& target) const;
    // Names collected here are dropped in cleanup() on PostgreSQL only; SQLite targets lie under
    // programDir() and go with the TestDb's temporary directory.
    void dropLater(const QString& target) { m_drop << target; }

    // A new TestDb for every test function, made in init() and released in cleanup().
    std::unique_ptr<TestDb> m_db;
    QStringList m_drop;
    // Login role created by roleWithoutCreatedbIsToldWhatToRun; empty when no role needs dropping.
    QString m_role;
};

void TestAdminBackup::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    // The ini lets tavolin-admin, started with --home programDir(), find this database.
    QVERIFY2(m_db->writeIni(), qPrintable(m_db->error()));
    fill();
}

void TestAdminBackup::cleanup()
{
    if (m_db && m_db->isPostgres()) {
        // A database cannot be dropped while connected to it, so the drops run from the "postgres"
        // database; FORCE ends sessions still open on the targets.
        FamilySettings s = m_db->settings();
        s.alias = u"postgres"_s;
        const std::unique_ptr<TDbEng> maintenance = m_db->connect(s);
        for (const QString& name : std::as_const(m_drop))
            QSqlQuery(maintenance->Database())
                .exec(u"DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)"_s.arg(name));
    }
    m_drop.clear();
    // Runs after the databases are dropped, since PostgreSQL refuses to drop a role that still
    // owns a database.
    if (!m_role.isEmpty())
        m_db->exec(u"DROP ROLE IF EXISTS \"%1\""_s.arg(m_role));
    m_role.clear();
    m_db.reset();
}

TestAdminBackup::Run TestAdminBackup::admin(const QStringList& args, const QByteArray& input,
                                            const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TAVOLIN_BINARY_DIR "/bin/tavolin-admin"),
            args + QStringList{u"--home"_s, m_db->programDir()});
    if (!p.waitForStarted())
        qFatal("tavolin-admin did not start");
    p.write(input);
    // Closing stdin after writing the answer gives a prompt end-of-input if it reads further.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Only one trailing newline is chopped, so "rows A 1\nrows B 2\n" becomes two lines; empty
    // output gives an empty list, not one empty line.
    if (out.endsWith(u'\n'))
        out.chop(1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            out.isEmpty() ? QStringList() : out.split(u'\n'),
            QString::fromUtf8(p.readAllStandardError())};
}

// Demo customers with their pages, and a few values that a careless copy would change: nulls,
// text outside ASCII, quotes, a line break.
void TestAdminBackup::fill()
{
    // Runs through the admin tool itself, so the fill also checks that tavolin-admin finds the
    // database through the ini.
    const Run demo = admin({u"demo"_s, u"--customers"_s, u"25"_s});
    QVERIFY2(demo.exitCode == 0, qPrintable(demo.err));
    // Non-ASCII letters, SQL-doubled single quotes, double quotes and a line break inside a single
    // value, next to a NULL integer.
    QVERIFY2(m_db->exec(u"INSERT INTO PARAM (Avain, ArvoInt32, ArvoStr) VALUES "
                        "('OUTO', NULL, 'Äänekoski ''lainaus'' \"x\"\nrivi 2')"_s),
             qPrintable(m_db->error()));
    // A single space, which a copy that trims or nulls blank text would change.
    QVERIFY2(m_db->exec(u"INSERT INTO PARAM (Avain, ArvoInt32, ArvoStr) VALUES "
                        "('TYHJA', NULL, ' ')"_s),
             qPrintable(m_db->error()));
}

std::unique_ptr<TDbEng> TestAdminBackup::connectTo(const QString& target) const
{
    // For SQLite the target is a file path: ".../palautus/uusi.sqlite" gives serverName
    // ".../palautus" and alias "uusi".
    FamilySettings s = m_db->settings();
    if (m_db->isPostgres()) {
        s.alias = target;
    } else {
        s.serverName = QFileInfo(target).absolutePath();
        s.alias = QFileInfo(target).completeBaseName();
    }
    return m_db->connect(s);
}

// The copy taken by the command restores into a new database whose every table holds the very
// rows of the original; the counts both commands print are the tables' counts.
void TestAdminBackup::roundTripKeepsEveryRow()
{
    const QMap<QString, QStringList> before = allRows(*m_db->engine());
    // At least 25 because fill() asked for 25 demo customers.
    QVERIFY(before.value(u"ASIAKAS"_s).size() >= 25);
    const QList<backup::TableCount> counts = backup::countRows(*m_db->engine());
    const QString file = m_db->programDir() + u"kopio."_s + backup::extensionFor(*m_db->engine());
    const Run b = admin({u"backup"_s, file});
    QVERIFY2(b.exitCode == 0, qPrintable(b.err));
    // Compares the whole list, so a missing table, an extra table or another table order also
    // fails.
    QCOMPARE(printedCounts(b.out), counts);

    const QString target = m_db->isPostgres() ? m_db->alias() + u"_palautus"_s
                                              : m_db->programDir() + u"palautus/uusi.sqlite"_s;
    // Registered before the restore so cleanup() drops it even if an assertion below returns
    // early.
    dropLater(target);
    const Run r = admin({u"restore"_s, file, u"--into"_s, target});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err + r.out.join(u'\n')));
    QCOMPARE(printedCounts(r.out), counts);
    const std::unique_ptr<TDbEng> restored = connectTo(target);
    const QMap<QString, QStringList> after = allRows(*restored);
    // Key lists are compared first, so a missing table fails before any row comparison.
    QCOMPARE(after.keys(), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(after.value(it.key()), it.value());
    if (!m_db->isPostgres()) {
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        // The restored file is readable and writable by its owner only.
        QCOMPARE(st.st_mode & 0777, 0600u);
    }
}

// Without a file name the copy goes to backup/ALIAS-yyyyMMdd-HHmmss in the program directory,
// readable by its owner only whatever the umask, and its time is stored for the workstations.
void TestAdminBackup::defaultFileIsPrivateAndRecorded()
{
    // With umask 0 any restriction to 0600 must come from the tool itself; the old umask is
    // restored right after the run.
    const mode_t old = ::umask(0);
    const Run b = admin({u"backup"_s});
    ::umask(old);
    QVERIFY2(b.exitCode == 0, qPrintable(b.err));
    // Exactly one file in backup/, the one just written.
    const QStringList files = backup::backupsIn(*m_db->engine(), m_db->programDir() + u"backup"_s);
    QCOMPARE(files.size(), 1);
    // The name is the escaped alias, eight digits, a dash, six digits and the engine's extension.
    QVERIFY(QFileInfo(files.first())
                .fileName()
                .contains(QRegularExpression(u"^%1-\\d{8}-\\d{6}\\.(sqlite|dump)$"_s.arg(
                    QRegularExpression::escape(m_db->alias())))));
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(files.first()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    const QDateTime last = backup::lastBackup(*m_db->engine());
    QVERIFY(last.isValid());
    // The recorded time must lie within an hour of now.
    QVERIFY(qAbs(last.secsTo(QDateTime::currentDateTime())) < 3600);
}

void TestAdminBackup::refusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("restore into a database that holds tables") << u"into-existing"_s << u"exists"_s;
    QTest::newRow("restore of a file that is no backup") << u"garbage"_s << u"garbage.bin"_s;
    QTest::newRow("backup over an existing file") << u"backup-exists"_s << u"exists already"_s;
    QTest::newRow("backup without the server's client programs")
        << u"no-client"_s << u"install the package postgresql-client"_s;
}

// Each refusal names the file or database and the cause, exits 1 and leaves no new database or
// file behind.
void TestAdminBackup::refusals()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    const QString ext = backup::extensionFor(*m_db->engine());
    Run run;
    QString mustNotExist;
    // The restore target is the live database itself, which already holds tables; for SQLite that
    // is its file path.
    if (kind == "into-existing"_L1) {
        const QString file = m_db->programDir() + u"k."_s + ext;
        QCOMPARE(admin({u"backup"_s, file}).exitCode, 0);
        const QString current = m_db->isPostgres() ? m_db->alias() : m_db->engine()->FilePath();
        run = admin({u"restore"_s, file, u"--into"_s, current});
    } else if (kind == "garbage"_L1) {
        const QString file = m_db->programDir() + u"garbage.bin"_s;
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 8192 bytes of 'x', which no backup format accepts.
        f.write(QByteArray(8192, 'x'));
        f.close();
        const QString target = m_db->isPostgres() ? m_db->alias() + u"_roska"_s
                                                  : m_db->programDir() + u"roska.sqlite"_s;
        dropLater(target);
        // Checked at the end: the failed restore must not have created this database or file.
        mustNotExist = target;
        run = admin({u"restore"_s, file, u"--into"_s, target});
    } else if (kind == "backup-exists"_L1) {
        const QString file = m_db->programDir() + u"olemassa."_s + ext;
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("pidä minut");
        f.close();
        run = admin({u"backup"_s, file});
        // Reread after the refused backup to show the existing file was left untouched.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("pidä minut"));
    } else if (kind == "no-client"_L1) {
        if (!m_db->isPostgres())
            QSKIP("the embedded engine needs no client programs");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // PATH names only the program directory, so the server's client programs cannot be found.
        env.insert(u"PATH"_s, m_db->programDir());
        const QString file = m_db->programDir() + u"k.dump"_s;
        run = admin({u"backup"_s, file}, {}, env);
        // The failed backup must not leave a partial dump behind.
        QVERIFY(!QFileInfo::exists(file));
    }
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(expected), qPrintable(run.err));
    if (!mustNotExist.isEmpty()) {
        if (m_db->isPostgres()) {
            QSqlQuery q(m_db->engine()->Database());
            // Looks the name up in PostgreSQL's catalog of databases; any row means the database
            // exists.
            q.prepare(u"SELECT 1 FROM pg_database WHERE datname = ?"_s);
            q.addBindValue(mustNotExist);
            QVERIFY(q.exec());
            QVERIFY(!q.next());
        } else {
            QVERIFY(!QFileInfo::exists(mustNotExist));
        }
    }
}

// --replace names who else uses the database and changes nothing; once they are gone, and after
// a "yes", the restored copy is the database and the old one is kept beside it.
void TestAdminBackup::replaceWaitsForOtherUsers()
{
    const QString file = m_db->programDir() + u"k."_s + backup::extensionFor(*m_db->engine());
    QCOMPARE(admin({u"backup"_s, file}).exitCode, 0);
    // Changed after the copy: the replaced database no longer has it.
    QVERIFY(m_db->exec(u"DELETE FROM PARAM WHERE Avain = 'OUTO'"_s));
    const QString target =
        m_db->isPostgres() ? m_db->alias() + u"_uusi"_s : m_db->programDir() + u"uusi.sqlite"_s;
    dropLater(target);

    // Another program holds the database: for SQLite a process with the file open, for
    // PostgreSQL this test's own session.
    QProcess holder;
    if (!m_db->isPostgres()) {
        // The shell opens the database file as descriptor 3 and then execs sleep, so the same pid,
        // now named sleep, keeps the file open.
        holder.start(u"/bin/sh"_s,
                     {u"-c"_s, u"exec 3<\"$0\"; exec sleep 60"_s, m_db->engine()->FilePath()});
        QVERIFY(holder.waitForStarted());
        const QString fd = u"/proc/%1/fd/3"_s.arg(holder.processId());
        // Waits until /proc shows the file open, so the tool's search for other users cannot run
        // before it is.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(fd).symLinkTarget() == m_db->engine()->FilePath(),
                                 30000);
    }
    // "yes" is supplied so that only the presence of another user can cause the refusal.
    Run refused = admin({u"restore"_s, file, u"--into"_s, target, u"--replace"_s}, "yes\n");
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains(m_db->isPostgres() ? u"session "_s
                                                     : u"pid %1 (sleep)"_s.arg(holder.processId())),
             qPrintable(refused.err));
    // TYHJA still being there shows the refused run left the current database as it was.
    QVERIFY(allRows(*m_db->engine()).value(u"PARAM"_s).join(u'\n').contains(u"TYHJA"_s));

    if (!m_db->isPostgres()) {
        holder.kill();
        holder.waitForFinished();
        // The refused run left the restored file at target; the assertion requires it and removes
        // it before the next restore under that name.
        QVERIFY(QFile::remove(target));
    } else {
        dropLater(target);
    }
    const FamilySettings settings = m_db->settings();
    // Closes the test's own session so it no longer counts as another user of the database.
    m_db->engine()->Disconnect(m_db->engine()->Kind());
    if (m_db->isPostgres()) {
        FamilySettings s = settings;
        s.alias = u"postgres"_s;
        // The temporary maintenance connection lives only for this statement; the refused run's
        // target database is dropped so the next restore can create it.
        QSqlQuery(m_db->connect(s)->Database())
            .exec(u"DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)"_s.arg(target));
    }
    const Run declined = admin({u"restore"_s, file, u"--into"_s, target, u"--replace"_s}, "no\n");
    QCOMPARE(declined.exitCode, 0);
    // Declining exits 0, and the check below shows the current database still lacks the deleted
    // OUTO row.
    QVERIFY(declined.out.last().contains(u"not replaced"_s));
    std::unique_ptr<TDbEng> current = m_db->connect(settings);
    QVERIFY(!allRows(*current).value(u"PARAM"_s).join(u'\n').contains(u"OUTO"_s));
    current.reset();

    // A new target name, since the declined run may have left a copy at target.
    const QString target2 = target + (m_db->isPostgres() ? u"2"_s : u".2"_s);
    dropLater(target2);
    const Run done = admin({u"restore"_s, file, u"--into"_s, target2, u"--replace"_s}, "yes\n");
    QVERIFY2(done.exitCode == 0, qPrintable(done.err));
    static const QRegularExpression kept(u"kept as (\\S+)$"_s);
    const QRegularExpressionMatch m = kept.match(done.out.last());
    QVERIFY2(m.hasMatch(), qPrintable(done.out.last()));
    // The tool prints the name under which the old database was kept; it is dropped in cleanup().
    dropLater(m.captured(1));
    current = m_db->connect(settings);
    // OUTO, deleted after the backup, is back: the restored copy is now the database under the
    // original settings.
    QVERIFY(allRows(*current).value(u"PARAM"_s).join(u'\n').contains(u"OUTO"_s));
    const std::unique_ptr<TDbEng> old = connectTo(m.captured(1));
    // The kept database is the old one, without OUTO.
    QVERIFY(!allRows(*old).value(u"PARAM"_s).join(u'\n').contains(u"OUTO"_s));
}

// A role that may not create databases is told the statement an administrator must run; once it
// has been run, the restore goes into that empty database.
void TestAdminBackup::roleWithoutCreatedbIsToldWhatToRun()
{
    if (!m_db->isPostgres())
        QSKIP("the embedded engine makes its file itself");
    const QString file = m_db->programDir() + u"k.dump"_s;
    const Run taken = admin({u"backup"_s, file});
    QCOMPARE(taken.exitCode, 0);
    // The PID keeps the role name apart from parallel test processes on the same cluster.
    m_role = u"ilman_createdb_%1"_s.arg(QCoreApplication::applicationPid());
    QVERIFY2(m_db->exec(u"CREATE ROLE \"%1\" LOGIN NOCREATEDB"_s.arg(m_role)),
             qPrintable(m_db->error()));
    QFile ini(m_db->programDir() + u"Rimelko.ini"_s);
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QByteArray text = ini.readAll();
    ini.close();
    // The ini from init() names the cluster user; swapping in the new role makes tavolin-admin
    // connect as that role.
    text.replace("DbUser=" + testenv::pgValue(u"PGUSER"_s).toUtf8(), "DbUser=" + m_role.toUtf8());
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(text);
    ini.close();
    const QString target = m_db->alias() + u"_rooli"_s;
    dropLater(target);

    const Run refused = admin({u"restore"_s, file, u"--into"_s, target});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains(u"--into "_s + target), qPrintable(refused.err));
    // Captures the statement up to its semicolon, as printed in the error text.
    static const QRegularExpression create(u"(CREATE DATABASE [^;]*);"_s);
    const QString statement = create.match(refused.err).captured(1);
    QVERIFY2(statement.contains(m_role), qPrintable(refused.err));
    FamilySettings s = m_db->settings();
    s.alias = u"postgres"_s;
    {
        // The scope closes the maintenance connection before the restore runs.
        const std::unique_ptr<TDbEng> maintenance = m_db->connect(s);
        QSqlQuery q(maintenance->Database());
        QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
    }

    const Run done = admin({u"restore"_s, file, u"--into"_s, target});
    QVERIFY2(done.exitCode == 0, qPrintable(done.err));
    // The restore's printed counts must equal those the backup printed.
    QCOMPARE(printedCounts(done.out), printedCounts(taken.out));
}

QTEST_GUILESS_MAIN(TestAdminBackup)
#include "tst_admin_backup.moc"
