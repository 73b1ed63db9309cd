// "Luo rekisteristä" and the list file buttons of the e-mail window, driven offscreen on both
// engines.
#include "app/msgwin.h"
#include "components/appmessagebox.h"
#include "components/errorreport.h"
#include "components/wdef.h"
#include "db/bulkinsert.h"
#include "db/transaction.h"
#include "listimportcases.h"
#include "mail/csv.h"
#include "mail/listbuilddlg.h"
#include "mail/listcount.h"
#include "mail/listspage.h"
#include "mail/mailstore.h"
#include "mail/mcemail.h"
#include "testdb.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A count held back on its own connection by a statement that only a cancel ends.
struct HeldCount
{
    // How many counts the hook has seen, incremented before the first one holds.
    std::atomic<int> counts{0};
    // Set if the hook ever ran on the window's thread; the test expects it to stay false.
    std::atomic<bool> onWindowThread{false};
    // Set from inside SQLite once the holding statement is stepping.
    std::atomic<bool> sqliteRunning{false};

    // Registered on the SQLite connection as held(); it records that the statement has begun and
    // returns 1 as the seed row of the endless recursion.
    static void mark(sqlite3_context* ctx, int, sqlite3_value**)
    {
        static_cast<HeldCount*>(sqlite3_user_data(ctx))->sqliteRunning = true;
        sqlite3_result_int(ctx, 1);
    }

    // Holds the dialog's next count; the ones after it run as usual.
    void holdNext(TListBuildDlg& dlg)
    {
        // The hook runs before each count of the dialog and gets the engine of the connection that
        // count uses.
        dlg.counter()->setBeforeCount([this](TDbEng& db) {
            // fetch_add returns the old value: the first count reads 0 and is held, the second
            // reads 1 and returns at once.
            if (counts.fetch_add(1) > 0)
                return;
            // Holding on the window's thread would freeze the test itself, so such a call is only
            // recorded.
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                onWindowThread = true;
                return;
            }
            QSqlQuery q(db.Database());
            if (db.IsPostgres()) {
                // On PostgreSQL an hour's sleep stands in for the held work; only a cancel ends it
                // early.
                q.exec(u"SELECT pg_sleep(3600)"_s);
                return;
            }
            // The Qt SQLite driver's handle is a QVariant holding a sqlite3 pointer, which is
            // needed to add a function to that very connection.
            const QVariant h = db.Database().driver()->handle();
            sqlite3* handle = *static_cast<sqlite3* const*>(h.constData());
            // Passing this as user data lets mark find this struct from inside SQLite.
            sqlite3_create_function(handle, "held", 0, SQLITE_UTF8, this, &HeldCount::mark, nullptr,
                                    nullptr);
            // The recursion has no end condition, so the COUNT never finishes on its own; the seed
            // calls held(), which sets sqliteRunning as soon as SQLite starts.
            q.exec(u"WITH RECURSIVE n(i) AS (SELECT held() UNION ALL SELECT i + 1 FROM n) "
                   "SELECT COUNT(*) FROM n"_s);
        });
    }

    // The holding statement runs now (a cancel sent before it starts would miss it).
    bool running(TDbEng& own) const
    {
        // SQLite keeps no list of running statements that another connection can read, so the flag
        // set by held() is used instead.
        if (!own.IsPostgres())
            return sqliteRunning;
        QSqlQuery q(own.Database());
        // Asks from the test's own connection whether exactly one active statement is the held
        // sleep.
        return q.exec(u"SELECT COUNT(*) FROM pg_stat_activity WHERE state = 'active' AND "
                      "query LIKE 'SELECT pg_sleep(3600)%'"_s) &&
               q.next() && q.value(0).toInt() == 1;
    }
};

} // namespace

class TestListBuildDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void countFollowsTheFiltersAndSaves();
    void heldCountLeavesTheWindowFreeAndANewerChangeWins_data();
    void heldCountLeavesTheWindowFreeAndANewerChangeWins();
    void closingDuringACountLeavesNoConnection();
    void replacingAsksFirst();
    void largeResultSplitOnlyWhenAccepted();
    void windowShowsTheBuiltList();
    void importShowsBadLinesAndImportsRestOrNothing_data();
    void importShowsBadLinesAndImportsRestOrNothing();
    void importTouchesOnlyItsOwnList_data();
    void importTouchesOnlyItsOwnList();
    void registerExportOnlyForAdministrators();
    void importRefusesAFileOverTheLimit();

private:
    // Reads up to 1000 members of the named list, keeping only their addresses in order.
    QStringList addresses(const QString& list) const
    {
        QStringList out;
        for (const MailListMember& m : mailstore::listMembers(m_db->engine(), list, 1000))
            out << m.address;
        return out;
    }
    TMdiCEMail* openWindow();

    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<QMdiArea> m_area;
    std::unique_ptr<ScopedMessageBoxHook> m_hook;
    // Text of every message box the hook caught, in order.
    QStringList m_boxes;
    // Returned by the hook for every message box, reset to Ok in init.
    QMessageBox::StandardButton m_answer = QMessageBox::Ok;
};

// Runs before each test, so every test gets a fresh register and no lists.
void TestListBuildDlg::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    configureErrorReport(QString(), false);
    TDbEng& db = *m_db->engine();
    TDbTransaction tx(db);
    TBulkInsert groups(db, u"ASIRYHMA"_s);
    groups.Add({u"A"_s, u"Aikuiset"_s});
    groups.Add({u"B"_s, u"Nuoret"_s});
    groups.Flush();
    TBulkInsert contents(db, u"LUOKAT02"_s);
    contents.Add({u"K"_s, u"1"_s, u"Kuntosali"_s});
    contents.Add({u"K"_s, u"2"_s, u"Uinti"_s});
    contents.Flush();
    TBulkInsert cust(db, u"ASIAKAS"_s);
    auto add = [&cust](int no, const char* group, const QString& email, const QVariant& perm) {
        cust.Add({PadAsNo(QString::number(no)), QString::fromLatin1(group), u"Asiakas %1"_s.arg(no),
                  u"00100"_s, QString(), QString(), QString(), QString(), QString(),
                  PadAsNo(QString()), QString(), QString(), QVariant(), QVariant(), QString(),
                  email, QVariant(), QVariant(), perm});
    };
    // Customer 3's permission 2 leaves them out of every list, and customer 5 in group B shares
    // customer 1's address.
    add(1, "A", u"a1@x.fi"_s, 1);
    add(2, "A", u"a2@x.fi"_s, QVariant());
    add(3, "A", u"a3@x.fi"_s, 2);
    add(4, "B", u"b4@x.fi"_s, QVariant());
    add(5, "B", u"a1@x.fi"_s, QVariant());
    cust.Flush();
    TBulkInsert cls(db, u"ASLUOKKA"_s);
    // Only customer 4 holds the second content of K.
    cls.Add({PadAsNo(u"4"_s), u"K"_s, u"2"_s});
    cls.Flush();
    tx.Commit();
    m_boxes.clear();
    m_answer = QMessageBox::Ok;
    // Each message box is answered by the hook instead of being shown, so the tests run without a
    // user.
    m_hook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        m_boxes << r.text;
        return m_answer;
    });
}

void TestListBuildDlg::cleanup()
{
    m_area.reset();
    m_hook.reset();
    m_db.reset();
}

TMdiCEMail* TestListBuildDlg::openWindow()
{
    // Assigning a new area destroys any area opened earlier in the same test.
    m_area = std::make_unique<QMdiArea>();
    m_area->resize(900, 700);
    m_area->show();
    auto* window = new TMdiCEMail(m_db->context());
    window->showInArea(m_area.get());
    return window;
}

