#include "config/inifile.h"

#include "components/cp1252.h"
#include "config/filemode.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

struct Parsed
{
    enum Kind
    {
        Other,
        Section,
        Entry
    } kind = Other;
    QString name;  // section or key name
    QString value; // entry value
};

Parsed parse(const QString& line)
{
    Parsed p;
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#'))
        return p;
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        p.kind = Parsed::Section;
        p.name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
        return p;
    }
    const qsizetype eq = t.indexOf(u'=');
    if (eq <= 0)
        return p;
    p.kind = Parsed::Entry;
    p.name = t.left(eq).trimmed();
    p.value = t.mid(eq + 1).trimmed();
    return p;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Holds a lock on the file's directory: exclusive for one read-change-write, so two of our
// processes writing different keys at once never lose one of them; shared for a read, so a
// reader never sees a file being rewritten in place. The lock is on the directory because the
// file itself is usually replaced by each write.
class DirectoryLock
{
public:
    enum Mode
    {
        Shared = LOCK_SH,
        Exclusive = LOCK_EX
    };
    DirectoryLock(const QString& filePath, Mode mode)
    {
        const QByteArray dir = QFile::encodeName(QFileInfo(filePath).absolutePath());
        m_fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd >= 0) {
            while (::flock(m_fd, mode) != 0 && errno == EINTR) {
            }
        }
    }
    ~DirectoryLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

private:
    int m_fd = -1;
};

bool hasLineBreak(const QString& s)
{
    return s.contains(u'\n') || s.contains(u'\r');
}

// Rewrites an existing file in place: for a file we may change in a directory we may not
// (a shared install). The new text is written before the file is cut to its length, so the
// file is never shorter than what it holds; the directory lock keeps readers out meanwhile.
bool writeInPlace(const QString& target, const QByteArray& data, QString* error)
{
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = u"cannot write %1: %2"_s.arg(target, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    qsizetype done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            ok = false;
    }
    ok = ok && ::ftruncate(fd, off_t(data.size())) == 0 && ::fsync(fd) == 0;
    if (!ok)
        *error = u"cannot write %1: %2"_s.arg(target, QString::fromLocal8Bit(strerror(errno)));
    ::close(fd);
    return ok;
}

// True when Windows-1252 bytes would read as UTF-8 with another text: valid UTF-8 holding a
// byte outside ASCII.
bool readsAsOtherUtf8(const QByteArray& data)
{
    if (std::all_of(data.begin(), data.end(), [](char c) { return uchar(c) < 0x80; }))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8(data));
    return !utf8.hasError();
}

} // namespace

bool IniFile::load(const QString& path)
{
    const DirectoryLock lock(path, DirectoryLock::Shared);
    return loadUnlocked(path);
}

bool IniFile::loadUnlocked(const QString& path)
{
    m_path = path;
    m_lines.clear();
    m_bom.clear();
    m_encoding = Encoding::Utf8;
    m_exists = false;
    m_error.clear();

    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = u"cannot read %1: %2"_s.arg(path, file.errorString());
        return false;
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_error = u"cannot read %1: %2"_s.arg(path, file.errorString());
        return false;
    }
    m_exists = true;
    if (data.startsWith(kUtf8Bom)) {
        m_bom = kUtf8Bom;
        data.remove(0, kUtf8Bom.size());
    }
    {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        (void)QString(utf8(data));
        if (utf8.hasError() && m_bom.isEmpty())
            m_encoding = Encoding::Windows1252;
    }
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype nl = data.indexOf('\n', start);
        if (nl < 0) {
            m_lines.append({data.mid(start), QByteArray()});
            break;
        }
        const bool crlf = nl > start && data.at(nl - 1) == '\r';
        const qsizetype endLen = crlf ? 2 : 1;
        m_lines.append({data.mid(start, nl + 1 - endLen - start),
                        crlf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n")});
        start = nl + 1;
    }
    return true;
}

QString IniFile::decodeLine(const QByteArray& raw) const
{
    if (m_encoding == Encoding::Windows1252)
        return cp1252::decode(raw);
    // A U+FEFF at the start of a line is text (the file's own mark is gone by now); the
    // default decoding would drop it, and a key starting with one could not be found again.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8(raw);
}

QByteArray IniFile::encodeText(const QString& text) const
{
    return m_encoding == Encoding::Utf8 ? text.toUtf8() : cp1252::encode(text);
}

int IniFile::findSection(const QString& section) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        const Parsed p = parse(decodeLine(m_lines.at(i).raw));
        if (p.kind == Parsed::Section && sameName(p.name, section))
            return i;
    }
    return -1;
}

int IniFile::findKey(int sectionLine, const QString& key) const
{
    for (int i = sectionLine + 1; i < m_lines.size(); ++i) {
        const Parsed p = parse(decodeLine(m_lines.at(i).raw));
        if (p.kind == Parsed::Section)
            break;
        if (p.kind == Parsed::Entry && sameName(p.name, key))
            return i;
    }
    return -1;
}

QByteArray IniFile::lineEnd() const
{
    for (const Line& l : m_lines) {
        if (!l.end.isEmpty())
            return l.end;
    }
    return QByteArrayLiteral("\n");
}

bool IniFile::value(const QString& section, const QString& key, QString* value) const
{
    const int s = findSection(section);
    if (s < 0)
        return false;
    const int k = findKey(s, key);
    if (k < 0)
        return false;
    if (value)
        *value = parse(decodeLine(m_lines.at(k).raw)).value.left(MaxValueLength);
    return true;
}

