// Test tables are written with plain literals.

#include "codetables/mcasrnim.h"
#include "codetables/mcupdpnr.h"
#include "components/appmessagebox.h"
#include "components/wdef.h"
#include "customers/mcupdasi.h"
#include "db/table.h"
#include "members.h"
#include "testdb.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

// A record window while the PostgreSQL server restarts under it, driven by keys: the window
// stays open, the next load reconnects by itself and works, and an edit whose save met the dead
// connection stays on the screen with the offer to save again, which then goes through. Each
// case restarts the test cluster; on SQLite there is no server.

namespace {

// The stored key of what is typed: customer numbers are padded.
QString storedKey(const QString& kind, const QString& key)
{
    return kind == "Asiakas" ? PadAsNo(key) : key;
}

} // namespace

class TstEditWindowReconnect : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadWorksAfterRestart_data();
    void loadWorksAfterRestart();
    void unsavedEditStaysAfterRestart_data();
    void unsavedEditStaysAfterRestart();

private:
    void addMembers();
    std::unique_ptr<TMdiCEditWindow> makeWindow(const QString& kind);
    void restart();
    // Types `key` into the key field and leaves it with Tab, which loads the record.
    void typeKeyAndLeave(TMdiCEditWindow* w, const QString& key);
    // Alt+`letter` in the focused field, and the button's click that follows its pressed look.
    void press(TMdiCEditWindow* w, QPushButton* button, Qt::Key letter);
    // The stored text of row `key`, read on a connection made now.
    std::optional<QString> storedText(const QString& kind, const QString& key);

    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<ScopedMessageBoxHook> m_boxHook;
    QList<MessageBoxRequest> m_boxes;
    int m_reconnects = 0;
};

void TstEditWindowReconnect::init()
{
    if (testenv::engine() != testenv::Engine::Postgres)
        QSKIP("SQLite has no server that could restart");
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    m_db->context().login.loggedInUserId = "admin";
    m_db->context().login.admin = true;
    m_db->settings().programDir = m_db->programDir();
    m_reconnects = 0;
    m_db->engine()->onReconnected = [this] { ++m_reconnects; };
    m_boxes.clear();
    m_boxHook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        m_boxes.append(r);
        return QMessageBox::Ok;
    });
    addMembers();
}

void TstEditWindowReconnect::cleanup()
{
    m_boxHook.reset();
    m_db.reset();
}

void TstEditWindowReconnect::addMembers()
{
    for (const QString kind : {"AsiRyNimi", "PNro", "Asiakas"}) {
        const Member m = memberOf(kind);
        TTable t(m_db->engine(), m.table);
        t.Open();
        for (const auto& [key, text] :
             {std::pair{"10", "Kymmenen"}, std::pair{"20", "Kaksikymmentä"}}) {
            t.Append();
            t.FieldByName(m.keyField)->SetAsString(storedKey(kind, key));
            t.FieldByName(m.textField)->SetAsString(text);
            t.Post();
        }
    }
}

std::unique_ptr<TMdiCEditWindow> TstEditWindowReconnect::makeWindow(const QString& kind)
{
    if (kind == "AsiRyNimi")
        return std::make_unique<TMdiCUpdAsiRyNimi>(m_db->context());
    if (kind == "Asiakas")
        return std::make_unique<TMdiCUpdAsi>(m_db->context());
    return std::make_unique<TMdiCUpdPNro>(m_db->context());
}

void TstEditWindowReconnect::restart()
{
    QString why;
    QVERIFY2(testenv::restartPgServer(&why), qPrintable(why));
}

void TstEditWindowReconnect::typeKeyAndLeave(TMdiCEditWindow* w, const QString& key)
{
    QLineEdit* edit = w->keyEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, key);
    QTest::keyClick(edit, Qt::Key_Tab);
}

void TstEditWindowReconnect::press(TMdiCEditWindow* w, QPushButton* button, Qt::Key letter)
{
    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::keyClick(w->focusWidget(), letter, Qt::AltModifier);
    QVERIFY(clicked.wait());
}

