// Test tables are written with plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "db/dberror.h"
#include "db/schema.h"
#include "db/table.h"
#include "testdb.h"

#include <QSqlQuery>
#include <QTest>

// Table access on a fresh database of the run's engine: order, finding, both range forms,
// master/detail, changing rows, errors, typed search and compare-and-write.
class TestTable : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void indexChoice_data();
    void indexChoice();
    void rightAlignedNumbersSortNumerically();
    void keysetPagingOverSeveralPages();
    void nullableOrderColumnPagesBothWays();
    void findKey_data();
    void findKey();
    void rangeByValues_data();
    void rangeByValues();
    void rangeByEditedBounds();
    void changingIndexCancelsRange();
    void typedSearch_data();
    void typedSearch();
    void typedSearchWithFixedLeadingField();
    void masterDetail();
    void appendEditDelete();
    void deleteLastRowMovesToPrior();
    void postErrors_data();
    void postErrors();
    void missingTableOrIndex_data();
    void missingTableOrIndex();
    void textCutToFieldSize();
    void closeDiscardsPendingChange_data();
    void closeDiscardsPendingChange();
    void conversions_data();
    void conversions();
    void typedValuesRoundTrip();
    void memoKeptWhole();
    void recordCountFollowsChanges();
    void compareAndWrite();
    void compareAndWriteNullAndEmptyAlike();
    void insertIfKeyFree();
    void deleteOfRowGoneElsewhere();
    void readOnlyRefusesChanges();
    void fieldsByNameAndPosition();

private:
    void addCustomer(const QString& no, const QString& name, const QString& extra = QString());
    QStringList column(TTable& t, const QString& field, int max = 1000);

    std::unique_ptr<TestDb> m_db;
};

namespace {

QString padNo(const QString& no, int width = 15)
{
    return no.rightJustified(width, QLatin1Char(' '));
}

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
    TTable t(m_db->engine(), QStringLiteral("ASIAKAS"));
    t.Open();
    t.Append();
    t.FieldByName(QStringLiteral("AsNo"))->SetAsString(padNo(no));
    t.FieldByName(QStringLiteral("AsNimi"))->SetAsString(name);
    t.FieldByName(QStringLiteral("KatuOsoite1"))->SetAsString(extra);
    t.Post();
    t.Close();
}

QStringList TestTable::column(TTable& t, const QString& field, int max)
{
    QStringList out;
    t.First();
    while (!t.Eof() && out.size() < max) {
        out << t.FieldByName(field)->AsString();
        t.Next();
    }
    return out;
}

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
    if (!byName.isEmpty())
        t.SetIndexName(byName);
    else
        t.SetIndexFieldNames(byFields);
    t.Open();
    QCOMPARE(t.IndexFields(), keyFields);
    QVERIFY(t.IsEmpty());
    QVERIFY(t.Eof());
    QVERIFY(t.Bof());
}

void TestTable::rightAlignedNumbersSortNumerically()
{
    addCustomer(QStringLiteral("1"), QStringLiteral("Asiakas"));
    TTable memo(m_db->engine(), QStringLiteral("ASIMUIST"));
    memo.Open();
    for (int page : {10, 9, 1, 100, 12}) {
        memo.Append();
        memo.FieldByName(QStringLiteral("AsNo"))->SetAsString(padNo(QStringLiteral("1")));
        memo.FieldByName(QStringLiteral("No"))->SetAsString(padNo(QString::number(page), 8));
        memo.Post();
    }
    memo.SetIndexName(QStringLiteral("FF$PRIMARY"));
    QStringList pages;
    for (const QString& p : column(memo, QStringLiteral("No")))
        pages << p.trimmed();
    QCOMPARE(pages, (QStringList{"1", "9", "10", "12", "100"}));
}

void TestTable::keysetPagingOverSeveralPages()
{
    // 23 rows through pages of 5: every row once, in order, both ways.
    QStringList expected;
    for (int i = 1; i <= 23; ++i) {
        addCustomer(QString::number(i), QStringLiteral("Nimi %1").arg(i, 2, 10, QLatin1Char('0')));
        expected << QString::number(i);
    }
    TTable t(m_db->engine(), QStringLiteral("ASIAKAS"));
    t.SetPageSize(5);
    t.SetIndexFieldNames(QStringLiteral("AsNo"));
    t.Open();
    QStringList forward;
    for (const QString& n : column(t, QStringLiteral("AsNo")))
        forward << n.trimmed();
    QCOMPARE(forward, expected);
    QVERIFY(t.Eof());
    QCOMPARE(t.FieldByName(QStringLiteral("AsNo"))->AsString().trimmed(), QStringLiteral("23"));

    QStringList backward;
    t.Last();
    while (!t.Bof()) {
        backward.prepend(t.FieldByName(QStringLiteral("AsNo"))->AsString().trimmed());
        t.Prior();
    }
    QCOMPARE(backward, expected);
    QCOMPARE(t.RecordCount(), 23);

    // Turning around in the middle of a page boundary.
    t.First();
    for (int i = 0; i < 6; ++i)
        t.Next();
    QCOMPARE(t.FieldByName(QStringLiteral("AsNo"))->AsString().trimmed(), QStringLiteral("7"));
    t.Prior();
    t.Prior();
    QCOMPARE(t.FieldByName(QStringLiteral("AsNo"))->AsString().trimmed(), QStringLiteral("5"));
}

