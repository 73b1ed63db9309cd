// Test tables are written with plain literals.

#include "components/apperror.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/table.h"
#include "db/transaction.h"
#include "testdb.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

// Table access on a fresh database of the run's engine: order, finding, both range forms,
// master/detail, changing rows, errors, typed search and compare-and-write.
class TestTable : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls init before every test function and before every data row, so each case starts
    // on a new TestDb with no rows left over from another case.
    void init();
    // m_db is released after every case, so no TestDb outlives the case that made it.
    void cleanup();

    void indexChoice_data();
    void indexChoice();
    void rightAlignedNumbersSortNumerically();
    void keysetPagingOverSeveralPages();
    void nullableOrderColumnPagesBothWays();
    void findKey_data();
    void findKey();
    void findKeyNeverLandsOnANeighbour();
    void findKeyIgnoresTheTwin_data();
    void findKeyIgnoresTheTwin();
    void rangeByValues_data();
    void rangeByValues();
    void rangeByEditedBounds();
    void changingIndexCancelsRange();
    void typedSearch_data();
    void typedSearch();
    void typedSearchWithFixedLeadingField();
    void masterDetail();
    void detailEditThatCannotPostStopsTheMaster_data();
    void detailEditThatCannotPostStopsTheMaster();
    void detailEditSurvivesAMasterThatMovesWithoutAsking();
    void appendEditDelete();
    void deleteLastRowMovesToPrior();
    void postErrors_data();
    void postErrors();
    void missingTableOrIndex_data();
    void missingTableOrIndex();
    void textCutToFieldSize_data();
    void textCutToFieldSize();
    void closeDiscardsPendingChange_data();
    void closeDiscardsPendingChange();
    void conversions_data();
    void conversions();
    void typedValuesRoundTrip();
    void memoKeptWhole();
    void recordCountFollowsChanges();
    void compareAndWrite();
    void compareAndWriteNullAndEmptyAlike_data();
    void compareAndWriteNullAndEmptyAlike();
    void visitLogWithNullTexts();
    void insertIfKeyFree();
    void takenKeyLeavesTheTransactionUsable();
    void deleteOfRowGoneElsewhere();
    void deleteIfUnchanged_data();
    void deleteIfUnchanged();
    void readOnlyRefusesChanges();
    void fieldsByNameAndPosition();

private:
    // Writes one ASIAKAS row through a TTable of its own and closes that table before returning,
    // so callers open their own cursor afterwards. AsNo is padded to 15 with padNo, and extra goes
    // to KatuOsoite1; it is empty unless given.
    void addCustomer(const QString& no, const QString& name, const QString& extra = QString());
    // Rewinds with First and collects the field's text until Eof or until max values are taken.
    // The cursor is left where reading stopped, which is the last row when Eof was reached, so
    // callers that keep moving must reposition.
    QStringList column(TTable& t, const QString& field, int max = 1000);

    // Owned by the fixture: made in init and reset in cleanup.
    std::unique_ptr<TestDb> m_db;
};

namespace {

// Pads on the left with spaces up to width, so "7" becomes fourteen spaces and then "7". A space
// sorts before every digit, so numbers padded to the same width compare as text in numeric order.
// rightJustified is called without truncation, so a string longer than width comes back unchanged.
QString padNo(const QString& no, int width = 15)
{
    return no.rightJustified(width, u' ');
}

// Turns a brace list into the QVariantList that FindKey, SetRange and SetSearchRange take, so a
// key can be written inline, as in vl({"L", "b"}).
QVariantList vl(std::initializer_list<QVariant> l)
{
    return QVariantList(l);
}

} // namespace

void TestTable::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
}

void TestTable::cleanup()
{
    m_db.reset();
}

void TestTable::addCustomer(const QString& no, const QString& name, const QString& extra)
{
    TTable t(m_db->engine(), u"ASIAKAS"_s);
    t.Open();
    t.Append();
    t.FieldByName(u"AsNo"_s)->SetAsString(padNo(no));
    t.FieldByName(u"AsNimi"_s)->SetAsString(name);
    t.FieldByName(u"KatuOsoite1"_s)->SetAsString(extra);
    t.Post();
    t.Close();
}

QStringList TestTable::column(TTable& t, const QString& field, int max)
{
    QStringList out;
    // First is needed because the caller's cursor may be anywhere, for example on a row a FindKey
    // just found.
    t.First();
    while (!t.Eof() && out.size() < max) {
        out << t.FieldByName(field)->AsString();
        t.Next();
    }
    return out;
}

// Each row names a table, then either a field list (byFields) or an index name (byName), then the
// key fields the open table must report. A field list need not match an index exactly. A leading
// field picks a longer index: Luokka01 gives Luokka01 and Koodi. Names also match regardless of
// case, while the result keeps the schema's spelling: asno;LUOKKA01 reports Asno, Luokka01 and
// Luokka02.
void TestTable::indexChoice_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("byFields");
    QTest::addColumn<QString>("byName");
    QTest::addColumn<QStringList>("keyFields");
    QTest::newRow("primary key by field") << "ASIAKAS"
                                          << "AsNo"
                                          << "" << QStringList{"AsNo"};
    QTest::newRow("name order") << "ASIAKAS"
                                << "AsNimi"
                                << "" << QStringList{"AsNimi"};
    QTest::newRow("leading field of a longer index") << "LUOKAT02"
                                                     << "Luokka01"
                                                     << "" << QStringList{"Luokka01", "Koodi"};
    QTest::newRow("two fields") << "LUOKAT02"
                                << "Luokka01;Koodi"
                                << "" << QStringList{"Luokka01", "Koodi"};
    QTest::newRow("FF$PRIMARY") << "ASIYHTHE"
                                << ""
                                << "FF$PRIMARY" << QStringList{"No", "YHNo"};
    QTest::newRow("idxAsNoAika") << "ASIMUIST"
                                 << ""
                                 << "idxAsNoAika" << QStringList{"AsNo", "Aika"};
    QTest::newRow("idxAsNoYHTunAika")
        << "ASIYHTEYS"
        << ""
        << "idxAsNoYHTunAika" << QStringList{"AsNo", "YHOttajaTunnus", "Aika"};
    QTest::newRow("IdxAvain") << "PARAM"
                              << ""
                              << "IdxAvain" << QStringList{"Avain"};
    QTest::newRow("PrimaryKey") << "panimi"
                                << ""
                                << "PrimaryKey" << QStringList{"Koodi"};
    QTest::newRow("table name in other case") << "PostiNro"
                                              << "PostiToimiPaikka"
                                              << "" << QStringList{"PostiToimiPaikka"};
    QTest::newRow("field names in other case") << "ASLUOKKA"
                                               << "asno;LUOKKA01"
                                               << "" << QStringList{"Asno", "Luokka01", "Luokka02"};
    QTest::newRow("visit log") << "TILASTO"
                               << "TapAsiNro;TapPvm;TapAika"
                               << "" << QStringList{"TapAsiNro", "TapPvm", "TapAika"};
}

void TestTable::indexChoice()
{
    QFETCH(QString, table);
    QFETCH(QString, byFields);
    QFETCH(QString, byName);
    QFETCH(QStringList, keyFields);
    TTable t(m_db->engine(), table);
    // Only one of the two is set per row; an empty byName means the order is chosen by fields.
    if (!byName.isEmpty())
        t.SetIndexName(byName);
    else
        t.SetIndexFieldNames(byFields);
    t.Open();
    // The database is new for every row, so the table is empty and IsEmpty, Eof and Bof all hold
    // at once.
    QCOMPARE(t.IndexFields(), keyFields);
    QVERIFY(t.IsEmpty());
    QVERIFY(t.Eof());
    QVERIFY(t.Bof());
}

// Five ASIMUIST rows are written with No in the order 10, 9, 1, 100, 12, padded to 8. Read by
// FF$PRIMARY, "       9" sorts before "      10" because a space is below "1". That yields the
// numeric order 1, 9, 10, 12, 100.
void TestTable::rightAlignedNumbersSortNumerically()
{
    // The ASIMUIST rows below all carry this customer's AsNo.
    addCustomer(u"1"_s, u"Asiakas"_s);
    TTable memo(m_db->engine(), u"ASIMUIST"_s);
    memo.Open();
    for (int page : {10, 9, 1, 100, 12}) {
        memo.Append();
        memo.FieldByName(u"AsNo"_s)->SetAsString(padNo(u"1"_s));
        memo.FieldByName(u"No"_s)->SetAsString(padNo(QString::number(page), 8));
        memo.Post();
    }
    // The order is changed on the already open table after the rows are posted; column then reads
    // in the new order.
    memo.SetIndexName(u"FF$PRIMARY"_s);
    QStringList pages;
    for (const QString& p : column(memo, u"No"_s))
        pages << p.trimmed();
    QCOMPARE(pages, (QStringList{"1", "9", "10", "12", "100"}));
}

void TestTable::keysetPagingOverSeveralPages()
{
    // 23 rows through pages of 5: every row once, in order, both ways.
    QStringList expected;
    for (int i = 1; i <= 23; ++i) {
        // Names are zero-padded to two digits, as in "Nimi 01", so name order matches number order
        // here too.
        addCustomer(QString::number(i), u"Nimi %1"_s.arg(i, 2, 10, QChar(u'0')));
        expected << QString::number(i);
    }
    TTable t(m_db->engine(), u"ASIAKAS"_s);
    // With a page size of 5, the 23 rows span five pages and the last page holds three. Reading
    // therefore crosses four page boundaries in each direction.
    t.SetPageSize(5);
    t.SetIndexFieldNames(u"AsNo"_s);
    t.Open();
    QStringList forward;
    for (const QString& n : column(t, u"AsNo"_s))
        forward << n.trimmed();
    QCOMPARE(forward, expected);
    // After column reaches Eof, the current row is still the last one read, number 23, as the next
    // check shows.
    QVERIFY(t.Eof());
    QCOMPARE(t.FieldByName(u"AsNo"_s)->AsString().trimmed(), u"23"_s);

    QStringList backward;
    t.Last();
    // Prior on the first row sets Bof instead of moving, so the loop ends after row 1 has been
    // taken.
    while (!t.Bof()) {
        backward.prepend(t.FieldByName(u"AsNo"_s)->AsString().trimmed());
        t.Prior();
    }
    QCOMPARE(backward, expected);
    // RecordCount counts all 23 rows, not only the rows of one page.
    QCOMPARE(t.RecordCount(), 23);

    // Turning around in the middle of a page boundary.
    t.First();
    // Six Nexts from row 1 land on row 7, the second row of the page holding rows 6 to 10. Two
    // Priors then go to row 6 and across the boundary to row 5 on the first page.
    for (int i = 0; i < 6; ++i)
        t.Next();
    QCOMPARE(t.FieldByName(u"AsNo"_s)->AsString().trimmed(), u"7"_s);
    t.Prior();
    t.Prior();
    QCOMPARE(t.FieldByName(u"AsNo"_s)->AsString().trimmed(), u"5"_s);
}

