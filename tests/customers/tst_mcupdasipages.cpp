// Test tables are written with plain literals.

#include "app/msgwin.h"
#include "components/appmessagebox.h"
#include "components/dbmgrid.h"
#include "components/fhaku.h"
#include "components/lookup.h"
#include "components/radiogroup.h"
#include "components/wdef.h"
#include "customers/contactlogpage.h"
#include "customers/dateedit.h"
#include "customers/mcupdasi.h"
#include "customers/memopage.h"
#include "customers/personpage.h"
#include "customers/visitspage.h"
#include "db/table.h"
#include "testdb.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>

#include <functional>
#include <memory>

// The customer window's pages on both engines, driven through their controls: the person
// grid and editor, the memo and contact-log editors with their questions and rules, the
// contact-log range of the logged-in user, and the visits page.

namespace {

// A page field typed into and then Return pressed in it.
struct PageReturn
{
    // Notebook index of the page the field is on; the data rows use 1, 2 and 3.
    int page;
    const char* field; // where the keys go and Return is pressed
    QString typed;
    // Table read back afterwards, by customer 42 and row number 1.
    const char* table;
    int width; // of the row number
    // Column compared with stored. A column named "Aika" is compared by its date only, in ISO
    // form.
    const char* column;
    QString stored; // in row 1 of customer 42 afterwards
};

// A page row loaded into its editor that another workstation then changes.
struct PageRow
{
    // Notebook index. Page 1 also selects the person table's key columns, "No" and "YHNo", where
    // the other pages use "AsNo" and "No".
    int page;
    const char* table;
    int width;
    // Column seeded with a first value, then changed from the second connection and read back.
    const char* column;
    // Object names of the page's grid and of its delete button.
    const char* grid;
    const char* poista;
};

struct LogRow
{
    // Entry number, padded to 8 when stored. addLog also adds this many days to a fixed start date
    // for the entry time, so entries 1 to 3 get times one day apart.
    QString no;
    // User id of the taker. addLog also stores it uppercased as the taker's shown name.
    QString taker;
    int tila = 0;
    QString text = {};
};

} // namespace

// Registers the row structs with the meta-type system so QTest::addColumn and QFETCH can carry
// them.
Q_DECLARE_METATYPE(PageReturn)
Q_DECLARE_METATYPE(PageRow)

class TstMcUpdAsiPages : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void personGridFollowsCustomerInNumberOrder();
    void personDeleteAsksFirst_data();
    void personDeleteAsksFirst();
    void personPostalCodeExitReplacesOffice();
    void memoSaveWritesTheLoggedInUser();
    void memoDeleteAsksFirst_data();
    void memoDeleteAsksFirst();
    void contactDoneLineOnceWhenStateMovesUp();
    void contactSaveFillsNameAndPhone();
    void contactDeleteCancelKeepsEntryResetsEditor();
    void nonAdministratorSeesOwnEntries();
    void visitsFilledEachTimePageIsShown();
    void pageTabOrder_data();
    void pageTabOrder();
    void pageControlsTranslateUnderTheWindowsKeys();
    void returnOnPageSavesThePage_data();
    void returnOnPageSavesThePage();
    void refusedPageDateStopsThePageSave();
    void typedPageTextAskedBeforeClear_data();
    void typedPageTextAskedBeforeClear();
    void deleteKeepsRowChangedElsewhere_data();
    void deleteKeepsRowChangedElsewhere();
    void contactTakerLookupByUserId();

private:
    void addCustomer(const QString& no, const QString& name, const QString& mobile = {},
                     const QString& phone = {});
    void addPerson(const QString& no, int yhNo, const QString& name);
    void addLog(const QString& no, const LogRow& r);
    void addUser(const QString& id, const QString& name);
    std::unique_ptr<TMdiCUpdAsi> loadWindow(const QString& no);
    QStringList gridColumn(QAbstractItemView* grid, const QString& title);
    void doubleClickRow(QAbstractItemView* grid, int row);
    TTable::Row storedRow(const QString& table, const QString& no, const QString& number,
                          int width);
    QString stored(const QString& table, const QString& no, const QString& number, int width,
                   const char* field);
    int count(const QString& table, const QString& no, const char* field = "AsNo");
    // Finds a named child of the window. A missing child ends the whole run through qFatal rather
    // than failing one check, since every later step would use it.
    template <typename T> T* child(QWidget* w, const char* name)
    {
        T* c = w->findChild<T*>(QLatin1String(name));
        if (!c)
            qFatal("no child %s", name);
        return c;
    }

    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<ScopedMessageBoxHook> m_boxHook;
    // While this hook lives, the yes/no questions the window asks come here; message boxes go
    // through m_boxHook.
    std::unique_ptr<ScopedConfirmHook> m_confirmHook;
    // Every message box of the current test, in order. Several tests require it to stay empty or
    // to hold exactly one box.
    QList<MessageBoxRequest> m_boxes;
    // Lines of each yes/no question asked: one list per question, in the order asked.
    QList<QStringList> m_questions;
    // Answer the confirm hook gives to every question. A test sets it before the action that asks.
    bool m_answer = true;
};

// Runs before every test function with a new database and a logged-in administrator. userId and
// loggedInUserId hold different ids, so any save or filter that read userId would show up in the
// checks of stored ids.
void TstMcUpdAsiPages::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    m_db->settings().programDir = m_db->programDir();
    LoginState& login = m_db->context().login;
    login.userId = "tried"; // the id of a later failed attempt grants nothing
    login.loggedInUserId = "anna";
    login.fullName = "Anna Aho";
    login.admin = true;
    m_boxes.clear();
    m_questions.clear();
    m_answer = true;
    // Every box gets Ok, whatever its icon; yes/no answers come only from the confirm hook.
    m_boxHook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        m_boxes.append(r);
        return QMessageBox::Ok;
    });
    m_confirmHook = std::make_unique<ScopedConfirmHook>([this](const QStringList& lines) {
        m_questions.append(lines);
        return m_answer;
    });
}

void TstMcUpdAsiPages::cleanup()
{
    m_confirmHook.reset();
    m_boxHook.reset();
    m_db.reset();
}

// Appends through TTable. The number is padded with PadAsNo so the key and range lookups built the
// same way find it. Mobile and phone default to empty, for customers without numbers.
void TstMcUpdAsiPages::addCustomer(const QString& no, const QString& name, const QString& mobile,
                                   const QString& phone)
{
    TTable t(m_db->engine(), "ASIAKAS");
    t.Open();
    t.Append();
    t.FieldByName("AsNo")->SetAsString(PadAsNo(no));
    t.FieldByName("AsNimi")->SetAsString(name);
    t.FieldByName("MatkaPuh")->SetAsString(mobile);
    t.FieldByName("PuhNo")->SetAsString(phone);
    t.FieldByName("AsLasNo")->SetAsString(PadAsNo(""));
    t.Post();
}

// The person's customer number goes in "No" and the person number, padded to 6, goes in "YHNo".
// That width is the one stored() and the data rows use for person lookups.
void TstMcUpdAsiPages::addPerson(const QString& no, int yhNo, const QString& name)
{
    TTable t(m_db->engine(), "ASIYHTHE");
    t.Open();
    t.Append();
    t.FieldByName("No")->SetAsString(PadAsNo(no));
    t.FieldByName("YHNo")->SetAsString(PadLeft(QString::number(yhNo), 6));
    t.FieldByName("Nimi")->SetAsString(name);
    t.Post();
}

