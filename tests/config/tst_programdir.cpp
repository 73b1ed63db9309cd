// The program directory: beside the executable, or the user's own folder when the executable is
// in the bin folder of a prefix the build is for. Relative settings follow the chosen folder.
#include "config/programdir.h"
#include "config/settings.h"
#include "db/dbengine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Each row's tree, under one temporary folder:
//   build/bin     an executable run from its build folder
//   prefix/bin    the bin folder of the prefix the build is for (also reached as link/bin)
//   etc           the administrator's family file, when the row has one
//   xdg           $XDG_CONFIG_HOME, home    the user's home
const QByteArray kFamilyIni = "[Directory]\nLog=log\n[DataBase]\nServerName=db\nAlias=FAMILY\n";
const QByteArray kOwnIni = "[Directory]\nLog=ownlog\n[DataBase]\nServerName=owndb\nAlias=OWN\n";

void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

class TestProgramDir : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void folderThatCannotBeMade();
};

void TestProgramDir::choice_data()
{
    QTest::addColumn<QString>("executable");  // folder under the temporary root
    QTest::addColumn<QString>("xdg");         // $XDG_CONFIG_HOME: "" unset, or under the root
    QTest::addColumn<QByteArray>("etcIni");   // the family file in etc, "" none
    QTest::addColumn<bool>("etcReadOnly");    // the family file is mode 0444
    QTest::addColumn<QByteArray>("userIni");  // already in the user's folder, "" none
    QTest::addColumn<QString>("expectedDir"); // under the root
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QString>("expectedLog"); // log folder under the root, "" none
    QTest::addColumn<QString>("expectedDb");  // the embedded database file under the root

    // The build folder keeps everything beside the executable, whatever /etc holds.
    QTest::newRow("build folder") << u"build/bin"_s << u"xdg"_s << kFamilyIni << false
                                  << QByteArray(kOwnIni) << u"build/bin"_s << false
                                  << u"build/bin/ownlog"_s << u"build/bin/owndb/OWN.sqlite"_s;
    QTest::newRow("installed, no family file")
        << u"prefix/bin"_s << u"xdg"_s << QByteArray() << false << QByteArray() << u"xdg/tavolin"_s
        << false << QString() << u"xdg/tavolin/data/RIMELKO.sqlite"_s;
    QTest::newRow("installed, no family file, own file")
        << u"prefix/bin"_s << u"xdg"_s << QByteArray() << false << QByteArray(kOwnIni)
        << u"xdg/tavolin"_s << false << u"xdg/tavolin/ownlog"_s
        << u"xdg/tavolin/owndb/OWN.sqlite"_s;
    QTest::newRow("installed, family file copied")
        << u"prefix/bin"_s << u"xdg"_s << kFamilyIni << false << QByteArray() << u"xdg/tavolin"_s
        << true << u"xdg/tavolin/log"_s << u"xdg/tavolin/db/FAMILY.sqlite"_s;
    QTest::newRow("installed, own file kept over the family file")
        << u"prefix/bin"_s << u"xdg"_s << kFamilyIni << false << QByteArray(kOwnIni)
        << u"xdg/tavolin"_s << false << u"xdg/tavolin/ownlog"_s
        << u"xdg/tavolin/owndb/OWN.sqlite"_s;
    QTest::newRow("installed, read-only family file")
        << u"prefix/bin"_s << u"xdg"_s << kFamilyIni << true << QByteArray() << u"xdg/tavolin"_s
        << true << u"xdg/tavolin/log"_s << u"xdg/tavolin/db/FAMILY.sqlite"_s;
    QTest::newRow("installed, no XDG_CONFIG_HOME")
        << u"prefix/bin"_s << QString() << kFamilyIni << false << QByteArray()
        << u"home/.config/tavolin"_s << true << u"home/.config/tavolin/log"_s
        << u"home/.config/tavolin/db/FAMILY.sqlite"_s;
    QTest::newRow("installed, relative XDG_CONFIG_HOME ignored")
        << u"prefix/bin"_s << u"relative"_s << QByteArray() << false << QByteArray()
        << u"home/.config/tavolin"_s << false << QString()
        << u"home/.config/tavolin/data/RIMELKO.sqlite"_s;
    QTest::newRow("installed, reached through a link")
        << u"link/bin"_s << u"xdg"_s << kFamilyIni << false << QByteArray() << u"xdg/tavolin"_s
        << true << u"xdg/tavolin/log"_s << u"xdg/tavolin/db/FAMILY.sqlite"_s;
}

