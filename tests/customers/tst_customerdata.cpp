// Test tables are written with plain literals.

#include "components/wdef.h"
#include "customers/customerdata.h"
#include "db/dberror.h"
#include "testdb.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// One customer's data on both engines: the export holds every table's rows of the customer and
// none of a similar customer's; the erasure leaves nothing of them readable anywhere, keeps the
// visit counts, suppresses the address, and is one transaction.

namespace {

// Customer numbers in the padded form PadAsNo gives, which is how the AsNo columns are filled and
// queried here.
const QString kFirst = PadAsNo(u"1001"_s);
const QString kSecond = PadAsNo(u"1002"_s);
// Mixed case. fill also stores this address lower- and upper-cased, so the counts below hold only
// if addresses are matched without regard to case.
const QString kFirstAddress = u"MV1960@Example.fi"_s;
// The first customer's card, used on three of the five visit rows.
const QString kFirstCard = u"A100100100100101"_s;

// What must not be readable of the first customer after the erasure; the address only when no
// one else holds it.
QStringList tracesOfFirst(bool withAddress)
{
    // Name, first name, street, phone in two spellings, the contact persons' surname and the card.
    // None of these appears in the second customer's rows.
    QStringList t = {u"Virtanen Matti"_s, u"Matti"_s,      u"Kuusitie 7"_s, u"040 1112223"_s,
                     u"0501112223"_s,     u"Mehiläinen"_s, kFirstCard};
    // With a shared address the second customer still holds it, so finding it is not a trace.
    if (withAddress)
        t << kFirstAddress;
    return t;
}

// One erasure scenario. refusedBefore defaults to true, so most rows start with a clear-text
// refusal.
struct EraseCase
{
    bool shared;               // the second customer holds the first one's address too
    bool suppress;             // the erasure puts the address on the suppression list
    bool refusedBefore = true; // the suppression list holds the address in clear already
};

} // namespace

Q_DECLARE_METATYPE(EraseCase)

class TstCustomerData : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void exportHoldsTheCustomersRowsOnly_data();
    void exportHoldsTheCustomersRowsOnly();
    void exportWritesJsonAndPageForTheOwnerOnly();
    void erasureLeavesNoTrace_data();
    void erasureLeavesNoTrace();
    void erasureKeepsVisitCountsUnderAMarker();
    void failureHalfWayLeavesEverything();
    void roleThatMayNotUpdateVisitsErasesNothing();
    void mailHistoryFromTheLedger();

private:
    void fill(bool shared, bool refusedBefore = true);
    void insert(const QString& table, const QVariantMap& values);
    int count(const QString& sql, const QVariantList& binds = {});
    QStringList tableNames();
    // Every row of every table, as text, sorted: what a failed erasure must leave.
    QStringList snapshot();
    // The tables, columns and file bytes holding one of `terms` (without regard to case).
    QStringList findTraces(const QStringList& terms);

    // Created in init and dropped in cleanup, so each function and data row works on its own
    // database.
    std::unique_ptr<TestDb> m_db;
};

void TstCustomerData::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
}

void TstCustomerData::cleanup()
{
    m_db.reset();
}

// Builds an INSERT with one ? per value. A QVariantMap keeps its keys sorted, so keys() and the
// value loop below follow the same order.
void TstCustomerData::insert(const QString& table, const QVariantMap& values)
{
    QStringList marks;
    for (int i = 0; i < values.size(); ++i)
        marks << u"?"_s;
    QSqlQuery q(m_db->engine()->Database());
    const QString sql = u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(table, values.keys().join(u", "_s),
                                                                 marks.join(u", "_s));
    QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
    for (const QVariant& v : values)
        q.addBindValue(v);
    // The SQL is appended to the driver error, so a failing fixture row shows which table and
    // columns it was.
    QVERIFY2(q.exec(), qPrintable(q.lastError().text() + u" "_s + sql));
}

// Returns the first column of the first row. A failed query or an empty result aborts the run.
int TstCustomerData::count(const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(m_db->engine()->Database());
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return q.value(0).toInt();
}

