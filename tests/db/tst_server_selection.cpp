/*
 * Tests the server selection dialog by driving it with real mouse and key events, and tests how
 * the connection module uses it to choose a server. Each test builds a Tserver_selection_form,
 * fills it with SetServers and reads back the window title, the list, the button state and the
 * chosen server. The selectServer and connectionModuleAsksTheDialog tests install a static test
 * hook that receives the dialog and plays the user's part. cleanup clears that hook after every
 * test.
 */
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/server_selection.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// The server selection dialog, driven as a user would, and its place as the connection
// module's server chooser.
class TestServerSelection : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void looksAsDesigned();
    void okRefusedUntilAnItemIsSelected();
    void doubleClickOnEmptyPartDoesNothing();
    void doubleClickOnItemChoosesIt();
    void escapeLeavesWithoutChoice();
    void selectServer_data();
    void selectServer();
    void connectionModuleAsksTheDialog_data();
    void connectionModuleAsksTheDialog();

private:
    static QStringList servers()
    {
        return {u"keskus@10.0.0.5"_s, u"varakone@10.0.0.6"_s, u"testi@127.0.0.1"_s};
    }
    static QListWidget* list(Tserver_selection_form& f)
    {
        return f.findChild<QListWidget*>(u"server_list"_s);
    }
    static QPushButton* button(Tserver_selection_form& f)
    {
        return f.findChild<QPushButton*>(u"sel_but"_s);
    }
    // visualItemRect gives viewport coordinates, so clicks built from this point must be sent to
    // the list's viewport and not to the list itself.
    static QPoint itemCentre(Tserver_selection_form& f, int row)
    {
        return list(f)->visualItemRect(list(f)->item(row)).center();
    }
    static void clickItem(Tserver_selection_form& f, int row)
    {
        QTest::mouseClick(list(f)->viewport(), Qt::LeftButton, {}, itemCentre(f, row));
    }
    static void doubleClickAt(Tserver_selection_form& f, const QPoint& at)
    {
        // A real double click: the first click, then the second one that the system reports as
        // a double click.
        QTest::mouseClick(list(f)->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list(f)->viewport(), Qt::LeftButton, {}, at);
    }
};

void TestServerSelection::cleanup()
{
    // The hooks capture the test's locals by reference, so a hook left installed would refer to
    // dead variables in any later test.
    Tserver_selection_form::testHook() = nullptr;
}

