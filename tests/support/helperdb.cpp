/*
 * Builds and reads the command line shared by a test and the helpers it starts. connectionArgs
 * writes six connection fields in the order that open reads them back from arguments[1] to
 * arguments[6]. ownArgs checks the count and returns what follows, and waitForStart syncs a helper
 * with its starter over standard output and input.
 */
#include "helperdb.h"

#include <QFileInfo>

#include <cstdio>

namespace helperdb {

namespace {

// Where the helper's own arguments start: after the program name and the connection's six.
constexpr qsizetype OwnFirst = 7;

} // namespace

QStringList connectionArgs(const FamilySettings& settings)
{
    return {QString::number(int(settings.engine)), settings.serverName, settings.serverAddress,
            QString::number(settings.port),        settings.alias,      settings.dbUser};
}

std::optional<QStringList> ownArgs(const QStringList& arguments, const QStringList& ownNames)
{
    // Example: with two own names, exactly nine arguments are accepted: the program, six
    // connection fields and two own arguments.
    if (arguments.size() != OwnFirst + ownNames.size()) {
        const QString program =
            arguments.isEmpty() ? QString() : QFileInfo(arguments[0]).fileName();
        QTextStream(stderr) << "usage: " << program
                            << " ENGINE SERVERNAME SERVERADDRESS PORT ALIAS DBUSER "
                            << ownNames.join(u' ') << '\n';
        return std::nullopt;
    }
    return arguments.mid(OwnFirst);
}

std::unique_ptr<TDbEng> open(const QStringList& arguments)
{
    FamilySettings s;
    // The list is indexed unchecked, so ownArgs must have accepted it first for indices 1 to 6 to
    // exist.
    s.engine = static_cast<ConnectionKind>(arguments[1].toInt());
    s.serverName = arguments[2];
    s.serverAddress = arguments[3];
    s.port = arguments[4].toInt();
    s.alias = arguments[5];
    s.dbUser = arguments[6];
    auto db = std::make_unique<TDbEng>();
    db->SetSettings(s);
    db->Configure(s.engine, s.alias);
    db->Open();
    return db;
}

bool waitForStart(QTextStream& out)
{
    out << "ready\n" << Qt::flush;
    char line[16];
    // Any line counts as the start signal, and a long one is read only up to 15 characters. Only
    // end of input or a read error returns false.
    return std::fgets(line, sizeof line, stdin) != nullptr;
}

} // namespace helperdb