// Two customers of the same surname; the first with everything a customer can have.
void TstCustomerData::fill(bool shared, bool refusedBefore)
{
    // SQLite only: a full-text table fed by triggers holds copies of the name and street. The
    // erasure must clear these too, though no code here writes to that table directly.
    if (!m_db->isPostgres()) {
        // A search index over the register, as a text-search table kept by triggers.
        for (const QString& sql :
             {u"CREATE VIRTUAL TABLE ASIAKASHAKU USING fts5(AsNo UNINDEXED, AsNimi, KatuOsoite1)"_s,
              u"CREATE TRIGGER asiakashaku_ai AFTER INSERT ON ASIAKAS BEGIN INSERT INTO "
              "ASIAKASHAKU (AsNo, AsNimi, KatuOsoite1) VALUES (new.AsNo, new.AsNimi, "
              "new.KatuOsoite1); END"_s,
              u"CREATE TRIGGER asiakashaku_ad AFTER DELETE ON ASIAKAS BEGIN DELETE FROM "
              "ASIAKASHAKU WHERE AsNo = old.AsNo; END"_s})
            QVERIFY2(m_db->exec(sql), qPrintable(m_db->error()));
    }
    // When shared, the second customer's address differs from the first's only in case.
    const QString secondAddress = shared ? kFirstAddress.toLower() : u"liisa.v@example.fi"_s;
    insert(u"ASIRYHMA"_s, {{u"Koodi"_s, u"AS"_s}, {u"Selite"_s, u"Kanta-asiakas"_s}});
    insert(u"ASIRYHMA"_s, {{u"Koodi"_s, u"YR"_s}, {u"Selite"_s, u"Yritys"_s}});
    insert(u"LUOKAT01"_s,
           {{u"Koodi"_s, u"HAR"_s}, {u"Selite"_s, u"Harrastus"_s}, {u"Monivalinta"_s, true}});
    // Two class contents under HAR: the first customer uses GOLF and the second TENN, which the
    // first customer's export must not include.
    for (const auto& [code, text] : {std::pair{u"GOLF"_s, u"Golf"_s}, {u"TENN"_s, u"Tennis"_s}})
        insert(u"LUOKAT02"_s, {{u"Luokka01"_s, u"HAR"_s}, {u"Koodi"_s, code}, {u"Selite"_s, text}});
    // Both customers go into ASIAKAS and into ZNetAsi with the same columns, so each table needs
    // its own erasure.
    for (const QString& table : {u"ASIAKAS"_s, u"ZNetAsi"_s}) {
        insert(table, {{u"AsNo"_s, kFirst},
                       {u"AsRyhma"_s, u"AS"_s},
                       {u"AsNimi"_s, u"Virtanen Matti"_s},
                       {u"KatuOsoite1"_s, u"Kuusitie 7"_s},
                       {u"PostiNo"_s, u"00100"_s},
                       {u"PostiToimiPaikka"_s, u"Helsinki"_s},
                       {u"PuhNo"_s, u"040 1112223"_s},
                       {u"MatkaPuh"_s, u"0501112223"_s},
                       {u"Email1"_s, kFirstAddress},
                       {u"SyntymaAika"_s, u"1960-05-04"_s}});
        insert(table, {{u"AsNo"_s, kSecond},
                       {u"AsRyhma"_s, u"YR"_s},
                       {u"AsNimi"_s, u"Virtanen Liisa"_s},
                       {u"KatuOsoite1"_s, u"Koivutie 9"_s},
                       {u"PuhNo"_s, u"040 9998887"_s},
                       {u"Email1"_s, secondAddress}});
    }
    insert(u"ASLUOKKA"_s,
           {{u"Asno"_s, kFirst}, {u"Luokka01"_s, u"HAR"_s}, {u"Luokka02"_s, u"GOLF"_s}});
    insert(u"ASLUOKKA"_s,
           {{u"Asno"_s, kSecond}, {u"Luokka01"_s, u"HAR"_s}, {u"Luokka02"_s, u"TENN"_s}});
    insert(u"ASIYHTHE"_s,
           {{u"No"_s, kFirst}, {u"YHNo"_s, u"     1"_s}, {u"Nimi"_s, u"Maija Mehiläinen"_s}});
    insert(u"ASIYHTHE"_s,
           {{u"No"_s, kFirst}, {u"YHNo"_s, u"     2"_s}, {u"Nimi"_s, u"Kalle Mehiläinen"_s}});
    insert(u"ASIYHTHE"_s,
           {{u"No"_s, kSecond}, {u"YHNo"_s, u"     1"_s}, {u"Nimi"_s, u"Pekka Puu"_s}});
    // The first customer's memo repeats the street, so a trace also hides in free text.
    for (const QString& no : {kFirst, kSecond}) {
        insert(u"ASIMUIST"_s, {{u"AsNo"_s, no},
                               {u"No"_s, u"       1"_s},
                               {u"Muistio"_s, no == kFirst ? u"Lasku Kuusitie 7"_s : u"Lasku"_s}});
    }
    insert(u"ASIYHTEYS"_s,
           {{u"AsNo"_s, kFirst}, {u"No"_s, u"       1"_s}, {u"YHPuh"_s, u"040 1112223"_s}});
    insert(u"ASIYHTEYS"_s,
           {{u"AsNo"_s, kFirst}, {u"No"_s, u"       2"_s}, {u"Muistio"_s, u"Soitto"_s}});
    insert(u"ASIYHTEYS"_s,
           {{u"AsNo"_s, kSecond}, {u"No"_s, u"       1"_s}, {u"Muistio"_s, u"Käynti"_s}});
    // Five visits in months 1 to 5. Rows 0 to 2 belong to the first customer and card, rows 3 and
    // 4 to the second, which gives the counts of 3 and 2 checked later.
    for (int i = 0; i < 5; ++i) {
        const bool first = i < 3;
        insert(u"TILASTO"_s, {{u"TapPvm"_s, u"2026-0%1-01"_s.arg(i + 1)},
                              {u"TapAika"_s, u"10:00:00"_s},
                              {u"TapPaikka"_s, u"HKI"_s},
                              {u"TapKortti"_s, first ? kFirstCard : u"A200200200200202"_s},
                              {u"TapAsiNro"_s, first ? kFirst : kSecond},
                              {u"TapNode"_s, u"N1"_s},
                              {u"TapVara"_s, 1}});
    }
    // Two consent rows for the first customer, one of them without Aika, and one for the second.
    insert(u"ASMARKLUPA"_s, {{u"AsNo"_s, kFirst}, {u"Lupa"_s, 1}, {u"Tapa"_s, u"lomake"_s}});
    insert(u"ASMARKLUPA"_s, {{u"AsNo"_s, kFirst},
                             {u"Aika"_s, u"2026-02-01 12:00:00.000"_s},
                             {u"Lupa"_s, 2},
                             {u"Tapa"_s, u"puhelin"_s}});
    insert(u"ASMARKLUPA"_s, {{u"AsNo"_s, kSecond}, {u"Lupa"_s, 1}, {u"Tapa"_s, u"lomake"_s}});
    // The first customer's earlier refusal, kept in clear.
    if (refusedBefore) {
        // The opt-out keeps the hash beside the lower-cased address in clear. For an own address,
        // that clear copy must be gone after erasure.
        insert(u"ESTOLISTA"_s, {{u"Tiiviste"_s, suppressionHash(kFirstAddress)},
                                {u"eMail"_s, kFirstAddress.toLower()},
                                {u"Syy"_s, u"optout"_s}});
    }
    // A list built from the first customer, one from the second, and an imported one.
    insert(u"EMAILOS"_s, {{u"eMRyhma"_s, u"Kevät"_s},
                          {u"eMail"_s, kFirstAddress},
                          {u"eMNimi"_s, u"Virtanen Matti"_s},
                          {u"AsNo"_s, kFirst}});
    // The second customer's Syksy list, which holds the first's address when it is shared.
    insert(u"EMAILOS"_s, {{u"eMRyhma"_s, u"Syksy"_s},
                          {u"eMail"_s, secondAddress},
                          {u"eMNimi"_s, u"Virtanen Liisa"_s},
                          {u"AsNo"_s, kSecond}});
    // An imported row with an empty AsNo and the address upper-cased. It ties to the first
    // customer only through the address.
    insert(u"EMAILOS"_s, {{u"eMRyhma"_s, u"Tuotu"_s},
                          {u"eMail"_s, kFirstAddress.toUpper()},
                          {u"eMNimi"_s, u"Virtanen Matti"_s},
                          {u"AsNo"_s, u""_s}});
    // Three send runs, one per list. Run 3, from the imported list, is still pending.
    const struct
    {
        int id;
        const char* template_;
        QString subject;
        QString start;
        QString list;
        QString address;
        QString asNo;
        QString state;
    } runs[] = {
        {1, "KEVAT", u"Kevään tarjoukset"_s, u"2026-03-01 09:00:00.000"_s, u"Kevät"_s,
         kFirstAddress, kFirst, u"accepted"_s},
        {2, "SYKSY", u"Syksyn uutiset"_s, u"2026-09-01 09:00:00.000"_s, u"Syksy"_s, secondAddress,
         kSecond, u"accepted"_s},
        {3, "TUOTU", u"Tervetuloa"_s, u"2026-10-01 09:00:00.000"_s, u"Tuotu"_s,
         kFirstAddress.toUpper(), u""_s, u"pending"_s},
    };
    for (const auto& r : runs) {
        insert(u"EMAILAJO"_s, {{u"AjoId"_s, r.id},
                               {u"eMID"_s, QString::fromLatin1(r.template_)},
                               {u"Alku"_s, r.start},
                               {u"Tila"_s, u"done"_s},
                               {u"eMAihe"_s, r.subject}});
        QVariantMap row = {{u"AjoId"_s, r.id},
                           {u"eMRyhma"_s, r.list},
                           {u"eMail"_s, r.address},
                           {u"Tila"_s, r.state},
                           {u"AsNo"_s, r.asNo}};
        // Accepted rows get a server reply quoting the address, which is one more copy to erase,
        // and an Aika five minutes after the start.
        if (r.state == u"accepted"_s) {
            row.insert(u"Vastaus"_s, u"250 ok <%1>"_s.arg(r.address));
            // For example, 09:00:00.000 becomes 09:05:00.000, the time mailHistory reports for the
            // first run.
            row.insert(u"Aika"_s, QString(r.start).replace(u"09:00"_s, u"09:05"_s));
        }
        insert(u"EMAILAJOOS"_s, row);
    }
}

