// Test tables are written with plain literals.

#include "app/main.h"
#include "codetables/mcasrnim.h"
#include "components/appmessagebox.h"
#include "db/table.h"
#include "testdb.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTest>

#include <memory>

// The main window while the PostgreSQL server restarts under it: nothing closes, the next action
// from the menu reconnects by itself with the connection settings of "Rimelko.ini", and the
// status line says so. On SQLite there is no server.
class TstMdiMainReconnect : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nextActionReconnectsAndSaysSo();

private:
    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<ScopedMessageBoxHook> m_boxHook;
    QList<MessageBoxRequest> m_boxes;
};

void TstMdiMainReconnect::init()
{
    if (testenv::engine() != testenv::Engine::Postgres)
        QSKIP("SQLite has no server that could restart");
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    m_boxes.clear();
    m_boxHook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        m_boxes.append(r);
        return QMessageBox::Ok;
    });
    TTable t(m_db->engine(), "ASIRYHMA");
    t.Open();
    t.Append();
    t.FieldByName("Koodi")->SetAsString("10");
    t.FieldByName("Selite")->SetAsString("Kymmenen");
    t.Post();
}

void TstMdiMainReconnect::cleanup()
{
    m_boxHook.reset();
    m_db.reset();
}

void TstMdiMainReconnect::nextActionReconnectsAndSaysSo()
{
    // The main window connects by what its own Rimelko.ini says: the test's database.
    const FamilySettings& s = m_db->settings();
    QFile ini(m_db->programDir() + "Rimelko.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QString("[DataBase]\nAlias=%1\nEngine=TCPIP\nServerName=%2\nServerAddress=%3\n"
                      "Port=%4\nDbUser=%5\n")
                  .arg(s.alias, s.serverName, s.serverAddress)
                  .arg(s.port)
                  .arg(s.dbUser)
                  .toUtf8());
    ini.close();
    TMdiMain main(m_db->programDir());
    QVERIFY(!main.startFailed());
    main.ValikkoOnOff(true);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    auto* status = main.findChild<QLabel*>("StatusLine");
    QVERIFY(status);
    QVERIFY(status->text().isEmpty());

    QString why;
    QVERIFY2(testenv::restartPgServer(&why), qPrintable(why));
    QVERIFY(main.isVisible());
    auto* item = main.findChild<QAction*>("mnuKodASIRyNimi");
    QVERIFY(item && item->isEnabled());
    item->trigger();
    QCOMPARE(main.childWindows().size(), 1);
    auto* window = qobject_cast<TMdiCUpdAsiRyNimi*>(main.childWindows().at(0)->widget());
    QVERIFY(window);
    QLineEdit* key = window->keyEdit();
    key->setFocus();
    QTest::keyClicks(key, "10");
    QTest::keyClick(key, Qt::Key_Tab);

    QVERIFY(m_boxes.isEmpty());
    QVERIFY(window->RecordLoaded());
    QCOMPARE(window->findChild<QLineEdit*>("EdtSelite")->text(), QString("Kymmenen"));
    QCOMPARE(status->text(), QString("Yhteys tietokantaan katkesi ja muodostettiin uudelleen."));
}

QTEST_MAIN(TstMdiMainReconnect)
#include "tst_mdimainreconnect.moc"