void TestTable::nullableOrderColumnPagesBothWays()
{
    // idxAsNoAika orders by a date-time that may be null: nulls first, on both engines.
    TTable t(m_db->engine(), QStringLiteral("ASIMUIST"));
    t.SetPageSize(2);
    t.Open();
    const QStringList times = {QString(), QStringLiteral("2024-01-02 10:00:00"), QString(),
                               QStringLiteral("2023-05-06 07:08:09"),
                               QStringLiteral("2024-01-02 10:00:00.250")};
    for (int i = 0; i < times.size(); ++i) {
        t.Append();
        t.FieldByName(QStringLiteral("AsNo"))->SetAsString(padNo(QStringLiteral("7")));
        t.FieldByName(QStringLiteral("No"))->SetAsString(padNo(QString::number(i + 1), 8));
        t.FieldByName(QStringLiteral("Aika"))->SetAsString(times[i]);
        t.Post();
    }
    t.SetIndexName(QStringLiteral("idxAsNoAika"));
    QStringList order;
    for (const QString& n : column(t, QStringLiteral("No")))
        order << n.trimmed();
    QCOMPARE(order, (QStringList{"1", "3", "4", "2", "5"}));
    QStringList back;
    t.Last();
    while (!t.Bof()) {
        back.prepend(t.FieldByName(QStringLiteral("No"))->AsString().trimmed());
        t.Prior();
    }
    QCOMPARE(back, order);
}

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
        << "AsNo" << vl({QStringLiteral("1234567890123456")}) << true << "Pitkä";
}

void TestTable::findKey()
{
    QFETCH(QString, index);
    QFETCH(QVariantList, key);
    QFETCH(bool, found);
    QFETCH(QString, name);
    addCustomer(QStringLiteral("10"), QStringLiteral("KÄRKI"));
    addCustomer(QStringLiteral("20"), QStringLiteral("Kärkkäinen"));
    addCustomer(QStringLiteral("123456789012345"), QStringLiteral("Pitkä"));
    addCustomer(QStringLiteral("30"), QStringLiteral("Aalto"));
    TTable t(m_db->engine(), QStringLiteral("ASIAKAS"));
    t.SetIndexFieldNames(index);
    t.Open();
    t.Last();
    const QString before = t.FieldByName(QStringLiteral("AsNimi"))->AsString();
    QCOMPARE(t.FindKey(key), found);
    QCOMPARE(t.FieldByName(QStringLiteral("AsNimi"))->AsString(), found ? name : before);
    if (found) {
        QVERIFY(!t.Eof());
        t.Next(); // the cursor goes on from the found row
        QVERIFY(t.FieldByName(QStringLiteral("AsNimi"))->AsString() != name || t.Eof());
    }
}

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
    TTable t(m_db->engine(), QStringLiteral("LUOKAT02"));
    t.SetIndexFieldNames(QStringLiteral("Luokka01;Koodi"));
    t.SetPageSize(2);
    t.Open();
    for (const QString& r : {"A/1", "A/2", "B/1", "B/2", "B/3", "C/1"}) {
        t.Append();
        t.FieldByName(QStringLiteral("Luokka01"))->SetAsString(r.section(QLatin1Char('/'), 0, 0));
        t.FieldByName(QStringLiteral("Koodi"))->SetAsString(r.section(QLatin1Char('/'), 1, 1));
        t.FieldByName(QStringLiteral("Selite"))->SetAsString(r);
        t.Post();
    }
    t.SetRange(start, end);
    QCOMPARE(column(t, QStringLiteral("Selite")), rows);
    QCOMPARE(t.RecordCount(), rows.size());
    t.CancelRange();
    QCOMPARE(t.RecordCount(), 6);
}