void TestTable::nullableOrderColumnPagesBothWays()
{
    // idxAsNoAika orders by a date-time that may be null: nulls first, on both engines.
    TTable t(m_db->engine(), u"ASIMUIST"_s);
    // A page size of 2 spreads the five rows over three pages, so null and non-null times meet
    // across page boundaries in both directions.
    t.SetPageSize(2);
    t.Open();
    // The empty QString entries are the null times that the ordering check expects first.
    const QStringList times = {QString(), u"2024-01-02 10:00:00"_s, QString(),
                               u"2023-05-06 07:08:09"_s, u"2024-01-02 10:00:00.250"_s};
    for (int i = 0; i < times.size(); ++i) {
        t.Append();
        t.FieldByName(u"AsNo"_s)->SetAsString(padNo(u"7"_s));
        t.FieldByName(u"No"_s)->SetAsString(padNo(QString::number(i + 1), 8));
        t.FieldByName(u"Aika"_s)->SetAsString(times[i]);
        t.Post();
    }
    // AsNo is the same on every row, so the order comes from Aika alone. The two null rows must
    // come out as No 1 before No 3.
    t.SetIndexName(u"idxAsNoAika"_s);
    QStringList order;
    for (const QString& n : column(t, u"No"_s))
        order << n.trimmed();
    // The two nulls (No 1 and 3) come first, then the 2023 time (No 4), then 10:00:00 (No 2) and
    // 10:00:00.250 (No 5). Only the milliseconds separate the last two.
    QCOMPARE(order, (QStringList{"1", "3", "4", "2", "5"}));
    QStringList back;
    t.Last();
    while (!t.Bof()) {
        back.prepend(t.FieldByName(u"No"_s)->AsString().trimmed());
        t.Prior();
    }
    QCOMPARE(back, order);
}

// findKey adds four customers: 10 KÄRKI, 20 Kärkkäinen, 123456789012345 Pitkä and 30 Aalto.
// FindKey compares exactly, so the lower-case "kärki" finds nothing. A 16-digit key is cut to fit
// AsNo and then matches the fifteen-digit number.
void TestTable::findKey_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<QVariantList>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("name");
    QTest::newRow("by number") << "AsNo" << vl({padNo("20")}) << true << "Kärkkäinen";
    QTest::newRow("number not there") << "AsNo" << vl({padNo("21")}) << false << "";
    QTest::newRow("by name, exact") << "AsNimi" << vl({"KÄRKI"}) << true << "KÄRKI";
    QTest::newRow("by name, other case is another key") << "AsNimi" << vl({"kärki"}) << false << "";
    QTest::newRow("number longer than the field is cut")
        << "AsNo" << vl({u"1234567890123456"_s}) << true << "Pitkä";
}

void TestTable::findKey()
{
    QFETCH(QString, index);
    QFETCH(QVariantList, key);
    QFETCH(bool, found);
    QFETCH(QString, name);
    addCustomer(u"10"_s, u"KÄRKI"_s);
    addCustomer(u"20"_s, u"Kärkkäinen"_s);
    addCustomer(u"123456789012345"_s, u"Pitkä"_s);
    addCustomer(u"30"_s, u"Aalto"_s);
    TTable t(m_db->engine(), u"ASIAKAS"_s);
    t.SetIndexFieldNames(index);
    t.Open();
    // The cursor is put on the last row first so that a miss can be detected: a FindKey that
    // returns false must leave the cursor there, and before holds that row's name.
    t.Last();
    const QString before = t.FieldByName(u"AsNimi"_s)->AsString();
    QCOMPARE(t.FindKey(key), found);
    QCOMPARE(t.FieldByName(u"AsNimi"_s)->AsString(), found ? name : before);
    if (found) {
        QVERIFY(!t.Eof());
        t.Next(); // the cursor goes on from the found row
        // Under AsNo, the unpadded fifteen-digit number sorts after the padded two-digit ones,
        // because leading spaces are lower. Finding Pitkä therefore leaves nothing after it: Next
        // reaches Eof and stays on Pitkä, which the Eof alternative allows.
        QVERIFY(t.FieldByName(u"AsNimi"_s)->AsString() != name || t.Eof());
    }
}

// Another workstation deletes and adds the sought row over and over: a find either misses it or
// stands on it, never on the row after it.
void TestTable::findKeyNeverLandsOnANeighbour()
{
    // Rows 1 and 3 never change, so a find for 2 that slipped to a neighbour would show up as AsNo
    // 3.
    addCustomer(u"1"_s, u"Eka"_s);
    addCustomer(u"2"_s, u"Toka"_s);
    addCustomer(u"3"_s, u"Kolmas"_s);
    // stop is atomic because the main thread writes it while the churn thread reads it on every
    // turn of its loop.
    std::atomic<bool> stop = false;
    // error is written only by the churn thread and read only after join, and join orders the two.
    QString error;
    std::thread churn([&] {
        try {
            // The churn thread makes its own connection from the test settings instead of sharing
            // m_db's engine, so the two threads act as separate connections.
            std::unique_ptr<TDbEng> own = m_db->connect(m_db->settings());
            TTable t(own.get(), u"ASIAKAS"_s);
            t.Open();
            // Each turn deletes row 2 if found and appends it again otherwise, so row 2 flips
            // between present and absent as fast as the database allows.
            while (!stop) {
                if (t.FindKey(vl({padNo("2")}))) {
                    t.Delete();
                } else {
                    t.Append();
                    t.FieldByName(u"AsNo"_s)->SetAsString(padNo(u"2"_s));
                    t.FieldByName(u"AsNimi"_s)->SetAsString(u"Toka"_s);
                    t.Post();
                }
            }
        } catch (const std::exception& e) {
            // Any std::exception ends the churn and is kept as text for the main thread to report.
            // A throw escaping a std::thread would call std::terminate.
            error = QString::fromStdString(e.what());
        }
    });
    // A failing QCOMPARE returns from the test early. The guard still stops and joins the thread,
    // since destroying a joinable std::thread calls std::terminate.
    auto finish = qScopeGuard([&] {
        stop = true;
        churn.join();
    });
    TTable t(m_db->engine(), u"ASIAKAS"_s);
    // Read-only, because this side only looks.
    t.SetReadOnly(true);
    t.Open();
    int found = 0;
    // 3000 lookups race the churn; every hit must be row 2 itself.
    for (int i = 0; i < 3000; ++i) {
        if (!t.FindKey(vl({padNo("2")})))
            continue;
        ++found;
        QCOMPARE(t.FieldByName(u"AsNo"_s)->AsString(), padNo(u"2"_s));
    }
    // On the normal path the guard is dismissed and the thread is stopped and joined here, so
    // error can be read after join.
    finish.dismiss();
    stop = true;
    churn.join();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // At least one hit shows that the race was actually exercised rather than missed every time.
    QVERIFY(found > 0);
}

// Each row inserts one row through raw SQL and then finds it by its real key through TTable,
// naming a field to read and the value expected there. In the stale cases the _Fold column holds
// text other than the key. In the "ville" row it is 'AAPO', the same as the neighbour aapo's
// _Fold, so a find going by that column would stand on the wrong user.
void TestTable::findKeyIgnoresTheTwin_data()
{
    // Rows another program wrote through plain SQL: without the twin (it takes the column's
    // default) or with one left from an older name.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QVariantList>("key");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("user without twin")
        << "KAYTTAJA"
        << "Tunnus"
        << "INSERT INTO KAYTTAJA (Tunnus, Nimi) VALUES ('kalle', 'Kalle')" << vl({"kalle"})
        << "Nimi"
        << "Kalle";
    QTest::newRow("user with a stale twin")
        << "KAYTTAJA"
        << "Tunnus"
        << "INSERT INTO KAYTTAJA (Tunnus, Nimi, Tunnus_Fold) VALUES ('ville', 'Ville', 'AAPO')"
        << vl({"ville"}) << "Nimi"
        << "Ville";
    QTest::newRow("code without twin")
        << "ASIRYHMA"
        << "Koodi"
        << "INSERT INTO ASIRYHMA (Koodi, Selite) VALUES ('ÖKK', 'Ö')" << vl({"ÖKK"}) << "Selite"
        << "Ö";
    QTest::newRow("class content with a stale twin, by its full key")
        << "LUOKAT02"
        << "Luokka01;Koodi"
        << "INSERT INTO LUOKAT02 (Luokka01, Koodi, Selite, Koodi_Fold) VALUES ('L', 'b', 'B', "
           "'ZZ')"
        << vl({"L", "b"}) << "Selite"
        << "B";
    QTest::newRow("customer by a name whose twin is stale")
        << "ASIAKAS"
        << "AsNimi"
        << "INSERT INTO ASIAKAS (AsNo, AsNimi, AsNimi_Fold) VALUES ('             77', 'Uusi "
           "Nimi', 'VANHA NIMI')"
        << vl({"Uusi Nimi"}) << "AsNo"
        << "             77";
}

