// Test tables are written with plain literals.

#include "app/main.h"
#include "components/fhaku.h"
#include "components/lookup.h"
#include "components/radiogroup.h"
#include "components/wdef.h"
#include "customers/customersearchview.h"
#include "customers/mcupdasi.h"
#include "testdb.h"
#include "testenv.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace {

// Key by key as a keyboard types them; letters beyond ASCII (ä) arrive with their text, as a
// Finnish keyboard sends them.
void type(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(w, char(c.unicode()));
            continue;
        }
        const auto key = Qt::Key(c.toUpper().unicode());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}

} // namespace

// The main window's customer search driven from the keyboard: type, wait for the list, Return
// (or Down to the list and Return) opens the customer; a blank customer window in front is
// used, any other leaves it be; a short query hints; Escape steps back.
class TstCustomerSearchView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void typeAndReturnOpensTheCustomer_data();
    void typeAndReturnOpensTheCustomer();
    void aShortQueryHints();
    void escapeStepsBack();
    void theCustomerLookupHasASearchMode();

private:
    QLineEdit* field() const { return m_main->findChild<QLineEdit*>("EdtEtsiAsiakas"); }
    QTableWidget* grid() const { return m_main->searchResults(); }
    QString openedNumber(int window) const;

    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<TMdiMain> m_main;
};

void TstCustomerSearchView::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    const struct
    {
        const char* no;
        const char* name;
        const char* phone;
        const char* street;
    } rows[] = {{"1001", "Virtanen Matti", "040 1234567", "Kauppakatu 5"},
                {"1002", "Virtala Sari", "09 7654321", "Ängsvägen 3"},
                {"1003", "Mäkelä Anna", "050 1112223", "Rantatie 9"}};
    for (const auto& r : rows) {
        QSqlQuery q(m_db->engine()->Database());
        q.prepare("INSERT INTO ASIAKAS (AsNo, AsNimi, AsNimi_Fold, PuhNo, KatuOsoite1) "
                  "VALUES (?, ?, ?, ?, ?)");
        q.addBindValue(PadAsNo(r.no));
        q.addBindValue(QString::fromUtf8(r.name));
        q.addBindValue(QString::fromUtf8(r.name).toUpper());
        q.addBindValue(QString::fromUtf8(r.phone));
        q.addBindValue(QString::fromUtf8(r.street));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    // No automatic backup: its note would take the status line from the search's hint.
    QVERIFY2(m_db->writeIni("Login=NO\r\nBackupEvery=0\r\n"), qPrintable(m_db->error()));
    m_main = std::make_unique<TMdiMain>(m_db->programDir());
    QVERIFY(!m_main->startFailed());
    m_main->context().login.loggedInUserId = "admin";
    m_main->context().login.admin = true;
    m_main->ValikkoOnOff(true);
    m_main->showNormal();
    m_main->resize(1100, 700);
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
}

void TstCustomerSearchView::cleanup()
{
    m_main.reset();
    m_db.reset();
}

QString TstCustomerSearchView::openedNumber(int window) const
{
    const QList<QMdiSubWindow*> windows = m_main->childWindows();
    if (window >= windows.size())
        return "(no window)";
    return windows.at(window)->widget()->findChild<QLineEdit*>("EdtAsNo")->text().trimmed();
}

void TstCustomerSearchView::typeAndReturnOpensTheCustomer_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("listed");
    QTest::addColumn<int>("downs"); // Down presses before Return (0: Return in the field)
    QTest::addColumn<bool>("blankWindowFirst");
    QTest::addColumn<QString>("opened");
    QTest::newRow("first row from the field") << "virta" << 2 << 0 << false << "1002";
    QTest::newRow("into the list, first row") << "virta" << 2 << 1 << false << "1002";
    QTest::newRow("into the list, second row") << "virta" << 2 << 2 << false << "1001";
    QTest::newRow("by phone") << "+358 40 123 4567" << 1 << 0 << false << "1001";
    QTest::newRow("two words, reversed") << "matti virtanen" << 1 << 0 << false << "1001";
    QTest::newRow("ä") << "mäkelä" << 1 << 0 << false << "1003";
    QTest::newRow("into a blank window") << "ängs" << 1 << 0 << true << "1002";
}