void TestTable::rangeByEditedBounds()
{
    TTable t(m_db->engine(), QStringLiteral("LUOKAT02"));
    t.SetIndexFieldNames(QStringLiteral("Luokka01;Koodi"));
    t.Open();
    for (const QString& r : {"A/1", "B/1", "B/2", "C/1"}) {
        t.Append();
        t.FieldByName(QStringLiteral("Luokka01"))->SetAsString(r.left(1));
        t.FieldByName(QStringLiteral("Koodi"))->SetAsString(r.right(1));
        t.FieldByName(QStringLiteral("Selite"))->SetAsString(r);
        t.Post();
    }
    // As the lookup dialog does it: a value for the class and a search field, but a key field
    // count of 1, so only the class narrows the rows.
    t.SetRangeStart();
    QCOMPARE(t.GetState(), TTable::State::SetKey);
    t.FieldByName(QStringLiteral("Luokka01"))->SetAsString(QStringLiteral("B"));
    t.FieldByName(QStringLiteral("Koodi"))->SetAsString(QStringLiteral("9"));
    t.SetKeyFieldCount(1);
    t.SetRangeEnd();
    t.FieldByName(QStringLiteral("Luokka01"))->SetAsString(QStringLiteral("B"));
    t.FieldByName(QStringLiteral("Koodi"))->SetAsString(QStringLiteral("0"));
    t.SetKeyFieldCount(1);
    t.ApplyRange();
    QCOMPARE(t.GetState(), TTable::State::Browse);
    QCOMPARE(column(t, QStringLiteral("Selite")), (QStringList{"B/1", "B/2"}));

    // Two key fields take part now.
    t.EditRangeStart();
    t.SetKeyFieldCount(2);
    t.EditRangeEnd();
    t.FieldByName(QStringLiteral("Koodi"))->SetAsString(QStringLiteral("9"));
    t.SetKeyFieldCount(2);
    t.ApplyRange();
    QCOMPARE(column(t, QStringLiteral("Selite")), QStringList{});
}

void TestTable::changingIndexCancelsRange()
{
    addCustomer(QStringLiteral("1"), QStringLiteral("Bertta"));
    addCustomer(QStringLiteral("2"), QStringLiteral("Aatu"));
    addCustomer(QStringLiteral("3"), QStringLiteral("Cecilia"));
    TTable t(m_db->engine(), QStringLiteral("ASIAKAS"));
    t.SetIndexFieldNames(QStringLiteral("AsNo"));
    t.Open();
    t.SetRange(vl({padNo("2")}), vl({padNo("2")}));
    QCOMPARE(t.RecordCount(), 1);
    t.SetIndexFieldNames(QStringLiteral("AsNimi"));
    QVERIFY(!t.HasRange());
    QCOMPARE(t.RecordCount(), 3);
    // The current row is kept across the change of order.
    QCOMPARE(t.FieldByName(QStringLiteral("AsNimi"))->AsString(), QStringLiteral("Aatu"));
    QCOMPARE(column(t, QStringLiteral("AsNimi")), (QStringList{"Aatu", "Bertta", "Cecilia"}));
}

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
    for (int i = 0; i < all.size(); ++i)
        addCustomer(QString::number(i + 1), all[i]);
    TTable t(m_db->engine(), QStringLiteral("ASIAKAS"));
    t.SetIndexFieldNames(QStringLiteral("AsNimi"));
    t.SetPageSize(3);
    t.Open();
    t.SetSearchRange(typed);
    QCOMPARE(column(t, QStringLiteral("AsNimi")), names);
    QCOMPARE(t.RecordCount(), names.size());

    // Given before Open, the range is what Open reads (a lookup opens straight onto it).
    TTable closed(m_db->engine(), QStringLiteral("ASIAKAS"));
    closed.SetIndexFieldNames(QStringLiteral("AsNimi"));
    closed.SetPageSize(3);
    closed.SetSearchRange(typed);
    closed.Open();
    QVERIFY(closed.HasRange());
    QCOMPARE(column(closed, QStringLiteral("AsNimi")), names);
}

void TestTable::typedSearchWithFixedLeadingField()
{
    TTable t(m_db->engine(), QStringLiteral("LUOKAT02"));
    t.SetIndexFieldNames(QStringLiteral("Luokka01;Koodi"));
    t.Open();
    for (const QString& r : {"A/ab", "A/AC", "A/b", "B/ab"}) {
        t.Append();
        t.FieldByName(QStringLiteral("Luokka01"))->SetAsString(r.section(QLatin1Char('/'), 0, 0));
        t.FieldByName(QStringLiteral("Koodi"))->SetAsString(r.section(QLatin1Char('/'), 1, 1));
        t.FieldByName(QStringLiteral("Selite"))->SetAsString(r);
        t.Post();
    }
    t.SetSearchRange(QStringLiteral("a"), vl({"A"}));
    QCOMPARE(column(t, QStringLiteral("Selite")), (QStringList{"A/ab", "A/AC"}));
    t.SetSearchRange(QString(), vl({"A"}));
    QCOMPARE(t.RecordCount(), 3);
}