// The contact way is fixed at 3, which the grid shows as "Kirje". The taker id is stored both as
// given and uppercased; the uppercased form is what the "Yhteydenottaja" column shows.
void TstMcUpdAsiPages::addLog(const QString& no, const LogRow& r)
{
    TTable t(m_db->engine(), "ASIYHTEYS");
    t.Open();
    t.Append();
    t.FieldByName("AsNo")->SetAsString(PadAsNo(no));
    t.FieldByName("No")->SetAsString(PadLeft(r.no, 8));
    t.FieldByName("Aika")->SetAsDateTime(
        QDateTime(QDate(2026, 1, 1).addDays(r.no.toInt()), QTime(9, 0)));
    t.FieldByName("YHOttajaTunnus")->SetAsString(r.taker);
    t.FieldByName("YHOttaja")->SetAsString(r.taker.toUpper());
    t.FieldByName("YHTila")->SetAsInteger(r.tila);
    t.FieldByName("YHTapa")->SetAsInteger(3);
    t.FieldByName("Muistio")->SetAsString(r.text);
    t.Post();
}

void TstMcUpdAsiPages::addUser(const QString& id, const QString& name)
{
    TTable t(m_db->engine(), "KAYTTAJA");
    t.Open();
    t.Append();
    t.FieldByName("Tunnus")->SetAsString(id);
    t.FieldByName("Nimi")->SetAsString(name);
    t.Post();
}

// Opens the window and loads the customer by typing its number and leaving the field with Tab. A
// failure only warns, so tests that check RecordLoaded themselves still run.
std::unique_ptr<TMdiCUpdAsi> TstMcUpdAsiPages::loadWindow(const QString& no)
{
    auto w = std::make_unique<TMdiCUpdAsi>(m_db->context());
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("window not active");
    w->EdtAsNo()->setFocus();
    QTest::keyClicks(w->EdtAsNo(), no);
    QTest::keyClick(w->EdtAsNo(), Qt::Key_Tab);
    if (!w->RecordLoaded())
        qWarning("customer %s not loaded", qPrintable(no));
    return w;
}

// Reads one grid column as the user sees it. The model is fetched to its end first, since a lazily
// filling model reports only the rows fetched so far. With two equal titles the later column wins,
// because the loop does not stop. A missing title gives a one-item list naming it, so the failing
// compare says which. Cell text comes from the view's delegate, so the grid's own display
// formatting is what gets compared.
QStringList TstMcUpdAsiPages::gridColumn(QAbstractItemView* grid, const QString& title)
{
    QAbstractItemModel* m = grid->model();
    while (m->canFetchMore({}))
        m->fetchMore({});
    int col = -1;
    for (int c = 0; c < m->columnCount(); ++c) {
        if (m->headerData(c, Qt::Horizontal).toString() == title)
            col = c;
    }
    if (col < 0)
        return {"no column " + title};
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << static_cast<QStyledItemDelegate*>(grid->itemDelegateForIndex(m->index(r, col)))
                   ->displayText(m->index(r, col).data(), QLocale());
    return out;
}

// Scrolls the row into view first, so its rectangle lies inside the viewport. The single click
// before the double click makes the row current, as a real double click does, at column 0.
void TstMcUpdAsiPages::doubleClickRow(QAbstractItemView* grid, int row)
{
    const QModelIndex idx = grid->model()->index(row, 0);
    grid->scrollTo(idx);
    const QPoint at = grid->visualRect(idx).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
}

TTable::Row TstMcUpdAsiPages::storedRow(const QString& table, const QString& no,
                                        const QString& number, int width)
{
    TTable t(m_db->engine(), table);
    t.SetIndexName("FF$PRIMARY");
    t.Open();
    return t.FindKey({PadAsNo(no), PadLeft(number, width)}) ? t.CurrentRow() : TTable::Row();
}

QString TstMcUpdAsiPages::stored(const QString& table, const QString& no, const QString& number,
                                 int width, const char* field)
{
    TTable t(m_db->engine(), table);
    t.SetIndexName("FF$PRIMARY");
    t.Open();
    return t.FindKey({PadAsNo(no), PadLeft(number, width)}) ? t.FieldByName(field)->AsString()
                                                            : QString("<none>");
}

// Counts one customer's rows with a range on one index field, from that customer to itself. field
// defaults to "AsNo"; the person table passes "No", its customer column.
int TstMcUpdAsiPages::count(const QString& table, const QString& no, const char* field)
{
    TTable t(m_db->engine(), table);
    t.SetIndexFieldNames(field);
    t.Open();
    t.SetRange({PadAsNo(no)}, {PadAsNo(no)});
    return int(t.RecordCount());
}

// ---------------------------------------------------------------- contact persons

void TstMcUpdAsiPages::personGridFollowsCustomerInNumberOrder()
{
    addCustomer("42", "Asiakas Oy");
    addCustomer("43", "Toinen Oy");
    // Persons are added out of number order. The grid still lists 1 to 10, because numbers padded
    // to the same width sort as text in their numeric order.
    for (int n : {10, 3, 1, 9, 2, 4, 5, 6, 7, 8})
        addPerson("42", n, QString("Henkilö %1").arg(n));
    addPerson("43", 1, "Toisen henkilö");
    auto w = loadWindow("42");
    auto* grid = child<TDBMouseGrid>(w.get(), "DBYHGrid");
    QStringList expected;
    for (int n = 1; n <= 10; ++n)
        expected << QString("Henkilö %1").arg(n);
    QCOMPARE(gridColumn(grid, "Nimi"), expected);
    // The editor waits at the next free number, one above the highest: 10 persons give 11. Delete
    // stays off until a person is loaded.
    QCOMPARE(w->personPage()->personNumber(), "11");
    auto* poista = child<QPushButton>(w.get(), "BBtnYHPoista");
    QVERIFY(!poista->isEnabled());

    // A double click loads the person; a save rewrites the same row.
    w->OvcNotebook()->setCurrentIndex(1);
    // Row 9 is the tenth in number order, which is person 10.
    doubleClickRow(grid, 9);
    QCOMPARE(w->personPage()->personNumber(), "10");
    QCOMPARE(child<QLineEdit>(w.get(), "EdtYHNimi")->text(), "Henkilö 10");
    QVERIFY(poista->isEnabled());
    child<QLineEdit>(w.get(), "EdtYHOsasto")->setText("Myynti");
    QTest::mouseClick(child<QPushButton>(w.get(), "BBtnYHTalleta"), Qt::LeftButton);
    // Saving a loaded person rewrites its row: there are still 10 rows. The editor then goes back
    // to the next free number, with delete off.
    QCOMPARE(stored("ASIYHTHE", "42", "10", 6, "Osasto"), "Myynti");
    QCOMPARE(count("ASIYHTHE", "42", "No"), 10);
    QCOMPARE(w->personPage()->personNumber(), "11");
    QVERIFY(!poista->isEnabled());

    // A new person gets the next number and shows in the grid.
    child<QLineEdit>(w.get(), "EdtYHNimi")->setText("Uusi henkilö");
    QTest::mouseClick(child<QPushButton>(w.get(), "BBtnYHTalleta"), Qt::LeftButton);
    QCOMPARE(stored("ASIYHTHE", "42", "11", 6, "Nimi"), "Uusi henkilö");
    QCOMPARE(gridColumn(grid, "Nimi").last(), "Uusi henkilö");
    QCOMPARE(w->personPage()->personNumber(), "12");

    // Another customer: only that customer's persons.
    QTest::mouseClick(w->BBtnUusi(), Qt::LeftButton);
    QCOMPARE(w->personPage()->personNumber(), "");
    w->EdtAsNo()->setFocus();
    QTest::keyClicks(w->EdtAsNo(), "43");
    QTest::keyClick(w->EdtAsNo(), Qt::Key_Tab);
    QCOMPARE(gridColumn(grid, "Nimi"), QStringList{"Toisen henkilö"});
    // Customer 43 has only person 1, so its next number is 2, not 12 carried over from the
    // previous customer.
    QCOMPARE(w->personPage()->personNumber(), "2");
}