void TestServerSelection::looksAsDesigned()
{
    Tserver_selection_form f;
    f.SetServers(servers());
    QCOMPARE(f.objectName(), u"server_selection_form"_s);
    QCOMPARE(f.windowTitle(), u"Database Server Selection"_s);
    // The dialog has no close button, so it can only be left with OK, a double click or Escape.
    QVERIFY(!(f.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(button(f)->text(), u"Seleziona"_s);
    // OK starts disabled because SetServers selects nothing.
    QVERIFY(!button(f)->isEnabled());
    QCOMPARE(list(f)->count(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(list(f)->item(i)->text(), servers().at(i)); // in the order given
}

void TestServerSelection::okRefusedUntilAnItemIsSelected()
{
    Tserver_selection_form f;
    f.SetServers(servers());
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QSignalSpy accepted(&f, &QDialog::accepted);

    f.accept(); // closing with OK while nothing is selected
    QVERIFY(f.isVisible());
    QCOMPARE(accepted.count(), 0);
    QVERIFY(!button(f)->isEnabled());

    clickItem(f, 1);
    QVERIFY(button(f)->isEnabled());
    QTest::mouseClick(button(f), Qt::LeftButton);
    // QTRY_VERIFY keeps processing events until the dialog hides or the wait times out.
    QTRY_VERIFY(!f.isVisible());
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(f.SelectedServer(), servers().at(1));
}

void TestServerSelection::doubleClickOnEmptyPartDoesNothing()
{
    Tserver_selection_form f;
    f.SetServers(servers());
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QSignalSpy finished(&f, &QDialog::finished);
    const QRect last = list(f)->visualItemRect(list(f)->item(2));
    // The point is three row heights below the last item's bottom, so it hits no item; the next
    // check fails if the list is too short to contain it.
    const QPoint empty(last.center().x(), last.bottom() + 3 * last.height());
    QVERIFY(list(f)->viewport()->rect().contains(empty));

    doubleClickAt(f, empty);
    QVERIFY(f.isVisible());
    QCOMPARE(finished.count(), 0);
    QVERIFY(!button(f)->isEnabled());

    // Also with an item selected: only a double click on an item chooses.
    clickItem(f, 0);
    doubleClickAt(f, empty);
    QVERIFY(f.isVisible());
    QCOMPARE(finished.count(), 0);
}

void TestServerSelection::doubleClickOnItemChoosesIt()
{
    Tserver_selection_form f;
    f.SetServers(servers());
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QSignalSpy accepted(&f, &QDialog::accepted);
    doubleClickAt(f, itemCentre(f, 2));
    QTRY_COMPARE(accepted.count(), 1);
    QCOMPARE(f.result(), int(QDialog::Accepted));
    QCOMPARE(f.SelectedServer(), servers().at(2));
}

void TestServerSelection::escapeLeavesWithoutChoice()
{
    Tserver_selection_form f;
    f.SetServers(servers());
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    clickItem(f, 0);
    QSignalSpy rejected(&f, &QDialog::rejected);
    // The key is sent to the list, which shows that Escape still reaches the dialog while an item
    // is selected.
    QTest::keyClick(list(f), Qt::Key_Escape);
    QTRY_COMPARE(rejected.count(), 1);
    QVERIFY(!f.isVisible());
}

void TestServerSelection::selectServer_data()
{
    QTest::addColumn<int>("row"); // -1: nothing selected
    QTest::addColumn<bool>("clickOk");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("item chosen with OK") << 1 << true << true << servers().at(1);
    // With row -1 the click on the disabled OK does nothing and the hook rejects, so the result is
    // false and "before" is replaced by an empty string.
    QTest::newRow("OK without a selection") << -1 << true << false << QString();
    // An item is selected but OK is not clicked, so the hook rejects and the selection is
    // discarded.
    QTest::newRow("left without OK") << 2 << false << false << QString();
}

void TestServerSelection::selectServer()
{
    QFETCH(int, row);
    QFETCH(bool, clickOk);
    QFETCH(bool, expected);
    QFETCH(QString, chosen);
    Tserver_selection_form::testHook() = [&](Tserver_selection_form& f) {
        f.show();
        if (row >= 0)
            clickItem(f, row);
        if (clickOk)
            QTest::mouseClick(button(f), Qt::LeftButton); // disabled: ignored
        // In the first row OK has already closed the dialog, so reject is skipped and the accepted
        // result stands.
        if (f.isVisible())
            f.reject(); // the user gives up
    };
    QString name = u"before"_s;
    QCOMPARE(SelectServer(servers(), &name), expected);
    QCOMPARE(name, chosen);
}

void TestServerSelection::connectionModuleAsksTheDialog_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("second server") << 1 << u"b@127.0.0.1"_s;
    QTest::newRow("no choice") << -1 << QString();
}

void TestServerSelection::connectionModuleAsksTheDialog()
{
    QFETCH(int, row);
    QFETCH(QString, chosen);
    QStringList offered;
    Tserver_selection_form::testHook() = [&](Tserver_selection_form& f) {
        // The items are read before show, so this checks the list as the chooser filled it.
        for (int i = 0; i < list(f)->count(); ++i)
            offered << list(f)->item(i)->text();
        f.show();
        if (row >= 0) {
            clickItem(f, row);
            QTest::mouseClick(button(f), Qt::LeftButton);
        } else {
            f.reject();
        }
    };
    FamilySettings s;
    s.engine = ConnectionKind::TcpIp;
    s.alias = u"RIMELKO"_s;
    s.servers = u"a@127.0.0.2, b@127.0.0.1"_s;
    s.port = 1; // nothing listens there: the connection itself fails after the choice
    TDbEng db;
    db.SetSettings(s);
    // The chooser must be installed before Open, because Open is what puts the dialog up through
    // the hook.
    installServerChooser(db);
    db.Configure(s.engine, s.alias);
    // Open throws in both rows: after a choice the connection to port 1 fails, and without a
    // choice no connection is made.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, db.Open());
    QCOMPARE(offered, QStringList({u"a@127.0.0.2"_s, u"b@127.0.0.1"_s}));
    QCOMPARE(db.ChosenServer(), chosen);
    if (!chosen.isEmpty())
        QCOMPARE(db.Host(), u"127.0.0.1"_s);
}

// QTEST_MAIN creates the QApplication that the widgets and real input events need.
QTEST_MAIN(TestServerSelection)
#include "tst_server_selection.moc"
