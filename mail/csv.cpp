/*
 * Reads and writes semicolon-separated spreadsheet files and moves mailing lists between them and
 * the EMAILOS table. On reading, decode turns bytes into text, parse splits it into records
 * carrying their file lines, and read() turns the records after the header into checked members
 * and bad lines, which store() then writes in one transaction. On writing, a file starts with
 * bom() and each record goes through line(), text cells through guardFormula, whose apostrophe
 * read() takes away again through unguardFormula.
 */
#include "mail/csv.h"

#include "mail/listbuild.h"

#include "components/cp1252.h"
#include "components/wdef.h"
#include "db/bulkinsert.h"
#include "db/dbengine.h"
#include "db/field.h"
#include "db/table.h"
#include "db/transaction.h"
#include "mail/suppression.h"
#include "smtp/smtpaddress.h"

#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace csv {

QString decode(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        // Only the file's own mark goes: a U+FEFF after it is the first field's text.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                      QStringDecoder::Flag::ConvertInitialBom);
        return utf8(QByteArrayView(bytes).sliced(3));
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    // Any invalid sequence anywhere sends the whole file to Windows-1252, so one file is never
    // decoded half in each encoding.
    if (!utf8.hasError())
        return text;
    return cp1252::decode(bytes);
}

bool decode(const QByteArray& bytes, QString* text, QString* error)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        // A multi-byte sequence never holds a line feed, so each line checks alone.
        int lineNo = 1;
        for (qsizetype start = 3; start < bytes.size(); ++lineNo) {
            qsizetype end = bytes.indexOf('\n', start);
            if (end < 0)
                end = bytes.size();
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            (void)QString(utf8(QByteArrayView(bytes).sliced(start, end - start)));
            if (utf8.hasError()) {
                *error = u"line %1: the file starts with a UTF-8 byte-order mark but is not "
                         "valid UTF-8"_s.arg(lineNo);
                return false;
            }
            // When the line ran to the end, end is the size and start passes it; a final line feed
            // likewise ends the loop with no empty line to check.
            start = end + 1;
        }
    }
    *text = decode(bytes);
    return true;
}

namespace {

bool isFormulaStart(QChar c)
{
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

bool isPhoneLike(const QString& cell)
{
    return std::all_of(cell.begin(), cell.end(), [](QChar c) {
        return c.isDigit() || c == u' ' || c == u'+' || c == u'-' || c == u'(' || c == u')';
    });
}

// Whether the cell starts with apostrophes (none or more) and then a formula character.
bool startsGuardable(const QString& cell)
{
    qsizetype i = 0;
    while (i < cell.size() && cell.at(i) == u'\'')
        ++i;
    // Worked: "''=x" skips two apostrophes and finds "=", so true; "'abc" finds "a", so false.
    return i < cell.size() && isFormulaStart(cell.at(i));
}

QChar separatorOf(const QString& text)
{
    int semicolons = 0;
    int commas = 0;
    bool quoted = false;
    // Every quote flips the state, so a doubled quote inside a quoted field flips twice and stays
    // quoted; only the first record is counted, even where it spans lines inside quotes.
    for (QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\n' || c == u'\r'))
            break;
        else if (!quoted && c == u';')
            ++semicolons;
        else if (!quoted && c == u',')
            ++commas;
    }
    // Worked: "a;b,c" holds one of each, a tie, so ";"; in "x;y" in quotes, then ",z", the
    // semicolon is quoted, so ",".
    return commas > semicolons ? u',' : u';';
}

} // namespace

bool parse(const QString& text, QList<Record>* out, QString* error)
{
    out->clear();
    const QChar sep = separatorOf(text);
    int line = 1;
    Record rec;
    rec.line = 1;
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    int quoteLine = 0;
    auto endRecord = [&] {
        rec.fields << field;
        // One empty unquoted field is a blank line and is dropped; a quoted empty field alone, as
        // line() writes it, is kept as a record of one empty field.
        if (!(rec.fields.size() == 1 && rec.fields.first().isEmpty() && !wasQuoted))
            out->append(rec);
        rec = Record();
        field.clear();
        wasQuoted = false;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
                continue;
            }
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') {
                // A line break inside a field is kept as the file wrote it.
                field += u"\r\n"_s;
                ++i;
                ++line;
                continue;
            }
            if (c == u'\n' || c == u'\r')
                ++line;
            field += c;
            continue;
        }
        // A quote opens a quoted field only at the field's start; anywhere else it is an ordinary
        // character.
        if (c == u'"' && field.isEmpty()) {
            quoted = true;
            wasQuoted = true;
            quoteLine = line;
        } else if (c == sep) {
            rec.fields << field;
            field.clear();
        } else if (c == u'\r' || c == u'\n') {
            // CR LF is one line end; a lone CR or LF also ends the record.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            endRecord();
            ++line;
            // The next record starts on the line after the break, however many lines quoted fields
            // before it spanned.
            rec.line = line;
        } else {
            field += c;
        }
    }
    if (quoted) {
        *error = u"line %1: a quoted field is not closed"_s.arg(quoteLine);
        return false;
    }
    // A last record without a line end; when the text ends in a line break, everything is empty
    // here and no record is added.
    if (!field.isEmpty() || !rec.fields.isEmpty() || wasQuoted)
        endRecord();
    return true;
}