QStringList TstCustomerData::tableNames()
{
    QSqlQuery q(m_db->engine()->Database());
    // Found at run time: every table, the text-search tables and their shadow tables included.
    q.exec(m_db->isPostgres()
               ? u"SELECT table_name FROM information_schema.tables WHERE "
                 "table_schema = current_schema() ORDER BY 1"_s
               : u"SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY 1"_s);
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

QStringList TstCustomerData::snapshot()
{
    QStringList out;
    for (const QString& table : tableNames()) {
        QSqlQuery q(m_db->engine()->Database());
        // Quoting keeps the table names exactly as the catalogue returned them, including mixed
        // case.
        if (!q.exec(u"SELECT * FROM \"%1\""_s.arg(table)))
            qFatal("%s", qPrintable(q.lastError().text()));
        while (q.next()) {
            QStringList cells;
            // Each column as text, joined with |, so that two snapshots compare row by row.
            for (int i = 0; i < q.record().count(); ++i)
                cells << q.value(i).toString();
            out << table + u": "_s + cells.join(u'|');
        }
    }
    // Sorted because SELECT * gives no fixed row order, and a rollback could leave rows in a
    // different order without changing them.
    out.sort();
    return out;
}

QStringList TstCustomerData::findTraces(const QStringList& terms)
{
    QStringList found;
    // Both sides are lower-cased before the byte search, which is the case-insensitive matching
    // that findTraces promises.
    auto search = [&](const QString& where, const QByteArray& bytes) {
        const QByteArray lower = bytes.toLower();
        for (const QString& t : terms) {
            if (lower.contains(t.toLower().toUtf8()))
                found << where + u": "_s + t;
        }
    };
    for (const QString& table : tableNames()) {
        QSqlQuery q(m_db->engine()->Database());
        if (!q.exec(u"SELECT * FROM \"%1\""_s.arg(table)))
            qFatal("%s", qPrintable(q.lastError().text()));
        while (q.next()) {
            for (int i = 0; i < q.record().count(); ++i) {
                const QVariant v = q.value(i);
                // Binary columns are searched as raw bytes, all others as their UTF-8 text.
                search(table + u'.' + q.record().fieldName(i), v.typeId() == QMetaType::QByteArray
                                                                   ? v.toByteArray()
                                                                   : v.toString().toUtf8());
            }
        }
    }
    if (!m_db->isPostgres()) {
        // The files themselves: freed pages and the write-ahead log hold no copy either.
        QString path = m_db->engine()->Database().databaseName();
        // A file: URI is turned into a local path before the file is opened.
        if (path.startsWith(u"file:"_s))
            path = QUrl(path).toLocalFile();
        // A path that cannot be found aborts, because otherwise the file search would be skipped
        // and the test would pass silently.
        if (!QFile::exists(path))
            qFatal("no database file %s", qPrintable(path));
        // The main file and its -wal companion. A WAL file that cannot be opened is skipped.
        for (const QString& file : {path, path + u"-wal"_s}) {
            QFile f(file);
            if (f.open(QIODevice::ReadOnly))
                search(QFileInfo(file).fileName(), f.readAll());
        }
    }
    return found;
}

// Row counts in the first customer's export with the address shared. For example, EMAILOS holds
// its own Kevät row and the imported row, but not the second customer's Syksy row with the same
// address.
void TstCustomerData::exportHoldsTheCustomersRowsOnly_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("rows");
    QTest::newRow("customer") << u"ASIAKAS"_s << 1;
    QTest::newRow("copy for the other programs") << u"ZNetAsi"_s << 1;
    QTest::newRow("group by name") << u"ASIRYHMA"_s << 1;
    QTest::newRow("classes") << u"ASLUOKKA"_s << 1;
    QTest::newRow("class names") << u"LUOKAT01"_s << 1;
    QTest::newRow("class content names") << u"LUOKAT02"_s << 1;
    QTest::newRow("contact persons") << u"ASIYHTHE"_s << 2;
    QTest::newRow("memo pages") << u"ASIMUIST"_s << 1;
    QTest::newRow("contact log") << u"ASIYHTEYS"_s << 2;
    QTest::newRow("visits") << u"TILASTO"_s << 3;
    QTest::newRow("consent history") << u"ASMARKLUPA"_s << 2;
    QTest::newRow("suppression of the address") << u"ESTOLISTA"_s << 1;
    QTest::newRow("list rows: own and imported, not the other's") << u"EMAILOS"_s << 2;
    QTest::newRow("ledger rows: own and imported, not the other's") << u"EMAILAJOOS"_s << 2;
    QTest::newRow("send runs of those rows") << u"EMAILAJO"_s << 2;
}

