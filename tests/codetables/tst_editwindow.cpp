// Test tables are written with plain literals.

#include "app/msgwin.h"
#include "codetables/mcaslu01.h"
#include "codetables/mcaslu02.h"
#include "codetables/mcasrnim.h"
#include "codetables/mcupdpnr.h"
#include "codetables/mcupdusr.h"
#include "components/appmessagebox.h"
#include "components/fhaku.h"
#include "components/lookup.h"
#include "components/radiogroup.h"
#include "db/table.h"
#include "members.h"
#include "testdb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <memory>
#include <optional>

// The record window pattern as every member window shows it, on a fresh database of the run's
// engine: button states, keyboard, loading, saving with the compare-and-write, deleting, the
// member differences and the translation at creation.

namespace {

// The class the contents window starts on.
const QString kClass = "L1";

// The five window kinds that every data-driven test runs over, one data row per kind; makeWindow
// maps each of these names to its window class.
const QStringList kKinds = {"AsiRyNimi", "Luokka01", "Luokka02", "PNro", "Usr"};

} // namespace

// One QtTest object for the whole suite: init gives each test function, and each data row, a fresh
// database, a second connection and message hooks, and cleanup tears them down again.
class TstEditWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and data row, so no rows, answers or recorded boxes carry
    // over from one test to the next.
    void init();
    void cleanup();

    // Checks the fixed design of each window (name, caption, size, field lengths, button texts and
    // hints) before any data is involved.
    void designedWindow_data();
    void designedWindow();
    // Each data row pairs a kind with one screen situation, so the same four button-state
    // expectations are checked for all five kinds.
    void buttonStates_data();
    void buttonStates();
    void enterPressesDefaultButton_data();
    void enterPressesDefaultButton();
    void lookupLoadsPickedRow_data();
    void lookupLoadsPickedRow();
    void saveInsertsAndEdits_data();
    void saveInsertsAndEdits();
    void saveRefusedWhenChangedElsewhere_data();
    void saveRefusedWhenChangedElsewhere();
    void saveOfRowDeletedElsewhereInsertsItAgain_data();
    void saveOfRowDeletedElsewhereInsertsItAgain();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void deleteOfRowGoneElsewhere_data();
    void deleteOfRowGoneElsewhere();
    void classWithContentsIsNotDeleted();
    void classContentsFollowTheChosenClass();
    void classContentsLookupListsTheChosenClass();
    void emptyClassListSavesNothing();
    void postalLookupOrderedByPostOffice();
    void translatedAtCreation_data();
    void translatedAtCreation();

private:
    // Builds the window for a kind on this workstation's context; any name not matched earlier
    // gives the user window.
    std::unique_ptr<TMdiCEditWindow> makeWindow(const QString& kind);
    // Shows the window and waits until it is active, because the key clicks and focus checks only
    // reach a window that has focus.
    bool showActive(QWidget* w);
    // Types `key` into the key field and moves the focus on with Tab (the field's exit).
    void typeKeyAndLeave(TMdiCEditWindow* w, const QString& key);
    // Finds the kind's text field by the objectName in memberOf; it is null when the window has no
    // child of that name.
    QLineEdit* textEdit(TMdiCEditWindow* w, const QString& kind);
    // Appends one row through the given engine, so a test can write either as this workstation
    // (m_db->engine()) or as the other one (m_other); `cls` is only used for Luokka02.
    void addRow(TDbEng* db, const QString& kind, const QString& key, const QString& text,
                const QString& cls = kClass);
    // The stored text of the row `key`; nullopt when there is none.
    std::optional<QString> storedText(const QString& kind, const QString& key,
                                      const QString& cls = kClass);
    // Changes a row's text through the second workstation, so the window's loaded copy no longer
    // matches the stored row.
    void setTextElsewhere(const QString& kind, const QString& key, const QString& text);
    // Deletes a row through the second workstation; for Luokka02 it always looks the row up under
    // kClass.
    void deleteElsewhere(const QString& kind, const QString& key);
    // Adds a class row (table LUOKAT01), which Luokka02 rows and the class list of the contents
    // window refer to.
    void addClass(const QString& code, const QString& name);
    // Counts a table's rows through the second connection.
    qint64 rowCount(const QString& table);

    std::unique_ptr<TestDb> m_db;
    // Opened from the test database, so its writes and reads reach the same data as the window but
    // through a separate connection.
    std::unique_ptr<TDbEng> m_other; // a second workstation
    // Replaces the message box while alive; each request is appended to m_boxes and answered Ok.
    std::unique_ptr<ScopedMessageBoxHook> m_boxHook;
    // Replaces the yes/no question while alive; each question's lines go to m_questions and the
    // answer is m_answer.
    std::unique_ptr<ScopedConfirmHook> m_confirmHook;
    QList<MessageBoxRequest> m_boxes;
    QList<QStringList> m_questions;
    // What the confirm hook answers; tests set it to false to refuse a delete.
    bool m_answer = true;
};

void TstEditWindow::init()
{
    // A new database for every test, so rows added by one data row never show up in another.
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    // The second workstation must exist before any test runs; the QVERIFY stops init here if it
    // could not be opened.
    m_other = m_db->openSecond();
    QVERIFY(m_other);
    // Logged in as an administrator.
    m_db->context().login.loggedInUserId = "admin";
    m_db->context().login.admin = true;
    m_boxes.clear();
    m_questions.clear();
    m_answer = true;
    // The hooks are in place before any window is made, so no real dialog ever blocks the run;
    // every box is recorded instead and tests assert m_boxes is empty when no message is expected.
    m_boxHook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        m_boxes.append(r);
        return QMessageBox::Ok;
    });
    m_confirmHook = std::make_unique<ScopedConfirmHook>([this](const QStringList& lines) {
        m_questions.append(lines);
        return m_answer;
    });
    // Every test starts with class L1, which Luokka02 rows need and which the contents window
    // starts on; it is also why LUOKAT01 holds one more row than the tests themselves add.
    addClass(kClass, "Luokka yksi");
}