QString quote(const QString& field)
{
    static const QString special = u";,\"\r\n"_s;
    bool needs = false;
    for (QChar c : field)
        needs = needs || special.contains(c);
    if (!needs && !field.startsWith(u' ') && !field.endsWith(u' '))
        return field;
    // Worked: the field a"b is written as "a""b"; a field with a leading or trailing blank is
    // quoted though it holds nothing special.
    return u'"' + QString(field).replace(u"\""_s, u"\"\""_s) + u'"';
}

QString guardFormula(const QString& cell)
{
    // Worked: "=SUM(A1)" becomes "'=SUM(A1)"; "+358 40 123" and "-5" are phone-like and stay;
    // "'+358" holds an apostrophe, is not phone-like, and becomes "''+358".
    if (!startsGuardable(cell) || isPhoneLike(cell))
        return cell;
    return u'\'' + cell;
}

QString unguardFormula(const QString& cell)
{
    // Takes one apostrophe only where guardFormula could have put one: "''+358" reads as "'+358",
    // while "'abc" keeps its apostrophe.
    if (cell.startsWith(u'\'') && startsGuardable(cell))
        return cell.mid(1);
    return cell;
}

QByteArray bom()
{
    return QByteArrayLiteral("\xEF\xBB\xBF");
}

QByteArray line(const QStringList& fields)
{
    // A lone empty field would make an empty line, which reading skips.
    if (fields.size() == 1 && fields.first().isEmpty())
        return QByteArrayLiteral("\"\"\r\n");
    QStringList quoted;
    for (const QString& f : fields)
        quoted << quote(f);
    return (quoted.join(u';') + u"\r\n"_s).toUtf8();
}

} // namespace csv

namespace listcsv {

namespace {

bool isAddressHeader(const QString& h)
{
    const QString s = h.trimmed().toCaseFolded();
    return s == u"sähköposti"_s || s == u"email"_s || s == u"e-mail"_s;
}

bool isNameHeader(const QString& h)
{
    const QString s = h.trimmed().toCaseFolded();
    return s == u"nimi"_s || s == u"name"_s;
}

} // namespace

FileRead readFile(const QString& path, QByteArray* bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return FileRead::CannotRead;
    }
    // Read one byte past the limit: a pipe or a growing file has no size to trust beforehand.
    if (file.size() > MaxImportBytes)
        return FileRead::TooLarge;
    *bytes = file.read(MaxImportBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return FileRead::CannotRead;
    }
    // A source that reported a smaller size but delivered 20971521 bytes is refused here, and what
    // was read is dropped.
    if (bytes->size() > MaxImportBytes) {
        bytes->clear();
        return FileRead::TooLarge;
    }
    return FileRead::Ok;
}