void TstCustomerData::exportHoldsTheCustomersRowsOnly()
{
    QFETCH(QString, table);
    QFETCH(int, rows);
    // Shared address, so the second customer's rows match the first by address and surname but
    // must still stay out.
    fill(true);
    const QJsonObject data = CustomerData(*m_db->engine()).collect(kFirst);
    const QJsonArray got = data.value(table).toArray();
    QCOMPARE(got.size(), rows);
    // Nothing of the other customer, though the surname and the address are the same.
    const QByteArray text = QJsonDocument(QJsonObject{{table, got}}).toJson();
    // The second customer's first name and number, its class, list and contact person, and its
    // card.
    for (const QString& other :
         {u"Liisa"_s, StripAsNo(kSecond), u"TENN"_s, u"Syksy"_s, u"Pekka"_s, u"A200200200200202"_s})
        QVERIFY2(!text.contains(other.toUtf8()), qPrintable(other + u" in "_s + table));
    // Every exported key must be a column the schema knows for that table.
    for (const auto& r : got) {
        for (const QString& key : r.toObject().keys())
            QVERIFY2(schema::findTable(table)->field(key), qPrintable(key));
    }
}

void TstCustomerData::exportWritesJsonAndPageForTheOwnerOnly()
{
    fill(false);
    const CustomerData data(*m_db->engine());
    const QString path = m_db->programDir() + u"asiakas.json"_s;
    QString error;
    QVERIFY2(data.exportTo(kFirst, path, &error), qPrintable(error));
    QFile json(path);
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject read = QJsonDocument::fromJson(json.readAll()).object();
    QCOMPARE(read.value(u"ASIAKAS"_s).toArray().first().toObject().value(u"AsNimi"_s).toString(),
             u"Virtanen Matti"_s);
    // The page sits beside the JSON with its own extension: asiakas.json gives asiakas.html.
    QFile page(CustomerData::htmlPathFor(path));
    QCOMPARE(page.fileName(), m_db->programDir() + u"asiakas.html"_s);
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    for (const QString& shown :
         {u"<th>Nimi</th>"_s, u"<th>Osoite</th>"_s, u"<h2>Käynnit</h2>"_s,
          u"<td>Virtanen Matti</td>"_s, u"<td>Kuusitie 7</td>"_s, u"<td>Kevään tarjoukset</td>"_s})
        QVERIFY2(html.contains(shown), qPrintable(shown));
    // Both files must be readable and writable by the owner only, which is mode 0600.
    for (const QString& file : {path, page.fileName()}) {
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
    }
    // An unknown customer number fails and leaves no file behind.
    QVERIFY(!data.exportTo(PadAsNo(u"999"_s), m_db->programDir() + u"ei.json"_s, &error));
    QVERIFY(!QFile::exists(m_db->programDir() + u"ei.json"_s));
}

