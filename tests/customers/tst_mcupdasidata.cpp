// Test tables are written with plain literals.

#include "components/appmessagebox.h"
#include "components/wdef.h"
#include "customers/contactlogpage.h"
#include "customers/customerstore.h"
#include "customers/mcupdasi.h"
#include "testdb.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <memory>

// The customer window's data-protection controls on both engines: the export and erasure
// buttons of administrators, the question before an erasure, and the mail history on the
// contact log page, read from the send ledger.
class TstMcUpdAsiData : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void buttonsForAdministratorsOnly_data();
    void buttonsForAdministratorsOnly();
    void erasureAsksWhatGoesFirst_data();
    void erasureAsksWhatGoesFirst();
    void exportWritesTheFilesChosen();
    void contactLogPageListsTheMailSentToTheAddress();

private:
    void addCustomer(const QString& no, const QString& name, const QString& email);
    void addLedgerRow(int run, const QString& subject, const QString& start, const QString& address,
                      const QString& state);
    std::unique_ptr<TMdiCUpdAsi> loadWindow(const QString& no);
    // Presses a button from the keyboard: the focus on it, then Space.
    static void press(QPushButton* button);

    // Owned test database, made fresh in init for each test function and released in cleanup after
    // the message-box hook.
    std::unique_ptr<TestDb> m_db;
    // While this object lives, message boxes the window raises go to the lambda set in init
    // instead of the screen.
    std::unique_ptr<ScopedMessageBoxHook> m_boxHook;
    // Every message box request of the current test, in the order raised. After the erase button
    // is pressed, the first entry is the question and the last is the notice that follows an
    // erasure.
    QList<MessageBoxRequest> m_boxes;
    // Reply given only to boxes with the Question icon; every other box gets Ok. Reset to Yes in
    // init.
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
};

// Runs before each test function, so every test starts on an empty database with an administrator
// logged in. Tests for a plain user switch admin off before loading the window.
void TstMcUpdAsiData::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    // Points the program directory at the test database's own directory, where the export test
    // later looks for the files it expects.
    m_db->settings().programDir = m_db->programDir();
    LoginState& login = m_db->context().login;
    login.loggedInUserId = "anna";
    login.fullName = "Anna Aho";
    login.admin = true;
    m_boxes.clear();
    m_answer = QMessageBox::Yes;
    // Each request is recorded before it is answered, so its text can be checked later. Answering
    // by icon keeps the notice after an erasure from receiving No.
    m_boxHook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        m_boxes.append(r);
        return r.icon == QMessageBox::Question ? m_answer : QMessageBox::Ok;
    });
}

void TstMcUpdAsiData::cleanup()
{
    m_boxHook.reset();
    m_db.reset();
}

