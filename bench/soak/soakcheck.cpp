/*
 * Serialises workstation log entries as tab-separated escaped lines and checks a database against
 * those logs. check() copies the log and reads the current token of every customer, page, class,
 * code and parameter row through presentTokens. It settles writes whose answer was lost with
 * settleUnknown, then reports duplicate numbers, logged errors, orphans and broken write chains
 * row by row. checkSnapshot reads the same tables but only requires each row's token to have been
 * written or read by some log entry, without following chains or settling unknown writes.
 */
#include "soakcheck.h"

#include "components/wdef.h"
#include "db/dbengine.h"
#include "db/field.h"
#include "db/table.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>

using namespace Qt::StringLiterals;

namespace soak {

namespace {

// Maps backslash, tab, line feed and carriage return to two-character sequences so a field never
// holds the tab separator or a line break; "a<TAB>b" becomes "a\tb". A literal backslash is
// doubled, so unescape can tell it from an escape.
QString escape(const QString& s)
{
    QString r;
    r.reserve(s.size());
    for (const QChar c : s) {
        if (c == u'\\')
            r += u"\\\\"_s;
        else if (c == u'\t')
            r += u"\\t"_s;
        else if (c == u'\n')
            r += u"\\n"_s;
        else if (c == u'\r')
            r += u"\\r"_s;
        else
            r += c;
    }
    return r;
}

// Inverse of escape. It fails on a trailing lone backslash or an unknown escape such as "\x", and
// on failure `out` keeps what was decoded so far.
bool unescape(const QString& s, QString* out)
{
    out->clear();
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != u'\\') {
            *out += s[i];
            continue;
        }
        // A backslash as the last character has nothing to escape.
        if (++i == s.size())
            return false;
        switch (s[i].unicode()) {
        case u'\\':
            *out += u'\\';
            break;
        case u't':
            *out += u'\t';
            break;
        case u'n':
            *out += u'\n';
            break;
        case u'r':
            *out += u'\r';
            break;
        // escape never produces any other letter after a backslash.
        default:
            return false;
        }
    }
    return true;
}

QString text(const TTable& t, const QString& field)
{
    // Trimmed so that field padding does not keep equal tokens from comparing equal.
    return t.FieldByName(field)->AsString().trimmed();
}

// The present token of every row of `table` by key (key fields without padding, joined by "/").
// `owner`, when given, collects the customer number of each row.
QMap<QString, QString> presentTokens(TDbEng& db, const QString& table, const QStringList& keyFields,
                                     const QString& tokenField,
                                     QMap<QString, QString>* owner = nullptr,
                                     QStringList* duplicates = nullptr)
{
    QMap<QString, QString> tokens;
    TTable t(&db, table);
    t.SetReadOnly(true);
    t.SetIndexFieldNames(keyFields.join(u';'));
    t.SetPageSize(500);
    t.Open();
    // An empty table yields an empty map.
    for (t.First(); !t.IsEmpty() && !t.Eof(); t.Next()) {
        QStringList parts;
        for (const QString& f : keyFields)
            parts << DelSpaces(t.FieldByName(f)->AsString());
        // With key fields AsNo and No holding "12 " and "3", the key is "12/3".
        const QString key = parts.join(u'/');
        // A key seen three times is appended twice, and the last row's token replaces the earlier
        // one in the map.
        if (tokens.contains(key) && duplicates)
            duplicates->append(key);
        tokens.insert(key, text(t, tokenField));
        if (owner)
            owner->insert(key, parts.first());
    }
    t.Close();
    return tokens;
}

// The kinds checked row by row; draws are not rows and are left out.
const QStringList kRowKinds = {u"customer"_s, u"person"_s, u"memo"_s,
                               u"contact"_s,  u"code"_s,   u"param"_s};

bool isPage(const QString& kind)
{
    // These rows also go away when their customer is deleted (see check).
    return kind == "person"_L1 || kind == "memo"_L1 || kind == "contact"_L1;
}

