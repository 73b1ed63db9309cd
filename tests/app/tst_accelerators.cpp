// Alt+letter with a child window in front: the child's own accelerators win over the main
// menu's; real key events through the main window's platform window.
#include "app/main.h"
#include "components/appmessagebox.h"
#include "components/editwindow.h"
#include "components/fhaku.h"
#include "components/lookup.h"
#include "db/dbengine.h"
#include "db/field.h"
#include "db/table.h"
#include "programdb.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

enum class Effect
{
    Saves,       // the typed new key is stored
    Empties,     // the window is empty again
    Closes,      // the window is gone
    OpensLookup, // the search dialog is shown
};

struct Case
{
    int kind = 0;
    QString table = {};    // what the window edits, empty for the e-mail window
    QString keyField = {}; // key column of `table`
    QString textEdit = {}; // objectName of the window's required text
    Qt::Key key = Qt::Key_unknown;
    Effect effect = Effect::Saves;
};

} // namespace

Q_DECLARE_METATYPE(Case)

class TstAccelerators : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void childWindowAnswersFirst_data();
    void childWindowAnswersFirst();
    void withoutChildTheMenuAnswers();
    void letterTheChildLacksGoesToTheMenu();

private:
    void press(Qt::Key key) { QTest::keyClick(m_main->windowHandle(), key, Qt::AltModifier); }
    QWidget* activeChild() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TMdiMain> m_main;
    int m_lookups = 0;
    QStringList m_boxes;
    std::unique_ptr<ScopedMessageBoxHook> m_boxHook;
};

void TstAccelerators::initTestCase()
{
    QCoreApplication::setApplicationName(u"Tavolin"_s);
}

void TstAccelerators::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QFile ini(m_dir->filePath(u"Rimelko.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[DataBase]\nLogin=NO\n[Internet]\neMailSend=YES\n");
    ini.close();
    const QString error = CreateProgramDatabase(m_dir->path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_main = std::make_unique<TMdiMain>(m_dir->path() + u'/');
    QVERIFY(!m_main->startFailed());
    // The keyboard is under test, not the login: an administrator is at the keys.
    m_main->context().login.loggedInUserId = u"admin"_s;
    m_main->context().login.admin = true;
    m_main->ValikkoOnOff(true);
    {
        TTable classes(m_main->context().db, u"LUOKAT01"_s);
        classes.Open();
        classes.Append();
        classes.FieldByName(u"Koodi"_s)->SetAsString(u"L1"_s);
        classes.FieldByName(u"Selite"_s)->SetAsString(u"Luokka"_s);
        classes.FieldByName(u"Monivalinta"_s)->SetAsBoolean(false);
        classes.Post();
    }
    m_main->show();
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    m_lookups = 0;
    m_boxes.clear();
    m_boxHook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        m_boxes.append(r.text);
        return QMessageBox::Ok;
    });
    TLookUpDlg::SetShownHookForTests([this](TFHaku* dlg) {
        ++m_lookups;
        dlg->reject();
    });
}

void TstAccelerators::cleanup()
{
    TLookUpDlg::SetShownHookForTests({});
    m_boxHook.reset();
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    m_main.reset();
    m_dir.reset();
}

QWidget* TstAccelerators::activeChild() const
{
    const QList<QMdiSubWindow*> windows = m_main->childWindows();
    return windows.isEmpty() ? nullptr : windows.last()->widget();
}

