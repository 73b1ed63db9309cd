// Test tables are written with plain literals.

#include "codetables/mcupdusr.h"
#include "components/appmessagebox.h"
#include "components/fhaku.h"
#include "components/lookup.h"
#include "db/table.h"
#include "login/passwordcipher.h"
#include "testdb.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

// The user window: what a user who is not an administrator may do, and the stored password
// form (shown deciphered, always saved enciphered).

namespace {

// One KAYTTAJA row as addUser writes it; salasana goes in exactly as given, so each test picks the
// stored form itself ("z#" plus cipher text, plain text or empty). A default pvm or aika is
// invalid, which leaves that column unset.
struct User
{
    QString tunnus;
    QString nimi;
    QString salasana; // as stored
    bool admin = false;
    int oikeus = 0;
    QDate pvm{};
    QTime aika{};
};

// A KAYTTAJA row as read back by stored(): oikeus -1 stands for a null column or a missing row,
// and pvm and aika stay QVariants so that a null column can be told apart from a value.
struct Stored
{
    QString nimi;
    QString salasana;
    bool admin = false;
    QVariant pvm;
    QVariant aika;
    int oikeus = -1;
};

} // namespace

// Each test gets a fresh database in init() and loses it in cleanup(); message boxes are caught
// into m_boxes and answered Ok, so an unexpected box shows up as a non-empty list instead of
// blocking the test.
class TstMcUpdUsr : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rightsOfTheLoggedInUser_data();
    void rightsOfTheLoggedInUser();
    void nonAdministratorSaveAndDeleteStayWithinRights();
    void passwordShownDecipheredAndSavedEnciphered_data();
    void passwordShownDecipheredAndSavedEnciphered();
    void newUserByAdministrator();
    void passwordThatCannotBeStored_data();
    void passwordThatCannotBeStored();

private:
    void addUser(const User& u);
    Stored stored(const QString& tunnus, bool* found = nullptr);
    std::unique_ptr<TMdiCUpdUsr> makeWindow(const QString& userId, bool admin);
    bool showActive(QWidget* w);
    void typeKeyAndLeave(TMdiCUpdUsr* w, const QString& key);

    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<ScopedMessageBoxHook> m_boxHook;
    // Every message box request since init(), in order; tests count the boxes a window raised by
    // its size.
    QList<MessageBoxRequest> m_boxes;
};

void TstMcUpdUsr::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    m_boxes.clear();
    // The hook stands in for the modal box: the request is recorded and Ok returned at once, so
    // the window goes on as if the user had confirmed.
    m_boxHook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        m_boxes.append(r);
        return QMessageBox::Ok;
    });
}

void TstMcUpdUsr::cleanup()
{
    // The lookup hook is set through a static call, so it is cleared here; the one set in
    // rightsOfTheLoggedInUser captures a local counter of that test by reference.
    TLookUpDlg::SetShownHookForTests({});
    m_boxHook.reset();
    m_db.reset();
}

void TstMcUpdUsr::addUser(const User& u)
{
    // A table of its own on the test engine, so the row is posted before any window is made.
    TTable t(m_db->engine(), "KAYTTAJA");
    t.Open();
    t.Append();
    t.FieldByName("Tunnus")->SetAsString(u.tunnus);
    t.FieldByName("Nimi")->SetAsString(u.nimi);
    t.FieldByName("Salasana")->SetAsString(u.salasana);
    t.FieldByName("Admin")->SetAsBoolean(u.admin);
    t.FieldByName("Oikeus")->SetAsInteger(u.oikeus);
    // Left alone, LoginPvm and LoginAika stay null, which newUserByAdministrator relies on.
    if (u.pvm.isValid())
        t.FieldByName("LoginPvm")->SetAsDate(u.pvm);
    if (u.aika.isValid())
        t.FieldByName("LoginAika")->SetAsTime(u.aika);
    t.Post();
}