void TestListBuildDlg::countFollowsTheFiltersAndSaves()
{
    TListBuildDlg dlg(m_db->context());
    // 100 per list is more than this register holds, so no save here is split.
    dlg.maxCountSource = [] { return 100; };
    // The first count is on its way when the dialog opens; its answer comes through the loop.
    QVERIFY(dlg.counting());
    QCOMPARE(dlg.LblMaara->text(), u"Lasketaan osumia..."_s);
    QTRY_COMPARE(dlg.LblMaara->text(),
                 u"Osumia 5 asiakasta, 3 osoitetta. Pois jätetty: ei markkinointilupaa 1, "
                 "ei osoitetta 0, virheellinen osoite 0, sama osoite jo listalla 1."_s);
    // The count follows a change by itself, shortly after.
    dlg.CBoxRyhma->setCurrentIndex(dlg.CBoxRyhma->findData(u"A"_s));
    // Group A has customers 1 to 3, and customer 3 has no permission.
    QTRY_VERIFY(dlg.LblMaara->text().startsWith(u"Osumia 3 asiakasta, 2 osoitetta."_s));
    // Index 0 stands for no group, so the class filter that follows applies to everyone.
    dlg.CBoxRyhma->setCurrentIndex(0);
    // One item per content row of LUOKAT02: K:1 and K:2.
    QCOMPARE(dlg.ChkListLuokat->count(), 2);
    dlg.ChkListLuokat->item(1)->setCheckState(Qt::Checked); // K:2
    // Only customer 4 holds K:2.
    QTRY_VERIFY(dlg.LblMaara->text().startsWith(u"Osumia 1 asiakasta, 1 osoitetta."_s));

    // No name: nothing saved.
    QTest::mouseClick(dlg.BBtnTallenna, Qt::LeftButton);
    // Saving with an empty name shows exactly one message and writes no list.
    QCOMPARE(m_boxes, QStringList{u"Anna listalle nimi."_s});
    QVERIFY(mailstore::listNames(m_db->engine()).isEmpty());

    QTest::keyClicks(dlg.EdtNimi, u"Uimarit"_s);
    QTest::mouseClick(dlg.BBtnTallenna, Qt::LeftButton);
    // A successful save closes the dialog as accepted and reports the names it saved.
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.savedLists(), QStringList{u"Uimarit"_s});
    QCOMPARE(addresses(u"Uimarit"_s), QStringList{u"b4@x.fi"_s});
}

void TestListBuildDlg::heldCountLeavesTheWindowFreeAndANewerChangeWins_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");
    // The arrow moves from no group to the next item, which must be group A for the count to show
    // three customers.
    QTest::newRow("group chosen by arrow key")
        << u"CBoxRyhma"_s << u"down"_s << u"Osumia 3 asiakasta, 2 osoitetta."_s;
    // The end field already holds 00100 from the test body, every customer has 00100, and a start
    // of 5 lies after it, so nothing matches.
    QTest::newRow("postal code typed past every customer")
        << u"EdtPostiAlku"_s << u"5"_s << u"Osumia 0 asiakasta, 0 osoitetta."_s;
    // A lone minus is not a number, so the dialog shows the error and starts no count.
    QTest::newRow("balance typed as not a number")
        << u"EdtSaldo"_s << u"-"_s << u"Saldo ei ole luku."_s;
}

