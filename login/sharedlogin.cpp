#include "login/sharedlogin.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// One lock for every record of this process: two modules of one program share the area.
QMutex& recordMutex()
{
    static QMutex mutex;
    return mutex;
}

quint32 storedSize(const unsigned char* area)
{
    return quint32(area[1]) | quint32(area[2]) << 8 | quint32(area[3]) << 16 |
           quint32(area[4]) << 24;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The runtime directory when it is what it should be: an absolute path to a directory of this
// user that nobody else may enter. Anything else is treated as no runtime directory.
QString usableRuntimeDir()
{
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !dir.startsWith(u'/'))
        return QString();
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0)
        return QString();
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return QString();
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

QString userName()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(size > 0 ? int(size) : 16384, '\0');
    struct passwd pw
    {
    };
    struct passwd* found = nullptr;
    const uid_t uid = ::geteuid();
    if (::getpwuid_r(uid, &pw, buffer.data(), size_t(buffer.size()), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return u"uid%1"_s.arg(uid);
}

// An existing record is used only when it is a regular object of this user that only this user
// may read or write; one planted by somebody else is refused.
QString checkOwnerAndMode(int fd)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        return errnoText(errno);
    if (!S_ISREG(st.st_mode))
        return u"not a regular file"_s;
    if (st.st_uid != ::geteuid())
        return u"owned by another user"_s;
    if ((st.st_mode & 077) != 0)
        return u"open to other users (mode %1)"_s.arg(st.st_mode & 0777, 0, 8);
    if (st.st_size < SharedLoginRecord::TotalSize &&
        ::ftruncate(fd, SharedLoginRecord::TotalSize) != 0) // grows, never shrinks
        return errnoText(errno);
    return QString();
}

// A new record: 506 zero bytes with the header size 6 and the data size 0.
QString initialise(int fd)
{
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, SharedLoginRecord::TotalSize) != 0)
        return errnoText(errno);
    const unsigned char header[SharedLoginRecord::HeaderSize] = {6, 0, 0, 0, 0, 0};
    if (::pwrite(fd, header, sizeof header, 0) != ssize_t(sizeof header))
        return errnoText(errno);
    return QString();
}

// The file in the runtime directory. A new one is prepared under a unique name and linked into
// place, so no other program ever sees it half made and a name that exists (a file, a symbolic
// link) is never replaced or followed.
int openFile(const QByteArray& path, QString* error)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno != ENOENT) {
            *error = errnoText(errno);
            return -1;
        }
        QByteArray temp = path + ".XXXXXX";
        fd = ::mkostemp(temp.data(), O_CLOEXEC); // O_CREAT | O_EXCL, mode 0600
        if (fd < 0) {
            *error = errnoText(errno);
            return -1;
        }
        QString why = initialise(fd);
        if (why.isEmpty() && ::link(temp.constData(), path.constData()) != 0 && errno != EEXIST)
            why = errnoText(errno);
        ::unlink(temp.constData());
        if (!why.isEmpty()) {
            ::close(fd);
            *error = why;
            return -1;
        }
        // Linked, or another program was quicker: open what is there now.
        ::close(fd);
    }
    *error = u"the record keeps disappearing"_s;
    return -1;
}

// The shared-memory object. Exclusive creation tells the creator, who writes the header.
int openSharedMemory(const QByteArray& name, QString* error)
{
    int fd = ::shm_open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const QString why = initialise(fd);
        if (!why.isEmpty()) {
            ::close(fd);
            *error = why;
            return -1;
        }
        return fd;
    }
    if (errno != EEXIST) {
        *error = errnoText(errno);
        return -1;
    }
    fd = ::shm_open(name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0)
        *error = errnoText(errno);
    return fd;
}

} // namespace

SharedLoginRecord::SharedLoginRecord(QString name) : m_name(std::move(name)) {}

SharedLoginRecord::~SharedLoginRecord()
{
    QMutexLocker lock(&recordMutex());
    if (m_area)
        ::munmap(m_area, TotalSize);
}

QString SharedLoginRecord::placeFor(const QString& name, bool* sharedMemory)
{
    const QString runtime = usableRuntimeDir();
    if (sharedMemory)
        *sharedMemory = runtime.isEmpty();
    if (!runtime.isEmpty())
        return runtime + name;
    return u'/' + name + u'-' + userName();
}

bool SharedLoginRecord::fail(const QString& why)
{
    m_error = m_location + u": "_s + why;
    return false;
}

bool SharedLoginRecord::Create()
{
    QMutexLocker lock(&recordMutex());
    if (m_area)
        return true;
    m_error.clear();
    if (m_name.isEmpty() || m_name.contains(u'/'))
        return fail(u"invalid name"_s);
    m_location = placeFor(m_name, &m_shm);
    const QByteArray place = QFile::encodeName(m_location);
    QString why;
    const int fd = m_shm ? openSharedMemory(place, &why) : openFile(place, &why);
    if (fd < 0)
        return fail(why);
    why = checkOwnerAndMode(fd);
    if (!why.isEmpty()) {
        ::close(fd);
        return fail(why);
    }
    void* area = ::mmap(nullptr, TotalSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int mapError = errno;
    ::close(fd); // the mapping keeps the object
    if (area == MAP_FAILED)
        return fail(errnoText(mapError));
    m_area = static_cast<unsigned char*>(area);
    return true;
}

quint32 SharedLoginRecord::dataSize() const
{
    QMutexLocker lock(&recordMutex());
    return m_area ? storedSize(m_area) : 0;
}

QByteArray SharedLoginRecord::Read() const
{
    QMutexLocker lock(&recordMutex());
    if (!m_area)
        return QByteArray();
    const quint32 size = qMin<quint32>(storedSize(m_area), DataCapacity);
    return QByteArray(reinterpret_cast<const char*>(m_area + HeaderSize), int(size));
}

void SharedLoginRecord::Write(const QByteArray& data)
{
    QMutexLocker lock(&recordMutex());
    if (!m_area)
        return;
    const int bytes = int(qMin<qsizetype>(data.size(), MaxDataBytes));
    std::memcpy(m_area + HeaderSize, data.constData(), size_t(bytes));
    m_area[HeaderSize + bytes] = 0;
    const quint32 written = quint32(bytes) + 1;
    const quint32 size = qMax(storedSize(m_area), written);
    m_area[1] = uchar(size);
    m_area[2] = uchar(size >> 8);
    m_area[3] = uchar(size >> 16);
    m_area[4] = uchar(size >> 24);
}
