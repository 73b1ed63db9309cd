/*
 * Tests the MDI main window: its state at start, the menu tree and the tool buttons with their
 * status-line hints, which items a login turns on, the child window commands of the Ikkuna menu,
 * log off and a failed login, a failed ini write, closing, the database connection made at start
 * and what happens when it fails, and the permission checks on files that hold secrets. Each test
 * gets a new temporary directory. writeIni puts Rimelko.ini there, and createMain creates the
 * database before building and showing the window, because the window connects at start. Scoped
 * hooks take the place of message boxes and of the login dialog, so nothing modal blocks and each
 * test can inspect what was asked.
 */
#include "app/main.h"
#include "app/mcabout.h"
#include "components/appmessagebox.h"
#include "config/settings.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "login/login.h"
#include "programdb.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One row of the menu tree as the tests compare it.
struct MenuRow
{
    int depth;
    QString name;
    QString caption; // "-" for a separator
    QString hint;    // the long part, shown on the status line
};

// The menu bar as one flat list, depth-first in display order.
void flatten(const QList<QAction*>& actions, int depth, QList<MenuRow>& out)
{
    // A submenu's row is followed by its own items one level deeper; for example mnuKoodistot at
    // depth 1 is followed by its four items at depth 2.
    for (QAction* a : actions) {
        if (a->isSeparator()) {
            out.append({depth, a->objectName(), u"-"_s, QString()});
            continue;
        }
        QMenu* menu = a->menu();
        // A submenu is named by its QMenu, not by its menu action, so the tree uses the same names
        // that find looks up.
        out.append({depth, menu ? menu->objectName() : a->objectName(), a->text(), a->statusTip()});
        if (menu)
            flatten(menu->actions(), depth + 1, out);
    }
}

} // namespace

class TstMdiMain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsAsDesigned();
    void menuTree_data();
    void menuTree();
    void toolbarHints_data();
    void toolbarHints();
    void loginDependentItemsOffAtStart_data();
    void loginDependentItemsOffAtStart();
    void valikkoOnOffFollowsEMailSend_data();
    void valikkoOnOffFollowsEMailSend();
    void twoClicksGiveTwoWindows();
    void unbuiltKindsDoNothing_data();
    void unbuiltKindsDoNothing();
    void windowMenuFollowsChildWindows();
    void windowListActivatesWindow();
    void ownCloseButtonClosesItsWindow();
    void minimizeAllAndArrange();
    void statusLineShowsLongHint();
    void logOffAndFailedLogin();
    void iniWriteFailureIsShown();
    void closing_data();
    void closing();
    void startupConnects();
    void connectionFailureEndsStartup_data();
    void connectionFailureEndsStartup();
    void secretsSaidAtStartup_data();
    void secretsSaidAtStartup();

private:
    void writeIni(const QByteArray& content);
    // Creates the embedded database (with its schema) that Rimelko.ini names, then the window.
    void createMain();
    void createDatabase();
    // Uses qFatal, because QVERIFY can only be used in a function that returns void; a missing
    // object ends the whole run.
    template <typename T = QObject> T* find(const QString& name)
    {
        T* o = m_main->findChild<T*>(name);
        if (!o)
            qFatal("no %s", qPrintable(name));
        return o;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Built anew for each test function and dropped in cleanup, before its directory.
    std::unique_ptr<TMdiMain> m_main;
};

void TstMdiMain::initTestCase()
{
    QCoreApplication::setApplicationName(u"Tavolin"_s);
}

void TstMdiMain::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TstMdiMain::cleanup()
{
    // The window is closed first, while its database files still exist.
    m_main.reset();
    m_dir.reset();
}

void TstMdiMain::writeIni(const QByteArray& content)
{
    QFile f(m_dir->filePath(u"Rimelko.ini"_s));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file is closed when f goes out of scope, before the window reads it.
    f.write(content);
}