// A count held back on its own connection: the window keeps answering keys, and the next
// change of the filters cancels the held count and shows its own.
void TestListBuildDlg::heldCountLeavesTheWindowFreeAndANewerChangeWins()
{
    QFETCH(QString, field);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    TListBuildDlg dlg(m_db->context());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // The count started at opening must finish first, so the hold catches the count of the next
    // change.
    QTRY_VERIFY(!dlg.counting());
    HeldCount held;
    held.holdNext(dlg);
    QSignalSpy answers(dlg.counter(), &ListCounter::counted);

    dlg.EdtPostiLoppu->setFocus();
    // The five key presses lead to one count, as the final value of held.counts shows.
    QTest::keyClicks(dlg.EdtPostiLoppu, u"00100"_s);
    // Waiting until the statement runs makes the later cancel reach it.
    QTRY_VERIFY(held.running(*m_db->engine()));
    // The held count ran off the window's thread, which is what leaves the window free.
    QVERIFY(!held.onWindowThread);
    QVERIFY(dlg.counting());
    QCOMPARE(dlg.LblMaara->text(), u"Lasketaan osumia..."_s);
    // A key press goes through the window's event loop while the count is held.
    dlg.EdtNimi->setFocus();
    // A key event posted to the event loop is handled while the count is held, which a blocked
    // window thread could not do.
    QCoreApplication::postEvent(dlg.EdtNimi,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_U, Qt::NoModifier, u"U"_s));
    QTRY_COMPARE(dlg.EdtNimi->text(), u"U"_s);
    QVERIFY(dlg.counting());

    // The data row names the widget by its object name.
    auto* target = dlg.findChild<QWidget*>(field);
    QVERIFY(target);
    target->setFocus();
    if (keys == u"down"_s)
        QTest::keyClick(target, Qt::Key_Down);
    else
        QTest::keyClicks(target, keys);
    QTRY_VERIFY2(dlg.LblMaara->text().startsWith(expected), qPrintable(dlg.LblMaara->text()));
    QVERIFY(!dlg.counting());
    // The held count never answered.
    QCOMPARE(answers.count(), expected.startsWith(u"Osumia"_s) ? 1 : 0);
    // Two counts for the rows that count again: the held one and the newer one; one for the
    // balance row.
    QCOMPARE(held.counts.load(), expected.startsWith(u"Osumia"_s) ? 2 : 1);
}

// The dialog closed by Esc while its count is held: the count is cancelled, the worker's
// connection closed and removed, and nothing answers afterwards.
void TestListBuildDlg::closingDuringACountLeavesNoConnection()
{
    // Connection names before the dialog exists, so the worker's extra connection can be seen
    // coming and going.
    const QStringList before = QSqlDatabase::connectionNames();
    HeldCount held;
    {
        TListBuildDlg dlg(m_db->context());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QTRY_VERIFY(!dlg.counting());
        // The dialog's worker has its own named connection, one more than before.
        QCOMPARE(QSqlDatabase::connectionNames().size(), before.size() + 1);
        held.holdNext(dlg);
        dlg.EdtPostiAlku->setFocus();
        QTest::keyClicks(dlg.EdtPostiAlku, u"00100"_s);
        QTRY_VERIFY(held.running(*m_db->engine()));
        // Esc rejects the dialog while the statement is still held.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(!dlg.isVisible());
    }
    // Leaving the block destroyed the dialog; its connection has been removed by then.
    QCOMPARE(QSqlDatabase::connectionNames(), before);
    // No count after the held one ever started.
    QCOMPARE(held.counts.load(), 1);
    QCoreApplication::processEvents();
}

