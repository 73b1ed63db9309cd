#pragma once
// The soak's account of what each workstation did, and the check of a database against it.
//
// Every write a workstation tries is one line of its log: which row (kind and key), the token
// it read from the row's free-text field when it loaded the row (empty for a new row), the token
// it wrote there, and how it ended. Tokens are unique over the whole run, so the accepted writes
// of one row must form chains: each accepted write reads the token of an accepted write of the
// same row (or starts from an empty row), no token is read by two accepted writes (two saves on
// one loaded state: one of them overwrote the other unseen), and the chain ends at the token the
// row holds now. A chain may end elsewhere only where the row was deleted (its own delete, or for
// a page its customer's), since a delete is not a compare-and-write. A save of a row deleted
// meanwhile inserts it again from the state it loaded, so each delete lets one more accepted write
// start from a token another one read. A write whose answer was lost (the connection broke under
// it) is logged `unknown` and counts as accepted exactly when the database shows it landed: its
// row holds its token, or an accepted write read it.

#include <QList>
#include <QString>
#include <QStringList>

class TDbEng;

namespace soak {

// What a line is about; the key is the row's key without padding.
//   draw      a customer number drawn from the counter (key: the number)
//   customer  ASIAKAS, token in Huomioitavaa1 (key: customer number)
//   person    ASIYHTHE, token in Teksti1 (key: customer number "/" person number)
//   memo      ASIMUIST, token in Muistio (key: customer number "/" page number)
//   contact   ASIYHTEYS, token in Muistio (key: customer number "/" entry number)
//   code      LUOKAT01, token in Selite (key: code)
//   param     PARAM, token in ArvoStr (key: parameter key)
struct Entry
{
    QString kind;
    QString op; // create, edit, delete, draw
    QString key;
    QString read;
    QString written;
    QString result; // ok, refused (changed elsewhere or gone), error, unknown (answer lost)
    QString message = {};
    friend bool operator==(const Entry&, const Entry&) = default;
};

// One line of a log (tabs, line feeds and backslashes escaped) and back. False for a line that
// is no entry.
QString formatEntry(const Entry& entry);
bool parseEntry(const QString& line, Entry* entry);
// Every entry of a log file; false and `error` set when the file cannot be read or a line is
// broken.
bool readLog(const QString& fileName, QList<Entry>* entries, QString* error);

struct Violation
{
    enum class Kind
    {
        DuplicateNumber,
        LostUpdate,
        Orphan,
        Error,
    };
    Kind kind;
    QString text;
};
QString kindName(Violation::Kind kind);

// Checks the database against the logs of all workstations. Customer and page rows are checked
// all (the soak starts from an empty register), code and parameter rows those the logs name.
// Failures to read raise EDatabaseError.
QList<Violation> check(TDbEng& db, const QList<Entry>& log);

// Checks a copy taken while the workstations wrote (a backup restored): no customer stored twice,
// no class, memo page or contact person without its customer, and every row holds a state some
// workstation wrote to it or read from it. The chains are not followed: the copy ends where the
// backup read it, the logs go on to the end of the run.
QList<Violation> checkSnapshot(TDbEng& db, const QList<Entry>& log);

} // namespace soak