void TestTable::findKeyIgnoresTheTwin()
{
    QFETCH(QString, table);
    QFETCH(QString, index);
    QFETCH(QString, insert);
    QFETCH(QVariantList, key);
    QFETCH(QString, field);
    QFETCH(QString, value);
    // Neighbours written by the program, so the row is not alone in its order.
    addCustomer(u"1"_s, u"Aalto"_s);
    addCustomer(u"2"_s, u"Vuori"_s);
    // Neighbours are written to every table the cases use, whichever case runs. Their _Fold values
    // agree with their keys in upper case, as aapo has AAPO, unlike the stale values the cases
    // insert.
    QVERIFY(m_db->exec(u"INSERT INTO KAYTTAJA (Tunnus, Nimi, Tunnus_Fold) VALUES ('aapo', 'Aapo', "
                       "'AAPO'), ('xeno', 'Xeno', 'XENO')"_s));
    QVERIFY(m_db->exec(u"INSERT INTO ASIRYHMA (Koodi, Selite, Koodi_Fold) VALUES ('A', 'A', 'A'), "
                       "('Ö', 'Ö', 'Ö')"_s));
    QVERIFY(m_db->exec(u"INSERT INTO LUOKAT02 (Luokka01, Koodi, Selite, Koodi_Fold) VALUES ('L', "
                       "'a', 'A', 'A'), ('L', 'c', 'C', 'C')"_s));
    // The case's own INSERT; on failure, the message shows the database error.
    QVERIFY2(m_db->exec(insert), qPrintable(m_db->error()));
    TTable t(m_db->engine(), table);
    t.SetIndexFieldNames(index);
    t.Open();
    QVERIFY(t.FindKey(key));
    QCOMPARE(t.FieldByName(field)->AsString(), value);
    // The cursor goes on from there in the index's order.
    t.Next();
    // Next followed by Prior must land back on the found row. When the found row is last, Next
    // reaches Eof and stays on it, so Prior is skipped.
    if (!t.Eof())
        t.Prior();
    QCOMPARE(t.FieldByName(field)->AsString(), value);
}

// Six rows, A/1, A/2, B/1, B/2, B/3 and C/1, are ordered by Luokka01 and then Koodi. Both bounds
// are inclusive, and a bound may name fewer fields than the index: B to B takes all three B rows.
// The bounds A/2 to B/2 take A/2, B/1 and B/2. A start after its end, or a range lying between
// stored values, gives no rows.
void TestTable::rangeByValues_data()
{
    QTest::addColumn<QVariantList>("start");
    QTest::addColumn<QVariantList>("end");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("one class") << vl({"B"}) << vl({"B"}) << QStringList{"B/1", "B/2", "B/3"};
    QTest::newRow("bounds included")
        << vl({"A", "2"}) << vl({"B", "2"}) << QStringList{"A/2", "B/1", "B/2"};
    QTest::newRow("empty range") << vl({"X"}) << vl({"Y"}) << QStringList{};
    QTest::newRow("start after end") << vl({"C"}) << vl({"A"}) << QStringList{};
}

void TestTable::rangeByValues()
{
    QFETCH(QVariantList, start);
    QFETCH(QVariantList, end);
    QFETCH(QStringList, rows);
    TTable t(m_db->engine(), u"LUOKAT02"_s);
    t.SetIndexFieldNames(u"Luokka01;Koodi"_s);
    // A page size of 2 makes the three-row results cross a page boundary.
    t.SetPageSize(2);
    t.Open();
    for (const QString& r : QStringList{"A/1", "A/2", "B/1", "B/2", "B/3", "C/1"}) {
        t.Append();
        t.FieldByName(u"Luokka01"_s)->SetAsString(r.section(u'/', 0, 0));
        t.FieldByName(u"Koodi"_s)->SetAsString(r.section(u'/', 1, 1));
        t.FieldByName(u"Selite"_s)->SetAsString(r);
        t.Post();
    }
    // SetRange on the open table narrows both what column reads and what RecordCount counts.
    t.SetRange(start, end);
    QCOMPARE(column(t, u"Selite"_s), rows);
    QCOMPARE(t.RecordCount(), rows.size());
    // CancelRange brings all six rows back.
    t.CancelRange();
    QCOMPARE(t.RecordCount(), 6);
}

void TestTable::rangeByEditedBounds()
{
    TTable t(m_db->engine(), u"LUOKAT02"_s);
    t.SetIndexFieldNames(u"Luokka01;Koodi"_s);
    t.Open();
    for (const QString& r : QStringList{"A/1", "B/1", "B/2", "C/1"}) {
        t.Append();
        t.FieldByName(u"Luokka01"_s)->SetAsString(r.left(1));
        t.FieldByName(u"Koodi"_s)->SetAsString(r.right(1));
        t.FieldByName(u"Selite"_s)->SetAsString(r);
        t.Post();
    }
    // As the lookup dialog does it: a value for the class and a search field, but a key field
    // count of 1, so only the class narrows the rows.
    t.SetRangeStart();
    // SetRangeStart puts the table into SetKey, where field writes fill the start key instead of a
    // row.
    QCOMPARE(t.GetState(), TTable::State::SetKey);
    t.FieldByName(u"Luokka01"_s)->SetAsString(u"B"_s);
    t.FieldByName(u"Koodi"_s)->SetAsString(u"9"_s);
    // The start key is B/9 and the end key B/0, which would give no rows if both fields counted.
    // With a key field count of 1 only Luokka01 is compared, so B/1 and B/2 are taken.
    t.SetKeyFieldCount(1);
    t.SetRangeEnd();
    t.FieldByName(u"Luokka01"_s)->SetAsString(u"B"_s);
    t.FieldByName(u"Koodi"_s)->SetAsString(u"0"_s);
    t.SetKeyFieldCount(1);
    // ApplyRange returns the table to Browse and reads the rows inside the range.
    t.ApplyRange();
    QCOMPARE(t.GetState(), TTable::State::Browse);
    QCOMPARE(column(t, u"Selite"_s), (QStringList{"B/1", "B/2"}));

    // Two key fields take part now.
    t.EditRangeStart();
    // EditRangeStart reopens the start key with its values kept, B/9, as the empty result shows.
    // The end key keeps B and gets Koodi 9, so the range is B/9 to B/9, and no row has that key.
    t.SetKeyFieldCount(2);
    t.EditRangeEnd();
    t.FieldByName(u"Koodi"_s)->SetAsString(u"9"_s);
    t.SetKeyFieldCount(2);
    t.ApplyRange();
    QCOMPARE(column(t, u"Selite"_s), QStringList{});
}

void TestTable::changingIndexCancelsRange()
{
    addCustomer(u"1"_s, u"Bertta"_s);
    addCustomer(u"2"_s, u"Aatu"_s);
    addCustomer(u"3"_s, u"Cecilia"_s);
    TTable t(m_db->engine(), u"ASIAKAS"_s);
    t.SetIndexFieldNames(u"AsNo"_s);
    t.Open();
    // The range on AsNo holds only customer 2, Aatu, who becomes the current row.
    t.SetRange(vl({padNo("2")}), vl({padNo("2")}));
    QCOMPARE(t.RecordCount(), 1);
    // Changing the order on the open table drops the range, so all three rows count again.
    t.SetIndexFieldNames(u"AsNimi"_s);
    QVERIFY(!t.HasRange());
    QCOMPARE(t.RecordCount(), 3);
    // The current row is kept across the change of order.
    QCOMPARE(t.FieldByName(u"AsNimi"_s)->AsString(), u"Aatu"_s);
    // In name order Aatu, the kept current row, is also the first row.
    QCOMPARE(column(t, u"AsNimi"_s), (QStringList{"Aatu", "Bertta", "Cecilia"}));
}

// Each row gives the typed text and the AsNimi values SetSearchRange must leave, in the order they
// come back. The prefix matches regardless of case: kä finds käpälä, KÄRKI and Kärkkäinen. The
// expected lists show that the order also ignores case and puts ä and ö after the plain letters:
// KB Oy, kerttu and käpälä come before Köysi, and Ärräpää comes after every K name.
void TestTable::typedSearch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("kä finds upper and lower case, not KB")
        << "kä" << QStringList{"käpälä", "KÄRKI", "Kärkkäinen"};
    QTest::newRow("upper-case typing alike") << "KÄR" << QStringList{"KÄRKI", "Kärkkäinen"};
    QTest::newRow("a plain letter")
        << "k" << QStringList{"KB Oy", "kerttu", "käpälä", "KÄRKI", "Kärkkäinen", "Köysi"};
    QTest::newRow("ö after ä") << "kö" << QStringList{"Köysi"};
    QTest::newRow("nothing") << "x" << QStringList{};
    QTest::newRow("empty text: every row")
        << "" << QStringList{"Aalto", "KB Oy",      "kerttu", "käpälä",
                             "KÄRKI", "Kärkkäinen", "Köysi",  "Ärräpää"};
}

void TestTable::typedSearch()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, names);
    const QStringList all = {"KÄRKI", "Kärkkäinen", "KB Oy", "käpälä",
                             "Aalto", "kerttu",     "Köysi", "Ärräpää"};
    // Customers are numbered 1 to 8 in list order, so number order differs from name order.
    for (int i = 0; i < all.size(); ++i)
        addCustomer(QString::number(i + 1), all[i]);
    TTable t(m_db->engine(), u"ASIAKAS"_s);
    t.SetIndexFieldNames(u"AsNimi"_s);
    // A page size of 3 with up to eight rows makes the filtered reads cross pages.
    t.SetPageSize(3);
    t.Open();
    // Given on an open table, the search range applies at once.
    t.SetSearchRange(typed);
    QCOMPARE(column(t, u"AsNimi"_s), names);
    QCOMPARE(t.RecordCount(), names.size());
    // Backward over the page boundaries too: each page read is bounded by the prefix.
    QStringList back;
    // IsEmpty is tested first so the loop reads no field when the range holds nothing, as in the
    // "nothing" row.
    for (t.Last(); !t.IsEmpty() && !t.Bof(); t.Prior())
        back.prepend(t.FieldByName(u"AsNimi"_s)->AsString());
    QCOMPARE(back, names);

    // Given before Open, the range is what Open reads (a lookup opens straight onto it).
    TTable closed(m_db->engine(), u"ASIAKAS"_s);
    // The same search is given to a table that is not yet open.
    closed.SetIndexFieldNames(u"AsNimi"_s);
    closed.SetPageSize(3);
    closed.SetSearchRange(typed);
    closed.Open();
    QVERIFY(closed.HasRange());
    QCOMPARE(column(closed, u"AsNimi"_s), names);
}