void TestListBuildDlg::replacingAsksFirst()
{
    // A list already carrying the name the dialog will use.
    mailstore::saveList(m_db->engine(), u"A-ryhmä"_s, {{u"V"_s, u"vanha@x.fi"_s}});
    TListBuildDlg dlg(m_db->context());
    dlg.maxCountSource = [] { return 100; };
    dlg.CBoxRyhma->setCurrentIndex(dlg.CBoxRyhma->findData(u"A"_s));
    dlg.EdtNimi->setText(u"A-ryhmä"_s);
    QStringList asked;
    bool answer = false;
    // The hook answers every confirmation without showing it; it refuses first and accepts on the
    // second click.
    ScopedConfirmHook confirm([&](const QStringList& lines) {
        asked << lines.join(u' ');
        return answer;
    });
    QTest::mouseClick(dlg.BBtnTallenna, Qt::LeftButton);
    QCOMPARE(asked, QStringList{u"Osoitelista \"A-ryhmä\" on jo olemassa. Korvataanko se?"_s});
    // Refused: the old list keeps its one member.
    QCOMPARE(addresses(u"A-ryhmä"_s), QStringList{u"vanha@x.fi"_s});
    QVERIFY(dlg.isVisible() || dlg.result() != QDialog::Accepted);

    answer = true;
    QTest::mouseClick(dlg.BBtnTallenna, Qt::LeftButton);
    // Group A has three customers, but customer 3 lacks permission, so two addresses replace the
    // old one.
    QCOMPARE(addresses(u"A-ryhmä"_s), (QStringList{u"a1@x.fi"_s, u"a2@x.fi"_s}));
}

void TestListBuildDlg::largeResultSplitOnlyWhenAccepted()
{
    TListBuildDlg dlg(m_db->context());
    // At most 2 per list: the three addresses need two parts, so saving asks before splitting.
    dlg.maxCountSource = [] { return 2; };
    dlg.EdtNimi->setText(u"Kaikki"_s);
    QStringList asked;
    bool answer = false;
    ScopedConfirmHook confirm([&](const QStringList& lines) {
        asked << lines.join(u' ');
        return answer;
    });
    QTest::mouseClick(dlg.BBtnTallenna, Qt::LeftButton);
    QCOMPARE(asked.size(), 1);
    // The question names the first and last part.
    QVERIFY2(asked.first().contains(u"\"Kaikki 1\" ... \"Kaikki 2\""_s), qPrintable(asked.first()));
    // Refusing the split writes no list at all.
    QVERIFY(mailstore::listNames(m_db->engine()).isEmpty());
    answer = true;
    QTest::mouseClick(dlg.BBtnTallenna, Qt::LeftButton);
    QCOMPARE(mailstore::listNames(m_db->engine()), (QStringList{u"Kaikki 1"_s, u"Kaikki 2"_s}));
    // The three addresses are spread over both parts.
    QCOMPARE(addresses(u"Kaikki 1"_s).size() + addresses(u"Kaikki 2"_s).size(), 3);
}

void TestListBuildDlg::windowShowsTheBuiltList()
{
    TMdiCEMail* window = openWindow();
    // The hook runs in place of the dialog's own run: it sets the filters, saves and returns the
    // dialog's result to the window.
    window->listsPage()->onListBuildDlg = [](TListBuildDlg* dlg) {
        dlg->CBoxRyhma->setCurrentIndex(dlg->CBoxRyhma->findData(u"A"_s));
        dlg->EdtNimi->setText(u"Aikuiset"_s);
        dlg->BBtnTallennaClick();
        return dlg->result();
    };
    auto* button = window->findChild<QPushButton*>(u"BBtnLuoRekisterista"_s);
    QVERIFY(button);
    QCOMPARE(button->text(), u"&Luo rekisteristä..."_s);
    QTest::mouseClick(button, Qt::LeftButton);
    // After the build the window selects the new list by name.
    QCOMPARE(window->findChild<QComboBox*>(u"CBoxRyhma"_s)->currentText(), u"Aikuiset"_s);
    auto* grid = window->findChild<QTableWidget*>(u"SGRyhma"_s);
    // Column 2 holds the address and column 1 the name, in the list's order.
    QCOMPARE(grid->item(0, 2)->text(), u"a1@x.fi"_s);
    QCOMPARE(grid->item(0, 1)->text(), u"Asiakas 1"_s);
    QCOMPARE(grid->item(1, 2)->text(), u"a2@x.fi"_s);
}

