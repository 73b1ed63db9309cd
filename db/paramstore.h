#pragma once

#include <QString>

#include <optional>

class AppContext;
class TDbEng;

// The family parameters in table PARAM: one row per key (`Avain`, up to 10 characters) with a
// number (`ArvoInt32`, may be null) and a text (`ArvoStr`, up to 80 characters). Every key is cut
// to its first 10 characters before use. The reads go through a TTable on the index "Avain" and
// change nothing; drawing a number is one atomic statement, so two workstations never draw the
// same one. Failures raise EDatabaseError.
//
// Windows call them with their AppContext (`ReadParamInt(context(), "AsiNo", true)`); tools and
// tests with the connection module itself.

// The number of `key` as decimal text (a null number reads as 0); with `increment` the stored
// number is first increased by one and the new number returned. The empty text when the key has
// no row; no row is ever created. A counter already at the largest 32-bit number raises
// EDatabaseError (InvalidValue) and stays as it is.
QString ReadParamInt(TDbEng& db, const QString& key, bool increment);
QString ReadParamInt(const AppContext& context, const QString& key, bool increment);

// The text of `key`; empty when the key has no row.
QString ReadParamStr(TDbEng& db, const QString& key);
QString ReadParamStr(const AppContext& context, const QString& key);

// Both values of `key`: the text, and the number as decimal text (empty when the number is
// null). Both empty when the key has no row. Either pointer may be null.
void ReadParam(TDbEng& db, const QString& key, QString* text, QString* number);
void ReadParam(const AppContext& context, const QString& key, QString* text, QString* number);

// Stores `number` under `key`. An existing row gets the number, and the text when one is given
// (its text stays otherwise). A missing row is added with the number and the text, or the
// description when no text is given. Through the index "IdxAvain", as the parameter editor does.
void WriteParam(TDbEng& db, const QString& key, int number,
                const std::optional<QString>& text = std::nullopt,
                const std::optional<QString>& description = std::nullopt);
void WriteParam(const AppContext& context, const QString& key, int number,
                const std::optional<QString>& text = std::nullopt,
                const std::optional<QString>& description = std::nullopt);

// One PARAM row as read in a single look-up: whether it exists, its number (absent when null)
// and its text. ReadParam cannot tell a missing row from one with a null number and no text.
// Every read of this store goes through it.
struct StoredParam
{
    bool found = false;
    std::optional<int> number;
    QString text;
};
StoredParam readParamRow(TDbEng& db, const QString& key);
StoredParam readParamRow(const AppContext& context, const QString& key);

// The stored form of a key: its first 10 characters.
QString ParamKey(const QString& key);