// Looks the row up again by key on each call, so it reads what the window posted. With found null
// a missing row is only seen as the default Stored: empty nimi and oikeus -1.
Stored TstMcUpdUsr::stored(const QString& tunnus, bool* found)
{
    TTable t(m_db->engine(), "KAYTTAJA");
    t.Open();
    Stored s;
    const bool there = t.FindKey({tunnus});
    if (found)
        *found = there;
    if (!there)
        return s;
    s.nimi = t.FieldByName("Nimi")->AsString();
    s.salasana = t.FieldByName("Salasana")->AsString();
    s.admin = t.FieldByName("Admin")->AsBoolean();
    s.pvm = t.FieldByName("LoginPvm")->Value();
    s.aika = t.FieldByName("LoginAika")->Value();
    // A null Oikeus reads as -1, so a save that clears it is not mistaken for one that stores 0.
    s.oikeus = t.FieldByName("Oikeus")->IsNull() ? -1 : t.FieldByName("Oikeus")->AsInteger();
    return s;
}

// The login goes into the shared context before the window is built from that context; each test
// sets it once, through this call.
std::unique_ptr<TMdiCUpdUsr> TstMcUpdUsr::makeWindow(const QString& userId, bool admin)
{
    m_db->context().login.loggedInUserId = userId;
    m_db->context().login.admin = admin;
    return std::make_unique<TMdiCUpdUsr>(m_db->context());
}

bool TstMcUpdUsr::showActive(QWidget* w)
{
    w->show();
    w->activateWindow();
    // False when the window never became active; callers stop at once through QVERIFY, as the
    // later key clicks and Tab depend on focus.
    return QTest::qWaitForWindowActive(w);
}

// selectAll makes the typed key replace the field's text, so the helper can be called again on a
// loaded window; leaving with Tab is what loads the record, checked through RecordLoaded right
// after.
void TstMcUpdUsr::typeKeyAndLeave(TMdiCUpdUsr* w, const QString& key)
{
    w->EdtTunnus()->setFocus();
    w->EdtTunnus()->selectAll();
    QTest::keyClicks(w->EdtTunnus(), key);
    QTest::keyClick(w->EdtTunnus(), Qt::Key_Tab);
}

// ---------------------------------------------------------------- rights

void TstMcUpdUsr::rightsOfTheLoggedInUser_data()
{
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("talleta");
    QTest::addColumn<bool>("poista");
    // talletaDefault: whether Talleta is the default button, that is whether Return in a field
    // saves.
    QTest::addColumn<bool>("talletaDefault");
    // The logged-in user is "anna"; "pekka" and "Anna" are other users.
    QTest::newRow("administrator, another user") << true << "pekka" << true << true << true << true;
    // Nothing loads, Talleta is on so the new user can be saved, but Poista is off as there is no
    // row to delete.
    QTest::newRow("administrator, new user id") << true << "uusi" << false << true << false << true;
    QTest::newRow("user, another user") << false << "pekka" << true << false << false << false;
    QTest::newRow("user, own record") << false << "anna" << true << true << true << true;
    // Differs from the logged-in anna only in case and counts as another user: no rights.
    QTest::newRow("user, own id in other case")
        << false << "Anna" << true << false << false << false;
    QTest::newRow("user, new user id") << false << "uusi" << false << false << false << false;
}