void TstCustomerSearchView::typeAndReturnOpensTheCustomer()
{
    QFETCH(QString, typed);
    QFETCH(int, listed);
    QFETCH(int, downs);
    QFETCH(bool, blankWindowFirst);
    QFETCH(QString, opened);
    if (blankWindowFirst)
        m_main->OpenChildWindow(TMdiMain::KindAsiakas);
    field()->setFocus();
    type(field(), typed);
    QTRY_COMPARE(grid()->rowCount(), listed);
    QVERIFY(grid()->isVisible());
    for (int i = 0; i < downs; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(m_main->childWindows().size(), 1);
    QCOMPARE(openedNumber(0), opened);
    QVERIFY(!grid()->isVisible());

    // A window showing a customer is left be: the next pick opens another.
    field()->setFocus();
    field()->clear();
    type(field(), "rantatie");
    QTRY_COMPARE(grid()->rowCount(), 1);
    QTest::keyClick(field(), Qt::Key_Return);
    QCOMPARE(m_main->childWindows().size(), 2);
    QCOMPARE(openedNumber(0), opened);
    QCOMPARE(openedNumber(1), "1003");
}

void TstCustomerSearchView::aShortQueryHints()
{
    auto* status = m_main->findChild<QLabel*>("StatusLine");
    field()->setFocus();
    type(field(), "vir");
    QTRY_COMPARE(grid()->rowCount(), 2);
    QTest::keyClick(field(), Qt::Key_Backspace);
    // On a busy machine the pause may have run out after "vi" while typing, leaving the hint
    // there already: wait for the rows to go.
    QTRY_COMPARE(grid()->rowCount(), 0);
    QCOMPARE(status->text(), TCustomerSearchView::shortHint());
    QVERIFY(!grid()->isVisible());
    // Return on a short query opens nothing.
    QTest::keyClick(field(), Qt::Key_Return);
    QCOMPARE(m_main->childWindows().size(), 0);
}

void TstCustomerSearchView::escapeStepsBack()
{
    field()->setFocus();
    type(field(), "virta");
    QTRY_COMPARE(grid()->rowCount(), 2);
    QTest::keyClick(field(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), grid());
    QTest::keyClick(grid(), Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), field());
    QVERIFY(grid()->isVisible());
    QTest::keyClick(field(), Qt::Key_Escape);
    QVERIFY(!grid()->isVisible());
    QCOMPARE(m_main->childWindows().size(), 0);
}

void TstCustomerSearchView::theCustomerLookupHasASearchMode()
{
    m_main->OpenChildWindow(TMdiMain::KindAsiakas);
    QWidget* window = m_main->childWindows().at(0)->widget();
    QStringList seen;
    TLookUpDlg::SetShownHookForTests([&](TFHaku* dlg) {
        // A failed check leaves the dialog open: it is closed, and the test fails on what it saw.
        const std::unique_ptr<TFHaku, void (*)(TFHaku*)> closer(dlg, [](TFHaku* d) {
            if (d->isVisible())
                d->reject();
        });
        seen << "shown";
        // Alt+K selects the search mode.
        QTest::keyClick(dlg->windowHandle(), Qt::Key_K, Qt::AltModifier);
        QTRY_VERIFY(dlg->InSearchMode());
        auto* grid = dlg->findChild<QTableWidget*>("GridHakuKaikki");
        QVERIFY(grid && grid->isVisible());
        QVERIFY(!dlg->DBLookUp()->isVisible());
        QCOMPARE(QApplication::focusWidget(), dlg->EdtHaku());
        type(dlg->EdtHaku(), "ka");
        auto* note = dlg->findChild<QLabel*>("LbHakuHuom");
        QTRY_COMPARE(note->text(), TCustomerSearchView::shortHint());
        type(dlg->EdtHaku(), "uppa");
        QTRY_COMPARE(grid->rowCount(), 1);
        seen << grid->item(0, 1)->text();
        QTest::keyClick(dlg->EdtHaku(), Qt::Key_Return);
    });
    QTest::keyClick(m_main->windowHandle(), Qt::Key_H, Qt::AltModifier);
    TLookUpDlg::SetShownHookForTests({});
    QCOMPARE(seen, QStringList({"shown", "Virtanen Matti"}));
    QCOMPARE(openedNumber(0), "1001");
    QCOMPARE(window->findChild<QLineEdit*>("EdtAsNimi")->text(), "Virtanen Matti");
}

QTEST_MAIN(TstCustomerSearchView)
#include "tst_customersearchview.moc"
