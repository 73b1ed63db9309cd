// Test tables are written with plain literals.

#include "components/wdef.h"
#include "customers/customersearch.h"
#include "db/schema.h"
#include "db/searchindex.h"
#include "testdb.h"
#include "testenv.h"

#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

// The customer search on both engines: what each query finds and in which order, over rows
// written by raw SQL as another program writes them (one without the folded name twin), and
// the index built by init for rows that were there before it.
class TstCustomerSearch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void findsInOrder_data();
    void findsInOrder();
    void aPageStopsAtTheLimit();
    void theOrderFollowsTheRows_data();
    void theOrderFollowsTheRows();
    void anIndexOfAnOlderShapeIsBuiltAgain();
    void ordersNamesExactly_data();
    void ordersNamesExactly();
    void aRenameMovesTheCustomer_data();
    void aRenameMovesTheCustomer();
    void rowsBeyondTheKeyBits();
    void tooShortSearchesNothing();
    void initIndexesRowsWrittenBeforeIt();
    void theAdminCommandPrintsTheRows_data();
    void theAdminCommandPrintsTheRows();

private:
    // Writes one customer by raw SQL and returns whether the statement ran. With twin false the
    // column AsNimi_Fold is left out of the insert, as another program writes the row.
    bool insert(const QString& asNo, const QString& name, const QString& phone,
                const QString& mobile, const QString& email, const QString& street,
                const QString& street2, const QString& post, const QString& contact,
                bool twin = true);
    // `walkAbove`: classes of at least that many index rows are read by walking the name order,
    // as in a large register (1: every class); 0 leaves the search's own bound.
    QStringList numbers(const QString& query, int limit = TCustomerSearch::PageRows,
                        int walkAbove = 0);

    // SQLite: every folded name in use has one row of the name table, counting its customers.
    void checkNameTable();

    // Built anew in init and dropped in cleanup, so each test function starts from the same eight
    // customers.
    std::unique_ptr<TestDb> m_db;
};