void TstCustomerData::erasureLeavesNoTrace_data()
{
    QTest::addColumn<EraseCase>("c");
    QTest::newRow("own address, suppressed") << EraseCase{.shared = false, .suppress = true};
    QTest::newRow("own address, suppressed, never refused before")
        << EraseCase{.shared = false, .suppress = true, .refusedBefore = false};
    QTest::newRow("own address, not suppressed") << EraseCase{.shared = false, .suppress = false};
    QTest::newRow("address another customer holds") << EraseCase{.shared = true, .suppress = true};
}

void TstCustomerData::erasureLeavesNoTrace()
{
    QFETCH(EraseCase, c);
    fill(c.shared, c.refusedBefore);
    // When the address is shared it stays with the second customer, so it is left out of the
    // search.
    const QStringList traces = tracesOfFirst(!c.shared);
    // The traces must be found before erasure, which shows the search can see them at all.
    QVERIFY(!findTraces(traces).isEmpty());
    const CustomerData data(*m_db->engine());
    const ErasurePlan plan = data.plan(kFirst);
    // The plan sorts each address as shared or own by whether another customer also holds it.
    QCOMPARE(plan.sharedAddresses.size(), c.shared ? 1 : 0);
    QCOMPARE(plan.ownAddresses.size(), c.shared ? 0 : 1);
    const ErasureResult r = data.erase(
        kFirst,
        {.user = u"paakayttaja"_s, .now = QDateTime::currentDateTime(), .suppress = c.suppress});
    QCOMPARE(r.outcome, ErasureResult::Outcome::Erased);
    QCOMPARE(r.cleanupError, QString());

    const QStringList left = findTraces(traces);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u"; "_s)));

    // The address: kept out as a hash only, or left to the customer who holds it too.
    const QString hash = suppressionHash(kFirstAddress);
    // The hash ignores case and surrounding blanks, so differently written forms of the address
    // get one suppression row.
    QCOMPARE(hash, suppressionHash(u"  mv1960@example.FI "_s));
    // A hash-only row with reason erased exists only for an own address with suppress set. For an
    // own address, findTraces already showed that the earlier clear-text refusal is gone.
    QCOMPARE(count(u"SELECT COUNT(*) FROM ESTOLISTA WHERE Tiiviste = ? AND Syy = 'erased' AND "
                   "eMail = ''"_s,
                   {hash}),
             !c.shared && c.suppress ? 1 : 0);
    // When shared, all three EMAILOS rows with the address stay, and the Kevät row now carries the
    // second customer's number. Otherwise none remain.
    QCOMPARE(
        count(u"SELECT COUNT(*) FROM EMAILOS WHERE lower(eMail) = ?"_s, {kFirstAddress.toLower()}),
        c.shared ? 3 : 0);
    if (c.shared) {
        QCOMPARE(count(u"SELECT COUNT(*) FROM EMAILOS WHERE eMRyhma = 'Kevät' AND AsNo = ?"_s,
                       {kSecond}),
                 1);
    }
    // The ledger keeps the rows, none with the address, none for a resume.
    QCOMPARE(count(u"SELECT COUNT(*) FROM EMAILAJOOS"_s), 3);
    // Not shared: runs 1 and 3 are marked erased. Shared: only run 1 is, while the imported
    // pending row stays because the second customer holds its address.
    QCOMPARE(count(u"SELECT COUNT(*) FROM EMAILAJOOS WHERE Tila = 'erased'"_s), c.shared ? 1 : 2);
    QCOMPARE(count(u"SELECT COUNT(*) FROM EMAILAJOOS WHERE Tila = 'pending'"_s), c.shared ? 1 : 0);
    // Who erased which number, and when; the other customer untouched.
    QCOMPARE(count(u"SELECT COUNT(*) FROM POISTOLOKI WHERE AsNo = ? AND Tunnus = 'paakayttaja' "
                   "AND Aika IS NOT NULL"_s,
                   {kFirst}),
             1);
    // The second customer's name, contact person and consent are checked as untouched.
    QCOMPARE(count(u"SELECT COUNT(*) FROM ASIAKAS WHERE AsNo = ? AND AsNimi = 'Virtanen Liisa'"_s,
                   {kSecond}),
             1);
    QCOMPARE(count(u"SELECT COUNT(*) FROM ASIYHTHE WHERE No = ?"_s, {kSecond}), 1);
    QCOMPARE(count(u"SELECT COUNT(*) FROM ASMARKLUPA WHERE AsNo = ?"_s, {kSecond}), 1);
    // After erasure the number no longer resolves to a customer.
    QCOMPARE(data.plan(kFirst).found, false);
}

