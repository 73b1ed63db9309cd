#pragma once

#include <QString>
#include <QStringList>

class TDbEng;

// The customer search index, kept by the database itself so that rows other programs write are
// found as well as ours. Three texts are indexed per customer (ASIAKAS row):
//
//   text    the searched fields folded as UpperCaseFin folds, trimmed, one blank between fields
//   starts  each field as \x01 field \x03 with \x02 before every word start (the field's start
//           and after a blank, '-', '.' or '@'): "\x02W" finds W at a word start, "\x01\x02W\x03"
//           a whole field
//   phones  each of PuhNo and MatkaPuh as \x01 digits \x03, blanks, dashes, '+', '(', ')', '/',
//           '.' dropped and then a leading +358 or one leading 0
//
// SQLite: an FTS5 table with the trigram tokenizer (case kept: the texts are folded already),
// filled by triggers on ASIAKAS. Its rowid puts the rows in name order, so that a search reads
// a match class in that order and stops at the page: the name's key (NameTable) shifted above
// the customer row's rowid (RowBits). Keys only rise with the folded name; names may share a
// key when the gap between two names has run out, and the search sorts such a tie exactly. A
// customer row whose rowid does not fit RowBits goes in below zero (a rowid r above the bits
// as -r, a negative one as itself) and is sorted by the search among its class. PostgreSQL: a table
// of the same name keyed by AsNo, filled by a trigger on ASIAKAS through SQL functions, with
// pg_trgm GIN indexes on its three texts, a copy of the name order's columns (AsNimi_Fold,
// AsNimi) with a btree index, and a GIN-indexed array of 32-bit digests of every whole field
// and whole number as the texts mark them; rebuilt rows are written in name order. The extension
// may be missing when the connecting role may not create it, and the search then scans that
// table. Both engines compute the texts in SQL from the raw columns, never from our twin
// columns. The table is no part of the catalog: only the search reads it.
namespace searchindex {

// The FTS5 table (SQLite).
inline const QString FtsTable = QStringLiteral("ASIAKAS_HAKU");
// SQLite: the folded names in use, each with its key and its count of customers; a name goes
// with its last customer.
inline const QString NameTable = QStringLiteral("ASIAKAS_HAKU_NIMET");
// SQLite: the bits of the index rowid that hold the customer row's rowid.
constexpr int RowBits = 27;
constexpr qint64 RowMask = (qint64(1) << RowBits) - 1;
// SQLite: the name order's folded name of the column `column` (AsNimi as UpperCaseFin folds
// it), computed in SQL so that rows of other programs, whose twin may be missing or folded
// otherwise, order alike.
QString sqliteNameFold(const QString& column);
// The searched columns of ASIAKAS, in the order they go into the text.
QStringList searchedColumns();

// The statement the database administrator runs when the connecting role may not.
inline const QString ExtensionStatement = QStringLiteral("CREATE EXTENSION pg_trgm;");

// Creates what is missing: on SQLite the table, its triggers and its rows for the customers
// already there (the table is rebuilt when it holds a different number of rows); on PostgreSQL
// the extension when the role may, the functions, the table (built again when it is of an
// older shape or holds a different number of rows) and the indexes. Idempotent; raises
// EDatabaseError on anything but a refused extension.
void ensure(TDbEng& db);

// Drops the triggers (and on PostgreSQL the trigram indexes) inside the caller's transaction, so
// that a bulk load into ASIAKAS does not pay them per row; ensure() afterwards puts them back and
// indexes the loaded rows in one statement.
void suspend(TDbEng& db);

// PostgreSQL: whether the trigram indexes are in place (always true on SQLite once ensured).
bool indexed(TDbEng& db);

// PostgreSQL: the function calls computing the three texts of the ASIAKAS row aliased `alias`.
QString pgText(const QString& alias);
QString pgStarts(const QString& alias);
QString pgPhones(const QString& alias);

// The same folding, word-start marking and phone digits in C++, for query words.
QString markStarts(const QString& folded);
QString phoneDigits(const QString& raw);

} // namespace searchindex
