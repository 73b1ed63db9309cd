// Test tables are written with plain literals.

#include "components/wdef.h"
#include "config/familysettings.h"
#include "customers/customerstore.h"
#include "customers/pagestore.h"
#include "customers/visits.h"
#include "db/table.h"
#include "db/transaction.h"
#include "login/loginstate.h"
#include "testdb.h"

#include <QSqlQuery>
#include <QTest>

#include <memory>
#include <thread>

// The customer window's pages without widgets, on both engines: row numbers, rows that never
// overwrite each other, the contact-log save rules and range, and the visit list.

using Page = CustomerPagesStore::Page;

namespace {

// One TILASTO row as addVisit writes it. Count and the two sums start as invalid QVariants, and
// addVisit then leaves those fields unset, so the row keeps its nulls; visitCells depends on this
// for its second visit.
struct Visit
{
    QDate date;
    QTime time;
    // Matches the place code that visitCells names in panimi, so a default visit has a place name
    // once that row exists.
    QString place = "P1";
    // This default card appears as "770000/12345" in visitCells' newest row, the own-series form
    // of a sixteen-character card.
    QString card = "7700000000012345";
    QVariant count = {};
    QVariant asSum = {};
    QVariant yrSum = {};
};

} // namespace

// Each test runs against a fresh database that holds customer 42. Each _data function feeds its
// rows to the test of the same name, and QFETCH reads those rows by column name.
class TstPageStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nextNumber_data();
    void nextNumber();
    void deletedHighestNumberIsReused();
    void twoConnectionsAddingAtOnceKeepBoth_data();
    void twoConnectionsAddingAtOnceKeepBoth();
    void takenNumberMovesPastALastRowThatIsNoNumber();
    void loadedRowChangedElsewhereWritesNothing_data();
    void loadedRowChangedElsewhereWritesNothing();
    void rowsOfADeletedCustomer_data();
    void rowsOfADeletedCustomer();
    void aCustomerDeleteUnderWayHoldsOffANewRow();
    void contactSaveRules_data();
    void contactSaveRules();
    void calculatedTexts_data();
    void calculatedTexts();
    void rangeFollowsTheLoggedInUser_data();
    void rangeFollowsTheLoggedInUser();
    void shortenCard_data();
    void shortenCard();
    void visitsNewestFirstCapped_data();
    void visitsNewestFirstCapped();
    void visitCells();

private:
    void addRow(Page page, const QString& customer, const QString& number,
                const QString& taker = {});
    void addVisit(const QString& customer, const Visit& v);
    QStringList numbers(Page page, const QString& customer);

    std::unique_ptr<TestDb> m_db;
};

void TstPageStore::init()
{
    // A new TestDb per test, so rows written by one test are never seen by the next.
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    // The customer whose rows the tests write: rows are written only while it stands.
    TTable t(m_db->engine(), "ASIAKAS");
    t.Open();
    t.Append();
    t.FieldByName("AsNo")->SetAsString(PadAsNo("42"));
    t.FieldByName("AsNimi")->SetAsString("Asiakas 42");
    t.Post();
}

void TstPageStore::cleanup()
{
    // Dropping the TestDb before the next init keeps at most one test database open at a time.
    m_db.reset();
}

// Writes a page row straight through TTable, past CustomerPagesStore, so a test can plant numbers
// the store would never give, such as "abc". The number is left-padded to the page's width, the
// same form the store writes: a person's "1" is stored as "     1", as
// deletedHighestNumberIsReused shows.
void TstPageStore::addRow(Page page, const QString& customer, const QString& number,
                          const QString& taker)
{
    TTable t(m_db->engine(), CustomerPagesStore::tableName(page));
    t.Open();
    t.Append();
    t.FieldByName(CustomerPagesStore::customerField(page))->SetAsString(PadAsNo(customer));
    t.FieldByName(CustomerPagesStore::numberField(page))
        ->SetAsString(PadLeft(number, CustomerPagesStore::numberWidth(page)));
    // Only contact-log rows get a taker and a time. The taker is what rangeFollowsTheLoggedInUser
    // filters on, and the fixed time keeps every planted entry alike.
    if (page == Page::ContactLog) {
        t.FieldByName("YHOttajaTunnus")->SetAsString(taker);
        t.FieldByName("Aika")->SetAsDateTime(QDateTime(QDate(2026, 1, 1), QTime(8, 0)));
    }
    t.Post();
}