void TstEditWindow::cleanup()
{
    // The lookup hook is static, so it is cleared here; otherwise a test's lambda, which captures
    // locals by reference, would outlive the test.
    TLookUpDlg::SetShownHookForTests({});
    m_confirmHook.reset();
    m_boxHook.reset();
    // The second connection is closed before the test database it was opened from.
    m_other.reset();
    m_db.reset();
}

// Each window gets the test database's context, which is where init set the login and
// translatedAtCreation sets the language.
std::unique_ptr<TMdiCEditWindow> TstEditWindow::makeWindow(const QString& kind)
{
    AppContext& ctx = m_db->context();
    if (kind == "AsiRyNimi")
        return std::make_unique<TMdiCUpdAsiRyNimi>(ctx);
    if (kind == "Luokka01")
        return std::make_unique<TMdiCUpdLuokka01>(ctx);
    if (kind == "Luokka02")
        return std::make_unique<TMdiCUpdLuokka02>(ctx);
    if (kind == "PNro")
        return std::make_unique<TMdiCUpdPNro>(ctx);
    return std::make_unique<TMdiCUpdUsr>(ctx);
}

bool TstEditWindow::showActive(QWidget* w)
{
    w->show();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

void TstEditWindow::typeKeyAndLeave(TMdiCEditWindow* w, const QString& key)
{
    // Selecting all first makes the typed key replace what was there rather than append to it.
    QLineEdit* edit = w->keyEdit();
    edit->setFocus();
    edit->selectAll();
    // An empty key is typed as Delete on the selection, which empties the field.
    if (key.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, key);
    // Tab moves the focus out of the key field, which is what makes the window look the key up.
    QTest::keyClick(edit, Qt::Key_Tab);
}

QLineEdit* TstEditWindow::textEdit(TMdiCEditWindow* w, const QString& kind)
{
    return w->findChild<QLineEdit*>(memberOf(kind).textEdit);
}

void TstEditWindow::addRow(TDbEng* db, const QString& kind, const QString& key, const QString& text,
                           const QString& cls)
{
    // Each step goes by the member description: table, key field and text field all come from
    // memberOf(kind).
    const Member m = memberOf(kind);
    TTable t(db, m.table);
    t.Open();
    t.Append();
    t.FieldByName(m.keyField)->SetAsString(key);
    t.FieldByName(m.textField)->SetAsString(text);
    // The class table's Monivalinta field is set to false explicitly, so class rows are written
    // with a known value.
    if (kind == "Luokka01")
        t.FieldByName("Monivalinta")->SetAsBoolean(false);
    // A content row belongs to a class, so its class code is written along with its own key.
    if (kind == "Luokka02")
        t.FieldByName("Luokka01")->SetAsString(cls);
    // Post writes the row; Close releases the table before a window opens its own.
    t.Post();
    t.Close();
}

std::optional<QString> TstEditWindow::storedText(const QString& kind, const QString& key,
                                                 const QString& cls)
{
    const Member m = memberOf(kind);
    // Read through the second workstation, so the answer is what was stored, independent of the
    // window's own table.
    TTable t(m_other.get(), m.table);
    t.Open();
    // Content rows are keyed by class and code together, so the same code can exist under two
    // classes (classContentsFollowTheChosenClass relies on this); the others are keyed by code
    // alone.
    const bool found = kind == "Luokka02" ? t.FindKey({cls, key}) : t.FindKey({key});
    if (!found)
        return std::nullopt;
    // Gives the text field of the found row; an empty string is a stored text, unlike nullopt.
    return t.FieldByName(m.textField)->AsString();
}

void TstEditWindow::setTextElsewhere(const QString& kind, const QString& key, const QString& text)
{
    const Member m = memberOf(kind);
    TTable t(m_other.get(), m.table);
    t.Open();
    // The row must exist: a test that changes text elsewhere always made it first.
    QVERIFY(kind == "Luokka02" ? t.FindKey({kClass, key}) : t.FindKey({key}));
    t.Edit();
    t.FieldByName(m.textField)->SetAsString(text);
    t.Post();
}

void TstEditWindow::deleteElsewhere(const QString& kind, const QString& key)
{
    const Member m = memberOf(kind);
    TTable t(m_other.get(), m.table);
    t.Open();
    QVERIFY(kind == "Luokka02" ? t.FindKey({kClass, key}) : t.FindKey({key}));
    t.Delete();
}

void TstEditWindow::addClass(const QString& code, const QString& name)
{
    // Added through this workstation's engine, with Monivalinta false as addRow writes it.
    addRow(m_db->engine(), "Luokka01", code, name);
}

qint64 TstEditWindow::rowCount(const QString& table)
{
    TTable t(m_other.get(), table);
    t.Open();
    // RecordCount covers the whole table, so class rows counted for Luokka01 include L1 from init.
    return t.RecordCount();
}

// ---------------------------------------------------------------- the designed windows

void TstEditWindow::designedWindow_data()
{
    // One expected design per kind; it is copied into the QtTest columns so the failure report
    // names the kind.
    struct Row
    {
        const char* kind;
        const char* objectName;
        const char* caption;
        QSize size;
        int keyLength;
        int textLength;
        const char* hakuHint;
        const char* poistaHint;
        const char* lookupCaption;
    };
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<int>("textLength");
    QTest::addColumn<QString>("hakuHint");
    QTest::addColumn<QString>("poistaHint");
    QTest::addColumn<QString>("lookupCaption");
    const Row rows[] = {
        {.kind = "AsiRyNimi",
         .objectName = "MdiCUpdAsiRyNimi",
         .caption = "Asiakasryhmän päivitys",
         .size = {427, 154},
         .keyLength = 5,
         .textLength = 35,
         .hakuHint = "Käyttäjän etsintä.",
         .poistaHint = "Poista tuote.",
         .lookupCaption = "Asiakasryhmän nimi"},
        {.kind = "Luokka01",
         .objectName = "MdiCUpdLuokka01",
         .caption = "Luokkanimet",
         .size = {427, 179},
         .keyLength = 5,
         .textLength = 35,
         .hakuHint = "Käyttäjän etsintä.",
         .poistaHint = "Poista tuote.",
         .lookupCaption = "Ryhmänimet"},
        {.kind = "Luokka02",
         .objectName = "MdiCUpdLuokka02",
         .caption = "Luokkien sisältö",
         .size = {447, 198},
         .keyLength = 5,
         .textLength = 35,
         .hakuHint = "Käyttäjän etsintä.",
         .poistaHint = "Poista luokkien sisältö.",
         .lookupCaption = "Ryhmänimet"},
        {.kind = "PNro",
         .objectName = "MdiCUpdPNro",
         .caption = "Postinumeroiden päivitys",
         .size = {433, 150},
         .keyLength = 5,
         .textLength = 25,
         .hakuHint = "Tietueen haku.",
         .poistaHint = "Poista tuote.",
         .lookupCaption = "Postinumeron valinta"},
        {.kind = "Usr",
         .objectName = "MdiCUpdUsr",
         .caption = "Käyttäjän päivitys.",
         .size = {427, 267},
         .keyLength = 25,
         .textLength = 32,
         .hakuHint = "Käyttäjän etsintä.",
         .poistaHint = "Poista tuote.",
         .lookupCaption = "Käyttäjän haku."},
    };
    // The row names are the kinds, so a failing design check reports for example
    // "designedWindow(PNro)".
    for (const Row& r : rows)
        QTest::newRow(r.kind) << QString(r.kind) << QString(r.objectName) << QString(r.caption)
                              << r.size << r.keyLength << r.textLength << QString(r.hakuHint)
                              << QString(r.poistaHint) << QString(r.lookupCaption);
}

void TstEditWindow::designedWindow()
{
    QFETCH(QString, kind);
    QFETCH(QString, objectName);
    QFETCH(QString, caption);
    QFETCH(QSize, size);
    QFETCH(int, keyLength);
    QFETCH(int, textLength);
    QFETCH(QString, hakuHint);
    QFETCH(QString, poistaHint);
    QFETCH(QString, lookupCaption);

    // The window is never shown here: only the properties set at creation are compared.
    auto w = makeWindow(kind);
    QCOMPARE(w->objectName(), objectName);
    QCOMPARE(w->windowTitle(), caption);
    QCOMPARE(w->size(), size);
    QCOMPARE(w->keyEdit()->maxLength(), keyLength);
    QCOMPARE(textEdit(w.get(), kind)->maxLength(), textLength);

    // The five buttons come in this order on the speed panel, each 79×25; the ampersand marks the
    // keyboard accelerator.
    const QStringList captions = {"&Haku", "&Talleta", "&Uusi", "&Poista", "&Sulje"};
    const QList<QPushButton*> buttons = {w->BBtnHaku(), w->BBtnTalleta(), w->BBtnUusi(),
                                         w->BBtnPoista(), w->BBtnExit()};
    for (int i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons[i]->text(), captions[i]);
        QCOMPARE(buttons[i]->size(), QSize(79, 25));
        QCOMPARE(buttons[i]->parentWidget(), w->SpeedPanel());
    }
    // The hints of the Haku and Poista buttons differ between kinds, the Talleta hint is the same
    // for every kind.
    QCOMPARE(w->BBtnHaku()->statusTip(), hakuHint);
    QCOMPARE(w->BBtnPoista()->statusTip(), poistaHint);
    QCOMPARE(w->BBtnTalleta()->statusTip(), QString("Talleta."));
    // Both status texts start empty.
    QCOMPARE(w->StatusLine()->text(), QString());
    QCOMPARE(w->PanInfo()->text(), QString());
    // The lookup component carries its own dialog caption and radio group caption, which the
    // lookup dialog shows.
    QCOMPARE(w->LookUpHaku()->FormCaption(), lookupCaption);
    QCOMPARE(w->LookUpHaku()->RGCaption(), QString("Valinta"));
}