bool TstCustomerSearch::insert(const QString& asNo, const QString& name, const QString& phone,
                               const QString& mobile, const QString& email, const QString& street,
                               const QString& street2, const QString& post, const QString& contact,
                               bool twin)
{
    QSqlQuery q(m_db->engine()->Database());
    // The twin form fills AsNimi_Fold in SQL with upper() of the name, so the fold comes from the
    // database and not from Qt.
    q.prepare(twin ? QStringLiteral(
                         "INSERT INTO ASIAKAS (AsNo, AsNimi, AsNimi_Fold, PuhNo, MatkaPuh, Email1, "
                         "KatuOsoite1, KatuOsoite2, PostiToimiPaikka, YhteysHenkilo) "
                         "VALUES (?, ?, upper(?), ?, ?, ?, ?, ?, ?, ?)")
                   : QStringLiteral("INSERT INTO ASIAKAS (AsNo, AsNimi, PuhNo, MatkaPuh, Email1, "
                                    "KatuOsoite1, KatuOsoite2, PostiToimiPaikka, YhteysHenkilo) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(PadAsNo(asNo));
    q.addBindValue(name);
    // The name is bound a second time for the upper(?) placeholder; the bind order must follow the
    // placeholder order of the chosen statement.
    if (twin)
        q.addBindValue(name);
    // The seven remaining values follow the column order of both statements: phone, mobile,
    // e-mail, street, street 2, post office, contact.
    for (const QString& v : {phone, mobile, email, street, street2, post, contact})
        q.addBindValue(v);
    // A failed insert only warns here; the test fails through the QVERIFY on the returned flag.
    if (!q.exec())
        qWarning() << q.lastError().text();
    return q.isActive();
}

void TstCustomerSearch::init()
{
    // A new database per test function, so one test's raw SQL never reaches the next.
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    // number, name, phone, mobile, e-mail, street, street 2, post office, contact person
    QVERIFY(insert("1001", "Virtanen Matti", "040 1234567", "", "matti.virtanen@example.com",
                   "Kauppakatu 5", "", "HELSINKI", ""));
    QVERIFY(insert("1002", "Mäkelä Sari", "09 7654321", "+358 50 1112223", "sari@example.net",
                   "Ängsvägen 3", "", "ESPOO", ""));
    // Same letters as 1002 but with a plain a, so a search can show that ä and a stay apart.
    QVERIFY(insert("1003", "Makela Anna", "", "", "", "Rantatie 9", "", "PORI", ""));
    QVERIFY(insert("1004", "Korpinen Oy", "03 2223334", "", "info@korpinen.example.org",
                   "Teollisuustie 1", "", "TAMPERE", "Lahtinen Pekka"));
    // Double quote, percent, asterisk, underscore and backslash, which are quoting or wildcard
    // characters in LIKE and full text syntax, so the search must take them as plain text.
    QVERIFY(insert("1005", "Paras \"100%\" Oy", "", "", "a*b@example.org", "Kuja_1\\2", "", "OULU",
                   ""));
    // Written by another program: no folded twin of the name.
    QVERIFY(insert("1006", "Lindholm Åsa", "(09) 555 1234", "", "", "Torikatu 2", "", "VANTAA", "",
                   false));
    QVERIFY(insert("1007", "Nenonen Kari", "", "", "", "Kirkkotie 4", "", "KUOPIO", ""));
    // "Nen" as the whole second street line makes 1008 a whole-field match for "nen", which puts
    // it before every name match.
    QVERIFY(insert("1008", "Aaltonen Eero", "", "", "", "Puistotie 8", "Nen", "LAHTI", ""));
}

void TstCustomerSearch::cleanup()
{
    // Drops the database before the next init builds another.
    m_db.reset();
}

QStringList TstCustomerSearch::numbers(const QString& query, int limit, int walkAbove)
{
    // A fresh search per call, so a walk bound set for one query does not carry over to the next.
    TCustomerSearch search(*m_db->engine());
    if (walkAbove > 0)
        search.setWalkAboveForTests(walkAbove);
    const TCustomerSearch::Result r = search.find(query, limit);
    // The scanned flag must be set exactly when the index is missing; a mismatch only warns and
    // does not fail the test.
    if (r.scanned != !searchindex::indexed(*m_db->engine()))
        qWarning("the scan note does not follow the index");
    QStringList out;
    // Only the numbers are kept, in the order the search returned them, so the comparisons check
    // both what is found and its order.
    for (const TCustomerSearch::Row& row : r.rows)
        out << row.asNo;
    return out;
}

void TstCustomerSearch::findsInOrder_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    // Queries go through UTF-8 so that ä, å and other letters reach the search unchanged.
    const auto row = [](const char* name, const char* query, const QStringList& expected) {
        QTest::newRow(name) << QString::fromUtf8(query) << expected;
    };
    // Country prefix, spaces, dashes and brackets are expected to be ignored: "+358 40 123 4567"
    // finds the stored "040 1234567", and "555 1234" finds "(09) 555 1234".
    row("phone international", "+358 40 123 4567", {"1001"});
    row("phone with dash", "040-1234567", {"1001"});
    row("phone local part", "1234567", {"1001"});
    row("mobile international unspaced", "+358501112223", {"1002"});
    row("mobile national", "050 111 2223", {"1002"});
    row("phone in brackets", "555 1234", {"1006"});
    row("name with ä", "mäkelä", {"1002"});
    row("ä is not a", "makela", {"1003"});
    row("upper case ä", "MÄKE", {"1002"});
    // 1006 has no folded twin, so this shows that the search finds å in a row written without
    // AsNimi_Fold.
    row("å of a row without twin", "åsa", {"1006"});
    row("two words", "matti virtanen", {"1001"});
    row("two words reversed", "virtanen matti", {"1001"});
    row("words of two fields", "pekka korpinen", {"1004"});
    // Every word must occur in the same customer: "virtanen" is only in 1001 and "pekka" only in
    // 1004, so nothing is found.
    row("words that do not meet", "virtanen pekka", {});
    row("contact person", "lahtinen", {"1004"});
    row("street", "kauppakatu", {"1001"});
    row("street with ä", "ängs", {"1002"});
    row("e-mail part", "example.net", {"1002"});
    row("post office", "tampere", {"1004"});
    row("number", "1003", {"1003"});
    // A two-letter word is too short on its own but still has to occur next to a longer word: "oy"
    // is in 1004's name, "xy" is in no row.
    row("short word occurs", "oy lahtinen", {"1004"});
    row("short word missing", "xy lahtinen", {});
    // Trace: 1008 matches its whole street 2 "Nen", 1007 matches at the start of a word in
    // "Nenonen", and 1004 and 1001 match inside a word, ordered by name, Korpinen before Virtanen.
    row("whole field, word start, inside by name", "nen", {"1008", "1007", "1004", "1001"});
    row("double quote", "\"10", {"1005"});
    row("percent", "0%\"", {"1005"});
    // 1005's street is "Kuja_1\2"; if % were a wildcard, "ja%1" would match "ja_1".
    row("percent is no wildcard", "ja%1", {});
    row("underscore", "a_1", {"1005"});
    row("underscore is no wildcard", "a_b", {});
    row("asterisk", "a*b", {"1005"});
    row("backslash", "1\\2", {"1005"});
    // These queries are only operators or quotes of full text syntax; each must find nothing
    // instead of matching everything or failing.
    row("lone asterisks", "***", {});
    row("near", "NEAR", {});
    row("quotes only", R"(""")", {});
    row("fts syntax", "a OR b*", {});
}

void TstCustomerSearch::findsInOrder()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    // With the default bound, with every class walked, and with a walk that stops after three
    // rows: the three ways must agree on rows and order.
    QCOMPARE(numbers(query), expected);
    // Every class walked; and a walk that stops after three rows, before the rest is gathered.
    QCOMPARE(numbers(query, TCustomerSearch::PageRows, 1), expected);
    QCOMPARE(numbers(query, TCustomerSearch::PageRows, 3), expected);
}

