/*
 * Validates and stores the users that the admin tool creates in KAYTTAJA. checkUserId and
 * checkPassword return a reason text, or a null text when the value is acceptable, so a caller can
 * refuse bad input before it opens the database. askPassword reads the secret through
 * admin::readSecret and confirms it only on a terminal. storeUser inserts the user or updates an
 * existing one with the encrypted password. hasUsers looks for the table and for at least one row
 * with plain SQL, so it does not depend on the table object's column layout.
 */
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

using namespace Qt::StringLiterals;

namespace adminuser {

QString checkUserId(const QString& userId)
{
    if (userId.isEmpty())
        return u"the user id is empty"_s;
    // The limit counts UTF-16 code units: an id of 26 characters is refused against MaxUserId 25.
    if (userId.size() > MaxUserId)
        return u"the user id is longer than %1 characters"_s.arg(MaxUserId);
    // "~" separates the user id from the password in the shared login record.
    for (const QChar c : userId) {
        // Other_Control covers characters such as tab, newline and carriage return.
        if (c == u'~' || c.category() == QChar::Other_Control)
            return u"the user id may not hold \"~\" or a control character"_s;
    }
    // A null text means no objection, and callers test it with isEmpty.
    return QString();
}

QString checkPassword(const QString& password)
{
    if (password.isEmpty())
        return u"the password is empty"_s;
    if (password.size() > MaxPassword)
        return u"the password is longer than %1 characters"_s.arg(MaxPassword);
    if (!fitsWindows1252(password))
        return u"the password holds a character outside Windows-1252"_s;
    // The shared login record splits at "~": such a password could never log in silently.
    if (password.contains(u'~'))
        return u"the password may not hold \"~\""_s;
    return QString();
}

QString askPassword(QString* error)
{
    QString password = admin::readSecret(u"Password: "_s);
    // Only a null result counts as missing, while an empty line is returned as an empty password.
    if (password.isNull()) {
        *error = u"no password given"_s;
        return QString();
    }
    // When standard input is a pipe or a file, one line is read and no confirmation is asked, so
    // scripts can feed the password.
    if (isatty(STDIN_FILENO)) {
        const QString again = admin::readSecret(u"Password again: "_s);
        if (again != password) {
            *error = u"the passwords differ"_s;
            return QString();
        }
    }
    return password;
}

void storeUser(TDbEng& db, const QString& userId, const QString& name, const QString& password,
               bool admin, const QByteArray& passphrase)
{
    const QString stored = u"z#"_s + EncryptPassword(password, passphrase);
    TTable users(&db, u"KAYTTAJA"_s);
    users.SetIndexFieldNames(u"Tunnus"_s);
    users.Open();
    // The lookup uses the Tunnus index. A found id is edited in place, so fields not set below
    // keep their values, and a new id gets the id itself as its first name.
    if (users.FindKey({userId})) {
        users.Edit();
    } else {
        users.Append();
        users.FieldByName(u"Tunnus"_s)->SetAsString(userId);
        users.FieldByName(u"Nimi"_s)->SetAsString(userId);
    }
    // Only a null name keeps the current one; an empty but non-null name overwrites it with an
    // empty text.
    if (!name.isNull())
        users.FieldByName(u"Nimi"_s)->SetAsString(name);
    users.FieldByName(u"Salasana"_s)->SetAsString(stored);
    users.FieldByName(u"Admin"_s)->SetAsBoolean(admin);
    // The rights level is reset to 0 on every store, and that includes replacing an existing user.
    users.FieldByName(u"Oikeus"_s)->SetAsInteger(0);
    users.Post();
    users.Close();
}

bool hasUsers(TDbEng& db)
{
    const QString table = schema::findTable(u"KAYTTAJA"_s)->name;
    const QStringList existing = db.Database().tables();
    bool found = false;
    for (const QString& t : existing)
        found = found || t.compare(table, Qt::CaseInsensitive) == 0;
    if (!found)
        return false;
    // Asked before an upgrade, so the table may still lack columns the table object expects.
    QSqlQuery q(db.Database());
    if (!q.exec(u"SELECT 1 FROM %1 LIMIT 1"_s.arg(table)))
        throw EDatabaseError(EDatabaseError::General, q.lastError().text());
    // next() is true exactly when the SELECT returned a row.
    return q.next();
}

} // namespace adminuser
