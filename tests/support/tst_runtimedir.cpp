// The harness gives each test process a runtime directory of its own (runtimedir.cpp).
#include "login/sharedlogin.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TstRuntimeDir : public QObject
{
    Q_OBJECT

private slots:
    void privateToThisUser();
    void ownPerProcessAndRemovedAtExit();
};

void TstRuntimeDir::privateToThisUser()
{
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QVERIFY(dir.startsWith(u'/'));
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(dir).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    // So the login record of a window under test lands there, not in shared memory.
    bool inShm = true;
    const QString place = SharedLoginRecord::placeFor(u"STMMFILE1"_s, &inShm);
    QVERIFY(!inShm);
    QVERIFY2(place.startsWith(dir), qPrintable(place));
}

void TstRuntimeDir::ownPerProcessAndRemovedAtExit()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TAVOLIN_SHOW_RUNTIME_DIR"_s, u"1"_s);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    const QString childDir = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    QVERIFY(childDir.startsWith(u'/'));
    QVERIFY(childDir != qEnvironmentVariable("XDG_RUNTIME_DIR"));
    QVERIFY2(!QFileInfo::exists(childDir), qPrintable(childDir));
}

int main(int argc, char** argv)
{
    // The child of ownPerProcessAndRemovedAtExit: leaves a file in its directory and says where.
    if (qEnvironmentVariableIsSet("TAVOLIN_SHOW_RUNTIME_DIR")) {
        const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
        QFile f(dir + u"/STMMFILE1"_s);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        std::printf("%s\n", qPrintable(dir));
        return 0;
    }
    QCoreApplication app(argc, argv);
    TstRuntimeDir test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_runtimedir.moc"