void TstMcUpdUsr::rightsOfTheLoggedInUser()
{
    QFETCH(bool, admin);
    QFETCH(QString, typed);
    QFETCH(bool, loaded);
    QFETCH(bool, talleta);
    QFETCH(bool, poista);
    QFETCH(bool, talletaDefault);
    // anna's stored flag follows the login's, so the row and the context agree in every data row.
    addUser({.tunnus = "anna",
             .nimi = "Anna Aalto",
             .salasana = "z#" + EncryptPassword("a1"),
             .admin = admin});
    addUser({.tunnus = "pekka",
             .nimi = "Pekka Puu",
             .salasana = "z#" + EncryptPassword("p1"),
             .admin = true});
    addUser({.tunnus = "Anna", .nimi = "Toinen Anna", .salasana = "", .admin = false});

    auto w = makeWindow("anna", admin);
    QVERIFY(showActive(w.get()));
    // After the reset the flag can be set by an administrator only.
    QCOMPARE(w->ChkBoxAdmin()->isEnabled(), admin);

    typeKeyAndLeave(w.get(), typed);
    QCOMPARE(w->RecordLoaded(), loaded);
    QCOMPARE(w->BBtnTalleta()->isEnabled(), talleta);
    QCOMPARE(w->BBtnPoista()->isEnabled(), poista);
    // Without rights the window has no default button at all, compared as nullptr.
    QCOMPARE(w->defaultButton(), talletaDefault ? w->BBtnTalleta() : nullptr);
    QCOMPARE(w->ChkBoxAdmin()->isEnabled(), admin);
    // pekka is stored as administrator, so the box shows the loaded flag even where it is
    // disabled.
    if (typed == "pekka")
        QVERIFY(w->ChkBoxAdmin()->isChecked());
    // With nothing loaded the box is cleared, not left from an earlier record.
    if (!loaded)
        QVERIFY(!w->ChkBoxAdmin()->isChecked());

    // Without a default button Return does nothing: no lookup, no save.
    int lookups = 0;
    // A lookup dialog opened by Return would be counted and closed at once, so the test cannot
    // hang on it.
    TLookUpDlg::SetShownHookForTests([&lookups](TFHaku* dlg) {
        ++lookups;
        dlg->reject();
    });
    w->EdtNimi()->setText("Muutettu");
    QTest::keyClick(w->EdtNimi(), Qt::Key_Return);
    QCOMPARE(lookups, 0);
    // The name changes only when Return triggered Talleta. Example: administrator with uusi,
    // talletaDefault true, so the save creates the row and its nimi reads Muutettu; a user with
    // uusi finds no row, nimi stays empty and the comparison is false == false.
    QCOMPARE(stored(typed).nimi == "Muutettu", talletaDefault);
    // Either way no box: without rights Return is silently ignored.
    QVERIFY(m_boxes.isEmpty());
}

// The rule holds whatever calls the save and the delete, not only through the buttons.
void TstMcUpdUsr::nonAdministratorSaveAndDeleteStayWithinRights()
{
    // "z#" with nothing after it: an enciphered empty password.
    addUser({.tunnus = "anna", .nimi = "Anna Aalto", .salasana = "z#", .admin = false});
    addUser({.tunnus = "pekka",
             .nimi = "Pekka Puu",
             .salasana = "z#" + EncryptPassword("p1"),
             .admin = true});
    auto w = makeWindow("anna", false);
    QVERIFY(showActive(w.get()));

    typeKeyAndLeave(w.get(), "pekka");
    w->EdtNimi()->setText("Kaapattu");
    w->ChkBoxAdmin()->setChecked(false);
    // Called directly, past the disabled buttons; pekka's row must come out untouched, name and
    // administrator flag alike.
    w->DBSave("pekka", "Tunnus");
    w->DBDelete("pekka", "Tunnus");
    Stored pekka = stored("pekka");
    QCOMPARE(pekka.nimi, QString("Pekka Puu"));
    QVERIFY(pekka.admin);

    // Own record: saved, and the administrator flag goes back as it was.
    QTest::mouseClick(w->BBtnUusi(), Qt::LeftButton);
    typeKeyAndLeave(w.get(), "anna");
    w->ChkBoxAdmin()->setChecked(true); // disabled on screen; even so not taken
    w->EdtNimi()->setText("Anna A.");
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    const Stored anna = stored("anna");
    QCOMPARE(anna.nimi, QString("Anna A."));
    // The flag set on screen is not saved: anna stays a user who is not an administrator.
    QVERIFY(!anna.admin);

    // A new user cannot be saved.
    w->DBSave("uusi", "Tunnus");
    // found starts true, so the check below passes only if stored() reports the row missing.
    bool found = true;
    stored("uusi", &found);
    QVERIFY(!found);
    QVERIFY(m_boxes.isEmpty());
}

// ---------------------------------------------------------------- passwords

