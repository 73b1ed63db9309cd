// The e-mail window driven offscreen, on both engines; sending against the loopback SMTP server.
#include "app/appcontext.h"
#include "app/errorreport.h"
#include "app/main.h"
#include "components/appmessagebox.h"
#include "components/fhaku.h"
#include "components/lookup.h"
#include "config/winstate.h"
#include "mail/mailsendrun.h"
#include "mail/mailstore.h"
#include "mail/mcemail.h"
#include "smtptestserver.h"
#include "testdb.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>

#include <memory>

namespace {

void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

QStringList items(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QStringList checked(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    }
    return out;
}

void tick(QListWidget* list, const QString& text)
{
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    QVERIFY2(found.size() == 1, qPrintable(text));
    found.first()->setCheckState(Qt::Checked);
}

QString cell(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

class TestMcEMail : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openingState();
    void settingsPage();
    void templateSaveLoadDelete();
    void unknownIdStartsANewTemplate();
    void canSend_data();
    void canSend();
    void attachmentsFromTheFileDialog();
    void lookupLoadsTheChosenTemplate();
    void newListSavedFromTheGrid();
    void memberDeletedAtOnce();
    void listDeleted();
    void tickedListsDeleted();
    void maximumSizeLimitsTheGrid();
    void sendFromTheWindow();
    void unreachableServerReachesTheErrorReport();
    void closingTheWindowEndsTheRun();
    void windowStateKeptInRiWin();
    void openedFromTheMainWindow();

private:
    void open();
    template <typename T> T* w(const char* name) const
    {
        T* child = m_window->findChild<T*>(QString::fromLatin1(name));
        if (!child)
            qFatal("no %s", name);
        return child;
    }
    // Moves the focus from `from` to `to`, so the exit handler of `from` runs.
    void leave(QWidget* from, QWidget* to);
    void typeCell(int row, int column, const QString& text);
    void addList(const QString& name, int count);
    QStringList storedList(const QString& name) const;
    void writeIni(const QByteArray& content);

    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<QMdiArea> m_area;
    QPointer<TMdiCEMail> m_window;
    QPointer<QMdiSubWindow> m_sub;
    QStringList m_boxes;
    std::unique_ptr<ScopedMessageBoxHook> m_hook;
    QString m_logDir;
};

void TestMcEMail::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    m_logDir = m_db->programDir() + QStringLiteral("logs/");
    QVERIFY(QDir().mkpath(m_logDir));
    m_db->settings().logDir = m_logDir;
    ConfigureErrorReport(QString(), false);
    m_boxes.clear();
    m_hook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        m_boxes << r.text;
        return QMessageBox::Ok;
    });
    m_area = std::make_unique<QMdiArea>();
    m_area->resize(900, 700);
    m_area->show();
    QVERIFY(QTest::qWaitForWindowActive(m_area.get()));
}

void TestMcEMail::cleanup()
{
    m_area.reset(); // the sub-windows and the e-mail windows with it
    m_hook.reset();
    m_db.reset();
}

void TestMcEMail::open()
{
    m_window = new TMdiCEMail(m_db->context());
    m_sub = m_window->showInArea(m_area.get());
    QVERIFY(m_sub->isVisible());
}

void TestMcEMail::leave(QWidget* from, QWidget* to)
{
    from->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(from->hasFocus() || from->isAncestorOf(QApplication::focusWidget()));
    to->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(to->hasFocus());
}

