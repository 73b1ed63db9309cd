/*
 * Tests IniFile against files in a fresh temporary directory for each test. init() makes the
 * directory, place() lays down a Fixture (given bytes, or no file) under one fixed name, and
 * contents() reads the raw bytes back for exact comparison. Table rows cover reads (case, blanks,
 * line ends, encodings, the 255-character cut) and writes (what is kept, where new keys and
 * sections go, which encoding results). Single tests then cover refused writes, permissions,
 * links, a directory in the file's place, and concurrent writers, both as threads and as helper
 * processes run as another user.
 */
#include "config/inifile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A file as the test starts it: its bytes, or no file at all.
struct Fixture
{
    // False makes place() create nothing, so the path names a missing file.
    bool exists = true;
    QByteArray bytes;
};

Fixture noFile()
{
    return {false, {}};
}

Fixture bytes(const QByteArray& b)
{
    return {true, b};
}

struct ReadCase
{
    Fixture file;
    const char* section;
    const char* key;
    bool found;
    // Compared only when found is true.
    QString value = {};
};

struct WriteCase
{
    Fixture file;
    const char* section;
    const char* key;
    QString value;
    // Exact bytes expected on disk after the write.
    QByteArray after;
    // Encoding that a fresh load of the written file must report.
    IniFile::Encoding encoding;
};

} // namespace

// Registers the row structs so QTest columns can hold them.
Q_DECLARE_METATYPE(ReadCase)
Q_DECLARE_METATYPE(WriteCase)

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void read_data();
    void read();
    void write_data();
    void write();
    void refusedWrite_data();
    void refusedWrite();
    void writeKeepsPermissions();
    void writeThroughLinkReplacesTarget();
    void unreadableFileIsAnError();
    void concurrentWritersLoseNothing();
    void writableFileInReadOnlyDirectory();

private:
    QString place(const Fixture& f);
    QByteArray contents(const QString& path);
    // Recreated in init() before every test function and every data row, so no row sees another
    // row's file.
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestIniFile::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

QString TestIniFile::place(const Fixture& f)
{
    // Every fixture uses this one name, which the directory listings in write() and the
    // shared-install test rely on.
    QString path = m_dir->filePath(u"Rimelko.ini"_s);
    if (f.exists) {
        QFile out(path);
        // A short write aborts the run, since every later comparison would rest on a wrong
        // fixture.
        if (!out.open(QIODevice::WriteOnly) || out.write(f.bytes) != f.bytes.size())
            qFatal("cannot write the fixture");
    }
    return path;
}

QByteArray TestIniFile::contents(const QString& path)
{
    QFile in(path);
    // A marker instead of empty bytes, so an unreadable file never equals an expected empty
    // content.
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<unreadable>");
}

