// Test fixtures are written with plain literals.

#include "components/fhaku.h"
#include "components/lookup.h"
#include "components/radiogroup.h"
#include "components/wdef.h"
#include "db/dberror.h"
#include "db/table.h"
#include "db/tablemodel.h"
#include "demoform.h"
#include "testdb.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Drives the lookup dialog through its whole use: a test configures a TLookUpDlg, and run()
// installs an onShown callback that works the shown TFHaku window with key and mouse clicks before
// Execute returns. The test then checks Execute's result, Value, RetValList and the KeyIndex
// written back. init gives every test function a fresh database whose ASIAKAS table holds the
// Customers rows, and cleanup drops it and clears the window-creation hook. column() reads a whole
// model column after fetching every row, and Geometry rows feed the table-driven size checks.
struct Customer
{
    // Passed through PadAsNo before it goes into AsNo, so every comparison against a stored number
    // must pad the same way.
    const char* no;
    const char* name;
    // Stored in KatuOsoite1; the empty value on "KÄRKI OY" is what emptyValueReturnsFalse picks to
    // get an empty lookup value.
    const char* address;
};

// The rows cover mixed case, letters outside ASCII, a quote, '%' and '_' (which would be wildcards
// in a LIKE pattern), a semicolon and digit prefixes ("100%" against "1000"). The search tests
// expect exact name lists from these rows.
const Customer Customers[] = {
    {"1", "Kärkkäinen Aino", "Kauppakatu 1"},
    {"2", "KÄRKI OY", ""},
    {"3", "Kallio Pekka", "Rantatie 3"},
    {"4", "kanerva liisa", "Koulutie 4"},
    {"5", "Korhonen Matti", "Mäkitie 5"},
    {"6", "Virtanen Ville", "Torikatu 6"},
    {"7", "O'Brien Sean", "Dublin"},
    {"8", "100% Oy", ""},
    {"9", "1000 Oy", ""},
    {"10", "A_B Oy", ""},
    {"11", "ABC Oy", ""},
    {"12", "Semi;colon Ky", ""},
    {"13", "Kärppä Eino", ""},
    {"14", "Käžik Ilona", ""}, // a letter past "ö" right after "KÄ"
};
// 14 rows; used to check that an unfiltered grid shows every row and that the table keeps every
// row after a search.
constexpr int CustomerCount = int(std::size(Customers));

using Steps = std::function<void(TFHaku*)>;

// Types text key by key; unlike QTest::keyClicks it takes letters outside ASCII ("ä").
void typeText(QWidget* w, const QString& text)
{
    // Each QChar becomes one click with Key_unknown and the character as the event text, so the
    // edit takes it as typed text whatever the key code.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// One sizeRules row: the form width, the group's left and width, and the order count go in; the
// expected left after Execute, the search panel height and the order group height come out.
struct Geometry
{
    int formWidth;
    int rgLeft;
    int rgWidth;
    // How many order entries sizeRules builds, alternating the AsNo and AsNimi indexes.
    int orders;
    // The RGLeft the dialog is expected to write back and use, which differs from rgLeft only when
    // the group does not fit.
    int rgLeftAfter;
    int panelHeight;
    int rgHeight;
};

} // namespace

// Needed so QTest::addColumn and QFETCH can carry Geometry as a data column.
Q_DECLARE_METATYPE(Geometry)

// The lookup dialog driven offscreen with key and mouse clicks on a fresh database of the run's
// engine: typed search, picking, Escape, key ranges, order switching, the size rules.
class TestLookUp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedSearchNarrowsRows_data();
    void typedSearchNarrowsRows();
    void enterReturnsValueAndFields();
    void doubleClickPicks();
    void enterInSearchBoxDoesNothing();
    void escapeReturnsFalseButFillsReturnList_data();
    void escapeReturnsFalseButFillsReturnList();
    void emptyValueReturnsFalse_data();
    void emptyValueReturnsFalse();
    void keyRangeShowsOneParentsRows();
    void orderSwitchWithNonStringField();
    void orderClickClearsSearchAndReorders();
    void sizeRules_data();
    void sizeRules();
    void keyIndexClampedAndWrittenBack_data();
    void keyIndexClampedAndWrittenBack();
    void captionsAndDefaults();
    void columnsFromLookupDisplay_data();
    void columnsFromLookupDisplay();
    void searchPanelHidden();
    void missingTableOrFieldReachesCaller_data();
    void missingTableOrFieldReachesCaller();
    void windowThatCannotBeCreated();
    void demoWindowPicksCustomer();

private:
    void setupCustomerLookup(TLookUpDlg& l);
    bool run(TLookUpDlg& l, const Steps& steps);
    static QStringList column(TFHaku* d, int col);

    std::unique_ptr<TestDb> m_db;
};

