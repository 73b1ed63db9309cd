// The main window's login: at start-up with Login "YES", and from the menu.
#include "app/main.h"
#include "codetables/mcupdusr.h"
#include "components/appmessagebox.h"
#include "db/field.h"
#include "db/table.h"
#include "login/dmlogin.h"
#include "login/login.h"
#include "login/passwordcipher.h"
#include "testdb.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// None and Wrong both type a wrong password and click BTNOk; only Cancel clicks BTNCancel, and
// only Right types the right password.
enum class Answer
{
    None,
    Right,
    Wrong,
    Cancel
};

struct StartCase
{
    bool loginAtStart = true;
    // Written into the shared record before the start only when not empty.
    QByteArray record = {}; // in the shared record before the start
    Answer answer = Answer::None;
    // Expected:
    bool dialogShown = false;
    bool loggedIn = false;
    bool ended = false; // the start-up ended the program
};

// %1 takes the database alias; this is the text of the one message box a failed login is expected
// to show.
const QString kFailure = u"Kannan %1 käyttö ei onnistu. Tarkista salasana!"_s;

} // namespace

Q_DECLARE_METATYPE(StartCase)

class TestMainLogin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startUp_data();
    void startUp();
    void menuLogInAndLogOff();
    void menuLoginFailure();
    void secondProgramLogsInSilently();
    void failedLoginTakesAwayRights();

private:
    void writeIni(bool loginAtStart);
    std::unique_ptr<TMdiMain> start();
    bool menusOn(TMdiMain& main) const;
    // Its text tells the state: "&Login" when logged off, "&LogOff" when logged in.
    QAction* mnuLogin(TMdiMain& main) const { return main.findChild<QAction*>(u"mnuLogin"_s); }
    SharedLoginRecord& record(TMdiMain& main) const { return main.loginModule()->SharedRecord(); }

    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<QTemporaryDir> m_runtime;
    QByteArray m_savedRuntime;
    // The dialog hook's answer and what it saw.
    Answer m_answer = Answer::None;
    QString m_typedUser;
    int m_dialogs = 0;
    QString m_header;
    // Every message box asked for, in order; each is answered Abort without being shown.
    QList<MessageBoxRequest> m_boxes;
    std::unique_ptr<ScopedLoginDialogHook> m_dialogHook;
    std::unique_ptr<ScopedMessageBoxHook> m_boxHook;
};

void TestMainLogin::init()
{
    m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    // Both the main window's record and the one startUp writes take their place from this
    // variable, so each test starts with its own empty record.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));

    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    TTable t(m_db->engine(), u"KAYTTAJA"_s);
    t.Open();
    t.Append();
    t.FieldByName(u"Tunnus"_s)->SetAsString(u"matti"_s);
    t.FieldByName(u"Nimi"_s)->SetAsString(u"Matti Meikäläinen"_s);
    // matti is an administrator whose stored password is the right one enciphered with the z#
    // prefix.
    t.FieldByName(u"Salasana"_s)->SetAsString(u"z#"_s + EncryptPassword(u"Salainen1"_s));
    t.FieldByName(u"Admin"_s)->SetAsBoolean(true);
    t.Post();
    t.Close();

    m_answer = Answer::None;
    m_typedUser = u"matti"_s;
    m_dialogs = 0;
    m_header.clear();
    m_boxes.clear();
    // Every login dialog in the program goes through this lambda: it fills the fields directly,
    // clicks the chosen button and returns the dialog's result.
    m_dialogHook = std::make_unique<ScopedLoginDialogHook>([this](TformPasswd& dialog) {
        ++m_dialogs;
        m_header = dialog.header();
        auto* user = dialog.findChild<QLineEdit*>(u"EDUser"_s);
        auto* password = dialog.findChild<QLineEdit*>(u"EDPasswd"_s);
        user->setText(m_typedUser);
        password->setText(m_answer == Answer::Right ? u"Salainen1"_s : u"väärä"_s);
        auto* button = dialog.findChild<QPushButton*>(m_answer == Answer::Cancel ? u"BTNCancel"_s
                                                                                 : u"BTNOk"_s);
        button->click();
        return dialog.result();
    });
    // Every box is recorded and answered Abort.
    m_boxHook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        m_boxes.append(r);
        return QMessageBox::Abort;
    });
}