std::optional<QString> TstEditWindowReconnect::storedText(const QString& kind, const QString& key)
{
    const Member m = memberOf(kind);
    const std::unique_ptr<TDbEng> other = m_db->openSecond();
    TTable t(other.get(), m.table);
    t.Open();
    if (!t.FindKey({storedKey(kind, key)}))
        return std::nullopt;
    return t.FieldByName(m.textField)->AsString();
}

void TstEditWindowReconnect::loadWorksAfterRestart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("customer groups") << "AsiRyNimi";
    QTest::newRow("postal codes") << "PNro";
}

void TstEditWindowReconnect::loadWorksAfterRestart()
{
    QFETCH(QString, kind);
    auto w = makeWindow(kind);
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    auto* text = w->findChild<QLineEdit*>(memberOf(kind).textEdit);
    QVERIFY(text);
    typeKeyAndLeave(w.get(), "10");
    QVERIFY(w->RecordLoaded());
    QCOMPARE(text->text(), QString("Kymmenen"));
    press(w.get(), w->BBtnUusi(), Qt::Key_U);
    QVERIFY(!w->RecordLoaded());

    restart();
    if (QTest::currentTestFailed())
        return;
    typeKeyAndLeave(w.get(), "20");
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(w->isVisible());
    QVERIFY(w->RecordLoaded());
    QCOMPARE(text->text(), QString("Kaksikymmentä"));
    QCOMPARE(m_reconnects, 1);
}

void TstEditWindowReconnect::unsavedEditStaysAfterRestart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("writeCutOff");
    // One UPDATE on its own: it went out on the dead connection, its fate unknown.
    QTest::newRow("customer groups") << "AsiRyNimi" << true;
    QTest::newRow("postal codes") << "PNro" << true;
    // Several tables in one transaction, whose BEGIN met the dead connection: nothing was
    // written yet, so the save goes on over a new one.
    QTest::newRow("customers") << "Asiakas" << false;
}

void TstEditWindowReconnect::unsavedEditStaysAfterRestart()
{
    QFETCH(QString, kind);
    QFETCH(bool, writeCutOff);
    auto w = makeWindow(kind);
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    auto* text = w->findChild<QLineEdit*>(memberOf(kind).textEdit);
    QVERIFY(text);
    typeKeyAndLeave(w.get(), "10");
    QVERIFY(w->RecordLoaded());
    text->setFocus();
    text->selectAll();
    QTest::keyClicks(text, "Muutettu");

    restart();
    if (QTest::currentTestFailed())
        return;
    press(w.get(), w->BBtnTalleta(), Qt::Key_T);
    QCOMPARE(m_reconnects, 1);
    QVERIFY(w->isVisible());

    if (writeCutOff) {
        // Read back, the write had not landed: what was typed is still there, and the window
        // says to save again.
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().text, TMdiCEditWindow::connectionLostText());
        QCOMPARE(m_boxes.first().text, QString("Yhteys tietokantaan katkesi. Tallenna uudelleen."));
        QVERIFY(w->RecordLoaded());
        QCOMPARE(w->keyEdit()->text(), QString("10"));
        QCOMPARE(text->text(), QString("Muutettu"));
        QCOMPARE(storedText(kind, "10"), std::optional<QString>("Kymmenen"));
        // Saved again: it goes through on the new connection.
        press(w.get(), w->BBtnTalleta(), Qt::Key_T);
        QCOMPARE(m_boxes.size(), 1);
    } else {
        QVERIFY(m_boxes.isEmpty());
    }
    QCOMPARE(storedText(kind, "10"), std::optional<QString>("Muutettu"));
    // The screen resets as after any save.
    QVERIFY(!w->RecordLoaded());
    QCOMPARE(m_reconnects, 1);
}

QTEST_MAIN(TstEditWindowReconnect)
#include "tst_editwindowreconnect.moc"