void TestTable::typedSearchWithFixedLeadingField()
{
    TTable t(m_db->engine(), u"LUOKAT02"_s);
    t.SetIndexFieldNames(u"Luokka01;Koodi"_s);
    t.Open();
    for (const QString& r : QStringList{"A/ab", "A/AC", "A/b", "B/ab"}) {
        t.Append();
        t.FieldByName(u"Luokka01"_s)->SetAsString(r.section(u'/', 0, 0));
        t.FieldByName(u"Koodi"_s)->SetAsString(r.section(u'/', 1, 1));
        t.FieldByName(u"Selite"_s)->SetAsString(r);
        t.Post();
    }
    // The value list fixes the leading field to A, and the typed "a" applies to Koodi regardless
    // of case. A/ab and A/AC are taken; A/b fails the prefix, and B/ab fails the leading field.
    t.SetSearchRange(u"a"_s, vl({"A"}));
    QCOMPARE(column(t, u"Selite"_s), (QStringList{"A/ab", "A/AC"}));
    // An empty typed text with the leading field fixed keeps the three A rows.
    t.SetSearchRange(QString(), vl({"A"}));
    QCOMPARE(t.RecordCount(), 3);
}

void TestTable::masterDetail()
{
    addCustomer(u"1"_s, u"Eka"_s);
    addCustomer(u"2"_s, u"Toka"_s);
    addCustomer(u"3"_s, u"Kolmas"_s);
    TTable persons(m_db->engine(), u"ASIYHTHE"_s);
    persons.Open();
    // Person rows get No padded to 15 like AsNo, and YHNo padded to 6. persons is closed before
    // the master and detail open.
    for (const auto& [no, yh] : {std::pair{"1", "1"}, {"1", "2"}, {"2", "1"}}) {
        persons.Append();
        persons.FieldByName(u"No"_s)->SetAsString(padNo(QLatin1String(no)));
        persons.FieldByName(u"YHNo"_s)->SetAsString(padNo(QLatin1String(yh), 6));
        persons.FieldByName(u"Nimi"_s)->SetAsString(
            u"Henkilö %1/%2"_s.arg(QLatin1String(no), QLatin1String(yh)));
        persons.Post();
    }
    persons.Close();

    TTable master(m_db->engine(), u"ASIAKAS"_s);
    master.SetIndexFieldNames(u"AsNo"_s);
    TTable detail(m_db->engine(), u"ASIYHTHE"_s);
    detail.SetIndexFieldNames(u"No;YHNo"_s);
    // The detail follows the master's AsNo, matched against No, the leading field of the detail's
    // index No;YHNo.
    detail.SetMasterSource(&master, u"AsNo"_s);
    master.Open();
    detail.Open();
    // On customer 1 the detail shows only persons 1/1 and 1/2, in YHNo order.
    QCOMPARE(column(detail, u"Nimi"_s), (QStringList{"Henkilö 1/1", "Henkilö 1/2"}));
    // Moving the master refreshes the detail without any call on the detail: customer 2 has one
    // person, customer 3 none.
    master.Next();
    QCOMPARE(detail.RecordCount(), 1);
    QCOMPARE(detail.FieldByName(u"Nimi"_s)->AsString(), u"Henkilö 2/1"_s);
    master.Next();
    QVERIFY(detail.IsEmpty());
    // A new detail row belongs to the master's row.
    detail.Append();
    // Append on the detail fills No from the master's current row, customer 3.
    QCOMPARE(detail.FieldByName(u"No"_s)->AsString(), padNo(u"3"_s));
    detail.FieldByName(u"YHNo"_s)->SetAsString(padNo(u"1"_s, 6));
    detail.Post();
    QCOMPARE(detail.RecordCount(), 1);
    // Going back to customer 1 brings back its two persons; the new row stays with customer 3.
    master.First();
    QCOMPARE(detail.RecordCount(), 2);
    // Closing the master leaves the detail with no rows.
    master.Close();
    QVERIFY(detail.IsEmpty());
}

namespace {

// Customers 1 and 2; persons 1/1, 1/2 and 2/1.
void fillPersons(TDbEng* db)
{
    TTable persons(db, u"ASIYHTHE"_s);
    persons.Open();
    for (const auto& [no, yh] : {std::pair{"1", "1"}, {"1", "2"}, {"2", "1"}}) {
        persons.Append();
        // No is padded like AsNo so that a master on ASIAKAS can match it.
        persons.FieldByName(u"No"_s)->SetAsString(padNo(QLatin1String(no)));
        persons.FieldByName(u"YHNo"_s)->SetAsString(padNo(QLatin1String(yh), 6));
        persons.FieldByName(u"Nimi"_s)->SetAsString(
            u"Henkilö %1/%2"_s.arg(QLatin1String(no), QLatin1String(yh)));
        persons.Post();
    }
}

// Collects one entry per error passed to sink; a test clears it before installing the sink.
QStringList g_sunk;
// Rethrows the captured exception to learn its type. A database error is kept as its message
// followed by " #" and its code, so a test can check the code with endsWith; anything else is kept
// as "?".
void sink(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const EDatabaseError& d) {
        g_sunk << d.message() + u" #%1"_s.arg(int(d.code()));
    } catch (...) {
        g_sunk << u"?"_s;
    }
}

} // namespace

// A new contact person the database refuses, or one whose key field was emptied: moving the
// customer raises the error and does not move; the person stays in the editor, and once mended
// the same move posts it and follows.
void TestTable::detailEditThatCannotPostStopsTheMaster_data()
{
    // yhNo and no are the key fields of the new person, and code is the error expected when the
    // master moves. The "key taken" row repeats person 1/1 from fillPersons. The other row leaves
    // No empty while 3 is a free YHNo.
    QTest::addColumn<QString>("yhNo");
    QTest::addColumn<QString>("no");
    QTest::addColumn<int>("code");
    QTest::newRow("key taken (the database refuses)")
        << u"1"_s << u"1"_s << int(EDatabaseError::KeyViolation);
    QTest::newRow("required field emptied")
        << u"3"_s << QString() << int(EDatabaseError::RequiredField);
}

void TestTable::detailEditThatCannotPostStopsTheMaster()
{
    QFETCH(QString, yhNo);
    QFETCH(QString, no);
    QFETCH(int, code);
    addCustomer(u"1"_s, u"Eka"_s);
    addCustomer(u"2"_s, u"Toka"_s);
    fillPersons(m_db->engine());
    TTable master(m_db->engine(), u"ASIAKAS"_s);
    master.SetIndexFieldNames(u"AsNo"_s);
    TTable detail(m_db->engine(), u"ASIYHTHE"_s);
    detail.SetIndexFieldNames(u"No;YHNo"_s);
    detail.SetMasterSource(&master, u"AsNo"_s);
    master.Open();
    detail.Open();
    detail.Append();
    // The new person is begun on customer 1, then No is overwritten with the row's value or
    // emptied.
    detail.FieldByName(u"No"_s)->SetAsString(no.isEmpty() ? QString() : padNo(no));
    detail.FieldByName(u"YHNo"_s)->SetAsString(padNo(yhNo, 6));
    detail.FieldByName(u"Nimi"_s)->SetAsString(u"Uusi"_s);

    int raised = -1;
    try {
        // Next on the master must first post the detail's pending row, and that post's failure is
        // thrown from the master's move.
        master.Next();
    } catch (const EDatabaseError& e) {
        raised = e.code();
    }
    QCOMPARE(raised, code);
    // The master is still on customer 1, and the detail keeps its insert with the typed values.
    QCOMPARE(master.FieldByName(u"AsNo"_s)->AsString(), padNo(u"1"_s));
    QCOMPARE(detail.GetState(), TTable::State::Insert);
    QCOMPARE(detail.FieldByName(u"Nimi"_s)->AsString(), u"Uusi"_s);
    QCOMPARE(detail.FieldByName(u"YHNo"_s)->AsString(), padNo(yhNo, 6));
    // Other moves of the master are stopped alike.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, master.Last());
    QCOMPARE(master.FieldByName(u"AsNo"_s)->AsString(), padNo(u"1"_s));

    // The key is mended to 1/3, which is free, so the same Next now posts the row and moves to
    // customer 2.
    detail.FieldByName(u"No"_s)->SetAsString(padNo(u"1"_s));
    detail.FieldByName(u"YHNo"_s)->SetAsString(padNo(u"3"_s, 6));
    master.Next();
    QCOMPARE(detail.GetState(), TTable::State::Browse);
    QCOMPARE(column(detail, u"Nimi"_s), (QStringList{"Henkilö 2/1"}));
    master.First();
    // Back on customer 1, Uusi sorts last by its YHNo of 3.
    QCOMPARE(column(detail, u"Nimi"_s), (QStringList{"Henkilö 1/1", "Henkilö 1/2", "Uusi"}));
}

// A master that moves without posting its details first (closing, cancelling a new row): the
// edit that cannot be posted stays with the rows it belongs to, and the error goes to the error
// sink (the general report in the program); cancelling it lets the detail follow.
void TestTable::detailEditSurvivesAMasterThatMovesWithoutAsking()
{
    addCustomer(u"1"_s, u"Eka"_s);
    addCustomer(u"2"_s, u"Toka"_s);
    fillPersons(m_db->engine());
    TTable master(m_db->engine(), u"ASIAKAS"_s);
    master.SetIndexFieldNames(u"AsNo"_s);
    TTable detail(m_db->engine(), u"ASIYHTHE"_s);
    detail.SetIndexFieldNames(u"No;YHNo"_s);
    detail.SetMasterSource(&master, u"AsNo"_s);
    master.Open();
    detail.Open();
    // Edit starts on the detail's first row, person 1/1 of customer 1.
    detail.Edit();
    detail.FieldByName(u"YHNo"_s)->SetAsString(padNo(u"2"_s, 6)); // taken by 1/2
    detail.FieldByName(u"Nimi"_s)->SetAsString(u"Muutettu"_s);
    g_sunk.clear();
    // The sink receives errors that have no caller to throw to, like the one raised inside Close
    // below.
    setErrorSink(&sink);
    // The guard removes the sink even when a check returns early, so a later case does not report
    // into g_sunk.
    const auto restore = qScopeGuard([] { setErrorSink(nullptr); });

    // Close moves the master without a way to refuse. The failed post is reported to the sink
    // once, and the detail's edit stays as it was.
    master.Close();
    QCOMPARE(g_sunk.size(), 1);
    QVERIFY2(g_sunk.first().endsWith(u" #%1"_s.arg(int(EDatabaseError::KeyViolation))),
             qPrintable(g_sunk.first()));
    QCOMPARE(detail.GetState(), TTable::State::Edit);
    QCOMPARE(detail.FieldByName(u"Nimi"_s)->AsString(), u"Muutettu"_s);
    detail.Cancel();
    QVERIFY(detail.IsEmpty()); // now it follows the closed master
    // No second report follows: Cancel drops the edit without trying to post it again.
    QCOMPARE(g_sunk.size(), 1);
}

