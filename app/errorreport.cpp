/*
 * Gathers an error's text, its C++ type and a backtrace into a log file named by the current time,
 * then tells the user in a critical message box. ConfigureErrorReport fills one shared settings
 * record that every later report reads. Until reports are turned on, an error only shows its
 * message box. ReportCurrentException rethrows the exception being handled to find its text;
 * ReportError reports a given text with no type.
 */
#include "app/errorreport.h"

#include "components/appmessagebox.h"
#include "config/buildinfo.h"
#include "db/dberror.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace {

// Built on first use by settings(), so it starts inactive with no directory.
struct ReportSettings
{
    QString logDir;
    bool active = false;
    QString lastFile;
};

ReportSettings& settings()
{
    static ReportSettings s;
    return s;
}

QString demangle(const char* name)
{
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter; on failure (status
    // not 0) the raw name is kept.
    std::unique_ptr<char, void (*)(void*)> plain(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && plain ? plain.get() : name);
}

// The stack of the handler that caught the error; names are readable when the executable
// exports its symbols (the tavolin target links with ENABLE_EXPORTS).
QStringList backtraceLines()
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    QStringList lines;
    char** symbols = backtrace_symbols(frames, count);
    if (!symbols)
        return lines;
    for (int i = 0; i < count; ++i) {
        // "module(mangled+0x12) [0x...]": demangle the function name where there is one.
        QString line = QString::fromLocal8Bit(symbols[i]);
        const qsizetype open = line.indexOf(QLatin1Char('('));
        const qsizetype plus = line.indexOf(QLatin1Char('+'), open);
        // A name must lie between the bracket and the plus: "app(_Z3foov+0x12) [0x4005]" becomes
        // "app(foo()+0x12) [0x4005]", and lines without one stay as they are.
        if (open >= 0 && plus > open + 1) {
            const QByteArray mangled = line.mid(open + 1, plus - open - 1).toUtf8();
            line = line.left(open + 1) + demangle(mangled.constData()) + line.mid(plus);
        }
        lines.append(QStringLiteral("  #%1 %2").arg(i, 2).arg(line));
    }
    // backtrace_symbols allocates one block holding both the array and its strings, so one free
    // releases all of it.
    std::free(symbols);
    return lines;
}

// Writes the report; the file's path, or empty when it could not be written.
QString writeReport(const QString& errorText, const QString& errorType)
{
    const QString dir = settings().logDir;
    if (dir.isEmpty() || !QDir(dir).exists())
        return QString();
    const QDateTime now = QDateTime::currentDateTime();
    const QString base =
        QStringLiteral("Error_") + now.toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
    QString path = QDir(dir).filePath(base + QStringLiteral(".log"));
    // A taken name gets a counter: base.log, then base_2.log, base_3.log and so on, until a free
    // name is found.
    for (int n = 2; QFile::exists(path); ++n)
        path = QDir(dir).filePath(base + QStringLiteral("_%1.log").arg(n));

    QStringList lines;
    lines << QStringLiteral("Tavolin %1 error report").arg(buildinfo::fileVersion())
          << QStringLiteral("Time: ") + now.toString(Qt::ISODateWithMs)
          << QStringLiteral("Error: ") + errorText << QStringLiteral("Type: ") + errorType
          << QStringLiteral("Backtrace:");
    lines << backtraceLines();
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a failed
    // write leaves no partial report.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return file.commit() ? path : QString();
}

void report(const QString& errorText, const QString& errorType) noexcept
{
    try {
        QString text = errorText.isEmpty() ? QStringLiteral("Tuntematon virhe.") : errorText;
        if (!settings().active) {
            ShowMessageBox(text, ApplicationTitle(), QMessageBox::Critical, QMessageBox::Ok);
            return;
        }
        const QString path = writeReport(text, errorType);
        // Set even when empty, so LastErrorReportFile shows that the latest report could not be
        // written.
        settings().lastFile = path;
        if (path.isEmpty())
            text += QStringLiteral("\n\nVirheraporttia ei voitu kirjoittaa hakemistoon \"%1\".")
                        .arg(QDir::toNativeSeparators(settings().logDir));
        else
            text = QStringLiteral("Ohjelmassa tapahtui virhe:\n%1\n\nVirheraportti: %2")
                       .arg(text, QDir::toNativeSeparators(path));
        ShowMessageBox(text, ApplicationTitle(), QMessageBox::Critical, QMessageBox::Ok);
    } catch (...) {
        // Reporting must never throw into the caller: nothing more can be done here.
    }
}

} // namespace

void ConfigureErrorReport(const QString& logDir, bool writeReports)
{
    settings().logDir = logDir;
    settings().active = writeReports;
}

bool ErrorReportActive()
{
    return settings().active;
}

QString ErrorReportDir()
{
    return settings().logDir;
}

QString LastErrorReportFile()
{
    return settings().lastFile;
}

void ReportCurrentException() noexcept
{
    // Null when no exception is being handled; a bare throw there would call std::terminate.
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) { // called outside a catch block: nothing to rethrow
        report(QString(), QStringLiteral("-"));
        return;
    }
    const QString typeName = demangle(type->name());
    try {
        // The catch clauses pick the text by type, and the first one that matches wins. A database
        // error adds its code to the type line, as the type name followed by " 17".
        throw;
    } catch (const EDatabaseError& e) {
        report(e.message(), typeName + QStringLiteral(" %1").arg(e.code()));
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()), typeName);
    } catch (...) {
        report(QString(), typeName);
    }
}

void ReportError(const QString& errorText) noexcept
{
    report(errorText, QStringLiteral("-"));
}
