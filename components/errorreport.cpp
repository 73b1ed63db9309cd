#include "components/errorreport.h"

#include "components/apperror.h"
#include "components/appmessagebox.h"
#include "config/buildinfo.h"
#include "config/filemode.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace {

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
        const qsizetype open = line.indexOf(u'(');
        const qsizetype plus = line.indexOf(u'+', open);
        if (open >= 0 && plus > open + 1) {
            const QByteArray mangled = line.mid(open + 1, plus - open - 1).toUtf8();
            line = line.left(open + 1) + demangle(mangled.constData()) + line.mid(plus);
        }
        lines.append(u"  #%1 %2"_s.arg(i, 2).arg(line));
    }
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
    const QString base = u"Error_"_s + now.toString(u"yyyyMMdd_HHmmss_zzz"_s);
    QString path = QDir(dir).filePath(base + u".log"_s);
    for (int n = 2; QFile::exists(path); ++n)
        path = QDir(dir).filePath(base + u"_%1.log"_s.arg(n));

    QStringList lines;
    lines << u"Tavolin %1 error report"_s.arg(buildinfo::fileVersion())
          << u"Time: "_s + now.toString(Qt::ISODateWithMs) << u"Error: "_s + errorText
          << u"Type: "_s + errorType << u"Backtrace:"_s;
    lines << backtraceLines();
    filemode::SaveFile file(path);
    if (!file.open())
        return QString();
    file.device().write((lines.join(u'\n') + u'\n').toUtf8());
    return file.commit() ? path : QString();
}

void report(const QString& errorText, const QString& errorType) noexcept
{
    try {
        QString text = errorText.isEmpty() ? u"Tuntematon virhe."_s : errorText;
        if (!settings().active) {
            showMessageBox(text, applicationTitle(), QMessageBox::Critical, QMessageBox::Ok);
            return;
        }
        const QString path = writeReport(text, errorType);
        settings().lastFile = path;
        if (path.isEmpty())
            text += u"\n\nVirheraporttia ei voitu kirjoittaa hakemistoon \"%1\"."_s.arg(
                QDir::toNativeSeparators(settings().logDir));
        else
            text = u"Ohjelmassa tapahtui virhe:\n%1\n\nVirheraportti: %2"_s.arg(
                text, QDir::toNativeSeparators(path));
        showMessageBox(text, applicationTitle(), QMessageBox::Critical, QMessageBox::Ok);
    } catch (...) {
        // Reporting must never throw into the caller: nothing more can be done here.
    }
}

void reportCaught(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (...) {
        reportCurrentException();
    }
}

// Errors that the widget-free layers catch inside Qt's calls (a grid model reading rows) reach
// this report as soon as the GUI library is part of the program.
[[maybe_unused]] const bool sinkInstalled = [] {
    setErrorSink(&reportCaught);
    return true;
}();

} // namespace

void configureErrorReport(const QString& logDir, bool writeReports)
{
    setErrorSink(&reportCaught);
    settings().logDir = logDir;
    settings().active = writeReports;
}

bool errorReportActive()
{
    return settings().active;
}

QString errorReportDir()
{
    return settings().logDir;
}

QString lastErrorReportFile()
{
    return settings().lastFile;
}

void reportCurrentException() noexcept
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) { // called outside a catch block: nothing to rethrow
        report(QString(), u"-"_s);
        return;
    }
    QString typeName = demangle(type->name());
    int code = 0;
    const QString text = errorText(std::current_exception(), QString(), &code);
    if (code)
        typeName += u" %1"_s.arg(code);
    report(text, typeName);
}

void reportError(const QString& errorText) noexcept
{
    report(errorText, u"-"_s);
}