Import read(TDbEng* db, const QString& list, const QByteArray& bytes, bool replace)
{
    Import im;
    if (bytes.size() > MaxImportBytes) {
        im.error = u"the file is larger than %1 MB"_s.arg(MaxImportMegabytes);
        return im;
    }
    QList<csv::Record> records;
    QString text;
    if (!csv::decode(bytes, &text, &im.error) || !csv::parse(text, &records, &im.error))
        return im;
    if (records.isEmpty()) {
        im.error = u"the file is empty"_s;
        return im;
    }
    const QStringList& header = records.first().fields;
    int addressCol = -1;
    int nameCol = -1;
    // The first matching column wins for each; a column taken as the address is not tried as the
    // name.
    for (int i = 0; i < header.size(); ++i) {
        if (addressCol < 0 && isAddressHeader(header.at(i)))
            addressCol = i;
        else if (nameCol < 0 && isNameHeader(header.at(i)))
            nameCol = i;
    }
    if (addressCol < 0) {
        im.error = u"line 1: the header has no column \"Sähköposti\" (or \"email\")"_s;
        return im;
    }
    // Addresses already in the list, when it is appended to.
    QHash<QString, int> seen; // case-folded address -> line (0: in the list)
    // On replace the current rows are not loaded, so only repeats within the file count.
    if (!replace) {
        TTable t(db, u"EMAILOS"_s);
        t.SetReadOnly(true);
        t.SetIndexFieldNames(u"eMRyhma;eMail"_s);
        t.SetPageSize(500);
        t.Open();
        t.SetRange({list}, {list});
        for (t.First(); !t.Eof(); t.Next())
            seen.insert(t.FieldByName(u"eMail"_s)->AsString().toCaseFolded(), 0);
        t.Close();
    }
    QList<int> memberLines; // the file line of each member
    // Record 0 is the header. A row shorter than the address column gives an empty value, hence
    // "no address".
    for (qsizetype r = 1; r < records.size(); ++r) {
        const csv::Record& rec = records.at(r);
        // The apostrophe an export put before a formula character goes again.
        const QString text = csv::unguardFormula(rec.fields.value(addressCol).trimmed());
        const QString name =
            nameCol >= 0 ? csv::unguardFormula(rec.fields.value(nameCol).trimmed()) : QString();
        auto bad = [&](const QString& reason) { im.bad.append({rec.line, text, reason}); };
        if (text.isEmpty()) {
            bad(u"no address"_s);
            continue;
        }
        const AddressCheck check = checkAddress(text, AddressRole::Recipient);
        if (!check.ok()) {
            bad(check.problem);
            continue;
        }
        if (!check.address.contains(u'@')) {
            bad(u"it holds no \"@\""_s);
            continue;
        }
        if (!readsBackAlone(check.address)) {
            bad(u"it holds a blank or starts with a quote"_s);
            continue;
        }
        if (check.address.size() > mailstore::AddressLength) {
            bad(u"longer than %1 characters"_s.arg(mailstore::AddressLength));
            continue;
        }
        const QString key = check.address.toCaseFolded();
        const auto it = seen.constFind(key);
        if (it != seen.constEnd()) {
            bad(it.value() == 0 ? u"already in the list"_s
                                : u"repeated (first on line %1)"_s.arg(it.value()));
            continue;
        }
        seen.insert(key, rec.line);
        im.members.append({name.left(mailstore::NameLength), check.address});
        // memberLines stays parallel to im.members, index for index, so a suppressed member is
        // reported on its file line.
        memberLines.append(rec.line);
    }
    // The suppression list in one pass at the end: a few statements for any length of file.
    QStringList addresses;
    for (const MailListMember& m : std::as_const(im.members))
        addresses.append(m.address);
    const QHash<QString, QString> suppressed = suppression::suppressed(*db, addresses, true);
    if (!suppressed.isEmpty()) {
        QList<MailListMember> kept;
        for (qsizetype i = 0; i < im.members.size(); ++i) {
            const MailListMember& m = im.members.at(i);
            if (const auto it = suppressed.constFind(m.address); it != suppressed.cend())
                im.bad.append({memberLines.at(i), m.address,
                               u"on the suppression list (%1)"_s.arg(it.value())});
            else
                kept.append(m);
        }
        im.members = kept;
        // Suppressed entries were appended after the others, so sorting by line puts every bad
        // line back in file order; a line has at most one entry.
        std::stable_sort(im.bad.begin(), im.bad.end(),
                         [](const BadLine& a, const BadLine& b) { return a.line < b.line; });
    }
    return im;
}