void TestTable::masterDetail()
{
    addCustomer(QStringLiteral("1"), QStringLiteral("Eka"));
    addCustomer(QStringLiteral("2"), QStringLiteral("Toka"));
    addCustomer(QStringLiteral("3"), QStringLiteral("Kolmas"));
    TTable persons(m_db->engine(), QStringLiteral("ASIYHTHE"));
    persons.Open();
    for (const auto& [no, yh] : {std::pair{"1", "1"}, {"1", "2"}, {"2", "1"}}) {
        persons.Append();
        persons.FieldByName(QStringLiteral("No"))->SetAsString(padNo(QLatin1String(no)));
        persons.FieldByName(QStringLiteral("YHNo"))->SetAsString(padNo(QLatin1String(yh), 6));
        persons.FieldByName(QStringLiteral("Nimi"))
            ->SetAsString(
                QStringLiteral("Henkilö %1/%2").arg(QLatin1String(no), QLatin1String(yh)));
        persons.Post();
    }
    persons.Close();

    TTable master(m_db->engine(), QStringLiteral("ASIAKAS"));
    master.SetIndexFieldNames(QStringLiteral("AsNo"));
    TTable detail(m_db->engine(), QStringLiteral("ASIYHTHE"));
    detail.SetIndexFieldNames(QStringLiteral("No;YHNo"));
    detail.SetMasterSource(&master, QStringLiteral("AsNo"));
    master.Open();
    detail.Open();
    QCOMPARE(column(detail, QStringLiteral("Nimi")), (QStringList{"Henkilö 1/1", "Henkilö 1/2"}));
    master.Next();
    QCOMPARE(detail.RecordCount(), 1);
    QCOMPARE(detail.FieldByName(QStringLiteral("Nimi"))->AsString(), QStringLiteral("Henkilö 2/1"));
    master.Next();
    QVERIFY(detail.IsEmpty());
    // A new detail row belongs to the master's row.
    detail.Append();
    QCOMPARE(detail.FieldByName(QStringLiteral("No"))->AsString(), padNo(QStringLiteral("3")));
    detail.FieldByName(QStringLiteral("YHNo"))->SetAsString(padNo(QStringLiteral("1"), 6));
    detail.Post();
    QCOMPARE(detail.RecordCount(), 1);
    master.First();
    QCOMPARE(detail.RecordCount(), 2);
    master.Close();
    QVERIFY(detail.IsEmpty());
}

void TestTable::appendEditDelete()
{
    TTable t(m_db->engine(), QStringLiteral("ASIRYHMA"));
    t.Open();
    for (const QString& k : {"A", "B", "C"}) {
        t.Insert();
        QCOMPARE(t.GetState(), TTable::State::Insert);
        t.FieldByName(QStringLiteral("Koodi"))->SetAsString(k);
        t.FieldByName(QStringLiteral("Selite"))->SetAsString(QStringLiteral("Ryhmä ") + k);
        t.Post();
        QCOMPARE(t.GetState(), TTable::State::Browse);
        QCOMPARE(t.FieldByName(QStringLiteral("Koodi"))->AsString(), k); // stays on the new row
    }
    QVERIFY(t.FindKey(vl({"B"})));
    t.Edit();
    t.FieldByName(QStringLiteral("Selite"))->SetAsString(QStringLiteral("Muutettu"));
    t.Post();
    QCOMPARE(t.FieldByName(QStringLiteral("Selite"))->AsString(), QStringLiteral("Muutettu"));
    t.Edit();
    t.FieldByName(QStringLiteral("Selite"))->SetAsString(QStringLiteral("Peruttu"));
    t.Cancel();
    QCOMPARE(t.FieldByName(QStringLiteral("Selite"))->AsString(), QStringLiteral("Muutettu"));

    t.Delete(); // moves to the next row
    QCOMPARE(t.FieldByName(QStringLiteral("Koodi"))->AsString(), QStringLiteral("C"));
    QCOMPARE(column(t, QStringLiteral("Koodi")), (QStringList{"A", "C"}));

    // A second connection sees the change.
    std::unique_ptr<TDbEng> other = m_db->openSecond();
    TTable o(other.get(), QStringLiteral("ASIRYHMA"));
    o.Open();
    QVERIFY(!o.FindKey(vl({"B"})));
    QVERIFY(o.FindKey(vl({"A"})));
}