void TestIniFile::read_data()
{
    QTest::addColumn<ReadCase>("c");
    // Port holds letters, Login is empty, and the same data is also built with CRLF ends.
    const QByteArray lf = "[DataBase]\nAlias=FOO\nPort=abc\nLogin=\n[Defaults]\nLanguage=swe\n";
    const QByteArray crlf = QByteArray(lf).replace("\n", "\r\n");
    QTest::newRow("lf") << ReadCase{
        .file = bytes(lf), .section = "DataBase", .key = "Alias", .found = true, .value = u"FOO"_s};
    QTest::newRow("crlf, no carriage return in the value") << ReadCase{.file = bytes(crlf),
                                                                       .section = "DataBase",
                                                                       .key = "Alias",
                                                                       .found = true,
                                                                       .value = u"FOO"_s};
    QTest::newRow("crlf, second section") << ReadCase{.file = bytes(crlf),
                                                      .section = "Defaults",
                                                      .key = "Language",
                                                      .found = true,
                                                      .value = u"swe"_s};
    // Section and key names match regardless of case.
    QTest::newRow("mixed-case names") << ReadCase{
        .file = bytes(lf), .section = "DATABASE", .key = "alias", .found = true, .value = u"FOO"_s};
    QTest::newRow("letters are text here") << ReadCase{
        .file = bytes(lf), .section = "DataBase", .key = "Port", .found = true, .value = u"abc"_s};
    // An empty value is found, unlike a missing key, and the output becomes an empty string.
    QTest::newRow("empty value is there but empty") << ReadCase{.file = bytes(lf),
                                                                .section = "DataBase",
                                                                .key = "Login",
                                                                .found = true,
                                                                .value = QString()};
    QTest::newRow("missing key") << ReadCase{
        .file = bytes(lf), .section = "DataBase", .key = "User", .found = false};
    // A key is looked up only within its own section.
    QTest::newRow("key of another section")
        << ReadCase{.file = bytes(lf), .section = "Defaults", .key = "Alias", .found = false};
    QTest::newRow("missing section")
        << ReadCase{.file = bytes(lf), .section = "Video", .key = "Alias", .found = false};
    QTest::newRow("missing file") << ReadCase{
        .file = noFile(), .section = "DataBase", .key = "Alias", .found = false};
    QTest::newRow("empty file") << ReadCase{
        .file = bytes(""), .section = "DataBase", .key = "Alias", .found = false};
    QTest::newRow("blanks around names and value")
        << ReadCase{.file = bytes("  [ DataBase ]  \r\n\t Alias  =  my db \t\r\n"),
                    .section = "DataBase",
                    .key = "Alias",
                    .found = true,
                    .value = u"my db"_s};
    // Only the first equals sign splits key from value.
    QTest::newRow("equals sign inside the value") << ReadCase{.file = bytes("[A]\nK=a=b\n"),
                                                              .section = "A",
                                                              .key = "K",
                                                              .found = true,
                                                              .value = u"a=b"_s};
    // Keys also ignore case, so K and k are the same key and the first line wins.
    QTest::newRow("first of two keys") << ReadCase{.file = bytes("[A]\nK=1\nk=2\n"),
                                                   .section = "A",
                                                   .key = "K",
                                                   .found = true,
                                                   .value = u"1"_s};
    // [a] repeats [A] because section names ignore case, and only the first such section is
    // searched, so J is not found.
    QTest::newRow("first of two sections") << ReadCase{
        .file = bytes("[A]\nK=1\n[a]\nK=2\nJ=3\n"), .section = "A", .key = "J", .found = false};
    QTest::newRow("comment is no key")
        << ReadCase{.file = bytes("[A]\n;K=1\n"), .section = "A", .key = ";K", .found = false};
    // Lines before the first header belong to no section.
    QTest::newRow("key before any section is in none")
        << ReadCase{.file = bytes("K=1\n[A]\n"), .section = "A", .key = "K", .found = false};
    // The last line counts even without a line end, and the carriage return before it is not part
    // of the section line.
    QTest::newRow("last line without line end") << ReadCase{.file = bytes("[A]\r\nK=last"),
                                                            .section = "A",
                                                            .key = "K",
                                                            .found = true,
                                                            .value = u"last"_s};
    // Reads cut values to 255 characters; the file itself is not changed.
    QTest::newRow("value cut to 255")
        << ReadCase{.file = bytes("[A]\nK=" + QByteArray(300, 'x') + "\n"),
                    .section = "A",
                    .key = "K",
                    .found = true,
                    .value = QString(255, u'x')};
    QTest::newRow("utf-8") << ReadCase{.file = bytes("[A]\nK=M\xC3\xA4kel\xC3\xA4 \xE2\x82\xAC\n"),
                                       .section = "A",
                                       .key = "K",
                                       .found = true,
                                       .value = u"Mäkelä €"_s};
    // Bytes that are not valid UTF-8 are read as Windows-1252 and give the same text as the UTF-8
    // row.
    QTest::newRow("windows-1252 bytes") << ReadCase{.file = bytes("[A]\nK=M\xE4kel\xE4 \x80\n"),
                                                    .section = "A",
                                                    .key = "K",
                                                    .found = true,
                                                    .value = u"Mäkelä €"_s};
    // That fallback applies to section and key names as well as values.
    QTest::newRow("windows-1252 names") << ReadCase{.file = bytes("[P\xE4\xE4]\nK\xF6=1\n"),
                                                    .section = "Pää",
                                                    .key = "Kö",
                                                    .found = true,
                                                    .value = u"1"_s};
    // A leading UTF-8 byte order mark is skipped, so the first header still matches.
    QTest::newRow("utf-8 byte order mark") << ReadCase{.file = bytes("\xEF\xBB\xBF[A]\nK=v\n"),
                                                       .section = "A",
                                                       .key = "K",
                                                       .found = true,
                                                       .value = u"v"_s};
}

