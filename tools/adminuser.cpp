#include "adminuser.h"

#include "admincommand.h"

#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/table.h"
#include "login/passwordcipher.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <unistd.h>

namespace adminuser {

QString checkUserId(const QString& userId)
{
    if (userId.isEmpty())
        return QStringLiteral("the user id is empty");
    if (userId.size() > MaxUserId)
        return QStringLiteral("the user id is longer than %1 characters").arg(MaxUserId);
    // "~" separates the user id from the password in the shared login record.
    for (const QChar c : userId) {
        if (c == QLatin1Char('~') || c.category() == QChar::Other_Control)
            return QStringLiteral("the user id may not hold \"~\" or a control character");
    }
    return QString();
}

QString checkPassword(const QString& password)
{
    if (password.isEmpty())
        return QStringLiteral("the password is empty");
    if (password.size() > MaxPassword)
        return QStringLiteral("the password is longer than %1 characters").arg(MaxPassword);
    if (!fitsWindows1252(password))
        return QStringLiteral("the password holds a character outside Windows-1252");
    // The shared login record splits at "~": such a password could never log in silently.
    if (password.contains(QLatin1Char('~')))
        return QStringLiteral("the password may not hold \"~\"");
    return QString();
}

QString askPassword(QString* error)
{
    const QString password = admin::readSecret(QStringLiteral("Password: "));
    if (password.isNull()) {
        *error = QStringLiteral("no password given");
        return QString();
    }
    if (isatty(STDIN_FILENO)) {
        const QString again = admin::readSecret(QStringLiteral("Password again: "));
        if (again != password) {
            *error = QStringLiteral("the passwords differ");
            return QString();
        }
    }
    return password;
}

void storeUser(TDbEng& db, const QString& userId, const QString& name, const QString& password,
               bool admin, const QByteArray& passphrase)
{
    const QString stored = QStringLiteral("z#") + EncryptPassword(password, passphrase);
    TTable users(&db, QStringLiteral("KAYTTAJA"));
    users.SetIndexFieldNames(QStringLiteral("Tunnus"));
    users.Open();
    if (users.FindKey({userId})) {
        users.Edit();
    } else {
        users.Append();
        users.FieldByName(QStringLiteral("Tunnus"))->SetAsString(userId);
        users.FieldByName(QStringLiteral("Nimi"))->SetAsString(userId);
    }
    if (!name.isNull())
        users.FieldByName(QStringLiteral("Nimi"))->SetAsString(name);
    users.FieldByName(QStringLiteral("Salasana"))->SetAsString(stored);
    users.FieldByName(QStringLiteral("Admin"))->SetAsBoolean(admin);
    users.FieldByName(QStringLiteral("Oikeus"))->SetAsInteger(0);
    users.Post();
    users.Close();
}

bool hasUsers(TDbEng& db)
{
    const QString table = schema::findTable(QStringLiteral("KAYTTAJA"))->name;
    const QStringList existing = db.Database().tables();
    bool found = false;
    for (const QString& t : existing)
        found = found || t.compare(table, Qt::CaseInsensitive) == 0;
    if (!found)
        return false;
    // Asked before an upgrade, so the table may still lack columns the table object expects.
    QSqlQuery q(db.Database());
    if (!q.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(table)))
        throw EDatabaseError(EDatabaseError::General, q.lastError().text());
    return q.next();
}

} // namespace adminuser