void TstPageStore::addVisit(const QString& customer, const Visit& v)
{
    // The node is always "N1", which visitCells expects in the fifth cell of each visit row.
    TTable t(m_db->engine(), "TILASTO");
    t.Open();
    t.Append();
    t.FieldByName("TapPvm")->SetAsDate(v.date);
    t.FieldByName("TapAika")->SetAsTime(v.time);
    t.FieldByName("TapPaikka")->SetAsString(v.place);
    t.FieldByName("TapKortti")->SetAsString(v.card);
    t.FieldByName("TapAsiNro")->SetAsString(PadAsNo(customer));
    t.FieldByName("TapNode")->SetAsString("N1");
    // An invalid QVariant skips the field, so the row keeps a null there instead of a zero.
    if (v.count.isValid())
        t.FieldByName("TapVara")->SetAsInteger(v.count.toInt());
    if (v.asSum.isValid())
        t.FieldByName("TapAsiSum")->SetAsFloat(v.asSum.toDouble());
    if (v.yrSum.isValid())
        t.FieldByName("TapYriSum")->SetAsFloat(v.yrSum.toDouble());
    t.Post();
}

// Returns one customer's stored numbers in primary-index order, still padded. Comparisons
// therefore use the padded form, and .size() counts that customer's rows.
QStringList TstPageStore::numbers(Page page, const QString& customer)
{
    QStringList out;
    TTable t(m_db->engine(), CustomerPagesStore::tableName(page));
    t.SetIndexName("FF$PRIMARY");
    t.Open();
    // The same customer number as both ends limits the range to that customer's rows. The loop
    // checks IsEmpty so an empty range yields an empty list rather than reading past it.
    t.SetRange({PadAsNo(customer)}, {PadAsNo(customer)});
    for (t.First(); !t.IsEmpty() && !t.Eof(); t.Next())
        out << t.FieldByName(CustomerPagesStore::numberField(page))->AsString();
    return out;
}

// Runs the same four cases for each page. The page travels as an int and is cast back to Page in
// the test. "9, 12" gives 13, so the next number follows the highest stored number, not the row
// count. A single "abc" row gives 1, as if the page were empty.
void TstPageStore::nextNumber_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("next");
    for (auto [page, name] : {std::pair{Page::Persons, "person"}, std::pair{Page::Memo, "memo"},
                              std::pair{Page::ContactLog, "log"}}) {
        QTest::addRow("%s: first is 1", name) << int(page) << QStringList{} << "1";
        QTest::addRow("%s: 10 after 9", name)
            << int(page) << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"} << "10";
        QTest::addRow("%s: 13 after 12 and 9", name) << int(page) << QStringList{"9", "12"} << "13";
        QTest::addRow("%s: no number last gives 1", name) << int(page) << QStringList{"abc"} << "1";
    }
}

void TstPageStore::nextNumber()
{
    QFETCH(int, page);
    QFETCH(QStringList, stored);
    QFETCH(QString, next);
    // Every stored number goes through addRow, so it is padded the way the store pads it before
    // nextNumber reads it.
    for (const QString& n : stored)
        addRow(Page(page), "42", n);
    addRow(Page(page), "43", "77"); // another customer's rows count for nothing
    CustomerPagesStore store(*m_db->engine());
    QCOMPARE(store.nextNumber(Page(page), PadAsNo("42")), next);
}

void TstPageStore::deletedHighestNumberIsReused()
{
    // Saves three persons, each numbered by nextNumber just before its save, then removes the
    // highest. The first remove returns true and the second false, because the row is already
    // gone.
    CustomerPagesStore store(*m_db->engine());
    const QString customer = PadAsNo("42");
    for (const char* name : {"Anna", "Bert", "Cecilia"})
        QVERIFY(store
                    .savePerson(customer,
                                {.yhNo = store.nextNumber(Page::Persons, customer), .nimi = name},
                                {})
                    .saved);
    QCOMPARE(numbers(Page::Persons, "42"), (QStringList{"     1", "     2", "     3"}));
    QVERIFY(store.remove(Page::Persons, customer, "3"));
    QVERIFY(!store.remove(Page::Persons, customer, "3"));
    // With 3 gone, the highest stored number is 2, so nextNumber hands out 3 again and Doris takes
    // it. SaveResult.number comes back unpadded, "3" rather than "     3".
    const CustomerPagesStore::SaveResult r = store.savePerson(
        customer, {.yhNo = store.nextNumber(Page::Persons, customer), .nimi = "Doris"}, {});
    QCOMPARE(r.number, "3");
    ContactPerson p;
    TRowImage row;
    // Loading by the unpadded number finds Doris's row, so the store pads the number itself when
    // it looks the row up.
    QVERIFY(store.loadPerson(customer, "3", &p, &row));
    QCOMPARE(p.nimi, "Doris");
}