void TstMcUpdAsiPages::personDeleteAsksFirst_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("OK deletes") << true;
    QTest::newRow("Cancel keeps everything") << false;
}

void TstMcUpdAsiPages::personDeleteAsksFirst()
{
    QFETCH(bool, answer);
    addCustomer("42", "Asiakas Oy");
    for (int n = 1; n <= 3; ++n)
        addPerson("42", n, QString("Henkilö %1").arg(n));
    auto w = loadWindow("42");
    w->OvcNotebook()->setCurrentIndex(1);
    auto* grid = child<TDBMouseGrid>(w.get(), "DBYHGrid");
    // Row 2 is person 3, the highest. If it is deleted, the highest left is 2 and the next free
    // number is again 3; if the delete is cancelled, person 3 stays loaded. Either way the number
    // reads 3.
    doubleClickRow(grid, 2);
    QCOMPARE(w->personPage()->personNumber(), "3");
    m_answer = answer;
    QTest::mouseClick(child<QPushButton>(w.get(), "BBtnYHPoista"), Qt::LeftButton);
    // Exactly one question, with this text, comes before any delete.
    QCOMPARE(m_questions, QList<QStringList>{{"Poistetaanko yhteyshenkilön tiedot?"}});
    if (answer) {
        QCOMPARE(count("ASIYHTHE", "42", "No"), 2);
        QCOMPARE(gridColumn(grid, "Nimi"), (QStringList{"Henkilö 1", "Henkilö 2"}));
        // The highest number is free again.
        QCOMPARE(w->personPage()->personNumber(), "3");
        QCOMPARE(child<QLineEdit>(w.get(), "EdtYHNimi")->text(), "");
        QVERIFY(!child<QPushButton>(w.get(), "BBtnYHPoista")->isEnabled());
    } else {
        QCOMPARE(count("ASIYHTHE", "42", "No"), 3);
        QCOMPARE(gridColumn(grid, "Nimi").size(), 3);
        QCOMPARE(w->personPage()->personNumber(), "3");
        // Cancelled: the person stays loaded in the editor and delete stays on.
        QCOMPARE(child<QLineEdit>(w.get(), "EdtYHNimi")->text(), "Henkilö 3");
        QVERIFY(child<QPushButton>(w.get(), "BBtnYHPoista")->isEnabled());
    }
}

// Leaving the postal code field looks the code up in POSTINRO and writes its office over whatever
// the office field holds. An unknown code empties the office.
void TstMcUpdAsiPages::personPostalCodeExitReplacesOffice()
{
    addCustomer("42", "Asiakas Oy");
    {
        TTable t(m_db->engine(), "POSTINRO");
        t.Open();
        t.Append();
        t.FieldByName("PostiNo")->SetAsString("87100");
        t.FieldByName("PostiToimiPaikka")->SetAsString("KAJAANI");
        t.Post();
    }
    auto w = loadWindow("42");
    w->OvcNotebook()->setCurrentIndex(1);
    auto* code = child<QLineEdit>(w.get(), "EdtYHPostiNo");
    auto* office = child<QLineEdit>(w.get(), "EdtYHPostiToimiPaikka");
    // setText sends no key events. The office is filled when focus leaves the code field, which
    // moving focus to another field does.
    auto leave = [&](const QString& typed) {
        code->setFocus();
        code->setText(typed);
        child<QLineEdit>(w.get(), "EdtYHTeksti1")->setFocus();
    };
    leave("87100");
    QCOMPARE(office->text(), "KAJAANI");
    office->setText("Käsin");
    leave("87100"); // the same code again still replaces a typed office
    QCOMPARE(office->text(), "KAJAANI");
    leave("99999");
    QCOMPARE(office->text(), "");
}

// ---------------------------------------------------------------- billing memo

void TstMcUpdAsiPages::memoSaveWritesTheLoggedInUser()
{
    addCustomer("42", "Asiakas Oy");
    addPerson("42", 1, "Eka");
    addPerson("42", 2, "Toka");
    addPerson("43", 1, "Vieras");
    auto w = loadWindow("42");
    w->OvcNotebook()->setCurrentIndex(2);
    // With no memo yet, the editor starts at page 1 and shows the logged-in user's full name as
    // writer.
    QCOMPARE(w->memoPage()->memoNumber(), "1");
    QCOMPARE(child<QLineEdit>(w.get(), "EdtMuistioKirjoittaja")->text(), "Anna Aho");
    // The person lookup lists this customer's persons only; the second is picked.
    QStringList listed;
    // Runs when the lookup dialog shows. It reads column 1 of every listed row, then Down and
    // Return pick the second row. A dialog still open after Return is rejected, so the modal
    // dialog cannot hang the test.
    w->LookUpYhteysHenkilo()->onShown = [&](TFHaku* d) {
        QAbstractItemModel* m = d->DBLookUp()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            listed << m->index(r, 1).data().toString();
        QTest::keyClick(d->DBLookUp(), Qt::Key_Down);
        QTest::keyClick(d->DBLookUp(), Qt::Key_Return);
        if (d->isVisible())
            d->reject();
    };
    // A person was also added under customer 43; the lookup must list only customer 42's two
    // persons.
    QTest::mouseClick(child<QPushButton>(w.get(), "BBtnYhteyshenkiloHaku"), Qt::LeftButton);
    QCOMPARE(listed, (QStringList{"Eka", "Toka"}));
    QCOMPARE(child<QLineEdit>(w.get(), "EdtMuistioYhteysHenkilo")->text(), "Toka");
    QTest::keyClicks(w->memoPage()->REdtMuistio(), "Lasku lahetetty.");
    // The add-time button appends to the memo after the typed text and hands focus back to the
    // editor. The typed text is 16 characters, so a stored text over 20 shows the appended part
    // was saved.
    QTest::mouseClick(child<QPushButton>(w.get(), "BBtnLisaaAika"), Qt::LeftButton);
    QCOMPARE(w->focusWidget(), w->memoPage()->REdtMuistio());
    QTest::mouseClick(child<QPushButton>(w.get(), "BBtnMuistioTalleta"), Qt::LeftButton);
    // The writer's id is the logged-in id, not userId. The picked person's number is stored padded
    // to 6.
    QCOMPARE(stored("ASIMUIST", "42", "1", 8, "Tunnus"), "anna");
    QCOMPARE(stored("ASIMUIST", "42", "1", 8, "KirjoittajaNimi"), "Anna Aho");
    QCOMPARE(stored("ASIMUIST", "42", "1", 8, "YHNo"), "     2");
    QCOMPARE(stored("ASIMUIST", "42", "1", 8, "YHNimi"), "Toka");
    const QString text = stored("ASIMUIST", "42", "1", 8, "Muistio");
    QVERIFY2(text.startsWith("Lasku lahetetty.") && text.size() > 20, qPrintable(text));
    TTable t(m_db->engine(), "ASIMUIST");
    t.SetIndexName("FF$PRIMARY");
    t.Open();
    QVERIFY(t.FindKey({PadAsNo("42"), PadLeft("1", 8)}));
    // The save time is taken from the clock, so it lies within a minute of now.
    QVERIFY(qAbs(t.FieldByName("Aika")->AsDateTime().secsTo(QDateTime::currentDateTime())) < 60);
    // The editor is at a new page; the grid shows the saved one.
    QCOMPARE(w->memoPage()->memoNumber(), "2");
    QVERIFY(w->memoPage()->REdtMuistio()->toPlainText().isEmpty());
    QCOMPARE(gridColumn(w->memoPage()->DBGridMuistio(), "Yhteyshenkilö"), QStringList{"Toka"});
    // Loaded by a right click and saved again: the same page, not a new one.
    const QModelIndex first = w->memoPage()->DBGridMuistio()->model()->index(0, 0);
    QTest::mouseClick(w->memoPage()->DBGridMuistio()->viewport(), Qt::RightButton, {},
                      w->memoPage()->DBGridMuistio()->visualRect(first).center());
    QCOMPARE(w->memoPage()->memoNumber(), "1");
    QVERIFY(child<QPushButton>(w.get(), "BBtnMuistioPoista")->isEnabled());
    w->memoPage()->REdtMuistio()->setPlainText("Muutettu");
    QTest::mouseClick(child<QPushButton>(w.get(), "BBtnMuistioTalleta"), Qt::LeftButton);
    QCOMPARE(count("ASIMUIST", "42"), 1);
    QCOMPARE(stored("ASIMUIST", "42", "1", 8, "Muistio"), "Muutettu");
    QCOMPARE(stored("ASIMUIST", "42", "1", 8, "YHNimi"), "Toka");
}

