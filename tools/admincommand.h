#pragma once

#include <QString>
#include <QStringList>

// The subcommands of tavolin-admin register themselves here, each from its own file:
//
//   static int runInit(AdminArgs& args);
//   static const AdminCommand reg("init", "init [--home DIR]", "create or upgrade the schema",
//   runInit);
//
// A command name may have several words ("user add"); the longest match wins. A command
// returns its exit code; whatever it throws (EDatabaseError, SmtpException, anything) ends it
// with one line on standard error and exit code 1, so it catches only what it handles itself.
class AdminArgs
{
public:
    explicit AdminArgs(QStringList words) : m_words(std::move(words)) {}

    // Removes "--name VALUE" from the words; the value, or `fallback` when absent.
    // Exits with a usage error when the option has no value.
    QString takeOption(const QString& name, const QString& fallback = QString());
    // Removes "--name" from the words; true when it was there.
    bool takeFlag(const QString& name);
    // The program directory: "--home DIR" or the executable's directory; always ends with "/".
    QString takeHome();
    // What is left once the command has taken its options: the positional words.
    // Exits with a usage error when an unknown "--option" remains.
    QStringList rest() const;

private:
    QStringList m_words;
};

using AdminFunction = int (*)(AdminArgs& args);

class AdminCommand
{
public:
    AdminCommand(const char* name, const char* usage, const char* summary, AdminFunction fn);
};

namespace admin {

// One line on standard error, "tavolin-admin: " + text.
void fail(const QString& text);
// One line on standard output.
void say(const QString& text);
// A secret from the terminal without echo (prompt on standard error), or one line of standard
// input when it is not a terminal. Null when the input ended.
QString readSecret(const QString& prompt);
// A plain line from standard input (prompt on standard error when it is a terminal). Null at end.
QString readLine(const QString& prompt);

} // namespace admin