// A write that landed left its token in its row, or a write accepted later read it there; one
// that did not land counts as not accepted. A new page whose number never came back gets the
// number of the row holding its token.
void settleUnknown(QList<Entry>& log, const QMap<QString, QMap<QString, QString>>& present,
                   const QMap<QString, QString>& codes, const QMap<QString, QString>& params)
{
    // Codes and parameters come from their own maps. Any other kind missing from `present` gets a
    // static empty map, so the returned reference stays valid.
    auto rowsOf = [&](const QString& kind) -> const QMap<QString, QString>& {
        static const QMap<QString, QString> none;
        if (kind == "code"_L1)
            return codes;
        if (kind == "param"_L1)
            return params;
        const auto it = present.constFind(kind);
        return it == present.cend() ? none : *it;
    };
    // Tokens read by accepted writes, keyed by kind, a space and the token, so that equal tokens
    // of different kinds stay apart.
    QSet<QString> readByLanded;
    for (const Entry& e : std::as_const(log)) {
        if (e.result == "ok"_L1 && !e.read.isEmpty())
            readByLanded.insert(e.kind + u' ' + e.read);
    }
    // Settling one write adds its read token, which may settle another, so passes repeat until
    // nothing changes. Example: unknown A writes t1, unknown B reads t1 and writes t2, and the row
    // holds t2. In pass one, A is skipped and B settles, adding t1. In pass two, A settles.
    for (bool changed = true; changed;) {
        changed = false;
        for (Entry& e : log) {
            // Deletes carry no token and are settled separately below.
            if (e.result != "unknown"_L1 || e.op == "delete"_L1)
                continue;
            const QMap<QString, QString>& rows = rowsOf(e.kind);
            // key() searches for the row whose token equals the written one and returns an empty
            // string when there is none.
            const QString holder = rows.key(e.written);
            if (holder.isEmpty() && !readByLanded.contains(e.kind + u' ' + e.written))
                continue;
            e.result = u"ok"_s;
            // A key ending in '?' is a new page logged without its number. It takes the holder's
            // key only when the token was found in a row, not when it was settled through a read.
            if (e.key.endsWith(u'?') && !holder.isEmpty())
                e.key = holder;
            if (!e.read.isEmpty())
                readByLanded.insert(e.kind + u' ' + e.read);
            changed = true;
        }
    }
    // The rest stay `unknown`: not accepted, and not refused either (a refused new customer
    // would mean its drawn number was taken).
    for (Entry& e : log) {
        // An unknown delete counts as landed when its row is absent.
        if (e.result == "unknown"_L1 && e.op == "delete"_L1 && !rowsOf(e.kind).contains(e.key))
            e.result = u"ok"_s;
    }
}

} // namespace

QString formatEntry(const Entry& e)
{
    // Seven fields in a fixed order, which parseEntry reads back in the same order.
    return QStringList{escape(e.kind),    escape(e.op),     escape(e.key),    escape(e.read),
                       escape(e.written), escape(e.result), escape(e.message)}
        .join(u'\t');
}

bool parseEntry(const QString& line, Entry* e)
{
    // Splitting on tabs is sound because escape leaves no tab inside a field.
    const QStringList f = line.split(u'\t');
    if (f.size() != 7)
        return false;
    QString* targets[] = {&e->kind,    &e->op,     &e->key,    &e->read,
                          &e->written, &e->result, &e->message};
    for (int i = 0; i < 7; ++i) {
        if (!unescape(f[i], targets[i]))
            return false;
    }
    static const QStringList results = {u"ok"_s, u"refused"_s, u"error"_s, u"unknown"_s};
    // An entry needs a kind and one of the four results; op and the other fields may be empty.
    return !e->kind.isEmpty() && results.contains(e->result);
}

bool readLog(const QString& fileName, QList<Entry>* entries, QString* error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = u"cannot read %1: %2"_s.arg(fileName, f.errorString());
        return false;
    }
    // Blank lines are counted too, so reported numbers match the file's lines.
    int lineNo = 0;
    while (!f.atEnd()) {
        ++lineNo;
        QByteArray raw = f.readLine();
        if (raw.endsWith('\n'))
            raw.chop(1);
        if (raw.isEmpty())
            continue;
        Entry e;
        if (!parseEntry(QString::fromUtf8(raw), &e)) {
            *error = u"%1:%2: not a log entry"_s.arg(fileName).arg(lineNo);
            // Stops at the first broken line; entries parsed before it remain appended.
            return false;
        }
        entries->append(e);
    }
    return true;
}