void TstMcUpdAsiPages::memoDeleteAsksFirst_data()
{
    // Reuses the person test's rows: one column, "answer", with a yes row and a no row.
    personDeleteAsksFirst_data();
}

void TstMcUpdAsiPages::memoDeleteAsksFirst()
{
    QFETCH(bool, answer);
    addCustomer("42", "Asiakas Oy");
    auto w = loadWindow("42");
    w->OvcNotebook()->setCurrentIndex(2);
    // Each save moves the editor to a new page, so the two texts become pages 1 and 2.
    for (const char* text : {"Eka sivu", "Toka sivu"}) {
        w->memoPage()->REdtMuistio()->setPlainText(text);
        QTest::mouseClick(child<QPushButton>(w.get(), "BBtnMuistioTalleta"), Qt::LeftButton);
    }
    doubleClickRow(w->memoPage()->DBGridMuistio(), 1);
    QCOMPARE(w->memoPage()->memoNumber(), "2");
    QCOMPARE(w->memoPage()->REdtMuistio()->toPlainText(), "Toka sivu");
    m_answer = answer;
    QTest::mouseClick(child<QPushButton>(w.get(), "BBtnMuistioPoista"), Qt::LeftButton);
    QCOMPARE(m_questions, QList<QStringList>{{"Poistetaanko muutosrivin tiedot?"}});
    QCOMPARE(count("ASIMUIST", "42"), answer ? 1 : 2);
    QCOMPARE(gridColumn(w->memoPage()->DBGridMuistio(), "Aika").size(), answer ? 1 : 2);
    // The page number reads 2 both ways. After a delete, the highest page left is 1 and the empty
    // editor waits at 2; after a cancel, page 2 stays loaded with its text.
    QCOMPARE(w->memoPage()->memoNumber(), "2");
    QCOMPARE(w->memoPage()->REdtMuistio()->toPlainText(), answer ? "" : "Toka sivu");
}

// ---------------------------------------------------------------- contact log

void TstMcUpdAsiPages::contactDoneLineOnceWhenStateMovesUp()
{
    addCustomer("42", "Asiakas Oy", "0401234567");
    addLog("42", {.no = "1", .taker = "anna", .tila = 0, .text = "Soita."});
    auto w = loadWindow("42");
    w->OvcNotebook()->setCurrentIndex(3);
    auto* tila = child<QComboBox>(w.get(), "CBoxYhteysTila");
    auto* talleta = child<QPushButton>(w.get(), "BBtnYhteysTalleta");
    auto loadFirst = [&] {
        doubleClickRow(w->contactLogPage()->DBGridYhteys(), 0);
        QCOMPARE(w->contactLogPage()->contactNumber(), "1");
    };
    // Starts with a newline, so the line goes below the earlier text; count(done) finds each one
    // added.
    const QString done = "\nYhteyden otto valmis ";

    loadFirst();
    QCOMPARE(w->contactLogPage()->rememberedState(), 0);
    // Index 1 is the state stored as "1" and shown as "Valmis" in the grid.
    tila->setCurrentIndex(1); // Kesken -> Valmis
    QTest::mouseClick(talleta, Qt::LeftButton);
    const QString once = stored("ASIYHTEYS", "42", "1", 8, "Muistio");
    QVERIFY2(once.startsWith("Soita." + done) && once.count(done) == 1, qPrintable(once));
    QCOMPARE(stored("ASIYHTEYS", "42", "1", 8, "YHTila"), "1");
    QCOMPARE(gridColumn(w->contactLogPage()->DBGridYhteys(), "Tila"), QStringList{"Valmis"});
    // "Kirje" is the display of way 3, which addLog stores.
    QCOMPARE(gridColumn(w->contactLogPage()->DBGridYhteys(), "Tapa"), QStringList{"Kirje"});

    loadFirst(); // saved again as Valmis: nothing more
    QCOMPARE(w->contactLogPage()->rememberedState(), 1);
    QTest::mouseClick(talleta, Qt::LeftButton);
    QCOMPARE(stored("ASIYHTEYS", "42", "1", 8, "Muistio"), once);

    loadFirst(); // back to Kesken: nothing
    tila->setCurrentIndex(0);
    QTest::mouseClick(talleta, Qt::LeftButton);
    QCOMPARE(stored("ASIYHTEYS", "42", "1", 8, "Muistio"), once);
    QCOMPARE(stored("ASIYHTEYS", "42", "1", 8, "YHTila"), "0");
    // Every save above rewrote entry 1; no new row was made.
    QCOMPARE(count("ASIYHTEYS", "42"), 1);

    // A new entry made straight as Valmis gets the line, also after a Valmis entry was loaded.
    loadFirst();
    tila->setCurrentIndex(1);
    QTest::mouseClick(talleta, Qt::LeftButton);
    loadFirst();
    QCOMPARE(w->contactLogPage()->rememberedState(), 1);
    // New starts entry 2 while rememberedState still holds the loaded entry's 1. The new entry
    // still gets its done line, so the previous entry's remembered state does not suppress it.
    QTest::mouseClick(child<QPushButton>(w.get(), "BBtnYhteysUusi"), Qt::LeftButton);
    QCOMPARE(w->contactLogPage()->contactNumber(), "2");
    tila->setCurrentIndex(1);
    QTest::mouseClick(talleta, Qt::LeftButton);
    QCOMPARE(stored("ASIYHTEYS", "42", "2", 8, "Muistio").count(done), 1);
}