void TstMdiMain::createDatabase()
{
    const QString error = CreateProgramDatabase(m_dir->path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TstMdiMain::createMain()
{
    createDatabase();
    m_main = std::make_unique<TMdiMain>(m_dir->path() + u'/');
    m_main->show();
    // Waits until the window is shown; unlike the backup test, these tests do not need it active.
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
}

void TstMdiMain::startsAsDesigned()
{
    writeIni("[DataBase]\r\nAlias=ASIAKKAAT\r\n");
    createMain();
    QCOMPARE(m_main->windowTitle(), u"Tavolin"_s);
    QCOMPARE(m_main->objectName(), u"MdiMain"_s);
    // The main window starts maximized.
    QVERIFY(m_main->windowState() & Qt::WindowMaximized);
    QCOMPARE(find<QLabel>(u"PanInfo"_s)->text(), QString());
    // The info panel starts empty, with a fixed width of 147 pixels.
    QCOMPARE(find<QLabel>(u"PanInfo"_s)->width(), 147);
    QVERIFY(find<QMdiArea>(u"MdiArea"_s));
    QCOMPARE(m_main->context().settings.alias, u"ASIAKKAAT"_s);
    // The program directory is kept just as given, with its trailing slash.
    QCOMPARE(m_main->context().settings.programDir, m_dir->path() + u'/');
    QVERIFY(!m_main->context().login.admin);
    QVERIFY(m_main->childWindows().isEmpty());
}

void TstMdiMain::menuTree_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    // The expected menu bar, depth-first in display order; separators keep their own object names.
    const QList<MenuRow> rows = {
        {0, u"mnuTiedosto"_s, u"&Tiedosto"_s, u"Lomakkeisiin liittyviä komentoja."_s},
        {1, u"mnuClose"_s, u"&Sulje"_s, u"Sulje lomake."_s},
        {1, u"mnuN1"_s, u"-"_s, QString()},
        {1, u"mnuExit"_s, u"&Lopeta"_s, u"Ohjelman päättäminen."_s},
        {0, u"mnuRek"_s, u"&Rekisterit"_s, u"Rekisterien käsittely."_s},
        {1, u"mnuAsiakas"_s, u"&Asiakastiedot"_s, u"Asiakastietojen määrittely."_s},
        {1, u"N1"_s, u"-"_s, QString()},
        {1, u"mnuKoodistot"_s, u"K&oodistot"_s, u"Koodistojen määrittely."_s},
        {2, u"mnuKodASIRyNimi"_s, u"A&siakasryhmien nimet"_s, u"Asiakasryhmänimien päivitys."_s},
        {2, u"mnuKodLu01"_s, u"Asiakas&luokat"_s, u"Asiakaskuokat"_s},
        {2, u"mnuKodLu02"_s, u"Asiakasluokan &sisältö"_s, QString()},
        {2, u"mnuKodPostiNro"_s, u"P&ostinumerot"_s, QString()},
        {1, u"mnuUpdUsr"_s, u"Kä&yttäjät"_s, u"Käyttäjien määrittely."_s},
        {1, u"mnuKayntiRaportit"_s, u"Käy&ntiraportit"_s,
         u"Käynnit tunneittain ja kuukausittain, lopettaneet asiakkaat."_s},
        {0, u"mnuPosti"_s, u"&Sähköposti"_s, u"Sähköpostiviestin lähetys."_s},
        {0, u"mnuYlla"_s, u"&Ylläpito"_s, u"Parametrien käsittely."_s},
        {1, u"mnuParametrit"_s, u"&Parametrit"_s, u"Ajoparametrien määrittely."_s},
        {1, u"mnuVarmuuskopio"_s, u"&Varmuuskopioi nyt"_s, u"Tietokannan varmuuskopio nyt."_s},
        {0, u"mnuLogin"_s, u"&Login"_s, u"Järjestelmään käyttäjäksi kirjaantuminen."_s},
        {0, u"mnuIkkuna"_s, u"&Ikkuna"_s, u"Ikkunointiin liittyviä komentoja."_s},
        {1, u"WindowArrangeItem"_s, u"&Järjestä ikonit"_s,
         u"Arrange window icons at bottom of main window"_s},
        {1, u"WindowMinimizeItem"_s, u"&Pienennä kaikki"_s, u"Minimize all windows"_s},
        {0, u"mnuOhje"_s, u"&Ohje"_s, u"Help topics"_s},
        {1, u"mnuAbout"_s, u"&Tietoja ohjelmasta"_s, QString()},
    };
    // Each row's data tag is its object name, so menuTree can compare the name with the current
    // tag.
    for (int i = 0; i < rows.size(); ++i)
        QTest::newRow(qPrintable(rows[i].name))
            << i << rows[i].depth << rows[i].caption << rows[i].hint;
    // A last row with depth -1 checks that the tree holds exactly as many rows as the list, so no
    // extra item can slip in.
    QTest::newRow("nothing more") << int(rows.size()) << -1 << QString() << QString();
}

void TstMdiMain::menuTree()
{
    QFETCH(int, index);
    QFETCH(int, depth);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    createMain();
    QList<MenuRow> tree;
    flatten(find<QMenuBar>(u"MainMenu"_s)->actions(), 0, tree);
    if (depth < 0) {
        // For the last row, index holds the expected number of rows.
        QCOMPARE(tree.size(), index);
        return;
    }
    QVERIFY(index < tree.size());
    const MenuRow& row = tree[index];
    QCOMPARE(row.name, QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(row.depth, depth);
    QCOMPARE(row.caption, caption);
    QCOMPARE(row.hint, hint);
}

void TstMdiMain::toolbarHints_data()
{
    QTest::addColumn<QString>("hint");
    QTest::newRow("BtnAsiakas") << u"Asiakasrekisterin päivitys."_s;
    QTest::newRow("BtnPosti") << u"Sähköpostiviestin lähetys"_s;
    QTest::newRow("BtnAbout") << u"Tietoja ohjelmasta."_s;
    QTest::newRow("BtnExit") << u"Sulje ohjelma."_s;
}

void TstMdiMain::toolbarHints()
{
    QFETCH(QString, hint);
    createMain();
    // The data tag names the button.
    auto* button = find<QToolButton>(QString::fromLatin1(QTest::currentDataTag()));
    // All four tool buttons sit on the panel named Panel2.
    QCOMPARE(button->parentWidget()->objectName(), u"Panel2"_s);
    QCOMPARE(button->statusTip(), hint);
    QCOMPARE(button->toolTip(), QString()); // the hints have no short part
    QVERIFY(!button->icon().isNull());
}

void TstMdiMain::loginDependentItemsOffAtStart_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("mnuRek") << false;
    QTest::newRow("mnuAsiakas") << false;
    QTest::newRow("mnuKodASIRyNimi") << false;
    QTest::newRow("mnuUpdUsr") << false;
    QTest::newRow("mnuYlla") << false;
    QTest::newRow("mnuParametrit") << false;
    QTest::newRow("mnuVarmuuskopio") << false;
    QTest::newRow("mnuPosti") << false;
    QTest::newRow("BtnAsiakas") << false;
    QTest::newRow("BtnPosti") << false;
    QTest::newRow("mnuTiedosto") << true;
    QTest::newRow("mnuClose") << true;
    QTest::newRow("mnuExit") << true;
    QTest::newRow("mnuLogin") << true;
    QTest::newRow("mnuIkkuna") << true;
    QTest::newRow("mnuOhje") << true;
    QTest::newRow("mnuAbout") << true;
    QTest::newRow("BtnAbout") << true;
    QTest::newRow("BtnExit") << true;
}

void TstMdiMain::loginDependentItemsOffAtStart()
{
    QFETCH(bool, enabled);
    // E-mail switched on and Login not asked for: still nothing until somebody logs in.
    writeIni("[Internet]\neMailSend=YES\n[DataBase]\nLogin=\n");
    createMain();
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QObject* item = find(name);
    bool isEnabled = false;
    // A submenu is checked through its menu action; it is tested before the QWidget case, because
    // a QMenu is itself a widget, whose own state is not what the menu bar shows.
    if (auto* menu = qobject_cast<QMenu*>(item))
        isEnabled = menu->menuAction()->isEnabled();
    else if (auto* action = qobject_cast<QAction*>(item))
        isEnabled = action->isEnabled();
    else
        isEnabled = qobject_cast<QWidget*>(item)->isEnabled();
    QCOMPARE(isEnabled, enabled);
}

void TstMdiMain::valikkoOnOffFollowsEMailSend_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("mail");
    QTest::newRow("eMailSend YES") << QByteArray("[Internet]\neMailSend=YES\n") << true;
    // Section name, key name and value are all matched in any case.
    QTest::newRow("eMailSend yes (any case)") << QByteArray("[internet]\nemailsend=yes\n") << true;
    QTest::newRow("eMailSend No") << QByteArray("[Internet]\neMailSend=No\n") << false;
    // With no ini file at all, e-mail stays off.
    QTest::newRow("no Rimelko.ini") << QByteArray() << false;
}

