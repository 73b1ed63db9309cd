/*
 * Tests the database login module's CheckLogin, which first tries the login held in a shared
 * record and otherwise asks a dialog that the tests replace with a lambda. init points
 * XDG_RUNTIME_DIR at a fresh temporary directory, picks a record name of its own and fills
 * KAYTTAJA with users whose stored passwords take several forms. checkLogin is driven by LoginCase
 * rows and compares the dialog's arguments, the login state, the configuration's DataBase/User
 * key, the record's text and that the user table ends closed. The other slots cover the recorded
 * login time, an unchanged user, a database error and a record file planted beforehand.
 */
#include "login/dmlogin.h"

#include "db/dberror.h"
#include "db/field.h"
#include "login/passwordcipher.h"
#include "testdb.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One login attempt: what the shared record holds, what the dialog answers, what must follow.
struct LoginCase
{
    // The row "shared record emptied by a zero byte" writes a non-empty value that begins with a
    // zero byte, so it is written and reads back as empty text.
    QByteArray record; // written into the shared record first; empty: left empty
    // Passed to CheckLogin as is; rows that set it expect the dialog even when the record holds a
    // login that would succeed.
    bool skipShared = false;
    // checkLogin puts it into both context().login.userId and settings().user before the login
    // object is made.
    QString configuredUser; // the User of the configuration, the current user id at start
    // When false the dialog lambda returns false at once, so typedUser and typedPassword are never
    // handed back.
    bool dialogAccepts = true;
    QString typedUser;
    QString typedPassword;
    // Expected:
    bool result = false;
    // checkLogin expects exactly one dialog call when true and none when false; proposedUser, the
    // header and the language are compared only when true.
    bool dialogShown = false;
    QString proposedUser; // what the dialog proposed
    QString userId;       // the current user id afterwards
    QString iniUser;      // DataBase/User in Rimelko.ini; null: never written
    QString fullName;
    bool admin = false;
    // Compared through QString::fromLatin1, so a byte such as \xe4 in a row stands for that
    // Latin-1 character.
    QByteArray recordText; // the shared record's text afterwards (up to its zero byte)
};

// matti's password: init stores it as z# plus EncryptPassword, and the text "matti~Salainen1" used
// for records carries it.
const QString kRight = u"Salainen1"_s;

} // namespace

// Lets LoginCase be stored in a QTest data column and fetched by QFETCH.
Q_DECLARE_METATYPE(LoginCase)

class TestDMLogin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void checkLogin_data();
    void checkLogin();
    void loginTimeIsRecorded();
    void unchangedUserIsNotWritten();
    void databaseErrorClosesTable();
    void withoutSharedRecord();

private:
    void addUser(const QString& id, const QString& name, const QString& stored, bool admin);
    std::unique_ptr<TDMCLogin> makeLogin();
    QString recordText(SharedLoginRecord& record) const;

    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<QTemporaryDir> m_runtime;
    QByteArray m_savedRuntime;
    QString m_recordName;
    // What the dialog was asked.
    int m_dialogCalls = 0;
    QString m_dialogHeader;
    QString m_dialogProposed;
    QString m_dialogLanguage;
    LoginCase m_case; // how the dialog answers
};

void TestDMLogin::init()
{
    // Grows over every test function and data row, so each run gets a new record name; the process
    // id keeps names apart between test processes running at once.
    static int counter = 0;
    // Kept for cleanup, where isNull tells an unset variable from one set to an empty value.
    m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    // The shared record's place comes from XDG_RUNTIME_DIR, so each test's record lives in its own
    // temporary directory.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    m_recordName = u"STMMLOGIN%1_%2"_s.arg(::getpid()).arg(++counter);
    m_dialogCalls = 0;
    m_dialogHeader.clear();
    m_dialogProposed.clear();
    m_dialogLanguage.clear();
    // The dialog lambda answers from m_case; tests other than checkLogin get the defaults, which
    // accept with an empty user and password.
    m_case = {};

    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    m_db->settings().alias = u"ASIAKKAAT"_s;
    m_db->settings().language = u"FIN"_s;
    // The stored forms: z# plus EncryptPassword, a plain value, z# alone for an empty password, z#
    // with a tail that is not Base64, an enciphered password holding ~, and a user id outside
    // Windows-1252.
    addUser(u"matti"_s, u"Matti Meikäläinen"_s, u"z#"_s + EncryptPassword(kRight), true);
    addUser(u"liisa"_s, u"Liisa Laine"_s, u"selvä"_s, false);
    addUser(u"tyhja"_s, u"Tyhjä Salasana"_s, u"z#"_s, false);
    addUser(u"rikki"_s, u"Rikki Base"_s, u"z#!!!ei64"_s, false);
    addUser(u"tilde"_s, u"Tilde Mato"_s, u"z#"_s + EncryptPassword(u"ab~cd"_s), false);
    addUser(u"Ωmega"_s, u"Omega"_s, u"pw"_s, false);
}

