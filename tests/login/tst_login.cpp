/*
 * Tests the login dialog TformPasswd and ShowLoginDialog against a fresh test database for each
 * test function. The dialog takes a header, a proposed user id, a language and the database
 * engine; its controls are found by object name and checked against the designed texts, focus and
 * lengths. The answers are driven through ScopedLoginDialogHook, whose lambda takes the place of
 * running the dialog and returns the dialog's result, or through the dialog's own modal loop with
 * a timer. The last two tests check the Finnish texts without the KAANNOS table and Swedish texts
 * taken from KAANNOS rows.
 */
#include "login/login.h"

#include "components/qorlocalize.h"
#include "db/field.h"
#include "db/table.h"
#include "testdb.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Finds a child by object name; the result is null when no child of that type has the name.
template <typename T> T* child(QWidget& dialog, const char* name)
{
    return dialog.findChild<T*>(QString::fromLatin1(name));
}

// What the user does in the dialog.
enum class Action
{
    ClickOk,
    ReturnInPassword,
    ClickCancel,
    Escape
};

} // namespace

// Lets Action be stored in a QTest data column.
Q_DECLARE_METATYPE(Action)

class TestLogin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlsAsDesigned();
    void passwordHasFocus();
    void inputCut();
    void answers_data();
    void answers();
    void modalDialogAnswersWithoutHook();
    void finnishNeedsNoTable();
    void translated();

private:
    void addTranslation(const QString& key, const QString& text, bool inUse = true);
    QString translation(const QString& key);

    std::unique_ptr<TestDb> m_db;
};

void TestLogin::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
}

void TestLogin::cleanup()
{
    m_db.reset();
}

// Adds a SWE row for a key of this program; inUse goes into LGKaytossa, and translated() relies on
// a row with false being passed over.
void TestLogin::addTranslation(const QString& key, const QString& text, bool inUse)
{
    TTable t(m_db->engine(), u"KAANNOS"_s);
    t.Open();
    t.Append();
    t.FieldByName(u"LGKieli"_s)->SetAsString(u"SWE"_s);
    t.FieldByName(u"LGSovellus"_s)->SetAsString(u"Rimelko"_s);
    t.FieldByName(u"LGAvain"_s)->SetAsString(key);
    t.FieldByName(u"LGTeksti"_s)->SetAsString(text);
    t.FieldByName(u"LGKaytossa"_s)->SetAsBoolean(inUse);
    t.FieldByName(u"LGKaannetty"_s)->SetAsInteger(1);
    t.Post();
    t.Close();
}

// The stored text of a SWE key; null when there is no row.
QString TestLogin::translation(const QString& key)
{
    // With this index FindKey takes the language, the program and the key in that order.
    TTable t(m_db->engine(), u"KAANNOS"_s);
    t.SetIndexFieldNames(u"LGKieli;LGSovellus;LGAvain"_s);
    t.Open();
    // Stays null when no row is found, which lets translated() tell a missing row from an empty
    // text.
    QString text;
    if (t.FindKey({u"SWE"_s, u"Rimelko"_s, key}))
        text = t.FieldByName(u"LGTeksti"_s)->AsString();
    t.Close();
    return text;
}

