// Alt+letter with a child window in front: the child's own accelerators win over the main
// menu's; real key events through the main window's platform window.
#include "app/main.h"
#include "components/appmessagebox.h"
#include "components/editwindow.h"
#include "components/fhaku.h"
#include "components/lookup.h"
#include "components/mnemonic.h"
#include "components/wdef.h"
#include "customers/mcupdasi.h"
#include "db/dbengine.h"
#include "db/field.h"
#include "db/table.h"
#include "mail/listspage.h"
#include "mail/mailstore.h"
#include "mail/mcemail.h"
#include "mail/templatespage.h"
#include "params/mcparam.h"
#include "programdb.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Says what pressing the row's letter must visibly cause; the test switches on it after the key
// press.
enum class Effect
{
    Saves,       // the typed new key is stored
    Empties,     // the window is empty again
    Closes,      // the window is gone
    OpensLookup, // the search dialog is shown
};

// One row of childWindowAnswersFirst: the window to open, where a saved key is counted, and the
// letter pressed with Alt.
struct Case
{
    // A TMdiMain window kind, passed to OpenChildWindow.
    int kind = 0;
    QString table = {};    // what the window edits, empty for the e-mail window
    QString keyField = {}; // key column of `table`
    QString textEdit = {}; // objectName of the window's required text
    Qt::Key key = Qt::Key_unknown;
    Effect effect = Effect::Saves;
};

// Letters on pages and letters two controls share.
enum class PageCase
{
    ParamsCloseAndPageShareS,        // "&Sulje" and the page "&Seuranta"
    MailListsDeleteList,             // "&Poista" of the lists page, the template's one hidden
    MailListsDeleteRow,              // "Poista &rivi"
    MailListsBuild,                  // "&Luo rekisteristä..."
    MailTemplateAttachAndSendShareL, // "&Liite" and "&Lähetä"
    MailTemplateNoStop,              // "&Keskeytä" is on the log page, not shown
    MailLogStops,                    // "&Keskeytä" with the log page shown
    CustomerPageEmpties,             // a page of the customer window shown: "&Uusi" of the window
};

} // namespace

// These let QTest::addColumn and QFETCH carry the two types as data column values.
Q_DECLARE_METATYPE(Case)
Q_DECLARE_METATYPE(PageCase)

class TstAccelerators : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void childWindowAnswersFirst_data();
    void childWindowAnswersFirst();
    void lettersOfPagesAndSharedLetters_data();
    void lettersOfPagesAndSharedLetters();
    void sharedLettersAreOnlyTheDesignedOnes();
    void withoutChildTheMenuAnswers();
    void letterTheChildLacksGoesToTheMenu();

private:
    // Alt is always held, so each press is an accelerator; it goes to the main window's platform
    // window whichever child is active.
    void press(Qt::Key key) { QTest::keyClick(m_main->windowHandle(), key, Qt::AltModifier); }
    QWidget* activeChild() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TMdiMain> m_main;
    // The number of search dialogs shown, counted by the hook set in init; OpensLookup rows expect
    // exactly 1.
    int m_lookups = 0;
    // The text of every message box shown; each row ends by requiring this to be empty.
    QStringList m_boxes;
    std::unique_ptr<ScopedMessageBoxHook> m_boxHook;
};

void TstAccelerators::initTestCase()
{
    QCoreApplication::setApplicationName(u"Tavolin"_s);
}