void TstPageStore::twoConnectionsAddingAtOnceKeepBoth_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("person") << int(Page::Persons);
    QTest::newRow("memo page") << int(Page::Memo);
    QTest::newRow("log entry") << int(Page::ContactLog);
}

void TstPageStore::twoConnectionsAddingAtOnceKeepBoth()
{
    QFETCH(int, page);
    // A second connection to the same database stands in for another workstation. Each store works
    // only through the engine it was given.
    std::unique_ptr<TDbEng> second = m_db->openSecond();
    CustomerPagesStore here(*m_db->engine());
    CustomerPagesStore there(*second);
    const QString customer = PadAsNo("42");
    // Both editors were reset before either saved: both hold number 1.
    const QString mine = here.nextNumber(Page(page), customer);
    const QString theirs = there.nextNumber(Page(page), customer);
    QCOMPARE(mine, "1");
    QCOMPARE(theirs, "1");
    // The contact-log case breaks out of the switch to the call after it, so every path returns
    // the same SaveResult type. A log entry gets the text both as yhNimi and as muistio.
    auto save = [&](CustomerPagesStore& s, const QString& no, const QString& text) {
        switch (Page(page)) {
        case Page::Persons:
            return s.savePerson(customer, {.yhNo = no, .nimi = text}, {});
        case Page::Memo:
            return s.saveMemo(customer, {.no = no, .muistio = text}, {});
        case Page::ContactLog:
            break;
        }
        return s.saveContact(customer, {.no = no, .yhNimi = text, .muistio = text}, {});
    };
    // The other side saves first and keeps number 1. This side saves with its now-taken 1, and the
    // store moves the new row to 2 rather than overwriting the first.
    const CustomerPagesStore::SaveResult a = save(there, theirs, "theirs");
    const CustomerPagesStore::SaveResult b = save(here, mine, "mine");
    QVERIFY(a.saved);
    QVERIFY(b.saved);
    QCOMPARE(a.number, "1");
    QCOMPARE(b.number, "2");
    QCOMPARE(numbers(Page(page), "42").size(), 2);
    // Neither text was lost.
    TTable t(m_db->engine(), CustomerPagesStore::tableName(Page(page)));
    t.SetIndexName("FF$PRIMARY");
    t.Open();
    // Persons keep the text in Nimi. Memo pages and log entries keep it in Muistio, which is why
    // the lambda puts the text in muistio for a log entry too.
    const char* field = Page(page) == Page::Persons ? "Nimi" : "Muistio";
    // FindKey takes the customer and the number padded to the page width, the same pair the rows
    // are stored under.
    QVERIFY(t.FindKey({customer, PadLeft("1", CustomerPagesStore::numberWidth(Page(page)))}));
    QCOMPARE(t.FieldByName(field)->AsString(), "theirs");
    QVERIFY(t.FindKey({customer, PadLeft("2", CustomerPagesStore::numberWidth(Page(page)))}));
    QCOMPARE(t.FieldByName(field)->AsString(), "mine");
}

void TstPageStore::takenNumberMovesPastALastRowThatIsNoNumber()
{
    // "abc" sorts after "1" and reads as no number: the next number would be 1 again.
    addRow(Page::Memo, "42", "1");
    addRow(Page::Memo, "42", "abc");
    CustomerPagesStore store(*m_db->engine());
    // Saving under number 1 while 1 is taken and the last row is "abc" still yields 2. The store
    // moves past the taken number instead of trusting the last row.
    const CustomerPagesStore::SaveResult r =
        store.saveMemo(PadAsNo("42"), {.no = "1", .muistio = "new"}, {});
    QVERIFY(r.saved);
    QCOMPARE(r.number, "2");
}

void TstPageStore::loadedRowChangedElsewhereWritesNothing_data()
{
    // Uses the same page column and rows as twoConnectionsAddingAtOnceKeepBoth.
    twoConnectionsAddingAtOnceKeepBoth_data();
}