void TstCustomerSearch::aPageStopsAtTheLimit()
{
    // The limit cuts the ordered list from the front, so the best rows are the ones kept.
    QCOMPARE(numbers("nen", 3), QStringList({"1008", "1007", "1004"}));
    QCOMPARE(numbers("nen", 1), QStringList({"1008"}));
}

void TstCustomerSearch::theOrderFollowsTheRows_data()
{
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    // These rows fold their names with Qt's toUpper, not with SQL upper() as insert does.
    const QString add = "INSERT INTO ASIAKAS (AsNo, AsNimi, AsNimi_Fold) VALUES ('%1', '%2', '%3')";
    const auto row = [&](const char* asNo, const char* name) {
        return add.arg(PadAsNo(asNo), QString::fromUtf8(name), QString::fromUtf8(name).toUpper());
    };
    // Both new rows tie with 1001 on name and fold, so the number decides: 999, then 1001, then
    // 2001.
    QTest::newRow("a tie on the name goes by number")
        << QStringList{row("2001", "Virtanen Matti"), row("999", "Virtanen Matti")}
        << "virtanen matti" << QStringList{"999", "1001", "2001"};
    // 2002 has the same fold as 1001 but an all upper-case name, and the expected order puts that
    // name before the mixed-case one.
    QTest::newRow("a tie on the folded name goes by the name")
        << QStringList{add.arg(PadAsNo("2002"), "VIRTANEN MATTI", "VIRTANEN MATTI")}
        << "virtanen matti" << QStringList{"2002", "1001"};
    // Trace: 1008 is the whole-field match; 1013 "Nenola" and 1007 "Nenonen" start with "nen" and
    // go by name; the inner matches then go by name: Aaltonen Aapo, Kinnunen Aino, Korpinen,
    // Virtanen.
    QTest::newRow("rows written between the names")
        << QStringList{row("1011", "Aaltonen Aapo"), row("1012", "Kinnunen Aino"),
                       row("1013", "Nenola Eeva")}
        << "nen" << QStringList{"1008", "1013", "1007", "1011", "1012", "1004", "1001"};
    // 1001 still matches "nen" inside "Anttonen", but now orders before Korpinen.
    QTest::newRow("a rename moves the customer")
        << QStringList{"UPDATE ASIAKAS SET AsNimi = 'Anttonen Matti', AsNimi_Fold = 'ANTTONEN "
                       "MATTI' WHERE AsNimi = 'Virtanen Matti'"}
        << "nen" << QStringList{"1008", "1007", "1001", "1004"};
    // As "Nenonen Aapo" 1001 moves up to the word-start matches and orders before "Nenonen Kari".
    QTest::newRow("a rename moves the customer to a better class")
        << QStringList{"UPDATE ASIAKAS SET AsNimi = 'Nenonen Aapo', AsNimi_Fold = 'NENONEN AAPO' "
                       "WHERE AsNimi = 'Virtanen Matti'"}
        << "nen" << QStringList{"1008", "1001", "1007", "1004"};
}

