#pragma once

#include <QByteArray>
#include <QString>

class TDbEng;

// Users set up from tavolin-admin (init's first administrator, user add).
namespace adminuser {

constexpr int MaxUserId = 25;   // KAYTTAJA.Tunnus
constexpr int MaxPassword = 10; // longer stored forms would not fit Salasana (25)
constexpr int MaxName = 35;     // KAYTTAJA.Nimi

// Why the user id cannot be stored, or an empty text when it can.
QString checkUserId(const QString& userId);
// Why the password cannot be stored, or an empty text when it can.
QString checkPassword(const QString& password);

// A password from the terminal without echo, asked twice there; one line of standard input
// otherwise. Sets *error and returns a null text when none was given or the two differ.
QString askPassword(QString* error);

// Adds the user or replaces the one with the same id: `name` (a null text keeps an existing
// user's name; a new user then gets the id as name), the password in its stored form
// "z#" + EncryptPassword, the administrator flag, rights level 0. Raises EDatabaseError.
void storeUser(TDbEng& db, const QString& userId, const QString& name, const QString& password,
               bool admin, const QByteArray& passphrase);

// True when the database has the table KAYTTAJA with at least one row.
bool hasUsers(TDbEng& db);

} // namespace adminuser