void TstMdiMain::valikkoOnOffFollowsEMailSend()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, mail);
    if (!ini.isEmpty())
        writeIni(ini);
    createMain();
    // true is the state after a successful login: every item that needs a login turns on, and
    // e-mail only when eMailSend allows it.
    m_main->ValikkoOnOff(true);
    QVERIFY(find<QMenu>(u"mnuRek"_s)->menuAction()->isEnabled());
    QVERIFY(find<QAction>(u"mnuAsiakas"_s)->isEnabled());
    QVERIFY(find<QMenu>(u"mnuYlla"_s)->menuAction()->isEnabled());
    QVERIFY(find<QAction>(u"mnuParametrit"_s)->isEnabled());
    QVERIFY(find<QToolButton>(u"BtnAsiakas"_s)->isEnabled());
    QCOMPARE(find<QAction>(u"mnuPosti"_s)->isEnabled(), mail);
    QCOMPARE(find<QToolButton>(u"BtnPosti"_s)->isEnabled(), mail);
    // false, as at log off, turns all of them off again, e-mail included.
    m_main->ValikkoOnOff(false);
    QVERIFY(!find<QAction>(u"mnuAsiakas"_s)->isEnabled());
    QVERIFY(!find<QAction>(u"mnuPosti"_s)->isEnabled());
}