void TestDMLogin::cleanup()
{
    // The database and the temporary directory with the record go first; the environment variable
    // is put back afterwards.
    m_db.reset();
    m_runtime.reset();
    // A null saved value means the variable was unset before init, so it is unset again rather
    // than set to an empty value.
    if (m_savedRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
}

// Appends one KAYTTAJA row; stored goes into Salasana as given, so the caller chooses its form.
void TestDMLogin::addUser(const QString& id, const QString& name, const QString& stored, bool admin)
{
    TTable t(m_db->engine(), u"KAYTTAJA"_s);
    t.Open();
    t.Append();
    t.FieldByName(u"Tunnus"_s)->SetAsString(id);
    t.FieldByName(u"Nimi"_s)->SetAsString(name);
    t.FieldByName(u"Salasana"_s)->SetAsString(stored);
    t.FieldByName(u"Admin"_s)->SetAsBoolean(admin);
    t.Post();
    t.Close();
}

std::unique_ptr<TDMCLogin> TestDMLogin::makeLogin()
{
    // The record name from init makes this login use the test's own shared record.
    auto login = std::make_unique<TDMCLogin>(m_db->context(), nullptr, m_recordName);
    // The dialog is replaced by a lambda that records the header, the proposed user and the
    // language, then answers from m_case; userId arrives holding the proposed user.
    login->setLoginDialog(
        [this](const QString& header, QString* userId, QString* password, const QString& language) {
            ++m_dialogCalls;
            m_dialogHeader = header;
            m_dialogProposed = *userId;
            m_dialogLanguage = language;
            if (!m_case.dialogAccepts)
                return false;
            *userId = m_case.typedUser;
            *password = m_case.typedPassword;
            return true;
        });
    return login;
}

// Reads the whole record and keeps only the bytes before the first zero byte, read as Latin-1;
// data with no zero byte is taken whole.
QString TestDMLogin::recordText(SharedLoginRecord& record) const
{
    QByteArray data = record.Read();
    const qsizetype zero = data.indexOf('\0');
    return QString::fromLatin1(zero >= 0 ? data.left(zero) : data);
}

// Rows where c is not reset start from the row before and change only the fields they set.
void TestDMLogin::checkLogin_data()
{
    QTest::addColumn<LoginCase>("c");
    const QString matti = u"matti"_s;
    const QByteArray mattiText = "matti~Salainen1";

    LoginCase c;
    c = {};
    c.typedUser = matti;
    c.typedPassword = kRight;
    c.result = true;
    c.dialogShown = true;
    c.userId = matti;
    c.iniUser = matti;
    c.fullName = u"Matti Meikäläinen"_s;
    c.admin = true;
    c.recordText = mattiText;
    QTest::newRow("empty record: dialog, enciphered password") << c;

    // Same right login as the row before, now with a configured user that the dialog must propose.
    c.configuredUser = u"liisa"_s;
    c.proposedUser = u"liisa"_s;
    QTest::newRow("dialog proposes the configured user") << c;

    // Lower-case s is the wrong password: no login, name or record text, but the typed id still
    // becomes the current user id.
    c = {};
    c.typedUser = matti;
    c.typedPassword = u"salainen1"_s;
    c.dialogShown = true;
    c.userId = matti;
    c.iniUser = matti; // written before the password was checked
    QTest::newRow("password compared with case") << c;

    // Cancelling leaves the configured user as the current id, and iniUser stays null, so the
    // configuration key must not exist.
    c = {};
    c.configuredUser = u"liisa"_s;
    c.dialogAccepts = false;
    c.dialogShown = true;
    c.proposedUser = u"liisa"_s;
    c.userId = u"liisa"_s;
    QTest::newRow("dialog cancelled: nothing else") << c;

    // An id with no KAYTTAJA row fails the login but is still written to the state and the
    // configuration.
    c = {};
    c.typedUser = u"eiole"_s;
    c.typedPassword = kRight;
    c.dialogShown = true;
    c.userId = u"eiole"_s;
    c.iniUser = u"eiole"_s;
    QTest::newRow("unknown user") << c;

    c = {};
    c.typedUser = u"liisa"_s;
    c.typedPassword = u"selvä"_s;
    c.result = true;
    c.dialogShown = true;
    c.userId = u"liisa"_s;
    c.iniUser = u"liisa"_s;
    c.fullName = u"Liisa Laine"_s;
    // \xe4 is the Latin-1 byte of the ä in the typed password.
    c.recordText = "liisa~selv\xe4";
    QTest::newRow("plain-text stored password") << c;

    // From the row before: typing the z# prefix in front of a plain stored value does not match
    // it.
    c.typedPassword = u"z#selvä"_s;
    c.result = false;
    c.fullName.clear();
    c.recordText.clear();
    QTest::newRow("plain-text stored password compared exactly") << c;

    // An empty typed password matches the stored z# alone, and the record then holds the id with
    // an empty password piece.
    c = {};
    c.typedUser = u"tyhja"_s;
    c.result = true;
    c.dialogShown = true;
    c.userId = u"tyhja"_s;
    c.iniUser = u"tyhja"_s;
    c.fullName = u"Tyhjä Salasana"_s;
    c.recordText = "tyhja~";
    QTest::newRow("empty password matches z# alone") << c;

    c = {};
    c.typedUser = u"rikki"_s;
    c.typedPassword = u"!!!ei64"_s;
    c.dialogShown = true;
    c.userId = u"rikki"_s;
    c.iniUser = u"rikki"_s;
    QTest::newRow("stored value not Base64 fails") << c;

    // A matching record logs in without the dialog and is left as it was.
    c = {};
    c.record = mattiText;
    c.result = true;
    c.userId = matti;
    c.iniUser = matti;
    c.fullName = u"Matti Meikäläinen"_s;
    c.admin = true;
    c.recordText = mattiText;
    QTest::newRow("shared record logs in without dialog") << c;

    // A + as the password piece opens the dialog proposing the record's user instead of the
    // configured one; after the right login the record holds the typed password.
    c = {};
    c.record = "matti~+";
    c.configuredUser = u"liisa"_s;
    c.typedUser = matti;
    c.typedPassword = kRight;
    c.result = true;
    c.dialogShown = true;
    c.proposedUser = matti;
    c.userId = matti;
    c.iniUser = matti;
    c.fullName = u"Matti Meikäläinen"_s;
    c.admin = true;
    c.recordText = mattiText;
    QTest::newRow("shared record with + proposes its user") << c;

    // From the row before: a record without ~ is ignored, so the configured user is proposed again
    // and everything else stays the same.
    c.record = "matti";
    c.proposedUser = u"liisa"_s;
    QTest::newRow("shared record with one piece is ignored") << c;

    // The length of 16 keeps the bytes after the leading zero byte; the text before it is empty,
    // so the record is ignored as well.
    c.record = QByteArray("\0matti~Salainen1", 16);
    QTest::newRow("shared record emptied by a zero byte") << c;

    c.record = mattiText;
    c.skipShared = true;
    QTest::newRow("shared record skipped") << c;

    // A password holding ~ fails when it comes from the record: no dialog, no login, and the
    // record is left as it was.
    c = {};
    c.record = "tilde~ab~cd";
    c.userId = u"tilde"_s;
    c.iniUser = u"tilde"_s;
    c.recordText = "tilde~ab~cd";
    QTest::newRow("password with ~ fails without dialog") << c;

    // A record whose password no longer matches fails without a dialog and keeps its text, but its
    // user id becomes the current one.
    c = {};
    c.record = "matti~Vanha";
    c.userId = matti;
    c.iniUser = matti;
    c.recordText = "matti~Vanha";
    QTest::newRow("changed password fails without dialog") << c;

    // skipShared makes the dialog open although the record holds a matti login that would succeed.
    c = {};
    c.record = mattiText;
    c.skipShared = true;
    c.typedUser = u"Ωmega"_s;
    c.typedPassword = u"pw"_s;
    c.result = true;
    c.dialogShown = true;
    c.userId = u"Ωmega"_s;
    c.iniUser = u"Ωmega"_s;
    c.fullName = u"Omega"_s;
    c.recordText = ""; // a peer could not read it: no stale login of another user stays
    QTest::newRow("login text outside Windows-1252 clears the record") << c;

    // 35 typed characters leave 30 in the current id and the configuration; no such user exists,
    // so there is no login.
    c = {};
    c.typedUser = QString(35, u'u');
    c.dialogShown = true;
    c.userId = QString(30, u'u');
    c.iniUser = c.userId;
    QTest::newRow("typed user id cut to 30") << c;
}

void TestDMLogin::checkLogin()
{
    QFETCH(LoginCase, c);
    m_case = c;
    // Stands for the user read from the configuration at start.
    m_db->context().login.userId = c.configuredUser;
    m_db->settings().user = c.configuredUser;
    auto login = makeLogin();
    // The record has to exist before the row's value is written into it.
    QVERIFY(login->SharedRecordCreated());
    if (!c.record.isEmpty())
        login->SharedRecord().Write(c.record);

    QCOMPARE(login->CheckLogin(c.skipShared), c.result);

    QCOMPARE(m_dialogCalls, c.dialogShown ? 1 : 0);
    if (c.dialogShown) {
        QCOMPARE(m_dialogProposed, c.proposedUser);
        // The header is "Tietokanta : " followed by the alias set in init, and the language is the
        // one in the settings.
        QCOMPARE(m_dialogHeader, u"Tietokanta : ASIAKKAAT"_s);
        QCOMPARE(m_dialogLanguage, u"FIN"_s);
    }
    const LoginState& state = m_db->context().login;
    QCOMPARE(state.userId, c.userId);
    // loggedInUserId is expected to be set only on success, and then to the same id as userId.
    QCOMPARE(state.loggedInUserId, c.result ? c.userId : QString());
    QCOMPARE(state.fullName, c.fullName);
    QCOMPARE(state.admin, c.admin);

    QString iniUser;
    // ReadIni's result tells whether the key exists at all, which is what a null iniUser expects
    // not to happen.
    const bool written = m_db->context().ReadIni(u"DataBase"_s, u"User"_s, &iniUser);
    QCOMPARE(written, !c.iniUser.isNull());
    if (written)
        QCOMPARE(iniUser, c.iniUser);

    QCOMPARE(recordText(login->SharedRecord()), QString::fromLatin1(c.recordText));
    // Every case, even a failing one, must leave the user table closed.
    QVERIFY(!login->TblKayttaja().Active());
}

void TestDMLogin::loginTimeIsRecorded()
{
    const QDateTime at(QDate(2026, 3, 14), QTime(9, 26, 53));
    auto login = makeLogin();
    // A fixed clock lets LoginPvm and LoginAika be compared exactly.
    login->setClock([at] { return QDateTime(at); });
    login->SharedRecord().Write("matti~Salainen1");
    QVERIFY(login->CheckLogin(false));

    TTable t(m_db->engine(), u"KAYTTAJA"_s);
    t.Open();
    QVERIFY(t.FindKey({u"matti"_s}));
    QCOMPARE(t.FieldByName(u"LoginPvm"_s)->AsDate(), at.date());
    QCOMPARE(t.FieldByName(u"LoginAika"_s)->AsTime(), at.time());
    // Only the login times changed.
    QCOMPARE(t.FieldByName(u"Nimi"_s)->AsString(), u"Matti Meikäläinen"_s);
    QCOMPARE(t.FieldByName(u"Salasana"_s)->AsString(), u"z#"_s + EncryptPassword(kRight));
    // Only the user who logged in gets login times; liisa's date stays null.
    QVERIFY(t.FindKey({u"liisa"_s}));
    QVERIFY(t.FieldByName(u"LoginPvm"_s)->IsNull());
}

void TestDMLogin::unchangedUserIsNotWritten()
{
    // The configured user logs in again: the configuration file is not touched.
    m_db->context().login.userId = u"matti"_s;
    // The current id already equals the one logging in, and the test expects the configuration
    // file not to be created at all.
    auto login = makeLogin();
    login->SharedRecord().Write("matti~Salainen1");
    QVERIFY(login->CheckLogin(false));
    QVERIFY(!QFile::exists(m_db->context().iniPath()));
}

void TestDMLogin::databaseErrorClosesTable()
{
    auto login = makeLogin();
    login->SharedRecord().Write("matti~Salainen1");
    // Without KAYTTAJA the lookup throws EDatabaseError out of CheckLogin; the table must still
    // end closed and no full name be set.
    QVERIFY(m_db->exec(u"DROP TABLE KAYTTAJA"_s));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, login->CheckLogin(false));
    QVERIFY(!login->TblKayttaja().Active());
    QVERIFY(m_db->context().login.fullName.isEmpty());
}