void TstMcUpdUsr::passwordShownDecipheredAndSavedEnciphered_data()
{
    // storedForm is the column as written; shown is what the password field must show after
    // loading.
    QTest::addColumn<QString>("storedForm");
    QTest::addColumn<QString>("shown");
    QTest::newRow("enciphered") << "z#" + EncryptPassword("salainen") << "salainen";
    QTest::newRow("plain text of an older program") << "vanha"
                                                    << "vanha";
    // A lone "z" is plain text; it is shown as it stands.
    QTest::newRow("plain text starting like the prefix") << "z"
                                                         << "z";
    // The prefix with nothing after it loads as an empty password.
    QTest::newRow("empty, enciphered") << "z#"
                                       << "";
    QTest::newRow("empty") << ""
                           << "";
    // Letters outside ASCII survive the round trip through the cipher.
    QTest::newRow("Finnish letters") << "z#" + EncryptPassword("äÖå€") << "äÖå€";
}

// Saving the unchanged record stores the password enciphered, Oikeus 0, and the last login's
// date and time as they were.
void TstMcUpdUsr::passwordShownDecipheredAndSavedEnciphered()
{
    QFETCH(QString, storedForm);
    QFETCH(QString, shown);
    // Oikeus 7 and a set last login, so the save can be seen to reset the one and keep the other.
    addUser({.tunnus = "anna",
             .nimi = "Anna Aalto",
             .salasana = storedForm,
             .admin = false,
             .oikeus = 7,
             .pvm = QDate(2024, 3, 5),
             .aika = QTime(7, 8, 9)});
    auto w = makeWindow("anna", false);
    QVERIFY(showActive(w.get()));

    typeKeyAndLeave(w.get(), "anna");
    QVERIFY(w->RecordLoaded());
    QCOMPARE(w->EdtSalasana()->text(), shown);
    QCOMPARE(w->EdtSalasana()->echoMode(), QLineEdit::Password);
    // The window's own formats: day and month without a leading zero, minutes and seconds padded
    // to two digits.
    QCOMPARE(w->EdtLoginPvm()->text(), QString("5.3.2024"));
    QCOMPARE(w->EdtLoginAika()->text(), QString("7:08:09"));
    QVERIFY(w->EdtLoginPvm()->isReadOnly());
    // Read-only and outside the Tab chain, so the date field can be neither edited nor tabbed
    // into.
    QVERIFY(!(w->EdtLoginPvm()->focusPolicy() & Qt::TabFocus));

    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    QVERIFY(m_boxes.isEmpty());
    const Stored s = stored("anna");
    // Whatever the stored form, the save writes "z#" plus the cipher of the shown text: plain
    // "vanha" comes back as "z#" + EncryptPassword("vanha"), the empty row as "z#" +
    // EncryptPassword("").
    QCOMPARE(s.salasana, "z#" + EncryptPassword(shown));
    // mid(2) drops the two-character prefix before deciphering.
    QCOMPARE(DecryptPassword(s.salasana.mid(2)), shown);
    // The 7 written by addUser goes back as 0.
    QCOMPARE(s.oikeus, 0);
    QCOMPARE(s.pvm, QVariant(QDate(2024, 3, 5)));
    QCOMPARE(s.aika, QVariant(QTime(7, 8, 9)));
    QVERIFY(!s.admin);
}

