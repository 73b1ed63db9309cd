#pragma once

#include "customers/customersearch.h"

#include <QVariantList>

#include <functional>

class TDbEng;

// What the engines' searches share: the query's terms and the SQL pieces built from them.
namespace customersearch {

// The three texts the index keeps of a row.
enum class Column
{
    Text,
    Starts,
    Phones
};

struct Terms
{
    QStringList indexed; // words of MinChars or more: ranked, found through the index
    QStringList plain;   // shorter words: must occur, do not rank
    QString digits;      // a phone-shaped query's digits, or empty
};

bool phoneShaped(const QString& query);
Terms termsOf(const QString& query);

// A test that one index column holds a text, as the caller's engine writes it.
using Contains = std::function<QString(Column, const QString&)>;

// The rows whose weakest word is of `level` or better; empty when the query has nothing the
// level can use.
QString atLeast(const Terms& t, int level, const Contains& contains);
// The rows of exactly `level` (and not better).
QString levelOnly(const Terms& t, int level, const Contains& contains);
// " AND ..." for the short words, or empty.
QString plainFilter(const Terms& t, const Contains& contains);

QString likePattern(const QString& text);

// The result columns (ASIAKAS as a) and the order of rows within a class.
const QString& columns();
const QString& order();

// Runs `sql` with `binds` and the rows still wanted bound last; appends the rows it returns.
// Returns the eighth column of the last row (a candidate count, where the query has one).
qint64 fetch(TDbEng& db, const QString& sql, const QVariantList& binds,
             TCustomerSearch::Match match, int limit, TCustomerSearch::Result& result);

void findSqlite(TDbEng& db, const Terms& t, int limit, int walkAbove,
                TCustomerSearch::Result& result);
void findPostgres(TDbEng& db, const Terms& t, int limit, int walkAbove,
                  TCustomerSearch::Result& result);

} // namespace customersearch