void TestTable::deleteLastRowMovesToPrior()
{
    TTable t(m_db->engine(), QStringLiteral("ASIRYHMA"));
    t.Open();
    for (const QString& k : {"A", "B"}) {
        t.Append();
        t.FieldByName(QStringLiteral("Koodi"))->SetAsString(k);
        t.FieldByName(QStringLiteral("Selite"))->SetAsString(k);
        t.Post();
    }
    t.Last();
    t.Delete();
    QCOMPARE(t.FieldByName(QStringLiteral("Koodi"))->AsString(), QStringLiteral("A"));
    t.Delete();
    QVERIFY(t.IsEmpty());
    QVERIFY(t.Eof() && t.Bof());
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
        TTable seed(m_db->engine(), QStringLiteral("ASIRYHMA"));
        seed.Open();
        seed.Append();
        seed.FieldByName(QStringLiteral("Koodi"))->SetAsString(QStringLiteral("DUP"));
        seed.FieldByName(QStringLiteral("Selite"))->SetAsString(QStringLiteral("eka"));
        seed.Post();
        TTable list(m_db->engine(), QStringLiteral("EMAILOS"));
        list.Open();
        list.Append();
        list.FieldByName(QStringLiteral("eMRyhma"))->SetAsString(QStringLiteral("Lista"));
        list.FieldByName(QStringLiteral("eMail"))->SetAsString(QStringLiteral("a@b.fi"));
        list.Post();
    }
    TTable t(m_db->engine(), table);
    t.Open();
    const qint64 before = t.RecordCount();
    t.Append();
    for (const QString& a : assignments)
        t.FieldByName(a.section(QLatin1Char('='), 0, 0))
            ->SetAsString(a.section(QLatin1Char('='), 1));
    try {
        t.Post();
        QFAIL("Post did not refuse the row");
    } catch (const EDatabaseError& e) {
        QCOMPARE(e.code(), code);
        QVERIFY(!e.message().isEmpty());
    }
    QCOMPARE(t.GetState(), TTable::State::Insert); // the caller can still cancel
    t.Cancel();
    QCOMPARE(t.RecordCount(), before);
}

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
    QVERIFY(!t.Active());

    // Choosing a bad index on an open table fails at once and keeps the table usable.
    if (code == EDatabaseError::NoSuchIndex && dropSql.isEmpty()) {
        TTable open(m_db->engine(), table);
        open.Open();
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, indexName.isEmpty()
                                                     ? open.SetIndexFieldNames(indexFields)
                                                     : open.SetIndexName(indexName));
    }
}

void TestTable::textCutToFieldSize()
{
    TTable t(m_db->engine(), QStringLiteral("ASIRYHMA"));
    t.Open();
    t.Append();
    t.FieldByName(QStringLiteral("Koodi"))->SetAsString(QStringLiteral("ÄÖÅäöXYZ"));
    t.FieldByName(QStringLiteral("Selite"))->SetAsString(QString(50, QChar(u'ä')));
    QCOMPARE(t.FieldByName(QStringLiteral("Koodi"))->AsString(), QStringLiteral("ÄÖÅäö"));
    t.Post();
    t.Close();
    t.Open();
    QVERIFY(t.FindKey(vl({"ÄÖÅäö"})));
    QCOMPARE(t.FieldByName(QStringLiteral("Selite"))->AsString(), QString(35, QChar(u'ä')));
    QCOMPARE(t.FieldByName(QStringLiteral("Koodi"))->Size(), 5);
}

void TestTable::closeDiscardsPendingChange_data()
{
    QTest::addColumn<bool>("append");
    QTest::newRow("pending append") << true;
    QTest::newRow("pending edit") << false;
}

void TestTable::closeDiscardsPendingChange()
{
    QFETCH(bool, append);
    TTable t(m_db->engine(), QStringLiteral("PARAM"));
    t.SetIndexName(QStringLiteral("IdxAvain"));
    t.Open();
    t.Append();
    t.FieldByName(QStringLiteral("Avain"))->SetAsString(QStringLiteral("AsiNo"));
    t.FieldByName(QStringLiteral("ArvoInt32"))->SetAsInteger(5);
    t.Post();
    if (append) {
        t.Append();
        t.FieldByName(QStringLiteral("Avain"))->SetAsString(QStringLiteral("Uusi"));
    } else {
        QVERIFY(t.FindKey(vl({"AsiNo"})));
        t.Edit();
        t.FieldByName(QStringLiteral("ArvoInt32"))->SetAsInteger(6);
    }
    t.Close();
    QCOMPARE(t.GetState(), TTable::State::Inactive);
    t.Open();
    QCOMPARE(t.RecordCount(), 1);
    QVERIFY(t.FindKey(vl({"AsiNo"})));
    QCOMPARE(t.FieldByName(QStringLiteral("ArvoInt32"))->AsInteger(), 5);
}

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
    TTable t(m_db->engine(), QStringLiteral("ASIAKAS"));
    t.Open();
    t.Append();
    t.FieldByName(QStringLiteral("AsNo"))->SetAsString(padNo(QStringLiteral("1")));
    t.FieldByName(QStringLiteral("AsNimi"))->SetAsString(QStringLiteral("N"));
    bool threw = false;
    try {
        t.FieldByName(field)->SetAsString(written);
    } catch (const EDatabaseError& e) {
        threw = true;
        QCOMPARE(e.code(), int(EDatabaseError::InvalidValue));
    }
    QCOMPARE(threw, refused);
    t.Post();
    t.Close();
    t.Open();
    QCOMPARE(t.FieldByName(field)->AsInteger(), asInteger);
    QCOMPARE(t.FieldByName(field)->AsString(), asString);
    QCOMPARE(t.FieldByName(field)->IsNull(), asString.isEmpty());
}

