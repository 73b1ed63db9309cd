// Address lists from the register: the filters on a fixture with one customer per edge, the
// counts of what was left out, and saving (replace, split) on both engines.
#include "components/wdef.h"
#include "db/bulkinsert.h"
#include "db/transaction.h"
#include "mail/listbuild.h"
#include "mail/suppression.h"
#include "testdb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// Registering ListFilter as a metatype lets QTest::addColumn<ListFilter> and QFETCH carry a whole
// filter in each data row of filters().
Q_DECLARE_METATYPE(ListFilter)

namespace {

// Every visit in the fixture is placed relative to this day, and every filter that sets today uses
// it, so the week windows give the same answer whatever the real date is.
const QDate kToday(2026, 6, 15);

// Keeps the members' order, so each QCOMPARE against an expected list also checks the order the
// build returns; the expected lists follow customer number order.
QStringList addresses(const QList<MailListMember>& members)
{
    QStringList out;
    for (const MailListMember& m : members)
        out << m.address;
    return out;
}

} // namespace

class TestListBuild : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void filters_data();
    void filters();
    void countsWhatWasLeftOut();
    void suppressedAddressesLeftOut_data();
    void suppressedAddressesLeftOut();
    void namesTheMembers();
    void repeatsAmongManyAddresses();
    void splitNames_data();
    void splitNames();
    void savesSplitAndReplacesOnlyWhenAsked();
    void rebuildRemovesThePartsItNoLongerFills_data();
    void rebuildRemovesThePartsItNoLongerFills();

private:
    std::unique_ptr<TestDb> m_db;
};

// Built once for every test in the class, so each test that adds rows must remove them or never
// commit them. All three tables are committed together at the end.
void TestListBuild::initTestCase()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    TDbEng& db = *m_db->engine();
    TDbTransaction tx(db);
    TBulkInsert cust(db, u"ASIAKAS"_s);
    // AsNo, AsRyhma, AsNimi, PostiNo, birthday, Email1, Laskutettu, SaakoMarkkinoida
    auto add = [&cust](const char* no, const char* group, const QString& name, const char* postal,
                       const QDate& born, const QString& email, const QVariant& balance,
                       const QVariant& permission) {
        // An invalid birthday goes in as a null QVariant, so customers 4, 9 and 10 have no
        // birthday and no month filter can pick them.
        cust.Add({PadAsNo(QString::fromLatin1(no)), QString::fromLatin1(group), name,
                  QString::fromLatin1(postal), QString(), QString(), QString(), QString(),
                  QString(), PadAsNo(QString()), QString(), QString(),
                  born.isValid() ? QVariant(born) : QVariant(), QVariant(), QString(), email,
                  balance, QVariant(), permission});
    };
    // Aino: balance exactly 10 (the edge of the balance row), born on January 31, visited exactly
    // 8 weeks and 300 days ago, class K:1.
    add("1", "A", u"Aino Äijälä"_s, "00100", QDate(1980, 1, 31), u"aino@x.fi"_s, 10.0, 1);
    // Bertta has a null balance and null permission, yet she is on the unfiltered list, so a
    // missing permission does not leave a customer out.
    add("2", "A", u"Bertta"_s, "00200", QDate(1985, 2, 1), u"bertta@x.fi"_s, QVariant(),
        QVariant());
    // Cecilia's permission 2 is the one value here that lands in noPermission; Eemeli's 0 and
    // Bertta's null both stay on the list.
    add("3", "A", u"Cecilia"_s, "00300", QDate(1990, 1, 15), u"cecilia@x.fi"_s, 100.5, 2);
    // Daniel has no address and no birthday; he is the only customer in postal code 00400.
    add("4", "B", u"Daniel"_s, "00400", QDate(), QString(), 0.0, QVariant());
    add("5", "", u"Eemeli"_s, "00500", QDate(1970, 12, 31), u"eemeli@x.fi"_s, 500.0, 0);
    add("6", "A", u"Fanni"_s, "00100", QDate(1975, 3, 3), u"fanni at x.fi"_s, QVariant(), 1);
    // Gustav's address differs from Aino's only in letter case; wherever Aino also matches she
    // comes first and Gustav is counted as repeated, otherwise his address is the one kept.
    add("7", "B", u"Gustav"_s, "00250", QDate(1960, 1, 1), u"AINO@x.fi"_s, 50.0, 1);
    // Helmi sits on several edges: born February 29, a negative balance, postal code 99999 past
    // every range end, both K:1 and K:2, and a visit on kToday itself.
    add("8", "B", u"Helmi"_s, "99999", QDate(2000, 2, 29), u"helmi@x.fi"_s, -5.0, 1);
    add("9", "C", u"Iida"_s, "00600", QDate(), u"iida@ö.fi"_s, QVariant(), 1);
    // Read from the register as "j k@x.fi", which sending would take for "k@x.fi" alone.
    add("10", "D", u"Jaana"_s, "00700", QDate(), u"<j k@x.fi>"_s, QVariant(), 1);
    cust.Flush();
    // Class rows are customer, class code and content code; customer 8 holds two contents of K, so
    // a filter on both must still list her once.
    TBulkInsert cls(db, u"ASLUOKKA"_s);
    cls.Add({PadAsNo(u"1"_s), u"K"_s, u"1"_s});
    cls.Add({PadAsNo(u"2"_s), u"K"_s, u"2"_s});
    cls.Add({PadAsNo(u"5"_s), u"L"_s, u"1"_s});
    cls.Add({PadAsNo(u"8"_s), u"K"_s, u"1"_s});
    cls.Add({PadAsNo(u"8"_s), u"K"_s, u"2"_s});
    cls.Flush();
    // Each visit row carries its day and the padded customer number; customers 4 to 7, 9 and 10
    // have no visit at all.
    TBulkInsert visits(db, u"TILASTO"_s);
    auto visit = [&visits](const char* no, const QDate& day) {
        visits.Add({day, QTime(10, 0), u"P1"_s, u"C"_s, PadAsNo(QString::fromLatin1(no)), QString(),
                    QVariant(), u"N1"_s});
    };
    visit("1", kToday.addDays(-56)); // exactly 8 weeks ago
    visit("1", kToday.addDays(-300));
    // With 57 days Bertta falls outside an 8-week window by one day, so she goes to NotWithin, not
    // Within.
    visit("2", kToday.addDays(-57)); // a day more than 8 weeks ago
    visit("3", kToday.addDays(-14));
    visit("8", kToday);
    visits.Flush();
    tx.Commit();
}