// ---------------------------------------------------------------- button states

void TstEditWindow::buttonStates_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("keyEnabled");
    QTest::addColumn<bool>("talleta");
    QTest::addColumn<bool>("poista");
    QTest::addColumn<QString>("defaultButton");
    // What the screen must show in one situation: whether the key field can be edited, whether
    // Talleta and Poista are enabled, and which button Return presses.
    struct Situation
    {
        const char* name;
        bool keyEnabled;
        bool talleta;
        bool poista;
        const char* defaultButton;
    };
    // Four situations per kind, 20 data rows in all.
    const Situation situations[] = {
        {.name = "after reset",
         .keyEnabled = true,
         .talleta = false,
         .poista = false,
         .defaultButton = "BBtnHaku"},
        // Default unchanged: still the one the new code made.
        {.name = "left the code field empty",
         .keyEnabled = true,
         .talleta = false,
         .poista = false,
         .defaultButton = "BBtnTalleta"},
        {.name = "typed a code that does not exist",
         .keyEnabled = true,
         .talleta = true,
         .poista = false,
         .defaultButton = "BBtnTalleta"},
        {.name = "loaded a stored record",
         .keyEnabled = false,
         .talleta = true,
         .poista = true,
         .defaultButton = "BBtnTalleta"},
    };
    // Row names read like "PNro: loaded a stored record".
    for (const QString& kind : kKinds) {
        for (const Situation& s : situations) {
            QTest::addRow("%s: %s", qPrintable(kind), s.name)
                << kind << QString(s.name) << s.keyEnabled << s.talleta << s.poista
                << QString(s.defaultButton);
        }
    }
}