void TestTable::typedValuesRoundTrip()
{
    const QDateTime stamp(QDate(2024, 2, 29), QTime(23, 59, 58, 120));
    {
        TTable t(m_db->engine(), QStringLiteral("KAYTTAJA"));
        t.Open();
        t.Append();
        t.FieldByName(QStringLiteral("Tunnus"))->SetAsString(QStringLiteral("maija"));
        t.FieldByName(QStringLiteral("Nimi"))->SetAsString(QStringLiteral("Maija"));
        t.FieldByName(QStringLiteral("Admin"))->SetAsBoolean(true);
        t.FieldByName(QStringLiteral("Oikeus"))->SetAsInteger(0);
        t.FieldByName(QStringLiteral("LoginPvm"))->SetAsDate(stamp.date());
        t.FieldByName(QStringLiteral("LoginAika"))->SetAsTime(QTime(8, 5, 3));
        t.Post();
        TTable a(m_db->engine(), QStringLiteral("ASIAKAS"));
        a.Open();
        a.Append();
        a.FieldByName(QStringLiteral("AsNo"))->SetAsString(padNo(QStringLiteral("5")));
        a.FieldByName(QStringLiteral("AsNimi"))->SetAsString(QStringLiteral("N"));
        a.FieldByName(QStringLiteral("AikaLeima"))->SetAsDateTime(stamp);
        a.FieldByName(QStringLiteral("Laskutettu"))->SetAsFloat(-1234.56);
        a.Post();
    }
    std::unique_ptr<TDbEng> other = m_db->openSecond();
    TTable t(other.get(), QStringLiteral("KAYTTAJA"));
    t.Open();
    QVERIFY(t.FindKey(vl({"maija"})));
    QCOMPARE(t.FieldByName(QStringLiteral("Admin"))->AsBoolean(), true);
    QCOMPARE(t.FieldByName(QStringLiteral("Admin"))->AsString(), QStringLiteral("True"));
    QCOMPARE(t.FieldByName(QStringLiteral("LoginPvm"))->AsDate(), stamp.date());
    QCOMPARE(t.FieldByName(QStringLiteral("LoginAika"))->AsTime(), QTime(8, 5, 3));
    QCOMPARE(t.FieldByName(QStringLiteral("LoginAika"))->AsString(), QStringLiteral("08:05:03"));
    QVERIFY(t.FieldByName(QStringLiteral("Salasana"))->IsNull());
    TTable a(other.get(), QStringLiteral("ASIAKAS"));
    a.Open();
    QCOMPARE(a.FieldByName(QStringLiteral("AikaLeima"))->AsDateTime(), stamp);
    QCOMPARE(a.FieldByName(QStringLiteral("Laskutettu"))->AsFloat(), -1234.56);
    QVERIFY(a.FieldByName(QStringLiteral("LaskutettuEdVuosi"))->IsNull());
    QVERIFY(a.FieldByName(QStringLiteral("SaakoMarkkinoida"))->Value().isNull());
}

void TestTable::memoKeptWhole()
{
    QString text;
    for (int i = 0; text.size() < 64000; ++i)
        text += QStringLiteral("Rivi %1 ÄÖÅ €\r\n").arg(i);
    text.truncate(64000);
    TTable t(m_db->engine(), QStringLiteral("EMAIL"));
    t.Open();
    t.Append();
    t.FieldByName(QStringLiteral("eMID"))->SetAsString(QStringLiteral("pohja"));
    t.FieldByName(QStringLiteral("eMViesti"))->SetAsString(text);
    QVERIFY(t.FieldByName(QStringLiteral("eMViesti"))->IsMemoField());
    QVERIFY(!t.FieldByName(QStringLiteral("eMViesti"))->IsStringField());
    t.Post();
    t.Close();
    t.Open();
    QCOMPARE(t.FieldByName(QStringLiteral("eMViesti"))->AsString(), text);
}