void TestMcEMail::typeCell(int row, int column, const QString& text)
{
    auto* grid = w<QTableWidget>("SGRyhma");
    // Leaving the list box reloads the grid: the focus goes to the grid first.
    grid->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(grid->hasFocus());
    grid->setCurrentCell(row, column);
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    QVERIFY(editor && editor != grid && grid->isAncestorOf(editor));
    typeText(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

void TestMcEMail::addList(const QString& name, int count)
{
    QList<MailListMember> members;
    for (int i = 1; i <= count; ++i)
        members.append({QStringLiteral("Jäsen %1").arg(i),
                        QStringLiteral("%1%2@example.com").arg(name.toLower()).arg(i)});
    mailstore::SaveList(m_db->engine(), name, members);
}

QStringList TestMcEMail::storedList(const QString& name) const
{
    QStringList out;
    for (const MailListMember& m : mailstore::ListMembers(m_db->engine(), name, 1000))
        out << m.name + QLatin1Char('|') + m.address;
    return out;
}

void TestMcEMail::writeIni(const QByteArray& content)
{
    QFile f(m_db->context().iniPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), content.size());
}

// --- Template page -------------------------------------------------------------------------------

void TestMcEMail::openingState()
{
    addList(QStringLiteral("B"), 1);
    addList(QStringLiteral("A"), 2);
    open();
    QCOMPARE(m_window->objectName(), QStringLiteral("MdiCEMail"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Sähköpostiviestienlähetys"));
    QCOMPARE(m_window->size(), QSize(637, 549));
    auto* notebook = w<QTabWidget>("OvcNotebook");
    QCOMPARE(notebook->currentIndex(), 0);
    QCOMPARE(notebook->count(), 4);
    const QStringList captions = {notebook->tabText(0), notebook->tabText(1), notebook->tabText(2),
                                  notebook->tabText(3)};
    QCOMPARE(captions, QStringList({QStringLiteral("Sähköposti"), QStringLiteral("Osoitelistat"),
                                    QStringLiteral("Parametrit"), QStringLiteral("Logi")}));
    QCOMPARE(notebook->widget(3)->statusTip(), QStringLiteral("Lähetyslogi."));

    const QRegularExpression dateTime(
        QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"));
    QVERIFY2(dateTime.match(w<QLineEdit>("EdtEMail")->text()).hasMatch(),
             qPrintable(w<QLineEdit>("EdtEMail")->text()));
    QVERIFY(w<QLineEdit>("EdtEMail")->isEnabled());
    QVERIFY(w<QLineEdit>("EdtSubject")->text().isEmpty());
    QVERIFY(w<QLineEdit>("EdtLiite")->text().isEmpty());
    QVERIFY(w<QPlainTextEdit>("MemoMail")->toPlainText().isEmpty());
    QCOMPARE(items(w<QListWidget>("OvcChkListEMail")),
             QStringList({QStringLiteral("A"), QStringLiteral("B")}));
    QVERIFY(checked(w<QListWidget>("OvcChkListEMail")).isEmpty());
    QVERIFY(!w<QPushButton>("BBtnSend")->isEnabled());
    QVERIFY(!w<QPushButton>("BBtnDelEMail")->isEnabled());
    QCOMPARE(w<QPushButton>("BBtnSend")->text(), QStringLiteral("&Lähetä"));
    QCOMPARE(w<QLineEdit>("EdtSubject")->statusTip(), QStringLiteral("Sähköpostin aihe."));
    QVERIFY(w<QLineEdit>("EdtSubject")->toolTip().isEmpty());
    QCOMPARE(w<QPushButton>("BBtnSaveMail")->statusTip(),
             QStringLiteral("Talleta sähköpostiviesti."));
    QVERIFY(w<QPushButton>("BBtnSaveMail")->text().isEmpty());
    QVERIFY(!w<QPushButton>("BBtnSaveMail")->icon().isNull());

    // Settings of a new installation, and the first list in the member grid.
    QCOMPARE(w<QLineEdit>("EdtReplyAddr")->text(), QString());
    QCOMPARE(w<QLineEdit>("EdtSMTP")->text(), QString());
    QCOMPARE(w<QLineEdit>("EdtFromName")->text(), QString());
    QCOMPARE(w<QLineEdit>("EdtToName")->text(), QStringLiteral("Kuntosaliasiakas"));
    QCOMPARE(w<QLineEdit>("EdtMaxKoko")->text(), QStringLiteral("100"));
    QCOMPARE(w<QLineEdit>("EdtTimeBetween")->text(), QStringLiteral("60"));
    QCOMPARE(w<QComboBox>("CBoxRyhma")->currentText(), QStringLiteral("A"));
    auto* grid = w<QTableWidget>("SGRyhma");
    QCOMPARE(grid->rowCount(), 100);
    QCOMPARE(cell(grid, 0, 2), QStringLiteral("a1@example.com"));
    QCOMPARE(cell(grid, 99, 0), QStringLiteral("100"));
    QVERIFY(w<QPlainTextEdit>("Logi")->isReadOnly());
}

void TestMcEMail::settingsPage()
{
    writeIni("[Defaults]\r\nCompanyName=Kuntosali Äijä Oy\r\n[Internet]\r\nToName=\r\n"
             "TimeBetweenGroups=5\r\n");
    addList(QStringLiteral("A"), 5);
    open();
    QCOMPARE(w<QLineEdit>("EdtFromName")->text(), QStringLiteral("Kuntosali Äijä Oy"));
    QCOMPARE(w<QLineEdit>("EdtToName")->text(), QStringLiteral("Kuntosaliasiakas"));
    QCOMPARE(w<QLineEdit>("EdtTimeBetween")->text(), QStringLiteral("5"));

    w<QTabWidget>("OvcNotebook")->setCurrentIndex(2);
    w<QLineEdit>("EdtSMTP")->setText(QStringLiteral("smtp.sali.example:2525"));
    w<QLineEdit>("EdtReplyAddr")->setText(QStringLiteral("posti@sali.example"));
    w<QLineEdit>("EdtMaxKoko")->setText(QStringLiteral("abc"));
    QTest::mouseClick(w<QPushButton>("BBtnParaSave"), Qt::LeftButton);
    QCOMPARE(w<QLineEdit>("EdtMaxKoko")->text(), QStringLiteral("abc")); // the field stays as typed

    AppContext& c = m_db->context();
    QString value;
    QVERIFY(c.ReadIni(QStringLiteral("Internet"), QStringLiteral("MaxCount"), &value));
    QCOMPARE(value, QStringLiteral("100"));
    QVERIFY(c.ReadIni(QStringLiteral("Internet"), QStringLiteral("SMTP-Server"), &value));
    QCOMPARE(value, QStringLiteral("smtp.sali.example:2525"));
    QVERIFY(c.ReadIni(QStringLiteral("Internet"), QStringLiteral("FromName"), &value));
    QCOMPARE(value, QStringLiteral("Kuntosali Äijä Oy"));
    QVERIFY(c.ReadIni(QStringLiteral("Internet"), QStringLiteral("TimeBetweenGroups"), &value));
    QCOMPARE(value, QStringLiteral("5"));

    // "abc" counts as 100 for the member grid too.
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(1);
    QCOMPARE(w<QTableWidget>("SGRyhma")->rowCount(), 100);
}

void TestMcEMail::templateSaveLoadDelete()
{
    addList(QStringLiteral("A"), 1);
    addList(QStringLiteral("B"), 1);
    addList(QStringLiteral("C"), 1);
    open();
    w<QLineEdit>("EdtReplyAddr")->setText(QStringLiteral("posti@sali.example"));
    w<QLineEdit>("EdtSMTP")->setText(QStringLiteral("smtp.sali.example"));

    auto* id = w<QLineEdit>("EdtEMail");
    id->setText(QStringLiteral("Kevät"));
    w<QLineEdit>("EdtSubject")->setText(QStringLiteral("Kevään aukioloajat"));
    w<QPlainTextEdit>("MemoMail")->setPlainText(QStringLiteral("Hei!\n\nTervetuloa."));
    w<QLineEdit>("EdtLiite")->setText(QStringLiteral("/tmp/a.rtf;/tmp/b.txt"));
    tick(w<QListWidget>("OvcChkListEMail"), QStringLiteral("C"));
    tick(w<QListWidget>("OvcChkListEMail"), QStringLiteral("B"));
    QTest::mouseClick(w<QPushButton>("BBtnSaveMail"), Qt::LeftButton);
    QVERIFY(w<QPushButton>("BBtnSend")->isEnabled());

    MailTemplate stored;
    QVERIFY(mailstore::LoadTemplate(m_db->engine(), QStringLiteral("Kevät"), &stored));
    QCOMPARE(stored.subject, QStringLiteral("Kevään aukioloajat"));
    QCOMPARE(stored.text, QStringLiteral("Hei!\r\n\r\nTervetuloa."));
    QCOMPARE(stored.attachments, QStringLiteral("/tmp/a.rtf;/tmp/b.txt"));
    QCOMPARE(mailstore::TemplateLists(m_db->engine(), QStringLiteral("Kevät")),
             QStringList({QStringLiteral("B"), QStringLiteral("C")}));

    // "&Uusi", then the id typed again and left: the template comes back.
    QTest::mouseClick(w<QPushButton>("BBtnTyhjenna"), Qt::LeftButton);
    QVERIFY(w<QLineEdit>("EdtSubject")->text().isEmpty());
    QVERIFY(checked(w<QListWidget>("OvcChkListEMail")).isEmpty());
    id->setText(QStringLiteral("Kevät"));
    leave(id, w<QLineEdit>("EdtSubject"));
    QCOMPARE(w<QLineEdit>("EdtSubject")->text(), QStringLiteral("Kevään aukioloajat"));
    QCOMPARE(w<QPlainTextEdit>("MemoMail")->toPlainText(), QStringLiteral("Hei!\n\nTervetuloa."));
    QCOMPARE(checked(w<QListWidget>("OvcChkListEMail")),
             QStringList({QStringLiteral("B"), QStringLiteral("C")}));
    QVERIFY(!id->isEnabled());
    QVERIFY(w<QPushButton>("BBtnDelEMail")->isEnabled());
    QVERIFY(w<QPushButton>("BBtnSend")->isEnabled());

    // A ticked list that no longer exists ticks nothing; saving drops it.
    mailstore::DeleteList(m_db->engine(), QStringLiteral("C"));
    m_window->EdtEMailExit();
    QCOMPARE(checked(w<QListWidget>("OvcChkListEMail")), QStringList({QStringLiteral("B")}));
    QTest::mouseClick(w<QPushButton>("BBtnSaveMail"), Qt::LeftButton);
    QCOMPARE(mailstore::TemplateLists(m_db->engine(), QStringLiteral("Kevät")),
             QStringList({QStringLiteral("B")}));

    // "&Poista": the row and its lists go, a new template starts.
    QTest::mouseClick(w<QPushButton>("BBtnDelEMail"), Qt::LeftButton);
    QVERIFY(!mailstore::LoadTemplate(m_db->engine(), QStringLiteral("Kevät"), nullptr));
    QVERIFY(mailstore::TemplateLists(m_db->engine(), QStringLiteral("Kevät")).isEmpty());
    QVERIFY(id->isEnabled());
    QVERIFY(id->text() != QStringLiteral("Kevät"));
    QVERIFY(!w<QPushButton>("BBtnDelEMail")->isEnabled());
}

void TestMcEMail::unknownIdStartsANewTemplate()
{
    open();
    m_window->clock = [] { return QDateTime(QDate(2007, 3, 5), QTime(14, 3, 9)); };
    auto* id = w<QLineEdit>("EdtEMail");
    id->setText(QStringLiteral("eiole"));
    w<QLineEdit>("EdtSubject")->setText(QStringLiteral("jäänyt"));
    leave(id, w<QLineEdit>("EdtSubject"));
    QCOMPARE(id->text(), QStringLiteral("05.03.2007 14:03:09"));
    QVERIFY(w<QLineEdit>("EdtSubject")->text().isEmpty());
    QVERIFY(id->isEnabled());
}

void TestMcEMail::canSend_data()
{
    struct Row
    {
        const char* name;
        const char* subject;
        const char* text;
        const char* reply;
        const char* server;
        bool expected;
    };
    const Row rows[] = {
        {"everything given", "Aihe", "Teksti", "posti@sali.example", "smtp.sali.example", true},
        {"server with port", "Aihe", "Teksti", "posti@sali.example", "127.0.0.1:2525", true},
        {"empty subject", "", "Teksti", "posti@sali.example", "smtp.sali.example", false},
        {"empty text", "Aihe", "", "posti@sali.example", "smtp.sali.example", false},
        {"reply without @", "Aihe", "Teksti", "posti.sali.example", "smtp.sali.example", false},
        {"server without .", "Aihe", "Teksti", "posti@sali.example", "localhost:2525", false},
    };
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("expected");
    for (const Row& r : rows)
        QTest::newRow(r.name) << QString::fromUtf8(r.subject) << QString::fromUtf8(r.text)
                              << QString::fromUtf8(r.reply) << QString::fromUtf8(r.server)
                              << r.expected;
}

void TestMcEMail::canSend()
{
    QFETCH(QString, subject);
    QFETCH(QString, text);
    QFETCH(QString, reply);
    QFETCH(QString, server);
    QFETCH(bool, expected);
    open();
    w<QLineEdit>("EdtSubject")->setText(subject);
    w<QPlainTextEdit>("MemoMail")->setPlainText(text);
    w<QLineEdit>("EdtReplyAddr")->setText(reply);
    w<QLineEdit>("EdtSMTP")->setText(server);
    QTest::mouseClick(w<QPushButton>("BBtnSaveMail"), Qt::LeftButton);
    QCOMPARE(w<QPushButton>("BBtnSend")->isEnabled(), expected);
    // Saved either way.
    QVERIFY(mailstore::LoadTemplate(m_db->engine(), w<QLineEdit>("EdtEMail")->text(), nullptr));
}

void TestMcEMail::attachmentsFromTheFileDialog()
{
    open();
    QTemporaryDir dir;
    const QString a = dir.path() + QStringLiteral("/kirje.rtf");
    const QString b = dir.path() + QStringLiteral("/hinnasto.txt");
    QString askedIn;
    m_window->onChooseFiles = [&](const QString& startFolder) {
        askedIn = startFolder;
        return QStringList({a, b});
    };
    QTest::mouseClick(w<QPushButton>("BBtnLiite"), Qt::LeftButton);
    QCOMPARE(askedIn, QDir::homePath());
    QCOMPARE(w<QLineEdit>("EdtLiite")->text(), a + QLatin1Char(';') + b);
    QCOMPARE(m_window->LastAttachmentFolder(), dir.path());

    // Added after what the field holds; the next dialog opens in the last folder.
    w<QLineEdit>("EdtLiite")->setText(QStringLiteral("typed"));
    m_window->onChooseFiles = [&](const QString& startFolder) {
        askedIn = startFolder;
        return QStringList({a});
    };
    QTest::mouseClick(w<QPushButton>("BBtnLiite"), Qt::LeftButton);
    QCOMPARE(askedIn, dir.path());
    QCOMPARE(w<QLineEdit>("EdtLiite")->text(), QStringLiteral("typed;") + a);

    // A path that does not fit the 255 characters is not cut: it is left out, and said so.
    const QString longPath =
        QStringLiteral("/") + QString(250, QLatin1Char('x')) + QStringLiteral(".pdf");
    m_window->onChooseFiles = [&](const QString&) { return QStringList({longPath}); };
    QTest::mouseClick(w<QPushButton>("BBtnLiite"), Qt::LeftButton);
    QCOMPARE(w<QLineEdit>("EdtLiite")->text(), QStringLiteral("typed;") + a);
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY(m_boxes.first().contains(QStringLiteral("xxxx")));

    // Cancelled: nothing changes.
    m_window->onChooseFiles = [](const QString&) { return QStringList(); };
    QTest::mouseClick(w<QPushButton>("BBtnLiite"), Qt::LeftButton);
    QCOMPARE(w<QLineEdit>("EdtLiite")->text(), QStringLiteral("typed;") + a);
}

void TestMcEMail::lookupLoadsTheChosenTemplate()
{
    mailstore::SaveTemplate(m_db->engine(),
                            {QStringLiteral("Syksy"), QStringLiteral("Syksyn ryhmät"), QString(),
                             QStringLiteral("Teksti")},
                            {});
    open();
    TLookUpDlg* lookup = m_window->LookUpDlgEMail();
    QCOMPARE(lookup->FormCaption(), QStringLiteral("Sähköpostipohjan valinta"));
    QCOMPARE(lookup->FormWidth(), 500);
    lookup->onShown = [](TFHaku* d) {
        typeText(d->EdtHaku(), QStringLiteral("sy"));
        QTest::keyClick(d->DBLookUp(), Qt::Key_Return);
        if (d->isVisible())
            d->reject();
    };
    QTest::mouseClick(w<QPushButton>("BBtnHaku"), Qt::LeftButton);
    QCOMPARE(w<QLineEdit>("EdtEMail")->text(), QStringLiteral("Syksy"));
    QCOMPARE(w<QLineEdit>("EdtSubject")->text(), QStringLiteral("Syksyn ryhmät"));
    QVERIFY(!w<QLineEdit>("EdtEMail")->isEnabled());
}

// --- Address lists -------------------------------------------------------------------------------

void TestMcEMail::newListSavedFromTheGrid()
{
    open();
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(1);
    auto* box = w<QComboBox>("CBoxRyhma");
    auto* grid = w<QTableWidget>("SGRyhma");
    QCOMPARE(box->count(), 0);
    QCOMPARE(grid->rowCount(), 100);
    QCOMPARE(cell(grid, 0, 0), QStringLiteral("1"));
    QVERIFY(!w<QPushButton>("BBtnPoistaListat")->isEnabled());
    QVERIFY(!w<QPushButton>("BBtnRyPoista")->isEnabled());

    box->lineEdit()->setFocus();
    typeText(box->lineEdit(), QStringLiteral("Jasenet"));
    typeCell(0, 1, QStringLiteral("Matti"));
    typeCell(0, 2, QStringLiteral("matti@example.com"));
    typeCell(1, 1, QStringLiteral("Ei osoitetta"));
    typeCell(1, 2, QStringLiteral("ei.osoitetta"));
    typeCell(2, 1, QStringLiteral("Toinen Matti"));
    typeCell(2, 2, QStringLiteral("matti@example.com"));
    typeCell(3, 1, QStringLiteral("Liisa"));
    typeCell(3, 2, QStringLiteral("liisa@example.com"));
    QTest::mouseClick(w<QPushButton>("BBtnSaveLista"), Qt::LeftButton);

    QCOMPARE(storedList(QStringLiteral("Jasenet")),
             QStringList({QStringLiteral("Liisa|liisa@example.com"),
                          QStringLiteral("Matti|matti@example.com")}));
    QCOMPARE(box->currentText(), QStringLiteral("Jasenet"));
    QCOMPARE(cell(grid, 0, 2), QStringLiteral("liisa@example.com"));
    QCOMPARE(cell(grid, 1, 2), QStringLiteral("matti@example.com"));
    QCOMPARE(cell(grid, 2, 2), QString());
    QCOMPARE(items(w<QListWidget>("OvcChkListPoistaLista")),
             QStringList({QStringLiteral("Jasenet")}));
    QVERIFY(w<QPushButton>("BBtnPoistaListat")->isEnabled());
    QTest::mouseClick(w<QPushButton>("BBtnTyhjenna"), Qt::LeftButton);
    QCOMPARE(items(w<QListWidget>("OvcChkListEMail")), QStringList({QStringLiteral("Jasenet")}));
}

void TestMcEMail::memberDeletedAtOnce()
{
    addList(QStringLiteral("A"), 3);
    open();
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(1);
    auto* grid = w<QTableWidget>("SGRyhma");
    QCOMPARE(cell(grid, 1, 2), QStringLiteral("a2@example.com"));
    // An unsaved edit elsewhere is dropped by the reload.
    grid->item(0, 1)->setText(QStringLiteral("muutettu"));
    grid->setCurrentCell(1, 1);
    QTest::mouseClick(w<QPushButton>("BBtnRyPoistaRivi"), Qt::LeftButton);
    QCOMPARE(storedList(QStringLiteral("A")),
             QStringList({QStringLiteral("Jäsen 1|a1@example.com"),
                          QStringLiteral("Jäsen 3|a3@example.com")}));
    QCOMPARE(cell(grid, 0, 1), QStringLiteral("Jäsen 1"));
    QCOMPARE(cell(grid, 1, 2), QStringLiteral("a3@example.com"));
}

void TestMcEMail::listDeleted()
{
    addList(QStringLiteral("A"), 2);
    addList(QStringLiteral("B"), 2);
    open();
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(1);
    QCOMPARE(w<QComboBox>("CBoxRyhma")->currentText(), QStringLiteral("A"));
    QTest::mouseClick(w<QPushButton>("BBtnRyPoista"), Qt::LeftButton);
    QVERIFY(storedList(QStringLiteral("A")).isEmpty());
    QCOMPARE(storedList(QStringLiteral("B")).size(), 2);
    QCOMPARE(w<QComboBox>("CBoxRyhma")->currentText(), QStringLiteral("B"));
    QCOMPARE(cell(w<QTableWidget>("SGRyhma"), 0, 2), QStringLiteral("b1@example.com"));
    QTest::mouseClick(w<QPushButton>("BBtnRyPoista"), Qt::LeftButton);
    QCOMPARE(w<QComboBox>("CBoxRyhma")->count(), 0);
    QVERIFY(!w<QPushButton>("BBtnRyPoista")->isEnabled());
    QVERIFY(!w<QPushButton>("BBtnPoistaListat")->isEnabled());
}

void TestMcEMail::tickedListsDeleted()
{
    addList(QStringLiteral("A"), 1);
    addList(QStringLiteral("B"), 1);
    addList(QStringLiteral("C"), 1);
    open();
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(1);
    w<QTabWidget>("OvcNotebookListat")->setCurrentIndex(1);
    auto* list = w<QListWidget>("OvcChkListPoistaLista");
    QCOMPARE(items(list),
             QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    tick(list, QStringLiteral("A"));
    tick(list, QStringLiteral("C"));
    QTest::mouseClick(w<QPushButton>("BBtnPoistaListat"), Qt::LeftButton);
    QCOMPARE(mailstore::ListNames(m_db->engine()), QStringList({QStringLiteral("B")}));
    QCOMPARE(items(list), QStringList({QStringLiteral("B")}));
    QVERIFY(checked(list).isEmpty());
    QCOMPARE(w<QComboBox>("CBoxRyhma")->currentText(), QStringLiteral("B"));
}

void TestMcEMail::maximumSizeLimitsTheGrid()
{
    addList(QStringLiteral("A"), 5);
    open();
    w<QLineEdit>("EdtMaxKoko")->setText(QStringLiteral("3"));
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(1);
    auto* grid = w<QTableWidget>("SGRyhma");
    QCOMPARE(grid->rowCount(), 3);
    QCOMPARE(cell(grid, 2, 2), QStringLiteral("a3@example.com"));
    QCOMPARE(grid->currentRow(), 0);
    QCOMPARE(grid->currentColumn(), 1);
    QTest::mouseClick(w<QPushButton>("BBtnSaveLista"), Qt::LeftButton);
    QCOMPARE(storedList(QStringLiteral("A")).size(), 3);
}

// --- Sending -------------------------------------------------------------------------------------

void TestMcEMail::sendFromTheWindow()
{
    SmtpTestServer server;
    QVERIFY2(server.start({QStringLiteral("slow")}, 0.2), qPrintable(server.error()));
    addList(QStringLiteral("A"), 2);
    addList(QStringLiteral("B"), 1);
    open();
    w<QLineEdit>("EdtSMTP")->setText(QStringLiteral("127.0.0.1:") + server.portText());
    w<QLineEdit>("EdtReplyAddr")->setText(QStringLiteral("posti@sali.example"));
    w<QLineEdit>("EdtTimeBetween")->setText(QStringLiteral("2"));
    w<QLineEdit>("EdtSubject")->setText(QStringLiteral("Tiedote"));
    w<QPlainTextEdit>("MemoMail")->setPlainText(QStringLiteral("Hei kaikille!"));
    tick(w<QListWidget>("OvcChkListEMail"), QStringLiteral("B"));
    tick(w<QListWidget>("OvcChkListEMail"), QStringLiteral("A"));
    QTest::mouseClick(w<QPushButton>("BBtnSaveMail"), Qt::LeftButton);
    QVERIFY(w<QPushButton>("BBtnSend")->isEnabled());

    QTest::mouseClick(w<QPushButton>("BBtnSend"), Qt::LeftButton);
    QVERIFY(!w<QPushButton>("BBtnSend")->isEnabled());
    QCOMPARE(w<QTabWidget>("OvcNotebook")->currentIndex(), 3);
    auto* status = w<QLabel>("StatusLine");
    QCOMPARE(status->text(), QStringLiteral("Lähetetään lista 1/2: A"));

    // Saving enables Send again; a click while the run goes on is refused in the log.
    QTest::mouseClick(w<QPushButton>("BBtnSaveMail"), Qt::LeftButton);
    QTest::mouseClick(w<QPushButton>("BBtnSend"), Qt::LeftButton);
    QVERIFY(w<QPlainTextEdit>("Logi")->toPlainText().contains(
        QStringLiteral("Lähetys on jo käynnissä: uutta lähetystä ei aloitettu.")));

    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("Tauko ")), 30000);
    QVERIFY2(status->text().endsWith(QStringLiteral("seuraavaksi lista 2/2: B")),
             qPrintable(status->text()));
    QCOMPARE(w<QPlainTextEdit>("Logi")->toPlainText(),
             QStringLiteral("***ODOTA Lähetetään seuravaksi: B ***"));
    QTRY_COMPARE_WITH_TIMEOUT(w<QPlainTextEdit>("Logi")->toPlainText(),
                              QStringLiteral("Logit löytyvät hakemistosta: ") + m_logDir +
                                  QStringLiteral("\n*** Lähetys valmis  ***"),
                              60000);
    QCOMPARE(status->text(), QString());
    QCOMPARE(server.messageCount(), 2);
    QCOMPARE(server.connectionCount(), 2);
    QCOMPARE(QDir(m_logDir).entryList({QStringLiteral("Mail_*.log")}, QDir::Files).size(), 2);
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(!w<QPushButton>("BBtnSend")->isEnabled());
}

void TestMcEMail::unreachableServerReachesTheErrorReport()
{
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    addList(QStringLiteral("A"), 2);
    open();
    w<QLineEdit>("EdtSMTP")->setText(QStringLiteral("127.0.0.1:%1").arg(port));
    w<QLineEdit>("EdtReplyAddr")->setText(QStringLiteral("posti@sali.example"));
    w<QLineEdit>("EdtSubject")->setText(QStringLiteral("Tiedote"));
    w<QPlainTextEdit>("MemoMail")->setPlainText(QStringLiteral("Hei!"));
    tick(w<QListWidget>("OvcChkListEMail"), QStringLiteral("A"));
    QTest::mouseClick(w<QPushButton>("BBtnSaveMail"), Qt::LeftButton);
    QTest::mouseClick(w<QPushButton>("BBtnSend"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes.size(), 1, 30000);
    QCOMPARE(m_boxes.first(), QStringLiteral("SMTP component not connected"));
    QVERIFY(w<QPlainTextEdit>("Logi")->toPlainText().contains(
        QStringLiteral("Request done. Rq=8 Error=111")));
    QVERIFY(QDir(m_logDir).entryList({QStringLiteral("*.log")}, QDir::Files).isEmpty());
    QVERIFY(!w<QPushButton>("BBtnSend")->isEnabled());
    QCOMPARE(w<QLabel>("StatusLine")->text(), QString());
}

void TestMcEMail::closingTheWindowEndsTheRun()
{
    SmtpTestServer server;
    QVERIFY2(server.start({QStringLiteral("slow")}, 0.3), qPrintable(server.error()));
    addList(QStringLiteral("A"), 3);
    open();
    w<QLineEdit>("EdtSMTP")->setText(QStringLiteral("127.0.0.1:") + server.portText());
    w<QLineEdit>("EdtReplyAddr")->setText(QStringLiteral("posti@sali.example"));
    w<QLineEdit>("EdtSubject")->setText(QStringLiteral("Tiedote"));
    w<QPlainTextEdit>("MemoMail")->setPlainText(QStringLiteral("Hei!"));
    tick(w<QListWidget>("OvcChkListEMail"), QStringLiteral("A"));
    QTest::mouseClick(w<QPushButton>("BBtnSaveMail"), Qt::LeftButton);
    QTest::mouseClick(w<QPushButton>("BBtnSend"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        w<QPlainTextEdit>("Logi")->toPlainText().contains(QStringLiteral("> HELO Rimelko")), 30000);
    m_sub->close();
    QTRY_VERIFY(m_sub.isNull());
    QVERIFY(m_window.isNull());
    QTest::qWait(1500);
    QVERIFY(QDir(m_logDir).entryList({QStringLiteral("*.log")}, QDir::Files).isEmpty());
    QCOMPARE(server.messageCount(), 0);
    QVERIFY(m_boxes.isEmpty());
}

void TestMcEMail::windowStateKeptInRiWin()
{
    open();
    m_sub->move(40, 30);
    const QRect before = m_sub->geometry();
    m_sub->close();
    QTRY_VERIFY(m_sub.isNull());
    const WinState stored =
        WinState::read(m_db->context().winIniPath(), QStringLiteral("TMdiCEMail"));
    QVERIFY(stored.hasNormalPos);
    QCOMPARE(stored.left, before.left());
    QCOMPARE(stored.top, before.top());

    open();
    QCOMPARE(m_sub->pos(), before.topLeft());
}

void TestMcEMail::openedFromTheMainWindow()
{
    if (m_db->isPostgres())
        QSKIP("the main window reaches the embedded test database through its ini file only");
    const FamilySettings& s = m_db->settings();
    writeIni(QStringLiteral("[DataBase]\r\nAlias=%1\r\nEngine=COM\r\nServerName=%2\r\n"
                            "[Internet]\r\neMailSend=YES\r\n")
                 .arg(s.alias, s.serverName)
                 .toUtf8());
    addList(QStringLiteral("A"), 1);
    TMdiMain main(m_db->programDir());
    QVERIFY(!main.StartFailed());
    main.OpenChildWindow(TMdiMain::KindEMail);
    main.OpenChildWindow(TMdiMain::KindEMail);
    QCOMPARE(main.childWindows().size(), 2);
    auto* mail = qobject_cast<TMdiCEMail*>(main.childWindows().at(1)->widget());
    QVERIFY(mail);
    QCOMPARE(mail->findChild<QListWidget*>(QStringLiteral("OvcChkListEMail"))->count(), 1);
}

QTEST_MAIN(TestMcEMail)
#include "tst_mcemail.moc"