void TestLookUp::initTestCase()
{
    // Registers the type at run time in addition to the compile-time declaration above.
    qRegisterMetaType<Geometry>();
}

// QtTest calls init before every test function and every data row, so no test sees rows or changes
// left by another.
void TestLookUp::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    TTable t(m_db->engine(), "ASIAKAS");
    t.Open();
    // Rows go in array order; the search tests rely on these exact names and numbers being
    // present.
    for (const Customer& c : Customers) {
        t.Append();
        t.FieldByName("AsNo")->SetAsString(PadAsNo(c.no));
        t.FieldByName("AsNimi")->SetAsString(c.name);
        t.FieldByName("KatuOsoite1")->SetAsString(c.address);
        t.Post();
    }
}

// The throwing hook from windowThatCannotBeCreated must not reach later tests. Resetting the
// database here gives init a clean start.
void TestLookUp::cleanup()
{
    TLookUpDlg::SetCreateHookForTests({});
    m_db.reset();
}

// Shared customer setup: three display fields with three matching headers, AsNo as the returned
// value, and two orders. KeyIndex 1 opens in the AsNimi order, so typed text searches names. Tests
// change single settings after this call.
void TestLookUp::setupCustomerLookup(TLookUpDlg& l)
{
    l.setObjectName("LookUpHaku");
    l.SetDatabase(m_db->engine());
    l.SetTableName("ASIAKAS");
    l.SetLookupDisplay("AsNo;AsNimi;KatuOsoite1");
    l.SetHeaders({"Numero", "Nimi", "Osoite"});
    l.SetLookupField("AsNo");
    l.SetRGNameList({"N&umero", "&Nimi"});
    l.SetIndexList({"AsNo", "AsNimi"});
    l.SetKeyIndex(1);
    l.SetRetFldList({"AsNo", "AsNimi"});
    l.SetFormCaption("Asiakkaan haku");
    l.SetFormWidth(650);
}

// Runs Execute with `steps` done on the shown dialog; a dialog the steps left open (a failed
// check) is closed so the test never hangs.
bool TestLookUp::run(TLookUpDlg& l, const Steps& steps)
{
    // steps is captured by copy, so the callback does not depend on the caller's argument object.
    l.onShown = [steps](TFHaku* d) {
        // QVERIFY and QCOMPARE return from the function they are in when they fail. Running them
        // inside this immediately called lambda means a failure leaves only the lambda, and the
        // visibility check below still runs.
        [&] {
            QVERIFY(d->isVisible());
            QVERIFY(d->Ready());
            steps(d);
        }();
        // Steps that picked a row or pressed Escape have already closed the dialog. Anything still
        // open is rejected so Execute returns and the test cannot block.
        if (d->isVisible())
            d->reject();
    };
    return l.Execute();
}

QStringList TestLookUp::column(TFHaku* d, int col)
{
    // The model may load rows lazily, so rowCount alone could miss rows. Fetching until
    // canFetchMore is false makes the count cover the whole result.
    TTableModel* m = d->DSHaku();
    while (m->canFetchMore({}))
        m->fetchMore({});
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->data(m->index(r, col)).toString();
    return out;
}

// Each row lists the names expected, in grid order, after typing the text into the search box of
// the AsNimi order.
void TestLookUp::typedSearchNarrowsRows_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("kä finds upper and lower case")
        << "kä" << QStringList{"KÄRKI OY", "Kärkkäinen Aino", "Kärppä Eino", "Käžik Ilona"};
    QTest::newRow("KÄRK") << "KÄRK" << QStringList{"KÄRKI OY", "Kärkkäinen Aino"};
    // Matching ignores case, and the expected order puts Ka and Ko names before the Kä names, with
    // "kanerva liisa" between "Kallio Pekka" and "Korhonen Matti".
    QTest::newRow("k: every K name in folded order")
        << "k" << QStringList{"Kallio Pekka",    "kanerva liisa", "Korhonen Matti", "KÄRKI OY",
                              "Kärkkäinen Aino", "Kärppä Eino",   "Käžik Ilona"};
    QTest::newRow("ka") << "ka" << QStringList{"Kallio Pekka", "kanerva liisa"};
    QTest::newRow("nothing") << "zz" << QStringList{};
    QTest::newRow("quote") << "o'" << QStringList{"O'Brien Sean"};
    // "100%" must not also match "1000 Oy", and "a_" must not match "ABC Oy"; both characters are
    // taken literally.
    QTest::newRow("percent is no wildcard") << "100%" << QStringList{"100% Oy"};
    QTest::newRow("underscore is no wildcard") << "a_" << QStringList{"A_B Oy"};
    QTest::newRow("semicolon") << "semi;" << QStringList{"Semi;colon Ky"};
    // The text matches no name. The record count check in the test confirms that ASIAKAS still has
    // every row afterwards.
    QTest::newRow("statement in the text") << "x'; DELETE FROM ASIAKAS; --" << QStringList{};
}