void TestIniFile::read()
{
    QFETCH(ReadCase, c);
    const QString path = place(c.file);
    // The value given before the call must survive a miss.
    QString value = u"untouched"_s;
    QCOMPARE(
        IniFile::readValue(path, QString::fromUtf8(c.section), QString::fromUtf8(c.key), &value),
        c.found);
    QCOMPARE(value, c.found ? c.value : u"untouched"_s);
    QCOMPARE(QFile::exists(path), c.file.exists); // a read never creates the file
}

void TestIniFile::write_data()
{
    QTest::addColumn<WriteCase>("c");
    using E = IniFile::Encoding;
    // Holds a comment, a key with blanks around it, a line without an equals sign and a blank
    // line; a write may change none of them.
    const QByteArray keep = "; written by the family's card reader\n"
                            "[DataBase]\n"
                            "Alias=OLD\n"
                            "  Unknown = keep  me \n"
                            "Odd line without equals\n"
                            "\n"
                            "[Other]\n"
                            "X=1\n";
    QTest::newRow("value replaced, every other line byte for byte")
        << WriteCase{.file = bytes(keep),
                     .section = "DataBase",
                     .key = "Alias",
                     .value = u"NEW"_s,
                     .after = QByteArray(keep).replace("Alias=OLD", "Alias=NEW"),
                     .encoding = E::Utf8};
    // The existing line keeps its spelling, case and leading blanks; everything after the equals
    // sign is replaced, so the blank before it stays and the one after it goes.
    QTest::newRow("key of other case keeps its spelling")
        << WriteCase{.file = bytes("[DATABASE]\n  ALIAS = old\n"),
                     .section = "DataBase",
                     .key = "Alias",
                     .value = u"new"_s,
                     .after = "[DATABASE]\n  ALIAS =new\n",
                     .encoding = E::Utf8};
    // The rewritten line keeps the file's CRLF ending.
    QTest::newRow("crlf kept") << WriteCase{.file = bytes("[A]\r\nK=1\r\nJ=2\r\n"),
                                            .section = "A",
                                            .key = "J",
                                            .value = u"3"_s,
                                            .after = "[A]\r\nK=1\r\nJ=3\r\n",
                                            .encoding = E::Utf8};
    // A new key goes right after the section's last key line, ahead of the comment and blank line
    // before the next header; the lowercase section name still finds [A].
    QTest::newRow("new key after the section's last entry")
        << WriteCase{.file = bytes("[A]\nK=1\n; about B\n\n[B]\nX=1\n"),
                     .section = "a",
                     .key = "N",
                     .value = u"v"_s,
                     .after = "[A]\nK=1\nN=v\n; about B\n\n[B]\nX=1\n",
                     .encoding = E::Utf8};
    QTest::newRow("new key in an empty section") << WriteCase{.file = bytes("[A]\n[B]\n"),
                                                              .section = "A",
                                                              .key = "N",
                                                              .value = u"v"_s,
                                                              .after = "[A]\nN=v\n[B]\n",
                                                              .encoding = E::Utf8};
    // A new section is appended after one blank line.
    QTest::newRow("new section at the end") << WriteCase{.file = bytes("[A]\nK=1\n"),
                                                         .section = "B",
                                                         .key = "N",
                                                         .value = u"v"_s,
                                                         .after = "[A]\nK=1\n\n[B]\nN=v\n",
                                                         .encoding = E::Utf8};
    // The missing final line end is added first, and every added line uses the file's CRLF style.
    QTest::newRow("new section, crlf file without final line end")
        << WriteCase{.file = bytes("[A]\r\nK=1"),
                     .section = "B",
                     .key = "N",
                     .value = u"v"_s,
                     .after = "[A]\r\nK=1\r\n\r\n[B]\r\nN=v\r\n",
                     .encoding = E::Utf8};
    // A new file is written as UTF-8 with LF ends and no byte order mark.
    QTest::newRow("missing file is created as utf-8")
        << WriteCase{.file = noFile(),
                     .section = "Internet",
                     .key = "FromName",
                     .value = u"Äijä Oy"_s,
                     .after = "[Internet]\nFromName=\xC3\x84ij\xC3\xA4 Oy\n",
                     .encoding = E::Utf8};
    QTest::newRow("empty value written") << WriteCase{.file = bytes("[A]\nK=1\n"),
                                                      .section = "A",
                                                      .key = "K",
                                                      .value = QString(),
                                                      .after = "[A]\nK=\n",
                                                      .encoding = E::Utf8};
    // A Windows-1252 file whose new value fits that encoding stays in it, and the other lines keep
    // their bytes.
    QTest::newRow("windows-1252 file stays windows-1252")
        << WriteCase{.file = bytes("[A]\nName=M\xE4ki\nK=1\n"),
                     .section = "A",
                     .key = "K",
                     .value = u"Öljy €"_s,
                     .after = "[A]\nName=M\xE4ki\nK=\xD6ljy \x80\n",
                     .encoding = E::Windows1252};
    // A value that Windows-1252 cannot hold converts the whole file to UTF-8, so the untouched
    // Name line changes bytes too.
    QTest::newRow("windows-1252 file turns utf-8 for a value it cannot hold")
        << WriteCase{.file = bytes("[A]\nName=M\xE4ki\n"),
                     .section = "A",
                     .key = "K",
                     .value = u"Łódź"_s,
                     .after = "[A]\nName=M\xC3\xA4ki\nK=\xC5\x81\xC3\xB3"
                              "d\xC5\xBA\n",
                     .encoding = E::Utf8};
    // The single invalid byte on K makes the file load as Windows-1252, so L's two bytes are two
    // characters. Replacing K removes that byte, and the remaining bytes would then load as UTF-8
    // with a different L. The writer converts to UTF-8, so L's two characters become four bytes.
    QTest::newRow("windows-1252 file turns utf-8 when the change leaves valid utf-8")
        << WriteCase{.file = bytes("[A]\nK=\xE4\nL=\xC3\xA4\n"),
                     .section = "A",
                     .key = "K",
                     .value = u"a"_s,
                     .after = "[A]\nK=a\nL=\xC3\x83\xC2\xA4\n",
                     .encoding = E::Utf8};
    // The key is trimmed before writing: the leading space goes, but the zero-width no-break space
    // is not blank to trimming and stays. Away from the file start, its bytes are not taken as a
    // byte order mark.
    QTest::newRow("key starting with a zero-width no-break space")
        << WriteCase{.file = bytes("[A]\n"),
                     .section = "A",
                     .key = " \xEF\xBB\xBFK",
                     .value = u"v"_s,
                     .after = "[A]\n\xEF\xBB\xBFK=v\n",
                     .encoding = E::Utf8};
    // A byte order mark at the file start survives the rewrite.
    QTest::newRow("byte order mark kept") << WriteCase{.file = bytes("\xEF\xBB\xBF[A]\nK=1\n"),
                                                       .section = "A",
                                                       .key = "K",
                                                       .value = u"2"_s,
                                                       .after = "\xEF\xBB\xBF[A]\nK=2\n",
                                                       .encoding = E::Utf8};
}