void TstMcUpdAsiPages::contactSaveFillsNameAndPhone()
{
    addCustomer("42", "Asiakas Oy", "", "09123");
    auto w = loadWindow("42");
    w->OvcNotebook()->setCurrentIndex(3);
    auto* puh = child<QLineEdit>(w.get(), "EdtYhteysPuh");
    // With no mobile number, the phone field falls back to the telephone.
    QCOMPARE(puh->text(), "09123"); // no mobile: the telephone
    QCOMPARE(child<QLineEdit>(w.get(), "EdtYhteysYhteydenottaja")->text(), "Anna Aho");
    // The field is emptied before saving; the save still stores the customer's telephone.
    puh->clear();
    child<QComboBox>(w.get(), "CBoxYhteysTapa")->setCurrentIndex(5);
    child<TDateEdit>(w.get(), "DEdtYhteysAika")->setDate(QDate(2026, 5, 4));
    child<QTimeEdit>(w.get(), "TEdtYhteysAika")->setTime(QTime(14, 30));
    QTest::mouseClick(child<QPushButton>(w.get(), "BBtnYhteysTalleta"), Qt::LeftButton);
    // Without a chosen person, the entry stores the customer's name and person number 0, padded to
    // 6. The taker and saver are the logged-in id and full name.
    QCOMPARE(stored("ASIYHTEYS", "42", "1", 8, "YHNimi"), "Asiakas Oy");
    QCOMPARE(stored("ASIYHTEYS", "42", "1", 8, "YHPuh"), "09123");
    QCOMPARE(stored("ASIYHTEYS", "42", "1", 8, "YHNo"), "     0");
    QCOMPARE(stored("ASIYHTEYS", "42", "1", 8, "YHTapa"), "5");
    QCOMPARE(stored("ASIYHTEYS", "42", "1", 8, "YHOttajaTunnus"), "anna");
    QCOMPARE(stored("ASIYHTEYS", "42", "1", 8, "Tunnus"), "anna");
    QCOMPARE(stored("ASIYHTEYS", "42", "1", 8, "Tallentaja"), "Anna Aho");
    TTable t(m_db->engine(), "ASIYHTEYS");
    t.SetIndexName("FF$PRIMARY");
    t.Open();
    QVERIFY(t.FindKey({PadAsNo("42"), PadLeft("1", 8)}));
    // Aika joins the values of the date edit and the time edit.
    QCOMPARE(t.FieldByName("Aika")->AsDateTime(), QDateTime(QDate(2026, 5, 4), QTime(14, 30)));
    QCOMPARE(gridColumn(w->contactLogPage()->DBGridYhteys(), "Tapa"), QStringList{"Sähköposti"});
    // After the save the editor moves on to entry 2.
    QCOMPARE(w->contactLogPage()->contactNumber(), "2");
    // A customer without numbers never gets the previous customer's number.
    addCustomer("43", "Numeroton");
    QTest::mouseClick(w->BBtnUusi(), Qt::LeftButton);
    w->EdtAsNo()->setFocus();
    QTest::keyClicks(w->EdtAsNo(), "43");
    QTest::keyClick(w->EdtAsNo(), Qt::Key_Tab);
    QVERIFY(w->RecordLoaded());
    // Phone empty and entry number 1: nothing carries over from customer 42.
    QCOMPARE(puh->text(), "");
    QCOMPARE(w->contactLogPage()->contactNumber(), "1");
}

void TstMcUpdAsiPages::contactDeleteCancelKeepsEntryResetsEditor()
{
    addCustomer("42", "Asiakas Oy");
    addLog("42", {.no = "1", .taker = "anna", .text = "Eka"});
    addLog("42", {.no = "2", .taker = "anna", .text = "Toka"});
    auto w = loadWindow("42");
    w->OvcNotebook()->setCurrentIndex(3);
    auto* poista = child<QPushButton>(w.get(), "BBtnYhteysPoista");
    doubleClickRow(w->contactLogPage()->DBGridYhteys(), 0);
    QCOMPARE(w->contactLogPage()->REdtYhteys()->toPlainText(), "Eka");
    QVERIFY(poista->isEnabled());
    m_answer = false;
    // Cancel keeps both rows but still resets the editor: a new entry number, 3 (one above the
    // highest, 2), empty text, and delete off.
    QTest::mouseClick(poista, Qt::LeftButton);
    QCOMPARE(m_questions, QList<QStringList>{{"Poistetaanko yhteysrivin tiedot?"}});
    QCOMPARE(count("ASIYHTEYS", "42"), 2);
    QCOMPARE(w->contactLogPage()->contactNumber(), "3");
    QCOMPARE(w->contactLogPage()->REdtYhteys()->toPlainText(), "");
    QVERIFY(!poista->isEnabled());
    QCOMPARE(gridColumn(w->contactLogPage()->DBGridYhteys(), "Aika").size(), 2);
    m_answer = true;
    // A yes on entry 1 then removes only that row.
    doubleClickRow(w->contactLogPage()->DBGridYhteys(), 0);
    QTest::mouseClick(poista, Qt::LeftButton);
    QCOMPARE(count("ASIYHTEYS", "42"), 1);
    QCOMPARE(stored("ASIYHTEYS", "42", "1", 8, "Muistio"), "<none>");
    QCOMPARE(gridColumn(w->contactLogPage()->DBGridYhteys(), "Aika").size(), 1);
}

void TstMcUpdAsiPages::nonAdministratorSeesOwnEntries()
{
    LoginState& login = m_db->context().login;
    login.admin = false;
    login.userId = "bert"; // tried after anna's login, failed: grants nothing
    addUser("anna", "Anna Aho");
    addUser("bert", "Bert Berg");
    addCustomer("42", "Asiakas Oy");
    addLog("42", {.no = "1", .taker = "anna", .text = "Annan"});
    addLog("42", {.no = "2", .taker = "bert", .text = "Bertin"});
    addLog("42", {.no = "3", .taker = "anna", .text = "Annan toinen"});
    auto w = loadWindow("42");
    w->OvcNotebook()->setCurrentIndex(3);
    // Without admin, the grid lists only entries whose taker id equals the logged-in id: entries 1
    // and 3 of the three.
    QCOMPARE(gridColumn(w->contactLogPage()->DBGridYhteys(), "Yhteydenottaja"),
             (QStringList{"ANNA", "ANNA"}));
    // Handing entry 1 to Bert through the user lookup drops it from Anna's grid.
    doubleClickRow(w->contactLogPage()->DBGridYhteys(), 0);
    QCOMPARE(w->contactLogPage()->REdtYhteys()->toPlainText(), "Annan");
    // Users are listed in id order, so Down then Return picks the second of the two ids added.
    w->contactLogPage()->LookUpKayttaja()->onShown = [](TFHaku* d) {
        QTest::keyClick(d->DBLookUp(), Qt::Key_Down);
        QTest::keyClick(d->DBLookUp(), Qt::Key_Return);
        if (d->isVisible())
            d->reject();
    };
    QTest::mouseClick(child<QPushButton>(w.get(), "BBtnYhteysYhteydenottaja"), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(w.get(), "EdtYhteysYhteydenottaja")->text(), "Bert Berg");
    QTest::mouseClick(child<QPushButton>(w.get(), "BBtnYhteysTalleta"), Qt::LeftButton);
    QCOMPARE(stored("ASIYHTEYS", "42", "1", 8, "YHOttajaTunnus"), "bert");
    // Saved with the new taker, entry 1 no longer matches the filter and leaves the grid.
    QCOMPARE(gridColumn(w->contactLogPage()->DBGridYhteys(), "Yhteydenottaja"),
             QStringList{"ANNA"});
    // The new entry's taker is Anna, the last successful login.
    QCOMPARE(child<QLineEdit>(w.get(), "EdtYhteysYhteydenottaja")->text(), "Anna Aho");
}