void TestLogin::controlsAsDesigned()
{
    TformPasswd dialog(u"Tietokanta : RIMELKO"_s, u"matti"_s, u"FIN"_s, m_db->engine());
    QCOMPARE(dialog.objectName(), u"formPasswd"_s);
    QCOMPARE(dialog.windowTitle(), u"Login"_s);
    QVERIFY(dialog.isModal());
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize()); // fixed border
    QCOMPARE(child<QLabel>(dialog, "PanHeader")->text(), u"Tietokanta : RIMELKO"_s);
    QCOMPARE(child<QLabel>(dialog, "Label3")->text(), u"&Käyttäjätunnus"_s);
    QCOMPARE(child<QLabel>(dialog, "Label3")->buddy(), child<QLineEdit>(dialog, "EDUser"));
    QCOMPARE(child<QLineEdit>(dialog, "EDUser")->text(), u"matti"_s);
    QCOMPARE(child<QLabel>(dialog, "Label2")->text(), u"&Salasana"_s);
    QCOMPARE(child<QLabel>(dialog, "Label2")->buddy(), child<QLineEdit>(dialog, "EDPasswd"));
    auto* password = child<QLineEdit>(dialog, "EDPasswd");
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QVERIFY(password->text().isEmpty());
    QCOMPARE(child<QPushButton>(dialog, "BTNOk")->text(), u"Hyväksy"_s);
    QCOMPARE(child<QPushButton>(dialog, "BTNCancel")->text(), u"Keskeytä"_s);
    QCOMPARE(dialog.qorLo()->objectName(), u"QorLo"_s);
    QCOMPARE(dialog.qorLo()->TableName(), u"KAANNOS"_s);
    QCOMPARE(dialog.qorLo()->Sovellus(), u"Rimelko"_s);
}

void TestLogin::passwordHasFocus()
{
    TformPasswd dialog(u"Tietokanta : RIMELKO"_s, u"matti"_s, u"FIN"_s, m_db->engine());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Focus may arrive only after the window becomes active, so the comparison is retried.
    QTRY_COMPARE(QApplication::focusWidget(), child<QLineEdit>(dialog, "EDPasswd"));
    // Typing goes straight into the password, shown masked.
    QTest::keyClicks(QApplication::focusWidget(), u"abc"_s);
    QCOMPARE(dialog.password(), u"abc"_s);
    // The password shows masked, so the typed text must not appear in displayText.
    QVERIFY(!child<QLineEdit>(dialog, "EDPasswd")->displayText().contains(u"abc"_s));
}

void TestLogin::inputCut()
{
    // A 60-character header is cut to 50 and a 40-character user id to 30 when the dialog is made.
    TformPasswd dialog(QString(60, u'h'), QString(40, u'u'), u"FIN"_s, m_db->engine());
    QCOMPARE(dialog.header(), QString(50, u'h'));
    QCOMPARE(dialog.userId(), QString(30, u'u'));
    // Typing stops at 30 characters as well.
    auto* user = child<QLineEdit>(dialog, "EDUser");
    user->clear();
    QTest::keyClicks(user, QString(35, u'v'));
    QCOMPARE(dialog.userId(), QString(30, u'v'));
}

void TestLogin::answers_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("Hyväksy") << Action::ClickOk << true;
    QTest::newRow("Return in the password") << Action::ReturnInPassword << true;
    QTest::newRow("Keskeytä") << Action::ClickCancel << false;
    QTest::newRow("Escape") << Action::Escape << false;
}

void TestLogin::answers()
{
    QFETCH(Action, action);
    QFETCH(bool, accepted);
    QString proposed;
    // Runs in place of the dialog's own exec: shows it, types, answers, and returns -1 while the
    // dialog is still visible, so an action that failed to close it cannot pass as an answer.
    ScopedLoginDialogHook hook([&](TformPasswd& dialog) {
        proposed = dialog.userId();
        dialog.show();
        if (!QTest::qWaitForWindowActive(&dialog))
            return int(QDialog::Rejected);
        auto* user = child<QLineEdit>(dialog, "EDUser");
        // Selecting all first makes the typing replace the proposed matti.
        user->selectAll();
        QTest::keyClicks(user, u"liisa"_s);
        auto* password = child<QLineEdit>(dialog, "EDPasswd");
        // A ~ in the password must reach the caller unchanged.
        QTest::keyClicks(password, u"Sala~sana"_s);
        switch (action) {
        case Action::ClickOk:
            QTest::mouseClick(child<QPushButton>(dialog, "BTNOk"), Qt::LeftButton);
            break;
        case Action::ReturnInPassword:
            QTest::keyClick(password, Qt::Key_Return);
            break;
        case Action::ClickCancel:
            QTest::mouseClick(child<QPushButton>(dialog, "BTNCancel"), Qt::LeftButton);
            break;
        case Action::Escape:
            QTest::keyClick(password, Qt::Key_Escape);
            break;
        }
        return dialog.isVisible() ? -1 : dialog.result();
    });

    QString userId = u"matti"_s;
    QString password = u"before"_s;
    // On acceptance both out-parameters take the typed values; otherwise they keep matti and
    // "before".
    QCOMPARE(
        ShowLoginDialog(u"Tietokanta : RIMELKO"_s, &userId, &password, u"FIN"_s, m_db->engine()),
        accepted);
    QCOMPARE(proposed, u"matti"_s);
    QCOMPARE(userId, accepted ? u"liisa"_s : u"matti"_s);
    QCOMPARE(password, accepted ? u"Sala~sana"_s : u"before"_s);
}