void TstCustomerData::erasureKeepsVisitCountsUnderAMarker()
{
    fill(false);
    const CustomerData data(*m_db->engine());
    // Both customers are erased, so their visits must survive under separate markers.
    const ErasureResult first =
        data.erase(kFirst, {.user = u"a"_s, .now = QDateTime::currentDateTime(), .suppress = true});
    const ErasureResult second = data.erase(
        kSecond, {.user = u"a"_s, .now = QDateTime::currentDateTime(), .suppress = true});
    // All five visit rows remain.
    QCOMPARE(count(u"SELECT COUNT(*) FROM TILASTO"_s), 5);
    QCOMPARE(count(u"SELECT COUNT(*) FROM TILASTO WHERE TapAsiNro IN (?, ?)"_s, {kFirst, kSecond}),
             0);
    for (const auto& [marker, visits] :
         {std::pair{first.visitMarker, 3}, {second.visitMarker, 2}}) {
        // Each marker fills both the customer number and the card column, and is non-empty and at
        // most 15 characters long.
        QVERIFY(!marker.isEmpty());
        QVERIFY(marker.size() <= 15);
        QCOMPARE(count(u"SELECT COUNT(*) FROM TILASTO WHERE TapAsiNro = ? AND TapKortti = ?"_s,
                       {marker, marker}),
                 visits);
    }
    // Distinct markers keep the two counts apart: 3 for the first customer and 2 for the second.
    QVERIFY(first.visitMarker != second.visitMarker);
}