void TstMdiMain::twoClicksGiveTwoWindows()
{
    createMain();
    auto* button = find<QToolButton>(u"BtnAbout"_s);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    // Each click opens a new window; an existing one is not reused.
    QCOMPARE(m_main->childWindows().size(), 2);
    find<QAction>(u"mnuAbout"_s)->trigger();
    const QList<QMdiSubWindow*> windows = m_main->childWindows();
    QCOMPARE(windows.size(), 3);
    QVERIFY(windows[0]->widget() != windows[1]->widget());
    for (QMdiSubWindow* sub : windows) {
        QVERIFY(qobject_cast<TMdiCAbout*>(sub->widget()));
        QCOMPARE(sub->windowTitle(), u"About"_s);
        QVERIFY(sub->testAttribute(Qt::WA_DeleteOnClose));
    }
    // The window opened last is the active one.
    QCOMPARE(find<QMdiArea>(u"MdiArea"_s)->activeSubWindow(), windows.last());
}

void TstMdiMain::unbuiltKindsDoNothing_data()
{
    QTest::addColumn<int>("kind");
    // 0, 4, 14 and -1 open no window; no other kind is given meaning here.
    QTest::newRow("0") << 0;
    QTest::newRow("4 (no such window)") << 4;
    QTest::newRow("14") << 14;
    QTest::newRow("-1") << -1;
}

void TstMdiMain::unbuiltKindsDoNothing()
{
    QFETCH(int, kind);
    createMain();
    m_main->OpenChildWindow(kind);
    QVERIFY(m_main->childWindows().isEmpty());
    // With no child window, arranging stays off.
    QVERIFY(!find<QAction>(u"WindowArrangeItem"_s)->isEnabled());
}