Stored store(TDbEng* db, const QString& list, const QList<MailListMember>& members, bool replace,
             int maxCount)
{
    TDbTransaction tx(*db);
    TTable t(db, u"EMAILOS"_s);
    t.SetIndexFieldNames(u"eMRyhma;eMail"_s);
    t.Open();
    t.SetRange({list}, {list});
    // The list as it will be: what it keeps, then the file's addresses.
    QList<MailListMember> all;
    // On append the list's current rows come first, so the parts fill with them before the file's
    // members; a blank customer number becomes an empty string.
    if (!replace) {
        for (t.First(); !t.Eof(); t.Next())
            all.append({t.FieldByName(u"eMNimi"_s)->AsString(),
                        t.FieldByName(u"eMail"_s)->AsString(),
                        t.FieldByName(u"AsNo"_s)->AsString().trimmed().isEmpty()
                            ? QString()
                            : t.FieldByName(u"AsNo"_s)->AsString()});
    }
    all.append(members);
    // Worked: maxCount 1000 and 2500 rows in all give three names ending in 1, 2 and 3; maxCount
    // 0, or at most 1000 rows, gives one name.
    const QStringList names = listbuild::listNamesFor(list, int(all.size()), maxCount);
    Stored out;
    if (names.size() > 1) {
        // Too long for one list: parts as the builder makes them, never over a list of that
        // name already there.
        out.existing = listbuild::existingLists(db, names);
        // Nothing has been deleted or inserted yet; the caller gets the clashing names.
        if (!out.existing.isEmpty()) {
            t.Close();
            return out;
        }
    }
    // Only this list's rows go: every other list stays as it was.
    if (replace || names.size() > 1) {
        while (!t.IsEmpty()) {
            t.First();
            t.Delete();
        }
    }
    t.Close();
    TBulkInsert rows(*db, u"EMAILOS"_s);
    // With one list only `members` are inserted: on append the old rows were never deleted, on
    // replace they are gone.
    if (names.size() == 1) {
        for (const MailListMember& m : members)
            rows.Add({list, m.address, m.name});
    } else {
        for (qsizetype i = 0; i < all.size(); ++i) {
            const MailListMember& m = all.at(i);
            // Worked: with maxCount 1000, row 2499 goes to part 2499 / 1000 = 2, the third name;
            // qMin keeps the index within the names.
            rows.Add(
                {names.at(qMin(i / maxCount, names.size() - 1)), m.address, m.name, m.customer});
        }
    }
    rows.Flush();
    tx.Commit();
    out.lists = names.size() == 1 ? QStringList{list} : names;
    return out;
}

QStringList report(const QList<BadLine>& bad)
{
    QStringList out;
    for (const BadLine& b : bad)
        out << u"line %1: %2: %3"_s.arg(b.line).arg(printableAddress(b.text), b.reason);
    return out;
}

int exportList(TDbEng* db, const QString& list, QIODevice* out)
{
    // The header is written even for a list without rows, which then returns 0; its column names
    // are the ones read() looks for.
    out->write(csv::bom());
    out->write(csv::line({u"Sähköposti"_s, u"Nimi"_s}));
    TTable t(db, u"EMAILOS"_s);
    t.SetReadOnly(true);
    t.SetIndexFieldNames(u"eMRyhma;eMail"_s);
    t.SetPageSize(500);
    t.Open();
    t.SetRange({list}, {list});
    int count = 0;
    for (t.First(); !t.Eof(); t.Next(), ++count)
        out->write(csv::line({csv::guardFormula(t.FieldByName(u"eMail"_s)->AsString()),
                              csv::guardFormula(t.FieldByName(u"eMNimi"_s)->AsString())}));
    return count;
}

int exportCustomers(TDbEng* db, QIODevice* out)
{
    TTable t(db, u"ASIAKAS"_s);
    t.SetReadOnly(true);
    t.SetIndexFieldNames(u"AsNo"_s);
    t.SetPageSize(500);
    t.Open();
    QStringList header;
    for (int i = 0; i < t.FieldCount(); ++i)
        header << t.Fields(i)->FieldName();
    out->write(csv::bom());
    out->write(csv::line(header));
    int count = 0;
    for (t.First(); !t.Eof(); t.Next(), ++count) {
        QStringList row;
        for (int i = 0; i < t.FieldCount(); ++i) {
            const TField* f = t.Fields(i);
            if (f->IsNull()) {
                row << QString();
                continue;
            }
            switch (f->DataType()) {
            case schema::FieldType::Float:
                // Worked: 12.5 gives 12,5, which quote() then writes within quotes since it holds
                // a comma.
                row << QString::number(f->AsFloat(), 'g', 15).replace(u'.', u',');
                break;
            case schema::FieldType::Date:
                row << f->AsDate().toString(Qt::ISODate);
                break;
            case schema::FieldType::DateTime:
                row << f->AsDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
                break;
            default:
                // Customer numbers as the user sees them, not right-aligned.
                row << (f->FieldName() == u"AsNo"_s || f->FieldName() == u"AsLasNo"_s
                            ? StripAsNo(f->AsString())
                            : csv::guardFormula(f->AsString()));
            }
        }
        out->write(csv::line(row));
    }
    return count;
}

} // namespace listcsv