void TstCustomerData::failureHalfWayLeavesEverything()
{
    fill(false);
    // The erasure log is written last: refusing it fails the erasure after every other step.
    if (m_db->isPostgres()) {
        // PostgreSQL raises through a trigger function, while SQLite raises inside the trigger
        // body.
        QVERIFY2(m_db->exec(u"CREATE FUNCTION kielto() RETURNS trigger LANGUAGE plpgsql AS "
                            "$$BEGIN RAISE EXCEPTION 'ei lokia'; END$$"_s),
                 qPrintable(m_db->error()));
        QVERIFY2(m_db->exec(u"CREATE TRIGGER kielto BEFORE INSERT ON POISTOLOKI FOR EACH ROW "
                            "EXECUTE FUNCTION kielto()"_s),
                 qPrintable(m_db->error()));
    } else {
        QVERIFY2(m_db->exec(u"CREATE TRIGGER kielto BEFORE INSERT ON POISTOLOKI BEGIN "
                            "SELECT RAISE(ABORT, 'ei lokia'); END"_s),
                 qPrintable(m_db->error()));
    }
    // The snapshot is taken after the trigger exists, so only the erasure's own changes could
    // differ.
    const QStringList before = snapshot();
    bool raised = false;
    try {
        CustomerData(*m_db->engine())
            .erase(kFirst, {.user = u"a"_s, .now = QDateTime::currentDateTime(), .suppress = true});
    } catch (const EDatabaseError& e) {
        // The error must be the trigger's own, not some earlier failure.
        raised = e.message().contains(u"ei lokia"_s);
    }
    QVERIFY(raised);
    // Equal snapshots show that every step before the log write was rolled back with it.
    QCOMPARE(snapshot(), before);
}