void TestIniFile::write()
{
    QFETCH(WriteCase, c);
    const QString path = place(c.file);
    QString error;
    QVERIFY2(IniFile::writeValue(path, QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                                 c.value, &error),
             qPrintable(error));
    QCOMPARE(contents(path), c.after);
    // A fresh load checks the encoding the file was left in and that the value reads back as
    // written.
    IniFile ini;
    QVERIFY(ini.load(path));
    QCOMPARE(ini.encoding(), c.encoding);
    QString back;
    // Keys are trimmed on write, so the lookup trims as well.
    QVERIFY(ini.value(QString::fromUtf8(c.section), QString::fromUtf8(c.key).trimmed(), &back));
    QCOMPARE(back, c.value);
    // Only the file itself is left in the directory: no temporary copies.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList(u"Rimelko.ini"_s));
}

void TestIniFile::refusedWrite_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("underRegularFile");
    // Every row must fail, give an error text, and leave the file's bytes as they were.
    QTest::newRow("cannot be written") << "A"
                                       << "K"
                                       << "v" << true;
    // A line break would put a second line into the file, which reads back as a key of its own.
    QTest::newRow("line break in value") << "A"
                                         << "K"
                                         << "v\nAlias=EVIL" << false;
    QTest::newRow("carriage return in value") << "A"
                                              << "K"
                                              << "v\rX=1" << false;
    // An equals sign in a key, a bracket in a section, an empty key or a key starting with the
    // comment mark could not be read back under the same name.
    QTest::newRow("equals sign in key") << "A"
                                        << "K=1"
                                        << "v" << false;
    QTest::newRow("bracket in section") << "A]x"
                                        << "K"
                                        << "v" << false;
    QTest::newRow("empty key") << "A"
                               << ""
                               << "v" << false;
    QTest::newRow("comment key") << "A"
                                 << ";K"
                                 << "v" << false;
}