void TestMainLogin::cleanup()
{
    // The hooks are released first, then the database, then the directory holding the record.
    m_boxHook.reset();
    m_dialogHook.reset();
    m_db.reset();
    m_runtime.reset();
    if (m_savedRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
}

// "Rimelko.ini" in the test's program directory, naming the test database.
void TestMainLogin::writeIni(bool loginAtStart)
{
    // Names the test database, with the server's address, port and database user when it runs on
    // Postgres; Login is YES or NO as asked.
    const FamilySettings& s = m_db->settings();
    QByteArray ini = "[DataBase]\nAlias=" + s.alias.toUtf8() + "\n";
    if (m_db->isPostgres()) {
        ini += "Engine=TCPIP\nServerName=" + s.serverName.toUtf8() +
               "\nServerAddress=" + s.serverAddress.toUtf8() +
               "\nPort=" + QByteArray::number(s.port) + "\nDbUser=" + s.dbUser.toUtf8() + "\n";
    } else {
        ini += "Engine=COM\nServerName=" + s.serverName.toUtf8() + "\n";
    }
    ini += loginAtStart ? "Login=YES\n" : "Login=NO\n";
    ini += "[Internet]\neMailSend=YES\n";
    QFile f(m_db->programDir() + u"Rimelko.ini"_s);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini);
}

std::unique_ptr<TMdiMain> TestMainLogin::start()
{
    // The start-up login runs while the main window is made, so the dialog and box counts can be
    // checked right after this returns.
    return std::make_unique<TMdiMain>(m_db->programDir());
}

bool TestMainLogin::menusOn(TMdiMain& main) const
{
    const bool rek = main.findChild<QMenu*>(u"mnuRek"_s)->menuAction()->isEnabled();
    const bool asiakas = main.findChild<QToolButton*>(u"BtnAsiakas"_s)->isEnabled();
    const bool posti = main.findChild<QAction*>(u"mnuPosti"_s)->isEnabled();
    // The three items are expected to switch together; a warning shows when they do not, and only
    // all three on counts as logged in.
    if (rek != asiakas || rek != posti)
        qWarning("login-dependent items disagree");
    return rek && asiakas && posti;
}

void TestMainLogin::startUp_data()
{
    QTest::addColumn<StartCase>("c");
    QTest::newRow("Login not YES: no user, no dialog") << StartCase{.loginAtStart = false};
    QTest::newRow("dialog, right password")
        << StartCase{.answer = Answer::Right, .dialogShown = true, .loggedIn = true};
    QTest::newRow("silently from the shared record")
        << StartCase{.record = "matti~Salainen1", .loggedIn = true};
    QTest::newRow("wrong password ends the program")
        << StartCase{.answer = Answer::Wrong, .dialogShown = true, .ended = true};
    QTest::newRow("cancelled dialog ends the program")
        << StartCase{.answer = Answer::Cancel, .dialogShown = true, .ended = true};
    // A record whose password no longer matches fails without a dialog, and the failure ends the
    // start-up.
    QTest::newRow("stale shared record ends the program without dialog")
        << StartCase{.record = "matti~Vanha", .ended = true};
}

void TestMainLogin::startUp()
{
    QFETCH(StartCase, c);
    writeIni(c.loginAtStart);
    if (!c.record.isEmpty()) {
        // A record made with the default name and written before the start, so the main window
        // finds it.
        SharedLoginRecord shared;
        QVERIFY(shared.Create());
        shared.Write(c.record);
    }
    m_answer = c.answer;

    auto main = start();
    QCOMPARE(m_dialogs, c.dialogShown ? 1 : 0);
    if (c.dialogShown)
        QCOMPARE(m_header, u"Tietokanta : "_s + m_db->alias());
    QCOMPARE(main->startFailed(), c.ended);
    if (c.ended) {
        // A failed start shows exactly one box, with the failure text and only Abort to press.
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, kFailure.arg(m_db->alias()));
        QCOMPARE(m_boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Abort));
        return;
    }
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(menusOn(*main), c.loggedIn);
    QCOMPARE(mnuLogin(*main)->text(), c.loggedIn ? u"&LogOff"_s : u"&Login"_s);
    QCOMPARE(main->context().login.fullName, c.loggedIn ? u"Matti Meikäläinen"_s : QString());
    QCOMPARE(main->context().login.admin, c.loggedIn);
}

void TestMainLogin::menuLogInAndLogOff()
{
    writeIni(false);
    auto main = start();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));

    // About before any login: the user field is empty.
    main->OpenChildWindow(TMdiMain::KindAbout);
    QCOMPARE(main->childWindows().last()->findChild<QLineEdit*>(u"EdtUser"_s)->text(), QString());

    m_answer = Answer::Right;
    mnuLogin(*main)->trigger();
    QCOMPARE(m_dialogs, 1);
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(menusOn(*main));
    QCOMPARE(mnuLogin(*main)->text(), u"&LogOff"_s);
    main->OpenChildWindow(TMdiMain::KindAbout);
    QCOMPARE(main->childWindows().last()->findChild<QLineEdit*>(u"EdtUser"_s)->text(),
             u"Matti Meikäläinen"_s);

    // Log off: menus off, everything else stays.
    mnuLogin(*main)->trigger();
    QCOMPARE(mnuLogin(*main)->text(), u"&Login"_s);
    QVERIFY(!menusOn(*main));
    QCOMPARE(main->childWindows().size(), 2);
    QCOMPARE(main->context().login.fullName, u"Matti Meikäläinen"_s);
    // 16 bytes take the login text and the zero byte after it.
    QCOMPARE(record(*main).Read().left(16), QByteArray("matti~Salainen1\0", 16));

    // Logging in again needs no dialog: the shared record still holds the login.
    mnuLogin(*main)->trigger();
    QCOMPARE(m_dialogs, 1);
    QVERIFY(menusOn(*main));
    QCOMPARE(mnuLogin(*main)->text(), u"&LogOff"_s);
}