void TstEditWindow::buttonStates()
{
    QFETCH(QString, kind);
    QFETCH(QString, situation);
    QFETCH(bool, keyEnabled);
    QFETCH(bool, talleta);
    QFETCH(bool, poista);
    QFETCH(QString, defaultButton);

    // A1 exists in every situation so that "loaded a stored record" can find it; N1 never exists.
    addRow(m_db->engine(), kind, "A1", "Eka");
    auto w = makeWindow(kind);
    QVERIFY(showActive(w.get()));

    // First typing N1 makes Talleta the default, then clearing the key disables Talleta but leaves
    // the default where it was.
    if (situation == "left the code field empty") {
        typeKeyAndLeave(w.get(), "N1");
        typeKeyAndLeave(w.get(), "");
    } else if (situation == "typed a code that does not exist") {
        typeKeyAndLeave(w.get(), "N1");
        // A code that is not stored stays in the key field; the screen is ready for a new row
        // rather than reset.
        QCOMPARE(w->keyEdit()->text(), QString("N1"));
    } else if (situation == "loaded a stored record") {
        // Loading locks the key field and moves the focus to the text field, ready for editing.
        typeKeyAndLeave(w.get(), "A1");
        QCOMPARE(textEdit(w.get(), kind)->text(), QString("Eka"));
        QVERIFY(w->RecordLoaded());
        QCOMPARE(QApplication::focusWidget(), textEdit(w.get(), kind));
    } else {
        // The else branch is "after reset": the window as created, with nothing typed.
        QVERIFY(w->keyEdit()->text().isEmpty());
    }
    QCOMPARE(w->keyEdit()->isEnabled(), keyEnabled);
    QCOMPARE(w->BBtnTalleta()->isEnabled(), talleta);
    QCOMPARE(w->BBtnPoista()->isEnabled(), poista);
    QVERIFY(w->defaultButton());
    QCOMPARE(w->defaultButton()->objectName(), defaultButton);
    // No situation should raise any message box.
    QVERIFY(m_boxes.isEmpty());

    // Uusi always goes back to the empty screen.
    QTest::mouseClick(w->BBtnUusi(), Qt::LeftButton);
    // After Uusi the window is back to the "after reset" state, whatever situation came before:
    // key editable and empty, no text, Talleta and Poista off, Haku default.
    QVERIFY(w->keyEdit()->isEnabled());
    QVERIFY(w->keyEdit()->text().isEmpty());
    QVERIFY(textEdit(w.get(), kind)->text().isEmpty());
    QVERIFY(!w->BBtnTalleta()->isEnabled());
    QVERIFY(!w->BBtnPoista()->isEnabled());
    QCOMPARE(w->defaultButton(), w->BBtnHaku());
    QVERIFY(!w->RecordLoaded());
    QVERIFY(w->CurrentKey().isEmpty());
}

// ---------------------------------------------------------------- keyboard

void TstEditWindow::enterPressesDefaultButton_data()
{
    // Only the kind column; several other tests reuse this data function for the same five rows.
    QTest::addColumn<QString>("kind");
    for (const QString& kind : kKinds)
        QTest::newRow(qPrintable(kind)) << kind;
}

// After the reset Return runs Haku (the lookup opens); after a load it runs Talleta.
void TstEditWindow::enterPressesDefaultButton()
{
    QFETCH(QString, kind);
    addRow(m_db->engine(), kind, "A1", "Eka");
    auto w = makeWindow(kind);
    QVERIFY(showActive(w.get()));

    // Counts how often the lookup opens; the hook rejects the dialog so the test is not blocked by
    // it.
    int lookups = 0;
    TLookUpDlg::SetShownHookForTests([&lookups](TFHaku* dlg) {
        ++lookups;
        dlg->reject();
    });
    w->keyEdit()->setFocus();
    // With Haku as the default after reset, Return in the empty key field opens the lookup instead
    // of looking up a key.
    QTest::keyClick(w->keyEdit(), Qt::Key_Return);
    QCOMPARE(lookups, 1);
    QVERIFY(!w->RecordLoaded());
    // The dialog took the activation, so the window is activated again before typing.
    QVERIFY(showActive(w.get())); // back from the dialog

    typeKeyAndLeave(w.get(), "A1");
    QVERIFY(w->RecordLoaded());
    QLineEdit* text = textEdit(w.get(), kind);
    text->selectAll();
    QTest::keyClicks(text, "Muutettu");
    // Enter on the keypad presses Talleta now that it is the default; the lookup count stays 1,
    // proving Haku was not pressed.
    QTest::keyClick(text, Qt::Key_Enter);
    QCOMPARE(lookups, 1);
    // After the save the window resets: nothing loaded, key field empty and focused, ready for the
    // next code.
    QCOMPARE(storedText(kind, "A1"), std::optional<QString>("Muutettu"));
    QVERIFY(!w->RecordLoaded());
    QVERIFY(w->keyEdit()->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), w->keyEdit());
    QVERIFY(m_boxes.isEmpty());
}

// ---------------------------------------------------------------- loading

void TstEditWindow::lookupLoadsPickedRow_data()
{
    // Same five kinds as enterPressesDefaultButton.
    enterPressesDefaultButton_data();
}