void TestListBuild::cleanupTestCase()
{
    m_db.reset();
}

void TestListBuild::filters_data()
{
    QTest::addColumn<ListFilter>("filter");
    QTest::addColumn<QStringList>("expected");

    // Each row starts from a default filter with today already set, and the lambda changes only
    // the fields that row is about.
    auto row = [](const char* name, const std::function<void(ListFilter&)>& set,
                  const QStringList& expected) {
        ListFilter f;
        f.today = kToday;
        set(f);
        QTest::newRow(name) << f << expected;
    };
    // All ten customers match; the count test shows how six are left out and which four stay.
    row("no filter", [](ListFilter&) {},
        {u"aino@x.fi"_s, u"bertta@x.fi"_s, u"eemeli@x.fi"_s, u"helmi@x.fi"_s});
    // Group A has Aino, Bertta, Cecilia and Fanni; Cecilia lacks permission and Fanni's address is
    // bad.
    row("group A", [](ListFilter& f) { f.group = u"A"_s; }, {u"aino@x.fi"_s, u"bertta@x.fi"_s});
    // Within the group the upper-case twin of Aino's address is the first one, so it stays.
    row("group B", [](ListFilter& f) { f.group = u"B"_s; }, {u"AINO@x.fi"_s, u"helmi@x.fi"_s});
    row("group code nobody has", [](ListFilter& f) { f.group = u"X"_s; }, {});
    // Only customers 1 and 8 hold K:1.
    row("class K:1",
        [](ListFilter& f) {
            f.classes = {{u"K"_s, u"1"_s}};
        },
        {u"aino@x.fi"_s, u"helmi@x.fi"_s});
    // Customers 1 and 8 hold K:1 and customers 2 and 8 hold K:2; the union 1, 2, 8 lists Helmi
    // once.
    row("class K:1 or K:2, Helmi has both",
        [](ListFilter& f) {
            f.classes = {{u"K"_s, u"1"_s}, {u"K"_s, u"2"_s}};
        },
        {u"aino@x.fi"_s, u"bertta@x.fi"_s, u"helmi@x.fi"_s});
    row("class L:1", [](ListFilter& f) { f.classes = {{u"L"_s, u"1"_s}}; }, {u"eemeli@x.fi"_s});
    // Nobody holds L:2: customer 5 holds L:1 and the content 2 exists only under K, so the content
    // code must match within the same class code.
    row("class K:1 is not L:1 across classes",
        [](ListFilter& f) {
            f.classes = {{u"L"_s, u"2"_s}};
        },
        {});
    // Both ends count: Aino and Fanni are at 00100 and Gustav at 00250, but Fanni's address is bad
    // and Gustav's repeats Aino's, leaving two.
    row("postal 00100-00250",
        [](ListFilter& f) {
            f.postalFrom = u"00100"_s;
            f.postalTo = u"00250"_s;
        },
        {u"aino@x.fi"_s, u"bertta@x.fi"_s});
    // With no upper end and Aino below the range, Gustav's upper-case address is the first of its
    // kind and stays; Cecilia, Daniel, Iida and Jaana drop out for their own reasons.
    row("postal from 00200", [](ListFilter& f) { f.postalFrom = u"00200"_s; },
        {u"bertta@x.fi"_s, u"eemeli@x.fi"_s, u"AINO@x.fi"_s, u"helmi@x.fi"_s});
    // Aino (31st), Cecilia (15th) and Gustav (1st) are born in January; Cecilia lacks permission
    // and Gustav repeats Aino.
    row("birthday January, the 31st included", [](ListFilter& f) { f.birthdayMonth = 1; },
        {u"aino@x.fi"_s});
    row("birthday February, the 29th included", [](ListFilter& f) { f.birthdayMonth = 2; },
        {u"bertta@x.fi"_s, u"helmi@x.fi"_s});
    row("birthday December 31", [](ListFilter& f) { f.birthdayMonth = 12; }, {u"eemeli@x.fi"_s});
    // Aino (56 days), Cecilia (14) and Helmi (0) visited inside the window; of the rest Bertta,
    // Eemeli and Gustav pass, and Gustav's address stays because Aino is out.
    row("not visited for 8 weeks, never visited included",
        [](ListFilter& f) {
            f.visits = ListFilter::Visits::NotWithin;
            f.visitWeeks = 8;
        },
        {u"bertta@x.fi"_s, u"eemeli@x.fi"_s, u"AINO@x.fi"_s});
    // Cecilia's visit also falls inside, but she has no permission.
    row("visited within 8 weeks, exactly 8 weeks ago included",
        [](ListFilter& f) {
            f.visits = ListFilter::Visits::Within;
            f.visitWeeks = 8;
        },
        {u"aino@x.fi"_s, u"helmi@x.fi"_s});
    // Aino's 10 is not above 10; Cecilia's 100.5 is, but she lacks permission.
    row("balance above 10, 10 itself not", [](ListFilter& f) { f.balanceAbove = 10.0; },
        {u"eemeli@x.fi"_s, u"AINO@x.fi"_s});
    // Bertta's null balance passes as 0 > -1, while Helmi's -5 does not and Gustav's 50 repeats
    // Aino.
    row("balance above -1, no balance reads as 0", [](ListFilter& f) { f.balanceAbove = -1.0; },
        {u"aino@x.fi"_s, u"bertta@x.fi"_s, u"eemeli@x.fi"_s});
    // Filters combine with AND: of group A only Aino and Cecilia visited within 8 weeks, and
    // Cecilia lacks permission.
    row("group A and visited within 8 weeks",
        [](ListFilter& f) {
            f.group = u"A"_s;
            f.visits = ListFilter::Visits::Within;
            f.visitWeeks = 8;
        },
        {u"aino@x.fi"_s});
}

