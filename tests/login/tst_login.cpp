#include "login/login.h"

#include "components/qorlocalize.h"
#include "db/field.h"
#include "db/table.h"
#include "testdb.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

template <typename T> T* child(QWidget& dialog, const char* name)
{
    return dialog.findChild<T*>(QString::fromLatin1(name));
}

// What the user does in the dialog.
enum class Action
{
    ClickOk,
    ReturnInPassword,
    ClickCancel,
    Escape
};

} // namespace

Q_DECLARE_METATYPE(Action)

class TestLogin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlsAsDesigned();
    void passwordHasFocus();
    void inputCut();
    void answers_data();
    void answers();
    void modalDialogAnswersWithoutHook();
    void finnishNeedsNoTable();
    void translated();

private:
    void addTranslation(const QString& key, const QString& text, bool inUse = true);
    QString translation(const QString& key);

    std::unique_ptr<TestDb> m_db;
};

void TestLogin::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
}

void TestLogin::cleanup()
{
    m_db.reset();
}

void TestLogin::addTranslation(const QString& key, const QString& text, bool inUse)
{
    TTable t(m_db->engine(), QStringLiteral("KAANNOS"));
    t.Open();
    t.Append();
    t.FieldByName(QStringLiteral("LGKieli"))->SetAsString(QStringLiteral("SWE"));
    t.FieldByName(QStringLiteral("LGSovellus"))->SetAsString(QStringLiteral("Rimelko"));
    t.FieldByName(QStringLiteral("LGAvain"))->SetAsString(key);
    t.FieldByName(QStringLiteral("LGTeksti"))->SetAsString(text);
    t.FieldByName(QStringLiteral("LGKaytossa"))->SetAsBoolean(inUse);
    t.FieldByName(QStringLiteral("LGKaannetty"))->SetAsInteger(1);
    t.Post();
    t.Close();
}

// The stored text of a SWE key; null when there is no row.
QString TestLogin::translation(const QString& key)
{
    TTable t(m_db->engine(), QStringLiteral("KAANNOS"));
    t.SetIndexFieldNames(QStringLiteral("LGKieli;LGSovellus;LGAvain"));
    t.Open();
    QString text;
    if (t.FindKey({QStringLiteral("SWE"), QStringLiteral("Rimelko"), key}))
        text = t.FieldByName(QStringLiteral("LGTeksti"))->AsString();
    t.Close();
    return text;
}

void TestLogin::controlsAsDesigned()
{
    TformPasswd dialog(QStringLiteral("Tietokanta : RIMELKO"), QStringLiteral("matti"),
                       QStringLiteral("FIN"), m_db->engine());
    QCOMPARE(dialog.objectName(), QStringLiteral("formPasswd"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Login"));
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize()); // fixed border
    QCOMPARE(child<QLabel>(dialog, "PanHeader")->text(), QStringLiteral("Tietokanta : RIMELKO"));
    QCOMPARE(child<QLabel>(dialog, "Label3")->text(), QStringLiteral("&Käyttäjätunnus"));
    QCOMPARE(child<QLabel>(dialog, "Label3")->buddy(), child<QLineEdit>(dialog, "EDUser"));
    QCOMPARE(child<QLineEdit>(dialog, "EDUser")->text(), QStringLiteral("matti"));
    QCOMPARE(child<QLabel>(dialog, "Label2")->text(), QStringLiteral("&Salasana"));
    QCOMPARE(child<QLabel>(dialog, "Label2")->buddy(), child<QLineEdit>(dialog, "EDPasswd"));
    QLineEdit* password = child<QLineEdit>(dialog, "EDPasswd");
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QVERIFY(password->text().isEmpty());
    QCOMPARE(child<QPushButton>(dialog, "BTNOk")->text(), QStringLiteral("Hyväksy"));
    QCOMPARE(child<QPushButton>(dialog, "BTNCancel")->text(), QStringLiteral("Keskeytä"));
    QCOMPARE(dialog.qorLo()->objectName(), QStringLiteral("QorLo"));
    QCOMPARE(dialog.qorLo()->TableName(), QStringLiteral("KAANNOS"));
    QCOMPARE(dialog.qorLo()->Sovellus(), QStringLiteral("Rimelko"));
}

void TestLogin::passwordHasFocus()
{
    TformPasswd dialog(QStringLiteral("Tietokanta : RIMELKO"), QStringLiteral("matti"),
                       QStringLiteral("FIN"), m_db->engine());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTRY_COMPARE(QApplication::focusWidget(), child<QLineEdit>(dialog, "EDPasswd"));
    // Typing goes straight into the password, shown masked.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
    QCOMPARE(dialog.password(), QStringLiteral("abc"));
    QVERIFY(!child<QLineEdit>(dialog, "EDPasswd")->displayText().contains(QStringLiteral("abc")));
}

void TestLogin::inputCut()
{
    TformPasswd dialog(QString(60, QLatin1Char('h')), QString(40, QLatin1Char('u')),
                       QStringLiteral("FIN"), m_db->engine());
    QCOMPARE(dialog.header(), QString(50, QLatin1Char('h')));
    QCOMPARE(dialog.userId(), QString(30, QLatin1Char('u')));
    // Typing stops at 30 characters as well.
    QLineEdit* user = child<QLineEdit>(dialog, "EDUser");
    user->clear();
    QTest::keyClicks(user, QString(35, QLatin1Char('v')));
    QCOMPARE(dialog.userId(), QString(30, QLatin1Char('v')));
}

void TestLogin::answers_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("Hyväksy") << Action::ClickOk << true;
    QTest::newRow("Return in the password") << Action::ReturnInPassword << true;
    QTest::newRow("Keskeytä") << Action::ClickCancel << false;
    QTest::newRow("Escape") << Action::Escape << false;
}