// The first read shows the unfiltered grid, the second the rows left after typing. Escape closes
// the dialog, so Execute's result is ignored.
void TestLookUp::typedSearchNarrowsRows()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, names);

    TLookUpDlg l;
    setupCustomerLookup(l);
    QStringList all;
    QStringList shown;
    run(l, [&](TFHaku* d) {
        all = column(d, 1);
        typeText(d->EdtHaku(), typed);
        shown = column(d, 1);
        // The grid's current row is the first of the narrowed rows.
        if (!names.isEmpty())
            QCOMPARE(d->DBLookUp()->currentIndex().row(), 0);
        QTest::keyClick(d->DBLookUp(), Qt::Key_Escape);
    });
    QCOMPARE(all.size(), CustomerCount);
    QCOMPARE(shown, names);
    // Opens the table afresh after the dialog, so the count reflects what is stored, not what the
    // grid showed.
    TTable t(m_db->engine(), "ASIAKAS");
    t.Open();
    QCOMPARE(t.RecordCount(), qint64(CustomerCount));
}

// "stale" shows that a pick overwrites the earlier Value. After "kä" row 0 is "KÄRKI OY"; Down
// moves to "Kärkkäinen Aino", number 1, and Return picks it.
void TestLookUp::enterReturnsValueAndFields()
{
    TLookUpDlg l;
    setupCustomerLookup(l);
    l.SetValue("stale");
    const bool picked = run(l, [](TFHaku* d) {
        typeText(d->EdtHaku(), "kä");
        QTest::keyClick(d->DBLookUp(), Qt::Key_Down);
        QTest::keyClick(d->DBLookUp(), Qt::Key_Return);
    });
    QVERIFY(picked);
    QCOMPARE(l.Value(), PadAsNo("1"));
    QCOMPARE(l.RetValList(), (QStringList{PadAsNo("1"), "Kärkkäinen Aino"}));
    // A pick leaves the order that was in use, here AsNimi at index 1.
    QCOMPARE(l.KeyIndex(), 1);
}

// After "k" the rows are Kallio, kanerva, Korhonen, ...; row 2 is "Korhonen Matti", number 5. The
// single click makes that row current before the double click.
void TestLookUp::doubleClickPicks()
{
    TLookUpDlg l;
    setupCustomerLookup(l);
    const bool picked = run(l, [](TFHaku* d) {
        typeText(d->EdtHaku(), "k");
        QTableView* grid = d->DBLookUp();
        const QRect cell = grid->visualRect(d->DSHaku()->index(2, 1));
        QVERIFY(cell.isValid());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    });
    QVERIFY(picked);
    QCOMPARE(l.Value(), PadAsNo("5"));
    QCOMPARE(l.RetValList().value(1), QString("Korhonen Matti"));
}

// Return and keypad Enter typed into the search box must leave the dialog open; only the final
// Escape closes it, so nothing is picked.
void TestLookUp::enterInSearchBoxDoesNothing()
{
    TLookUpDlg l;
    setupCustomerLookup(l);
    bool stillOpen = false;
    const bool picked = run(l, [&](TFHaku* d) {
        typeText(d->EdtHaku(), "ka");
        QTest::keyClick(d->EdtHaku(), Qt::Key_Return);
        QTest::keyClick(d->EdtHaku(), Qt::Key_Enter);
        stillOpen = d->isVisible();
        QTest::keyClick(d->EdtHaku(), Qt::Key_Escape);
    });
    QVERIFY(stillOpen);
    QVERIFY(!picked);
}

// Escape from the search box and from the grid should both cancel; the rows differ only in which
// row is current.
void TestLookUp::escapeReturnsFalseButFillsReturnList_data()
{
    QTest::addColumn<bool>("fromGrid");
    QTest::newRow("Escape in the search box") << false;
    QTest::newRow("Escape in the grid") << true;
}