void TstEditWindow::lookupLoadsPickedRow()
{
    QFETCH(QString, kind);
    // Three rows so that the pick of the middle one, B2, is not the first or last row of the grid.
    addRow(m_db->engine(), kind, "A1", "Eka");
    addRow(m_db->engine(), kind, "B2", "Toka");
    addRow(m_db->engine(), kind, "C3", "Kolmas");
    auto w = makeWindow(kind);

    // The hook runs while the dialog is shown: it finds the row whose first column is B2, makes it
    // current and chooses it, as a user would.
    TLookUpDlg::SetShownHookForTests([](TFHaku* dlg) {
        QTableView* grid = dlg->DBLookUp();
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            if (grid->model()->index(r, 0).data().toString() == "B2")
                grid->setCurrentIndex(grid->model()->index(r, 0));
        }
        // Choosing closes the dialog with the current row, which the window then loads.
        dlg->ChooseCurrent();
    });
    QTest::mouseClick(w->BBtnHaku(), Qt::LeftButton);
    // A picked row loads like a typed key: key locked, text filled, Talleta the default.
    QVERIFY(w->RecordLoaded());
    QCOMPARE(w->CurrentKey(), QString("B2"));
    QCOMPARE(w->keyEdit()->text(), QString("B2"));
    QCOMPARE(textEdit(w.get(), kind)->text(), QString("Toka"));
    QVERIFY(!w->keyEdit()->isEnabled());
    QCOMPARE(w->defaultButton(), w->BBtnTalleta());

    // A lookup closed without a pick leaves the screen as it was.
    TLookUpDlg::SetShownHookForTests([](TFHaku* dlg) { dlg->reject(); });
    // Uusi first clears the loaded B2 so that an unchanged screen can be told from a load.
    QTest::mouseClick(w->BBtnUusi(), Qt::LeftButton);
    QTest::mouseClick(w->BBtnHaku(), Qt::LeftButton);
    QVERIFY(!w->RecordLoaded());
    QVERIFY(w->keyEdit()->text().isEmpty());
}

// ---------------------------------------------------------------- saving

void TstEditWindow::saveInsertsAndEdits_data()
{
    enterPressesDefaultButton_data();
}

void TstEditWindow::saveInsertsAndEdits()
{
    QFETCH(QString, kind);
    // No rows are added: the first save must insert.
    auto w = makeWindow(kind);
    QVERIFY(showActive(w.get()));
    QLineEdit* text = textEdit(w.get(), kind);

    // A new code.
    typeKeyAndLeave(w.get(), "N1");
    QVERIFY(!w->RecordLoaded());
    text->setText("Uusi rivi");
    // Only windows with a ChkBoxMV checkbox run these steps; findChild gives null on the others.
    if (auto* mv = w->findChild<QCheckBox*>("ChkBoxMV"))
        mv->setChecked(true);
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    QVERIFY(m_boxes.isEmpty());
    // The save writes N1 and then resets the screen, so Talleta goes back to disabled.
    QCOMPARE(storedText(kind, "N1"), std::optional<QString>("Uusi rivi"));
    QVERIFY(w->keyEdit()->text().isEmpty());
    QVERIFY(!w->BBtnTalleta()->isEnabled());

    // Loaded and changed.
    typeKeyAndLeave(w.get(), "N1");
    QVERIFY(w->RecordLoaded());
    QCOMPARE(text->text(), QString("Uusi rivi"));
    if (auto* mv = w->findChild<QCheckBox*>("ChkBoxMV")) {
        QVERIFY(mv->isChecked());
        mv->setChecked(false);
    }
    text->setText("Muutettu");
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(storedText(kind, "N1"), std::optional<QString>("Muutettu"));

    // Loaded and saved without a change: no conflict with itself.
    typeKeyAndLeave(w.get(), "N1");
    QVERIFY(w->RecordLoaded());
    if (auto* mv = w->findChild<QCheckBox*>("ChkBoxMV"))
        QVERIFY(!mv->isChecked());
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(!w->RecordLoaded());
    QCOMPARE(storedText(kind, "N1"), std::optional<QString>("Muutettu"));
    // Only N1 was written; the class table also holds L1 from init, so Luokka01 expects 2 rows and
    // the others 1.
    QCOMPARE(rowCount(memberOf(kind).table), qint64(kind == "Luokka01" ? 2 : 1));
}

void TstEditWindow::saveRefusedWhenChangedElsewhere_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("createdElsewhere");
    // Two rows per kind, ten in all: the stored text was changed by the other workstation, or the
    // code did not exist at lookup but was inserted elsewhere before the save.
    for (const QString& kind : kKinds) {
        QTest::addRow("%s: description changed", qPrintable(kind)) << kind << false;
        QTest::addRow("%s: code created after the lookup", qPrintable(kind)) << kind << true;
    }
}

// The other workstation's row stays; this window keeps what the user typed.
void TstEditWindow::saveRefusedWhenChangedElsewhere()
{
    QFETCH(QString, kind);
    QFETCH(bool, createdElsewhere);
    // In the "created after the lookup" case A1 does not exist when the key is typed, so the
    // window starts an insert.
    if (!createdElsewhere)
        addRow(m_db->engine(), kind, "A1", "Eka");
    auto w = makeWindow(kind);
    QVERIFY(showActive(w.get()));

    typeKeyAndLeave(w.get(), "A1");
    // Only the existing row loads; the other case is an insert screen for A1.
    QCOMPARE(w->RecordLoaded(), !createdElsewhere);
    // The second workstation writes between the window's lookup and its save.
    if (createdElsewhere)
        addRow(m_other.get(), kind, "A1", "Muualta");
    else
        setTextElsewhere(kind, "A1", "Muualta");

    QLineEdit* text = textEdit(w.get(), kind);
    text->setText("Oma");
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);

    // Exactly one information box with just Ok, whose text is checked word for word.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QString("Tietuetta päivitetty muualta!"));
    QCOMPARE(m_boxes[0].icon, QMessageBox::Information);
    QCOMPARE(m_boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The other workstation's text stays stored, while the window keeps the user's "Oma" and its
    // key, with Talleta still enabled.
    QCOMPARE(storedText(kind, "A1"), std::optional<QString>("Muualta"));
    QCOMPARE(w->keyEdit()->text(), QString("A1"));
    QCOMPARE(text->text(), QString("Oma"));
    QCOMPARE(w->RecordLoaded(), !createdElsewhere);
    QVERIFY(w->BBtnTalleta()->isEnabled());
    // The table is usable again: a new screen loads the other workstation's row.
    QTest::mouseClick(w->BBtnUusi(), Qt::LeftButton);
    typeKeyAndLeave(w.get(), "A1");
    QCOMPARE(text->text(), QString("Muualta"));
}

void TstEditWindow::saveOfRowDeletedElsewhereInsertsItAgain_data()
{
    enterPressesDefaultButton_data();
}