void TstCustomerSearch::theOrderFollowsTheRows()
{
    QFETCH(QStringList, sql);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    for (const QString& s : sql)
        QVERIFY2(m_db->exec(s), qPrintable(s));
    // Raw SQL changes rows behind the search; each walk setting must still give the order of the
    // rows as they now are, and a page of two must hold only the first two of them.
    for (const int walkAbove : {0, 1, 3})
        QCOMPARE(numbers(query, TCustomerSearch::PageRows, walkAbove), expected);
    // A page shorter than the class: only its best rows.
    QCOMPARE(numbers(query, 2, 3), expected.mid(0, 2));
}

void TstCustomerSearch::anIndexOfAnOlderShapeIsBuiltAgain()
{
    TDbEng& db = *m_db->engine();
    // Only PostgreSQL keeps index tables of an older shape; on SQLite the test is skipped.
    if (!db.IsPostgres())
        QSKIP("the index table of the other engine has one shape");
    QVERIFY(m_db->exec("DROP TABLE ASIAKAS_HAKU"));
    QVERIFY(m_db->exec("CREATE TABLE ASIAKAS_HAKU (AsNo VARCHAR(15) PRIMARY KEY, teksti TEXT "
                       "NOT NULL, alut TEXT NOT NULL, puhelin TEXT NOT NULL)"));
    // The older table is given one row per customer with empty texts; if it were kept, "nen" would
    // find nothing, so the expected results show that upgradeSchema built it again.
    QVERIFY(m_db->exec("INSERT INTO ASIAKAS_HAKU SELECT AsNo, '', '', '' FROM ASIAKAS"));
    schema::upgradeSchema(db);
    QVERIFY(searchindex::indexed(db));
    QCOMPARE(numbers("nen"), QStringList({"1008", "1007", "1004", "1001"}));
    // After the rebuild a rename must move 1001 just as it does in a fresh database.
    QVERIFY(m_db->exec("UPDATE ASIAKAS SET AsNimi = 'Anttonen Matti', AsNimi_Fold = 'ANTTONEN "
                       "MATTI' WHERE AsNimi = 'Virtanen Matti'"));
    QCOMPARE(numbers("nen", TCustomerSearch::PageRows, 1),
             QStringList({"1008", "1007", "1001", "1004"}));
}

