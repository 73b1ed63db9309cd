// The main window's backups: "Varmuuskopioi nyt" of the Ylläpito menu for administrators, with
// its progress bar, and the automatic backup an administrator's login starts when the last one
// of the database is older than BackupEvery hours.
#include "app/main.h"
#include "components/appmessagebox.h"
#include "db/backup.h"
#include "db/dbengine.h"
#include "programdb.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

using namespace Qt::StringLiterals;

// Covers the backup made from the Ylläpito menu and the automatic one at an administrator's login,
// both run on a real main window over a database in a temporary directory.
class TstBackupMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void menuItemMakesBackupWithProgress();
    void automaticBackupAtAdministratorsLogin_data();
    void automaticBackupAtAdministratorsLogin();

private:
    // Builds the full program for one test: the ini file, its database, then the main window,
    // which is shown and made active.
    void start(const QByteArray& extraIni);
    // Matches the relative BackupDir=varmuus that start writes, taken against the temporary
    // directory.
    QString backupDir() const { return m_dir->path() + u"/varmuus"_s; }
    // Only valid after start, since it reads the database of the running main window.
    QStringList backups() const { return backup::backupsIn(*m_main->context().db, backupDir()); }

    // A new directory for each test, so the ini file, database and backups of one row never reach
    // the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TMdiMain> m_main;
    std::unique_ptr<ScopedMessageBoxHook> m_boxHook;
    // Every message box the program asks for during a test, in order; an empty list proves no
    // error was shown.
    QList<MessageBoxRequest> m_boxes;
};

void TstBackupMenu::initTestCase()
{
    // Set once for the whole run, before any main window is built.
    QCoreApplication::setApplicationName(u"Tavolin"_s);
}

void TstBackupMenu::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_boxes.clear();
    // The hook takes the place of every message box and answers Ok, so nothing modal stops the
    // test, and the test can read what was asked.
    m_boxHook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        m_boxes.append(r);
        return QMessageBox::Ok;
    });
}

void TstBackupMenu::cleanup()
{
    // The window goes first, so that anything it does while closing still finds the hook and its
    // directory in place.
    m_main.reset();
    m_boxHook.reset();
    m_dir.reset();
}

void TstBackupMenu::start(const QByteArray& extraIni)
{
    QFile f(m_dir->filePath(u"Rimelko.ini"_s));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The extra keys follow BackupDir, so they also fall in the [DataBase] section.
    f.write("[DataBase]\r\nAlias=RIMELKO\r\nBackupDir=varmuus\r\n" + extraIni);
    f.close();
    // The database must exist before the window is built, because the window connects at start.
    const QString error = CreateProgramDatabase(m_dir->path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_main = std::make_unique<TMdiMain>(m_dir->path() + u'/');
    m_main->show();
    // The window must be active, or the Alt key presses sent later reach no menu.
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
}

// Alt+Y, V: the copy is made with the progress bar moving to its end, the status line names it,
// the file is its owner's alone, its time is stored, and only the newest BackupKeep stay.
void TstBackupMenu::menuItemMakesBackupWithProgress()
{
    // BackupEvery=0 turns the automatic backup off, so only the menu item makes a copy, and
    // BackupKeep=2 keeps two.
    start("BackupKeep=2\r\nBackupEvery=0\r\n");
    QVERIFY(QDir().mkpath(backupDir()));
    // Two older dated copies of this alias and one file of another name; after the new copy there
    // are three dated ones, and with a keep of two only 20200101 is removed.
    for (const char* old : {"RIMELKO-20200101-000000.sqlite", "RIMELKO-20200102-000000.sqlite",
                            "muu-tiedosto.sqlite"}) {
        QFile f(backupDir() + u'/' + QString::fromLatin1(old));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    auto* item = m_main->findChild<QAction*>(u"mnuVarmuuskopio"_s);
    QVERIFY(item);
    // Acts as a login of a user who is not an administrator.
    m_main->ValikkoOnOff(true);
    QVERIFY(!item->isEnabled()); // not for a user who is no administrator

    // The admin flag is read only when ValikkoOnOff runs, so the login is repeated after the flag
    // is set.
    m_main->context().login.admin = true;
    m_main->ValikkoOnOff(true);
    QVERIFY(item->isEnabled());
    auto* bar = m_main->findChild<QProgressBar*>(u"BackupProgress"_s);
    QVERIFY(bar && !bar->isVisible());
    // The spies must exist before the key press, or they would miss the signals sent during the
    // backup.
    QSignalSpy values(bar, &QProgressBar::valueChanged);
    QSignalSpy done(m_main.get(), &TMdiMain::backupDone);

    auto* menu = m_main->findChild<QMenu*>(u"mnuYlla"_s);
    // Alt+Y opens Ylläpito through the &Y of its caption, and V then chooses "&Varmuuskopioi nyt".
    QTest::keyClick(m_main.get(), Qt::Key_Y, Qt::AltModifier);
    QTRY_VERIFY(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_V);
    // The copy finishes later, so the test waits up to 60 seconds for backupDone, whose first
    // argument tells whether the copy succeeded.
    QVERIFY(done.wait(60000));
    QCOMPARE(done.first().first().toBool(), true);
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(!values.isEmpty());
    // The last value the bar showed is its end, 100; after that the bar is hidden again.
    QCOMPARE(values.last().first().toInt(), 100);
    QVERIFY(!bar->isVisible());

    const QStringList files = backups();
    // The list is newest first: the new copy first, then 20200102, and 20200101 is gone.
    QCOMPARE(files.size(), 2);
    QCOMPARE(QFileInfo(files.last()).fileName(), u"RIMELKO-20200102-000000.sqlite"_s);
    // A file whose name does not follow the alias pattern is neither counted nor removed.
    QVERIFY(QFile::exists(backupDir() + u"/muu-tiedosto.sqlite"_s));
    const QString label = m_main->findChild<QLabel*>(u"StatusLine"_s)->text();
    QVERIFY2(label.startsWith(u"Varmuuskopio tehty: "_s) && label.contains(files.first()),
             qPrintable(label));
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(files.first()).constData(), &st), 0);
    // The mask 0777 drops the file type bits, so 0600 means read and write for the owner and
    // nothing for group or others.
    QCOMPARE(st.st_mode & 0777, 0600u);
    QVERIFY(backup::lastBackup(*m_main->context().db).isValid());
}