void TestDMLogin::withoutSharedRecord()
{
    // A record planted open to others is not used: the dialog asks, and nothing is written.
    const QString planted = m_runtime->path() + u'/' + m_recordName;
    // A file placed where the record would go, holding a matti login and readable by other users.
    QFile file(planted);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray bytes(506, '\0');
    bytes[0] = 6;
    bytes[1] = 16;
    bytes.replace(6, 16, QByteArray("matti~Salainen1\0", 16));
    file.write(bytes);
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                QFileDevice::ReadOther));

    // Made directly rather than through makeLogin, so its dialog count is local.
    TDMCLogin login(m_db->context(), nullptr, m_recordName);
    QVERIFY(!login.SharedRecordCreated());
    int calls = 0;
    login.setLoginDialog(
        [&calls](const QString&, QString* userId, QString* password, const QString&) {
            ++calls;
            *userId = u"liisa"_s;
            *password = u"selvä"_s;
            return true;
        });
    // The login still works through the dialog with liisa's plain stored password; the file is
    // then compared byte for byte, so nothing was written to it.
    QVERIFY(login.CheckLogin(false));
    QCOMPARE(calls, 1);
    QFile check(planted);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), bytes);
}

QTEST_GUILESS_MAIN(TestDMLogin)
#include "tst_dmlogin.moc"