// Each test row gets a new temporary directory, a new database and a new main window, so no record
// or window state carries over between rows.
void TstAccelerators::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QFile ini(m_dir->filePath(u"Rimelko.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The ini is written before CreateProgramDatabase and TMdiMain read this directory, so both
    // start from these settings.
    ini.write("[DataBase]\nLogin=NO\n[Internet]\neMailSend=YES\n");
    ini.close();
    const QString error = CreateProgramDatabase(m_dir->path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_main = std::make_unique<TMdiMain>(m_dir->path() + u'/');
    QVERIFY(!m_main->startFailed());
    // The keyboard is under test, not the login: an administrator is at the keys.
    m_main->context().login.loggedInUserId = u"admin"_s;
    m_main->context().login.admin = true;
    m_main->ValikkoOnOff(true);
    {
        // The TTable lives in its own scope, so it is gone before the main window is shown.
        TTable classes(m_main->context().db, u"LUOKAT01"_s);
        classes.Open();
        classes.Append();
        classes.FieldByName(u"Koodi"_s)->SetAsString(u"L1"_s);
        classes.FieldByName(u"Selite"_s)->SetAsString(u"Luokka"_s);
        classes.FieldByName(u"Monivalinta"_s)->SetAsBoolean(false);
        classes.Post();
    }
    m_main->show();
    // Key clicks reach the active window, so the test waits until the main window really is
    // active.
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    m_lookups = 0;
    m_boxes.clear();
    // Every box is answered Ok at once and its text is kept, so a box never blocks a row and any
    // box that appeared fails it.
    m_boxHook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        m_boxes.append(r.text);
        return QMessageBox::Ok;
    });
    // Every search dialog shown is counted and rejected at once, so no dialog waits for a person.
    TLookUpDlg::SetShownHookForTests([this](TFHaku* dlg) {
        ++m_lookups;
        dlg->reject();
    });
}

// Hooks are cleared and any open popup is closed before the main window goes; the directory goes
// last because the window's database was created in it.
void TstAccelerators::cleanup()
{
    TLookUpDlg::SetShownHookForTests({});
    m_boxHook.reset();
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    m_main.reset();
    m_dir.reset();
}

QWidget* TstAccelerators::activeChild() const
{
    const QList<QMdiSubWindow*> windows = m_main->childWindows();
    // The last sub-window listed is taken as the one just opened; the result is null when no child
    // is open.
    return windows.isEmpty() ? nullptr : windows.last()->widget();
}

void TstAccelerators::childWindowAnswersFirst_data()
{
    QTest::addColumn<Case>("c");
    struct Window
    {
        const char* name;
        int kind;
        QString table;
        QString keyField;
        QString textEdit;
    };
    // Five code table windows; each gets four rows, one per Effect, with the letters T, U, S and
    // H.
    const Window windows[] = {
        {"customer groups", TMdiMain::KindAsiRyNimi, u"ASIRYHMA"_s, u"Koodi"_s, u"EdtSelite"_s},
        {"classes", TMdiMain::KindLuokka01, u"LUOKAT01"_s, u"Koodi"_s, u"EdtSelite"_s},
        {"class contents", TMdiMain::KindLuokka02, u"LUOKAT02"_s, u"Koodi"_s, u"EdtSelite"_s},
        {"postal codes", TMdiMain::KindPostiNro, u"POSTINRO"_s, u"PostiNo"_s, u"EdtNimi"_s},
        {"users", TMdiMain::KindUpdUsr, u"KAYTTAJA"_s, u"Tunnus"_s, u"EdtNimi"_s},
    };
    for (const Window& w : windows) {
        const Case base{
            .kind = w.kind, .table = w.table, .keyField = w.keyField, .textEdit = w.textEdit};
        Case c = base;
        c.key = Qt::Key_T;
        c.effect = Effect::Saves;
        QTest::addRow("%s: Alt+T saves", w.name) << c;
        c.key = Qt::Key_U;
        c.effect = Effect::Empties;
        QTest::addRow("%s: Alt+U empties", w.name) << c;
        c.key = Qt::Key_S;
        c.effect = Effect::Closes;
        QTest::addRow("%s: Alt+S closes", w.name) << c;
        c.key = Qt::Key_H;
        c.effect = Effect::OpensLookup;
        QTest::addRow("%s: Alt+H searches", w.name) << c;
    }
    // The e-mail window is not a TMdiCEditWindow, so it gets only the close and search rows;
    // table, key field and text stay empty because no record is typed.
    QTest::newRow("e-mail: Alt+S closes")
        << Case{.kind = TMdiMain::KindEMail, .key = Qt::Key_S, .effect = Effect::Closes};
    QTest::newRow("e-mail: Alt+H searches")
        << Case{.kind = TMdiMain::KindEMail, .key = Qt::Key_H, .effect = Effect::OpensLookup};
}

