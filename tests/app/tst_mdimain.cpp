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
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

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
    for (QAction* a : actions) {
        if (a->isSeparator()) {
            out.append({depth, a->objectName(), QStringLiteral("-"), QString()});
            continue;
        }
        QMenu* menu = a->menu();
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
    void minimizeAllAndArrange();
    void statusLineShowsLongHint();
    void logOffAndFailedLogin();
    void iniWriteFailureIsShown();
    void closing_data();
    void closing();
    void startupConnects();
    void connectionFailureEndsStartup_data();
    void connectionFailureEndsStartup();

private:
    void writeIni(const QByteArray& content);
    // Creates the embedded database (with its schema) that Rimelko.ini names, then the window.
    void createMain();
    void createDatabase();
    template <typename T = QObject> T* find(const QString& name)
    {
        T* o = m_main->findChild<T*>(name);
        if (!o)
            qFatal("no %s", qPrintable(name));
        return o;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TMdiMain> m_main;
};

void TstMdiMain::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Tavolin"));
}

void TstMdiMain::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TstMdiMain::cleanup()
{
    m_main.reset();
    m_dir.reset();
}

void TstMdiMain::writeIni(const QByteArray& content)
{
    QFile f(m_dir->filePath(QStringLiteral("Rimelko.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly));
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
    m_main = std::make_unique<TMdiMain>(m_dir->path() + QLatin1Char('/'));
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
}

void TstMdiMain::startsAsDesigned()
{
    writeIni("[DataBase]\r\nAlias=ASIAKKAAT\r\n");
    createMain();
    QCOMPARE(m_main->windowTitle(), QStringLiteral("Tavolin"));
    QCOMPARE(m_main->objectName(), QStringLiteral("MdiMain"));
    QVERIFY(m_main->windowState() & Qt::WindowMaximized);
    QCOMPARE(find<QLabel>(QStringLiteral("PanInfo"))->text(), QString());
    QCOMPARE(find<QLabel>(QStringLiteral("PanInfo"))->width(), 147);
    QVERIFY(find<QMdiArea>(QStringLiteral("MdiArea")));
    QCOMPARE(m_main->context().settings.alias, QStringLiteral("ASIAKKAAT"));
    QCOMPARE(m_main->context().settings.programDir, m_dir->path() + QLatin1Char('/'));
    QVERIFY(!m_main->context().login.admin);
    QVERIFY(m_main->childWindows().isEmpty());
}

void TstMdiMain::menuTree_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    const QList<MenuRow> rows = {
        {0, QStringLiteral("mnuTiedosto"), QStringLiteral("&Tiedosto"),
         QStringLiteral("Lomakkeisiin liittyviä komentoja.")},
        {1, QStringLiteral("mnuClose"), QStringLiteral("&Sulje"), QStringLiteral("Sulje lomake.")},
        {1, QStringLiteral("mnuN1"), QStringLiteral("-"), QString()},
        {1, QStringLiteral("mnuExit"), QStringLiteral("&Lopeta"),
         QStringLiteral("Ohjelman päättäminen.")},
        {0, QStringLiteral("mnuRek"), QStringLiteral("&Rekisterit"),
         QStringLiteral("Rekisterien käsittely.")},
        {1, QStringLiteral("mnuAsiakas"), QStringLiteral("&Asiakastiedot"),
         QStringLiteral("Asiakastietojen määrittely.")},
        {1, QStringLiteral("N1"), QStringLiteral("-"), QString()},
        {1, QStringLiteral("mnuKoodistot"), QStringLiteral("K&oodistot"),
         QStringLiteral("Koodistojen määrittely.")},
        {2, QStringLiteral("mnuKodASIRyNimi"), QStringLiteral("A&siakasryhmien nimet"),
         QStringLiteral("Asiakasryhmänimien päivitys.")},
        {2, QStringLiteral("mnuKodLu01"), QStringLiteral("Asiakas&luokat"),
         QStringLiteral("Asiakaskuokat")},
        {2, QStringLiteral("mnuKodLu02"), QStringLiteral("Asiakasluokan &sisältö"), QString()},
        {2, QStringLiteral("mnuKodPostiNro"), QStringLiteral("P&ostinumerot"), QString()},
        {1, QStringLiteral("mnuUpdUsr"), QStringLiteral("Kä&yttäjät"),
         QStringLiteral("Käyttäjien määrittely.")},
        {0, QStringLiteral("mnuPosti"), QStringLiteral("&Sähköposti"),
         QStringLiteral("Sähköpostiviestin lähetys.")},
        {0, QStringLiteral("mnuYlla"), QStringLiteral("&Ylläpito"),
         QStringLiteral("Parametrien käsittely.")},
        {1, QStringLiteral("mnuParametrit"), QStringLiteral("&Parametrit"),
         QStringLiteral("Ajoparametrien määrittely.")},
        {0, QStringLiteral("mnuLogin"), QStringLiteral("&Login"),
         QStringLiteral("Järjestelmään käyttäjäksi kirjaantuminen.")},
        {0, QStringLiteral("mnuIkkuna"), QStringLiteral("&Ikkuna"),
         QStringLiteral("Ikkunointiin liittyviä komentoja.")},
        {1, QStringLiteral("WindowArrangeItem"), QStringLiteral("&Järjestä ikonit"),
         QStringLiteral("Arrange window icons at bottom of main window")},
        {1, QStringLiteral("WindowMinimizeItem"), QStringLiteral("&Pienennä kaikki"),
         QStringLiteral("Minimize all windows")},
        {0, QStringLiteral("mnuOhje"), QStringLiteral("&Ohje"), QStringLiteral("Help topics")},
        {1, QStringLiteral("mnuAbout"), QStringLiteral("&Tietoja ohjelmasta"), QString()},
    };
    for (int i = 0; i < rows.size(); ++i)
        QTest::newRow(qPrintable(rows[i].name))
            << i << rows[i].depth << rows[i].caption << rows[i].hint;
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
    flatten(find<QMenuBar>(QStringLiteral("MainMenu"))->actions(), 0, tree);
    if (depth < 0) {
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
    QTest::newRow("BtnAsiakas") << QStringLiteral("Asiakasrekisterin päivitys.");
    QTest::newRow("BtnPosti") << QStringLiteral("Sähköpostiviestin lähetys");
    QTest::newRow("BtnAbout") << QStringLiteral("Tietoja ohjelmasta.");
    QTest::newRow("BtnExit") << QStringLiteral("Sulje ohjelma.");
}

void TstMdiMain::toolbarHints()
{
    QFETCH(QString, hint);
    createMain();
    auto* button = find<QToolButton>(QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(button->parentWidget()->objectName(), QStringLiteral("Panel2"));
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
    QTest::newRow("eMailSend yes (any case)") << QByteArray("[internet]\nemailsend=yes\n") << true;
    QTest::newRow("eMailSend No") << QByteArray("[Internet]\neMailSend=No\n") << false;
    QTest::newRow("no Rimelko.ini") << QByteArray() << false;
}

void TstMdiMain::valikkoOnOffFollowsEMailSend()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, mail);
    if (!ini.isEmpty())
        writeIni(ini);
    createMain();
    m_main->ValikkoOnOff(true);
    QVERIFY(find<QMenu>(QStringLiteral("mnuRek"))->menuAction()->isEnabled());
    QVERIFY(find<QAction>(QStringLiteral("mnuAsiakas"))->isEnabled());
    QVERIFY(find<QMenu>(QStringLiteral("mnuYlla"))->menuAction()->isEnabled());
    QVERIFY(find<QAction>(QStringLiteral("mnuParametrit"))->isEnabled());
    QVERIFY(find<QToolButton>(QStringLiteral("BtnAsiakas"))->isEnabled());
    QCOMPARE(find<QAction>(QStringLiteral("mnuPosti"))->isEnabled(), mail);
    QCOMPARE(find<QToolButton>(QStringLiteral("BtnPosti"))->isEnabled(), mail);
    m_main->ValikkoOnOff(false);
    QVERIFY(!find<QAction>(QStringLiteral("mnuAsiakas"))->isEnabled());
    QVERIFY(!find<QAction>(QStringLiteral("mnuPosti"))->isEnabled());
}

void TstMdiMain::twoClicksGiveTwoWindows()
{
    createMain();
    auto* button = find<QToolButton>(QStringLiteral("BtnAbout"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(m_main->childWindows().size(), 2);
    find<QAction>(QStringLiteral("mnuAbout"))->trigger();
    const QList<QMdiSubWindow*> windows = m_main->childWindows();
    QCOMPARE(windows.size(), 3);
    QVERIFY(windows[0]->widget() != windows[1]->widget());
    for (QMdiSubWindow* sub : windows) {
        QVERIFY(qobject_cast<TMdiCAbout*>(sub->widget()));
        QCOMPARE(sub->windowTitle(), QStringLiteral("About"));
        QVERIFY(sub->testAttribute(Qt::WA_DeleteOnClose));
    }
    QCOMPARE(find<QMdiArea>(QStringLiteral("MdiArea"))->activeSubWindow(), windows.last());
}

void TstMdiMain::unbuiltKindsDoNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("0") << 0;
    QTest::newRow("4 (no such window)") << 4;
    QTest::newRow("13") << 13;
    QTest::newRow("-1") << -1;
}

void TstMdiMain::unbuiltKindsDoNothing()
{
    QFETCH(int, kind);
    createMain();
    m_main->OpenChildWindow(kind);
    QVERIFY(m_main->childWindows().isEmpty());
    QVERIFY(!find<QAction>(QStringLiteral("WindowArrangeItem"))->isEnabled());
}

void TstMdiMain::windowMenuFollowsChildWindows()
{
    createMain();
    auto* arrange = find<QAction>(QStringLiteral("WindowArrangeItem"));
    auto* minimize = find<QAction>(QStringLiteral("WindowMinimizeItem"));
    auto* menu = find<QMenu>(QStringLiteral("mnuIkkuna"));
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
    QCOMPARE(listed(), (QStringList{QStringLiteral("&1 About"), QStringLiteral("&2 About")}));

    find<QAction>(QStringLiteral("mnuClose"))->trigger();
    QTRY_COMPARE(m_main->childWindows().size(), 1);
    QCOMPARE(listed().size(), 1);
    QVERIFY(arrange->isEnabled());

    find<QAction>(QStringLiteral("mnuClose"))->trigger();
    QTRY_VERIFY(find<QMdiArea>(QStringLiteral("MdiArea"))->subWindowList().isEmpty());
    QVERIFY(!arrange->isEnabled());
    QVERIFY(!minimize->isEnabled());
    QVERIFY(listed().isEmpty());

    // Closing with no child window does nothing.
    find<QAction>(QStringLiteral("mnuClose"))->trigger();
    QVERIFY(m_main->isVisible());
}

void TstMdiMain::windowListActivatesWindow()
{
    createMain();
    m_main->OpenChildWindow(TMdiMain::KindAbout);
    m_main->OpenChildWindow(TMdiMain::KindAbout);
    const QList<QMdiSubWindow*> windows = m_main->childWindows();
    auto* menu = find<QMenu>(QStringLiteral("mnuIkkuna"));
    auto entries = [menu] {
        emit menu->aboutToShow();
        QList<QAction*> list;
        for (QAction* a : menu->actions())
            if (a->isCheckable())
                list.append(a);
        return list;
    };
    QCOMPARE(entries().size(), 2);
    QVERIFY(entries()[1]->isChecked());
    windows[0]->showMinimized();
    entries()[0]->trigger();
    auto* area = find<QMdiArea>(QStringLiteral("MdiArea"));
    QCOMPARE(area->activeSubWindow(), windows[0]);
    QVERIFY(!windows[0]->isMinimized());
}

void TstMdiMain::minimizeAllAndArrange()
{
    createMain();
    for (int i = 0; i < 3; ++i)
        m_main->OpenChildWindow(TMdiMain::KindAbout);
    find<QAction>(QStringLiteral("WindowMinimizeItem"))->trigger();
    const QList<QMdiSubWindow*> windows = m_main->childWindows();
    for (QMdiSubWindow* sub : windows)
        QVERIFY(sub->isMinimized());

    windows[0]->move(200, 10); // scattered icons
    windows[2]->move(50, 100);
    find<QAction>(QStringLiteral("WindowArrangeItem"))->trigger();
    const int bottom = find<QMdiArea>(QStringLiteral("MdiArea"))->viewport()->height();
    int x = 0;
    for (QMdiSubWindow* sub : windows) {
        QCOMPARE(sub->geometry().bottom() + 1, bottom);
        QCOMPARE(sub->x(), x);
        x += sub->width();
    }
}

void TstMdiMain::statusLineShowsLongHint()
{
    createMain();
    auto* status = find<QLabel>(QStringLiteral("StatusLine"));
    QTest::mouseMove(find<QToolButton>(QStringLiteral("BtnAbout")));
    QTRY_COMPARE(status->text(), QStringLiteral("Tietoja ohjelmasta."));
    QTest::mouseMove(find<QToolButton>(QStringLiteral("BtnExit")));
    QTRY_COMPARE(status->text(), QStringLiteral("Sulje ohjelma."));

    // A menu item's hint while it is highlighted.
    QMenu* file = find<QMenu>(QStringLiteral("mnuTiedosto"));
    file->popup(m_main->mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(file));
    QTest::mouseMove(file, file->actionGeometry(find<QAction>(QStringLiteral("mnuExit"))).center());
    QTRY_COMPARE(status->text(), QStringLiteral("Ohjelman päättäminen."));
    file->close();

    // A control of a dialog (a window of its own) shows its hint on the status line as well.
    QDialog dialog(m_main.get());
    auto* edit = new QLineEdit(&dialog);
    edit->setStatusTip(QStringLiteral("Käyttäjätunnus."));
    dialog.resize(200, 80);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // What the platform sends when the mouse enters the edit (hovering across top-level
    // windows is not reliable on the offscreen platform).
    QStatusTipEvent tip(edit->statusTip());
    QCoreApplication::sendEvent(edit, &tip);
    QCOMPARE(status->text(), QStringLiteral("Käyttäjätunnus."));
}

void TstMdiMain::logOffAndFailedLogin()
{
    writeIni("[DataBase]\nAlias=ASIAKKAAT\n[Internet]\neMailSend=YES\n");
    createMain();
    auto* login = find<QAction>(QStringLiteral("mnuLogin"));
    QList<MessageBoxRequest> boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest& r) {
        boxes.append(r);
        return QMessageBox::Abort;
    });
    ScopedLoginDialogHook cancelLogin([](TformPasswd&) { return int(QDialog::Rejected); });

    // Logged in: log off switches the menus off and only that.
    m_main->OpenChildWindow(TMdiMain::KindAbout);
    m_main->context().login.fullName = QStringLiteral("Maija Meikäläinen");
    m_main->ValikkoOnOff(true);
    login->setText(QStringLiteral("&LogOff"));
    login->trigger();
    QCOMPARE(login->text(), QStringLiteral("&Login"));
    QVERIFY(!find<QAction>(QStringLiteral("mnuAsiakas"))->isEnabled());
    QVERIFY(!find<QToolButton>(QStringLiteral("BtnPosti"))->isEnabled());
    QCOMPARE(m_main->childWindows().size(), 1);
    QCOMPARE(m_main->context().login.fullName, QStringLiteral("Maija Meikäläinen"));
    QVERIFY(boxes.isEmpty());

    // A login that does not succeed: the message, menus stay off, the program goes on.
    login->trigger();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text,
             QStringLiteral("Kannan ASIAKKAAT käyttö ei onnistu. Tarkista salasana!"));
    QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Abort));
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(login->text(), QStringLiteral("&Login"));
    QVERIFY(!find<QAction>(QStringLiteral("mnuAsiakas"))->isEnabled());
    QVERIFY(m_main->isVisible());
}