void TestIniFile::refusedWrite()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, underRegularFile);
    const QByteArray before = "[A]\r\nK=1\r\n";
    QString path = place(bytes(before));
    if (underRegularFile)
        path += u"/Rimelko.ini"_s; // tests run as root: only this cannot be made
    QString error;
    QVERIFY(!IniFile::writeValue(path, section, key, value, &error));
    QVERIFY(!error.isEmpty());
    // Checks the real file, not path, which in the first row points below it.
    QCOMPARE(contents(m_dir->filePath(u"Rimelko.ini"_s)), before);
}

void TestIniFile::writeKeepsPermissions()
{
    const QString path = place(bytes("[A]\nK=1\n"));
    // The exact mode bits must remain after the write, whatever a newly made file would get.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    QVERIFY(IniFile::writeValue(path, u"A"_s, u"K"_s, u"2"_s));
    struct stat st
    {
    };
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), 0640);
}

void TestIniFile::writeThroughLinkReplacesTarget()
{
    const QString target = place(bytes("[A]\nK=1\n"));
    const QString link = m_dir->filePath(u"link.ini"_s);
    // Writing through a symbolic link changes the target's contents and leaves the link a link.
    QVERIFY(QFile::link(target, link));
    QVERIFY(IniFile::writeValue(link, u"A"_s, u"K"_s, u"2"_s));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(contents(target), QByteArray("[A]\nK=2\n"));
}

void TestIniFile::unreadableFileIsAnError()
{
    // A directory where the file should be: not a missing file, and nothing is written over it.
    const QString path = m_dir->filePath(u"Rimelko.ini"_s);
    QVERIFY(QDir().mkpath(path));
    IniFile ini;
    // A load that cannot read an existing path fails with an error text, unlike a missing file.
    QVERIFY(!ini.load(path));
    QVERIFY(!ini.errorString().isEmpty());
    QString error;
    QVERIFY(!IniFile::writeValue(path, u"A"_s, u"K"_s, u"v"_s, &error));
    // The refused write left the directory in place.
    QVERIFY(QFileInfo(path).isDir());
}