void TstCustomerSearch::checkNameTable()
{
    // The name table exists on SQLite only, so on PostgreSQL there is nothing to check.
    if (m_db->isPostgres())
        return;
    QSqlQuery q(m_db->engine()->Database());
    const QString fold = searchindex::sqliteNameFold("AsNimi");
    // The first column lists each folded name in use with its count of customers, built from
    // ASIAKAS with the fold expression the index uses; the second lists the name table's Nimi and
    // Lkm. Both are ordered by name, so equal strings mean the same names with the same counts.
    QVERIFY(q.exec(QStringLiteral("SELECT (SELECT group_concat(n || '=' || c, ';') FROM (SELECT "
                                  "%1 AS n, COUNT(*) AS c FROM ASIAKAS GROUP BY 1 ORDER BY 1)), "
                                  "(SELECT group_concat(Nimi || '=' || Lkm, ';') FROM (SELECT * "
                                  "FROM %2 ORDER BY Nimi))")
                       .arg(fold, searchindex::NameTable)));
    QVERIFY(q.next());
    // With no rows both sides are NULL and compare as empty strings.
    QCOMPARE(q.value(1).toString(), q.value(0).toString());
}

// Names written by raw SQL into the name order: one name several times, and names each put
// between the lowest one and the one before it until the gap between their keys runs out.
void TstCustomerSearch::ordersNamesExactly_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("expected");
    // Trace: "Korhonen Matt" (2005) is shortest; the three "Korhonen Matti" (2001 to 2003) tie and
    // go by number; "Korhonen Mattias" (2004) is last.
    const QStringList same{"2005", "2001", "2002", "2003", "2004"};
    QTest::newRow("one name, the page ends inside it") << "korhonen" << 2 << same.mid(0, 2);
    QTest::newRow("one name, all of it") << "korhonen" << 30 << same;
    // Trace: k = 45 gives 3046 with 22 a's and c, the lowest name above "Testi a"; k = 44 gives
    // 3045 with 22 a's and m; and so on up to k = 0, 3001 "Testi m". The order is 3000, then 3046
    // down to 3001.
    QStringList narrowing{"3000"};
    for (int k = 45; k >= 0; --k)
        narrowing << QString::number(3001 + k);
    QTest::newRow("keys run out, first page") << "testi" << 30 << narrowing.mid(0, 30);
    // The last names inserted tie with the lowest one and have the highest rowids.
    QTest::newRow("keys run out, the page ends among ties") << "testi" << 3 << narrowing.mid(0, 3);
    QTest::newRow("keys run out, a page of eight") << "testi" << 8 << narrowing.mid(0, 8);
    QTest::newRow("keys run out, the page ends past ties") << "testi" << 40 << narrowing.mid(0, 40);
    QTest::newRow("keys run out, all") << "testi" << 60 << narrowing;
}

void TstCustomerSearch::ordersNamesExactly()
{
    QFETCH(QString, query);
    QFETCH(int, limit);
    QFETCH(QStringList, expected);
    // Not in number order, so that the order of rowids is not the order wanted.
    for (const char* asNo : {"2003", "2001", "2004", "2005", "2002"}) {
        const QString name = QString::fromLatin1(asNo) == "2004"   ? "Korhonen Mattias"
                             : QString::fromLatin1(asNo) == "2005" ? "Korhonen Matt"
                                                                   : "Korhonen Matti";
        QVERIFY(insert(asNo, name, "", "", "", "", "", "", ""));
    }
    // Each lower than the one before and above "Testi a": "m", "c", "am", "ac", "aam", ...
    QVERIFY(insert("3000", "Testi a", "", "", "", "", "", "", ""));
    for (int k = 0; k <= 45; ++k) {
        // k / 2 a's followed by m for even k and by c for odd k: k = 2 gives "am", k = 3 gives
        // "ac".
        const QString tail = QString(k / 2, 'a') + (k % 2 == 0 ? 'm' : 'c');
        QVERIFY(insert(QString::number(3001 + k), "Testi " + tail, "", "", "", "", "", "", ""));
    }
    // On SQLite at least five name rows must share a key with another row, which shows that the
    // keys ran out and the order among them has to come from the names themselves.
    if (!m_db->isPostgres()) {
        QSqlQuery q(m_db->engine()->Database());
        QVERIFY(q.exec("SELECT COUNT(*) - COUNT(DISTINCT Avain) FROM " + searchindex::NameTable));
        QVERIFY(q.next());
        QVERIFY2(q.value(0).toInt() >= 5, "the names should share keys");
    }
    // The name table must hold these names and counts before the order is checked.
    checkNameTable();
    QCOMPARE(numbers(query, limit), expected);
}