void TstAccelerators::childWindowAnswersFirst()
{
    QFETCH(Case, c);
    m_main->OpenChildWindow(c.kind);
    QWidget* child = activeChild();
    QVERIFY(child);
    // Polled, because the child may become active only after OpenChildWindow returns.
    QTRY_VERIFY(child->isActiveWindow());

    const QString newKey = u"Z9"_s;
    // The cast gives null for the e-mail window, which skips the typing; no e-mail row uses
    // Empties, so record is not used while null.
    auto* record = qobject_cast<TMdiCEditWindow*>(child);
    if (record) {
        // A new key typed and left: the window holds a record to save or empty.
        record->keyEdit()->setFocus();
        QTest::keyClicks(record->keyEdit(), newKey);
        // Tab leaves the key field; an enabled BBtnTalleta proves that the window now holds a new
        // record.
        QTest::keyClick(record->keyEdit(), Qt::Key_Tab);
        QVERIFY(record->BBtnTalleta()->isEnabled());
        auto* text = record->findChild<QLineEdit*>(c.textEdit);
        QVERIFY(text);
        // The field named by textEdit is filled, so the saving row has its required text.
        text->setText(u"Testi"_s);
    }

    press(c.key);
    switch (c.effect) {
    case Effect::Saves: {
        // Counts the rows with the typed key straight from the database; exactly 1 means Alt+T
        // stored the record once.
        const auto stored = [&] {
            QSqlQuery q(m_main->context().db->Database());
            q.prepare(u"SELECT COUNT(*) FROM %1 WHERE %2 = ?"_s.arg(c.table, c.keyField));
            q.addBindValue(newKey);
            return q.exec() && q.next() && q.value(0).toInt() == 1;
        };
        QTRY_VERIFY(stored());
        break;
    }
    case Effect::Empties:
        QTRY_VERIFY(record->keyEdit()->text().isEmpty());
        QVERIFY(!record->BBtnTalleta()->isEnabled());
        break;
    case Effect::Closes:
        QTRY_VERIFY(m_main->childWindows().isEmpty());
        break;
    case Effect::OpensLookup:
        QTRY_COMPARE(m_lookups, 1);
        break;
    }
    QVERIFY(!QApplication::activePopupWidget()); // no main menu opened
    // An empty list means that no message box appeared at any step of the row.
    QCOMPARE(m_boxes, QStringList());
}

void TstAccelerators::lettersOfPagesAndSharedLetters_data()
{
    QTest::addColumn<PageCase>("c");
    QTest::addColumn<int>("page"); // the page of the window's notebook shown first
    QTest::newRow("parameters: Alt+S moves between Sulje and Seuranta, closes nothing")
        << PageCase::ParamsCloseAndPageShareS << 0;
    QTest::newRow("e-mail, lists: Alt+P deletes the list, not the hidden template")
        << PageCase::MailListsDeleteList << 1;
    QTest::newRow("e-mail, lists: Alt+R deletes the member row")
        << PageCase::MailListsDeleteRow << 1;
    QTest::newRow("e-mail, lists: Alt+L builds a list") << PageCase::MailListsBuild << 1;
    QTest::newRow("e-mail, template: Alt+L moves between Liite and Lähetä, clicks neither")
        << PageCase::MailTemplateAttachAndSendShareL << 0;
    QTest::newRow("e-mail, template: Alt+K does not stop a run")
        << PageCase::MailTemplateNoStop << 0;
    QTest::newRow("e-mail, log: Alt+K stops the run") << PageCase::MailLogStops << 3;
    // One row for each of pages 1 to 6; after Alt+U the notebook must be back at page 0.
    for (int page = 1; page <= 6; ++page)
        QTest::addRow("customer, page %d: Alt+U empties the window", page)
            << PageCase::CustomerPageEmpties << page;
}