void TstPageStore::loadedRowChangedElsewhereWritesNothing()
{
    QFETCH(int, page);
    const QString customer = PadAsNo("42");
    // A single planted row numbered 1, which every later load and save in this test targets.
    addRow(Page(page), "42", "1");
    CustomerPagesStore store(*m_db->engine());
    TRowImage row;
    QString stored;
    // Reloads row 1 into both row and stored, so the image is always the current one. A failed
    // load fails the test from inside the lambda, and the lambda just returns.
    auto reload = [&] {
        switch (Page(page)) {
        case Page::Persons: {
            ContactPerson p;
            QVERIFY(store.loadPerson(customer, "1", &p, &row));
            stored = p.nimi;
            return;
        }
        case Page::Memo: {
            MemoPage m;
            QVERIFY(store.loadMemo(customer, "1", &m, &row));
            stored = m.muistio;
            return;
        }
        case Page::ContactLog:
            break;
        }
        ContactEntry e;
        QVERIFY(store.loadContact(customer, "1", &e, &row));
        stored = e.muistio;
    };
    reload();
    // A copy of the image as first loaded. It is kept because later reloads overwrite row, and the
    // stale save needs this older image.
    const TRowImage loaded = row;
    // Another workstation saves the row between load and save.
    {
        // The second connection, its store and their image all end with this block, so its save is
        // finished before the stale save starts.
        std::unique_ptr<TDbEng> second = m_db->openSecond();
        CustomerPagesStore there(*second);
        TRowImage theirRow;
        if (Page(page) == Page::Persons) {
            ContactPerson p;
            QVERIFY(there.loadPerson(customer, "1", &p, &theirRow));
            QVERIFY(there.savePerson(customer, {.yhNo = "1", .nimi = "theirs"}, theirRow).saved);
        } else if (Page(page) == Page::Memo) {
            MemoPage m;
            QVERIFY(there.loadMemo(customer, "1", &m, &theirRow));
            QVERIFY(there.saveMemo(customer, {.no = "1", .muistio = "theirs"}, theirRow).saved);
        } else {
            ContactEntry e;
            QVERIFY(there.loadContact(customer, "1", &e, &theirRow));
            QVERIFY(there.saveContact(customer, {.no = "1", .muistio = "theirs"}, theirRow).saved);
        }
    }
    CustomerPagesStore::SaveResult r;
    if (Page(page) == Page::Persons)
        r = store.savePerson(customer, {.yhNo = "1", .nimi = "mine"}, loaded);
    else if (Page(page) == Page::Memo)
        r = store.saveMemo(customer, {.no = "1", .muistio = "mine"}, loaded);
    else
        r = store.saveContact(customer, {.no = "1", .muistio = "mine"}, loaded);
    // The save with the image from before the other workstation's save is refused, and the next
    // two checks show nothing was written: the text is still "theirs" and there is still one row.
    QVERIFY(!r.saved);
    reload();
    QCOMPARE(stored, "theirs");
    QCOMPARE(numbers(Page(page), "42").size(), 1);
    // Loaded afresh, the same save goes through and rewrites the row in place.
    if (Page(page) == Page::Persons)
        r = store.savePerson(customer, {.yhNo = "1", .nimi = "mine"}, row);
    else if (Page(page) == Page::Memo)
        r = store.saveMemo(customer, {.no = "1", .muistio = "mine"}, row);
    else
        r = store.saveContact(customer, {.no = "1", .muistio = "mine"}, row);
    QVERIFY(r.saved);
    QCOMPARE(r.number, "1");
    reload();
    QCOMPARE(stored, "mine");
    QCOMPARE(numbers(Page(page), "42").size(), 1);
}

namespace {

// The same dispatch as the lambda in twoConnectionsAddingAtOnceKeepBoth, except that a log entry
// gets only muistio. An empty number together with an empty row image saves a new row.
CustomerPagesStore::SaveResult saveText(CustomerPagesStore& s, Page page, const QString& customer,
                                        const QString& no, const QString& text,
                                        const TRowImage& row)
{
    switch (page) {
    case Page::Persons:
        return s.savePerson(customer, {.yhNo = no, .nimi = text}, row);
    case Page::Memo:
        return s.saveMemo(customer, {.no = no, .muistio = text}, row);
    case Page::ContactLog:
        break;
    }
    return s.saveContact(customer, {.no = no, .muistio = text}, row);
}

// All three targets are declared so one function serves every page, though only one is filled. The
// load's result is ignored, and the caller checks the image's IsValid instead.
TRowImage loadRow(CustomerPagesStore& s, Page page, const QString& customer, const QString& no)
{
    TRowImage row;
    ContactPerson p;
    MemoPage m;
    ContactEntry e;
    if (page == Page::Persons)
        s.loadPerson(customer, no, &p, &row);
    else if (page == Page::Memo)
        s.loadMemo(customer, no, &m, &row);
    else
        s.loadContact(customer, no, &e, &row);
    return row;
}

} // namespace