void TstCustomerSearch::aRenameMovesTheCustomer_data()
{
    QTest::addColumn<QString>("asNo");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected");
    // The baseline order for "nen", with no name changed.
    QTest::newRow("unchanged") << "1001"
                               << "Virtanen Matti" << QStringList{"1008", "1007", "1004", "1001"};
    // 1001 still matches "nen" in its e-mail and now orders by its new name before Korpinen.
    QTest::newRow("to the front") << "1001"
                                  << "Aaltio Matti" << QStringList{"1008", "1007", "1001", "1004"};
    // 1001 now ties with 1004 on the name, and the lower number comes first.
    QTest::newRow("to a name in use")
        << "1001"
        << "Korpinen Oy" << QStringList{"1008", "1007", "1001", "1004"};
    // 1004 still matches through its e-mail, and "Öljy Oy" orders after "Virtanen Matti".
    QTest::newRow("past the other") << "1004"
                                    << "Öljy Oy" << QStringList{"1008", "1007", "1001", "1004"};
    // The leading blank orders 1001 before "Korpinen Oy".
    QTest::newRow("a leading blank orders first")
        << "1001"
        << " Virtanen Matti" << QStringList{"1008", "1007", "1001", "1004"};
    // As "Kari Nenonen", 1007 stays second: "nen" still starts one of its words.
    QTest::newRow("out of the class")
        << "1007"
        << "Kari Nenonen" << QStringList{"1008", "1007", "1004", "1001"};
    // "Nen" becomes a whole-field match like 1008's street, and between the two the name decides:
    // Aaltonen Eero before Nen.
    QTest::newRow("into a better class") << "1004"
                                         << "Nen" << QStringList{"1008", "1004", "1007", "1001"};
}

void TstCustomerSearch::aRenameMovesTheCustomer()
{
    QFETCH(QString, asNo);
    QFETCH(QString, name);
    QFETCH(QStringList, expected);
    QSqlQuery q(m_db->engine()->Database());
    // The fold is written with SQL upper(), the same way insert writes it.
    QVERIFY(q.prepare("UPDATE ASIAKAS SET AsNimi = ?, AsNimi_Fold = upper(?) WHERE AsNo = ?"));
    q.addBindValue(name);
    q.addBindValue(name);
    q.addBindValue(PadAsNo(asNo));
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    checkNameTable();
    QCOMPARE(numbers("nen"), expected);
    // A page of three must also follow the rename, not only the full list.
    QCOMPARE(numbers("nen", 3), expected.mid(0, 3));
}