void TstAccelerators::lettersOfPagesAndSharedLetters()
{
    QFETCH(PageCase, c);
    QFETCH(int, page);
    const auto focused = [] { return QApplication::focusWidget(); };
    const auto pressS = [this] { press(Qt::Key_S); };

    switch (c) {
    case PageCase::ParamsCloseAndPageShareS: {
        m_main->OpenChildWindow(TMdiMain::KindParametrit);
        QWidget* child = activeChild();
        QTRY_VERIFY(child->isActiveWindow());
        auto* close = child->findChild<QPushButton*>(u"BBtnExit"_s);
        auto* notebook = child->findChild<QTabWidget*>(u"OvcNotebook"_s);
        QSignalSpy closeClicks(close, &QPushButton::clicked);
        // Trace: the first S focuses the close button on page 0, the second moves to page 1 and
        // focuses the tab bar, and the third returns focus to close while page 1 stays shown.
        pressS();
        QTRY_VERIFY(focused() == close);
        QCOMPARE(notebook->currentIndex(), 0);
        pressS();
        QTRY_COMPARE(notebook->currentIndex(), 1);
        QVERIFY(focused() == notebook->tabBar());
        pressS();
        QTRY_VERIFY(focused() == close);
        QCOMPARE(notebook->currentIndex(), 1);
        // Zero clicks and one child still open: a shared letter only moves focus between the
        // controls that own it.
        QCOMPARE(closeClicks.count(), 0);
        QCOMPARE(m_main->childWindows().size(), 1);
        break;
    }
    case PageCase::MailListsDeleteList:
    case PageCase::MailListsDeleteRow:
    case PageCase::MailListsBuild:
    case PageCase::MailTemplateAttachAndSendShareL:
    case PageCase::MailTemplateNoStop:
    case PageCase::MailLogStops: {
        TDbEng* db = m_main->context().db;
        // List A with two members is stored before the window opens, so the lists page has a list
        // and a second row to act on.
        mailstore::saveList(
            db, u"A"_s, {{u"Jäsen 1"_s, u"a1@example.com"_s}, {u"Jäsen 2"_s, u"a2@example.com"_s}});
        m_main->OpenChildWindow(TMdiMain::KindEMail);
        auto* mail = qobject_cast<TMdiCEMail*>(activeChild());
        QVERIFY(mail);
        QTRY_VERIFY(mail->isActiveWindow());
        // The page comes from the data column: 1 is the lists page, 0 the template page and 3 the
        // log page.
        mail->findChild<QTabWidget*>(u"OvcNotebook"_s)->setCurrentIndex(page);
        // Standing for a loaded template and a run going on: the buttons a stray letter could
        // press are enabled, on whichever page they are.
        auto* deleteTemplate = mail->findChild<QPushButton*>(u"BBtnDelEMail"_s);
        auto* stop = mail->findChild<QPushButton*>(u"BBtnKeskeyta"_s);
        // A stray press of a dialog's button answers at once instead of waiting for a person.
        mail->templatesPage()->onChooseFiles = [](const QString&) { return QStringList(); };
        mail->listsPage()->onListBuildDlg = [](TListBuildDlg*) { return int(QDialog::Rejected); };
        mail->listsPage()->onChooseCsvFile = [](bool) { return QString(); };
        deleteTemplate->setEnabled(true);
        stop->setEnabled(true);
        QSignalSpy templateDeletes(deleteTemplate, &QPushButton::clicked);
        QSignalSpy stops(stop, &QPushButton::clicked);
        // The member count of list A, read again from the store on each call.
        const auto members = [db] { return int(mailstore::listMembers(db, u"A"_s, 100).size()); };

        if (c == PageCase::MailListsDeleteList) {
            press(Qt::Key_P);
            // Deleting the list shows as no list names left; the spy on the hidden template button
            // must still be at 0 below.
            QTRY_VERIFY(mailstore::listNames(db).isEmpty());
        } else if (c == PageCase::MailListsDeleteRow) {
            // Row 1, the second member, is selected, so Alt+R must leave exactly one member.
            mail->findChild<QTableWidget*>(u"SGRyhma"_s)->selectRow(1);
            press(Qt::Key_R);
            QTRY_COMPARE(members(), 1);
        } else if (c == PageCase::MailListsBuild) {
            int built = 0;
            // This replaces the earlier hook with one that counts; the dialog is still rejected,
            // so the list keeps its 2 members.
            mail->listsPage()->onListBuildDlg = [&built](TListBuildDlg*) {
                ++built;
                return int(QDialog::Rejected);
            };
            press(Qt::Key_L);
            QTRY_COMPARE(built, 1);
            QCOMPARE(members(), 2);
        } else if (c == PageCase::MailTemplateAttachAndSendShareL) {
            auto* attach = mail->findChild<QPushButton*>(u"BBtnLiite"_s);
            auto* send = mail->findChild<QPushButton*>(u"BBtnSend"_s);
            send->setEnabled(true);
            QSignalSpy attaches(attach, &QPushButton::clicked);
            QSignalSpy sends(send, &QPushButton::clicked);
            // Alt+L moves focus between BBtnLiite and BBtnSend and back, and neither button's
            // clicked signal fires.
            press(Qt::Key_L);
            QTRY_VERIFY(focused() == attach);
            press(Qt::Key_L);
            QTRY_VERIFY(focused() == send);
            press(Qt::Key_L);
            QTRY_VERIFY(focused() == attach);
            QCOMPARE(attaches.count(), 0);
            QCOMPARE(sends.count(), 0);
        } else if (c == PageCase::MailTemplateNoStop) {
            press(Qt::Key_K);
            // The window's own letter after it: once it has acted, so has Alt+K.
            pressS();
            QTRY_VERIFY(m_main->childWindows().isEmpty());
        } else {
            press(Qt::Key_K);
            // On the log page Alt+K clicks stop once.
            QTRY_COMPARE(stops.count(), 1);
        }
        // Whatever the row did, the template delete was never clicked, and list A survives unless
        // the row itself deleted it.
        QCOMPARE(templateDeletes.count(), 0);
        if (c != PageCase::MailLogStops)
            QCOMPARE(stops.count(), 0);
        if (c != PageCase::MailListsDeleteList)
            QCOMPARE(mailstore::listNames(db), QStringList{u"A"_s});
        break;
    }
    case PageCase::CustomerPageEmpties: {
        {
            TTable t(m_main->context().db, u"ASIAKAS"_s);
            t.Open();
            t.Append();
            // Customer 43 exists, so typing 43 into EdtAsNo below loads a record.
            t.FieldByName(u"AsNo"_s)->SetAsString(PadAsNo(u"43"_s));
            t.FieldByName(u"AsNimi"_s)->SetAsString(u"Asiakas"_s);
            t.FieldByName(u"AsLasNo"_s)->SetAsString(PadAsNo(QString()));
            t.Post();
        }
        m_main->OpenChildWindow(TMdiMain::KindAsiakas);
        auto* customer = qobject_cast<TMdiCUpdAsi*>(activeChild());
        QVERIFY(customer);
        QTRY_VERIFY(customer->isActiveWindow());
        customer->EdtAsNo()->setFocus();
        QTest::keyClicks(customer->EdtAsNo(), u"43"_s);
        QTest::keyClick(customer->EdtAsNo(), Qt::Key_Tab);
        QVERIFY(customer->RecordLoaded());
        auto* notebook = customer->findChild<QTabWidget*>(u"OvcNotebook"_s);
        // Each page row must name a page that exists and is enabled once a record is loaded.
        QVERIFY(page < notebook->count());
        QVERIFY(notebook->isTabEnabled(page));
        notebook->setCurrentIndex(page);
        press(Qt::Key_U);
        QTRY_VERIFY(customer->EdtAsNo()->text().isEmpty());
        QVERIFY(!customer->RecordLoaded());
        // Emptying the window also brings its notebook back to page 0.
        QCOMPARE(notebook->currentIndex(), 0);
        break;
    }
    }
    QVERIFY(!QApplication::activePopupWidget()); // no main menu opened
    QCOMPARE(m_boxes, QStringList());
}