void TstPageStore::rowsOfADeletedCustomer_data()
{
    // "loaded" chooses between saving over row 1 with its loaded image and saving a new row with
    // no number and an empty image. "saved" is the expected outcome once the customer is gone.
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("saved");
    // Persons and memo pages go with their customer; the contact log outlives it.
    QTest::newRow("new person") << int(Page::Persons) << false << false;
    QTest::newRow("loaded person") << int(Page::Persons) << true << false;
    QTest::newRow("new memo page") << int(Page::Memo) << false << false;
    QTest::newRow("loaded memo page") << int(Page::Memo) << true << false;
    QTest::newRow("new log entry") << int(Page::ContactLog) << false << true;
    QTest::newRow("loaded log entry") << int(Page::ContactLog) << true << true;
}

void TstPageStore::rowsOfADeletedCustomer()
{
    QFETCH(int, page);
    QFETCH(bool, loaded);
    QFETCH(bool, saved);
    const QString customer = PadAsNo("42");
    addRow(Page(page), "42", "1");
    CustomerPagesStore store(*m_db->engine());
    // A new row uses a default TRowImage, which the next line requires to be invalid.
    const TRowImage row = loaded ? loadRow(store, Page(page), customer, "1") : TRowImage();
    QCOMPARE(row.IsValid(), loaded);
    // Another workstation deletes the customer while its page is on the screen here.
    {
        std::unique_ptr<TDbEng> second = m_db->openSecond();
        // The customer is removed through CustomerStore on the other connection, and that store
        // and connection close at the end of the block.
        QVERIFY(CustomerStore(*second).remove(customer));
    }
    const CustomerPagesStore::SaveResult r =
        saveText(store, Page(page), customer, loaded ? "1" : QString(), "mine", row);
    QCOMPARE(r.saved, saved);
    // Worked counts. For persons and memo pages the planted row went with the customer and the
    // save writes nothing, giving 0. For the log, the planted row stays, giving 1, and a new entry
    // adds one, giving 2. A loaded entry is rewritten in place and stays at 1.
    const int before = Page(page) == Page::ContactLog ? 1 : 0;
    QCOMPARE(numbers(Page(page), "42").size(), before + (saved && !loaded ? 1 : 0));
}

void TstPageStore::aCustomerDeleteUnderWayHoldsOffANewRow()
{
    // The main thread holds an uncommitted delete of customer 42 and memo page 1 on the second
    // connection. A thread on a third connection then tries to add a memo page. The save must
    // neither fail with an error nor leave a row once the delete commits.
    const QString customer = PadAsNo("42");
    addRow(Page::Memo, "42", "1");
    std::unique_ptr<TDbEng> second = m_db->openSecond();
    // The delete elsewhere has taken the customer and its memo pages but not committed yet.
    auto deleting = std::make_unique<TDbTransaction>(*second);
    {
        TTable t(second.get(), "ASIAKAS");
        t.Open();
        QVERIFY(t.FindKey({customer}));
        t.Delete();
        TTable pages(second.get(), "ASIMUIST");
        pages.Open();
        // Memo pages are stored under an eight-wide number, so this is the planted row addRow
        // wrote for "1".
        QVERIFY(pages.FindKey({customer, PadLeft("1", 8)}));
        pages.Delete();
    }
    CustomerPagesStore::SaveResult result;
    QString error;
    // Anything thrown in the thread is caught into error. An exception escaping a std::thread
    // would call std::terminate instead of failing the test.
    std::thread saving([&] {
        try {
            // The thread builds its own connection from the test database's settings instead of
            // sharing either connection the main thread holds.
            std::unique_ptr<TDbEng> own = m_db->connect(m_db->settings());
            CustomerPagesStore store(*own);
            // No number is given, so this asks for a new memo page, the case the delete must hold
            // off.
            result = store.saveMemo(customer, {.muistio = "late"}, {});
        } catch (const std::exception& e) {
            error = QString::fromStdString(e.what());
        }
    });
    // Give the save time to reach the customer's row and wait there.
    if (m_db->isPostgres()) {
        QSqlQuery q(m_db->engine()->Database());
        for (int i = 0; i < 200; ++i) {
            if (q.exec("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'") &&
                q.next() && q.value(0).toInt() > 0)
                break;
            QTest::qWait(25);
        }
    } else {
        QTest::qWait(300);
    }
    // Committing releases the delete. Only then can the waiting save go on, find the customer
    // gone, and return, so the join must come after.
    deleting->Commit();
    saving.join();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!result.saved);
    // Nothing in ASIMUIST is left for customer 42: the planted page was deleted and the late save
    // wrote nothing.
    QVERIFY(numbers(Page::Memo, "42").isEmpty());
}