// After "ka" the rows are "Kallio Pekka" (3) and "kanerva liisa" (4). Without Down the current row
// is 3; with Down it is 4. Value is cleared, but RetValList still holds the current row's fields.
void TestLookUp::escapeReturnsFalseButFillsReturnList()
{
    QFETCH(bool, fromGrid);
    TLookUpDlg l;
    setupCustomerLookup(l);
    l.SetValue("stale");
    const bool picked = run(l, [&](TFHaku* d) {
        typeText(d->EdtHaku(), "ka");
        if (fromGrid) {
            QTest::keyClick(d->DBLookUp(), Qt::Key_Down);
            QTest::keyClick(d->DBLookUp(), Qt::Key_Escape);
        } else {
            QTest::keyClick(d->EdtHaku(), Qt::Key_Escape);
        }
    });
    QVERIFY(!picked);
    QCOMPARE(l.Value(), QString());
    if (fromGrid)
        QCOMPARE(l.RetValList(), (QStringList{PadAsNo("4"), "kanerva liisa"}));
    else
        QCOMPARE(l.RetValList(), (QStringList{PadAsNo("3"), "Kallio Pekka"}));
}

// Value comes from lookupField, and an empty one makes Execute return false.
void TestLookUp::emptyValueReturnsFalse_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("lookupField");
    QTest::addColumn<QStringList>("retFields");
    QTest::addColumn<QStringList>("retValues");
    // Typing "kärki" leaves "KÄRKI OY", whose KatuOsoite1 is empty. Of the return fields only
    // "AsNimi" matches a field exactly; "asnimi" differs in case and "EiOle" does not exist, so
    // both give "".
    QTest::newRow("row with an empty lookup field")
        << "ASIAKAS"
        << "KatuOsoite1" << QStringList{"AsNimi", "asnimi", "EiOle"}
        << QStringList{"KÄRKI OY", "", ""};
    // No rows are added to ASIRYHMA here, so Return has no row and every return value is empty.
    QTest::newRow("empty table") << "ASIRYHMA"
                                 << "Koodi" << QStringList{"Koodi", "Selite"}
                                 << QStringList{"", ""};
}

// A bare setup with one display field, one header and one order, so each row can switch table and
// lookup field.
void TestLookUp::emptyValueReturnsFalse()
{
    QFETCH(QString, table);
    QFETCH(QString, lookupField);
    QFETCH(QStringList, retFields);
    QFETCH(QStringList, retValues);

    TLookUpDlg l;
    l.SetDatabase(m_db->engine());
    l.SetTableName(table);
    l.SetLookupDisplay(table == "ASIAKAS" ? "AsNimi" : "Selite");
    l.SetHeaders({"Nimi"});
    l.SetLookupField(lookupField);
    l.SetRGNameList({"&Nimi"});
    l.SetIndexList({table == "ASIAKAS" ? "AsNimi" : "Koodi"});
    l.SetRetFldList(retFields);
    const bool picked = run(l, [](TFHaku* d) {
        // Types only when the search box is enabled; Return in the grid is sent either way.
        if (d->EdtHaku()->isEnabled())
            typeText(d->EdtHaku(), "kärki");
        QTest::keyClick(d->DBLookUp(), Qt::Key_Return);
    });
    QVERIFY(!picked);
    QCOMPARE(l.Value(), QString());
    // Return fields match by exact name; an unknown one gives an empty value.
    QCOMPARE(l.RetValList(), retValues);
}

// ASIYHTHE rows are keyed by a parent number (No) and a second number (YHNo), padded like the
// stored values. The key range restricts the grid to one No at a time.
void TestLookUp::keyRangeShowsOneParentsRows()
{
    TTable t(m_db->engine(), "ASIYHTHE");
    t.Open();
    const struct
    {
        const char* no;
        const char* yh;
        const char* name;
    } persons[] = {{.no = "1", .yh = "1", .name = "Aino"},
                   {.no = "1", .yh = "2", .name = "Bertta"},
                   {.no = "2", .yh = "1", .name = "Cecilia"},
                   {.no = "11", .yh = "1", .name = "Daniel"}};
    for (const auto& p : persons) {
        t.Append();
        t.FieldByName("No")->SetAsString(PadAsNo(p.no));
        t.FieldByName("YHNo")->SetAsString(PadLeft(p.yh, 6));
        t.FieldByName("Nimi")->SetAsString(p.name);
        t.Post();
    }

    TLookUpDlg l;
    l.setObjectName("LookUpYHHaku");
    l.SetDatabase(m_db->engine());
    l.SetTableName("ASIYHTHE");
    l.SetLookupDisplay("No;Nimi;Osasto");
    l.SetHeaders({"Asiakasnumero", "Yhteyshenkilö", "Osasto"});
    l.SetLookupField("YHNo");
    l.SetRGNameList({"Nimi"});
    // One compound order on No then YHNo, so within a parent the rows come in YHNo order: Aino (1)
    // before Bertta (2).
    l.SetIndexList({"No;YHNo"});
    l.SetKeyIndex(0);
    l.SetRetFldList({"No", "YHNo", "Nimi"});
    l.SetFormCaption("Yhteyshenkilön haku");
    l.SetRGCaption("Nimi");
    l.SetEnableHaku(false);
    l.SetFormWidth(600);
    l.SetRGLeft(400);
    l.SetRGWidth(190);
    l.SetKeyRangeFldList({"No"});

    // The same dialog object runs three times, showing that a new range value takes effect on the
    // next Execute.
    for (const char* parent : {"1", "2", "3"}) {
        l.SetKeyRangeValList({PadAsNo(parent)});
        QStringList names;
        const bool picked = run(l, [&](TFHaku* d) {
            names = column(d, 1);
            // Down then Return picks the second row when there is one. With parent 1 that is
            // Bertta, whose YHNo "2" padded to 6 becomes Value.
            QTest::keyClick(d->DBLookUp(), Qt::Key_Down);
            QTest::keyClick(d->DBLookUp(), Qt::Key_Return);
        });
        if (QByteArray(parent) == "1") {
            QCOMPARE(names, (QStringList{"Aino", "Bertta"}));
            QVERIFY(picked);
            QCOMPARE(l.Value(), PadLeft("2", 6));
            QCOMPARE(l.RetValList(), (QStringList{PadAsNo("1"), PadLeft("2", 6), "Bertta"}));
        } else if (QByteArray(parent) == "2") {
            QCOMPARE(names, QStringList{"Cecilia"});
            QCOMPARE(l.RetValList().value(2), QString("Cecilia"));
        } else {
            QCOMPARE(names, QStringList{});
            QVERIFY(!picked);
        }
    }
    // A range whose value count does not match its fields is no range.
    l.SetKeyRangeValList({});
    // With the range gone all 4 rows show, including parent 11's.
    QStringList all;
    run(l, [&](TFHaku* d) { all = column(d, 1); });
    QCOMPARE(all.size(), 4);
}