void TstEditWindow::saveOfRowDeletedElsewhereInsertsItAgain()
{
    QFETCH(QString, kind);
    addRow(m_db->engine(), kind, "A1", "Eka");
    auto w = makeWindow(kind);
    QVERIFY(showActive(w.get()));
    // Loaded first, then deleted by the other workstation, so the stored row is gone while the
    // window still holds it.
    typeKeyAndLeave(w.get(), "A1");
    QVERIFY(w->RecordLoaded());
    deleteElsewhere(kind, "A1");
    QCOMPARE(storedText(kind, "A1"), std::nullopt);

    textEdit(w.get(), kind)->setText("Takaisin");
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    // A save of a row deleted elsewhere raises no message: the row is written again and the screen
    // resets.
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(storedText(kind, "A1"), std::optional<QString>("Takaisin"));
    QVERIFY(!w->RecordLoaded());
}

// ---------------------------------------------------------------- deleting

void TstEditWindow::deleteAsksFirst_data()
{
    // The exact lines of the confirmation per kind; the spacing before the question mark is part
    // of each expected text and differs between kinds.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("question");
    QTest::newRow("AsiRyNimi") << "AsiRyNimi"
                               << QStringList{"Poistetaanko asiakasryhmä", "A1 / Eka?"};
    QTest::newRow("Luokka01") << "Luokka01"
                              << QStringList{"Poistetaanko asiakasluokitus", "A1 / Eka ?"};
    QTest::newRow("Luokka02") << "Luokka02"
                              << QStringList{"Poistetaanko luokan sisältö", "A1 / Eka?"};
    QTest::newRow("PNro") << "PNro" << QStringList{"Poistetaanko postinumero", "A1 / Eka ?"};
    QTest::newRow("Usr") << "Usr" << QStringList{"Poistetaanko käyttäjä", "A1 / Eka ?"};
}

void TstEditWindow::deleteAsksFirst()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, question);
    // Two rows, so the test can show that a confirmed delete removes only the loaded row.
    addRow(m_db->engine(), kind, "A1", "Eka");
    addRow(m_db->engine(), kind, "B2", "Toka");
    auto w = makeWindow(kind);
    QVERIFY(showActive(w.get()));
    typeKeyAndLeave(w.get(), "A1");

    // A refused question changes nothing: the row stays stored and the window keeps it loaded.
    m_answer = false;
    QTest::mouseClick(w->BBtnPoista(), Qt::LeftButton);
    QCOMPARE(m_questions.size(), 1);
    QCOMPARE(m_questions[0], question);
    QVERIFY(storedText(kind, "A1"));
    QVERIFY(w->RecordLoaded());

    // The same click again, now answered yes: the question is asked a second time, A1 goes, B2
    // stays, and the screen resets to an empty key field with the focus.
    m_answer = true;
    QTest::mouseClick(w->BBtnPoista(), Qt::LeftButton);
    QCOMPARE(m_questions.size(), 2);
    QCOMPARE(storedText(kind, "A1"), std::nullopt);
    QCOMPARE(storedText(kind, "B2"), std::optional<QString>("Toka"));
    QVERIFY(!w->RecordLoaded());
    QVERIFY(w->keyEdit()->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), w->keyEdit());
    QVERIFY(m_boxes.isEmpty());
}

void TstEditWindow::deleteOfRowGoneElsewhere_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("screenKept");
    // Only the postal code window resets after the delete; for the other four kinds screenKept is
    // true.
    for (const QString& kind : kKinds)
        QTest::newRow(qPrintable(kind)) << kind << (kind != "PNro");
}

// Nothing to delete, no error; the postal code window resets its screen all the same.
void TstEditWindow::deleteOfRowGoneElsewhere()
{
    QFETCH(QString, kind);
    QFETCH(bool, screenKept);
    addRow(m_db->engine(), kind, "A1", "Eka");
    addRow(m_db->engine(), kind, "B2", "Toka");
    auto w = makeWindow(kind);
    QVERIFY(showActive(w.get()));
    typeKeyAndLeave(w.get(), "A1");
    // Loaded, then deleted by the other workstation, before Poista is pressed.
    deleteElsewhere(kind, "A1");

    // The question is still asked once; after a yes there is nothing to delete and no error box
    // shows.
    QTest::mouseClick(w->BBtnPoista(), Qt::LeftButton);
    QCOMPARE(m_questions.size(), 1);
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(storedText(kind, "B2"), std::optional<QString>("Toka"));
    QCOMPARE(w->RecordLoaded(), screenKept);
    // With the screen kept the key field still shows A1; the postal code window empties it.
    QCOMPARE(w->keyEdit()->text(), screenKept ? QString("A1") : QString());
}

// ---------------------------------------------------------------- member details

void TstEditWindow::classWithContentsIsNotDeleted()
{
    // K1 gets three content rows and K2 one, so the count in the refusal shows that only the
    // loaded class's contents are counted.
    addClass("K1", "Harrastus");
    addClass("K2", "Muu");
    for (const char* code : {"A", "B", "C"})
        addRow(m_db->engine(), "Luokka02", code, "Sisältö", "K1");
    addRow(m_db->engine(), "Luokka02", "D", "Sisältö", "K2");
    auto w = makeWindow("Luokka01");
    QVERIFY(showActive(w.get()));
    typeKeyAndLeave(w.get(), "K1");
    QVERIFY(w->RecordLoaded());

    // The shown lines are a refusal rather than a question: whatever the hook answers, nothing is
    // deleted.
    m_answer = true; // the answer does not matter
    QTest::mouseClick(w->BBtnPoista(), Qt::LeftButton);
    QCOMPARE(m_questions.size(), 1);
    // Three lines, the second carrying the number of K1's contents, (3); the last names the class
    // as code / name.
    QCOMPARE(m_questions[0],
             (QStringList{"Asiakasluokituksen poisto ei onnistu,",
                          "koska sisältöä ei ole poistettu (3).", "K1 / Harrastus"}));
    QCOMPARE(storedText("Luokka01", "K1"), std::optional<QString>("Harrastus"));
    // All four content rows remain, and the class stays loaded.
    QCOMPARE(rowCount("LUOKAT02"), qint64(4));
    QVERIFY(w->RecordLoaded());
    QVERIFY(m_boxes.isEmpty());
}