void TstAccelerators::childWindowAnswersFirst_data()
{
    QTest::addColumn<Case>("c");
    struct Window
    {
        const char* name;
        int kind;
        QString table;
        QString keyField;
        QString textEdit;
    };
    const Window windows[] = {
        {"customer groups", TMdiMain::KindAsiRyNimi, u"ASIRYHMA"_s, u"Koodi"_s, u"EdtSelite"_s},
        {"classes", TMdiMain::KindLuokka01, u"LUOKAT01"_s, u"Koodi"_s, u"EdtSelite"_s},
        {"class contents", TMdiMain::KindLuokka02, u"LUOKAT02"_s, u"Koodi"_s, u"EdtSelite"_s},
        {"postal codes", TMdiMain::KindPostiNro, u"POSTINRO"_s, u"PostiNo"_s, u"EdtNimi"_s},
        {"users", TMdiMain::KindUpdUsr, u"KAYTTAJA"_s, u"Tunnus"_s, u"EdtNimi"_s},
    };
    for (const Window& w : windows) {
        const Case base{
            .kind = w.kind, .table = w.table, .keyField = w.keyField, .textEdit = w.textEdit};
        Case c = base;
        c.key = Qt::Key_T;
        c.effect = Effect::Saves;
        QTest::addRow("%s: Alt+T saves", w.name) << c;
        c.key = Qt::Key_U;
        c.effect = Effect::Empties;
        QTest::addRow("%s: Alt+U empties", w.name) << c;
        c.key = Qt::Key_S;
        c.effect = Effect::Closes;
        QTest::addRow("%s: Alt+S closes", w.name) << c;
        c.key = Qt::Key_H;
        c.effect = Effect::OpensLookup;
        QTest::addRow("%s: Alt+H searches", w.name) << c;
    }
    QTest::newRow("e-mail: Alt+S closes")
        << Case{.kind = TMdiMain::KindEMail, .key = Qt::Key_S, .effect = Effect::Closes};
    QTest::newRow("e-mail: Alt+H searches")
        << Case{.kind = TMdiMain::KindEMail, .key = Qt::Key_H, .effect = Effect::OpensLookup};
}

void TstAccelerators::childWindowAnswersFirst()
{
    QFETCH(Case, c);
    m_main->OpenChildWindow(c.kind);
    QWidget* child = activeChild();
    QVERIFY(child);
    QTRY_VERIFY(child->isActiveWindow());

    const QString newKey = u"Z9"_s;
    auto* record = qobject_cast<TMdiCEditWindow*>(child);
    if (record) {
        // A new key typed and left: the window holds a record to save or empty.
        record->keyEdit()->setFocus();
        QTest::keyClicks(record->keyEdit(), newKey);
        QTest::keyClick(record->keyEdit(), Qt::Key_Tab);
        QVERIFY(record->BBtnTalleta()->isEnabled());
        auto* text = record->findChild<QLineEdit*>(c.textEdit);
        QVERIFY(text);
        text->setText(u"Testi"_s);
    }

    press(c.key);
    switch (c.effect) {
    case Effect::Saves: {
        const auto stored = [&] {
            QSqlQuery q(m_main->context().db->Database());
            q.prepare(u"SELECT COUNT(*) FROM %1 WHERE %2 = ?"_s.arg(c.table, c.keyField));
            q.addBindValue(newKey);
            return q.exec() && q.next() && q.value(0).toInt() == 1;
        };
        QTRY_VERIFY(stored());
        break;
    }
    case Effect::Empties:
        QTRY_VERIFY(record->keyEdit()->text().isEmpty());
        QVERIFY(!record->BBtnTalleta()->isEnabled());
        break;
    case Effect::Closes:
        QTRY_VERIFY(m_main->childWindows().isEmpty());
        break;
    case Effect::OpensLookup:
        QTRY_COMPARE(m_lookups, 1);
        break;
    }
    QVERIFY(!QApplication::activePopupWidget()); // no main menu opened
    QCOMPARE(m_boxes, QStringList());
}

void TstAccelerators::withoutChildTheMenuAnswers()
{
    press(Qt::Key_T);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QCOMPARE(QApplication::activePopupWidget()->objectName(), u"mnuTiedosto"_s);
    QApplication::activePopupWidget()->close();
    QTRY_VERIFY(!QApplication::activePopupWidget());

    press(Qt::Key_S);
    QTRY_COMPARE(m_main->childWindows().size(), 1);
    QCOMPARE(activeChild()->objectName(), u"MdiCEMail"_s);
}

void TstAccelerators::letterTheChildLacksGoesToTheMenu()
{
    // No control of a code table window carries "R": the menu "&Rekisterit" opens.
    m_main->OpenChildWindow(TMdiMain::KindAsiRyNimi);
    QTRY_VERIFY(activeChild()->isActiveWindow());
    press(Qt::Key_R);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QCOMPARE(QApplication::activePopupWidget()->objectName(), u"mnuRek"_s);
}

QTEST_MAIN(TstAccelerators)
#include "tst_accelerators.moc"