// ---------------------------------------------------------------- visits

void TstMcUpdAsiPages::visitsFilledEachTimePageIsShown()
{
    addCustomer("42", "Asiakas Oy");
    // Each visit is on its own day of the same month, with the same time, place, card and customer
    // 42.
    auto addVisit = [&](int day) {
        TTable t(m_db->engine(), "TILASTO");
        t.Open();
        t.Append();
        t.FieldByName("TapPvm")->SetAsDate(QDate(2026, 2, day));
        t.FieldByName("TapAika")->SetAsTime(QTime(12, 0));
        t.FieldByName("TapPaikka")->SetAsString("P1");
        t.FieldByName("TapKortti")->SetAsString("7700000000012345");
        t.FieldByName("TapAsiNro")->SetAsString(PadAsNo("42"));
        t.FieldByName("TapNode")->SetAsString("N1");
        t.Post();
    };
    for (int d = 1; d <= 25; ++d)
        addVisit(d);
    auto w = loadWindow("42");
    // The grid widget is taken before the page is shown; the same widget is checked after each
    // showing.
    QTableWidget* sg = w->visitsPage()->SGKaynnit();
    // Index 6 is the visits page; showing it fills the grid.
    w->OvcNotebook()->setCurrentIndex(6);
    // Row 0 holds the titles. Of 25 visits only 19 are listed, newest first: row 1 is day 25 and
    // row 19 is day 7, since 25 − 18 = 7.
    QCOMPARE(sg->rowCount(), 20); // the titles and the 19 latest
    QCOMPARE(sg->columnCount(), 9);
    QStringList titles;
    for (int c = 0; c < 9; ++c)
        titles << sg->item(0, c)->text();
    QCOMPARE(titles, (QStringList{"Kortti", "AsNo", "Päivä", "Aika", "Node", "Paikka", "Kpl",
                                  "AsHinta", "YrHinta"}));
    QCOMPARE(sg->item(1, 2)->text(), "25.2.2026");
    QCOMPARE(sg->item(19, 2)->text(), "7.2.2026");
    QCOMPARE(sg->item(1, 0)->text(), "770000/12345");
    // Shown again after another page: read again from the table.
    w->OvcNotebook()->setCurrentIndex(0);
    addVisit(26);
    w->OvcNotebook()->setCurrentIndex(6);
    QCOMPARE(sg->item(1, 2)->text(), "26.2.2026");
    QCOMPARE(sg->rowCount(), 20);
}

// ---------------------------------------------------------------- focus

void TstMcUpdAsiPages::pageTabOrder_data()
{
    // Each row gives the page, the field focus starts in, and the focus owner's name after each
    // Tab. For persons the list closes back at the start field; the other two end at their memo
    // editor.
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("contact persons")
        << 1 << "EdtYHNimi"
        << QStringList{"EdtYHOsasto",       "EdtYHOsoite1",      "EdtYHOsoite2",
                       "EdtYHPostiNo",      "BBtnYHPostiNoHaku", "EdtYHTeksti1",
                       "EdtYHTeksti2",      "BBtnYHUusi",        "BBtnYHTalleta",
                       "DBYHGrid",          "BBtnHaku",          "BBtnTalleta",
                       "BBtnUusi",          "BBtnPoista",        "BBtnExit",
                       "BBtnUusiAsNo",      "EdtAsNimi",         "qt_tabwidget_tabbar",
                       "ScrollRightButton", "EdtYHNimi"};
    QTest::newRow("billing memo") << 2 << "EdtMuistioYhteysHenkilo"
                                  << QStringList{"BBtnYhteyshenkiloHaku", "BBtnLisaaAika",
                                                 "BBtnMuistioUusi", "BBtnMuistioTalleta",
                                                 "REdtMuistio"};
    // The time edit takes a Tab for each of its sections.
    QTest::newRow("contact log") << 3 << "EdtYhteysPuh"
                                 << QStringList{
                                        "DEdtYhteysAika",           "TEdtYhteysAika",
                                        "TEdtYhteysAika",           "EdtYhteysYhtHenkilo",
                                        "BBtnYhteysYhtHenkiloHaku", "BBtnYhteysYhteydenottaja",
                                        "CBoxYhteysTapa",           "CBoxYhteysTila",
                                        "BBtnYhteysUusi",           "BBtnYhteysTalleta",
                                        "BBtnYhteysLisaaAika",      "REdtYhteys"};
}

// Tab from a page's first field goes through the page in its designed order, then on to the
// button bar, the header and the notebook's tabs and back, or up to the memo editor, which
// keeps the focus.
void TstMcUpdAsiPages::pageTabOrder()
{
    QFETCH(int, page);
    QFETCH(QString, first);
    QFETCH(QStringList, order);
    addCustomer("42", "Asiakas Oy");
    auto w = loadWindow("42");
    w->OvcNotebook()->setCurrentIndex(page);
    auto* start = child<QWidget>(w.get(), first.toLatin1().constData());
    start->setFocus();
    QCOMPARE(w->focusWidget(), start);
    QStringList seen;
    // At most 40 Tabs, so a cycle that never comes back to the start still ends; the compare then
    // shows the names seen.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(w->focusWidget(), Qt::Key_Tab);
        QWidget* f = w->focusWidget();
        seen << (f ? f->objectName() : QString("<none>"));
        // A memo editor keeps the focus: Tab is typed into its text.
        if (auto* editor = qobject_cast<QPlainTextEdit*>(f)) {
            QTest::keyClick(editor, Qt::Key_Tab);
            QCOMPARE(w->focusWidget(), editor);
            QCOMPARE(editor->toPlainText(), "\t");
            break;
        }
        if (f == start)
            break;
    }
    QCOMPARE(seen, order);
}

// ---------------------------------------------------------------- translation