void TestTable::appendEditDelete()
{
    TTable t(m_db->engine(), u"ASIRYHMA"_s);
    t.Open();
    for (const QString& k : QStringList{"A", "B", "C"}) {
        t.Insert();
        QCOMPARE(t.GetState(), TTable::State::Insert);
        t.FieldByName(u"Koodi"_s)->SetAsString(k);
        t.FieldByName(u"Selite"_s)->SetAsString(u"Ryhmä "_s + k);
        t.Post();
        QCOMPARE(t.GetState(), TTable::State::Browse);
        QCOMPARE(t.FieldByName(u"Koodi"_s)->AsString(), k); // stays on the new row
    }
    QVERIFY(t.FindKey(vl({"B"})));
    t.Edit();
    t.FieldByName(u"Selite"_s)->SetAsString(u"Muutettu"_s);
    t.Post();
    QCOMPARE(t.FieldByName(u"Selite"_s)->AsString(), u"Muutettu"_s);
    t.Edit();
    t.FieldByName(u"Selite"_s)->SetAsString(u"Peruttu"_s);
    // Cancel restores the posted text, Muutettu, not the text from before the first edit.
    t.Cancel();
    QCOMPARE(t.FieldByName(u"Selite"_s)->AsString(), u"Muutettu"_s);

    t.Delete(); // moves to the next row
    QCOMPARE(t.FieldByName(u"Koodi"_s)->AsString(), u"C"_s);
    QCOMPARE(column(t, u"Koodi"_s), (QStringList{"A", "C"}));

    // A second connection sees the change.
    std::unique_ptr<TDbEng> other = m_db->openSecond();
    // A second connection shows that the delete reached the database, not only this cursor.
    TTable o(other.get(), u"ASIRYHMA"_s);
    o.Open();
    QVERIFY(!o.FindKey(vl({"B"})));
    QVERIFY(o.FindKey(vl({"A"})));
}

void TestTable::deleteLastRowMovesToPrior()
{
    TTable t(m_db->engine(), u"ASIRYHMA"_s);
    t.Open();
    for (const QString& k : QStringList{"A", "B"}) {
        t.Append();
        t.FieldByName(u"Koodi"_s)->SetAsString(k);
        t.FieldByName(u"Selite"_s)->SetAsString(k);
        t.Post();
    }
    t.Last();
    // The last row has no next row, so after the delete the cursor goes back to A.
    t.Delete();
    QCOMPARE(t.FieldByName(u"Koodi"_s)->AsString(), u"A"_s);
    t.Delete();
    QVERIFY(t.IsEmpty());
    QVERIFY(t.Eof() && t.Bof());
    // With no row left, Delete and Edit throw instead of doing nothing.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.Delete());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.Edit());
}

void TestTable::postErrors_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("assignments"); // field=value
    QTest::addColumn<int>("code");
    QTest::newRow("customer name empty")
        << "ASIAKAS" << QStringList{"AsNo=1"} << int(EDatabaseError::RequiredField);
    QTest::newRow("customer number empty")
        << "ASIAKAS" << QStringList{"AsNimi=X"} << int(EDatabaseError::RequiredField);
    QTest::newRow("required yes/no left null")
        << "LUOKAT01" << QStringList{"Koodi=K", "Selite=S"} << int(EDatabaseError::RequiredField);
    QTest::newRow("duplicate key") << "ASIRYHMA" << QStringList{"Koodi=DUP", "Selite=toinen"}
                                   << int(EDatabaseError::KeyViolation);
    QTest::newRow("duplicate address in a list")
        << "EMAILOS" << QStringList{"eMRyhma=Lista", "eMail=a@b.fi"}
        << int(EDatabaseError::KeyViolation);
}

void TestTable::postErrors()
{
    QFETCH(QString, table);
    QFETCH(QStringList, assignments);
    QFETCH(int, code);
    {
        // The seed rows are written inside a block, so both seed cursors are gone before the table
        // under test opens.
        TTable seed(m_db->engine(), u"ASIRYHMA"_s);
        seed.Open();
        seed.Append();
        seed.FieldByName(u"Koodi"_s)->SetAsString(u"DUP"_s);
        seed.FieldByName(u"Selite"_s)->SetAsString(u"eka"_s);
        seed.Post();
        TTable list(m_db->engine(), u"EMAILOS"_s);
        list.Open();
        list.Append();
        list.FieldByName(u"eMRyhma"_s)->SetAsString(u"Lista"_s);
        list.FieldByName(u"eMail"_s)->SetAsString(u"a@b.fi"_s);
        list.Post();
    }
    TTable t(m_db->engine(), table);
    t.Open();
    // Counted before the append, to show afterwards that the refused row left nothing behind.
    const qint64 before = t.RecordCount();
    t.Append();
    for (const QString& a : assignments)
        t.FieldByName(a.section(u'=', 0, 0))->SetAsString(a.section(u'=', 1));
    try {
        t.Post();
        QFAIL("Post did not refuse the row");
    } catch (const EDatabaseError& e) {
        QCOMPARE(e.code(), code);
        QVERIFY(!e.message().isEmpty());
    }
    // A refused Post throws but keeps the row in Insert with its values.
    QCOMPARE(t.GetState(), TTable::State::Insert); // the caller can still cancel
    t.Cancel();
    QCOMPARE(t.RecordCount(), before);
}

// Each row names a table, an optional index given by fields or by name, optional SQL to run first,
// and the code Open must raise. The drop rows remove the table or index through SQL alone, so
// TTable still knows the name while the database lacks the object.
void TestTable::missingTableOrIndex_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("indexFields");
    QTest::addColumn<QString>("indexName");
    QTest::addColumn<QString>("dropSql");
    QTest::addColumn<int>("code");
    QTest::newRow("table unknown to the catalog") << "EIOLE"
                                                  << ""
                                                  << ""
                                                  << "" << int(EDatabaseError::NoSuchTable);
    QTest::newRow("table dropped from the database")
        << "panimi"
        << ""
        << ""
        << "DROP TABLE panimi" << int(EDatabaseError::NoSuchTable);
    QTest::newRow("index name unknown") << "ASIMUIST"
                                        << ""
                                        << "idxEiOle"
                                        << "" << int(EDatabaseError::NoSuchIndex);
    QTest::newRow("no index for the fields") << "ASIAKAS"
                                             << "PuhNo"
                                             << ""
                                             << "" << int(EDatabaseError::NoSuchIndex);
    QTest::newRow("index dropped from the database")
        << "ASIMUIST"
        << ""
        << "idxAsNoAika"
        << "DROP INDEX asimuist_idxasnoaika" << int(EDatabaseError::NoSuchIndex);
}

void TestTable::missingTableOrIndex()
{
    QFETCH(QString, table);
    QFETCH(QString, indexFields);
    QFETCH(QString, indexName);
    QFETCH(QString, dropSql);
    QFETCH(int, code);
    // The SQL runs before the TTable is made.
    if (!dropSql.isEmpty())
        QVERIFY2(m_db->exec(dropSql), qPrintable(m_db->error()));
    TTable t(m_db->engine(), table);
    if (!indexName.isEmpty())
        t.SetIndexName(indexName);
    if (!indexFields.isEmpty())
        t.SetIndexFieldNames(indexFields);
    try {
        t.Open();
        QFAIL("Open did not fail");
    } catch (const EDatabaseError& e) {
        QCOMPARE(e.code(), code);
    }
    // A failed Open leaves the table inactive.
    QVERIFY(!t.Active());

    // Choosing a bad index on an open table fails at once and keeps the table usable.
    if (code == EDatabaseError::NoSuchIndex && dropSql.isEmpty()) {
        // Only for an index that is unknown rather than dropped: the table first opens in its
        // default order, then the bad choice is made on the open table.
        TTable open(m_db->engine(), table);
        open.Open();
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, indexName.isEmpty()
                                                     ? open.SetIndexFieldNames(indexFields)
                                                     : open.SetIndexName(indexName));
    }
}

void TestTable::textCutToFieldSize_data()
{
    // ASIRYHMA: Koodi string 5, Selite string 35.
    QTest::addColumn<QString>("code");
    // Koodi holds five characters, and an emoji counts as one character although it takes two
    // UTF-16 units. A character that would cross the limit is dropped whole, never split.
    QTest::addColumn<QString>("stored");
    QTest::newRow("plain letters") << u"ABCDEFG"_s << u"ABCDE"_s;
    QTest::newRow("Finnish letters are one each") << u"ÄÖÅäöXYZ"_s << u"ÄÖÅäö"_s;
    QTest::newRow("an emoji is one character") << u"ab😀cd"_s << u"ab😀cd"_s;
    QTest::newRow("emojis only") << u"😀😁😂🤣😃😄"_s << u"😀😁😂🤣😃"_s;
    QTest::newRow("an emoji past the limit goes whole") << u"abcde😀"_s << u"abcde"_s;
    QTest::newRow("an emoji at the limit stays whole") << u"abcd😀x"_s << u"abcd😀"_s;
}