void TestListBuildDlg::importShowsBadLinesAndImportsRestOrNothing_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("expected");
    // Yes appends: the good line is added next to the old member and the bad line is skipped.
    QTest::newRow("the rest") << int(QMessageBox::Yes)
                              << QStringList{u"hyva@x.fi"_s, u"vanha@x.fi"_s};
    // No means replace at the first question and refuse at the second, and the list still keeps
    // its old member.
    QTest::newRow("nothing") << int(QMessageBox::No) << QStringList{u"vanha@x.fi"_s};
}

void TestListBuildDlg::importShowsBadLinesAndImportsRestOrNothing()
{
    QFETCH(int, answer);
    QFETCH(QStringList, expected);
    mailstore::saveList(m_db->engine(), u"Lista"_s, {{u"V"_s, u"vanha@x.fi"_s}});
    QString path = m_db->programDir() + u"tuo.csv"_s;
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("email;name\r\nhyva@x.fi;H\r\nhuono;X\r\n");
    f.close();
    TMdiCEMail* window = openWindow();
    // The hook answers the file dialog with the written file.
    window->listsPage()->onChooseCsvFile = [path](bool) { return path; };
    window->findChild<QComboBox*>(u"CBoxRyhma"_s)->setEditText(u"Lista"_s);
    m_answer = QMessageBox::StandardButton(answer);
    // First question: append (Yes) or replace (No); the answer for both is the row's, so
    // "nothing" also means replace, and still nothing may change.
    QTest::mouseClick(window->findChild<QPushButton*>(u"BBtnTuoLista"_s), Qt::LeftButton);
    // One box for append or replace, one for the bad lines.
    QCOMPARE(m_boxes.size(), 2);
    QVERIFY2(m_boxes.at(1).contains(u"line 3: huono: it holds no address"_s),
             qPrintable(m_boxes.at(1)));
    QCOMPARE(addresses(u"Lista"_s), expected);
}

void TestListBuildDlg::importTouchesOnlyItsOwnList_data()
{
    // The shared cases supply replace, maxCount, partThere and the lists expected afterwards.
    addListImportCases();
}

// The window's import: another list keeps every member whatever the import does to its own; a
// list over the maximum size goes into parts, never over a list that is there.
void TestListBuildDlg::importTouchesOnlyItsOwnList()
{
    QFETCH(bool, replace);
    QFETCH(int, maxCount);
    QFETCH(bool, partThere);
    QFETCH(QStringList, expected);
    TDbEng* db = m_db->engine();
    mailstore::saveList(db, u"Lista"_s, {{u"Vanha"_s, u"vanha@x.fi"_s}});
    mailstore::saveList(
        db, u"Toinen"_s,
        {{u"T1"_s, u"t1@x.fi"_s}, {u"T2"_s, u"t2@x.fi"_s}, {u"T3"_s, u"t3@x.fi"_s}});
    // A list already under the name of a second part, which a split import would overwrite.
    if (partThere)
        mailstore::saveList(db, u"Lista 2"_s, {{u"X"_s, u"x@x.fi"_s}});
    QString path = m_db->programDir() + u"tuo.csv"_s;
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Three addresses, so any maxCount below 3 splits the import into parts.
    f.write("email;name\r\na@x.fi;A\r\nb@x.fi;B\r\nc@x.fi;C\r\n");
    f.close();
    TMdiCEMail* window = openWindow();
    // The window's largest list size, which decides whether the import is split.
    window->findChild<QLineEdit*>(u"EdtMaxKoko"_s)->setText(QString::number(maxCount));
    window->listsPage()->onChooseCsvFile = [path](bool) { return path; };
    window->findChild<QComboBox*>(u"CBoxRyhma"_s)->setEditText(u"Lista"_s);
    // The list is there: Yes appends, No replaces.
    m_answer = replace ? QMessageBox::No : QMessageBox::Yes;
    QTest::mouseClick(window->findChild<QPushButton*>(u"BBtnTuoLista"_s), Qt::LeftButton);
    // With a part already there the import is refused in a second box and nothing is imported.
    QCOMPARE(m_boxes.size(), partThere ? 2 : 1);
    if (partThere)
        QVERIFY2(m_boxes.last().simplified().contains(u"olemassa: Lista 2. Mitään ei tuotu."_s),
                 qPrintable(m_boxes.last()));
    QStringList lists;
    // Every list as name=addresses, so one comparison covers every list and its members.
    for (const QString& name : mailstore::listNames(db))
        lists << name + u'=' + addresses(name).join(u',');
    QCOMPARE(lists, expected);
    // After an import the window selects the first list of the expected result.
    if (!partThere)
        QCOMPARE(window->findChild<QComboBox*>(u"CBoxRyhma"_s)->currentText(),
                 expected.first().section(u'=', 0, 0));
}