void TstMdiMain::iniWriteFailureIsShown()
{
    createMain();
    // A directory where the file should be: the write cannot succeed, even as root.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Rimelko.ini")));
    QList<MessageBoxRequest> boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest& r) {
        boxes.append(r);
        return QMessageBox::Ok;
    });
    m_main->context().WriteIni(QStringLiteral("DataBase"), QStringLiteral("User"),
                               QStringLiteral("maija"));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("Kirjoitus Rimelko.ini tiedostoon ei onnistu !"));
    QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
}

void TstMdiMain::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("BtnExit") << QStringLiteral("BtnExit");
    QTest::newRow("mnuExit") << QStringLiteral("mnuExit");
}

void TstMdiMain::closing()
{
    QFETCH(QString, how);
    createMain();
    m_main->OpenChildWindow(TMdiMain::KindAbout);
    QPointer<QMdiSubWindow> child = m_main->childWindows().first();
    if (how == QLatin1String("BtnExit"))
        QTest::mouseClick(find<QToolButton>(how), Qt::LeftButton);
    else
        find<QAction>(how)->trigger();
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
    QCOMPARE(db->FilePath(), m_dir->path() + QStringLiteral("/data/Asiakkaat.sqlite"));
    QVERIFY(!m_main->StartFailed());
    // Closing the main window disconnects and frees the module.
    m_main->close();
    QVERIFY(!m_main->context().db);
}