void TestTable::textCutToFieldSize()
{
    QFETCH(QString, code);
    QFETCH(QString, stored);
    TTable t(m_db->engine(), u"ASIRYHMA"_s);
    t.Open();
    t.Append();
    t.FieldByName(u"Koodi"_s)->SetAsString(code);
    // Selite gets 17 ä and 20 smileys, 37 characters against its 35, so 18 smileys remain when it
    // is read back.
    t.FieldByName(u"Selite"_s)->SetAsString(QString(17, QChar(u'ä')) + u"🙂"_s.repeated(20));
    // The cut happens when the value is set, before Post.
    QCOMPARE(t.FieldByName(u"Koodi"_s)->AsString(), stored);
    t.Post();
    t.Close();
    t.Open();
    // After Close and Open, the row is found by the cut key.
    QVERIFY(t.FindKey(vl({stored})));
    QCOMPARE(t.FieldByName(u"Selite"_s)->AsString(),
             QString(17, QChar(u'ä')) + u"🙂"_s.repeated(18));
    QCOMPARE(t.FieldByName(u"Koodi"_s)->Size(), 5);
    // The database holds what was read back: whole characters only.
    QSqlQuery q(m_db->engine()->Database());
    // Raw SQL bypasses TTable, so it shows what the database itself holds.
    QVERIFY(q.exec(u"SELECT Koodi FROM ASIRYHMA"_s) && q.next());
    QCOMPARE(q.value(0).toString(), stored);
}

void TestTable::closeDiscardsPendingChange_data()
{
    QTest::addColumn<bool>("append");
    QTest::newRow("pending append") << true;
    QTest::newRow("pending edit") << false;
}

// One PARAM row, AsiNo with ArvoInt32 set to 5, is posted. A second change is then left pending:
// either a new row Uusi or an edit of AsiNo to 6.
void TestTable::closeDiscardsPendingChange()
{
    QFETCH(bool, append);
    TTable t(m_db->engine(), u"PARAM"_s);
    t.SetIndexName(u"IdxAvain"_s);
    t.Open();
    t.Append();
    t.FieldByName(u"Avain"_s)->SetAsString(u"AsiNo"_s);
    t.FieldByName(u"ArvoInt32"_s)->SetAsInteger(5);
    t.Post();
    if (append) {
        t.Append();
        t.FieldByName(u"Avain"_s)->SetAsString(u"Uusi"_s);
    } else {
        QVERIFY(t.FindKey(vl({"AsiNo"})));
        t.Edit();
        t.FieldByName(u"ArvoInt32"_s)->SetAsInteger(6);
    }
    // Close drops the pending change without posting it and without raising.
    t.Close();
    QCOMPARE(t.GetState(), TTable::State::Inactive);
    t.Open();
    // After reopening there is still one row, and it still holds 5.
    QCOMPARE(t.RecordCount(), 1);
    QVERIFY(t.FindKey(vl({"AsiNo"})));
    QCOMPARE(t.FieldByName(u"ArvoInt32"_s)->AsInteger(), 5);
}

// Each row writes a text value into one field of a new ASIAKAS row. refused says whether
// SetAsString throws InvalidValue. asInteger and asString are what the field reads after the row
// is stored and reopened, and an empty asString also means null. Text fields take anything, and
// AsInteger reads " 42 " as 42 and "abc" as 0. 40000 exceeds the smallint top of 32767, and "12.5"
// reads as the integer 13. A refused write leaves the field null.
void TestTable::conversions_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("asInteger");
    QTest::addColumn<QString>("asString");
    QTest::newRow("letters in a text read as number") << "Huomioitavaa1"
                                                      << "abc" << false << 0 << "abc";
    QTest::newRow("number in a text") << "Huomioitavaa1"
                                      << " 42 " << false << 42 << " 42 ";
    QTest::newRow("letters into a smallint") << "SaakoMarkkinoida"
                                             << "abc" << true << 0 << "";
    QTest::newRow("too big for a smallint") << "SaakoMarkkinoida"
                                            << "40000" << true << 0 << "";
    QTest::newRow("smallint") << "SaakoMarkkinoida"
                              << "2" << false << 2 << "2";
    QTest::newRow("empty text into a number is null") << "Laskutettu"
                                                      << "" << false << 0 << "";
    QTest::newRow("float") << "Laskutettu"
                           << "12.5" << false << 13 << "12.5";
    QTest::newRow("letters into a float") << "Laskutettu"
                                          << "1,2,3" << true << 0 << "";
    QTest::newRow("date") << "SyntymaAika"
                          << "1970-02-03" << false << 0 << "1970-02-03";
    QTest::newRow("not a date") << "SyntymaAika"
                                << "31.31.2000" << true << 0 << "";
}

void TestTable::conversions()
{
    QFETCH(QString, field);
    QFETCH(QString, written);
    QFETCH(bool, refused);
    QFETCH(int, asInteger);
    QFETCH(QString, asString);
    TTable t(m_db->engine(), u"ASIAKAS"_s);
    t.Open();
    t.Append();
    // AsNo and AsNimi are filled so that the row can post whichever field the case writes.
    t.FieldByName(u"AsNo"_s)->SetAsString(padNo(u"1"_s));
    t.FieldByName(u"AsNimi"_s)->SetAsString(u"N"_s);
    bool threw = false;
    try {
        t.FieldByName(field)->SetAsString(written);
    } catch (const EDatabaseError& e) {
        threw = true;
        QCOMPARE(e.code(), int(EDatabaseError::InvalidValue));
    }
    QCOMPARE(threw, refused);
    // Post must succeed even after a refused write, since the bad value never reached the field.
    t.Post();
    t.Close();
    // Reopened with one row in the table, so the cursor stands on it.
    t.Open();
    QCOMPARE(t.FieldByName(field)->AsInteger(), asInteger);
    QCOMPARE(t.FieldByName(field)->AsString(), asString);
    QCOMPARE(t.FieldByName(field)->IsNull(), asString.isEmpty());
}

void TestTable::typedValuesRoundTrip()
{
    // A leap day, its last seconds and 120 milliseconds, so the date, the time and the fraction
    // must all survive the round trip.
    const QDateTime stamp(QDate(2024, 2, 29), QTime(23, 59, 58, 120));
    {
        // Written inside a block so that both write cursors are gone before reading.
        TTable t(m_db->engine(), u"KAYTTAJA"_s);
        t.Open();
        t.Append();
        t.FieldByName(u"Tunnus"_s)->SetAsString(u"maija"_s);
        t.FieldByName(u"Nimi"_s)->SetAsString(u"Maija"_s);
        t.FieldByName(u"Admin"_s)->SetAsBoolean(true);
        t.FieldByName(u"Oikeus"_s)->SetAsInteger(0);
        t.FieldByName(u"LoginPvm"_s)->SetAsDate(stamp.date());
        t.FieldByName(u"LoginAika"_s)->SetAsTime(QTime(8, 5, 3));
        t.Post();
        TTable a(m_db->engine(), u"ASIAKAS"_s);
        a.Open();
        a.Append();
        a.FieldByName(u"AsNo"_s)->SetAsString(padNo(u"5"_s));
        a.FieldByName(u"AsNimi"_s)->SetAsString(u"N"_s);
        a.FieldByName(u"AikaLeima"_s)->SetAsDateTime(stamp);
        a.FieldByName(u"Laskutettu"_s)->SetAsFloat(-1234.56);
        a.Post();
    }
    // Read through a second connection, so the values come from the database and not from a
    // cursor's buffer.
    std::unique_ptr<TDbEng> other = m_db->openSecond();
    TTable t(other.get(), u"KAYTTAJA"_s);
    t.Open();
    QVERIFY(t.FindKey(vl({"maija"})));
    QCOMPARE(t.FieldByName(u"Admin"_s)->AsBoolean(), true);
    // A boolean reads back as the text True.
    QCOMPARE(t.FieldByName(u"Admin"_s)->AsString(), u"True"_s);
    QCOMPARE(t.FieldByName(u"LoginPvm"_s)->AsDate(), stamp.date());
    QCOMPARE(t.FieldByName(u"LoginAika"_s)->AsTime(), QTime(8, 5, 3));
    QCOMPARE(t.FieldByName(u"LoginAika"_s)->AsString(), u"08:05:03"_s);
    // Salasana was never written and reads as null.
    QVERIFY(t.FieldByName(u"Salasana"_s)->IsNull());
    TTable a(other.get(), u"ASIAKAS"_s);
    // ASIAKAS holds only customer 5 here, so Open stands on that row.
    a.Open();
    QCOMPARE(a.FieldByName(u"AikaLeima"_s)->AsDateTime(), stamp);
    QCOMPARE(a.FieldByName(u"Laskutettu"_s)->AsFloat(), -1234.56);
    QVERIFY(a.FieldByName(u"LaskutettuEdVuosi"_s)->IsNull());
    // A smallint that was never written gives a null Value, not zero.
    QVERIFY(a.FieldByName(u"SaakoMarkkinoida"_s)->Value().isNull());
}

void TestTable::memoKeptWhole()
{
    QString text;
    // Lines are added until the text reaches 64000 characters, then it is cut to exactly 64000, so
    // the last line may be partial. Every line carries non-ASCII letters, the euro sign and CR LF.
    for (int i = 0; text.size() < 64000; ++i)
        text += u"Rivi %1 ÄÖÅ €\r\n"_s.arg(i);
    text.truncate(64000);
    TTable t(m_db->engine(), u"EMAIL"_s);
    t.Open();
    t.Append();
    t.FieldByName(u"eMID"_s)->SetAsString(u"pohja"_s);
    t.FieldByName(u"eMViesti"_s)->SetAsString(text);
    // A memo field is not a string field. Unlike Koodi in textCutToFieldSize, it keeps all 64000
    // characters.
    QVERIFY(t.FieldByName(u"eMViesti"_s)->IsMemoField());
    QVERIFY(!t.FieldByName(u"eMViesti"_s)->IsStringField());
    t.Post();
    t.Close();
    t.Open();
    QCOMPARE(t.FieldByName(u"eMViesti"_s)->AsString(), text);
}

void TestTable::recordCountFollowsChanges()
{
    TTable t(m_db->engine(), u"POSTINRO"_s);
    t.Open();
    QCOMPARE(t.RecordCount(), 0);
    t.Append();
    t.FieldByName(u"PostiNo"_s)->SetAsString(u"00100"_s);
    t.FieldByName(u"PostiToimiPaikka"_s)->SetAsString(u"Helsinki"_s);
    t.Post();
    // RecordCount follows Post and Delete at once, without a reopen.
    QCOMPARE(t.RecordCount(), 1);
    t.Delete();
    QCOMPARE(t.RecordCount(), 0);
}

