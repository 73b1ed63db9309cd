/*
 * Tests SharedLoginRecord, a fixed 506-byte record that this program and a helper process map
 * together. The record has a 6-byte header (byte 0 holds 6, bytes 1–4 a little-endian data size)
 * followed by a 500-byte data area. init points XDG_RUNTIME_DIR at a fresh temporary directory and
 * picks a unique name, so each test gets its own record. cleanup unlinks any shared-memory objects
 * listed in m_shmToRemove and restores the environment. The tests cover the new file's layout and
 * permissions, keeping an existing record, writing rules, sharing through the SHAREDLOGIN_HELPER
 * program, refusing unsafe files or objects, and falling back to shared memory when the runtime
 * directory is unusable.
 */
#include "login/sharedlogin.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// One writes row: the texts passed to Write in order, then the data size and bytes expected
// afterwards.
struct WriteCase
{
    QList<QByteArray> writes;
    quint32 dataSize;
    QByteArray data; // what Read() returns afterwards
};

// When the path is absent, exists stays false and the other fields stay zero.
struct Stat
{
    bool exists = false;
    mode_t mode = 0;
    uid_t uid = 0;
    off_t size = 0;
};

Stat statOf(const QString& path)
{
    Stat s;
    struct stat st
    {
    };
    // lstat describes a symbolic link itself rather than its target, which the link cases rely on.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        s.exists = true;
        s.mode = st.st_mode;
        s.uid = st.st_uid;
        s.size = st.st_size;
    }
    return s;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes, mode_t mode)
{
    // O_EXCL fails if anything, even a dangling link, already sits at path.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd < 0)
        return false;
    // A short write counts as failure. fchmod sets the exact mode because open's mode is reduced
    // by the umask; for example, 0620 under umask 022 would become 0600 and hide the
    // group-writable case.
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() &&
                    ::fchmod(fd, mode) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// Lets QTest carry WriteCase through a data column.
Q_DECLARE_METATYPE(WriteCase)

class TestSharedLogin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newRecordLayout();
    void existingRecordIsKept();
    void writes_data();
    void writes();
    void twoProcessesShareTheRecord();
    void refusesUnsafePlace_data();
    void refusesUnsafePlace();
    void sharedMemoryWithoutRuntimeDir_data();
    void sharedMemoryWithoutRuntimeDir();
    void sharedMemoryRefusesForeignObject_data();
    void sharedMemoryRefusesForeignObject();

private:
    // The helper program on the same record: its exit code, output in *out.
    int helper(const QStringList& args, QString* out = nullptr);
    QString path() const { return m_runtime->path() + u'/' + m_name; }

    std::unique_ptr<QTemporaryDir> m_runtime;
    QString m_name;
    // Shared-memory names live outside the temporary directory, so cleanup must unlink them
    // itself.
    QStringList m_shmToRemove;
    // A null value means the variable was unset, which cleanup keeps distinct from an empty value.
    QByteArray m_savedRuntime;
};

void TestSharedLogin::init()
{
    // The process id plus a per-test counter keeps names unique across test functions and across
    // test runs at the same time; this matters for shared memory, whose names are system-wide.
    static int counter = 0;
    m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    m_runtime = std::make_unique<QTemporaryDir>(); // mode 0700, like a real runtime directory
    QVERIFY(m_runtime->isValid());
    // The variable is set before any record is made, so placeFor looks in the temporary directory.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    m_name = u"STMMTEST%1_%2"_s.arg(::getpid()).arg(++counter);
}

