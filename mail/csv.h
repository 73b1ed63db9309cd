#pragma once

#include "mail/mailstore.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;
class TDbEng;

// Spreadsheet files: fields separated by ";" (as Finnish spreadsheets write them; "," is also
// read), quoted with '"' where a field holds the separator, a quote or a line break, a quote in
// a quoted field doubled. Files are read as UTF-8 with or without a byte-order mark, or as
// Windows-1252 when they are not valid UTF-8; they are written as UTF-8 with a byte-order mark,
// so spreadsheets show ä and ö, with CR LF line ends.
namespace csv {

struct Record
{
    int line = 0; // the file line the record starts on (1 = the first)
    QStringList fields;
};

QString decode(const QByteArray& bytes);
// As decode(), but a file that starts with a UTF-8 byte-order mark and then is not valid UTF-8
// is refused (false, the reason and its line in *error) rather than read with replacement
// characters: the mark says the file meant to be UTF-8, and guessing would change its text.
bool decode(const QByteArray& bytes, QString* text, QString* error);
// The records of the text; empty lines are skipped. The separator is the one of ";" and ","
// the first line holds more of outside quotes (";" on a tie). False, with the reason and its
// line in *error, for a quote left open.
bool parse(const QString& text, QList<Record>* out, QString* error);
// One field as it is written: quoted when needed.
QString quote(const QString& field);
// The byte-order mark a written file starts with, and one record (CR LF ended) in UTF-8.
QByteArray bom();
QByteArray line(const QStringList& fields);

// A spreadsheet runs a text cell that starts with "=", "+", "-", "@", a tab or a carriage
// return as a formula. Such a cell is written with an apostrophe before it, unless it is made of
// digits, blanks and "+-()" only (a phone number such as "+358 40 123 4567"). A cell already
// starting with apostrophes before such a character gets one more, so that reading it back
// (which takes away one apostrophe exactly where one was put) gives the text again.
QString guardFormula(const QString& cell);
QString unguardFormula(const QString& cell);

} // namespace csv

// Address lists to and from files with the columns "Sähköposti;Nimi".
namespace listcsv {

struct BadLine
{
    int line = 0;
    QString text; // the address as it was in the file
    QString reason;
};

// The largest file an import reads: the whole file is read and parsed at once, on the window's
// thread too.
constexpr qint64 MaxImportMegabytes = 20;
constexpr qint64 MaxImportBytes = MaxImportMegabytes * 1024 * 1024;

// Reads a file to import whole. TooLarge (nothing read) past MaxImportBytes; CannotRead with
// *error.
enum class FileRead
{
    Ok,
    CannotRead,
    TooLarge
};
FileRead readFile(const QString& path, QByteArray* bytes, QString* error);

struct Import
{
    QList<MailListMember> members; // the good lines, in file order
    QList<BadLine> bad;
    QString error; // the file cannot be read at all (no header, a quote left open)
};

// Reads a list file for list `list`: addresses failing the address check, without "@", longer
// than the field or repeated (in the file, or already in the list when it is appended to) are
// bad lines. Raises EDatabaseError.
Import read(TDbEng* db, const QString& list, const QByteArray& bytes, bool replace);
struct Stored
{
    QStringList lists;    // the lists written: `list`, or its parts "list 1" .. "list k"
    QStringList existing; // parts that exist already: nothing was written
};
// Appends `members` to the list, or replaces the list by them, in one transaction. A list that
// would hold more than `maxCount` (0: no limit) goes into parts "list 1" .. "list k" of at most
// that many each, as the list builder saves them, the list's own rows moved into them; when a
// part's name is taken by a list already, nothing is written. Only rows of `list` are replaced.
Stored store(TDbEng* db, const QString& list, const QList<MailListMember>& members, bool replace,
             int maxCount = 0);
// "line 4: x@y: it holds no \"@\"" lines.
QStringList report(const QList<BadLine>& bad);

// The whole list written to `out`, page by page; how many members.
int exportList(TDbEng* db, const QString& list, QIODevice* out);
// Every customer written to `out`, page by page: one column per field of ASIAKAS with the field
// names as headers; decimals with a comma, dates as yyyy-MM-dd. How many customers.
int exportCustomers(TDbEng* db, QIODevice* out);

} // namespace listcsv