// Every letter two shown controls of a child window share, on every page: only the designed
// captions' own clashes, which move the focus; a control added since has a letter of its own.
void TstAccelerators::sharedLettersAreOnlyTheDesignedOnes()
{
    // All eight child window kinds of the other tests are scanned.
    const int kinds[] = {TMdiMain::KindAsiRyNimi,  TMdiMain::KindLuokka01, TMdiMain::KindLuokka02,
                         TMdiMain::KindPostiNro,   TMdiMain::KindUpdUsr,   TMdiMain::KindAsiakas,
                         TMdiMain::KindParametrit, TMdiMain::KindEMail};
    QList<Qt::Key> letters;
    for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k)
        letters << Qt::Key(k);
    // The letters A to Z, plus Ä, Ö and Å.
    letters << Qt::Key_Adiaeresis << Qt::Key_Odiaeresis << Qt::Key_Aring;
    QStringList shared;
    for (const int kind : kinds) {
        m_main->OpenChildWindow(kind);
        QWidget* child = activeChild();
        QVERIFY(child);
        // Every button as if its moment had come: a clash must not wait for a state to show.
        for (QAbstractButton* button : child->findChildren<QAbstractButton*>())
            button->setEnabled(true);
        // findMnemonics lists every control of the child that answers Alt+letter; two or more is a
        // clash. A clash is recorded once, as the window name with its owners' object names, or
        // the tab text for a tab bar.
        const auto scan = [&] {
            for (const Qt::Key letter : letters) {
                const QList<MnemonicTarget> targets =
                    findMnemonics(child, QKeyCombination(Qt::AltModifier, letter));
                if (targets.size() < 2)
                    continue;
                QStringList names;
                for (const MnemonicTarget& t : targets) {
                    auto* tabs = qobject_cast<QTabBar*>(t.widget);
                    names << (tabs ? tabs->tabText(t.tab) : t.widget->objectName());
                }
                const QString line = child->objectName() + u": "_s + names.join(u", "_s);
                if (!shared.contains(line))
                    shared << line;
            }
        };
        // The scan runs once for each enabled page, since only the shown page's controls count;
        // the scan after the loop covers a window without a notebook.
        for (QTabWidget* notebook : child->findChildren<QTabWidget*>()) {
            for (int i = 0; i < notebook->count(); ++i) {
                if (!notebook->isTabEnabled(i))
                    continue;
                notebook->setCurrentIndex(i);
                scan();
            }
        }
        scan();
        // Each window is closed before the next kind opens, so activeChild and findMnemonics see
        // one child at a time.
        m_main->childWindows().last()->close();
        QTRY_VERIFY(m_main->childWindows().isEmpty());
    }
    // Exactly two clashes are allowed: the parameters window's close button with its tab, and the
    // e-mail window's attach and send buttons.
    QCOMPARE(shared, QStringList({u"MdiCUpdParam: BBtnExit, &Seuranta"_s,
                                  u"MdiCEMail: BBtnLiite, BBtnSend"_s}));
}