void TestIniFile::concurrentWritersLoseNothing()
{
    // Each writer reads, changes and replaces the whole file; without mutual exclusion one
    // writer's replacement drops what another wrote in between.
    const QString path = place(bytes("[Start]\nK=1\n"));
    // Six threads, 25 keys each: 150 keys, every one of which must survive.
    constexpr int writers = 6;
    constexpr int keysEach = 25;
    std::vector<std::thread> threads;
    threads.reserve(writers);
    std::vector<int> failures(writers, 0);
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int k = 0; k < keysEach; ++k) {
                // Writers of the same parity share a section, so three threads at a time edit the
                // same section.
                if (!IniFile::writeValue(path, u"W%1"_s.arg(w % 2), u"K%1_%2"_s.arg(w).arg(k),
                                         QString::number(k)))
                    ++failures[w];
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    IniFile ini;
    QVERIFY(ini.load(path));
    for (int w = 0; w < writers; ++w) {
        // Every write must also have reported success.
        QCOMPARE(failures[w], 0);
        for (int k = 0; k < keysEach; ++k) {
            QString v;
            QVERIFY2(ini.value(u"W%1"_s.arg(w % 2), u"K%1_%2"_s.arg(w).arg(k), &v),
                     qPrintable(u"K%1_%2 lost"_s.arg(w).arg(k)));
            QCOMPARE(v, QString::number(k));
        }
    }
}

// A shared install: the program directory belongs to someone else, the file is the user's.
// Writers running as that user (several at once) rewrite the file in place and lose nothing.
void TestIniFile::writableFileInReadOnlyDirectory()
{
    // As root, the file is handed to another uid and the helpers run under it; otherwise the
    // directory is made read-only for the current user. Either way a writer can change the file
    // but cannot create anything beside it, so it must rewrite the file in place.
    const bool root = ::geteuid() == 0;
    const QByteArray dir = QFile::encodeName(m_dir->path());
    const QString path = place(bytes("; shared\r\n[Start]\r\nK=" + QByteArray(300, 'x') + "\r\n"));
    // The helper runs from the directory itself, which the other user can reach.
    const QString helper = m_dir->filePath(u"inifile_helper"_s);
    QVERIFY(QFile::copy(QStringLiteral(INIFILE_HELPER), helper));
    // 0755 lets the other uid run it.
    QVERIFY(::chmod(QFile::encodeName(helper).constData(), 0755) == 0);
    if (root) {
        QVERIFY(::chmod(dir.constData(), 0755) == 0);
        QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
    } else {
        QVERIFY(::chmod(dir.constData(), 0555) == 0);
    }
    // Restores owner write permission on any exit, so QTemporaryDir can remove the directory.
    const auto restore = qScopeGuard([&] { ::chmod(dir.constData(), 0700); });

    constexpr int writers = 4;
    constexpr int keysEach = 15;
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int w = 0; w < writers; ++w) {
        auto run = std::make_unique<QProcess>();
        // Helper error messages show up on the test's own stderr.
        run->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList args{path, u"W%1"_s.arg(w % 2), u"K%1"_s.arg(w),
                               QString::number(keysEach)};
        // setpriv sets real and effective uid and gid and drops supplementary groups before
        // running the helper with the same arguments.
        if (root)
            run->start(u"setpriv"_s, QStringList{u"--reuid=65534"_s, u"--regid=65534"_s,
                                                 u"--clear-groups"_s, helper} +
                                         args);
        else
            run->start(helper, args);
        runs.push_back(std::move(run));
    }
    for (const auto& run : runs) {
        // Up to 60 seconds each; the helper exits 1 on a write error and 2 on a wrong argument
        // count.
        QVERIFY(run->waitForFinished(60000));
        QCOMPARE(run->exitStatus(), QProcess::NormalExit);
        QCOMPARE(run->exitCode(), 0);
    }

    IniFile ini;
    QVERIFY(ini.load(path));
    QString v;
    QVERIFY(ini.value(u"Start"_s, u"K"_s, &v));
    QCOMPARE(v.size(), IniFile::MaxValueLength); // read values are cut; the file keeps all 300
    // The in-place rewrite must keep the original bytes, comment, CRLF ends and the full 300
    // characters included.
    QVERIFY(contents(path).startsWith("; shared\r\n[Start]\r\nK=" + QByteArray(300, 'x') + "\r\n"));
    for (int w = 0; w < writers; ++w) {
        for (int k = 0; k < keysEach; ++k) {
            QVERIFY2(ini.value(u"W%1"_s.arg(w % 2), u"K%1_%2"_s.arg(w).arg(k), &v),
                     qPrintable(u"K%1_%2 lost"_s.arg(w).arg(k)));
            QCOMPARE(v, QString::number(k));
        }
    }
    // Nothing was left beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