void TstMdiMain::windowMenuFollowsChildWindows()
{
    createMain();
    auto* arrange = find<QAction>(u"WindowArrangeItem"_s);
    auto* minimize = find<QAction>(u"WindowMinimizeItem"_s);
    auto* menu = find<QMenu>(u"mnuIkkuna"_s);
    // The window list: the checkable entries after the menu's own two items.
    auto listed = [menu] {
        QStringList titles;
        for (QAction* a : menu->actions())
            if (a->isCheckable())
                titles.append(a->text());
        return titles;
    };
    QVERIFY(!arrange->isEnabled());
    QVERIFY(!minimize->isEnabled());
    QVERIFY(listed().isEmpty());

    m_main->OpenChildWindow(TMdiMain::KindAbout);
    QVERIFY(arrange->isEnabled());
    QVERIFY(minimize->isEnabled());
    m_main->OpenChildWindow(TMdiMain::KindAbout);
    // The list entries are numbered in opening order, with the number as their mnemonic.
    QCOMPARE(listed(), (QStringList{u"&1 About"_s, u"&2 About"_s}));

    // mnuClose closes the active window; the close takes effect later, so the count is retried.
    find<QAction>(u"mnuClose"_s)->trigger();
    QTRY_COMPARE(m_main->childWindows().size(), 1);
    QCOMPARE(listed().size(), 1);
    QVERIFY(arrange->isEnabled());

    find<QAction>(u"mnuClose"_s)->trigger();
    QTRY_VERIFY(find<QMdiArea>(u"MdiArea"_s)->subWindowList().isEmpty());
    QVERIFY(!arrange->isEnabled());
    QVERIFY(!minimize->isEnabled());
    QVERIFY(listed().isEmpty());

    // Closing with no child window does nothing.
    find<QAction>(u"mnuClose"_s)->trigger();
    // Closing with no child window leaves the main window itself open.
    QVERIFY(m_main->isVisible());
}

void TstMdiMain::windowListActivatesWindow()
{
    createMain();
    m_main->OpenChildWindow(TMdiMain::KindAbout);
    m_main->OpenChildWindow(TMdiMain::KindAbout);
    const QList<QMdiSubWindow*> windows = m_main->childWindows();
    auto* menu = find<QMenu>(u"mnuIkkuna"_s);
    auto entries = [menu] {
        // Emitted as opening the menu would do, so that each call sees the list as it is at that
        // moment.
        emit menu->aboutToShow();
        QList<QAction*> list;
        for (QAction* a : menu->actions())
            if (a->isCheckable())
                list.append(a);
        return list;
    };
    QCOMPARE(entries().size(), 2);
    // The active window, the one opened last, is the checked entry.
    QVERIFY(entries()[1]->isChecked());
    windows[0]->showMinimized();
    // Choosing the entry of a minimized window restores it and makes it active.
    entries()[0]->trigger();
    auto* area = find<QMdiArea>(u"MdiArea"_s);
    QCOMPARE(area->activeSubWindow(), windows[0]);
    QVERIFY(!windows[0]->isMinimized());
}

// A child window's own close button asks the main window, which closes that window even when
// another one is active.
void TstMdiMain::ownCloseButtonClosesItsWindow()
{
    createMain();
    m_main->OpenChildWindow(TMdiMain::KindAbout);
    m_main->OpenChildWindow(TMdiMain::KindAbout);
    const QList<QMdiSubWindow*> windows = m_main->childWindows();
    QCOMPARE(windows.size(), 2);
    // The About window is a TMdiChild, whose close request goes to the main window.
    auto* first = qobject_cast<TMdiChild*>(windows[0]->widget());
    QVERIFY(first);
    QSignalSpy asked(first, &TMdiChild::closeRequested);
    QCOMPARE(find<QMdiArea>(u"MdiArea"_s)->activeSubWindow(), windows[1]);
    // The first window is not the active one, yet its own OK closes it and not the active one.
    first->findChild<QPushButton*>(u"OKButton"_s)->click();
    QCOMPARE(asked.size(), 1);
    // Only the second window stays open.
    QTRY_COMPARE(m_main->childWindows(), QList<QMdiSubWindow*>{windows[1]});
}