void TstAccelerators::withoutChildTheMenuAnswers()
{
    // With no child window, Alt+T opens the main menu popup mnuTiedosto.
    press(Qt::Key_T);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QCOMPARE(QApplication::activePopupWidget()->objectName(), u"mnuTiedosto"_s);
    QApplication::activePopupWidget()->close();
    QTRY_VERIFY(!QApplication::activePopupWidget());

    // With no child window, Alt+S leaves exactly one child open, the e-mail window.
    press(Qt::Key_S);
    QTRY_COMPARE(m_main->childWindows().size(), 1);
    QCOMPARE(activeChild()->objectName(), u"MdiCEMail"_s);
}

void TstAccelerators::letterTheChildLacksGoesToTheMenu()
{
    // No control of a code table window carries "R": the menu "&Rekisterit" opens.
    m_main->OpenChildWindow(TMdiMain::KindAsiRyNimi);
    // Polled, so the press below reaches the code table window, not the bare main window.
    QTRY_VERIFY(activeChild()->isActiveWindow());
    // The code table window has no control for R, so Alt+R opens the main menu popup mnuRek.
    press(Qt::Key_R);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QCOMPARE(QApplication::activePopupWidget()->objectName(), u"mnuRek"_s);
}

QTEST_MAIN(TstAccelerators)
#include "tst_accelerators.moc"