void TestTable::compareAndWrite()
{
    addCustomer(u"1"_s, u"Alku"_s, u"Katu 1"_s);
    std::unique_ptr<TDbEng> other = m_db->openSecond();

    TTable mine(m_db->engine(), u"ASIAKAS"_s);
    mine.Open();
    QVERIFY(mine.FindKey(vl({padNo("1")})));
    // RowImage captures the current row as read. EditRow later starts an edit against such an
    // image, and PostIfUnchanged writes only while the stored row still matches it.
    const TRowImage loaded = mine.RowImage();
    QVERIFY(loaded.IsValid());

    // Unchanged elsewhere: the save goes through.
    mine.EditRow(loaded);
    mine.FieldByName(u"AsNimi"_s)->SetAsString(u"Minun"_s);
    // Nothing changed since the image was taken, so the write goes through and the table returns
    // to Browse.
    QVERIFY(mine.PostIfUnchanged());
    QCOMPARE(mine.GetState(), TTable::State::Browse);

    // Saving again from the old image: the row is no longer as read.
    mine.EditRow(loaded);
    mine.FieldByName(u"AsNimi"_s)->SetAsString(u"Vanhasta"_s);
    // loaded still holds Alku but the stored name is now Minun, so the compare fails.
    // PostIfUnchanged returns false and leaves the edit open for the caller to cancel.
    QVERIFY(!mine.PostIfUnchanged());
    QCOMPARE(mine.GetState(), TTable::State::Edit);
    mine.Cancel();

    // Another workstation changes any column after this one loaded the row.
    QVERIFY(mine.FindKey(vl({padNo("1")})));
    const TRowImage second = mine.RowImage();
    {
        TTable theirs(other.get(), u"ASIAKAS"_s);
        theirs.Open();
        QVERIFY(theirs.FindKey(vl({padNo("1")})));
        theirs.Edit();
        // The other connection changes a column this side never touches, and the compare covers it
        // too.
        theirs.FieldByName(u"KatuOsoite1"_s)->SetAsString(u"Katu 2"_s);
        theirs.Post();
    }
    mine.EditRow(second);
    mine.FieldByName(u"AsNimi"_s)->SetAsString(u"Ohitettu?"_s);
    QVERIFY(!mine.PostIfUnchanged());
    mine.Cancel();
    // Refresh rereads the row, showing the earlier Minun and the other side's Katu 2.
    mine.Refresh();
    QCOMPARE(mine.FieldByName(u"AsNimi"_s)->AsString(), u"Minun"_s);
    QCOMPARE(mine.FieldByName(u"KatuOsoite1"_s)->AsString(), u"Katu 2"_s);

    // Deleted elsewhere: the save inserts the row again.
    const TRowImage third = mine.RowImage();
    {
        TTable theirs(other.get(), u"ASIAKAS"_s);
        theirs.Open();
        QVERIFY(theirs.FindKey(vl({padNo("1")})));
        theirs.Delete();
    }
    mine.EditRow(third);
    mine.FieldByName(u"AsNimi"_s)->SetAsString(u"Takaisin"_s);
    // The row is gone, so PostIfUnchanged writes it anew and returns true.
    QVERIFY(mine.PostIfUnchanged());
    TTable check(other.get(), u"ASIAKAS"_s);
    check.Open();
    QVERIFY(check.FindKey(vl({padNo("1")})));
    QCOMPARE(check.FieldByName(u"AsNimi"_s)->AsString(), u"Takaisin"_s);
    // The folded twin follows every write: the typed search finds the new name.
    check.SetIndexFieldNames(u"AsNimi"_s);
    // The search text is in lower case while the stored name starts with an upper-case T.
    check.SetSearchRange(u"taka"_s);
    QCOMPARE(check.RecordCount(), 1);
}

void TestTable::compareAndWriteNullAndEmptyAlike_data()
{
    // A real null in a nullable column, put there by another program through plain SQL.
    QTest::addColumn<QString>("table");
    // Each row inserts through SQL one row with a null in nullField, writes changed through
    // EditRow and PostIfUnchanged, and then runs elsewhere, which gives the null column a value.
    // The first write must succeed although the image reads the null as an empty string. The later
    // compare must still notice that the column now holds a value. In the TILASTO and KAYTTAJA
    // rows, the written field is not the null one.
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QString>("nullField");
    QTest::addColumn<QString>("changed");   // field=value the window writes
    QTest::addColumn<QString>("elsewhere"); // then another program changes the row
    QTest::newRow("null text of a place name")
        << "panimi"
        << "INSERT INTO panimi (Koodi, Selite) VALUES ('P1', NULL)"
        << "Selite"
        << "Selite=Halli"
        << "UPDATE panimi SET Selite = 'Sali'";
    QTest::newRow("null text of a visit, another field written")
        << "TILASTO"
        << "INSERT INTO TILASTO (TapPvm, TapAika, TapPaikka, TapKortti, TapAsiNro, TapNode, "
           "TapYriNro) VALUES ('2024-01-02', '10:00:00', 'P1', 'K1', '              5', 'N1', "
           "NULL)"
        << "TapYriNro"
        << "TapKortti=K2"
        << "UPDATE TILASTO SET TapYriNro = '123'";
    QTest::newRow("null date of a user")
        << "KAYTTAJA"
        << "INSERT INTO KAYTTAJA (Tunnus, Nimi, Tunnus_Fold, LoginPvm) VALUES ('u', 'U', 'U', "
           "NULL)"
        << "LoginPvm"
        << "Nimi=Uusi"
        << "UPDATE KAYTTAJA SET LoginPvm = '2024-05-06'";
}

void TestTable::compareAndWriteNullAndEmptyAlike()
{
    QFETCH(QString, table);
    QFETCH(QString, insert);
    QFETCH(QString, nullField);
    QFETCH(QString, changed);
    QFETCH(QString, elsewhere);
    const QString field = changed.section(u'=', 0, 0);
    const QString value = changed.section(u'=', 1);
    // The table holds only this row, so Open stands on it.
    QVERIFY2(m_db->exec(insert), qPrintable(m_db->error()));
    TTable t(m_db->engine(), table);
    t.Open();
    QVERIFY(t.FieldByName(nullField)->IsNull());
    QCOMPARE(t.FieldByName(nullField)->AsString(), QString());
    // The image is taken from the row exactly as it now reads, so only a mismatch between null and
    // empty could make this write fail.
    t.EditRow(t.RowImage());
    t.FieldByName(field)->SetAsString(value);
    QVERIFY(t.PostIfUnchanged());
    t.Close();
    t.Open();
    // Still one row: the write updated the existing row and added none.
    QCOMPARE(t.RecordCount(), 1);
    QCOMPARE(t.FieldByName(field)->AsString(), value);
    // The compare still sees a change made elsewhere to the column that was null.
    const TRowImage read = t.RowImage();
    // The image was read after the write, and elsewhere now fills the column that was null.
    QVERIFY2(m_db->exec(elsewhere), qPrintable(m_db->error()));
    t.EditRow(read);
    t.FieldByName(field)->SetAsString(value + u"2"_s);
    // The compare fails, the edit stays open, and Cancel drops it.
    QVERIFY(!t.PostIfUnchanged());
    t.Cancel();
}

void TestTable::visitLogWithNullTexts()
{
    // The card readers may leave any text of a visit null, the customer number too: it reads
    // as empty and the rows page in order (nulls first) both ways, whole or in a range.
    const QStringList rows = {
        u"('2024-01-02', '10:00:00', 'P1', 'K1', '              5', 'N1')"_s,
        u"('2024-01-02', '11:00:00', NULL, NULL, NULL, NULL)"_s,
        u"('2024-01-01', '09:00:00', 'P1', 'K1', '              5', NULL)"_s,
        u"('2024-01-03', '08:00:00', 'P2', NULL, '              7', 'N2')"_s,
        u"('2024-01-01', '12:00:00', NULL, 'K9', NULL, 'N1')"_s,
    };
    // Columns are given in the order TapPvm, TapAika, TapPaikka, TapKortti, TapAsiNro, TapNode.
    // TapAsiNro is padded to 15 like AsNo.
    for (const QString& r : rows)
        QVERIFY2(m_db->exec(u"INSERT INTO TILASTO (TapPvm, TapAika, TapPaikka, TapKortti, "
                            "TapAsiNro, TapNode) VALUES "_s +
                            r),
                 qPrintable(m_db->error()));
    TTable t(m_db->engine(), u"TILASTO"_s);
    // Rows are ordered by number, then date, then time. A page size of 2 spreads the five rows
    // over three pages.
    t.SetIndexFieldNames(u"TapAsiNro;TapPvm;TapAika"_s);
    t.SetPageSize(2);
    t.SetReadOnly(true);
    t.Open();
    // visit renders a row as number/time/node, trimming the padded number, so a null number or
    // node shows as an empty part.
    auto visit = [&t] {
        return t.FieldByName(u"TapAsiNro"_s)->AsString().trimmed() + u'/' +
               t.FieldByName(u"TapAika"_s)->AsString() + u'/' +
               t.FieldByName(u"TapNode"_s)->AsString();
    };
    // The two rows without a number come first, by date: 2024-01-01 12:00 before 2024-01-02 11:00.
    // The two visits of number 5 follow, 01-01 09:00 then 01-02 10:00, and number 7 comes last.
    const QStringList order = {u"/12:00:00/N1"_s, u"/11:00:00/"_s, u"5/09:00:00/"_s,
                               u"5/10:00:00/N1"_s, u"7/08:00:00/N2"_s};
    QStringList forward;
    for (t.First(); !t.Eof(); t.Next())
        forward << visit();
    QCOMPARE(forward, order);
    QStringList back;
    for (t.Last(); !t.Bof(); t.Prior())
        back.prepend(visit());
    QCOMPARE(back, order);
    // The second row in order is the 11:00 visit, whose place and card are both null.
    t.First();
    t.Next();
    QVERIFY(t.FieldByName(u"TapKortti"_s)->IsNull());
    QCOMPARE(t.FieldByName(u"TapPaikka"_s)->AsString(), QString());
    // The bound is padded the same way as the stored number, so it matches both visits of number
    // 5.
    t.SetRange(vl({u"              5"_s}), vl({u"              5"_s}));
    QCOMPARE(t.RecordCount(), 2);
    QStringList ranged;
    for (t.First(); !t.Eof(); t.Next())
        ranged << visit();
    for (t.Last(); !t.Bof(); t.Prior())
        ranged << visit();
    // The range is read forward and then backward, so each of its two rows appears twice,
    // mirrored.
    QCOMPARE(ranged, (QStringList{u"5/09:00:00/"_s, u"5/10:00:00/N1"_s, u"5/10:00:00/N1"_s,
                                  u"5/09:00:00/"_s}));
}