void TstMdiMain::minimizeAllAndArrange()
{
    createMain();
    for (int i = 0; i < 3; ++i)
        m_main->OpenChildWindow(TMdiMain::KindAbout);
    find<QAction>(u"WindowMinimizeItem"_s)->trigger();
    const QList<QMdiSubWindow*> windows = m_main->childWindows();
    for (QMdiSubWindow* sub : windows)
        QVERIFY(sub->isMinimized());

    // The icons are moved apart, so the arrange command must put them back in place.
    windows[0]->move(200, 10); // scattered icons
    windows[2]->move(50, 100);
    find<QAction>(u"WindowArrangeItem"_s)->trigger();
    const int bottom = find<QMdiArea>(u"MdiArea"_s)->viewport()->height();
    int x = 0;
    for (QMdiSubWindow* sub : windows) {
        // QRect::bottom is top + height - 1, hence the + 1. The icons lie in a row on the bottom
        // edge from x = 0; with a width w they sit at 0, w and 2w.
        QCOMPARE(sub->geometry().bottom() + 1, bottom);
        QCOMPARE(sub->x(), x);
        x += sub->width();
    }
}

void TstMdiMain::statusLineShowsLongHint()
{
    createMain();
    auto* status = find<QLabel>(u"StatusLine"_s);
    // Moving the mouse over a tool button shows its long hint on the status line.
    QTest::mouseMove(find<QToolButton>(u"BtnAbout"_s));
    QTRY_COMPARE(status->text(), u"Tietoja ohjelmasta."_s);
    QTest::mouseMove(find<QToolButton>(u"BtnExit"_s));
    QTRY_COMPARE(status->text(), u"Sulje ohjelma."_s);

    // A menu item's hint while it is highlighted.
    auto* file = find<QMenu>(u"mnuTiedosto"_s);
    file->popup(m_main->mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(file));
    // Highlights mnuExit with the mouse, inside the opened menu.
    QTest::mouseMove(file, file->actionGeometry(find<QAction>(u"mnuExit"_s)).center());
    QTRY_COMPARE(status->text(), u"Ohjelman päättäminen."_s);
    file->close();

    // A control of a dialog (a window of its own) shows its hint on the status line as well.
    QDialog dialog(m_main.get());
    auto* edit = new QLineEdit(&dialog);
    edit->setStatusTip(u"Käyttäjätunnus."_s);
    dialog.resize(200, 80);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // What the platform sends when the mouse enters the edit (hovering across top-level
    // windows is not reliable on the offscreen platform).
    QStatusTipEvent tip(edit->statusTip());
    QCoreApplication::sendEvent(edit, &tip);
    // The hint of a control in another top-level window also reaches the main window's status
    // line.
    QCOMPARE(status->text(), u"Käyttäjätunnus."_s);
}

void TstMdiMain::logOffAndFailedLogin()
{
    writeIni("[DataBase]\nAlias=ASIAKKAAT\n[Internet]\neMailSend=YES\n");
    createMain();
    auto* login = find<QAction>(u"mnuLogin"_s);
    QList<MessageBoxRequest> boxes;
    // Every box is answered with Abort, and the login dialog below is always cancelled.
    ScopedMessageBoxHook hook([&](const MessageBoxRequest& r) {
        boxes.append(r);
        return QMessageBox::Abort;
    });
    ScopedLoginDialogHook cancelLogin([](TformPasswd&) { return int(QDialog::Rejected); });

    // Logged in: log off switches the menus off and only that.
    m_main->OpenChildWindow(TMdiMain::KindAbout);
    m_main->context().login.fullName = u"Maija Meikäläinen"_s;
    m_main->ValikkoOnOff(true);
    // The login action is given its logged-in caption; triggering it then logs off, as the checks
    // below show.
    login->setText(u"&LogOff"_s);
    login->trigger();
    QCOMPARE(login->text(), u"&Login"_s);
    QVERIFY(!find<QAction>(u"mnuAsiakas"_s)->isEnabled());
    QVERIFY(!find<QToolButton>(u"BtnPosti"_s)->isEnabled());
    // Log off closes no child window and keeps the user's name.
    QCOMPARE(m_main->childWindows().size(), 1);
    QCOMPARE(m_main->context().login.fullName, u"Maija Meikäläinen"_s);
    QVERIFY(boxes.isEmpty());

    // A login that does not succeed: the message, menus stay off, the program goes on.
    login->trigger();
    // A cancelled login dialog counts as a failed login: one box, which names the alias.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, u"Kannan ASIAKKAAT käyttö ei onnistu. Tarkista salasana!"_s);
    QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Abort));
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    // The caption stays at Login and the menus stay off after the failure.
    QCOMPARE(login->text(), u"&Login"_s);
    QVERIFY(!find<QAction>(u"mnuAsiakas"_s)->isEnabled());
    QVERIFY(m_main->isVisible());
}