void TestListBuildDlg::registerExportOnlyForAdministrators()
{
    // Without administrator rights the export button stays hidden.
    m_db->context().login.admin = false;
    TMdiCEMail* window = openWindow();
    auto* button = window->findChild<QPushButton*>(u"BBtnVieRekisteri"_s);
    QVERIFY(button);
    QVERIFY(!button->isVisible());
    int asked = 0;
    window->listsPage()->onChooseCsvFile = [&](bool) {
        ++asked;
        return m_db->programDir() + u"kaikki.csv"_s;
    };
    // Calling the click slot directly still asks for no file and writes nothing.
    window->listsPage()->BBtnVieRekisteriClick();
    QCOMPARE(asked, 0);
    QVERIFY(!QFile::exists(m_db->programDir() + u"kaikki.csv"_s));

    // The window is reopened so that it is built with administrator rights.
    m_area.reset();
    m_db->context().login.admin = true;
    window = openWindow();
    window->listsPage()->onChooseCsvFile = [&](bool) {
        return m_db->programDir() + u"kaikki.csv"_s;
    };
    // The button is on the second tab, so it becomes visible only when that tab is shown.
    window->findChild<QTabWidget*>(u"OvcNotebook"_s)->setCurrentIndex(1);
    QTRY_VERIFY(window->findChild<QPushButton*>(u"BBtnVieRekisteri"_s)->isVisible());
    QTest::mouseClick(window->findChild<QPushButton*>(u"BBtnVieRekisteri"_s), Qt::LeftButton);
    QFile f(m_db->programDir() + u"kaikki.csv"_s);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Six CRLF line ends; init put five customers in the register.
    QCOMPARE(f.readAll().count("\r\n"), 6);
}

// The whole file is read at once on the window's thread: past the limit nothing is read, the
// user is told, and the list stays as it was.
void TestListBuildDlg::importRefusesAFileOverTheLimit()
{
    mailstore::saveList(m_db->engine(), u"Lista"_s, {{u"V"_s, u"vanha@x.fi"_s}});
    QString path = m_db->programDir() + u"iso.csv"_s;
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("email;name\r\nhyva@x.fi;H\r\n");
    // Grows the file to one byte over the import limit.
    QVERIFY(f.resize(listcsv::MaxImportBytes + 1));
    f.close();
    TMdiCEMail* window = openWindow();
    window->listsPage()->onChooseCsvFile = [path](bool) { return path; };
    window->findChild<QComboBox*>(u"CBoxRyhma"_s)->setEditText(u"Lista"_s);
    m_answer = QMessageBox::Yes;
    QTest::mouseClick(window->findChild<QPushButton*>(u"BBtnTuoLista"_s), Qt::LeftButton);
    // The size check comes before the append or replace question, so the refusal is the only box.
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes.first().contains(u"liian suuri"_s), qPrintable(m_boxes.first()));
    QCOMPARE(addresses(u"Lista"_s), QStringList{u"vanha@x.fi"_s});
}

// The window and dialog tests need a full widget application.
QTEST_MAIN(TestListBuildDlg)
#include "tst_listbuilddlg.moc"