void TestListBuild::filters()
{
    QFETCH(ListFilter, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(addresses(listbuild::build(m_db->engine(), filter).members), expected);
}

void TestListBuild::countsWhatWasLeftOut()
{
    // With only today set every customer matches: 10 = 4 members + 1 no permission + 1 no address
    // + 3 bad + 1 repeated.
    ListFilter f;
    f.today = kToday;
    const ListBuildResult r = listbuild::build(m_db->engine(), f);
    QCOMPARE(r.matched, 10);
    QCOMPARE(r.noPermission, 1); // Cecilia
    QCOMPARE(r.noAddress, 1);    // Daniel
    QCOMPARE(r.badAddress, 3);   // Fanni (no "@"), Iida (outside ASCII), Jaana (a blank)
    QCOMPARE(r.repeated, 1);     // Gustav shares Aino's address
    QCOMPARE(r.members.size(), 4);

    // Nobody left to take: the counts still say why.
    f.postalFrom = f.postalTo = u"00400"_s;
    // Only Daniel has postal code 00400, so the one match is counted as having no address.
    const ListBuildResult none = listbuild::build(m_db->engine(), f);
    QCOMPARE(none.matched, 1);
    QCOMPARE(none.noAddress, 1); // Daniel
    QVERIFY(none.members.isEmpty());
}

void TestListBuild::suppressedAddressesLeftOut_data()
{
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("gone"); // the member left out
    QTest::newRow("opt-out entered in capitals")
        << u"BERTTA@X.FI"_s << u"optout"_s << u"bertta@x.fi"_s;
    QTest::newRow("bounce") << u"eemeli@x.fi"_s << u"bounce"_s << u"eemeli@x.fi"_s;
    // An erased customer is stored by hash alone, so the build must match on the hash, not on the
    // address column.
    QTest::newRow("erased customer, hash only")
        << u"helmi@x.fi"_s << u"erased"_s << u"helmi@x.fi"_s;
}

// A build leaves out what the suppression list holds, letter case aside, and counts it.
void TestListBuild::suppressedAddressesLeftOut()
{
    QFETCH(QString, entered);
    QFETCH(QString, reason);
    QFETCH(QString, gone);
    TDbEng& db = *m_db->engine();
    ListFilter f;
    f.today = kToday;
    // The same filter before and after the insert, so the only difference is the suppression row.
    const ListBuildResult before = listbuild::build(&db, f);
    QSqlQuery q(db.Database());
    QVERIFY(q.prepare(u"INSERT INTO ESTOLISTA (Tiiviste, eMail, Syy) VALUES (?, ?, ?)"_s));
    // The row is keyed on the hash of the address as entered, capitals included in the first row,
    // so the build must match regardless of case.
    q.addBindValue(suppression::hashOf(entered));
    // For erased rows the address column is left empty, which leaves the hash as the only way to
    // match.
    q.addBindValue(reason == u"erased"_s ? QString(u""_s) : suppression::normalized(entered));
    q.addBindValue(reason);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    const ListBuildResult r = listbuild::build(&db, f);
    // Runs before the checks, since a failing QCOMPARE returns at once and would otherwise leave
    // the row for the later tests.
    QVERIFY(q.exec(u"DELETE FROM ESTOLISTA"_s)); // the fixture is shared
    QCOMPARE(r.suppressed, 1);
    QCOMPARE(r.members.size(), before.members.size() - 1);
    QStringList addresses;
    for (const MailListMember& m : r.members)
        addresses << m.address;
    QVERIFY(!addresses.contains(gone));
    // Suppression has its own count: the matched customers and the repeats stay as they were.
    QCOMPARE(r.matched, before.matched);
    QCOMPARE(r.repeated, before.repeated);
}

void TestListBuild::namesTheMembers()
{
    ListFilter f;
    f.group = u"A"_s;
    const ListBuildResult r = listbuild::build(m_db->engine(), f);
    QCOMPARE(r.members.size(), 2);
    // The name comes back as stored, non-ASCII letters included, and in customer order.
    QCOMPARE(r.members.at(0).name, u"Aino Äijälä"_s);
    QCOMPARE(r.members.at(1).name, u"Bertta"_s);
}

void TestListBuild::repeatsAmongManyAddresses()
{
    // Enough addresses to make the builder's own set of taken addresses grow several times.
    TDbEng& db = *m_db->engine();
    TDbTransaction tx(db); // never committed: the other tests see the small register
    TBulkInsert cust(db, u"ASIAKAS"_s);
    // Customers i and i + 3000 share the same local part, the second one in capitals, so every
    // address of the second half repeats one of the first.
    const int unique = 3000;
    for (int i = 0; i < 2 * unique; ++i) {
        const QString local = u"m%1"_s.arg(i % unique);
        cust.Add({PadAsNo(QString::number(10000 + i)), u"M"_s, u"M %1"_s.arg(i), u"00100"_s,
                  QString(), QString(), QString(), QString(), QString(), PadAsNo(QString()),
                  QString(), QString(), QVariant(), QVariant(), QString(),
                  (i < unique ? local : local.toUpper()) + u"@x.fi"_s, QVariant(), QVariant(),
                  QVariant()});
    }
    cust.Flush();
    ListFilter f;
    f.group = u"M"_s;
    const ListBuildResult r = listbuild::build(&db, f);
    // All 3000 upper-case copies count as repeated, and the members are the lower-case first half
    // in customer order with their own names.
    QCOMPARE(r.repeated, unique);
    QCOMPARE(r.members.size(), unique);
    for (int i = 0; i < unique; ++i) {
        QCOMPARE(r.members.at(i).address, u"m%1@x.fi"_s.arg(i));
        QCOMPARE(r.members.at(i).name, u"M %1"_s.arg(i));
    }
}

void TestListBuild::splitNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("maxCount");
    QTest::addColumn<QStringList>("expected");
    // A count equal to the maximum still fits one list and keeps the name as given.
    QTest::newRow("fits") << u"Jäsenet"_s << 100 << 100 << QStringList{u"Jäsenet"_s};
    // One member over the maximum gives two parts, numbered from 1 after a space.
    QTest::newRow("one over") << u"Jäsenet"_s << 101 << 100
                              << QStringList{u"Jäsenet 1"_s, u"Jäsenet 2"_s};
    const QString longName = QString(35, u'x');
    // 25 members at 2 per list need 13 parts; the 35-character base is cut to 32, so even "… 13"
    // is 35 characters.
    QTest::newRow("long name cut for the number") << longName << 25 << 2 << [&] {
        QStringList n;
        for (int i = 1; i <= 13; ++i)
            n << QString(32, u'x') + u" %1"_s.arg(i);
        return n;
    }();
}