bool IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    m_error.clear();
    const QString s = section.trimmed();
    const QString k = key.trimmed();
    if (s.isEmpty() || k.isEmpty())
        m_error = u"empty section or key name"_s;
    else if (hasLineBreak(s) || hasLineBreak(k) || hasLineBreak(value))
        m_error = u"a line break in the section, key or value of %1/%2"_s.arg(s, k);
    else if (s.contains(u']'))
        m_error = u"\"]\" in the section name %1"_s.arg(s);
    else if (k.contains(u'=') || k.startsWith(u'[') || k.startsWith(u';') || k.startsWith(u'#'))
        m_error = u"the key name %1 cannot be written"_s.arg(k);
    if (!m_error.isEmpty())
        return false;

    if (m_encoding == Encoding::Windows1252 &&
        !(cp1252::fits(s) && cp1252::fits(k) && cp1252::fits(value))) {
        // The new text needs UTF-8: the whole file turns into UTF-8, losing nothing.
        for (Line& l : m_lines)
            l.raw = cp1252::decode(l.raw).toUtf8();
        m_encoding = Encoding::Utf8;
    }

    const QByteArray end = lineEnd();
    const int sectionLine = findSection(s);
    if (sectionLine >= 0) {
        const int keyLine = findKey(sectionLine, k);
        if (keyLine >= 0) {
            // Keep the key as written (and its indentation); only the value changes.
            QByteArray& raw = m_lines[keyLine].raw;
            raw = raw.left(raw.indexOf('=') + 1) + encodeText(value);
            return true;
        }
        int last = sectionLine;
        for (int i = sectionLine + 1; i < m_lines.size(); ++i) {
            const Parsed p = parse(decodeLine(m_lines.at(i).raw));
            if (p.kind == Parsed::Section)
                break;
            if (p.kind == Parsed::Entry)
                last = i;
        }
        if (m_lines[last].end.isEmpty())
            m_lines[last].end = end;
        m_lines.insert(last + 1, {encodeText(k + u'=' + value), end});
        return true;
    }

    if (!m_lines.isEmpty()) {
        if (m_lines.last().end.isEmpty())
            m_lines.last().end = end;
        if (!m_lines.last().raw.trimmed().isEmpty())
            m_lines.append({QByteArray(), end});
    }
    m_lines.append({encodeText(u'[' + s + u']'), end});
    m_lines.append({encodeText(k + u'=' + value), end});
    return true;
}

bool IniFile::save()
{
    m_error.clear();
    QString target = m_path;
    const QFileInfo info(m_path);
    if (info.isSymLink() && info.exists())
        target = info.canonicalFilePath(); // replace the file the link points to, not the link

    struct stat old
    {
    };
    const bool hadFile = ::stat(QFile::encodeName(target).constData(), &old) == 0;

    QByteArray data = m_bom;
    for (const Line& l : m_lines)
        data += l.raw + l.end;
    if (m_encoding == Encoding::Windows1252 && readsAsOtherUtf8(data)) {
        // The change took away the bytes that made the file Windows-1252; read again, it would
        // be taken for UTF-8 and its other letters would change. It turns into UTF-8 instead.
        data = m_bom;
        for (Line& l : m_lines) {
            l.raw = cp1252::decode(l.raw).toUtf8();
            data += l.raw + l.end;
        }
        m_encoding = Encoding::Utf8;
    }

    filemode::SaveFile save(target);
    QSaveFile& file = save.device();
    if (!save.open()) {
        m_error = u"cannot write %1: %2"_s.arg(target, save.errorString());
        // No new file can be made beside it: an existing file we may write is rewritten.
        if (hadFile && ::access(QFile::encodeName(target).constData(), W_OK) == 0 &&
            writeInPlace(target, data, &m_error)) {
            m_error.clear();
            m_exists = true;
            return true;
        }
        return false;
    }
    if (hadFile) {
        // The replacement takes the original's mode and, where allowed, its owner.
        if (::fchmod(file.handle(), old.st_mode & 07777) != 0) {
            file.cancelWriting();
            m_error = u"cannot keep the permissions of %1"_s.arg(target);
            return false;
        }
        if (::fchown(file.handle(), old.st_uid, old.st_gid) != 0) {
            // Not the owner: the file becomes ours, as any edit of it would.
        }
    }
    if (file.write(data) != data.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        m_error = u"cannot write %1: %2"_s.arg(target, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!save.commit()) {
        m_error = u"cannot write %1: %2"_s.arg(target, file.errorString());
        return false;
    }
    m_exists = true;
    return true;
}

bool IniFile::readValue(const QString& path, const QString& section, const QString& key,
                        QString* value)
{
    IniFile ini;
    if (!ini.load(path) || !ini.exists())
        return false;
    return ini.value(section, key, value);
}

bool IniFile::writeValue(const QString& path, const QString& section, const QString& key,
                         const QString& value, QString* error)
{
    return writeValues(path, section, {{key, value}}, error);
}

bool IniFile::writeValues(const QString& path, const QString& section,
                          const QList<QPair<QString, QString>>& values, QString* error)
{
    const DirectoryLock lock(path, DirectoryLock::Exclusive);
    IniFile ini;
    bool ok = ini.loadUnlocked(path);
    for (qsizetype i = 0; ok && i < values.size(); ++i)
        ok = ini.setValue(section, values.at(i).first, values.at(i).second);
    ok = ok && ini.save();
    if (!ok && error)
        *error = ini.errorString();
    return ok;
}