void TestLogin::modalDialogAnswersWithoutHook()
{
    // The dialog's own modal loop: the user types and presses Return.
    QTimer::singleShot(0, this, [] {
        QTRY_VERIFY(qobject_cast<TformPasswd*>(QApplication::activeModalWidget()));
        QWidget* dialog = QApplication::activeModalWidget();
        QTRY_COMPARE(QApplication::focusWidget(), dialog->findChild<QLineEdit*>(u"EDPasswd"_s));
        QTest::keyClicks(QApplication::focusWidget(), u"Salainen1"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    QString userId = u"matti"_s;
    QString password;
    QVERIFY(
        ShowLoginDialog(u"Tietokanta : RIMELKO"_s, &userId, &password, u"FIN"_s, m_db->engine()));
    // Nothing was typed into the user field, so the proposed id comes back.
    QCOMPARE(userId, u"matti"_s);
    QCOMPARE(password, u"Salainen1"_s);
}

void TestLogin::finnishNeedsNoTable()
{
    // The Finnish texts are the designed ones, so the dialog is expected to build without the
    // translation table.
    QVERIFY(m_db->exec(u"DROP TABLE KAANNOS"_s));
    TformPasswd dialog(u"Tietokanta : RIMELKO"_s, QString(), u"FIN"_s, m_db->engine());
    QCOMPARE(dialog.windowTitle(), u"Login"_s);
    QCOMPARE(child<QLabel>(dialog, "Label3")->text(), u"&Käyttäjätunnus"_s);
}

void TestLogin::translated()
{
    addTranslation(u"formPasswd.Title"_s, u"Inloggning"_s);
    addTranslation(u"formPasswd.Label3.Caption"_s, u"&Användarnamn"_s);
    addTranslation(u"formPasswd.BTNOk.Caption"_s, u"Godkänn"_s);
    // Cancel's row is marked not in use; Label2 gets no row, so its collection can be checked.
    addTranslation(u"formPasswd.BTNCancel.Caption"_s, u"Avbryt"_s, false);

    TformPasswd dialog(u"Tietokanta : RIMELKO"_s, u"matti"_s, u"SWE"_s, m_db->engine());
    QCOMPARE(dialog.windowTitle(), u"Inloggning"_s);
    QCOMPARE(child<QLabel>(dialog, "Label3")->text(), u"&Användarnamn"_s);
    QCOMPARE(child<QPushButton>(dialog, "BTNOk")->text(), u"Godkänn"_s);
    // A row not in use keeps the designed text; a missing one is collected for translators.
    QCOMPARE(child<QPushButton>(dialog, "BTNCancel")->text(), u"Keskeytä"_s);
    QCOMPARE(child<QLabel>(dialog, "Label2")->text(), u"&Salasana"_s);
    // The missing key has been added with the designed text.
    QCOMPARE(translation(u"formPasswd.Label2.Caption"_s), u"&Salasana"_s);
    // The header names the database: shown as given and never collected.
    QCOMPARE(dialog.header(), u"Tietokanta : RIMELKO"_s);
    // The header is never stored as a key, so no row exists and the result stays null.
    QVERIFY(translation(u"formPasswd.PanHeader.Caption"_s).isNull());
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
