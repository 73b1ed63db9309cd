#include "config/programdir.h"

#include "config/buildinfo.h"
#include "config/filemode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace programdir {
namespace {

QString withSlash(QString dir)
{
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

// Symbolic links and "..": /usr/bin reached through /bin, or a prefix given with a trailing
// slash, is still the same folder. A folder that does not exist matches nothing.
bool sameDir(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

bool isInstalled(const Inputs& in)
{
    for (const QString& bin : in.installBinDirs) {
        if (!bin.isEmpty() && sameDir(in.executableDir, bin))
            return true;
    }
    return false;
}

QString userConfigDir(const Inputs& in)
{
    // A relative $XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    QString base = in.userConfigHome;
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir(in.homeDir).filePath(u".config"_s);
    return QDir::cleanPath(QDir(base).filePath(u"tavolin"_s));
}

} // namespace

Choice choose(const Inputs& in)
{
    Choice c;
    if (!isInstalled(in)) {
        c.dir = withSlash(QFileInfo(in.executableDir).absoluteFilePath());
        return c;
    }
    c.installed = true;
    const QString dir = userConfigDir(in);
    if (!QFileInfo(dir).isDir()) {
        const QFileInfo parent(QFileInfo(dir).absolutePath());
        if (!filemode::makePath(parent.absoluteFilePath()) ||
            !QDir().mkdir(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            c.error = u"Kansion %1 luonti ei onnistu."_s.arg(dir);
            return c;
        }
    }
    c.dir = withSlash(dir);

    const QString ini = c.dir + u"Rimelko.ini"_s;
    const QString systemIni = QDir(in.systemConfigDir).filePath(u"Rimelko.ini"_s);
    if (!in.systemConfigDir.isEmpty() && !QFileInfo::exists(ini) && QFileInfo(systemIni).isFile()) {
        // The copy is the user's own: it takes the mode of a new file, not that of the original.
        if (!QFile::copy(systemIni, ini) || !filemode::restrictNew(ini)) {
            c.error = u"Tiedoston %1 kopiointi kansioon %2 ei onnistu."_s.arg(systemIni, dir);
            c.dir.clear();
            return c;
        }
        c.copiedSystemIni = true;
    }
    return c;
}

Inputs systemInputs()
{
    Inputs in;
    in.executableDir = QCoreApplication::applicationDirPath();
    in.installBinDirs = buildinfo::installBinDirs();
    in.systemConfigDir = u"/etc/tavolin"_s;
    in.userConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    in.homeDir = QDir::homePath();
    return in;
}

} // namespace programdir
