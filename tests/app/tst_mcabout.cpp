#include "app/appcontext.h"
#include "app/main.h"
#include "app/mcabout.h"
#include "programdb.h"

#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class TstMcAbout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Tavolin")); }
    void showsBuildAliasAndUser();
    void userAppearsAfterLogin();
    void okClosesOnlyThisWindow();
    void okOutsideTheMainWindow();

private:
    static QString text(QWidget* w, const QString& name)
    {
        if (auto* edit = w->findChild<QLineEdit*>(name))
            return edit->text();
        return w->findChild<QLabel*>(name)->text();
    }
};

void TstMcAbout::showsBuildAliasAndUser()
{
    AppContext context;
    context.settings.alias = QStringLiteral("RIMELKO");
    TMdiCAbout about(context);
    QCOMPARE(about.objectName(), QStringLiteral("MdiCAbout"));
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    QCOMPARE(text(&about, QStringLiteral("ProductName")), QStringLiteral("TAVOLIN"));
    QCOMPARE(text(&about, QStringLiteral("OtsVersio")), QStringLiteral("Versio"));
    QCOMPARE(text(&about, QStringLiteral("Versio")), QStringLiteral("3.0.2.0"));
    QVERIFY(!text(&about, QStringLiteral("Copyright")).isEmpty());
    QCOMPARE(text(&about, QStringLiteral("Label1")), QStringLiteral("Kanta"));
    QCOMPARE(text(&about, QStringLiteral("EdtKanta")), QStringLiteral("RIMELKO"));
    QCOMPARE(text(&about, QStringLiteral("Label2")), QStringLiteral("Käyttäjä"));
    QCOMPARE(text(&about, QStringLiteral("EdtUser")), QString()); // nobody logged in yet
    QVERIFY(about.findChild<QLineEdit*>(QStringLiteral("EdtKanta"))->isReadOnly());
    QVERIFY(about.findChild<QLineEdit*>(QStringLiteral("EdtUser"))->isReadOnly());
    QCOMPARE(about.minimumSize(), about.maximumSize()); // fixed border
}

// The window refreshes each time it becomes active, and a new one shows the current user.
void TstMcAbout::userAppearsAfterLogin()
{
    QTemporaryDir dir;
    QCOMPARE(CreateProgramDatabase(dir.path()), QString()); // the main window connects at start
    TMdiMain main(dir.path() + QLatin1Char('/'));
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    main.OpenChildWindow(TMdiMain::KindAbout);
    QMdiSubWindow* first = main.childWindows().at(0);
    QCOMPARE(text(first->widget(), QStringLiteral("EdtUser")), QString());
    QCOMPARE(text(first->widget(), QStringLiteral("EdtKanta")), QStringLiteral("RIMELKO"));

    main.context().login.fullName = QStringLiteral("Maija Meikäläinen");
    main.OpenChildWindow(TMdiMain::KindAbout);
    QMdiSubWindow* second = main.childWindows().at(1);
    QCOMPARE(text(second->widget(), QStringLiteral("EdtUser")),
             QStringLiteral("Maija Meikäläinen"));

    first->mdiArea()->setActiveSubWindow(first);
    QTRY_COMPARE(text(first->widget(), QStringLiteral("EdtUser")),
                 QStringLiteral("Maija Meikäläinen"));
}

void TstMcAbout::okClosesOnlyThisWindow()
{
    QTemporaryDir dir;
    QCOMPARE(CreateProgramDatabase(dir.path()), QString()); // the main window connects at start
    TMdiMain main(dir.path() + QLatin1Char('/'));
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    main.OpenChildWindow(TMdiMain::KindAbout);
    main.OpenChildWindow(TMdiMain::KindAbout);
    QPointer<QMdiSubWindow> first = main.childWindows().at(0);
    QPointer<QMdiSubWindow> second = main.childWindows().at(1);
    // OK of the window that is not the active one.
    first->widget()->findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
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
    auto* about = new TMdiCAbout(context);
    QPointer<QMdiSubWindow> sub = about->showInArea(&area);
    QVERIFY(sub->isVisible());
    QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("OKButton")), Qt::LeftButton);
    QTRY_VERIFY(sub.isNull());
}

QTEST_MAIN(TstMcAbout)
#include "tst_mcabout.moc"