void TestLogin::answers()
{
    QFETCH(Action, action);
    QFETCH(bool, accepted);
    QString proposed;
    ScopedLoginDialogHook hook([&](TformPasswd& dialog) {
        proposed = dialog.userId();
        dialog.show();
        if (!QTest::qWaitForWindowActive(&dialog))
            return int(QDialog::Rejected);
        QLineEdit* user = child<QLineEdit>(dialog, "EDUser");
        user->selectAll();
        QTest::keyClicks(user, QStringLiteral("liisa"));
        QLineEdit* password = child<QLineEdit>(dialog, "EDPasswd");
        QTest::keyClicks(password, QStringLiteral("Sala~sana"));
        switch (action) {
        case Action::ClickOk:
            QTest::mouseClick(child<QPushButton>(dialog, "BTNOk"), Qt::LeftButton);
            break;
        case Action::ReturnInPassword:
            QTest::keyClick(password, Qt::Key_Return);
            break;
        case Action::ClickCancel:
            QTest::mouseClick(child<QPushButton>(dialog, "BTNCancel"), Qt::LeftButton);
            break;
        case Action::Escape:
            QTest::keyClick(password, Qt::Key_Escape);
            break;
        }
        return dialog.isVisible() ? -1 : dialog.result();
    });

    QString userId = QStringLiteral("matti");
    QString password = QStringLiteral("before");
    QCOMPARE(ShowLoginDialog(QStringLiteral("Tietokanta : RIMELKO"), &userId, &password,
                             QStringLiteral("FIN"), m_db->engine()),
             accepted);
    QCOMPARE(proposed, QStringLiteral("matti"));
    QCOMPARE(userId, accepted ? QStringLiteral("liisa") : QStringLiteral("matti"));
    QCOMPARE(password, accepted ? QStringLiteral("Sala~sana") : QStringLiteral("before"));
}

void TestLogin::modalDialogAnswersWithoutHook()
{
    // The dialog's own modal loop: the user types and presses Return.
    QTimer::singleShot(0, this, [] {
        QTRY_VERIFY(qobject_cast<TformPasswd*>(QApplication::activeModalWidget()));
        QWidget* dialog = QApplication::activeModalWidget();
        QTRY_COMPARE(QApplication::focusWidget(),
                     dialog->findChild<QLineEdit*>(QStringLiteral("EDPasswd")));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Salainen1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    QString userId = QStringLiteral("matti");
    QString password;
    QVERIFY(ShowLoginDialog(QStringLiteral("Tietokanta : RIMELKO"), &userId, &password,
                            QStringLiteral("FIN"), m_db->engine()));
    QCOMPARE(userId, QStringLiteral("matti"));
    QCOMPARE(password, QStringLiteral("Salainen1"));
}

void TestLogin::finnishNeedsNoTable()
{
    QVERIFY(m_db->exec(QStringLiteral("DROP TABLE KAANNOS")));
    TformPasswd dialog(QStringLiteral("Tietokanta : RIMELKO"), QString(), QStringLiteral("FIN"),
                       m_db->engine());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Login"));
    QCOMPARE(child<QLabel>(dialog, "Label3")->text(), QStringLiteral("&Käyttäjätunnus"));
}

void TestLogin::translated()
{
    addTranslation(QStringLiteral("formPasswd.Title"), QStringLiteral("Inloggning"));
    addTranslation(QStringLiteral("formPasswd.Label3.Caption"), QStringLiteral("&Användarnamn"));
    addTranslation(QStringLiteral("formPasswd.BTNOk.Caption"), QStringLiteral("Godkänn"));
    addTranslation(QStringLiteral("formPasswd.BTNCancel.Caption"), QStringLiteral("Avbryt"), false);

    TformPasswd dialog(QStringLiteral("Tietokanta : RIMELKO"), QStringLiteral("matti"),
                       QStringLiteral("SWE"), m_db->engine());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Inloggning"));
    QCOMPARE(child<QLabel>(dialog, "Label3")->text(), QStringLiteral("&Användarnamn"));
    QCOMPARE(child<QPushButton>(dialog, "BTNOk")->text(), QStringLiteral("Godkänn"));
    // A row not in use keeps the designed text; a missing one is collected for translators.
    QCOMPARE(child<QPushButton>(dialog, "BTNCancel")->text(), QStringLiteral("Keskeytä"));
    QCOMPARE(child<QLabel>(dialog, "Label2")->text(), QStringLiteral("&Salasana"));
    QCOMPARE(translation(QStringLiteral("formPasswd.Label2.Caption")), QStringLiteral("&Salasana"));
    // The header names the database: shown as given and never collected.
    QCOMPARE(dialog.header(), QStringLiteral("Tietokanta : RIMELKO"));
    QVERIFY(translation(QStringLiteral("formPasswd.PanHeader.Caption")).isNull());
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