// Two ASIMUIST rows for customer 1. Page 1 gets a day one earlier than page 2's day is later (3 -
// page), so the AsNo;Aika order lists page 2 first, the reverse of AsNo;No.
void TestLookUp::orderSwitchWithNonStringField()
{
    TTable t(m_db->engine(), "ASIMUIST");
    t.Open();
    for (int page : {1, 2}) {
        t.Append();
        t.FieldByName("AsNo")->SetAsString(PadAsNo("1"));
        t.FieldByName("No")->SetAsString(PadLeft(QString::number(page), 8));
        t.FieldByName("Aika")->SetAsDateTime(QDateTime(QDate(2024, 3, 3 - page), QTime(12, 0)));
        t.Post();
    }
    TLookUpDlg l;
    l.SetDatabase(m_db->engine());
    l.SetTableName("ASIMUIST");
    l.SetLookupDisplay("AsNo;No");
    l.SetHeaders({"Asiakas", "Sivu"});
    l.SetLookupField("No");
    l.SetRGNameList({"&Sivu", "&Aika"});
    // The second order ends in a date-time field; choosing it disables the search box and moves
    // focus to the grid, as the checks below expect.
    l.SetIndexList({"AsNo;No", "AsNo;Aika"});
    l.SetKeyIndex(0);
    bool enabledFirst = false;
    bool editHadFocus = false;
    bool enabledAfter = true;
    bool gridHasFocus = false;
    QStringList pagesAfter;
    run(l, [&](TFHaku* d) {
        enabledFirst = d->EdtHaku()->isEnabled();
        editHadFocus = d->focusWidget() == d->EdtHaku();
        // Clicking button 1 switches to the Aika order while the dialog is open.
        QTest::mouseClick(d->RGOrder()->Button(1), Qt::LeftButton);
        enabledAfter = d->EdtHaku()->isEnabled();
        gridHasFocus = d->focusWidget() == d->DBLookUp();
        pagesAfter = column(d, 1);
    });
    QVERIFY(enabledFirst);
    QVERIFY(editHadFocus);
    QVERIFY(!enabledAfter);
    QVERIFY(gridHasFocus);
    // Page 2 has the earlier time, so it comes first in the Aika order.
    QCOMPARE(pagesAfter, (QStringList{PadLeft("2", 8), PadLeft("1", 8)}));
    // Switching order writes the new index back into the dialog object.
    QCOMPARE(l.KeyIndex(), 1);

    // The next call opens in that order, with the search box off from the start.
    bool enabledNext = true;
    run(l, [&](TFHaku* d) { enabledNext = d->EdtHaku()->isEnabled(); });
    QVERIFY(!enabledNext);
}