void TestTable::insertIfKeyFree()
{
    std::unique_ptr<TDbEng> other = m_db->openSecond();
    TTable mine(m_db->engine(), u"POSTINRO"_s);
    TTable theirs(other.get(), u"POSTINRO"_s);
    mine.Open();
    theirs.Open();
    // Both cursors start an insert of PostiNo 33100 before either one posts.
    mine.Append();
    mine.FieldByName(u"PostiNo"_s)->SetAsString(u"33100"_s);
    mine.FieldByName(u"PostiToimiPaikka"_s)->SetAsString(u"Tampere"_s);
    // The key is taken meanwhile on the other workstation.
    theirs.Append();
    theirs.FieldByName(u"PostiNo"_s)->SetAsString(u"33100"_s);
    theirs.FieldByName(u"PostiToimiPaikka"_s)->SetAsString(u"TAMPERE"_s);
    // On a new row, PostIfUnchanged writes only if the key is still free.
    QVERIFY(theirs.PostIfUnchanged());
    // Mine is refused without an exception and stays in Insert, so the typed values remain for the
    // caller.
    QVERIFY(!mine.PostIfUnchanged());
    QCOMPARE(mine.GetState(), TTable::State::Insert);
    mine.Cancel();
    // After Cancel, Refresh reads the row the other connection wrote.
    mine.Refresh();
    QVERIFY(mine.FindKey(vl({"33100"})));
    QCOMPARE(mine.FieldByName(u"PostiToimiPaikka"_s)->AsString(), u"TAMPERE"_s);
}

void TestTable::takenKeyLeavesTheTransactionUsable()
{
    TTable t(m_db->engine(), u"POSTINRO"_s);
    t.Open();
    t.Append();
    t.FieldByName(u"PostiNo"_s)->SetAsString(u"33100"_s);
    t.FieldByName(u"PostiToimiPaikka"_s)->SetAsString(u"Tampere"_s);
    t.Post();
    {
        // The transaction is opened on the same engine the table uses, so both attempts run inside
        // it.
        TDbTransaction tx(*m_db->engine());
        t.Append();
        t.FieldByName(u"PostiNo"_s)->SetAsString(u"33100"_s);
        t.FieldByName(u"PostiToimiPaikka"_s)->SetAsString(u"Toinen"_s);
        // The taken key makes PostIfUnchanged return false. The row stays in Insert with its
        // values, so only the key has to change.
        QVERIFY(!t.PostIfUnchanged());
        // The next free number, as the page rows take it, in the same transaction.
        t.FieldByName(u"PostiNo"_s)->SetAsString(u"33101"_s);
        // The second attempt in the same transaction succeeds, so the refused write did not spoil
        // it.
        QVERIFY(t.PostIfUnchanged());
        tx.Commit();
    }
    t.Close();
    t.Open();
    // Both rows are there after reopening.
    QCOMPARE(column(t, u"PostiToimiPaikka"_s), (QStringList{u"Tampere"_s, u"Toinen"_s}));
}

void TestTable::deleteOfRowGoneElsewhere()
{
    addCustomer(u"1"_s, u"A"_s);
    addCustomer(u"2"_s, u"B"_s);
    std::unique_ptr<TDbEng> other = m_db->openSecond();
    TTable mine(m_db->engine(), u"ASIAKAS"_s);
    mine.Open();
    QVERIFY(mine.FindKey(vl({padNo("1")})));
    // The image of row 1 is taken before the other connection deletes that row.
    const TRowImage img = mine.RowImage();
    {
        TTable theirs(other.get(), u"ASIAKAS"_s);
        theirs.Open();
        QVERIFY(theirs.FindKey(vl({padNo("1")})));
        theirs.Delete();
    }
    mine.Delete(); // nothing to delete any more: no error, the cursor moves on
    QCOMPARE(mine.FieldByName(u"AsNo"_s)->AsString(), padNo(u"2"_s));
    // Deleting by the image of a row that is already gone is also quiet, and one row remains.
    mine.DeleteRow(img);
    QCOMPARE(mine.RecordCount(), 1);
}

// elsewhere names what another connection does to customer 1 after its image was read. An empty
// value does nothing, change renames the row, delete removes it, and reuse removes it and writes a
// new row with the same AsNo. deleted is what DeleteRowIfUnchanged must return, and stillThere
// says whether a row with that key exists afterwards. Reuse keeps the key but not the name, so the
// compare fails and the new row stays.
void TestTable::deleteIfUnchanged_data()
{
    QTest::addColumn<QString>("elsewhere"); // what another connection did after the read
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("stillThere");
    QTest::newRow("nothing") << u""_s << true << false;
    QTest::newRow("changed the row") << u"change"_s << false << true;
    QTest::newRow("deleted the row") << u"delete"_s << false << false;
    QTest::newRow("deleted and reused the key") << u"reuse"_s << false << true;
}

// A delete of the row as read: only while every column still holds what was read.
void TestTable::deleteIfUnchanged()
{
    QFETCH(QString, elsewhere);
    QFETCH(bool, deleted);
    QFETCH(bool, stillThere);
    addCustomer(u"1"_s, u"A"_s);
    addCustomer(u"2"_s, u"B"_s);
    TTable mine(m_db->engine(), u"ASIAKAS"_s);
    mine.Open();
    QVERIFY(mine.FindKey(vl({padNo("1")})));
    const TRowImage img = mine.RowImage();
    {
        // The other connection exists only in this block, so it is gone before mine acts on the
        // image.
        std::unique_ptr<TDbEng> other = m_db->openSecond();
        TTable theirs(other.get(), u"ASIAKAS"_s);
        theirs.Open();
        QVERIFY(theirs.FindKey(vl({padNo("1")})));
        if (elsewhere == u"change"_s) {
            theirs.Edit();
            theirs.FieldByName(u"AsNimi"_s)->SetAsString(u"Muualta"_s);
            theirs.Post();
        } else if (!elsewhere.isEmpty()) {
            theirs.Delete();
        }
        // For reuse, the else branch above has already deleted the row; it is written again here
        // under the same key.
        if (elsewhere == u"reuse"_s) {
            theirs.Append();
            theirs.FieldByName(u"AsNo"_s)->SetAsString(padNo(u"1"_s));
            theirs.FieldByName(u"AsNimi"_s)->SetAsString(u"Uusi"_s);
            theirs.Post();
        }
    }
    QCOMPARE(mine.DeleteRowIfUnchanged(img), deleted);
    // RowExists is true after change and after reuse, although the stored row then differs from
    // the image. So it goes by the key, not by every column.
    QCOMPARE(mine.RowExists(img), stillThere);
    mine.Close();
    mine.Open();
    // Customer 2 always remains, so the count is 2 or 1.
    QCOMPARE(mine.RecordCount(), stillThere ? 2 : 1);
}

void TestTable::readOnlyRefusesChanges()
{
    addCustomer(u"1"_s, u"A"_s);
    TTable t(m_db->engine(), u"ASIAKAS"_s);
    t.SetReadOnly(true);
    t.Open();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.Edit());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.Append());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.Delete());
    // Even writing a field is refused, not only starting an edit.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.FieldByName(u"AsNimi"_s)->SetAsString(u"x"_s));
    // None of the refused calls changed the row count.
    QCOMPARE(t.RecordCount(), 1);
}

void TestTable::fieldsByNameAndPosition()
{
    TTable t(m_db->engine(), u"ASIRYHMA"_s);
    // Fields exist before the table opens; reading them needs an open table.
    QCOMPARE(t.FieldCount(), 2);
    // Fields are listed before Open: Koodi and Selite. Koodi_Fold is not among them, as
    // FieldByName below shows by throwing.
    QCOMPARE(t.Fields(0)->FieldName(), u"Koodi"_s);
    QCOMPARE(t.Fields(1)->FieldName(), u"Selite"_s);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.Fields(0)->AsString());
    // Position 2 is past the last field and throws rather than returning null.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.Fields(2));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.FieldByName(u"Koodi_Fold"_s));
    // FindField matches the name regardless of case and returns the same field object that
    // Fields(0) returns.
    QCOMPARE(t.FindField(u"koodi"_s), t.Fields(0));
    QVERIFY(t.Fields(0)->IsStringField());
    QVERIFY(t.Fields(0)->Required());
    QCOMPARE(t.Fields(0)->DisplayLabel(), u"Koodi"_s);
    // The label, visibility and transliteration set while the table is closed survive Open.
    t.Fields(1)->SetDisplayLabel(u"Selite teksti"_s);
    t.Fields(1)->SetVisible(false);
    t.Fields(1)->SetTransliterate(false);
    t.Open();
    QCOMPARE(t.Fields(1)->DisplayLabel(), u"Selite teksti"_s);
    QVERIFY(!t.Fields(1)->Visible());
    QVERIFY(!t.Fields(1)->Transliterate());
    QVERIFY(t.Fields(0)->IsNull()); // no row: empty, not an error

    TTable visits(m_db->engine(), u"TILASTO"_s);
    // Position 9 of TILASTO holds a field that is not a string field.
    QCOMPARE(visits.FieldCount(), 11); // the surrogate key stays hidden
    QVERIFY(!visits.Fields(9)->IsStringField());
}

// QTEST_GUILESS_MAIN runs every slot under a QCoreApplication with no GUI. The moc include is
// needed because TestTable is declared with Q_OBJECT inside this .cpp.
QTEST_GUILESS_MAIN(TestTable)
#include "tst_table.moc"
