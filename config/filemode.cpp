/*
 * Works out the permission mode a new file or folder should get, and uses that mode to create
 * empty files, re-mode lock files, build folder chains and back SaveFile. modeFor takes the full
 * mode and removes the umask bits and all bits for other users. It also drops the group bits
 * unless sharedWithGroup finds set-group-id or group write on the folder. Each helper works out
 * that folder from the path itself, so the mode follows where the file lands. SaveFile::open calls
 * createEmpty before opening its QSaveFile; the destructor later deletes only a placeholder that
 * open made and that commit never replaced.
 */
#include "config/filemode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace filemode {

namespace {

// The umask, read without changing it: setting it to read it back would race with other
// threads making files at that moment.
mode_t currentUmask()
{
    // The Umask line holds the mask in octal, e.g. "Umask:\t0022" gives 022; the loop ends at the
    // first empty readLine, which is end of file.
    QFile status(u"/proc/self/status"_s);
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777U);
            }
        }
    }
    // Fallback when no Umask line parses: umask swaps in 077 and returns the old mask, which the
    // next line puts back.
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

bool sharedWithGroup(const QString& dir)
{
    struct stat st
    {
    };
    // An empty dir means the current folder.
    const QString d = dir.isEmpty() ? u"."_s : dir;
    if (::stat(QFile::encodeName(d).constData(), &st) != 0)
        return false;
    // Either bit is enough; a folder that cannot be stat'ed counts as unshared, so group bits go.
    return (st.st_mode & (S_ISGID | S_IWGRP)) != 0;
}

mode_t modeFor(mode_t full, const QString& dir)
{
    // Worked: 0666 with umask 022 gives 0644, without others 0640; in an unshared folder the group
    // bits go too, leaving 0600.
    mode_t mode = full & ~currentUmask() & ~mode_t(S_IRWXO);
    if (!sharedWithGroup(dir))
        mode &= ~mode_t(S_IRWXG);
    return mode;
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

mode_t forNewFile(const QString& dir)
{
    return modeFor(0666, dir);
}

mode_t forNewDir(const QString& dir)
{
    return modeFor(0777, dir);
}

bool createEmpty(const QString& path, QString* error, bool* created)
{
    if (created)
        *created = false;
    const QByteArray name = QFile::encodeName(path);
    for (;;) {
        // With O_EXCL the mode applies only if this call makes the file, so an existing file keeps
        // its own.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              forNewFile(folderOf(path)));
        if (fd >= 0) {
            ::close(fd);
            if (created)
                *created = true;
            return true;
        }
        // An existing file is success with *created still false, so SaveFile never deletes it.
        if (errno == EEXIST)
            return true;
        // An interrupted open is retried; any other errno ends with strerror's text.
        if (errno != EINTR) {
            if (error)
                *error =
                    u"cannot create %1: %2"_s.arg(path, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
    }
}

bool restrictNew(const QString& path)
{
    // chmod sets the mode as given, with no umask applied, unlike the mode argument of open.
    return ::chmod(QFile::encodeName(path).constData(), forNewFile(folderOf(path))) == 0;
}

bool makePath(const QString& dir)
{
    const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).absolutePath();
    // Parents are made first, one level per call; parent equals clean only at "/", which ends the
    // recursion.
    if (parent != clean && !makePath(parent))
        return false;
    // The kernel passes a set-group-id bit of the parent on to the new folder itself.
    if (::mkdir(QFile::encodeName(clean).constData(), forNewDir(parent)) == 0)
        return true;
    // A folder that another process made in the meantime still counts as success.
    return errno == EEXIST && QFileInfo(clean).isDir();
}

SaveFile::~SaveFile()
{
    // Only a file that open created itself and that was never committed is removed.
    if (!m_placeholder || m_committed)
        return;
    if (m_file.isOpen())
        m_file.cancelWriting();
    QFile::remove(m_file.fileName());
}

bool SaveFile::open()
{
    m_error.clear();
    // The placeholder must exist before QSaveFile opens so that the temporary file is made with
    // the placeholder's mode.
    if (!createEmpty(m_file.fileName(), &m_error, &m_placeholder))
        return false;
    return m_file.open(QIODevice::WriteOnly);
}

bool SaveFile::commit()
{
    m_committed = m_file.commit();
    return m_committed;
}

} // namespace filemode