// A new user gets the enciphered password (with the configured passphrase), no last login and
// Oikeus 0; the password field takes 10 characters.
void TstMcUpdUsr::newUserByAdministrator()
{
    const QByteArray passphrase = QByteArray(28, 'q');
    // Set in the settings before the window is made; the comparison below enciphers with the same
    // passphrase.
    m_db->settings().cipherPassphrase = passphrase;
    // boss has no KAYTTAJA row; the administrator flag in the context alone gives the rights.
    auto w = makeWindow("boss", true);
    QVERIFY(showActive(w.get()));

    typeKeyAndLeave(w.get(), "uusi");
    QVERIFY(!w->RecordLoaded());
    w->EdtNimi()->setText("Uusi Käyttäjä");
    w->EdtSalasana()->setFocus();
    QTest::keyClicks(w->EdtSalasana(), "0123456789abc");
    // Thirteen characters typed, ten kept: the field stops at 10.
    QCOMPARE(w->EdtSalasana()->text(), QString("0123456789"));
    w->ChkBoxAdmin()->setChecked(true);
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);

    QVERIFY(m_boxes.isEmpty());
    bool found = false;
    const Stored s = stored("uusi", &found);
    QVERIFY(found);
    QCOMPARE(s.nimi, QString("Uusi Käyttäjä"));
    QCOMPARE(s.salasana, "z#" + EncryptPassword("0123456789", passphrase));
    // The stored form, prefix included, fits in 25 characters.
    QVERIFY(s.salasana.size() <= 25);
    QVERIFY(s.admin);
    // A new user has no last login, so both columns stay null.
    QVERIFY(s.pvm.isNull());
    QVERIFY(s.aika.isNull());
    QCOMPARE(s.oikeus, 0);

    // Loaded again with the same passphrase: shown as typed.
    typeKeyAndLeave(w.get(), "uusi");
    // Deciphered with the same passphrase, the ten typed characters come back.
    QCOMPARE(w->EdtSalasana()->text(), QString("0123456789"));
}

void TstMcUpdUsr::passwordThatCannotBeStored_data()
{
    QTest::addColumn<QString>("storedForm");
    QTest::addColumn<QString>("typed"); // empty: keep the loaded one
    QTest::addColumn<QString>("message");
    // The typed password holds ŝ, which the test expects the save to reject.
    QTest::newRow("character outside the code page")
        << "z#" + EncryptPassword("vanha") << "ŝalasana"
        << "Salasanassa on merkki, jota ei voi tallentaa.";
    // An older program's plain password of 20 characters: enciphered it would not fit the field.
    QTest::newRow("long plain password")
        << "abcdefghijklmnopqrst"
        << ""
        << "Salasana on liian pitkä. Anna enintään 10 merkin salasana.";
}

// A clear message, nothing written, nothing lost on the screen; a storable one then saves.
void TstMcUpdUsr::passwordThatCannotBeStored()
{
    QFETCH(QString, storedForm);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    addUser({.tunnus = "anna", .nimi = "Anna Aalto", .salasana = storedForm, .admin = false});
    auto w = makeWindow("boss", true);
    QVERIFY(showActive(w.get()));
    typeKeyAndLeave(w.get(), "anna");
    // An empty typed value keeps the loaded password: the 20-character plain one is shown whole,
    // longer than the 10 the field otherwise takes.
    if (typed.isEmpty())
        QCOMPARE(w->EdtSalasana()->text(), storedForm); // shown whole, not cut
    else
        w->EdtSalasana()->setText(typed);
    // Kept to check that the refused save leaves the field as it was.
    const QString onScreen = w->EdtSalasana()->text();
    w->EdtNimi()->setText("Anna B.");

    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    QCOMPARE(m_boxes.size(), 1);
    // simplified() folds whitespace in the box text, line breaks included, so it compares with the
    // one-line message.
    QCOMPARE(m_boxes[0].text.simplified(), message);
    Stored s = stored("anna");
    // Neither password nor name was written: the save is refused as a whole, while the screen
    // keeps both edits.
    QCOMPARE(s.salasana, storedForm);
    QCOMPARE(s.nimi, QString("Anna Aalto"));
    QVERIFY(w->RecordLoaded());
    QCOMPARE(w->EdtSalasana()->text(), onScreen);
    QCOMPARE(w->EdtNimi()->text(), QString("Anna B."));

    // A storable password; the box count stays 1 after this save, so it went through without a new
    // message.
    w->EdtSalasana()->setText("uusi");
    QTest::mouseClick(w->BBtnTalleta(), Qt::LeftButton);
    QCOMPARE(m_boxes.size(), 1);
    s = stored("anna");
    QCOMPARE(s.salasana, "z#" + EncryptPassword("uusi"));
    QCOMPARE(s.nimi, QString("Anna B."));
    // The reset gives the field its 10 characters back.
    QCOMPARE(w->EdtSalasana()->maxLength(), 10);
}

QTEST_MAIN(TstMcUpdUsr)
#include "tst_mcupdusr.moc"