// SQLite: customer rows whose rowid does not fit the index rowid's bits are found and ordered
// among the others, and follow their changes.
void TstCustomerSearch::rowsBeyondTheKeyBits()
{
    if (m_db->isPostgres())
        QSKIP("rowids are SQLite's");
    // The rowid lies just past RowMask, and the second row's rowid is negative, so neither fits
    // the index rowid's bits.
    const qint64 high = searchindex::RowMask + 6;
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO ASIAKAS (rowid, AsNo, AsNimi) VALUES (%1, "
                                      "'%2', 'Honkanen Aki'), (-3, '%3', 'Aaltonen Aki')")
                           .arg(high)
                           .arg(PadAsNo("1101"), PadAsNo("1102"))));
    checkNameTable();
    // Trace: after the whole-field 1008 and the word-start 1007, the inner matches go by name:
    // Aaltonen Aki, Honkanen Aki, Korpinen, Virtanen.
    QCOMPARE(numbers("nen"), QStringList({"1008", "1007", "1102", "1101", "1004", "1001"}));
    QCOMPARE(numbers("nen", 3), QStringList({"1008", "1007", "1102"}));
    QCOMPARE(numbers("honkanen"), QStringList({"1101"}));
    // Renamed to "Ylinen Aki", 1102 orders after Virtanen; the delete must take 1101 out of both
    // the name table and the search.
    QVERIFY(m_db->exec("UPDATE ASIAKAS SET AsNimi = 'Ylinen Aki' WHERE AsNimi = 'Aaltonen Aki'"));
    QVERIFY(m_db->exec("DELETE FROM ASIAKAS WHERE AsNimi = 'Honkanen Aki'"));
    checkNameTable();
    QCOMPARE(numbers("nen"), QStringList({"1008", "1007", "1004", "1001", "1102"}));
    QCOMPARE(numbers("honkanen"), QStringList());
}

void TstCustomerSearch::tooShortSearchesNothing()
{
    QVERIFY(TCustomerSearch::tooShort("ne"));
    // Blanks around and between the letters do not make a query long enough.
    QVERIFY(TCustomerSearch::tooShort(" n e "));
    QVERIFY(!TCustomerSearch::tooShort("nen"));
    // A query that is too short returns no rows, not every customer.
    QCOMPARE(numbers("ne"), QStringList());
}

void TstCustomerSearch::initIndexesRowsWrittenBeforeIt()
{
    TDbEng& db = *m_db->engine();
    // On PostgreSQL the three indexes are dropped, so the search must report a scan; on SQLite the
    // triggers and the index table are dropped, so rows written after this are not indexed.
    if (db.IsPostgres()) {
        for (const char* ix : {"ASIAKAS_HAKU_TEKSTI", "ASIAKAS_HAKU_ALUT", "ASIAKAS_HAKU_PUHELIN"})
            QVERIFY(m_db->exec(QStringLiteral("DROP INDEX %1").arg(QLatin1StringView(ix))));
        QVERIFY(!searchindex::indexed(db));
        TCustomerSearch scan(db);
        QVERIFY(scan.find("virtanen").scanned);
    } else {
        for (const char* t : {"ASIAKAS_HAKU_LISAYS", "ASIAKAS_HAKU_POISTO", "ASIAKAS_HAKU_MUUTOS"})
            QVERIFY(m_db->exec(QStringLiteral("DROP TRIGGER %1").arg(QLatin1StringView(t))));
        QVERIFY(m_db->exec("DROP TABLE ASIAKAS_HAKU"));
    }
    // 1009 is written while there is no index, so only the rebuild in upgradeSchema can index it
    // on SQLite.
    QVERIFY(insert("1009", "Hämäläinen Ville", "044 9876543", "", "", "", "", "", ""));
    // PostgreSQL computes the texts from the row: without the indexes the search scans.
    if (db.IsPostgres())
        QCOMPARE(numbers("hämä"), QStringList({"1009"}));
    // upgradeSchema must build the index again and take in the row written before it.
    schema::upgradeSchema(db);
    QVERIFY(searchindex::indexed(db));
    QCOMPARE(numbers("hämä"), QStringList({"1009"}));
    QCOMPARE(numbers("9876543"), QStringList({"1009"}));
    // 1009 "Hämäläinen" matches inside a word and orders by name before Korpinen.
    QCOMPARE(numbers("nen"), QStringList({"1008", "1007", "1009", "1004", "1001"}));
    // A row changed and one deleted afterwards: the triggers or expressions follow them.
    QVERIFY(m_db->exec("UPDATE ASIAKAS SET AsNimi = 'Heikkinen Ville' WHERE AsNimi LIKE 'H%'"));
    QVERIFY(m_db->exec("DELETE FROM ASIAKAS WHERE AsNimi = 'Virtanen Matti'"));
    QCOMPARE(numbers("hämä"), QStringList());
    QCOMPARE(numbers("nen"), QStringList({"1008", "1007", "1009", "1004"}));
}