void TestTable::recordCountFollowsChanges()
{
    TTable t(m_db->engine(), QStringLiteral("POSTINRO"));
    t.Open();
    QCOMPARE(t.RecordCount(), 0);
    t.Append();
    t.FieldByName(QStringLiteral("PostiNo"))->SetAsString(QStringLiteral("00100"));
    t.FieldByName(QStringLiteral("PostiToimiPaikka"))->SetAsString(QStringLiteral("Helsinki"));
    t.Post();
    QCOMPARE(t.RecordCount(), 1);
    t.Delete();
    QCOMPARE(t.RecordCount(), 0);
}

void TestTable::compareAndWrite()
{
    addCustomer(QStringLiteral("1"), QStringLiteral("Alku"), QStringLiteral("Katu 1"));
    std::unique_ptr<TDbEng> other = m_db->openSecond();

    TTable mine(m_db->engine(), QStringLiteral("ASIAKAS"));
    mine.Open();
    QVERIFY(mine.FindKey(vl({padNo("1")})));
    const TRowImage loaded = mine.RowImage();
    QVERIFY(loaded.IsValid());

    // Unchanged elsewhere: the save goes through.
    mine.EditRow(loaded);
    mine.FieldByName(QStringLiteral("AsNimi"))->SetAsString(QStringLiteral("Minun"));
    QVERIFY(mine.PostIfUnchanged());
    QCOMPARE(mine.GetState(), TTable::State::Browse);

    // Saving again from the old image: the row is no longer as read.
    mine.EditRow(loaded);
    mine.FieldByName(QStringLiteral("AsNimi"))->SetAsString(QStringLiteral("Vanhasta"));
    QVERIFY(!mine.PostIfUnchanged());
    QCOMPARE(mine.GetState(), TTable::State::Edit);
    mine.Cancel();

    // Another workstation changes any column after this one loaded the row.
    QVERIFY(mine.FindKey(vl({padNo("1")})));
    const TRowImage second = mine.RowImage();
    {
        TTable theirs(other.get(), QStringLiteral("ASIAKAS"));
        theirs.Open();
        QVERIFY(theirs.FindKey(vl({padNo("1")})));
        theirs.Edit();
        theirs.FieldByName(QStringLiteral("KatuOsoite1"))->SetAsString(QStringLiteral("Katu 2"));
        theirs.Post();
    }
    mine.EditRow(second);
    mine.FieldByName(QStringLiteral("AsNimi"))->SetAsString(QStringLiteral("Ohitettu?"));
    QVERIFY(!mine.PostIfUnchanged());
    mine.Cancel();
    mine.Refresh();
    QCOMPARE(mine.FieldByName(QStringLiteral("AsNimi"))->AsString(), QStringLiteral("Minun"));
    QCOMPARE(mine.FieldByName(QStringLiteral("KatuOsoite1"))->AsString(), QStringLiteral("Katu 2"));

    // Deleted elsewhere: the save inserts the row again.
    const TRowImage third = mine.RowImage();
    {
        TTable theirs(other.get(), QStringLiteral("ASIAKAS"));
        theirs.Open();
        QVERIFY(theirs.FindKey(vl({padNo("1")})));
        theirs.Delete();
    }
    mine.EditRow(third);
    mine.FieldByName(QStringLiteral("AsNimi"))->SetAsString(QStringLiteral("Takaisin"));
    QVERIFY(mine.PostIfUnchanged());
    TTable check(other.get(), QStringLiteral("ASIAKAS"));
    check.Open();
    QVERIFY(check.FindKey(vl({padNo("1")})));
    QCOMPARE(check.FieldByName(QStringLiteral("AsNimi"))->AsString(), QStringLiteral("Takaisin"));
    // The folded twin follows every write: the typed search finds the new name.
    check.SetIndexFieldNames(QStringLiteral("AsNimi"));
    check.SetSearchRange(QStringLiteral("taka"));
    QCOMPARE(check.RecordCount(), 1);
}

void TestTable::compareAndWriteNullAndEmptyAlike()
{
    // A row written by another program with null text columns compares equal to the empty
    // texts this window read.
    QVERIFY(m_db->exec(QStringLiteral(
        "INSERT INTO ASIRYHMA (Koodi, Selite, Koodi_Fold) VALUES ('N', 'Nimi', 'N')")));
    TTable t(m_db->engine(), QStringLiteral("KAYTTAJA"));
    t.Open();
    t.Append();
    t.FieldByName(QStringLiteral("Tunnus"))->SetAsString(QStringLiteral("u"));
    t.FieldByName(QStringLiteral("Nimi"))->SetAsString(QStringLiteral("U"));
    t.Post();
    const TRowImage img = t.RowImage();
    QVERIFY(t.FieldByName(QStringLiteral("Salasana"))->IsNull());
    t.EditRow(img);
    t.FieldByName(QStringLiteral("Salasana"))->SetAsString(QStringLiteral("z#x"));
    QVERIFY(t.PostIfUnchanged());
}