void TstCustomerData::roleThatMayNotUpdateVisitsErasesNothing()
{
    if (!m_db->isPostgres())
        QSKIP("database roles are PostgreSQL's");
    fill(false);
    // The alias in the role name keeps the roles of different test databases apart.
    const QString role = u"ei_tilastoa_%1"_s.arg(m_db->alias().toLower());
    QVERIFY2(m_db->exec(u"CREATE ROLE %1 NOLOGIN"_s.arg(role)), qPrintable(m_db->error()));
    QVERIFY2(m_db->exec(u"GRANT ALL ON ALL TABLES IN SCHEMA public TO %1"_s.arg(role)),
             qPrintable(m_db->error()));
    // Everything is allowed except updating TILASTO, the step that moves visits under a marker.
    QVERIFY2(m_db->exec(u"REVOKE UPDATE ON TILASTO FROM %1"_s.arg(role)),
             qPrintable(m_db->error()));
    const QStringList before = snapshot();
    // The erasure runs under the role. RESET ROLE comes before any check, so a failing check
    // cannot leave later statements running under it.
    QVERIFY2(m_db->exec(u"SET ROLE %1"_s.arg(role)), qPrintable(m_db->error()));
    const ErasureResult r =
        CustomerData(*m_db->engine())
            .erase(kFirst, {.user = u"a"_s, .now = QDateTime::currentDateTime(), .suppress = true});
    QVERIFY2(m_db->exec(u"RESET ROLE"_s), qPrintable(m_db->error()));
    // The erasure is refused up front, naming the visit log and the role, and nothing changes.
    QCOMPARE(r.outcome, ErasureResult::Outcome::VisitLogLocked);
    QCOMPARE(r.role, role);
    // The role name is quoted in the grant text given back.
    QCOMPARE(CustomerData::visitLogGrant(r.role),
             u"GRANT UPDATE ON TILASTO TO \"%1\";"_s.arg(role));
    QCOMPARE(snapshot(), before);
    // The objects and grants the role owns are dropped first, so that the role itself can then be
    // dropped.
    m_db->exec(u"DROP OWNED BY %1"_s.arg(role));
    m_db->exec(u"DROP ROLE %1"_s.arg(role));
}

void TstCustomerData::mailHistoryFromTheLedger()
{
    fill(false);
    // Only the first customer's ledger rows: run 1 by number and run 3 through the address, newest
    // first.
    const QList<MailHistoryRow> rows = CustomerData(*m_db->engine()).mailHistory(kFirst);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].subject, u"Tervetuloa"_s);
    QCOMPARE(rows[0].state, u"pending"_s);
    // The pending row has no Aika, so the run's start is used. The accepted row uses its own Aika,
    // 09:05.
    QCOMPARE(rows[0].when, QDateTime(QDate(2026, 10, 1), QTime(9, 0)));
    QCOMPARE(rows[1].subject, u"Kevään tarjoukset"_s);
    QCOMPARE(rows[1].when, QDateTime(QDate(2026, 3, 1), QTime(9, 5)));
    // stateText gives the text shown for a stored state: accepted becomes lähetetty.
    QCOMPARE(CustomerData::stateText(rows[1].state), u"lähetetty"_s);
    // An unknown number yields an empty history rather than an error.
    QVERIFY(CustomerData(*m_db->engine()).mailHistory(PadAsNo(u"999"_s)).isEmpty());
}

QTEST_GUILESS_MAIN(TstCustomerData)
#include "tst_customerdata.moc"