void TestListBuild::splitNames()
{
    QFETCH(QString, name);
    QFETCH(int, count);
    QFETCH(int, maxCount);
    QFETCH(QStringList, expected);
    // Takes the base name, the member count and the largest size of one list, and returns one name
    // per part.
    const QStringList names = listbuild::listNamesFor(name, count, maxCount);
    QCOMPARE(names, expected);
    for (const QString& n : names)
        QVERIFY(n.size() <= mailstore::ListNameLength);
}

void TestListBuild::savesSplitAndReplacesOnlyWhenAsked()
{
    TDbEng* db = m_db->engine();
    ListFilter f;
    f.today = kToday;
    // Four members, as in countsWhatWasLeftOut.
    const ListBuildResult r = listbuild::build(db, f);
    QCOMPARE(r.members.size(), 4);

    // An unrelated list already holding the name of the second part, with one old member.
    mailstore::saveList(db, u"Kaikki 2"_s, {{u"Vanha"_s, u"vanha@x.fi"_s}});
    // 4 members at 3 per list give two parts, the second of which already exists.
    const QStringList names = listbuild::listNamesFor(u"Kaikki"_s, 4, 3);
    QCOMPARE(names, (QStringList{u"Kaikki 1"_s, u"Kaikki 2"_s}));

    // Without replace nothing is written, and the existing list is named.
    QCOMPARE(listbuild::save(db, names, r.members, 3, false), QStringList{u"Kaikki 2"_s});
    // Kaikki 1 did not exist, yet it is not written either: a save without replace writes nothing
    // while any one part would replace a list.
    QVERIFY(mailstore::listMembers(db, u"Kaikki 1"_s, 100).isEmpty());
    QCOMPARE(addresses(mailstore::listMembers(db, u"Kaikki 2"_s, 100)),
             QStringList{u"vanha@x.fi"_s});

    // With replace the save returns no conflicts and fills the parts in order, 3 then 1.
    QVERIFY(listbuild::save(db, names, r.members, 3, true).isEmpty());
    QCOMPARE(addresses(mailstore::listMembers(db, u"Kaikki 1"_s, 100)),
             (QStringList{u"aino@x.fi"_s, u"bertta@x.fi"_s, u"eemeli@x.fi"_s}));
    const QList<MailListMember> second = mailstore::listMembers(db, u"Kaikki 2"_s, 100);
    QCOMPARE(addresses(second), QStringList{u"helmi@x.fi"_s});
    // The member's name goes into the saved list with the address.
    QCOMPARE(second.first().name, u"Helmi"_s);
}