QString kindName(Violation::Kind kind)
{
    switch (kind) {
    case Violation::Kind::DuplicateNumber:
        return u"duplicate number"_s;
    case Violation::Kind::LostUpdate:
        return u"lost update"_s;
    case Violation::Kind::Orphan:
        return u"orphan"_s;
    case Violation::Kind::Error:
        return u"error"_s;
    }
    // Reached only for a value outside the enumerators.
    return {};
}

QList<Violation> check(TDbEng& db, const QList<Entry>& given)
{
    // A copy, because settleUnknown rewrites results and keys.
    QList<Entry> log = given;
    QList<Violation> found;
    auto report = [&](Violation::Kind kind, const QString& text) { found.append({kind, text}); };

    // The rows as they stand.
    QStringList duplicateCustomers;
    QMap<QString, QMap<QString, QString>> present;
    present[u"customer"_s] = presentTokens(db, u"ASIAKAS"_s, {u"AsNo"_s}, u"Huomioitavaa1"_s,
                                           nullptr, &duplicateCustomers);
    QMap<QString, QString> personOwner;
    QMap<QString, QString> memoOwner;
    QMap<QString, QString> classOwner;
    present[u"person"_s] =
        presentTokens(db, u"ASIYHTHE"_s, {u"No"_s, u"YHNo"_s}, u"Teksti1"_s, &personOwner);
    present[u"memo"_s] =
        presentTokens(db, u"ASIMUIST"_s, {u"AsNo"_s, u"No"_s}, u"Muistio"_s, &memoOwner);
    present[u"contact"_s] = presentTokens(db, u"ASIYHTEYS"_s, {u"AsNo"_s, u"No"_s}, u"Muistio"_s);
    // Class rows are read only for their owners; their token map is discarded.
    presentTokens(db, u"ASLUOKKA"_s, {u"Asno"_s, u"Luokka01"_s, u"Luokka02"_s}, u"Luokka02"_s,
                  &classOwner);
    QMap<QString, QString> codes = presentTokens(db, u"LUOKAT01"_s, {u"Koodi"_s}, u"Selite"_s);
    QMap<QString, QString> params = presentTokens(db, u"PARAM"_s, {u"Avain"_s}, u"ArvoStr"_s);

    // Writes whose answer was lost: what the database holds tells whether each landed.
    settleUnknown(log, present, codes, params);

    // No two customers with one number: in the table, in the draws, in the new customers.
    for (const QString& no : std::as_const(duplicateCustomers))
        report(Violation::Kind::DuplicateNumber, u"customer %1 is stored twice"_s.arg(no));
    QHash<QString, int> draws;
    QHash<QString, int> creates;
    for (const Entry& e : log) {
        // The report fires exactly at the second draw, so a number drawn three times is reported
        // once.
        if (e.kind == "draw"_L1 && e.result == "ok"_L1 && ++draws[e.key] == 2)
            report(Violation::Kind::DuplicateNumber,
                   u"customer number %1 was drawn twice"_s.arg(e.key));
        if (e.kind == "customer"_L1 && e.op == "create"_L1 &&
            (e.result == "ok"_L1 || e.result == "refused"_L1)) {
            // A refused create means the drawn number was already stored.
            if (e.result == "refused"_L1)
                report(Violation::Kind::DuplicateNumber,
                       u"the drawn number %1 was taken already"_s.arg(e.key));
            else if (++creates[e.key] == 2)
                report(Violation::Kind::DuplicateNumber,
                       u"two new customers under number %1"_s.arg(e.key));
        }
    }

    // Only the errors the workstations were told to expect.
    for (const Entry& e : log) {
        // Every logged error is reported.
        if (e.result == "error"_L1)
            report(Violation::Kind::Error, u"%1 %2 %3: %4"_s.arg(e.kind, e.op, e.key, e.message));
    }

    // Orphans: classes, memo pages and contact persons whose customer is gone. The contact log
    // outlives its customer on purpose.
    const QMap<QString, QString>& customers = present[u"customer"_s];
    // An owner value that is not a present customer key makes the row an orphan.
    auto orphans = [&](const QMap<QString, QString>& owners, const QString& what) {
        for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
            if (!customers.contains(it.value()))
                report(Violation::Kind::Orphan,
                       u"%1 %2 without its customer"_s.arg(what, it.key()));
        }
    };
    orphans(classOwner, u"class"_s);
    orphans(memoOwner, u"memo page"_s);
    orphans(personOwner, u"contact person"_s);

    // The chains of accepted writes, row by row.
    QMap<QString, QMap<QString, QList<const Entry*>>> byRow;
    // Accepted customer deletes by number, later added to the delete count of that customer's
    // pages.
    QHash<QString, int> deletedCustomers;
    for (const Entry& e : log) {
        if (!kRowKinds.contains(e.kind))
            continue;
        // Entries of every result are kept in log order; the loops below filter them.
        byRow[e.kind][e.key].append(&e);
        if (e.kind == "customer"_L1 && e.op == "delete"_L1 && e.result == "ok"_L1)
            ++deletedCustomers[e.key];
    }
    for (const QString& kind : kRowKinds) {
        QMap<QString, QString> rows;
        // Only code and parameter rows that the log names are taken, so untouched rows are never
        // checked.
        if (kind == "code"_L1 || kind == "param"_L1) {
            const QMap<QString, QString>& all = kind == "code"_L1 ? codes : params;
            for (auto it = byRow[kind].cbegin(); it != byRow[kind].cend(); ++it) {
                if (all.contains(it.key()))
                    rows.insert(it.key(), all.value(it.key()));
            }
        } else {
            rows = present[kind];
        }
        // The union of stored and logged keys: a logged row that is now gone and a stored row with
        // no log entry are both checked.
        QSet<QString> keys(rows.keyBegin(), rows.keyEnd());
        for (auto it = byRow[kind].cbegin(); it != byRow[kind].cend(); ++it)
            keys.insert(it.key());
        for (const QString& key : std::as_const(keys)) {
            const QString row = kind + u' ' + key;
            QSet<QString> written;
            QHash<QString, int> readers;
            int deletes = 0;
            const QList<const Entry*> entries = byRow[kind].value(key);
            // Tallies the accepted non-delete writes: the tokens they left and how many read each
            // token.
            for (const Entry* e : entries) {
                if (e->result != "ok"_L1)
                    continue;
                if (e->op == "delete"_L1) {
                    ++deletes;
                    continue;
                }
                written.insert(e->written);
                if (!e->read.isEmpty())
                    ++readers[e->read];
            }
            if (isPage(kind))
                deletes += deletedCustomers.value(key.section(u'/', 0, 0));
            for (const Entry* e : entries) {
                // Each accepted read must be a token some accepted write of this row left, or the
                // chain is broken.
                if (e->result == "ok"_L1 && e->op != "delete"_L1 && !e->read.isEmpty() &&
                    !written.contains(e->read))
                    report(Violation::Kind::LostUpdate,
                           u"%1: the accepted write %2 read %3, which no accepted write left"_s.arg(
                               row, e->written, e->read));
            }
            // A save of a row deleted meanwhile brings it back from the state it loaded: each
            // delete lets one more write start from a token another write read already.
            int forks = 0;
            // Extra readers per token: readers {t1: 3, t2: 1} give 2 forks.
            for (auto r = readers.cbegin(); r != readers.cend(); ++r)
                forks += r.value() - 1;
            // The condition does not change inside the loop, so either every token with several
            // readers is reported or none is. With 2 forks, one delete reports t1, and two deletes
            // report nothing.
            for (auto r = readers.cbegin(); r != readers.cend() && forks > deletes; ++r) {
                if (r.value() > 1)
                    report(
                        Violation::Kind::LostUpdate,
                        u"%1: %2 accepted writes read %3"_s.arg(row).arg(r.value()).arg(r.key()));
            }
            const bool exists = rows.contains(key);
            const QString now = rows.value(key);
            // A stored token must be one an accepted write left, and no accepted write may have
            // read it, since the chain has to end there.
            if (exists) {
                if (!written.contains(now))
                    report(Violation::Kind::LostUpdate,
                           u"%1 holds \"%2\", which no accepted write wrote"_s.arg(row, now));
                else if (readers.contains(now))
                    report(Violation::Kind::LostUpdate,
                           u"%1 holds %2, which an accepted write followed"_s.arg(row, now));
            }
            // Once a delete hit the row, a chain may end anywhere, so lost writes are not looked
            // for.
            if (deletes > 0)
                continue;
            for (const QString& token : std::as_const(written)) {
                // Each accepted token must be read by a later accepted write or be the one the row
                // holds now.
                if (!readers.contains(token) && !(exists && token == now))
                    report(Violation::Kind::LostUpdate,
                           u"%1: the accepted write %2 is lost"_s.arg(row, token));
            }
        }
    }
    return found;
}

