/*
 * Tests the About child window: the fixed texts and version, the database alias and the logged-in
 * user's name taken from the application context, and a refresh each time the window becomes
 * active. Some tests build the window on a bare AppContext; others open it through a full main
 * window over a database created in a temporary directory. OK closes only the subwindow it belongs
 * to, also when that window is not the active one, and also in a plain QMdiArea outside the main
 * window.
 */
#include "app/main.h"
#include "app/mcabout.h"
#include "config/appcontext.h"
#include "programdb.h"

#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TstMcAbout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(u"Tavolin"_s); }
    void showsBuildAliasAndUser();
    void userAppearsAfterLogin();
    void okClosesOnlyThisWindow();
    void okOutsideTheMainWindow();

private:
    // Looks for a line edit of that name first and a label next, so one call reads both kinds of
    // field.
    static QString text(QWidget* w, const QString& name)
    {
        if (auto* edit = w->findChild<QLineEdit*>(name))
            return edit->text();
        return w->findChild<QLabel*>(name)->text();
    }
};

void TstMcAbout::showsBuildAliasAndUser()
{
    // A bare context with no database and no login: only the alias is set.
    AppContext context;
    context.settings.alias = u"RIMELKO"_s;
    TMdiCAbout about(context);
    QCOMPARE(about.objectName(), u"MdiCAbout"_s);
    QCOMPARE(about.windowTitle(), u"About"_s);
    QCOMPARE(text(&about, u"ProductName"_s), u"TAVOLIN"_s);
    QCOMPARE(text(&about, u"OtsVersio"_s), u"Versio"_s);
    QCOMPARE(text(&about, u"Versio"_s), u"3.0.2.0"_s);
    QVERIFY(!text(&about, u"Copyright"_s).isEmpty());
    QCOMPARE(text(&about, u"Label1"_s), u"Kanta"_s);
    QCOMPARE(text(&about, u"EdtKanta"_s), u"RIMELKO"_s);
    QCOMPARE(text(&about, u"Label2"_s), u"Käyttäjä"_s);
    QCOMPARE(text(&about, u"EdtUser"_s), QString()); // nobody logged in yet
    QVERIFY(about.findChild<QLineEdit*>(u"EdtKanta"_s)->isReadOnly());
    QVERIFY(about.findChild<QLineEdit*>(u"EdtUser"_s)->isReadOnly());
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(about.minimumSize(), about.maximumSize()); // fixed border
}

// The window refreshes each time it becomes active, and a new one shows the current user.
void TstMcAbout::userAppearsAfterLogin()
{
    QTemporaryDir dir;
    QCOMPARE(CreateProgramDatabase(dir.path()), QString()); // the main window connects at start
    TMdiMain main(dir.path() + u'/');
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    // Child windows are listed in the order they were opened, so index 0 is this first one.
    main.OpenChildWindow(TMdiMain::KindAbout);
    QMdiSubWindow* first = main.childWindows().at(0);
    QCOMPARE(text(first->widget(), u"EdtUser"_s), QString());
    QCOMPARE(text(first->widget(), u"EdtKanta"_s), u"RIMELKO"_s);

    // Sets the user's name directly, as a login would, without any dialog.
    main.context().login.fullName = u"Maija Meikäläinen"_s;
    main.OpenChildWindow(TMdiMain::KindAbout);
    QMdiSubWindow* second = main.childWindows().at(1);
    // A window opened after the login reads the name when it is built.
    QCOMPARE(text(second->widget(), u"EdtUser"_s), u"Maija Meikäläinen"_s);

    first->mdiArea()->setActiveSubWindow(first);
    // The refresh comes through the activation events, so the comparison is retried until it
    // matches.
    QTRY_COMPARE(text(first->widget(), u"EdtUser"_s), u"Maija Meikäläinen"_s);
}

void TstMcAbout::okClosesOnlyThisWindow()
{
    QTemporaryDir dir;
    QCOMPARE(CreateProgramDatabase(dir.path()), QString()); // the main window connects at start
    TMdiMain main(dir.path() + u'/');
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    main.OpenChildWindow(TMdiMain::KindAbout);
    main.OpenChildWindow(TMdiMain::KindAbout);
    // QPointer turns null when its subwindow is destroyed, which shows that the close really
    // happened.
    QPointer<QMdiSubWindow> first = main.childWindows().at(0);
    QPointer<QMdiSubWindow> second = main.childWindows().at(1);
    // OK of the window that is not the active one.
    first->widget()->findChild<QPushButton*>(u"OKButton"_s)->click();
    // The subwindow is destroyed later, so the check waits for it.
    QTRY_VERIFY(first.isNull());
    QVERIFY(!second.isNull());
    QCOMPARE(main.childWindows().size(), 1);
    // Return clicks OK, the window's default button.
    second->mdiArea()->setActiveSubWindow(second);
    QTest::keyClick(second->widget(), Qt::Key_Return);
    QTRY_VERIFY(second.isNull());
}

void TstMcAbout::okOutsideTheMainWindow()
{
    AppContext context;
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    // Created with new and never deleted here: closing by OK destroys the subwindow, which the
    // QPointer below then shows as null.
    auto* about = new TMdiCAbout(context);
    // Puts the window in the area and returns the subwindow made for it.
    QPointer<QMdiSubWindow> sub = about->showInArea(&area);
    QVERIFY(sub->isVisible());
    QTest::mouseClick(about->findChild<QPushButton*>(u"OKButton"_s), Qt::LeftButton);
    QTRY_VERIFY(sub.isNull());
}

QTEST_MAIN(TstMcAbout)
#include "tst_mcabout.moc"