// Clicking the AsNo order while a search is active must empty the search box, keep focus there and
// show all rows in number order.
void TestLookUp::orderClickClearsSearchAndReorders()
{
    TLookUpDlg l;
    setupCustomerLookup(l);
    QStringList numbers;
    QString textAfter = "x";
    bool editFocused = false;
    run(l, [&](TFHaku* d) {
        typeText(d->EdtHaku(), "ka");
        // "ka" leaves the two Ka names in the AsNimi order.
        QCOMPARE(column(d, 1).size(), 2);
        QTest::mouseClick(d->RGOrder()->Button(0), Qt::LeftButton);
        textAfter = d->EdtHaku()->text();
        editFocused = d->focusWidget() == d->EdtHaku();
        numbers = column(d, 0);
        // Typing now searches the number order.
        typeText(d->EdtHaku(), PadAsNo("1").left(13) + "1");
        QCOMPARE(column(d, 0).size(), 5); // 10..14, right-aligned in 15
    });
    QCOMPARE(textAfter, QString());
    QVERIFY(editFocused);
    QCOMPARE(numbers.size(), CustomerCount);
    // Numbers are right-aligned to one width, so text order equals numeric order; comparing
    // against a sorted copy checks the AsNo order.
    QStringList sorted = numbers;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(numbers, sorted);
    // The clicked order (0) is written back after the dialog closes.
    QCOMPARE(l.KeyIndex(), 0);
}

void TestLookUp::sizeRules_data()
{
    QTest::addColumn<Geometry>("g");
    // The form width, group left and group width here equal the TLookUpDlg defaults checked in
    // captionsAndDefaults.
    QTest::newRow("designed") << Geometry{.formWidth = 342,
                                          .rgLeft = 222,
                                          .rgWidth = 110,
                                          .orders = 2,
                                          .rgLeftAfter = 222,
                                          .panelHeight = 80,
                                          .rgHeight = 76};
    QTest::newRow("fits and stays") << Geometry{.formWidth = 600,
                                                .rgLeft = 400,
                                                .rgWidth = 190,
                                                .orders = 1,
                                                .rgLeftAfter = 400,
                                                .panelHeight = 80,
                                                .rgHeight = 76};
    // 300 + 110 runs past the width of 342; the expected left 226 gives 226 + 110 = 336, so the
    // group ends inside the form.
    QTest::newRow("moved left to fit") << Geometry{.formWidth = 342,
                                                   .rgLeft = 300,
                                                   .rgWidth = 110,
                                                   .orders = 2,
                                                   .rgLeftAfter = 226,
                                                   .panelHeight = 80,
                                                   .rgHeight = 76};
    // A form 100 wide cannot hold a group 110 wide; the expected left is 100.
    QTest::newRow("negative goes to 100") << Geometry{.formWidth = 100,
                                                      .rgLeft = 222,
                                                      .rgWidth = 110,
                                                      .orders = 2,
                                                      .rgLeftAfter = 100,
                                                      .panelHeight = 80,
                                                      .rgHeight = 76};
    QTest::newRow("three orders") << Geometry{.formWidth = 342,
                                              .rgLeft = 222,
                                              .rgWidth = 110,
                                              .orders = 3,
                                              .rgLeftAfter = 222,
                                              .panelHeight = 80,
                                              .rgHeight = 76};
    // From three orders up the heights grow: four orders give a panel of 105 and a group of 100,
    // five give 130 and 125, against 80 and 76 for up to three.
    QTest::newRow("four orders") << Geometry{.formWidth = 342,
                                             .rgLeft = 222,
                                             .rgWidth = 110,
                                             .orders = 4,
                                             .rgLeftAfter = 222,
                                             .panelHeight = 105,
                                             .rgHeight = 100};
    QTest::newRow("five orders") << Geometry{.formWidth = 342,
                                             .rgLeft = 222,
                                             .rgWidth = 110,
                                             .orders = 5,
                                             .rgLeftAfter = 222,
                                             .panelHeight = 130,
                                             .rgHeight = 125};
}

// Builds g.orders entries alternating AsNo and AsNimi with numbered names, opens the dialog, and
// compares both the written-back RGLeft and RGWidth and the geometry actually shown.
void TestLookUp::sizeRules()
{
    QFETCH(Geometry, g);
    TLookUpDlg l;
    setupCustomerLookup(l);
    l.SetFormWidth(g.formWidth);
    l.SetFormHeight(400);
    l.SetRGLeft(g.rgLeft);
    l.SetRGWidth(g.rgWidth);
    QStringList orders;
    QStringList names;
    for (int i = 0; i < g.orders; ++i) {
        orders << (i % 2 ? "AsNimi" : "AsNo");
        names << QString("Järjestys %1").arg(i);
    }
    l.SetIndexList(orders);
    l.SetRGNameList(names);
    l.SetKeyIndex(0);
    QRect rg;
    int panel = 0;
    QSize size;
    run(l, [&](TFHaku* d) {
        rg = d->RGOrder()->geometry();
        panel = d->PanelHaku()->height();
        size = d->size();
    });
    QCOMPARE(l.RGLeft(), g.rgLeftAfter);
    QCOMPARE(l.RGWidth(), g.rgWidth);
    QCOMPARE(rg.x(), g.rgLeftAfter);
    QCOMPARE(rg.width(), g.rgWidth);
    QCOMPARE(rg.height(), g.rgHeight);
    QCOMPARE(panel, g.panelHeight);
    // The window keeps the requested width and height of 400, even when it is narrower than the
    // order group.
    QCOMPARE(size, QSize(g.formWidth, 400));
}