// The window translates its pages' controls, their tabs and lookups under the window's own
// keys (window name and control name), the keys the translation table has always held.
void TstMcUpdAsiPages::pageControlsTranslateUnderTheWindowsKeys()
{
    // Pairs a translation key with a way to read the text that key should set on a freshly built
    // window.
    struct Case
    {
        const char* key;
        std::function<QString(TMdiCUpdAsi*)> shown;
    };
    // Reads the "text" property, which both the buttons and the labels checked here have.
    auto text = [this](const char* name) {
        return [this, name](TMdiCUpdAsi* w) {
            QObject* o = child<QWidget>(w, name);
            return o->property("text").toString();
        };
    };
    auto tab = [](int index) {
        return [index](TMdiCUpdAsi* w) { return w->OvcNotebook()->tabText(index); };
    };
    const QList<Case> cases = {
        {.key = "MdiCUpdAsi.OvcNotebook.Yhteyshenkilot.Caption", .shown = tab(1)},
        {.key = "MdiCUpdAsi.LabelYHNimi.Caption", .shown = text("LabelYHNimi")},
        {.key = "MdiCUpdAsi.BBtnYHTalleta.Caption", .shown = text("BBtnYHTalleta")},
        {.key = "MdiCUpdAsi.OvcNotebook.Laskutusmuistio.Caption", .shown = tab(2)},
        {.key = "MdiCUpdAsi.BBtnLisaaAika.Caption", .shown = text("BBtnLisaaAika")},
        {.key = "MdiCUpdAsi.OvcNotebook.Yhteys.Caption", .shown = tab(3)},
        {.key = "MdiCUpdAsi.LabelYhteysTila.Caption", .shown = text("LabelYhteysTila")},
        {.key = "MdiCUpdAsi.BBtnYhteysPoista.Caption", .shown = text("BBtnYhteysPoista")},
        {.key = "MdiCUpdAsi.OvcNotebook.Kaynnit.Caption", .shown = tab(6)},
        {.key = "MdiCUpdAsi.LookUpKayttaja.FormCaption",
         .shown =
             [](TMdiCUpdAsi* w) { return w->contactLogPage()->LookUpKayttaja()->FormCaption(); }},
        {.key = "MdiCUpdAsi.LookUpYhteysHenkilo.FormCaption",
         .shown = [](TMdiCUpdAsi* w) { return w->LookUpYhteysHenkilo()->FormCaption(); }},
    };
    // Set before the first window is built, so its texts are collected under this language.
    m_db->settings().language = "ENG";
    {
        // The first window in a language collects its texts into the table untranslated.
        TMdiCUpdAsi w(m_db->context());
    }
    TTable t(m_db->engine(), "KAANNOS");
    // Indexed on language, program and key, so FindKey below can take all three.
    t.SetIndexFieldNames("LGKieli;LGSovellus;LGAvain");
    t.Open();
    QStringList collected;
    QString program;
    // program keeps the value from the last row read, and FindKey uses that value for every key.
    for (t.First(); !t.Eof(); t.Next()) {
        collected << t.FieldByName("LGAvain")->AsString();
        program = t.FieldByName("LGSovellus")->AsString();
    }
    for (const Case& c : cases) {
        QVERIFY2(collected.contains(QString(c.key)), c.key);
        // Each key gets the text "en " plus the key and is marked in use. A window built after
        // this shows that text wherever the key applies.
        QVERIFY(t.FindKey({"ENG", program, QString(c.key)}));
        t.Edit();
        t.FieldByName("LGTeksti")->SetAsString(QString("en ") + c.key);
        t.FieldByName("LGKaytossa")->SetAsBoolean(true);
        t.Post();
    }
    // Closed before the second window is built.
    t.Close();
    TMdiCUpdAsi w(m_db->context());
    for (const Case& c : cases)
        QCOMPARE(c.shown(&w), QString("en ") + c.key);
}

// ---------------------------------------------------------------- keys on the pages

void TstMcUpdAsiPages::returnOnPageSavesThePage_data()
{
    QTest::addColumn<PageReturn>("c");
    // In the postal code row, the value stored is the office looked up from the code, not the
    // typed text. The date row is typed as day.month.year and checked as an ISO date.
    QTest::newRow("contact person's name")
        << PageReturn{1, "EdtYHNimi", "Uusi henkilo", "ASIYHTHE", 6, "Nimi", "Uusi henkilo"};
    QTest::newRow("contact person's postal code")
        << PageReturn{1, "EdtYHPostiNo", "87100", "ASIYHTHE", 6, "PostiToimiPaikka", "KAJAANI"};
    QTest::newRow("memo's contact person")
        << PageReturn{2, "EdtMuistioYhteysHenkilo", "Eeva", "ASIMUIST", 8, "YHNimi", "Eeva"};
    QTest::newRow("contact log's telephone")
        << PageReturn{3, "EdtYhteysPuh", "0501234", "ASIYHTEYS", 8, "YHPuh", "0501234"};
    QTest::newRow("contact log's date")
        << PageReturn{3, "DEdtYhteysAika", "5.6.2031", "ASIYHTEYS", 8, "Aika", "2031-06-05"};
}

// Return in a page's field saves that page's row; the customer stays loaded and unsaved.
void TstMcUpdAsiPages::returnOnPageSavesThePage()
{
    QFETCH(PageReturn, c);
    addCustomer("42", "Asiakas Oy");
    {
        TTable t(m_db->engine(), "POSTINRO");
        t.Open();
        t.Append();
        t.FieldByName("PostiNo")->SetAsString("87100");
        t.FieldByName("PostiToimiPaikka")->SetAsString("KAJAANI");
        t.Post();
    }
    auto w = loadWindow("42");
    w->OvcNotebook()->setCurrentIndex(c.page);
    // The date field is also looked up as a QLineEdit, so child() finds it only while TDateEdit is
    // one.
    auto* field = child<QLineEdit>(w.get(), c.field);
    field->setFocus();
    // Selecting everything first lets the typed text replace what the field already holds.
    field->selectAll();
    QTest::keyClicks(field, c.typed);
    QTest::keyClick(field, Qt::Key_Return);
    // Return saves without raising any box or question.
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(m_questions.isEmpty());
    QVERIFY(w->RecordLoaded());
    QCOMPARE(w->EdtAsNo()->text(), "42");
    TTable t(m_db->engine(), c.table);
    t.SetIndexName("FF$PRIMARY");
    t.Open();
    // Row 1, because the customer had no rows on any page before.
    QVERIFY(t.FindKey({PadAsNo("42"), PadLeft("1", c.width)}));
    if (QString(c.column) == "Aika")
        QCOMPARE(t.FieldByName(c.column)->AsDateTime().date().toString(Qt::ISODate), c.stored);
    else
        QCOMPARE(t.FieldByName(c.column)->AsString(), c.stored);
    // The customer itself was not saved.
    TTable a(m_db->engine(), "ASIAKAS");
    a.SetIndexFieldNames("AsNo");
    a.Open();
    QVERIFY(a.FindKey({PadAsNo("42")}));
    // addCustomer never sets AikaLeima, so a null value shows that the customer row was not
    // written.
    QVERIFY(a.FieldByName("AikaLeima")->IsNull());
}

void TstMcUpdAsiPages::refusedPageDateStopsThePageSave()
{
    addCustomer("42", "Asiakas Oy");
    auto w = loadWindow("42");
    w->OvcNotebook()->setCurrentIndex(3);
    auto* date = child<TDateEdit>(w.get(), "DEdtYhteysAika");
    const QDate shown = date->date();
    QTest::keyClicks(w->contactLogPage()->REdtYhteys(), "Soita takaisin");
    date->setFocus();
    date->selectAll();
    // A date that does not exist is refused with one box naming the typed text. Nothing is saved,
    // and focus stays in the date field with the text kept.
    QTest::keyClicks(date, "31.2.2031");
    QTest::keyClick(date, Qt::Key_Return);
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes.first().text.contains("31.2.2031"), qPrintable(m_boxes.first().text));
    QCOMPARE(count("ASIYHTEYS", "42"), 0);
    QCOMPARE(w->focusWidget(), date);
    QCOMPARE(date->text(), "31.2.2031");
    // Escape puts back the date shown before typing. Return then saves the entry with that date
    // and with the memo text typed earlier.
    QTest::keyClick(date, Qt::Key_Escape);
    QCOMPARE(date->date(), shown);
    QTest::keyClick(date, Qt::Key_Return);
    QCOMPARE(count("ASIYHTEYS", "42"), 1);
    QCOMPARE(stored("ASIYHTEYS", "42", "1", 8, "Muistio"), "Soita takaisin");
}

