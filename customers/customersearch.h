#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TDbEng;

// Finding a customer by anything a caller says: every word of the query must occur somewhere
// in the number, name, contact person, street lines, post office, e-mail, phone or mobile
// (folded as UpperCaseFin folds, so å, ä and ö stay letters of their own), in any order, at any
// place of a word. A query made of digits and phone punctuation also matches a phone or mobile
// by its digits alone (blanks, dashes and a leading +358 or 0 ignored).
//
// Order: a row's match class is that of its weakest word (a whole field, then a word start,
// then inside a word; a phone match ranks the same way on the digits), then the name, then the
// number. On SQLite the index is kept in name order and every class is read only as far as
// the page needs; on PostgreSQL a class of fewer than 20,000 rows is gathered through the index
// and sorted, a larger one read in name order only as far as the page needs. No candidate cap
// applies and the first page holds exactly the best rows.
//
// Words of one or two characters cannot use the trigram index: they must occur but do not
// rank; a phone-shaped query leaves them to the digits. The query is always bound (LIKE
// patterns escaped, FTS phrases quoted), so any character is searched for as itself.
// Widget-free: the main window's search field, the lookup's search mode and
// `tavolin-admin customers find` all use it. Raises EDatabaseError.
class TCustomerSearch
{
public:
    static constexpr int MinChars = 3;  // shorter queries show a hint instead
    static constexpr int PageRows = 30; // rows of one result page
    static constexpr int PauseMs = 150; // after the last key, before the search runs

    enum class Match
    {
        WholeField = 0,
        WordStart = 1,
        InsideWord = 2,
    };

    struct Row
    {
        QString asNo; // without the stored padding
        QString name;
        QString phone;
        QString mobile;
        QString email;
        QString street;
        QString postOffice;
        Match match = Match::InsideWord;
    };

    struct Result
    {
        QList<Row> rows;
        // The index is missing (PostgreSQL without pg_trgm): the rows came from a scan.
        bool scanned = false;
    };

    explicit TCustomerSearch(TDbEng& db);

    // Too short to search (fewer than MinChars characters besides blanks).
    static bool tooShort(const QString& query);
    // The folded words of a query.
    static QStringList words(const QString& query);
    // Where the query's words occur in `text` (start, length), folded alike; for showing them.
    static QList<QPair<int, int>> matchedParts(const QString& text, const QString& query);

    // At most `limit` rows, best first; empty for a query that is too short.
    Result find(const QString& query, int limit = PageRows);

    // Test hook (PostgreSQL): the first look at the name order reads at most `rows` rows and a
    // class of at least `rows` candidates is walked in name order, so a small fixture exercises
    // those ways too. SQLite reads every class in name order and needs no bound.
    void setWalkAboveForTests(int rows) { m_walkAbove = rows; }

private:
    TDbEng& m_db;
    int m_walkAbove;
    int m_indexed = -1; // unknown until the first search
};