void TestMainLogin::menuLoginFailure()
{
    writeIni(false);
    auto main = start();
    m_answer = Answer::Wrong;
    mnuLogin(*main)->trigger();
    QCOMPARE(m_dialogs, 1);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, kFailure.arg(m_db->alias()));
    QCOMPARE(m_boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(m_boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Abort));
    QVERIFY(!menusOn(*main));
    QCOMPARE(mnuLogin(*main)->text(), u"&Login"_s);
    QVERIFY(!main->startFailed()); // the program goes on
    // The user id tried is remembered for the next start.
    QString user;
    QVERIFY(main->context().ReadIni(u"DataBase"_s, u"User"_s, &user));
    QCOMPARE(user, u"matti"_s);
}

void TestMainLogin::secondProgramLogsInSilently()
{
    writeIni(true);
    m_answer = Answer::Right;
    // Login YES opens the dialog at start, and the right answer fills the shared record.
    auto first = start();
    QCOMPARE(m_dialogs, 1);
    QVERIFY(menusOn(*first));

    // Another program of the family started after the login asks nothing.
    auto second = start();
    QCOMPARE(m_dialogs, 1);
    QVERIFY(!second->startFailed());
    QVERIFY(menusOn(*second));
    QCOMPARE(second->context().login.userId, u"matti"_s);
    QCOMPARE(second->context().login.fullName, u"Matti Meikäläinen"_s);
}

// A user who fails to log in as someone else keeps no rights from his own login: the user
// window he left open lets him set nobody's password, neither the other user's nor his own.
void TestMainLogin::failedLoginTakesAwayRights()
{
    {
        // A second user, not an administrator, with the same password as matti.
        TTable t(m_db->engine(), u"KAYTTAJA"_s);
        t.Open();
        t.Append();
        t.FieldByName(u"Tunnus"_s)->SetAsString(u"liisa"_s);
        t.FieldByName(u"Nimi"_s)->SetAsString(u"Liisa Laine"_s);
        t.FieldByName(u"Salasana"_s)->SetAsString(u"z#"_s + EncryptPassword(u"Salainen1"_s));
        t.FieldByName(u"Admin"_s)->SetAsBoolean(false);
        t.Post();
    }
    writeIni(false);
    auto main = start();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));

    m_typedUser = u"liisa"_s;
    m_answer = Answer::Right;
    mnuLogin(*main)->trigger();
    QVERIFY(menusOn(*main));
    // The user window is opened while liisa is logged in and stays open over what follows.
    main->OpenChildWindow(TMdiMain::KindUpdUsr);
    auto* users = main->findChild<TMdiCUpdUsr*>();
    QVERIFY(users);

    // Log off, put the administrator's id into the shared login record with a guessed
    // password, and log in again: the attempt fails without a dialog.
    mnuLogin(*main)->trigger();
    // Written while logged off, so the next login reads this record and fails without a dialog.
    record(*main).Write("matti~Arvaus1");
    mnuLogin(*main)->trigger();
    QCOMPARE(m_dialogs, 1);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(main->context().login.userId, u"matti"_s); // still proposed next time
    QVERIFY(main->context().login.fullName.isEmpty());

    // Reads a user's stored Salasana, null when there is no such row.
    const auto storedPassword = [this](const QString& userId) {
        TTable t(m_db->engine(), u"KAYTTAJA"_s);
        t.Open();
        return t.FindKey({userId}) ? t.FieldByName(u"Salasana"_s)->AsString() : QString();
    };
    // For each user the record is loaded, the save button must be disabled, and a forced save of a
    // new password must leave the stored value unchanged.
    for (const QString& userId : {u"matti"_s, u"liisa"_s}) {
        const QString before = storedPassword(userId);
        users->ClearScreen(false);
        users->Haku(userId, u"Tunnus"_s);
        QVERIFY(users->RecordLoaded());
        QVERIFY2(!users->BBtnTalleta()->isEnabled(), qPrintable(userId));
        users->EdtSalasana()->setText(u"Otettu1"_s);
        users->DBSave(userId, u"Tunnus"_s);
        QCOMPARE(storedPassword(userId), before);
    }
}

QTEST_MAIN(TestMainLogin)
#include "tst_mainlogin.moc"