void TestSharedLogin::cleanup()
{
    for (const QString& shm : std::as_const(m_shmToRemove))
        ::shm_unlink(QFile::encodeName(shm).constData());
    m_shmToRemove.clear();
    // Deleting the QTemporaryDir also removes the record file inside it.
    m_runtime.reset();
    if (m_savedRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
}

int TestSharedLogin::helper(const QStringList& args, QString* out)
{
    QProcess p;
    p.start(QStringLiteral(SHAREDLOGIN_HELPER), QStringList{m_name} + args);
    // A 30-second timeout or a crash both give -1, so a caller comparing with 0 treats them as
    // failure.
    if (!p.waitForFinished(30000))
        return -1;
    if (out)
        *out = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void TestSharedLogin::newRecordLayout()
{
    SharedLoginRecord record(m_name);
    QVERIFY2(record.Create(), qPrintable(record.errorString()));
    QVERIFY(!record.inSharedMemory());
    QCOMPARE(record.location(), path());

    const Stat s = statOf(path());
    QVERIFY(S_ISREG(s.mode));
    QCOMPARE(s.mode & 07777, mode_t(0600));
    QCOMPARE(s.uid, ::geteuid());
    // 506 bytes: the 6-byte header plus the 500-byte data area.
    QCOMPARE(s.size, off_t(506));

    QByteArray expected(506, '\0');
    // Only byte 0, the header size, is set, so the data size is 0 and Read returns nothing.
    expected[0] = 6;
    QCOMPARE(fileBytes(path()), expected);
    QCOMPARE(record.dataSize(), 0u);
    QCOMPARE(record.Read(), QByteArray());
    // No temporary file is left beside it.
    QCOMPARE(QDir(m_runtime->path()).entryList(QDir::Files | QDir::Hidden), QStringList{m_name});
}

void TestSharedLogin::existingRecordIsKept()
{
    // A record another program made: its header and data stay, a short one grows to full size.
    QByteArray bytes(10, '\0');
    // Byte 1 is the low byte of the little-endian size 4, and bytes 6–9 hold "abc" and its zero.
    // The file is only 10 bytes, so Create must extend it to 506 without clearing it.
    bytes[0] = 6;
    bytes[1] = 4;
    bytes.replace(6, 4, QByteArray("abc\0", 4));
    QVERIFY(writeFile(path(), bytes, 0600));

    SharedLoginRecord record(m_name);
    QVERIFY2(record.Create(), qPrintable(record.errorString()));
    QCOMPARE(record.dataSize(), 4u);
    QCOMPARE(record.Read(), QByteArray("abc\0", 4));
    QCOMPARE(statOf(path()).size, off_t(506));
}

void TestSharedLogin::writes_data()
{
    QTest::addColumn<WriteCase>("c");
    // Write stores the text plus a zero byte, and the size grows but never shrinks. For example,
    // "abcdefghij" sets 11, then "xy" keeps 11 and leaves the old "defghij\0" after "xy\0". 499
    // text bytes plus the zero fill the 500-byte area, and longer text is cut to 499.
    const QByteArray a499(499, 'a');
    QTest::newRow("one text with its zero byte") << WriteCase{
        .writes = {"matti~Salainen1"}, .dataSize = 16, .data = QByteArray("matti~Salainen1\0", 16)};
    QTest::newRow("empty text is the zero byte")
        << WriteCase{.writes = {""}, .dataSize = 1, .data = QByteArray(1, '\0')};
    QTest::newRow("shorter text never shrinks the size") << WriteCase{
        .writes = {"abcdefghij", "xy"}, .dataSize = 11, .data = QByteArray("xy\0defghij\0", 11)};
    QTest::newRow("longer text grows the size")
        << WriteCase{.writes = {"xy", "abcd"}, .dataSize = 5, .data = QByteArray("abcd\0", 5)};
    QTest::newRow("499 bytes fit")
        << WriteCase{.writes = {a499}, .dataSize = 500, .data = a499 + QByteArray(1, '\0')};
    QTest::newRow("longer text cut at 499 bytes")
        << WriteCase{.writes = {QByteArray(700, 'b')},
                     .dataSize = 500,
                     .data = QByteArray(499, 'b') + QByteArray(1, '\0')};
}

void TestSharedLogin::writes()
{
    QFETCH(WriteCase, c);
    SharedLoginRecord record(m_name);
    QVERIFY2(record.Create(), qPrintable(record.errorString()));
    for (const QByteArray& text : std::as_const(c.writes))
        record.Write(text);
    QCOMPARE(record.dataSize(), c.dataSize);
    QCOMPARE(record.Read(), c.data);

    // The bytes as a peer sees them: header size, little-endian data size, data at 6.
    const QByteArray file = fileBytes(path());
    QCOMPARE(file.size(), 506);
    QCOMPARE(file.at(0), char(6));
    // The size is assembled byte by byte, so the check does not depend on this machine's byte
    // order.
    const quint32 stored = quint32(uchar(file.at(1))) | quint32(uchar(file.at(2))) << 8 |
                           quint32(uchar(file.at(3))) << 16 | quint32(uchar(file.at(4))) << 24;
    QCOMPARE(stored, c.dataSize);
    QCOMPARE(file.mid(6, int(c.dataSize)), c.data);
}

void TestSharedLogin::twoProcessesShareTheRecord()
{
    SharedLoginRecord record(m_name);
    QVERIFY2(record.Create(), qPrintable(record.errorString()));

    // The other program writes; this one sees it through the mapping it already holds.
    QCOMPARE(helper({u"write"_s, u"matti~Salainen1"_s}), 0);
    QCOMPARE(record.dataSize(), 16u);
    QCOMPARE(record.Read(), QByteArray("matti~Salainen1\0", 16));

    // This one writes a shorter login; the other program reads it and the old tail.
    record.Write("liisa~x");
    QString out;
    QCOMPARE(helper({u"read"_s}, &out), 0);
    // The helper prints the size and the hex of the data: "liisa~x\0" is 8 bytes, followed by
    // bytes 8–15 of the earlier 16.
    QCOMPARE(out, u"16 "_s + QString::fromLatin1(QByteArray("liisa~x\0lainen1\0", 16).toHex()));

    // A second module of this program shares it too.
    SharedLoginRecord second(m_name);
    // A second object with the same name in this process opens the existing record.
    QVERIFY(second.Create());
    QCOMPARE(second.Read(), record.Read());
}

void TestSharedLogin::refusesUnsafePlace_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("readable by others") << u"mode0644"_s;
    QTest::newRow("writable by the group") << u"mode0620"_s;
    QTest::newRow("symbolic link to a file") << u"link"_s;
    QTest::newRow("dangling symbolic link") << u"dangling"_s;
    QTest::newRow("directory") << u"dir"_s;
    QTest::newRow("owned by another user") << u"foreign"_s;
}

void TestSharedLogin::refusesUnsafePlace()
{
    QFETCH(QString, kind);
    QTemporaryDir elsewhere;
    const QString target = elsewhere.path() + u"/target"_s;
    // The planted bytes are full-size, so Create can refuse only because of the mode, owner or
    // file type.
    QByteArray planted(506, 'P');
    if (kind == "mode0644"_L1) {
        QVERIFY(writeFile(path(), planted, 0644));
    } else if (kind == "mode0620"_L1) {
        QVERIFY(writeFile(path(), planted, 0620));
    } else if (kind == "link"_L1) {
        QVERIFY(writeFile(target, planted, 0600));
        QVERIFY(QFile::link(target, path()));
    } else if (kind == "dangling"_L1) {
        QVERIFY(QFile::link(target, path()));
    } else if (kind == "dir"_L1) {
        QVERIFY(QDir().mkdir(path()));
    } else {
        if (::geteuid() != 0)
            QSKIP("only root can plant a file owned by another user");
        QVERIFY(writeFile(path(), planted, 0600));
        // The file is handed to uid and gid 65534, which is not the test's user.
        QVERIFY(::chown(QFile::encodeName(path()).constData(), 65534, 65534) == 0);
    }
    const Stat before = statOf(path());

    SharedLoginRecord record(m_name);
    QVERIFY(!record.Create());
    QVERIFY(!record.isOpen());
    QVERIFY(!record.errorString().isEmpty());
    // Unusable, the record is simply not there: nothing is read or written.
    record.Write("matti~Salainen1");
    QCOMPARE(record.dataSize(), 0u);

    // Whatever was there is left as it was, and a link's target is neither made nor changed.
    const Stat after = statOf(path());
    QCOMPARE(after.mode, before.mode);
    QCOMPARE(after.uid, before.uid);
    // A directory has no bytes to compare, so only its mode and owner are checked.
    if (kind == "dangling"_L1)
        QVERIFY(!QFile::exists(target));
    else if (kind != "dir"_L1)
        QCOMPARE(fileBytes(kind == "link"_L1 ? target : path()), planted);
}

void TestSharedLogin::sharedMemoryWithoutRuntimeDir_data()
{
    QTest::addColumn<QString>("runtime");
    // Each row leaves no usable runtime directory: unset, opened to others, or relative.
    QTest::newRow("no runtime directory") << QString();
    QTest::newRow("runtime directory open to others") << u"0755"_s;
    QTest::newRow("relative runtime directory") << u"relative"_s;
}

void TestSharedLogin::sharedMemoryWithoutRuntimeDir()
{
    QFETCH(QString, runtime);
    if (runtime.isEmpty()) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else if (runtime == "0755"_L1) {
        // Others gain read and search access on the runtime directory.
        QVERIFY(QFile::setPermissions(m_runtime->path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther));
    } else {
        qputenv("XDG_RUNTIME_DIR", "relative/dir");
    }

    bool inShm = false;
    const QString place = SharedLoginRecord::placeFor(m_name, &inShm);
    QVERIFY(inShm);
    QVERIFY(place.startsWith(u'/' + m_name + u'-'));
    // The object is listed right away, so cleanup unlinks it even if a later check fails.
    m_shmToRemove.append(place);

    SharedLoginRecord record(m_name);
    QVERIFY2(record.Create(), qPrintable(record.errorString()));
    QVERIFY(record.inSharedMemory());
    QCOMPARE(record.location(), place);
    // On Linux, POSIX shared-memory objects appear under /dev/shm, so mode and size can be checked
    // as a file.
    const Stat s = statOf(u"/dev/shm"_s + place);
    QVERIFY(s.exists);
    QCOMPARE(s.mode & 07777, mode_t(0600));
    QCOMPARE(s.size, off_t(506));
    // Nothing is created in the runtime directory.
    QVERIFY(!QFile::exists(m_runtime->path() + u'/' + m_name));

    // The other program finds the same object.
    record.Write("matti~Salainen1");
    QString out;
    QCOMPARE(helper({u"read"_s}, &out), 0);
    QCOMPARE(out, u"16 "_s + QString::fromLatin1(QByteArray("matti~Salainen1\0", 16).toHex()));
}

void TestSharedLogin::sharedMemoryRefusesForeignObject_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("readable by others") << u"mode0644"_s;
    QTest::newRow("owned by another user") << u"foreign"_s;
}