void TstMdiMain::iniWriteFailureIsShown()
{
    createMain();
    // A directory where the file should be: the write cannot succeed, even as root.
    QVERIFY(QDir(m_dir->path()).mkdir(u"Rimelko.ini"_s));
    QList<MessageBoxRequest> boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest& r) {
        boxes.append(r);
        return QMessageBox::Ok;
    });
    // A failed write to the ini file is shown as one box with Ok, not kept silent.
    m_main->context().WriteIni(u"DataBase"_s, u"User"_s, u"maija"_s);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, u"Kirjoitus Rimelko.ini tiedostoon ei onnistu !"_s);
    QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
}

void TstMdiMain::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("BtnExit") << u"BtnExit"_s;
    QTest::newRow("mnuExit") << u"mnuExit"_s;
}

void TstMdiMain::closing()
{
    QFETCH(QString, how);
    createMain();
    m_main->OpenChildWindow(TMdiMain::KindAbout);
    QPointer<QMdiSubWindow> child = m_main->childWindows().first();
    if (how == "BtnExit"_L1)
        QTest::mouseClick(find<QToolButton>(how), Qt::LeftButton);
    else
        find<QAction>(how)->trigger();
    // The window is hidden at once, for both ways of closing.
    QVERIFY(!m_main->isVisible());
    // The child windows closed first and free themselves.
    QTRY_VERIFY(child.isNull());
}

void TstMdiMain::startupConnects()
{
    writeIni("[DataBase]\r\nAlias=Asiakkaat\r\n");
    createMain();
    TDbEng* db = m_main->context().db;
    QVERIFY(db);
    QVERIFY(db->Connected());
    // The embedded database file lives under data/ in the program directory, named after the alias
    // with its case kept.
    QCOMPARE(db->FilePath(), m_dir->path() + u"/data/Asiakkaat.sqlite"_s);
    QVERIFY(!m_main->startFailed());
    // Closing the main window disconnects and frees the module.
    m_main->close();
    // After the close the context holds no database any more.
    QVERIFY(!m_main->context().db);
}

void TstMdiMain::connectionFailureEndsStartup_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("alias");
    // The alias names a database file that does not exist.
    QTest::newRow("embedded file missing, login on")
        << QByteArray("[DataBase]\nAlias=EiOle\nLogin=YES\n") << u"EiOle"_s;
    QTest::newRow("server not reachable")
        << QByteArray("[DataBase]\nAlias=RIMELKO\nEngine=TCPIP\nServerName=kanta\n"
                      "ServerAddress=127.0.0.1\nPort=1\nLogin=YES\n")
        << u"RIMELKO"_s;
}

void TstMdiMain::connectionFailureEndsStartup()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, alias);
    writeIni(ini);
    // What the connection module itself says about this configuration.
    QString plain;
    {
        // Builds the same connection the window would make, to get the exact error text
        // independently of the window.
        const FamilySettings s = LoadSettings(m_dir->path() + u'/');
        TDbEng db;
        db.SetSettings(s);
        db.Configure(s.engine, s.alias);
        try {
            db.Open();
            // Reached only if opening succeeds, which fails the test.
            QFAIL("the connection did not fail");
        } catch (const EDatabaseError& e) {
            plain = e.message();
        }
    }
    QVERIFY(!plain.isEmpty());

    QList<MessageBoxRequest> boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest& r) {
        boxes.append(r);
        return QMessageBox::Abort;
    });
    int loginDialogs = 0;
    ScopedLoginDialogHook login([&](TformPasswd&) {
        ++loginDialogs;
        return int(QDialog::Rejected);
    });
    // The constructor itself runs the start-up, so the window is never shown.
    m_main = std::make_unique<TMdiMain>(m_dir->path() + u'/');
    QVERIFY(m_main->startFailed());
    QCOMPARE(boxes.size(), 1);
    // The text is "Yhteys ", the alias, "-kantaan ei onnistu. " and the connection's own message,
    // so with the alias EiOle it begins "Yhteys EiOle-kantaan ei onnistu. ".
    QCOMPARE(boxes[0].text, u"Yhteys "_s + alias + u"-kantaan ei onnistu. "_s + plain);
    QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Abort));
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    // The login dialog was never shown, because start-up stopped at the failed connection.
    QCOMPARE(loginDialogs, 0); // no later step ran
    // The program never creates the database.
    QVERIFY(!QFileInfo::exists(m_dir->path() + u"/data/EiOle.sqlite"_s));
}