void TestListBuild::rebuildRemovesThePartsItNoLongerFills_data()
{
    QTest::addColumn<int>("before"); // MaxCount of the first build
    QTest::addColumn<int>("after");  // and of the rebuild
    QTest::addColumn<QStringList>("stale");
    // A first build at 1 per list leaves Kaikki 1 to 4; the rebuild at 3 per list fills only
    // Kaikki 1 and 2, so 3 and 4 are stale.
    QTest::newRow("fewer parts") << 1 << 3 << QStringList{u"Kaikki 3"_s, u"Kaikki 4"_s};
    // A rebuild at 100 per list makes a single list named "Kaikki", so all four numbered parts are
    // stale.
    QTest::newRow("one list after parts")
        << 1 << 100 << QStringList{u"Kaikki 1"_s, u"Kaikki 2"_s, u"Kaikki 3"_s, u"Kaikki 4"_s};
    // The first build made one list "Kaikki"; the rebuild at 3 per list makes Kaikki 1 and 2, and
    // the unnumbered list is stale.
    QTest::newRow("parts after one list") << 100 << 3 << QStringList{u"Kaikki"_s};
    // Both builds give Kaikki 1 and 2, so nothing is stale; those two lists only count as
    // existing.
    QTest::newRow("as many parts") << 3 << 3 << QStringList();
}