QList<Violation> checkSnapshot(TDbEng& db, const QList<Entry>& log)
{
    QList<Violation> found;
    auto report = [&](Violation::Kind kind, const QString& text) { found.append({kind, text}); };
    QStringList duplicateCustomers;
    QMap<QString, QString> classOwner;
    QMap<QString, QString> memoOwner;
    QMap<QString, QString> personOwner;
    QMap<QString, QMap<QString, QString>> present;
    present[u"customer"_s] = presentTokens(db, u"ASIAKAS"_s, {u"AsNo"_s}, u"Huomioitavaa1"_s,
                                           nullptr, &duplicateCustomers);
    present[u"person"_s] =
        presentTokens(db, u"ASIYHTHE"_s, {u"No"_s, u"YHNo"_s}, u"Teksti1"_s, &personOwner);
    present[u"memo"_s] =
        presentTokens(db, u"ASIMUIST"_s, {u"AsNo"_s, u"No"_s}, u"Muistio"_s, &memoOwner);
    present[u"contact"_s] = presentTokens(db, u"ASIYHTEYS"_s, {u"AsNo"_s, u"No"_s}, u"Muistio"_s);
    presentTokens(db, u"ASLUOKKA"_s, {u"Asno"_s, u"Luokka01"_s, u"Luokka02"_s}, u"Luokka02"_s,
                  &classOwner);
    // Unlike check, codes and parameters go into `present`, so the loop below covers them.
    present[u"code"_s] = presentTokens(db, u"LUOKAT01"_s, {u"Koodi"_s}, u"Selite"_s);
    present[u"param"_s] = presentTokens(db, u"PARAM"_s, {u"Avain"_s}, u"ArvoStr"_s);

    for (const QString& no : std::as_const(duplicateCustomers))
        report(Violation::Kind::DuplicateNumber, u"customer %1 is stored twice"_s.arg(no));
    const QMap<QString, QString>& customers = present[u"customer"_s];
    auto orphans = [&](const QMap<QString, QString>& owners, const QString& what) {
        for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
            if (!customers.contains(it.value()))
                report(Violation::Kind::Orphan,
                       u"%1 %2 without its customer"_s.arg(what, it.key()));
        }
    };
    orphans(classOwner, u"class"_s);
    orphans(memoOwner, u"memo page"_s);
    orphans(personOwner, u"contact person"_s);

    // The states each row was seen in: written by a save that was not refused (one in flight
    // when the copy was read may have ended either way), or read when a workstation loaded it.
    QHash<QString, QSet<QString>> seen;
    for (const Entry& e : log) {
        if (!kRowKinds.contains(e.kind))
            continue;
        const QString row = e.kind + u' ' + e.key;
        // Unknown and error writes count as seen too, since they may have landed before the copy
        // was read.
        if (e.result != "refused"_L1 && e.op != "delete"_L1)
            seen[row].insert(e.written);
        if (!e.read.isEmpty())
            seen[row].insert(e.read);
    }
    for (const QString& kind : kRowKinds) {
        const QMap<QString, QString>& rows = present[kind];
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            const QString row = kind + u' ' + it.key();
            // Code and parameter rows the workstations never touched are not theirs to check.
            if ((kind == "code"_L1 || kind == "param"_L1) && !seen.contains(row))
                continue;
            // value() gives an empty set for a row the log never names.
            if (!seen.value(row).contains(it.value()))
                report(
                    Violation::Kind::LostUpdate,
                    u"%1 holds \"%2\", which no workstation wrote or read"_s.arg(row, it.value()));
        }
    }
    return found;
}

} // namespace soak