// Each row gives the order names, the KeyIndex set before Execute, the index expected both in the
// selector and written back, and whether the selector is visible.
void TestLookUp::keyIndexClampedAndWrittenBack_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("keyIndex");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("selectorShown");

    // With one order, index 1 is out of range and comes back as 0, and the selector is hidden.
    QTest::newRow("one order, KeyIndex 1") << QStringList{"&Nimi"} << 1 << 0 << false;
    QTest::newRow("past the last") << QStringList{"N&umero", "&Nimi"} << 5 << 1 << true;
    QTest::newRow("first") << QStringList{"N&umero", "&Nimi"} << 0 << 0 << true;
    // -1 and anything lower select no order, and the grid still shows every row.
    QTest::newRow("-1 selects none") << QStringList{"N&umero", "&Nimi"} << -1 << -1 << true;
    QTest::newRow("below -1 selects none") << QStringList{"N&umero", "&Nimi"} << -7 << -1 << true;
    // With an empty name list the selector still shows the two names "N&umero" and "&Nimi".
    QTest::newRow("default orders") << QStringList{} << 1 << 1 << true;
}

void TestLookUp::keyIndexClampedAndWrittenBack()
{
    QFETCH(QStringList, names);
    QFETCH(int, keyIndex);
    QFETCH(int, selected);
    QFETCH(bool, selectorShown);

    TLookUpDlg l;
    setupCustomerLookup(l);
    l.SetRGNameList(names);
    // One name gets one index (AsNimi); every other row gets two, matching the two names.
    l.SetIndexList(names.size() == 1 ? QStringList{"AsNimi"} : QStringList{"AsNo", "AsNimi"});
    l.SetKeyIndex(keyIndex);
    int shownIndex = -2;
    bool shown = false;
    QStringList items;
    int rows = 0;
    run(l, [&](TFHaku* d) {
        shownIndex = d->RGOrder()->ItemIndex();
        shown = d->RGOrder()->isVisible();
        items = d->RGOrder()->Items();
        rows = column(d, 0).size();
    });
    QCOMPARE(shownIndex, selected);
    QCOMPARE(l.KeyIndex(), selected);
    QCOMPARE(shown, selectorShown);
    QCOMPARE(items, (names.isEmpty() ? QStringList{"N&umero", "&Nimi"} : names));
    QCOMPARE(rows, CustomerCount);
}

// Checks the TLookUpDlg values before any setter. Empty captions then fall back to fixed texts,
// and captions set between two runs show on the second run.
void TestLookUp::captionsAndDefaults()
{
    TLookUpDlg defaults;
    QCOMPARE(defaults.FormHeight(), 370);
    QCOMPARE(defaults.FormWidth(), 342);
    QCOMPARE(defaults.RGLeft(), 222);
    QCOMPARE(defaults.RGWidth(), 110);
    QCOMPARE(defaults.KeyIndex(), 0);
    QVERIFY(defaults.EnableHaku());
    QVERIFY(!defaults.Transliterate());

    TLookUpDlg l;
    setupCustomerLookup(l);
    l.SetFormCaption("");
    l.SetRGCaption("");
    QString caption, rgCaption, label;
    run(l, [&](TFHaku* d) {
        caption = d->windowTitle();
        rgCaption = d->RGOrder()->Caption();
        label = d->LbHaku()->text();
    });
    QCOMPARE(caption, QString("Tietokantahaku"));
    QCOMPARE(rgCaption, QString("Järjestys"));
    QCOMPARE(label, QString("Haku"));

    l.SetFormCaption("Asiakkaan haku");
    l.SetRGCaption("Lajittelu");
    run(l, [&](TFHaku* d) {
        caption = d->windowTitle();
        rgCaption = d->RGOrder()->Caption();
    });
    QCOMPARE(caption, QString("Asiakkaan haku"));
    QCOMPARE(rgCaption, QString("Lajittelu"));
}

