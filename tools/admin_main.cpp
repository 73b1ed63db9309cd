/*
 * Runs the tavolin-admin command line by handing it to subcommands that register themselves
 * through static AdminCommand objects. main picks the registered name that matches the most
 * leading words and gives the remaining words to AdminArgs. runCommand turns anything the command
 * throws into one line on standard error and exit code 1. A command takes its options with
 * takeOption, takeFlag or takeHome before calling rest(), since rest() rejects every word still
 * starting with "--".
 */
#include "admincommand.h"

#include "components/apperror.h"
#include "config/programdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Entry
{
    QStringList name;
    QString usage;
    QString summary;
    AdminFunction fn;
};

// A function-local static is built on first use, so AdminCommand constructors running during other
// files' static initialization can append to it whatever order those files are initialized in.
std::vector<Entry>& registry()
{
    static std::vector<Entry> entries;
    return entries;
}

void usageExit(int status)
{
    QTextStream err(stderr);
    err << "usage: tavolin-admin COMMAND [ARGS]\n";
    for (const Entry& e : registry())
        err << "  " << e.usage << "\n      " << e.summary << "\n";
    err << "Without --home the program directory is the executable's folder, or\n"
           "$XDG_CONFIG_HOME/tavolin/ (~/.config/tavolin/) for an installed program.\n";
    err.flush();
    // Never returns; main relies on this after usageExit(2), where best would otherwise stay null.
    std::exit(status);
}

// The error as one line: a server's text may run over several.
QString oneLine(const QString& text)
{
    QStringList parts = text.split(u'\n');
    for (QString& part : parts)
        part = part.trimmed();
    // Empty pieces compare equal to a null string, so "a\n\n  b \n" becomes "a b".
    parts.removeAll(QString());
    return parts.isEmpty() ? u"unknown error"_s : parts.join(u' ');
}

// Whatever a command lets out ends here, as a window's handler ends in guarded(): one line on
// standard error and exit code 1, never an abort. The codes a command gives itself stay.
int runCommand(const Entry& entry, AdminArgs& args) noexcept
{
    try {
        return entry.fn(args);
    } catch (...) {
        // fail itself may throw, and this function is noexcept, so an escape here would terminate;
        // fputs is the last resort.
        try {
            admin::fail(oneLine(errorText(std::current_exception(), u"unknown error"_s)));
        } catch (...) {
            std::fputs("tavolin-admin: unknown error\n", stderr);
        }
        return 1;
    }
}

} // namespace

AdminCommand::AdminCommand(const char* name, const char* usage, const char* summary,
                           AdminFunction fn)
{
    // "user add" becomes {"user", "add"}, the words main compares against the leading arguments.
    registry().push_back({QString::fromUtf8(name).split(u' '), QString::fromUtf8(usage),
                          QString::fromUtf8(summary), fn});
}

QString AdminArgs::takeOption(const QString& name, const QString& fallback)
{
    // Only the first occurrence is taken: with "--home a --home b" the value is "a", and the
    // second "--home" later makes rest() report an unknown option.
    const qsizetype i = m_words.indexOf(name);
    if (i < 0)
        return fallback;
    // The option is the last word, with nothing after it to be its value.
    if (i + 1 >= m_words.size()) {
        admin::fail(name + u" needs a value"_s);
        std::exit(2);
    }
    QString value = m_words.at(i + 1);
    m_words.remove(i, 2);
    return value;
}

bool AdminArgs::takeFlag(const QString& name)
{
    // Every occurrence is removed, so a repeated flag counts once.
    return m_words.removeAll(name) > 0;
}

QString AdminArgs::takeHome()
{
    QString home = takeOption(u"--home"_s);
    if (home.isEmpty()) {
        // The same program directory as tavolin's: beside the executable, or the user's own
        // folder when installed.
        const programdir::Choice choice = programdir::choose(programdir::systemInputs());
        if (!choice.error.isEmpty()) {
            admin::fail(choice.error);
            std::exit(1);
        }
        return choice.dir;
    }
    // A relative path is resolved against the current directory; the trailing slash lets callers
    // append file names directly.
    home = QFileInfo(home).absoluteFilePath();
    if (!home.endsWith(u'/'))
        home += u'/';
    return home;
}

QStringList AdminArgs::rest() const
{
    for (const QString& w : m_words) {
        if (w.startsWith("--"_L1)) {
            admin::fail(u"unknown option "_s + w);
            std::exit(2);
        }
    }
    return m_words;
}

namespace admin {

void fail(const QString& text)
{
    QTextStream(stderr) << "tavolin-admin: " << text << "\n";
}

void say(const QString& text)
{
    QTextStream(stdout) << text << "\n";
}

static QString readStdinLine()
{
    QByteArray line;
    int c = 0;
    bool any = false;
    // Reads byte by byte up to a newline or end of input; `any` tells an empty line (empty, not
    // null) from end of input (null).
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.append(char(c));
    }
    if (!any)
        return QString();
    // Drops the carriage return of a CRLF line ending.
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line.constData(), line.size()); // never null once something was read
}

QString readLine(const QString& prompt)
{
    if (isatty(STDIN_FILENO)) {
        QTextStream(stderr) << prompt;
    }
    return readStdinLine();
}

QString readSecret(const QString& prompt)
{
    if (!isatty(STDIN_FILENO))
        return readStdinLine();
    // Flushed so the prompt shows before the read blocks.
    QTextStream(stderr) << prompt << Qt::flush;
    termios old{};
    tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // TCSAFLUSH also discards input that was typed but not yet read; the saved settings are
    // restored right after the line is read.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    QString s = readStdinLine();
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    QTextStream(stderr) << "\n";
    return s;
}

} // namespace admin

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tavolin-admin"_s);
    QStringList words = app.arguments().mid(1);
    // A bare invocation is a usage error (2); an explicit help request exits 0.
    if (words.isEmpty() || words.first() == "--help"_L1 || words.first() == "help"_L1)
        usageExit(words.isEmpty() ? 2 : 0);

    const Entry* best = nullptr;
    for (const Entry& e : registry()) {
        // Of "user" and "user add", the words "user add bob" select "user add"; with names of
        // equal length, the first registered one stays.
        if (words.size() >= e.name.size() && words.mid(0, e.name.size()) == e.name &&
            (!best || e.name.size() > best->name.size()))
            best = &e;
    }
    if (!best) {
        admin::fail(u"unknown command "_s + words.first());
        usageExit(2);
    }
    AdminArgs args(words.mid(best->name.size()));
    return runCommand(*best, args);
}