void TstBackupMenu::automaticBackupAtAdministratorsLogin_data()
{
    QTest::addColumn<QByteArray>("ini");
    // Time of a stored earlier backup, in hours before now; -1 stores none.
    QTest::addColumn<int>("lastHoursAgo"); // -1: no backup yet
    QTest::addColumn<bool>("admin");
    QTest::addColumn<bool>("made");
    // Together with the next two rows: no backup at 1 hour but a backup at 25 hours, so the
    // default interval lies between them.
    QTest::newRow("none yet, default interval") << QByteArray() << -1 << true << true;
    QTest::newRow("one an hour ago") << QByteArray() << 1 << true << false;
    QTest::newRow("one older than the interval") << QByteArray() << 25 << true << true;
    QTest::newRow("interval of 6 hours, one 7 hours ago")
        << QByteArray("BackupEvery=6\r\n") << 7 << true << true;
    // With BackupEvery=0 no backup is made even when none was ever made.
    QTest::newRow("turned off") << QByteArray("BackupEvery=0\r\n") << -1 << true << false;
    QTest::newRow("user who is no administrator") << QByteArray() << -1 << false << false;
}

// The decision is taken at the login itself, so a backup not made shows at once.
void TstBackupMenu::automaticBackupAtAdministratorsLogin()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, lastHoursAgo);
    QFETCH(bool, admin);
    QFETCH(bool, made);
    start(ini);
    TDbEng& db = *m_main->context().db;
    // Worked out for every row, but only used when lastHoursAgo is 0 or more; 25 gives a time
    // 90000 seconds back.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-qint64(lastHoursAgo) * 3600);
    if (lastHoursAgo >= 0)
        backup::recordBackup(db, before);
    QSignalSpy done(m_main.get(), &TMdiMain::backupDone);
    m_main->context().login.admin = admin;
    // The login itself; it decides at once whether a backup starts.
    m_main->ValikkoOnOff(true);
    auto* bar = m_main->findChild<QProgressBar*>(u"BackupProgress"_s);
    // Checked right after the call: a visible bar means the backup started during the login.
    QCOMPARE(bar->isVisible(), made);
    if (!made) {
        QVERIFY(backups().isEmpty());
        if (lastHoursAgo >= 0)
            QCOMPARE(backup::lastBackup(db).toSecsSinceEpoch() / 60,
                     before.toSecsSinceEpoch() / 60);
        return;
    }
    QVERIFY(done.wait(60000));
    QCOMPARE(done.first().first().toBool(), true);
    QCOMPARE(backups().size(), 1);
    // The new time lies within two minutes of now, either way.
    QVERIFY(qAbs(backup::lastBackup(db).secsTo(QDateTime::currentDateTime())) < 120);
    // The next login of the run does not make another.
    m_main->ValikkoOnOff(false);
    // Each test writes a message into the program's status line, taken here through its label
    // named StatusLine.
    m_main->ValikkoOnOff(true);
    QVERIFY(!bar->isVisible());
}

QTEST_MAIN(TstBackupMenu)
#include "tst_backupmenu.moc"
