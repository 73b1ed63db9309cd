// Spreadsheet files and list import. Any bytes: either a clear error or records that, written
// back by the writer and read again, are the same fields. Importing them into a list: every
// line after the header is either a member or a bad line with its reason; members are unique,
// pass the address check and fit their fields, and none is already in the list.
#include "config/familysettings.h"
#include "db/dbengine.h"
#include "db/schema.h"
#include "fuzzinput.h"
#include "mail/csv.h"
#include "mail/mailstore.h"
#include "smtp/smtpaddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

TDbEng* g_db = nullptr;
const QString kList = u"FUZZ"_s;
const QString kExisting = u"Vanha@Example.fi"_s;

QString fieldsText(const QList<csv::Record>& records)
{
    QStringList out;
    for (const csv::Record& r : records)
        out << u"%1:["_s.arg(r.line) + r.fields.join(u"|"_s) + u']';
    return out.join(u' ');
}

void checkRoundTrip(const QByteArray& bytes)
{
    QList<csv::Record> records;
    QString error;
    if (!csv::parse(csv::decode(bytes), &records, &error)) {
        FUZZ_CHECK(!error.isEmpty(), shown(bytes));
        return;
    }
    FUZZ_CHECK(error.isEmpty(), shown(bytes));
    int lastLine = 0;
    for (const csv::Record& r : records) {
        FUZZ_CHECK(r.line > lastLine && !r.fields.isEmpty(), shown(bytes));
        lastLine = r.line;
    }

    QByteArray written = csv::bom();
    for (const csv::Record& r : records)
        written += csv::line(r.fields);
    QList<csv::Record> again;
    FUZZ_CHECK(csv::parse(csv::decode(written), &again, &error), shown(bytes) + u' ' + error);
    FUZZ_CHECK(again.size() == records.size(),
               shown(bytes) + u" read "_s + fieldsText(records) + u" again "_s + fieldsText(again));
    for (qsizetype i = 0; i < records.size(); ++i)
        FUZZ_CHECK(again.at(i).fields == records.at(i).fields,
                   shown(bytes) + u" read "_s + fieldsText(records) + u" again "_s +
                       fieldsText(again));
}

void checkImport(const QByteArray& bytes)
{
    const listcsv::Import im = listcsv::read(g_db, kList, bytes, false);
    QList<csv::Record> records;
    QString error;
    const bool parsed = csv::parse(csv::decode(bytes), &records, &error);
    if (!im.error.isEmpty()) {
        FUZZ_CHECK(im.members.isEmpty() && im.bad.isEmpty(), shown(bytes));
        return;
    }
    FUZZ_CHECK(parsed && !records.isEmpty(), shown(bytes));
    // Nothing is lost: each line after the header is a member or a bad line.
    FUZZ_CHECK(im.members.size() + im.bad.size() == records.size() - 1,
               shown(bytes) + u" members %1 bad %2 records %3"_s.arg(im.members.size())
                                  .arg(im.bad.size())
                                  .arg(records.size()));
    QSet<QString> seen{kExisting.toCaseFolded()};
    for (const MailListMember& m : im.members) {
        const AddressCheck check = checkAddress(m.address, AddressRole::Recipient);
        FUZZ_CHECK(check.ok() && check.address == m.address, shown(bytes) + u" address \""_s +
                                                                 m.address + u"\" reads as \""_s +
                                                                 check.address + u'"');
        FUZZ_CHECK(m.address.contains(u'@'), shown(bytes));
        FUZZ_CHECK(m.address.size() <= mailstore::AddressLength, shown(bytes));
        FUZZ_CHECK(m.name.size() <= mailstore::NameLength, shown(bytes));
        FUZZ_CHECK(!seen.contains(m.address.toCaseFolded()), shown(bytes) + u' ' + m.address);
        seen.insert(m.address.toCaseFolded());
    }
    for (const listcsv::BadLine& b : im.bad)
        FUZZ_CHECK(b.line > 1 && !b.reason.isEmpty(), shown(bytes));
    FUZZ_CHECK(listcsv::report(im.bad).size() == im.bad.size(), shown(bytes));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    const QString base = QDir(u"/dev/shm"_s).exists() ? u"/dev/shm"_s : QDir::tempPath();
    static QTemporaryDir dir(base + u"/tavolin-fuzz-csv-XXXXXX"_s);
    if (!dir.isValid())
        std::abort();
    FamilySettings s;
    s.programDir = dir.path() + u'/';
    s.alias = u"FUZZDB"_s;
    s.engine = ConnectionKind::Com;
    s.serverName = s.programDir + u"data"_s;
    // Never destroyed: at exit Qt's own connection registry may be gone before it.
    TDbEng& db = *new TDbEng;
    try {
        db.SetSettings(s);
        db.Configure(s.engine, s.alias);
        db.CreateDatabase();
        db.Open();
        schema::createSchema(db);
        listcsv::store(&db, kList, {{u"Vanha"_s, kExisting}}, true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "database: %s\n", e.what());
        std::abort();
    }
    g_db = &db;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkRoundTrip(bytes);
    checkImport(bytes);
    return 0;
}
