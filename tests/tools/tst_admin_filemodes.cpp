// The modes of what the program makes, under the usual umask 022: nothing for others; group bits
// only in a folder shared with a group; an existing file keeps its mode. The admin tool is run as
// a person would; the window-state file, the engine's side files and the run lock are made in
// process, as the program makes them.
#include "config/inifile.h"
#include "config/winstate.h"
#include "db/dbengine.h"
#include "mail/sendledger.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

enum class Made
{
    Ini,            // set-smtp-password
    WindowState,    // RiWin.ini, as a window saves it on close
    Database,       // init: the data folder and the database
    SideFiles,      // the engine's WAL and shared-memory files while a connection writes
    RunLock,        // the lock of a send run on the embedded database
    ListExport,     // list export
    RegisterExport, // customers export
};

enum class Folder
{
    Own,         // 0755: a folder of the program's own
    GroupShared, // 02770: shared with the family's group
};

struct Row
{
    Made made;
    Folder folder;
    int existingMode = -1; // the file is there already with this mode
};

int modeOf(const QString& path)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

} // namespace

Q_DECLARE_METATYPE(Row)

class TestAdminFileModes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void modes_data();
    void modes();

private:
    struct Run
    {
        int exitCode = -1;
        QString err;
    };
    Run admin(const QString& home, QStringList args, const QByteArray& input = {});
    bool initDatabase(const QString& home);
    mode_t m_umask = 0;
};

void TestAdminFileModes::initTestCase()
{
    // The child processes inherit it.
    m_umask = ::umask(022);
}

void TestAdminFileModes::cleanupTestCase()
{
    ::umask(m_umask);
}

TestAdminFileModes::Run TestAdminFileModes::admin(const QString& home, QStringList args,
                                                  const QByteArray& input)
{
    args << u"--home"_s << home;
    QProcess p;
    p.start(QStringLiteral(TAVOLIN_BINARY_DIR "/bin/tavolin-admin"), args);
    if (!p.waitForStarted())
        qFatal("tavolin-admin did not start");
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError())};
}

bool TestAdminFileModes::initDatabase(const QString& home)
{
    const Run r = admin(home, {u"init"_s}, "admin\nPää Käyttäjä\nSalainen1\n");
    if (r.exitCode != 0)
        qWarning("%s", qPrintable(r.err));
    return r.exitCode == 0;
}

void TestAdminFileModes::modes_data()
{
    QTest::addColumn<Row>("row");
    const struct
    {
        const char* name;
        Made made;
    } made[] = {
        {"Rimelko.ini", Made::Ini},
        {"RiWin.ini", Made::WindowState},
        {"data folder and database", Made::Database},
        {"WAL and shared memory", Made::SideFiles},
        {"send run lock", Made::RunLock},
        {"list export", Made::ListExport},
        {"register export", Made::RegisterExport},
    };
    for (const auto& m : made) {
        QTest::addRow("%s, own folder", m.name) << Row{.made = m.made, .folder = Folder::Own};
        QTest::addRow("%s, group-shared folder", m.name)
            << Row{.made = m.made, .folder = Folder::GroupShared};
    }
    QTest::newRow("Rimelko.ini there already")
        << Row{.made = Made::Ini, .folder = Folder::Own, .existingMode = 0644};
    QTest::newRow("list export over a file there already")
        << Row{.made = Made::ListExport, .folder = Folder::Own, .existingMode = 0664};
}

void TestAdminFileModes::modes()
{
    QFETCH(Row, row);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString home = root.path() + u"/home/"_s;
    QVERIFY(QDir().mkdir(home));
    const bool shared = row.folder == Folder::GroupShared;
    QCOMPARE(::chmod(QFile::encodeName(home).constData(), shared ? 02770 : 0755), 0);
    const int file = shared ? 0640 : 0600;
    const int folder = shared ? 02750 : 0700;

    QMap<QString, int> expected; // path under home -> mode
    const auto existing = [&](const QString& name) {
        QFile f(home + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(::chmod(QFile::encodeName(home + name).constData(), mode_t(row.existingMode)), 0);
    };
    const auto opened = [&] {
        FamilySettings settings;
        settings.programDir = home;
        auto db = std::make_unique<TDbEng>();
        db->SetSettings(settings);
        db->Configure(ConnectionKind::Com, u"RIMELKO"_s);
        db->Open();
        return db;
    };

    switch (row.made) {
    case Made::Ini: {
        if (row.existingMode >= 0)
            existing(u"Rimelko.ini"_s);
        const Run r = admin(home, {u"set-smtp-password"_s}, "Salainen\n");
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        expected[u"Rimelko.ini"_s] = row.existingMode >= 0 ? row.existingMode : file;
        break;
    }
    case Made::WindowState:
        QVERIFY(
            WinState::write(home + u"RiWin.ini"_s, u"TMdiCEMail"_s,
                            WinState::capture(QRect(10, 10, 300, 200), WinState::Normal, 96, 0)));
        expected[u"RiWin.ini"_s] = file;
        break;
    case Made::Database:
        QVERIFY(initDatabase(home));
        expected[u"data"_s] = folder;
        expected[u"data/RIMELKO.sqlite"_s] = file;
        break;
    case Made::SideFiles: {
        QVERIFY(initDatabase(home));
        const auto db = opened();
        QSqlQuery q(db->Database());
        QVERIFY(q.exec(u"CREATE TABLE Kokeilu (x INTEGER)"_s));
        // Looked at while the connection is open: the engine removes them on the last close.
        expected[u"data/RIMELKO.sqlite-wal"_s] = file;
        expected[u"data/RIMELKO.sqlite-shm"_s] = file;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(QString::number(modeOf(home + it.key()), 8), QString::number(it.value(), 8));
        return;
    }
    case Made::RunLock: {
        QVERIFY(initDatabase(home));
        const auto db = opened();
        SendLedger ledger(db.get());
        QVERIFY(ledger.holdRun(7));
        expected[u"data/RIMELKO.sqlite.ajo-7.lock"_s] = file;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(QString::number(modeOf(home + it.key()), 8), QString::number(it.value(), 8));
        ledger.releaseRun(7);
        return;
    }
    case Made::ListExport: {
        QVERIFY(initDatabase(home));
        if (row.existingMode >= 0)
            existing(u"lista.csv"_s);
        const Run r = admin(home, {u"list"_s, u"export"_s, u"L"_s, home + u"lista.csv"_s});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        expected[u"lista.csv"_s] = row.existingMode >= 0 ? row.existingMode : file;
        break;
    }
    case Made::RegisterExport: {
        QVERIFY(initDatabase(home));
        const Run r = admin(home, {u"customers"_s, u"export"_s, home + u"rekisteri.csv"_s});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        expected[u"rekisteri.csv"_s] = file;
        break;
    }
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(QString::number(modeOf(home + it.key()), 8), QString::number(it.value(), 8));
}

QTEST_GUILESS_MAIN(TestAdminFileModes)
#include "tst_admin_filemodes.moc"