void TstEditWindow::classContentsFollowTheChosenClass()
{
    // A second class with the same content code A1 under both classes, one row per class.
    addClass("L2", "Luokka kaksi");
    addRow(m_db->engine(), "Luokka02", "A1", "Yhden eka", "L1");
    addRow(m_db->engine(), "Luokka02", "A1", "Kahden eka", "L2");
    auto window = makeWindow("Luokka02");
    // The kind "Luokka02" always makes a TMdiCUpdLuokka02, so the cast gives the class list
    // accessors.
    auto* w = static_cast<TMdiCUpdLuokka02*>(window.get());
    QVERIFY(showActive(w));

    QComboBox* list = w->CmbBoxLuokka01();
    // The list shows class names in stored order, L1 from init first, and starts on the first
    // class.
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->itemText(0), QString("Luokka yksi"));
    QCOMPARE(list->itemText(1), QString("Luokka kaksi"));
    QCOMPARE(list->currentIndex(), 0);
    // Luokka01Kod maps a list index to its class code; an index past the end, or -1, gives an
    // empty code.
    QCOMPARE(w->Luokka01Kod(1), QString("L2"));
    QCOMPARE(w->Luokka01Kod(2), QString());
    QCOMPARE(w->Luokka01Kod(-1), QString());

    // With the first class chosen, A1 loads L1's row.
    typeKeyAndLeave(w, "A1");
    QCOMPARE(w->EdtSelite()->text(), QString("Yhden eka"));

    // Another class resets the screen.
    list->setFocus();
    // Changing the class resets the screen and puts the focus back in the key field.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentIndex(), 1);
    QVERIFY(!w->RecordLoaded());
    QVERIFY(w->keyEdit()->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), w->keyEdit());

    // The same key now loads the second class's row; the save changes only that row, L1's A1 stays
    // as it was.
    typeKeyAndLeave(w, "A1");
    QCOMPARE(w->EdtSelite()->text(), QString("Kahden eka"));
    w->EdtSelite()->setText("Kahden muutettu");
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    QCOMPARE(storedText("Luokka02", "A1", "L2"), std::optional<QString>("Kahden muutettu"));
    QCOMPARE(storedText("Luokka02", "A1", "L1"), std::optional<QString>("Yhden eka"));

    // A new content goes under the chosen class.
    typeKeyAndLeave(w, "B1");
    w->EdtSelite()->setText("Uusi");
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    QCOMPARE(storedText("Luokka02", "B1", "L2"), std::optional<QString>("Uusi"));
    QCOMPARE(storedText("Luokka02", "B1", "L1"), std::nullopt);
    QVERIFY(m_boxes.isEmpty());
}

void TstEditWindow::classContentsLookupListsTheChosenClass()
{
    addClass("L2", "Luokka kaksi");
    addRow(m_db->engine(), "Luokka02", "A1", "Yhden", "L1");
    addRow(m_db->engine(), "Luokka02", "B1", "Kahden B", "L2");
    addRow(m_db->engine(), "Luokka02", "C1", "Kahden C", "L2");
    auto window = makeWindow("Luokka02");
    auto* w = static_cast<TMdiCUpdLuokka02*>(window.get());
    // The second class, L2, is chosen before Haku, with no window shown.
    w->CmbBoxLuokka01()->setCurrentIndex(1);

    QStringList listed;
    bool searchShown = true;
    // The hook records every code in the grid's first column and whether the search panel is
    // visible, then picks the second row.
    TLookUpDlg::SetShownHookForTests([&](TFHaku* dlg) {
        QAbstractItemModel* m = dlg->DBLookUp()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            listed << m->index(r, 0).data().toString();
        searchShown = dlg->PanelHaku()->isVisible();
        dlg->DBLookUp()->setCurrentIndex(m->index(1, 0));
        dlg->ChooseCurrent();
    });
    QTest::mouseClick(w->BBtnHaku(), Qt::LeftButton);
    // Only L2's contents are listed, A1 of L1 is not; the search panel is hidden, and the second
    // row, C1, is loaded.
    QCOMPARE(listed, (QStringList{"B1", "C1"}));
    QVERIFY(!searchShown);
    QVERIFY(w->RecordLoaded());
    QCOMPARE(w->EdtSelite()->text(), QString("Kahden C"));
}

// Without classes the list is empty; the required class code makes the data store refuse the
// save, which the general error report shows. Nothing is written, the screen stays.
void TstEditWindow::emptyClassListSavesNothing()
{
    // Deletes L1, the only class, so the contents window finds no classes at all.
    TTable classes(m_db->engine(), "LUOKAT01");
    classes.Open();
    QVERIFY(classes.FindKey({kClass}));
    classes.Delete();
    classes.Close();

    auto window = makeWindow("Luokka02");
    auto* w = static_cast<TMdiCUpdLuokka02*>(window.get());
    QVERIFY(showActive(w));
    // The list is empty and has no current item, so there is no class code for the save.
    QCOMPARE(w->CmbBoxLuokka01()->count(), 0);
    QCOMPARE(w->CmbBoxLuokka01()->currentIndex(), -1);

    typeKeyAndLeave(w, "A1");
    w->EdtSelite()->setText("Ilman luokkaa");
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    // One box, produced by the data store's refusal; its text names the Luokka01 field, and
    // nothing is written to LUOKAT02.
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY(m_boxes[0].text.contains("Luokka01"));
    QCOMPARE(rowCount("LUOKAT02"), qint64(0));
    // The screen keeps what was typed.
    QCOMPARE(w->EdtSelite()->text(), QString("Ilman luokkaa"));

    // The table is out of its insert state: a later search works.
    m_boxes.clear();
    typeKeyAndLeave(w, "A2");
    QVERIFY(m_boxes.isEmpty());
}