void TstPageStore::contactSaveRules_data()
{
    // yhNimi and yhPuh are what the user typed. mobile and phone are the customer's numbers.
    // remembered is the state when the entry was loaded and state the one being saved. The expect
    // columns hold the name and telephone after the rules, and doneLine says whether the done line
    // is appended.
    QTest::addColumn<QString>("yhNimi");
    QTest::addColumn<QString>("yhPuh");
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<int>("remembered");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("expectNimi");
    QTest::addColumn<QString>("expectPuh");
    QTest::addColumn<bool>("doneLine");
    // name and telephone
    QTest::newRow("no person: the customer's name") << ""
                                                    << "111"
                                                    << ""
                                                    << "" << 0 << 0 << "Asiakas Oy"
                                                    << "111" << false;
    // Name rule: an empty person name takes the customer's name, and a typed one is kept.
    QTest::newRow("person kept") << "Pirjo"
                                 << "111"
                                 << ""
                                 << "" << 0 << 0 << "Pirjo"
                                 << "111" << false;
    // Telephone rule, by these rows: a typed telephone is kept; if it is empty the mobile is used;
    // if that is empty too, the customer's telephone is used.
    QTest::newRow("no telephone: the mobile") << "Pirjo"
                                              << ""
                                              << "0401"
                                              << "091" << 0 << 0 << "Pirjo"
                                              << "0401" << false;
    QTest::newRow("no telephone, no mobile: the telephone") << "Pirjo"
                                                            << ""
                                                            << ""
                                                            << "091" << 0 << 0 << "Pirjo"
                                                            << "091" << false;
    QTest::newRow("typed telephone kept") << "Pirjo"
                                          << "222"
                                          << "0401"
                                          << "091" << 0 << 0 << "Pirjo"
                                          << "222" << false;
    // the done line: exactly when the state moved to a state above 0
    QTest::newRow("Kesken -> Valmis: line") << "P"
                                            << "1"
                                            << ""
                                            << "" << 0 << 1 << "P"
                                            << "1" << true;
    QTest::newRow("Kesken -> Peruttu: line") << "P"
                                             << "1"
                                             << ""
                                             << "" << 0 << 2 << "P"
                                             << "1" << true;
    // A move between two states above 0 also gets the line, and so does 0 to any state above 0.
    // Staying at a state, or going back to 0, gets none.
    QTest::newRow("Valmis -> Saapumatta: line") << "P"
                                                << "1"
                                                << ""
                                                << "" << 1 << 3 << "P"
                                                << "1" << true;
    QTest::newRow("Valmis again: none") << "P"
                                        << "1"
                                        << ""
                                        << "" << 1 << 1 << "P"
                                        << "1" << false;
    QTest::newRow("Valmis -> Kesken: none") << "P"
                                            << "1"
                                            << ""
                                            << "" << 1 << 0 << "P"
                                            << "1" << false;
    QTest::newRow("Kesken kept: none") << "P"
                                       << "1"
                                       << ""
                                       << "" << 0 << 0 << "P"
                                       << "1" << false;
}

void TstPageStore::contactSaveRules()
{
    QFETCH(QString, yhNimi);
    QFETCH(QString, yhPuh);
    QFETCH(QString, mobile);
    QFETCH(QString, phone);
    QFETCH(int, remembered);
    QFETCH(int, state);
    QFETCH(QString, expectNimi);
    QFETCH(QString, expectPuh);
    QFETCH(bool, doneLine);
    // The rules change e in place and return whether the done line was added. The line from the
    // context is appended to the existing muistio text "Soita.", newline included.
    ContactEntry e{.yhPuh = yhPuh, .yhNimi = yhNimi, .yhTila = state, .muistio = "Soita."};
    const ContactSaveContext c{.customerName = "Asiakas Oy",
                               .customerMobile = mobile,
                               .customerPhone = phone,
                               .rememberedState = remembered,
                               .doneLine = "\nYhteyden otto valmis 1.2.2026 8:00:00"};
    QCOMPARE(applyContactSaveRules(e, c), doneLine);
    QCOMPARE(e.yhNimi, expectNimi);
    QCOMPARE(e.yhPuh, expectPuh);
    QCOMPARE(e.muistio,
             doneLine ? QString("Soita.\nYhteyden otto valmis 1.2.2026 8:00:00") : "Soita.");
}