// Each row of a built list keeps its customer. A rebuild with --replace leaves none of the old
// parts holding addresses; a list typed by hand, or one whose number does not follow the parts,
// is never taken for a part.
void TestListBuild::rebuildRemovesThePartsItNoLongerFills()
{
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(QStringList, stale);
    TDbEng* db = m_db->engine();
    // Earlier tests and earlier data rows leave lists behind in the shared fixture, so every list
    // is removed first.
    for (const QString& n : mailstore::listNames(db))
        mailstore::DeleteList(db, n);
    ListFilter f;
    f.today = kToday;
    const ListBuildResult r = listbuild::build(db, f);
    QCOMPARE(r.members.size(), 4);
    // Customer numbers are stored padded, so they are compared through PadAsNo.
    QCOMPARE(r.members.first().customer, PadAsNo(u"1"_s));
    const QStringList first = listbuild::listNamesFor(u"Kaikki"_s, 4, before);
    // Nothing exists yet, so even without replace the save goes through.
    QVERIFY(listbuild::save(db, first, r.members, before, false).isEmpty());
    // The customer of each member is kept in the saved list rows.
    QCOMPARE(mailstore::listMembers(db, first.first(), 100).first().customer, PadAsNo(u"1"_s));
    // Not parts: typed by hand (next in the numbering), or built but out of the numbering.
    mailstore::saveList(db, u"Kaikki 5"_s, {{u"Käsin"_s, u"kasin@x.fi"_s}});
    // Saved with the build's save but under a single name whose number does not follow the parts.
    QVERIFY(listbuild::save(db, {u"Kaikki 2026"_s}, r.members, 100, false).isEmpty());

    const QStringList names = listbuild::listNamesFor(u"Kaikki"_s, 4, after);
    // Kaikki 5 and Kaikki 2026 never show up as stale in any row.
    QCOMPARE(listbuild::staleParts(db, u"Kaikki"_s, names), stale);
    // Without replace nothing changes while anything would be replaced.
    const QStringList existing = listbuild::existingLists(db, names) + stale;
    // Without replace the save returns the lists in the way, existing names first and stale ones
    // after, and changes nothing.
    QCOMPARE(listbuild::save(db, names, r.members, after, false, stale), existing);
    QVERIFY(listbuild::save(db, names, r.members, after, true, stale).isEmpty());
    // The stale parts are gone; the new parts and both lists that are not parts remain, in the
    // sorted order listNames returns.
    QStringList lists = mailstore::listNames(db);
    QStringList expected = names + QStringList{u"Kaikki 2026"_s, u"Kaikki 5"_s};
    expected.sort();
    QCOMPARE(lists, expected);
    // Leaves no lists behind for later tests on the shared fixture.
    for (const QString& n : std::as_const(lists))
        mailstore::DeleteList(db, n);
}

// The build functions need no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestListBuild)
#include "tst_listbuild.moc"