void TstEditWindow::postalLookupOrderedByPostOffice()
{
    // Codes and post offices are in different orders, and "tammela" is lowercase, so the listing
    // order shows both the chosen order and whether case counts.
    addRow(m_db->engine(), "PNro", "00100", "Turku");
    addRow(m_db->engine(), "PNro", "20100", "Helsinki");
    addRow(m_db->engine(), "PNro", "33100", "Tampere");
    addRow(m_db->engine(), "PNro", "33200", "tammela");
    auto w = makeWindow("PNro");

    QStringList opened;
    QStringList searched;
    int order = -1;
    // Inside the dialog: reads the order radio group, lists column 1 (post offices), types "tam"
    // in the search field, lists column 0 (codes) of what remains, then picks the first row.
    TLookUpDlg::SetShownHookForTests([&](TFHaku* dlg) {
        QAbstractItemModel* m = dlg->DBLookUp()->model();
        // ItemIndex 1 is the second order of RGNameList, "&Toimipaikka", so the lookup opens
        // ordered by post office.
        order = dlg->RGOrder()->ItemIndex();
        for (int r = 0; r < m->rowCount(); ++r)
            opened << m->index(r, 1).data().toString();
        QTest::keyClicks(dlg->EdtHaku(), "tam");
        for (int r = 0; r < m->rowCount(); ++r)
            searched << m->index(r, 0).data().toString();
        dlg->DBLookUp()->setCurrentIndex(m->index(0, 0));
        dlg->ChooseCurrent();
    });
    QTest::mouseClick(w->BBtnHaku(), Qt::LeftButton);
    QCOMPARE(order, 1);
    QCOMPARE(w->LookUpHaku()->RGNameList(), (QStringList{"&Numero", "&Toimipaikka"}));
    // Typed search ignores case, and so does the order.
    QCOMPARE(opened, (QStringList{"Helsinki", "tammela", "Tampere", "Turku"}));
    // "tam" matches tammela and Tampere whatever the case, in the same case-blind order: 33200
    // before 33100.
    QCOMPARE(searched, (QStringList{"33200", "33100"}));
    QVERIFY(w->RecordLoaded());
    // The first of the filtered rows, 33200, is loaded, with its post office in the text field.
    QCOMPARE(w->keyEdit()->text(), QString("33200"));
    QCOMPARE(textEdit(w.get(), "PNro")->text(), QString("tammela"));
    QVERIFY(textEdit(w.get(), "PNro")->isEnabled());
}

// ---------------------------------------------------------------- translation

void TstEditWindow::translatedAtCreation_data()
{
    enterPressesDefaultButton_data();
}

void TstEditWindow::translatedAtCreation()
{
    QFETCH(QString, kind);
    // The object name comes from a window made before any translation exists or the language is
    // set; it prefixes every translation key below.
    const QString window = makeWindow(kind)->objectName();
    addRow(m_db->engine(), kind, "A1", "Eka");

    // Adds one Swedish translation row: language, application, key and text, marked in use and
    // translated.
    const auto addText = [this](const QString& key, const QString& text) {
        TTable t(m_db->engine(), "KAANNOS");
        t.Open();
        t.Append();
        t.FieldByName("LGKieli")->SetAsString("SWE");
        t.FieldByName("LGSovellus")->SetAsString("Rimelko");
        t.FieldByName("LGAvain")->SetAsString(key);
        t.FieldByName("LGTeksti")->SetAsString(text);
        t.FieldByName("LGKaytossa")->SetAsBoolean(true);
        t.FieldByName("LGKaannetty")->SetAsInteger(1);
        t.Post();
    };
    // Keys are window.member.property: the title, a button caption, a button hint, the lookup
    // caption; Gen.C01 is a message without window prefix.
    addText(window + ".Title", "Svensk titel");
    addText(window + ".BBtnHaku.Caption", "&Sök");
    // The hint text starts with '|'; only the part after it becomes the status tip, "Spara.".
    addText(window + ".BBtnTalleta.Hint", "|Spara.");
    addText(window + ".LookUpHaku.FormCaption", "Sök post");
    addText("Gen.C01", "Posten ändrad på annat håll!");
    // The language is set only after the rows exist and before the second window is made, because
    // the texts are translated when a window is created.
    m_db->context().settings.language = "SWE";

    auto w = makeWindow(kind);
    QCOMPARE(w->windowTitle(), QString("Svensk titel"));
    QCOMPARE(w->BBtnHaku()->text(), QString("&Sök"));
    QCOMPARE(w->BBtnTalleta()->statusTip(), QString("Spara."));
    QCOMPARE(w->LookUpHaku()->FormCaption(), QString("Sök post"));
    // Uusi has no translation and keeps its own text.
    QCOMPARE(w->BBtnUusi()->text(), QString("&Uusi"));

    // The texts without a translation were collected.
    TTable t(m_db->engine(), "KAANNOS");
    t.Open();
    QVERIFY(t.FindKey({"SWE", "Rimelko", window + ".BBtnUusi.Caption"}));
    QCOMPARE(t.FieldByName("LGTeksti")->AsString(), QString("&Uusi"));
    // The text field's hint was collected too, under the member name from memberOf.
    QVERIFY(t.FindKey({"SWE", "Rimelko", window + "." + memberOf(kind).textEdit + ".Hint"}));
    t.Close();

    // Messages too.
    QVERIFY(showActive(w.get()));
    // A change elsewhere makes the save show the message keyed Gen.C01, which arrives in Swedish.
    typeKeyAndLeave(w.get(), "A1");
    setTextElsewhere(kind, "A1", "Muualta");
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QString("Posten ändrad på annat håll!"));
}

// QTEST_MAIN creates the application object that the windows, focus checks and key clicks need,
// then runs every private slot in declaration order.
QTEST_MAIN(TstEditWindow)
#include "tst_editwindow.moc"