void TstPageStore::calculatedTexts_data()
{
    // One int value gives both texts. Only 0 to 3 name a state. 4 and 19 name a way but no state.
    // 20 and -1 fall back to "Puhelinsoitto" with no state.
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("state");
    QTest::newRow("0") << 0 << "Puhelinsoitto"
                       << "Kesken";
    QTest::newRow("1") << 1 << "Tulee käymään"
                       << "Valmis";
    QTest::newRow("3") << 3 << "Kirje"
                       << "Saapumatta";
    QTest::newRow("4: no state") << 4 << "Tekstiviesti"
                                 << "";
    QTest::newRow("19") << 19 << "Muut"
                        << "";
    QTest::newRow("20: a call") << 20 << "Puhelinsoitto"
                                << "";
    QTest::newRow("-1: a call, no state") << -1 << "Puhelinsoitto"
                                          << "";
}

void TstPageStore::calculatedTexts()
{
    QFETCH(int, value);
    QFETCH(QString, way);
    QFETCH(QString, state);
    QCOMPARE(contactWayText(value), way);
    QCOMPARE(contactStateText(value), state);
}

void TstPageStore::rangeFollowsTheLoggedInUser_data()
{
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("loggedIn");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("administrator: every entry") << true << "anna" << QStringList{"1", "2", "3"};
    QTest::newRow("user: own entries") << false << "anna" << QStringList{"1", "3"};
    QTest::newRow("other user: own entries") << false << "bert" << QStringList{"2"};
    QTest::newRow("after a failed login: nobody's") << false << "" << QStringList{};
}

void TstPageStore::rangeFollowsTheLoggedInUser()
{
    QFETCH(bool, admin);
    QFETCH(QString, loggedIn);
    QFETCH(QStringList, expected);
    addRow(Page::ContactLog, "42", "1", "anna");
    addRow(Page::ContactLog, "42", "2", "bert");
    addRow(Page::ContactLog, "42", "3", "anna");
    addRow(Page::ContactLog, "43", "1", "anna");
    LoginState login;
    login.admin = admin;
    login.loggedInUserId = loggedIn;
    // The id last tried grants nothing.
    login.userId = "bert";
    TTable t(m_db->engine(), "ASIYHTEYS");
    RangeYhteydet(t, PadAsNo("42"), login);
    QStringList seen;
    // Numbers are stripped of their padding and sorted, so only which entries are in range is
    // compared, not their order.
    for (t.First(); !t.IsEmpty() && !t.Eof(); t.Next())
        seen << DelSpaces(t.FieldByName("No")->AsString());
    seen.sort();
    QCOMPARE(seen, expected);
}

void TstPageStore::shortenCard_data()
{
    // Worked examples from the rows below, with position counted from 1. For "1234567890123456" at
    // position 9, length 4, the company part is "9012" and the last four are "3456". A card of the
    // own series, sixteen long, shows its first six and last five. A leading capital A is removed
    // before the rules apply. Lower-case a is not removed.
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("uniCards");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("shown");
    QTest::newRow("own series, 16: first six / last five") << "7712345678901234"
                                                           << "77" << 9 << 4 << "771234/01234";
    QTest::newRow("A then another series: company part / last four")
        << "A123456789012345"
        << "77" << 9 << 4 << "9012/2345";
    QTest::newRow("another series, 16: company part / last four") << "1234567890123456"
                                                                  << "77" << 9 << 4 << "9012/3456";
    QTest::newRow("own series, not 16: unchanged") << "77123456"
                                                   << "77" << 9 << 4 << "77123456";
    // Without its A, "A771234567890123" is fifteen long, so the own-series sixteen-character rule
    // does not apply and the rest is shown unchanged.
    QTest::newRow("A, own series, 15 left: A removed") << "A771234567890123"
                                                       << "77" << 9 << 4 << "771234567890123";
    QTest::newRow("company number length 5") << "1234567890123456"
                                             << "77" << 9 << 5 << "90123/3456";
    QTest::newRow("company number at 3") << "1234567890123456"
                                         << "77" << 3 << 4 << "3456/3456";
    QTest::newRow("other own series") << "5512345678901234"
                                      << "55" << 9 << 4 << "551234/01234";
    // Position 9 lies past the end of "12345", so the company part is empty and only the last four
    // follow the slash. An empty card gives just "/".
    QTest::newRow("short foreign card") << "12345"
                                        << "77" << 9 << 4 << "/2345";
    QTest::newRow("empty card") << ""
                                << "77" << 9 << 4 << "/";
    QTest::newRow("lower-case a stays") << "a123456789012345"
                                        << "77" << 9 << 4 << "8901/2345";
}

void TstPageStore::shortenCard()
{
    QFETCH(QString, card);
    QFETCH(QString, uniCards);
    QFETCH(int, position);
    QFETCH(int, length);
    QFETCH(QString, shown);
    QCOMPARE(::shortenCard(card, uniCards, position, length), shown);
}