// Writes the customer row with plain SQL. The number goes through PadAsNo so it has the same form
// the window and CustomerStore look it up with. A failed QVERIFY2 here returns from this helper
// only and marks the test failed; the caller goes on.
void TstMcUpdAsiData::addCustomer(const QString& no, const QString& name, const QString& email)
{
    QSqlQuery q(m_db->engine()->Database());
    q.prepare("INSERT INTO ASIAKAS (AsNo, AsNimi, Email1) VALUES (?, ?, ?)");
    q.addBindValue(PadAsNo(no));
    q.addBindValue(name);
    q.addBindValue(email);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

// Makes one send run and one recipient row for it, joined by the run id. start is the run's time
// text and state is the recipient's state, which the contact log page shows as a label. Each call
// needs its own run number.
void TstMcUpdAsiData::addLedgerRow(int run, const QString& subject, const QString& start,
                                   const QString& address, const QString& state)
{
    QSqlQuery q(m_db->engine()->Database());
    q.prepare("INSERT INTO EMAILAJO (AjoId, eMID, Alku, Tila, eMAihe) VALUES (?, 'POHJA', ?, "
              "'done', ?)");
    q.addBindValue(run);
    q.addBindValue(start);
    q.addBindValue(subject);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    q.prepare("INSERT INTO EMAILAJOOS (AjoId, eMRyhma, eMail, Tila) VALUES (?, 'Lista', ?, ?)");
    q.addBindValue(run);
    q.addBindValue(address);
    q.addBindValue(state);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

// Opens the customer window and loads a customer the way a user does: the number is typed into its
// field, then Tab leaves the field. A failure to activate or load only warns, so tests that check
// RecordLoaded themselves still run.
std::unique_ptr<TMdiCUpdAsi> TstMcUpdAsiData::loadWindow(const QString& no)
{
    auto w = std::make_unique<TMdiCUpdAsi>(m_db->context());
    w->show();
    w->activateWindow();
    // Key clicks go to the active window; without it the typed number could miss the field.
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("window not active");
    w->EdtAsNo()->setFocus();
    QTest::keyClicks(w->EdtAsNo(), no);
    QTest::keyClick(w->EdtAsNo(), Qt::Key_Tab);
    if (!w->RecordLoaded())
        qWarning("customer %s not loaded", qPrintable(no));
    return w;
}

// Going through focus and Space makes the press take the same path a keyboard user's would.
void TstMcUpdAsiData::press(QPushButton* button)
{
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
}

void TstMcUpdAsiData::buttonsForAdministratorsOnly_data()
{
    QTest::addColumn<bool>("admin");
    QTest::newRow("administrator") << true;
    QTest::newRow("user") << false;
}

// Both buttons stay enabled for everyone; only their visibility follows the admin flag. The direct
// call to the click handler then shows that the erasure checks the flag itself. For the
// administrator row the question is answered Yes and the name reads back empty; for the user row
// the name stays.
void TstMcUpdAsiData::buttonsForAdministratorsOnly()
{
    QFETCH(bool, admin);
    m_db->context().login.admin = admin;
    addCustomer("42", "Aho Antti", "antti@example.fi");
    auto w = loadWindow("42");
    for (QPushButton* b : {w->BBtnVieTiedot(), w->BBtnPoistaTiedot()}) {
        QCOMPARE(b->isVisible(), admin);
        QVERIFY(b->isEnabled());
    }
    // Pressed anyway (a shortcut, a script), the erasure does nothing for a user.
    w->BBtnPoistaTiedotClick();
    QCOMPARE(CustomerStore(*m_db->engine()).customerName(PadAsNo("42")).isEmpty(), admin);
}

void TstMcUpdAsiData::erasureAsksWhatGoesFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("shared");
    QTest::newRow("yes, own address") << true << false;
    QTest::newRow("yes, address another customer holds") << true << true;
    QTest::newRow("no") << false << false;
}

void TstMcUpdAsiData::erasureAsksWhatGoesFirst()
{
    QFETCH(bool, yes);
    QFETCH(bool, shared);
    m_answer = yes ? QMessageBox::Yes : QMessageBox::No;
    addCustomer("42", "Aho Antti", "Antti@Example.fi");
    // In the shared case the two addresses differ only in letter case. This checks that addresses
    // are matched without regard to case and that the question shows the address in lower case.
    addCustomer("43", "Aho Aino", shared ? "antti@example.fi" : "aino@example.fi");
    auto w = loadWindow("42");
    press(w->BBtnPoistaTiedot());
    QVERIFY(!m_boxes.isEmpty());
    // The first box raised is the question; when the answer is yes, a confirmation notice comes
    // last.
    const MessageBoxRequest question = m_boxes.first();
    QCOMPARE(question.icon, QMessageBox::Question);
    // The box wraps its lines: the words are compared, not the breaks.
    const QString text = question.text.simplified();
    QVERIFY2(text.contains("42 / Aho Antti"), qPrintable(text));
    QVERIFY2(text.contains(shared ? "Osoite antti@example.fi säilyy"
                                  : "Osoite antti@example.fi poistetaan"),
             qPrintable(text));
    const bool gone = CustomerStore(*m_db->engine()).customerName(PadAsNo("42")).isEmpty();
    QCOMPARE(gone, yes);
    // After a yes the window drops the erased record and empties the number field; after a no both
    // stay.
    QCOMPARE(w->RecordLoaded(), !yes);
    QCOMPARE(w->EdtAsNo()->text().isEmpty(), yes);
    // The other customer is never erased, whether or not it holds the same address.
    QCOMPARE(CustomerStore(*m_db->engine()).customerName(PadAsNo("43")), QString("Aho Aino"));
    if (yes)
        QVERIFY(m_boxes.last().text.simplified().contains("42 tiedot on poistettu"));
}

void TstMcUpdAsiData::exportWritesTheFilesChosen()
{
    addCustomer("42", "Aho Antti", "antti@example.fi");
    auto w = loadWindow("42");
    const QString path = m_db->programDir() + "aho.json";
    int asked = 0;
    // Replaces the file dialog. Counting the calls shows that the export asks exactly once for its
    // file name.
    w->onChooseExportFile = [&] {
        ++asked;
        return QString(path);
    };
    press(w->BBtnVieTiedot());
    QCOMPARE(asked, 1);
    QVERIFY(QFile::exists(path));
    // A second file, with the same base name and the html suffix, is written beside the chosen
    // one.
    QVERIFY(QFile::exists(m_db->programDir() + "aho.html"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("Aho Antti"));
    // The export leaves the customer loaded.
    QVERIFY(w->RecordLoaded());
}

void TstMcUpdAsiData::contactLogPageListsTheMailSentToTheAddress()
{
    addCustomer("42", "Aho Antti", "Antti@Example.fi");
    addCustomer("43", "Muu Asiakas", "muu@example.fi");
    // Runs 1 and 3 go to this customer's address, run 3 written in capitals; run 2 goes only to
    // the other customer's address.
    addLedgerRow(1, "Kevään tarjoukset", "2026-03-01 09:00:00.000", "antti@example.fi", "accepted");
    addLedgerRow(2, "Muille", "2026-04-01 09:00:00.000", "muu@example.fi", "accepted");
    addLedgerRow(3, "Syksyn uutiset", "2026-09-01 10:30:00.000", "ANTTI@EXAMPLE.FI", "refused");
    auto w = loadWindow("42");
    w->OvcNotebook()->setCurrentWidget(w->contactLogPage());
    QTableWidget* grid = w->contactLogPage()->SGPostit();
    QVERIFY(grid->isVisible());
    // Two rows: addresses are matched without regard to case, and the other customer's run is left
    // out.
    QCOMPARE(grid->rowCount(), 2);
    // The newest run comes first. Times show the hour without a leading zero, and each ledger
    // state is shown by its label.
    const QList<QStringList> expected = {{"1.9.2026 10:30:00", "Syksyn uutiset", "hylätty"},
                                         {"1.3.2026 9:00:00", "Kevään tarjoukset", "lähetetty"}};
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c)
            QCOMPARE(grid->item(r, c)->text(), expected[r][c]);
    }
    // Another customer: their mail, not the first one's.
    w.reset();
    auto other = loadWindow("43");
    // For the other customer only run 2 is listed.
    QCOMPARE(other->contactLogPage()->SGPostit()->rowCount(), 1);
    QCOMPARE(other->contactLogPage()->SGPostit()->item(0, 1)->text(), QString("Muille"));
}

QTEST_MAIN(TstMcUpdAsiData)
#include "tst_mcupdasidata.moc"