// The display fields and headers are given in the same order as each other; titles lists the
// column headers the model is expected to show.
void TestLookUp::columnsFromLookupDisplay_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("titles");
    // The fields are listed backwards, yet the columns come in the table's own field order, and
    // each header stays with its field.
    QTest::newRow("in the table's field order")
        << "KatuOsoite1;AsNimi;AsNo" << QStringList{"Osoite", "Nimi", "Numero"}
        << QStringList{"Numero", "Nimi", "Osoite"};
    // With fewer headers than display fields the model has no columns at all.
    QTest::newRow("three fields, two headers: no columns")
        << "AsNo;AsNimi;KatuOsoite1" << QStringList{"Numero", "Nimi"} << QStringList{};
}

void TestLookUp::columnsFromLookupDisplay()
{
    QFETCH(QString, display);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, titles);
    TLookUpDlg l;
    setupCustomerLookup(l);
    l.SetLookupDisplay(display);
    l.SetHeaders(headers);
    QStringList shown;
    run(l, [&](TFHaku* d) {
        TTableModel* m = d->DSHaku();
        for (int c = 0; c < m->columnCount(); ++c)
            shown << m->headerData(c, Qt::Horizontal).toString();
    });
    QCOMPARE(shown, titles);
}

// With the search turned off, the panel, the search box and the order selector are all hidden, and
// focus starts in the grid.
void TestLookUp::searchPanelHidden()
{
    TLookUpDlg l;
    setupCustomerLookup(l);
    l.SetEnableHaku(false);
    bool panel = true, edit = true, selector = true;
    bool gridFocused = false;
    run(l, [&](TFHaku* d) {
        panel = d->PanelHaku()->isVisible();
        edit = d->EdtHaku()->isVisible();
        selector = d->RGOrder()->isVisible();
        gridFocused = d->focusWidget() == d->DBLookUp();
    });
    QVERIFY(!panel);
    QVERIFY(!edit);
    QVERIFY(!selector);
    QVERIFY(gridFocused);
}

// Each row has one unknown name: the table, the order field or the display field.
void TestLookUp::missingTableOrFieldReachesCaller_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("order");
    QTest::newRow("no such table") << "EIOLE"
                                   << "AsNo"
                                   << "AsNo";
    QTest::newRow("no such index") << "ASIAKAS"
                                   << "AsNo"
                                   << "PuhNo";
    QTest::newRow("no such field") << "ASIAKAS"
                                   << "EiKentta"
                                   << "AsNo";
}

// Execute must throw EDatabaseError before any window is shown, and it must leave no TFHaku
// top-level window behind.
void TestLookUp::missingTableOrFieldReachesCaller()
{
    QFETCH(QString, table);
    QFETCH(QString, display);
    QFETCH(QString, order);
    TLookUpDlg l;
    l.SetDatabase(m_db->engine());
    l.SetTableName(table);
    l.SetLookupDisplay(display);
    l.SetHeaders({"Otsikko"});
    l.SetLookupField("AsNo");
    l.SetRGNameList({"Yksi"});
    l.SetIndexList({order});
    bool shown = false;
    l.onShown = [&](TFHaku* d) {
        shown = true;
        d->reject();
    };
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, l.Execute());
    QVERIFY(!shown);
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        QVERIFY(!qobject_cast<TFHaku*>(w));
}

// The create hook throws a plain std::runtime_error. Unlike a database error it does not reach the
// caller: Execute returns false, no window is shown and Value is emptied.
void TestLookUp::windowThatCannotBeCreated()
{
    TLookUpDlg l;
    setupCustomerLookup(l);
    l.SetValue("stale");
    TLookUpDlg::SetCreateHookForTests([] { throw std::runtime_error("no window"); });
    bool shown = false;
    l.onShown = [&](TFHaku* d) {
        shown = true;
        d->reject();
    };
    QVERIFY(!l.Execute());
    QVERIFY(!shown);
    QCOMPARE(l.Value(), QString());
}

// Full path through the demo form: the button opens its LookUpHaku dialog, "kor" leaves only
// "Korhonen Matti", Return picks it, and the form's name edit receives the picked name.
void TestLookUp::demoWindowPicksCustomer()
{
    TDemoForm form(m_db->engine());
    form.FormCreate("FIN");
    form.show();
    form.LookUpHaku->onShown = [](TFHaku* d) {
        typeText(d->EdtHaku(), "kor");
        QTest::keyClick(d->DBLookUp(), Qt::Key_Return);
        // This callback has no run() guard, so it rejects the dialog itself if the pick did not
        // close it.
        if (d->isVisible())
            d->reject();
    };
    QTest::mouseClick(form.BBtnHaku, Qt::LeftButton);
    QCOMPARE(form.EdtNimi->text(), QString("Korhonen Matti"));
}

QTEST_MAIN(TestLookUp)
#include "tst_lookup.moc"