void TestProgramDir::choice()
{
    QFETCH(QString, executable);
    QFETCH(QString, xdg);
    QFETCH(QByteArray, etcIni);
    QFETCH(bool, etcReadOnly);
    QFETCH(QByteArray, userIni);
    QFETCH(QString, expectedDir);
    QFETCH(bool, copied);
    QFETCH(QString, expectedLog);
    QFETCH(QString, expectedDb);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = QFileInfo(tmp.path()).canonicalFilePath() + u'/';
    QVERIFY(QDir().mkpath(root + u"build/bin"_s));
    QVERIFY(QDir().mkpath(root + u"prefix/bin"_s));
    QVERIFY(QDir().mkpath(root + u"home"_s));
    QVERIFY(QFile::link(root + u"prefix"_s, root + u"link"_s));
    // A family file beside an installed executable is never read.
    writeFile(root + u"prefix/bin/Rimelko.ini"_s, "[DataBase]\nAlias=WRONG\n");
    if (!etcIni.isEmpty()) {
        writeFile(root + u"etc/Rimelko.ini"_s, etcIni);
        if (etcReadOnly)
            QFile::setPermissions(root + u"etc/Rimelko.ini"_s,
                                  QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    if (!userIni.isEmpty())
        writeFile(root + expectedDir + u"/Rimelko.ini"_s, userIni);

    programdir::Inputs in;
    in.executableDir = root + executable;
    in.installBinDirs = {root + u"elsewhere/bin"_s, root + u"prefix/bin/"_s};
    in.systemConfigDir = root + u"etc"_s;
    in.userConfigHome = xdg.isEmpty() || xdg == "relative"_L1 ? xdg : root + xdg;
    in.homeDir = root + u"home"_s;
    const programdir::Choice c = programdir::choose(in);

    QCOMPARE(c.error, QString());
    QCOMPARE(c.dir, root + expectedDir + u'/');
    QCOMPARE(c.installed, expectedDir != executable);
    QCOMPARE(c.copiedSystemIni, copied);
    if (c.installed && userIni.isEmpty()) {
        QCOMPARE(QFile::permissions(c.dir) & 0x7777, QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ExeOwner | QFile::ReadUser |
                                                         QFile::WriteUser | QFile::ExeUser);
    }
    if (copied) {
        QFile ini(c.dir + u"Rimelko.ini"_s);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), etcIni);
        QVERIFY(QFile::permissions(ini.fileName()) & QFile::WriteOwner);
    }

    // Relative settings resolve in the chosen folder, whichever it is.
    for (const QString& d : {u"log"_s, u"ownlog"_s})
        QVERIFY(QDir().mkpath(c.dir + d));
    const FamilySettings s = LoadSettings(c.dir);
    QCOMPARE(s.logDir, expectedLog.isEmpty() ? QString() : root + expectedLog + u'/');
    TDbEng db;
    db.SetSettings(s);
    db.Configure(s.engine, s.alias);
    QCOMPARE(db.FilePath(), root + expectedDb);
}

void TestProgramDir::folderThatCannotBeMade()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = tmp.path() + u'/';
    QVERIFY(QDir().mkpath(root + u"prefix/bin"_s));
    writeFile(root + u"xdg"_s, "a file where the folder should be");

    programdir::Inputs in;
    in.executableDir = root + u"prefix/bin"_s;
    in.installBinDirs = {root + u"prefix/bin"_s};
    in.userConfigHome = root + u"xdg"_s;
    in.homeDir = root;
    const programdir::Choice c = programdir::choose(in);
    QVERIFY(c.installed);
    QCOMPARE(c.dir, QString());
    QVERIFY2(c.error.contains(root + u"xdg/tavolin"_s), qPrintable(c.error));
}

QTEST_GUILESS_MAIN(TestProgramDir)
#include "tst_programdir.moc"