void TstCustomerSearch::theAdminCommandPrintsTheRows_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");
    // Each output line is number, name, phone, mobile, e-mail, street and post office, joined by
    // semicolons; street 2 is not printed, though 1008's "Nen" is what makes it match.
    QTest::newRow("best first") << QStringList{"nen"} << 0
                                << QStringList{"1008;Aaltonen Eero;;;;Puistotie 8;LAHTI",
                                               "1007;Nenonen Kari;;;;Kirkkotie 4;KUOPIO",
                                               "1004;Korpinen Oy;03 2223334;;info@korpinen."
                                               "example.org;Teollisuustie 1;TAMPERE",
                                               "1001;Virtanen Matti;040 1234567;;matti.virtanen@"
                                               "example.com;Kauppakatu 5;HELSINKI"};
    QTest::newRow("words as separate arguments")
        << QStringList{"sari", "mäkelä", "--limit", "1"} << 0
        << QStringList{"1002;Mäkelä Sari;09 7654321;+358 50 1112223;sari@example.net;"
                       "Ängsvägen 3;ESPOO"};
    QTest::newRow("limit") << QStringList{"nen", "--limit", "1"} << 0
                           << QStringList{"1008;Aaltonen Eero;;;;Puistotie 8;LAHTI"};
    // Finding nothing exits with 0 and prints nothing; a query that is too short and a limit of 0
    // exit with 2.
    QTest::newRow("nothing found") << QStringList{"zzz"} << 0 << QStringList();
    QTest::newRow("too short") << QStringList{"ne"} << 2 << QStringList();
    QTest::newRow("bad limit") << QStringList{"nen", "--limit", "0"} << 2 << QStringList();
}

void TstCustomerSearch::theAdminCommandPrintsTheRows()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    // The admin program reads its database settings from an ini file in the test's program
    // directory, pointed to by --home.
    QString ini = QStringLiteral("[DataBase]\nAlias=%1\n").arg(m_db->settings().alias);
    if (m_db->isPostgres())
        ini += QStringLiteral("Engine=TCPIP\nServerName=testi\nServerAddress=127.0.0.1\n"
                              "Port=%1\nDbUser=%2\n")
                   .arg(testenv::pgValue("PGPORT"), testenv::pgValue("PGUSER"));
    else
        ini += QStringLiteral("Engine=COM\nServerName=%1\n").arg(m_db->settings().serverName);
    QFile f(m_db->programDir() + "Rimelko.ini");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini.toUtf8());
    f.close();
    QProcess p;
    p.start(QStringLiteral(TAVOLIN_BINARY_DIR "/bin/tavolin-admin"),
            QStringList{"customers", "find"} + args + QStringList{"--home", m_db->programDir()});
    QVERIFY(p.waitForStarted());
    // The child gets end of input at once if it reads anything from standard input.
    p.closeWriteChannel();
    // Waits at most 120 seconds for the command to finish.
    QVERIFY(p.waitForFinished(120000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), exitCode);
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Only the final newline is cut, so that splitting gives no empty last line.
    if (out.endsWith('\n'))
        out.chop(1);
    QCOMPARE(out.isEmpty() ? QStringList() : out.split('\n'), lines);
    // Standard error must be empty exactly when the command succeeds.
    QCOMPARE(err.isEmpty(), exitCode == 0);
}

// Runs the test slots under a core application without a GUI.
QTEST_GUILESS_MAIN(TstCustomerSearch)
#include "tst_customersearch.moc"