void TstMcUpdAsiPages::typedPageTextAskedBeforeClear_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("action"); // "Return" in the name edit, or a button
    QTest::addColumn<bool>("answer");
    // Three pages by two actions by two answers gives 12 rows.
    const std::pair<int, const char*> pages[] = {
        {1, "EdtYHNimi"}, {2, "REdtMuistio"}, {3, "REdtYhteys"}};
    for (const auto& [page, field] : pages) {
        // "Return" is pressed in the customer name field; "BBtnUusi" clicks the window's New
        // button.
        for (const char* action : {"Return", "BBtnUusi"}) {
            for (bool answer : {true, false}) {
                QTest::addRow("%s, %s, %s", field, action, answer ? "let go" : "keep")
                    << page << QString(field) << QString(action) << answer;
            }
        }
    }
}

// Text typed on a page and not saved goes only after a question; kept, the page is shown.
void TstMcUpdAsiPages::typedPageTextAskedBeforeClear()
{
    QFETCH(int, page);
    QFETCH(QString, field);
    QFETCH(QString, action);
    QFETCH(bool, answer);
    addCustomer("42", "Asiakas Oy");
    auto w = loadWindow("42");
    w->OvcNotebook()->setCurrentIndex(page);
    auto* edit = child<QWidget>(w.get(), qPrintable(field));
    edit->setFocus();
    QTest::keyClicks(edit, "Kesken");
    // Back to the first page before the action, so a kept answer has to bring the page with its
    // text back into view.
    w->OvcNotebook()->setCurrentIndex(0);
    m_answer = answer;
    if (action == "Return") {
        w->EdtAsNimi()->setFocus();
        QTest::keyClick(w->EdtAsNimi(), Qt::Key_Return);
    } else {
        QTest::mouseClick(child<QPushButton>(w.get(), qPrintable(action)), Qt::LeftButton);
    }
    // Exactly one question, containing "tallentamatta". Letting the text go unloads the customer;
    // keeping it leaves the customer and the text in place.
    QCOMPARE(m_questions.size(), 1);
    QVERIFY2(m_questions.first().join('|').contains("tallentamatta"),
             qPrintable(m_questions.first().join('|')));
    QCOMPARE(w->RecordLoaded(), !answer);
    if (!answer) {
        QCOMPARE(w->OvcNotebook()->currentIndex(), page);
        const QString text = qobject_cast<QLineEdit*>(edit)
                                 ? qobject_cast<QLineEdit*>(edit)->text()
                                 : qobject_cast<QPlainTextEdit*>(edit)->toPlainText();
        QCOMPARE(text, "Kesken");
    }
}

void TstMcUpdAsiPages::deleteKeepsRowChangedElsewhere_data()
{
    QTest::addColumn<PageRow>("c");
    QTest::newRow("contact person")
        << PageRow{1, "ASIYHTHE", 6, "Nimi", "DBYHGrid", "BBtnYHPoista"};
    QTest::newRow("memo page") << PageRow{2,         "ASIMUIST",      8,
                                          "Muistio", "DBGridMuistio", "BBtnMuistioPoista"};
    QTest::newRow("contact log entry")
        << PageRow{3, "ASIYHTEYS", 8, "Muistio", "DBGridYhteys", "BBtnYhteysPoista"};
}

// Another workstation changed the row (or reused its number) after it was loaded: the delete
// says so and removes nothing.
void TstMcUpdAsiPages::deleteKeepsRowChangedElsewhere()
{
    QFETCH(PageRow, c);
    addCustomer("42", "Asiakas Oy");
    {
        TTable t(m_db->engine(), c.table);
        t.Open();
        t.Append();
        // Person rows key on "No" and "YHNo"; the other pages key on "AsNo" and "No".
        t.FieldByName(c.page == 1 ? "No" : "AsNo")->SetAsString(PadAsNo("42"));
        t.FieldByName(c.page == 1 ? "YHNo" : "No")->SetAsString(PadLeft("1", c.width));
        t.FieldByName(c.column)->SetAsString("Ladattu");
        if (c.page == 3)
            t.FieldByName("YHOttajaTunnus")->SetAsString("anna");
        t.Post();
    }
    auto w = loadWindow("42");
    w->OvcNotebook()->setCurrentIndex(c.page);
    doubleClickRow(child<TDBMouseGrid>(w.get(), c.grid), 0);
    auto* poista = child<QPushButton>(w.get(), c.poista);
    QVERIFY(poista->isEnabled());
    {
        // A second connection stands for the other workstation. Its edit is posted, and the
        // connection released at the end of the block, before the delete.
        auto other = m_db->openSecond();
        TTable t(other.get(), c.table);
        t.SetIndexName("FF$PRIMARY");
        t.Open();
        QVERIFY(t.FindKey({PadAsNo("42"), PadLeft("1", c.width)}));
        t.Edit();
        t.FieldByName(c.column)->SetAsString("Muualta");
        t.Post();
    }
    // m_answer is still true, so the question is answered yes. Only then does the check find the
    // change; it shows one box and removes nothing, and delete stays on.
    QTest::mouseClick(poista, Qt::LeftButton);
    QCOMPARE(m_questions.size(), 1);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().text, "Tietuetta päivitetty muualta!");
    QCOMPARE(stored(c.table, "42", "1", c.width, c.column), "Muualta");
    QVERIFY(poista->isEnabled());
}

// The contact-taker lookup lists users in user-id order and says that is its order.
void TstMcUpdAsiPages::contactTakerLookupByUserId()
{
    addCustomer("42", "Asiakas Oy");
    // Ids and names sort in opposite orders, so the listed ids show which order the lookup uses.
    addUser("b", "Aaro");
    addUser("a", "Bertta");
    auto w = loadWindow("42");
    w->OvcNotebook()->setCurrentIndex(3);
    QStringList orders;
    // Starts at -2, so the compare with 0 fails if the callback never runs.
    int chosen = -2;
    QStringList listed;
    w->contactLogPage()->LookUpKayttaja()->onShown = [&](TFHaku* d) {
        orders = d->RGOrder()->Items();
        chosen = d->RGOrder()->ItemIndex();
        QAbstractItemModel* m = d->DBLookUp()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            listed << m->index(r, 0).data().toString();
        // Rejected after reading, so nothing is picked.
        d->reject();
    };
    QTest::mouseClick(child<QPushButton>(w.get(), "BBtnYhteysYhteydenottaja"), Qt::LeftButton);
    QCOMPARE(orders, QStringList{"Tunnus"});
    QCOMPARE(chosen, 0);
    // Only the first two listed ids are compared.
    QCOMPARE(listed.mid(0, 2), (QStringList{"a", "b"}));
}

QTEST_MAIN(TstMcUpdAsiPages)
#include "tst_mcupdasipages.moc"