void TstMdiMain::secretsSaidAtStartup_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("iniMode");
    QTest::addColumn<int>("passphraseMode"); // of the file "avain"; 0: none
    QTest::addColumn<int>("icon");           // of the one box; NoIcon: no box
    QTest::addColumn<QString>("says");
    QTest::addColumn<bool>("started");
    // A mail section that holds a password entry.
    const QByteArray mail = "[Internet]\nSmtpPassword=c2VjcmV0\n";
    // 0644 lets group and others read the file: a warning that names the mode, and the program
    // still starts.
    QTest::newRow("mail password readable by all")
        << mail << 0644 << 0 << int(QMessageBox::Warning)
        << u"ryhmä tai muut käyttäjät voivat lukea sen (oikeudet 0644)"_s << true;
    QTest::newRow("mail password for the owner only")
        << mail << 0600 << 0 << int(QMessageBox::NoIcon) << QString() << true;
    // With no secret in the file, its mode gives no box.
    QTest::newRow("no secret, readable by all")
        << QByteArray("[Internet]\nSmtpUser=a@b.fi\n") << 0644 << 0 << int(QMessageBox::NoIcon)
        << QString() << true;
    const QByteArray fromFile = "[DataBase]\nCipherPassphraseFile=avain\n";
    QTest::newRow("passphrase file for its owner only")
        << fromFile << 0600 << 0600 << int(QMessageBox::NoIcon) << QString() << true;
    // A passphrase file the group may read stops the start-up with a critical box.
    QTest::newRow("passphrase file readable by the group")
        << fromFile << 0600 << 0640 << int(QMessageBox::Critical)
        << u"ryhmä tai muut käyttäjät voivat lukea tai muuttaa sitä (oikeudet 0640)"_s << false;
}

// A readable Rimelko.ini holding a secret is said once and the program goes on; a passphrase
// file others may open ends the start-up before the connection.
void TstMdiMain::secretsSaidAtStartup()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, iniMode);
    QFETCH(int, passphraseMode);
    QFETCH(int, icon);
    QFETCH(QString, says);
    QFETCH(bool, started);
    createDatabase();
    writeIni(ini);
    // chmod sets the exact mode asked for, whatever the process umask is.
    QVERIFY(::chmod(QFile::encodeName(m_dir->filePath(u"Rimelko.ini"_s)).constData(),
                    mode_t(iniMode)) == 0);
    if (passphraseMode != 0) {
        const QString path = m_dir->filePath(u"avain"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(56, '7'));
        f.close();
        // The passphrase file gets its own mode, apart from the ini file's.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(passphraseMode)) == 0);
    }
    QList<MessageBoxRequest> boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest& r) {
        boxes.append(r);
        return QMessageBox::Ok;
    });
    // Start-up runs in the constructor, so the boxes are already in the list when it returns.
    m_main = std::make_unique<TMdiMain>(m_dir->path() + u'/');
    QCOMPARE(m_main->startFailed(), !started);
    // NoIcon in the data means no box is expected at all.
    if (icon == int(QMessageBox::NoIcon)) {
        QCOMPARE(boxes.size(), 0);
        return;
    }
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(int(boxes[0].icon), icon);
    // The box text is printed when the check fails, for easier reading.
    QVERIFY2(boxes[0].text.contains(says), qPrintable(boxes[0].text));
}

QTEST_MAIN(TstMdiMain)
#include "tst_mdimain.moc"