void TstMdiMain::connectionFailureEndsStartup_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("alias");
    QTest::newRow("embedded file missing, login on")
        << QByteArray("[DataBase]\nAlias=EiOle\nLogin=YES\n") << QStringLiteral("EiOle");
    QTest::newRow("server not reachable")
        << QByteArray("[DataBase]\nAlias=RIMELKO\nEngine=TCPIP\nServerName=kanta\n"
                      "ServerAddress=127.0.0.1\nPort=1\nLogin=YES\n")
        << QStringLiteral("RIMELKO");
}

void TstMdiMain::connectionFailureEndsStartup()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, alias);
    writeIni(ini);
    // What the connection module itself says about this configuration.
    QString plain;
    {
        const FamilySettings s = LoadSettings(m_dir->path() + QLatin1Char('/'));
        TDbEng db;
        db.SetSettings(s);
        db.Configure(s.engine, s.alias);
        try {
            db.Open();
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
    m_main = std::make_unique<TMdiMain>(m_dir->path() + QLatin1Char('/'));
    QVERIFY(m_main->StartFailed());
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text,
             QStringLiteral("Yhteys ") + alias + QStringLiteral("-kantaan ei onnistu. ") + plain);
    QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Abort));
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(loginDialogs, 0); // no later step ran
    // The program never creates the database.
    QVERIFY(!QFileInfo::exists(m_dir->path() + QStringLiteral("/data/EiOle.sqlite")));
}

QTEST_MAIN(TstMdiMain)
#include "tst_mdimain.moc"