void TstPageStore::visitsNewestFirstCapped_data()
{
    // shown is the number of rows expected. The list holds at most gridMaxCount - 1 rows: 20
    // allows 19, 5 allows 4, and 1 allows none. Fewer visits than that are all shown.
    QTest::addColumn<int>("visits");
    QTest::addColumn<int>("gridMaxCount");
    QTest::addColumn<int>("shown");
    QTest::newRow("none") << 0 << 20 << 0;
    QTest::newRow("one") << 1 << 20 << 1;
    QTest::newRow("19 of 19") << 19 << 20 << 19;
    QTest::newRow("19 of 20") << 20 << 20 << 19;
    QTest::newRow("19 of 25") << 25 << 20 << 19;
    QTest::newRow("4 of 25 with 5") << 25 << 5 << 4;
    QTest::newRow("none with 1") << 25 << 1 << 0;
}

void TstPageStore::visitsNewestFirstCapped()
{
    QFETCH(int, visits);
    QFETCH(int, gridMaxCount);
    QFETCH(int, shown);
    // Two visits a day, the days out of order, and another customer's visits in between.
    const QDate start(2026, 1, 1);
    QList<QDateTime> moments;
    for (int i = 0; i < visits; ++i) {
        // (i * 7) % visits spreads the days out of order. The minute i % 60 differs for every i
        // below 60, so no two moments tie and the expected order is unique.
        const QDateTime at(start.addDays((i * 7) % visits), QTime(i % 2 ? 18 : 8, i % 60));
        moments << at;
        addVisit("42", {.date = at.date(), .time = at.time()});
        // Customer "420" begins with the digits of "42", so its visits check that only rows whose
        // customer number equals 42 are read.
        addVisit("420", {.date = at.date(), .time = at.time()});
    }
    // Sorted newest first, so moments[r] is the moment row r must show.
    std::sort(moments.begin(), moments.end(), std::greater<>());
    FamilySettings s;
    s.gridMaxCount = gridMaxCount;
    const QList<QStringList> rows = LoadVisitRows(*m_db->engine(), PadAsNo("42"), s);
    QCOMPARE(rows.size(), shown);
    for (int r = 0; r < rows.size(); ++r) {
        // Cell 1 holds the customer number, cell 2 the date as d.M.yyyy, and cell 3 the time as
        // H:mm:ss.
        QCOMPARE(rows[r][1], PadAsNo("42"));
        QCOMPARE(rows[r][2], moments[r].date().toString("d.M.yyyy"));
        QCOMPARE(rows[r][3], moments[r].time().toString("H:mm:ss"));
    }
}

void TstPageStore::visitCells()
{
    {
        // Names place code P1, so the first visit's place cell reads "Kuntosali". The second
        // visit's place "ZZ" has no row here.
        TTable t(m_db->engine(), "panimi");
        t.Open();
        t.Append();
        t.FieldByName("Koodi")->SetAsString("P1");
        t.FieldByName("Selite")->SetAsString("Kuntosali");
        t.Post();
    }
    addVisit("42", {.date = QDate(2026, 3, 1),
                    .time = QTime(9, 5, 7),
                    .place = "P1",
                    .card = "A123456789012345",
                    .count = 3,
                    .asSum = 12.5,
                    .yrSum = 1234.567});
    addVisit("42", {.date = QDate(2026, 3, 2), .time = QTime(10, 0), .place = "ZZ"});
    FamilySettings s;
    const QList<QStringList> rows = LoadVisitRows(*m_db->engine(), PadAsNo("42"), s);
    // Cells by index: the shortened card, customer, date, time, node, place name, count
    // right-aligned to four, and both sums to two decimals, so 1234.567 becomes "1234.57". The
    // card cells match the shortenCard results for series 77, position 9, length 4 in the table
    // above.
    QCOMPARE(rows.size(), 2);
    // Newest: a place without a name, nulls read as 1, 0 and 0.
    QCOMPARE(rows[0], (QStringList{"770000/12345", PadAsNo("42"), "2.3.2026", "10:00:00", "N1", "",
                                   "   1", "0.00", "0.00"}));
    QCOMPARE(rows[1], (QStringList{"9012/2345", PadAsNo("42"), "1.3.2026", "9:05:07", "N1",
                                   "Kuntosali", "   3", "12.50", "1234.57"}));
}

// Runs the tests with a QCoreApplication and no GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TstPageStore)
#include "tst_pagestore.moc"