void TestSharedLogin::sharedMemoryRefusesForeignObject()
{
    QFETCH(QString, kind);
    // With no runtime directory, placeFor chooses shared memory.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString place = SharedLoginRecord::placeFor(m_name);
    // The object is listed before planting, so cleanup removes it even on failure.
    m_shmToRemove.append(place);
    if (kind == "foreign"_L1 && ::geteuid() != 0)
        QSKIP("only root can plant an object owned by another user");
    const int fd = ::shm_open(QFile::encodeName(place).constData(), O_RDWR | O_CREAT | O_EXCL,
                              kind == "foreign"_L1 ? 0600 : 0644);
    QVERIFY(fd >= 0);
    // The object is full-size, so only its mode or owner can make Create refuse.
    QVERIFY(::ftruncate(fd, 506) == 0);
    // fchmod fixes the mode regardless of the umask that shm_open applied.
    QVERIFY(::fchmod(fd, kind == "foreign"_L1 ? 0600 : 0644) == 0);
    if (kind == "foreign"_L1)
        QVERIFY(::fchown(fd, 65534, 65534) == 0);
    ::close(fd);

    SharedLoginRecord record(m_name);
    QVERIFY(!record.Create());
    QVERIFY(!record.isOpen());
}

QTEST_GUILESS_MAIN(TestSharedLogin)
#include "tst_sharedlogin.moc"