void TestTable::insertIfKeyFree()
{
    std::unique_ptr<TDbEng> other = m_db->openSecond();
    TTable mine(m_db->engine(), QStringLiteral("POSTINRO"));
    TTable theirs(other.get(), QStringLiteral("POSTINRO"));
    mine.Open();
    theirs.Open();
    mine.Append();
    mine.FieldByName(QStringLiteral("PostiNo"))->SetAsString(QStringLiteral("33100"));
    mine.FieldByName(QStringLiteral("PostiToimiPaikka"))->SetAsString(QStringLiteral("Tampere"));
    // The key is taken meanwhile on the other workstation.
    theirs.Append();
    theirs.FieldByName(QStringLiteral("PostiNo"))->SetAsString(QStringLiteral("33100"));
    theirs.FieldByName(QStringLiteral("PostiToimiPaikka"))->SetAsString(QStringLiteral("TAMPERE"));
    QVERIFY(theirs.PostIfUnchanged());
    QVERIFY(!mine.PostIfUnchanged());
    QCOMPARE(mine.GetState(), TTable::State::Insert);
    mine.Cancel();
    mine.Refresh();
    QVERIFY(mine.FindKey(vl({"33100"})));
    QCOMPARE(mine.FieldByName(QStringLiteral("PostiToimiPaikka"))->AsString(),
             QStringLiteral("TAMPERE"));
}

void TestTable::deleteOfRowGoneElsewhere()
{
    addCustomer(QStringLiteral("1"), QStringLiteral("A"));
    addCustomer(QStringLiteral("2"), QStringLiteral("B"));
    std::unique_ptr<TDbEng> other = m_db->openSecond();
    TTable mine(m_db->engine(), QStringLiteral("ASIAKAS"));
    mine.Open();
    QVERIFY(mine.FindKey(vl({padNo("1")})));
    const TRowImage img = mine.RowImage();
    {
        TTable theirs(other.get(), QStringLiteral("ASIAKAS"));
        theirs.Open();
        QVERIFY(theirs.FindKey(vl({padNo("1")})));
        theirs.Delete();
    }
    mine.Delete(); // nothing to delete any more: no error, the cursor moves on
    QCOMPARE(mine.FieldByName(QStringLiteral("AsNo"))->AsString(), padNo(QStringLiteral("2")));
    mine.DeleteRow(img);
    QCOMPARE(mine.RecordCount(), 1);
}

void TestTable::readOnlyRefusesChanges()
{
    addCustomer(QStringLiteral("1"), QStringLiteral("A"));
    TTable t(m_db->engine(), QStringLiteral("ASIAKAS"));
    t.SetReadOnly(true);
    t.Open();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.Edit());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.Append());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.Delete());
    QVERIFY_THROWS_EXCEPTION(
        EDatabaseError, t.FieldByName(QStringLiteral("AsNimi"))->SetAsString(QStringLiteral("x")));
    QCOMPARE(t.RecordCount(), 1);
}

void TestTable::fieldsByNameAndPosition()
{
    TTable t(m_db->engine(), QStringLiteral("ASIRYHMA"));
    // Fields exist before the table opens; reading them needs an open table.
    QCOMPARE(t.FieldCount(), 2);
    QCOMPARE(t.Fields(0)->FieldName(), QStringLiteral("Koodi"));
    QCOMPARE(t.Fields(1)->FieldName(), QStringLiteral("Selite"));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.Fields(0)->AsString());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.Fields(2));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.FieldByName(QStringLiteral("Koodi_Fold")));
    QCOMPARE(t.FindField(QStringLiteral("koodi")), t.Fields(0));
    QVERIFY(t.Fields(0)->IsStringField());
    QVERIFY(t.Fields(0)->Required());
    QCOMPARE(t.Fields(0)->DisplayLabel(), QStringLiteral("Koodi"));
    t.Fields(1)->SetDisplayLabel(QStringLiteral("Selite teksti"));
    t.Fields(1)->SetVisible(false);
    t.Fields(1)->SetTransliterate(false);
    t.Open();
    QCOMPARE(t.Fields(1)->DisplayLabel(), QStringLiteral("Selite teksti"));
    QVERIFY(!t.Fields(1)->Visible());
    QVERIFY(!t.Fields(1)->Transliterate());
    QVERIFY(t.Fields(0)->IsNull()); // no row: empty, not an error

    TTable visits(m_db->engine(), QStringLiteral("TILASTO"));
    QCOMPARE(visits.FieldCount(), 11); // the surrogate key stays hidden
    QVERIFY(!visits.Fields(9)->IsStringField());
}

QTEST_GUILESS_MAIN(TestTable)
#include "tst_table.moc"
