#pragma once

// PARAM rows as fixtures and as evidence, read and written with plain SQL so the code under test
// is not used to check itself.
#include "db/dbengine.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace paramrows {

struct Stored
{
    bool exists = false;
    QVariant number; // invalid when NULL
    QString text;
};

// Adds a row; a null `number` is stored as NULL.
[[nodiscard]] inline bool put(TDbEng* db, const QString& key, const QVariant& number,
                              const QString& text = QString())
{
    QSqlQuery q(db->Database());
    q.prepare(QStringLiteral("INSERT INTO PARAM (Avain, ArvoInt32, ArvoStr) VALUES (?, ?, ?)"));
    q.addBindValue(key);
    q.addBindValue(number.isNull() ? QVariant(QMetaType::fromType<int>()) : number);
    q.addBindValue(text.isNull() ? QStringLiteral("") : text);
    if (!q.exec())
        qWarning("%s", qPrintable(q.lastError().text()));
    return q.lastError().type() == QSqlError::NoError;
}

// Sets the number of an existing row, as another workstation would.
[[nodiscard]] inline bool setNumber(TDbEng* db, const QString& key, int number)
{
    QSqlQuery q(db->Database());
    q.prepare(QStringLiteral("UPDATE PARAM SET ArvoInt32 = ? WHERE Avain = ?"));
    q.addBindValue(number);
    q.addBindValue(key);
    return q.exec() && q.numRowsAffected() == 1;
}

// Sets the text of an existing row, as another workstation would.
[[nodiscard]] inline bool setText(TDbEng* db, const QString& key, const QString& text)
{
    QSqlQuery q(db->Database());
    q.prepare(QStringLiteral("UPDATE PARAM SET ArvoStr = ? WHERE Avain = ?"));
    q.addBindValue(text);
    q.addBindValue(key);
    return q.exec() && q.numRowsAffected() == 1;
}

inline Stored stored(TDbEng* db, const QString& key)
{
    QSqlQuery q(db->Database());
    q.prepare(QStringLiteral("SELECT ArvoInt32, ArvoStr FROM PARAM WHERE Avain = ?"));
    q.addBindValue(key);
    if (!q.exec())
        qFatal("%s", qPrintable(q.lastError().text()));
    Stored s;
    if (q.next()) {
        s.exists = true;
        s.number = q.value(0).isNull() ? QVariant() : QVariant(q.value(0).toInt());
        s.text = q.value(1).toString();
    }
    return s;
}

} // namespace paramrows
