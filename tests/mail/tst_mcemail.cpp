// The e-mail window driven offscreen, on both engines; sending against the loopback SMTP server.
#include "app/main.h"
#include "components/appmessagebox.h"
#include "components/errorreport.h"
#include "components/fhaku.h"
#include "components/lookup.h"
#include "components/qorlocalize.h"
#include "components/wdef.h"
#include "config/appcontext.h"
#include "config/winstate.h"
#include "customers/consent.h"
#include "db/table.h"
#include "mail/listspage.h"
#include "mail/logpage.h"
#include "mail/mailsendrun.h"
#include "mail/mailstore.h"
#include "mail/mcemail.h"
#include "mail/sendledger.h"
#include "mail/suppression.h"
#include "mail/templatespage.h"
#include "smtptestserver.h"
#include "testdb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Sends each character as its own key click, with the character as event text. The widget's key
// handling runs as it would for typing, unlike setText, and this also carries characters that no
// key code names.
void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The texts of the list's items, in display order.
QStringList items(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The texts of the checked items only, in display order.
QStringList checked(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    }
    return out;
}

// Ticks the one item whose text matches exactly; no match, or several, fails the test. As in any
// helper, QVERIFY2 returns only from here and the caller goes on.
void tick(QListWidget* list, const QString& text)
{
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    QVERIFY2(found.size() == 1, qPrintable(text));
    // Sets the check state directly rather than clicking, so no mouse position or focus is
    // involved.
    found.first()->setCheckState(Qt::Checked);
}

// A cell never given an item reads as empty text, the same as an empty item.
QString cell(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

// Each slot starts from its own test database, a log directory inside its program directory, a
// message box hook and a shown MDI area. The window itself is opened by open(), after the test has
// prepared its data.
class TestMcEMail : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openingState();
    void translationKeysAndTexts();
    void tabOrderOfEachPage_data();
    void tabOrderOfEachPage();
    void settingsPageScrolls();
    void templateIdShownWhole_data();
    void templateIdShownWhole();
    void settingsPage();
    void smtpPasswordNeverShown();
    void templateSaveLoadDelete();
    void unknownIdStartsANewTemplate();
    void canSend_data();
    void canSend();
    void attachmentsFromTheFileDialog();
    void lookupLoadsTheChosenTemplate();
    void newListSavedFromTheGrid();
    void unsendableAddressKeepsTheListUnsaved();
    void memberDeletedAtOnce();
    void listDeleted();
    void tickedListsDeleted();
    void maximumSizeLimitsTheGrid_data();
    void maximumSizeLimitsTheGrid();
    void sendFromTheWindow();
    void pictureThroughTheLogPage();
    void unreachableServerReachesTheErrorReport();
    void stopButtonEndsTheRun();
    void closingTheWindowEndsTheRun();
    void sameMessageAgainAsksFirst_data();
    void sameMessageAgainAsksFirst();
    void closingARunFromTheLogPage();
    void windowStateKeptInRiWin();
    void openedFromTheMainWindow();
    void marketingBoxStoredWithTheTemplate();
    void suppressionListOnTheListsPage_data();
    void suppressionListOnTheListsPage();
    void suppressionListReadOnlyForOthers();

private:
    void open();
    // Finds a child by objectName and stops the whole test run when there is none. Every lookup
    // here names a control the window must have.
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

    // Rebuilt in init and destroyed last in cleanup, after the windows that use it.
    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<QMdiArea> m_area;
    // A QPointer, so it turns null when the window inside the sub-window is deleted;
    // closingTheWindowEndsTheRun checks this.
    QPointer<TMdiCEMail> m_window;
    QPointer<QMdiSubWindow> m_sub;
    // The text of every message box the hook answers, in order. Tests count it to see that a box
    // came, or that none did.
    QStringList m_boxes;
    // While this lives, message boxes get the hook's answer instead of being shown.
    std::unique_ptr<ScopedMessageBoxHook> m_hook;
    // The folder that runs write Mail_*.log files into; tests check it by counting those files.
    QString m_logDir;
};

void TestMcEMail::init()
{
    m_db = std::make_unique<TestDb>();
    TAVOLIN_OPEN_TEST_DB(*m_db);
    // The log folder lies inside this test database's program directory, so file counts see only
    // this test's logs.
    m_logDir = m_db->programDir() + u"logs/"_s;
    QVERIFY(QDir().mkpath(m_logDir));
    m_db->settings().logDir = m_logDir;
    configureErrorReport(QString(), false);
    m_boxes.clear();
    // Every box is recorded and answered Ok. sameMessageAgainAsksFirst replaces this hook to give
    // other answers.
    m_hook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        m_boxes << r.text;
        return QMessageBox::Ok;
    });
    m_area = std::make_unique<QMdiArea>();
    m_area->resize(900, 700);
    m_area->show();
    // Waiting for an active window lets setFocus and key events reach the widgets. leave, typeCell
    // and the Tab tests rely on this.
    QVERIFY(QTest::qWaitForWindowActive(m_area.get()));
}

void TestMcEMail::cleanup()
{
    m_area.reset(); // the sub-windows and the e-mail windows with it
    // The hook goes after the windows, so any box raised while they close is still answered. The
    // database goes last.
    m_hook.reset();
    m_db.reset();
}

// The window is created without a parent. showInArea wraps it in a sub-window of the area, which
// then deletes it along with the area.
void TestMcEMail::open()
{
    m_window = new TMdiCEMail(m_db->context());
    m_sub = m_window->showInArea(m_area.get());
    QVERIFY(m_sub->isVisible());
}

void TestMcEMail::leave(QWidget* from, QWidget* to)
{
    from->setFocus(Qt::OtherFocusReason);
    // The focus may land on a child of `from`, as with an editable combo box's line edit, so
    // either counts.
    QTRY_VERIFY(from->hasFocus() || from->isAncestorOf(QApplication::focusWidget()));
    to->setFocus(Qt::OtherFocusReason);
    // QTRY waits until the focus change, and with it the exit handler of `from`, has taken place.
    QTRY_VERIFY(to->hasFocus());
}

void TestMcEMail::typeCell(int row, int column, const QString& text)
{
    auto* grid = w<QTableWidget>("SGRyhma");
    // Leaving the list box reloads the grid: the focus goes to the grid first.
    grid->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(grid->hasFocus());
    // F2 opens the cell editor, which takes the focus as a child of the grid.
    grid->setCurrentCell(row, column);
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    QVERIFY(editor && editor != grid && grid->isAncestorOf(editor));
    typeText(editor, text);
    // Return commits the typed text into the cell.
    QTest::keyClick(editor, Qt::Key_Return);
}

// Member i is named "Jäsen i". Its address is built from the lowercased list name, the index and a
// fixed domain, so the address of list A's second member starts with a2.
void TestMcEMail::addList(const QString& name, int count)
{
    QList<MailListMember> members;
    for (int i = 1; i <= count; ++i)
        members.append({u"Jäsen %1"_s.arg(i), u"%1%2@example.com"_s.arg(name.toLower()).arg(i)});
    mailstore::saveList(m_db->engine(), name, members);
}

// Each member as name|address, read back from the store, at most 1000 of them.
QStringList TestMcEMail::storedList(const QString& name) const
{
    QStringList out;
    for (const MailListMember& m : mailstore::listMembers(m_db->engine(), name, 1000))
        out << m.name + u'|' + m.address;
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
    // List B is added first. The window shows the lists sorted, A first, and the member grid
    // starts on A.
    addList(u"B"_s, 1);
    addList(u"A"_s, 2);
    open();
    QCOMPARE(m_window->objectName(), u"MdiCEMail"_s);
    QCOMPARE(m_window->windowTitle(), u"Sähköpostiviestienlähetys"_s);
    QCOMPARE(m_window->size(), QSize(637, 549));
    auto* notebook = w<QTabWidget>("OvcNotebook");
    QCOMPARE(notebook->currentIndex(), 0);
    QCOMPARE(notebook->count(), 4);
    const QStringList captions = {notebook->tabText(0), notebook->tabText(1), notebook->tabText(2),
                                  notebook->tabText(3)};
    QCOMPARE(captions,
             QStringList({u"Sähköposti"_s, u"Osoitelistat"_s, u"Parametrit"_s, u"Logi"_s}));
    QCOMPARE(notebook->widget(3)->statusTip(), u"Lähetyslogi."_s);

    // The proposed id is the current date and time, formatted dd.MM.yyyy hh:mm:ss.
    const QRegularExpression dateTime(u"^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"_s);
    QVERIFY2(dateTime.match(w<QLineEdit>("EdtEMail")->text()).hasMatch(),
             qPrintable(w<QLineEdit>("EdtEMail")->text()));
    QVERIFY(w<QLineEdit>("EdtEMail")->isEnabled());
    QVERIFY(w<QLineEdit>("EdtSubject")->text().isEmpty());
    QVERIFY(w<QLineEdit>("EdtLiite")->text().isEmpty());
    QVERIFY(w<QPlainTextEdit>("MemoMail")->toPlainText().isEmpty());
    QCOMPARE(items(w<QListWidget>("OvcChkListEMail")), QStringList({u"A"_s, u"B"_s}));
    QVERIFY(checked(w<QListWidget>("OvcChkListEMail")).isEmpty());
    // Send stays disabled until a template is saved, and Delete until a stored template is loaded.
    QVERIFY(!w<QPushButton>("BBtnSend")->isEnabled());
    QVERIFY(!w<QPushButton>("BBtnDelEMail")->isEnabled());
    QCOMPARE(w<QPushButton>("BBtnSend")->text(), u"&Lähetä"_s);
    QCOMPARE(w<QLineEdit>("EdtSubject")->statusTip(), u"Sähköpostin aihe."_s);
    QVERIFY(w<QLineEdit>("EdtSubject")->toolTip().isEmpty());
    QCOMPARE(w<QPushButton>("BBtnSaveMail")->statusTip(), u"Talleta sähköpostiviesti."_s);
    // The save button shows only an icon; its words are in the status tip.
    QVERIFY(w<QPushButton>("BBtnSaveMail")->text().isEmpty());
    QVERIFY(!w<QPushButton>("BBtnSaveMail")->icon().isNull());

    // Settings of a new installation, and the first list in the member grid.
    QCOMPARE(w<QLineEdit>("EdtReplyAddr")->text(), QString());
    QCOMPARE(w<QLineEdit>("EdtSMTP")->text(), QString());
    QCOMPARE(w<QLineEdit>("EdtFromName")->text(), QString());
    QCOMPARE(w<QLineEdit>("EdtToName")->text(), u"Kuntosaliasiakas"_s);
    QCOMPARE(w<QLineEdit>("EdtMaxKoko")->text(), u"100"_s);
    QCOMPARE(w<QLineEdit>("EdtTimeBetween")->text(), u"60"_s);
    QCOMPARE(w<QComboBox>("CBoxRyhma")->currentText(), u"A"_s);
    auto* grid = w<QTableWidget>("SGRyhma");
    // A new installation's MaxCount of 100 gives 100 rows even for a 2-member list. Column 0
    // numbers the rows from 1, so row 99 shows 100; column 2 holds the addresses.
    QCOMPARE(grid->rowCount(), 100);
    QCOMPARE(cell(grid, 0, 2), u"a1@example.com"_s);
    QCOMPARE(cell(grid, 99, 0), u"100"_s);
    QVERIFY(w<QPlainTextEdit>("Logi")->isReadOnly());
}

// Translations are keyed by the window's and each control's objectName: every key the window
// collects, with the Finnish text it collects, stays as listed.
void TestMcEMail::translationKeysAndTexts()
{
    m_db->context().login.admin = true; // "Vie rekisteri" shown, so its texts are there too
    open();
    TQorLocalize qorLo(m_window);
    // Translates the form to the given language code. The keys that TranslateForm meets are read
    // back from the KAANNOS table below.
    qorLo.Setup(m_db->engine(), u"SWE"_s);
    qorLo.TranslateForm();
    QCOMPARE(qorLo.LastError(), QString());
    QStringList collected;
    TTable t(m_db->engine(), u"KAANNOS"_s);
    t.Open();
    // One line per table row, with key and text joined by a tab. Newlines in a text are escaped,
    // so each entry stays on one line of the golden file.
    for (t.First(); !t.Eof(); t.Next())
        collected << t.FieldByName(u"LGAvain"_s)->AsString() + u'\t' +
                         t.FieldByName(u"LGTeksti"_s)->AsString().replace(u'\n', u"\\n"_s);
    collected.sort();
    QFile golden(QStringLiteral(TAVOLIN_SOURCE_DIR "/tests/data/mail/mcemail-keys.txt"));
    // With TAVOLIN_WRITE_GOLDEN set, the golden file is rewritten from what was collected before
    // the comparison. That run passes by construction, and the file then shows the change.
    if (qEnvironmentVariableIsSet("TAVOLIN_WRITE_GOLDEN")) {
        QVERIFY(golden.open(QIODevice::WriteOnly));
        golden.write((collected.join(u'\n') + u'\n').toUtf8());
        golden.close();
    }
    QVERIFY2(golden.open(QIODevice::ReadOnly), qPrintable(golden.fileName()));
    const QStringList expected =
        QString::fromUtf8(golden.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Missing and new keys are reported one by one; the size check then also catches a key
    // collected twice.
    for (const QString& key : expected)
        QVERIFY2(collected.contains(key), qPrintable(u"missing: "_s + key));
    for (const QString& key : std::as_const(collected))
        QVERIFY2(expected.contains(key), qPrintable(u"new: "_s + key));
    QCOMPARE(collected.size(), expected.size());
}

void TestMcEMail::tabOrderOfEachPage_data()
{
    // Index of the page in the outer notebook.
    QTest::addColumn<int>("page");
    // Index in the lists page's inner notebook. It is set in every row but only matters on the
    // lists page.
    QTest::addColumn<int>("innerPage");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("expected"); // where the focus goes at each Tab
    QTest::newRow("template") << 0 << 0 << u"EdtEMail"_s
                              << QStringList{u"BBtnHaku"_s, u"EdtSubject"_s};
    QTest::newRow("template: the marketing box after the attachments")
        << 0 << 0 << u"EdtLiite"_s << QStringList{u"ChkMarkkinointi"_s, u"OvcChkListEMail"_s};
    QTest::newRow("suppressed addresses")
        << 1 << 2 << u"EdtEstoOsoite"_s
        << QStringList{u"CBoxEstoSyy"_s, u"BBtnEstoLisaa"_s, u"BBtnEstoPoista"_s, u"SGEstetyt"_s};
    QTest::newRow("list members: the file buttons after the grid")
        << 1 << 0 << u"BBtnLuoRekisterista"_s
        << QStringList{u"BBtnTuoLista"_s, u"BBtnVieLista"_s, u"BBtnVieRekisteri"_s, u"BBtnExit"_s};
    QTest::newRow("list members: the list's own row")
        << 1 << 0 << u"BBtnRyPoistaRivi"_s
        << QStringList{u"BBtnRyPoista"_s, u"BBtnSaveLista"_s, u"SGRyhma"_s};
    QTest::newRow("deleting lists") << 1 << 1 << u"BBtnPoistaListat"_s
                                    << QStringList{u"OvcChkListPoistaLista"_s, u"BBtnExit"_s};
    QTest::newRow("settings: the run's limits last")
        << 2 << 0 << u"EdtSmtpCaFile"_s
        << QStringList{u"EdtMaxRcpt"_s, u"EdtRetryMinutes"_s, u"ChkBoxYksiKopio"_s, u"BBtnExit"_s};
    QTest::newRow("settings: from the button bar")
        << 2 << 0 << u"BBtnExit"_s
        << QStringList{u"OvcNotebook"_s, u"ScrollParametrit"_s, u"BBtnParaSave"_s};
    QTest::newRow("log: the log, then the unfinished runs")
        << 3 << 0 << u"BBtnTyhjennaLogi"_s
        << QStringList{u"Logi"_s,      u"CmbKeskenAjot"_s, u"ChkBoxEpavarmat"_s,
                       u"BBtnJatka"_s, u"BBtnSuljeAjo"_s,  u"BBtnExit"_s};
}

// Tab walks each page's controls in the order the window has always had.
void TestMcEMail::tabOrderOfEachPage()
{
    QFETCH(int, page);
    QFETCH(int, innerPage);
    QFETCH(QString, start);
    QFETCH(QStringList, expected);
    // As administrator, BBtnVieRekisteri is shown and takes its place in the lists page's order.
    m_db->context().login.admin = true;
    addList(u"A"_s, 2);
    // A run with a recipient left makes the log page's run controls usable.
    SendLedger ledger(m_db->engine());
    const QDateTime started(QDate(2026, 12, 1), QTime(10, 0));
    LedgerRun unfinished;
    unfinished.templateId = u"T"_s;
    unfinished.started = started;
    unfinished.user = u"U"_s;
    unfinished.lists = {u"A"_s};
    // beginRun returns the new run's id, which is then given its single pending recipient.
    const qint64 run = ledger.beginRun(unfinished);
    ledger.addRecipients(run, u"A"_s, {{u"a1@example.com"_s, SendLedger::Pending}}, QString(),
                         started);
    ledger.releaseRun(run); // a run somebody is sending is neither continued nor closed
    open();
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(page);
    w<QTabWidget>("OvcNotebookListat")->setCurrentIndex(innerPage);
    auto* first = m_window->findChild<QWidget*>(start);
    QVERIFY(first);
    // TabFocusReason, as if Tab had brought the focus there.
    first->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(first->hasFocus());
    QStringList walked;
    for (int i = 0; i < expected.size(); ++i) {
        // Each Tab goes to whichever widget holds the focus at that moment, as a user's keys
        // would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        // An editable combo box's line edit stands for the box, a tab bar for its notebook.
        while (now && (now->objectName().isEmpty() || now->objectName().startsWith(u"qt_"_s)) &&
               now->parentWidget())
            now = now->parentWidget();
        // An empty entry records that no widget held the focus.
        walked << (now ? now->objectName() : QString());
    }
    QCOMPARE(walked, expected);
}

// The settings page holds more than the window shows: it scrolls, and a field Tab reaches
// below the fold comes into sight.
void TestMcEMail::settingsPageScrolls()
{
    open();
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(2);
    // The page's QScrollArea, the only one the test expects in the window.
    auto* area = m_window->findChild<QScrollArea*>();
    QVERIFY(area);
    QVERIFY(area->isVisible());
    QVERIFY(area->widget()->isAncestorOf(w<QLineEdit>("EdtSMTP")));
    // The scroll range is set only once layout has run, hence the wait.
    QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
    QCOMPARE(area->verticalScrollBar()->value(), 0);
    auto* last = w<QCheckBox>("ChkBoxYksiKopio");
    // The checkbox's rectangle, mapped into viewport coordinates, must lie wholly inside the
    // viewport.
    const auto inSight = [&] {
        const QRect r(last->mapTo(area->viewport(), QPoint(0, 0)), last->size());
        return area->viewport()->rect().contains(r);
    };
    // Before the Tab, the last field lies below the visible part of the page.
    QVERIFY(!inSight());
    w<QLineEdit>("EdtRetryMinutes")->setFocus(Qt::TabFocusReason);
    // Tab from the retry field moves the focus to the checkbox, and the area must scroll it into
    // view.
    QTest::keyClick(w<QLineEdit>("EdtRetryMinutes"), Qt::Key_Tab);
    QTRY_VERIFY(last->hasFocus());
    QTRY_VERIFY(inSight());
    // The view has moved down from the top.
    QVERIFY(area->verticalScrollBar()->value() > 0);
}

void TestMcEMail::templateIdShownWhole_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("new window") << u"open"_s;
    QTest::newRow("Uusi") << u"new"_s;
    QTest::newRow("lookup") << u"lookup"_s;
}

// The proposed date-time id is shown from its first character to its last.
void TestMcEMail::templateIdShownWhole()
{
    QFETCH(QString, how);
    // A stored template whose id has the date-time form, so typing 28 in the lookup finds it.
    mailstore::SaveTemplate(m_db->engine(),
                            {u"28.12.2026 23:58:58"_s, u"Aihe"_s, QString(), u"Teksti"_s}, {});
    open();
    // Set after open, so the "open" row checks the id proposed at construction with the real
    // clock. The other rows propose from this fixed time.
    m_window->templatesPage()->clock = [] {
        return QDateTime(QDate(2026, 12, 28), QTime(20, 58, 58));
    };
    auto* edit = w<QLineEdit>("EdtEMail");
    if (how == u"new"_s) {
        edit->setText(u"x"_s);
        // The new-template button proposes an id from the clock.
        QTest::mouseClick(w<QPushButton>("BBtnTyhjenna"), Qt::LeftButton);
        QCOMPARE(edit->text(), u"28.12.2026 20:58:58"_s);
    } else if (how == u"lookup"_s) {
        // onShown drives the lookup dialog once it is shown: it types a filter, and Return picks
        // the row. reject closes the dialog if Return did not, so the test never waits on an open
        // dialog.
        m_window->templatesPage()->LookUpDlgEMail()->onShown = [](TFHaku* d) {
            typeText(d->EdtHaku(), u"28"_s);
            QTest::keyClick(d->DBLookUp(), Qt::Key_Return);
            if (d->isVisible())
                d->reject();
        };
        QTest::mouseClick(w<QPushButton>("BBtnHaku"), Qt::LeftButton);
        QCOMPARE(edit->text(), u"28.12.2026 23:58:58"_s);
    }
    // A cursor at 0 keeps the text scrolled to its first character.
    QCOMPARE(edit->cursorPosition(), 0);
    // The room for text is the contents rectangle, less the text margins and the 2 px on each side
    // that the line edit keeps. The rendered width of the id must fit within it.
    const int room = edit->contentsRect().marginsRemoved(edit->textMargins()).width() - 2 * 2;
    const int text = edit->fontMetrics().horizontalAdvance(edit->text());
    QVERIFY2(text <= room, qPrintable(u"text %1 px, room %2 px"_s.arg(text).arg(room)));
}

void TestMcEMail::settingsPage()
{
    // CompanyName supplies the sender, an empty ToName falls back to its default, and
    // TimeBetweenGroups is 5.
    writeIni("[Defaults]\r\nCompanyName=Kuntosali Äijä Oy\r\n[Internet]\r\nToName=\r\n"
             "TimeBetweenGroups=5\r\n");
    addList(u"A"_s, 5);
    open();
    QCOMPARE(w<QLineEdit>("EdtFromName")->text(), u"Kuntosali Äijä Oy"_s);
    QCOMPARE(w<QLineEdit>("EdtToName")->text(), u"Kuntosaliasiakas"_s);
    QCOMPARE(w<QLineEdit>("EdtTimeBetween")->text(), u"5"_s);

    w<QTabWidget>("OvcNotebook")->setCurrentIndex(2);
    // setText runs no key handlers; the save button reads the fields as they stand.
    w<QLineEdit>("EdtSMTP")->setText(u"smtp.sali.example:2525"_s);
    w<QLineEdit>("EdtReplyAddr")->setText(u"posti@sali.example"_s);
    w<QLineEdit>("EdtMaxKoko")->setText(u"abc"_s);
    QTest::mouseClick(w<QPushButton>("BBtnParaSave"), Qt::LeftButton);
    QCOMPARE(w<QLineEdit>("EdtMaxKoko")->text(), u"abc"_s); // the field stays as typed

    AppContext& c = m_db->context();
    QString value;
    // ReadIni reports whether the key exists and writes its value through the pointer. MaxCount
    // was saved as 100, the fallback for "abc".
    QVERIFY(c.ReadIni(u"Internet"_s, u"MaxCount"_s, &value));
    QCOMPARE(value, u"100"_s);
    QVERIFY(c.ReadIni(u"Internet"_s, u"SMTP-Server"_s, &value));
    QCOMPARE(value, u"smtp.sali.example:2525"_s);
    // The sender came from CompanyName and is now stored under FromName itself.
    QVERIFY(c.ReadIni(u"Internet"_s, u"FromName"_s, &value));
    QCOMPARE(value, u"Kuntosali Äijä Oy"_s);
    QVERIFY(c.ReadIni(u"Internet"_s, u"TimeBetweenGroups"_s, &value));
    QCOMPARE(value, u"5"_s);

    // "abc" counts as 100 for the member grid too.
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(1);
    QCOMPARE(w<QTableWidget>("SGRyhma")->rowCount(), 100);
}

void TestMcEMail::smtpPasswordNeverShown()
{
    AppContext& c = m_db->context();
    // Used only to encipher, with the context's passphrase copied in. This stores a password the
    // way the window would find it.
    MailSettings cipher;
    cipher.passphrase = c.settings.cipherPassphrase;
    const QString stored = cipher.encipherPassword(u"vanha-salasana"_s);
    // Built as text and written as UTF-8, the form the ini file holds.
    writeIni((u"[Internet]\r\nSmtpSecurity=Tls\r\nSmtpUser=posti@sali.fi\r\nSmtpPassword="_s +
              stored + u"\r\n"_s)
                 .toUtf8());
    open();
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(2);
    // The combo box index equals the value of the security enum.
    QCOMPARE(w<QComboBox>("CmbSmtpSecurity")->currentIndex(), int(smtpSecurityTls));
    QCOMPARE(w<QLineEdit>("EdtSmtpUser")->text(), u"posti@sali.fi"_s);
    auto* password = w<QLineEdit>("EdtSmtpPassword");
    // The stored password never comes back into the field. A non-empty placeholder is shown
    // instead, and typing is masked.
    QVERIFY(password->text().isEmpty());
    QVERIFY(!password->placeholderText().isEmpty());
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // The label is shown only when no cipher passphrase has been set.
    QCOMPARE(w<QLabel>("LblSmtpPassphrase")->isVisibleTo(m_window),
             !c.settings.cipherPassphraseSet);
    QVERIFY(w<QComboBox>("CmbSmtpSecurity")->property("hint").toString().startsWith(u'|'));

    // Saving without typing a password keeps the stored one as it was.
    w<QLineEdit>("EdtSmtpUser")->setText(u"toinen@sali.fi"_s);
    QTest::mouseClick(w<QPushButton>("BBtnParaSave"), Qt::LeftButton);
    QString value;
    QVERIFY(c.ReadIni(u"Internet"_s, u"SmtpPassword"_s, &value));
    QCOMPARE(value, stored);
    QVERIFY(c.ReadIni(u"Internet"_s, u"SmtpUser"_s, &value));
    QCOMPARE(value, u"toinen@sali.fi"_s);

    // A typed one (outside Windows-1252) replaces it, and the field is emptied again.
    password->setFocus();
    // keyClicks types the ASCII part. The CJK character is sent as event text, since no key code
    // names it.
    QTest::keyClicks(password, "uusi");
    QTest::sendKeyEvent(QTest::Click, password, Qt::Key_unknown, u"\u4e16"_s, Qt::NoModifier);
    QCOMPARE(password->text(), u"uusi\u4e16"_s);
    w<QComboBox>("CmbSmtpSecurity")->setCurrentIndex(int(smtpSecurityStartTls));
    QTest::mouseClick(w<QPushButton>("BBtnParaSave"), Qt::LeftButton);
    // After a save with a typed password, the field is emptied again.
    QVERIFY(password->text().isEmpty());
    const MailSettings back = MailSettings::load(c);
    QCOMPARE(back.smtpSecurity, u"StartTls"_s);
    QString plain;
    QVERIFY(back.decipherPassword(&plain));
    QCOMPARE(plain, u"uusi\u4e16"_s);
}

void TestMcEMail::templateSaveLoadDelete()
{
    addList(u"A"_s, 1);
    addList(u"B"_s, 1);
    addList(u"C"_s, 1);
    open();
    // The reply address and server are set so that saving a template can enable Send.
    w<QLineEdit>("EdtReplyAddr")->setText(u"posti@sali.example"_s);
    w<QLineEdit>("EdtSMTP")->setText(u"smtp.sali.example"_s);

    auto* id = w<QLineEdit>("EdtEMail");
    id->setText(u"Kevät"_s);
    w<QLineEdit>("EdtSubject")->setText(u"Kevään aukioloajat"_s);
    w<QPlainTextEdit>("MemoMail")->setPlainText(u"Hei!\n\nTervetuloa."_s);
    // Attachments are a semicolon-separated list of paths.
    w<QLineEdit>("EdtLiite")->setText(u"/tmp/a.rtf;/tmp/b.txt"_s);
    // C is ticked before B; the stored lists come back sorted.
    tick(w<QListWidget>("OvcChkListEMail"), u"C"_s);
    tick(w<QListWidget>("OvcChkListEMail"), u"B"_s);
    QTest::mouseClick(w<QPushButton>("BBtnSaveMail"), Qt::LeftButton);
    QVERIFY(w<QPushButton>("BBtnSend")->isEnabled());

    MailTemplate stored;
    QVERIFY(mailstore::loadTemplate(m_db->engine(), u"Kevät"_s, &stored));
    QCOMPARE(stored.subject, u"Kevään aukioloajat"_s);
    // The text is stored with CRLF line ends and shown with LF.
    QCOMPARE(stored.text, u"Hei!\r\n\r\nTervetuloa."_s);
    QCOMPARE(stored.attachments, u"/tmp/a.rtf;/tmp/b.txt"_s);
    QCOMPARE(mailstore::templateLists(m_db->engine(), u"Kevät"_s), QStringList({u"B"_s, u"C"_s}));

    // "&Uusi", then the id typed again and left: the template comes back.
    QTest::mouseClick(w<QPushButton>("BBtnTyhjenna"), Qt::LeftButton);
    QVERIFY(w<QLineEdit>("EdtSubject")->text().isEmpty());
    QVERIFY(checked(w<QListWidget>("OvcChkListEMail")).isEmpty());
    id->setText(u"Kevät"_s);
    // Leaving the id field runs its exit handler, which loads the stored template with that id.
    leave(id, w<QLineEdit>("EdtSubject"));
    QCOMPARE(w<QLineEdit>("EdtSubject")->text(), u"Kevään aukioloajat"_s);
    QCOMPARE(w<QPlainTextEdit>("MemoMail")->toPlainText(), u"Hei!\n\nTervetuloa."_s);
    QCOMPARE(checked(w<QListWidget>("OvcChkListEMail")), QStringList({u"B"_s, u"C"_s}));
    // A loaded template locks its id and allows Delete.
    QVERIFY(!id->isEnabled());
    QVERIFY(w<QPushButton>("BBtnDelEMail")->isEnabled());
    QVERIFY(w<QPushButton>("BBtnSend")->isEnabled());

    // A ticked list that no longer exists ticks nothing; saving drops it.
    mailstore::DeleteList(m_db->engine(), u"C"_s);
    // Runs the exit handler directly, reloading the template without moving the focus.
    m_window->templatesPage()->EdtEMailExit();
    QCOMPARE(checked(w<QListWidget>("OvcChkListEMail")), QStringList({u"B"_s}));
    QTest::mouseClick(w<QPushButton>("BBtnSaveMail"), Qt::LeftButton);
    QCOMPARE(mailstore::templateLists(m_db->engine(), u"Kevät"_s), QStringList({u"B"_s}));

    // "&Poista": the row and its lists go, a new template starts.
    QTest::mouseClick(w<QPushButton>("BBtnDelEMail"), Qt::LeftButton);
    QVERIFY(!mailstore::loadTemplate(m_db->engine(), u"Kevät"_s, nullptr));
    QVERIFY(mailstore::templateLists(m_db->engine(), u"Kevät"_s).isEmpty());
    QVERIFY(id->isEnabled());
    // After a delete, a new id is proposed and the field is editable again.
    QVERIFY(id->text() != u"Kevät"_s);
    QVERIFY(!w<QPushButton>("BBtnDelEMail")->isEnabled());
}

void TestMcEMail::unknownIdStartsANewTemplate()
{
    open();
    // A fixed clock, so the proposed id can be compared exactly.
    m_window->templatesPage()->clock = [] { return QDateTime(QDate(2007, 3, 5), QTime(14, 3, 9)); };
    auto* id = w<QLineEdit>("EdtEMail");
    id->setText(u"eiole"_s);
    w<QLineEdit>("EdtSubject")->setText(u"jäänyt"_s);
    // Leaving an id that has no stored template replaces it with a clock id and clears the subject
    // typed before.
    leave(id, w<QLineEdit>("EdtSubject"));
    QCOMPARE(id->text(), u"05.03.2007 14:03:09"_s);
    QVERIFY(w<QLineEdit>("EdtSubject")->text().isEmpty());
    QVERIFY(id->isEnabled());
}

void TestMcEMail::canSend_data()
{
    // Unless a row says otherwise, every field is filled in and valid.
    struct Row
    {
        const char* name;
        const char* subject = "Aihe";
        const char* text = "Teksti";
        const char* reply = "posti@sali.example";
        const char* server = "smtp.sali.example";
        bool expected;
    };
    // Send needs a subject, a text, a reply address holding '@', and a server whose host holds
    // '.'. A port after the host is allowed; a host without a dot is refused even with a port.
    const Row rows[] = {
        {.name = "everything given", .expected = true},
        {.name = "server with port", .server = "127.0.0.1:2525", .expected = true},
        {.name = "empty subject", .subject = "", .expected = false},
        {.name = "empty text", .text = "", .expected = false},
        {.name = "reply without @", .reply = "posti.sali.example", .expected = false},
        {.name = "server without .", .server = "localhost:2525", .expected = false},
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
    // Saving both stores the template and decides whether Send is enabled.
    QTest::mouseClick(w<QPushButton>("BBtnSaveMail"), Qt::LeftButton);
    QCOMPARE(w<QPushButton>("BBtnSend")->isEnabled(), expected);
    // Saved either way.
    QVERIFY(mailstore::loadTemplate(m_db->engine(), w<QLineEdit>("EdtEMail")->text(), nullptr));
}

void TestMcEMail::attachmentsFromTheFileDialog()
{
    open();
    // The paths need not exist, because onChooseFiles returns them without a dialog.
    QTemporaryDir dir;
    const QString a = dir.path() + u"/kirje.rtf"_s;
    const QString b = dir.path() + u"/hinnasto.txt"_s;
    QString askedIn;
    // onChooseFiles takes the place of the file dialog. It receives the folder to start in and
    // returns the chosen paths; an empty list means cancelled.
    m_window->templatesPage()->onChooseFiles = [&](const QString& startFolder) {
        askedIn = startFolder;
        return QStringList({a, b});
    };
    QTest::mouseClick(w<QPushButton>("BBtnLiite"), Qt::LeftButton);
    // The first dialog starts in the home folder.
    QCOMPARE(askedIn, QDir::homePath());
    QCOMPARE(w<QLineEdit>("EdtLiite")->text(), a + u';' + b);
    // The folder of the chosen files is kept for the next dialog.
    QCOMPARE(m_window->templatesPage()->lastAttachmentFolder(), dir.path());

    // Added after what the field holds; the next dialog opens in the last folder.
    w<QLineEdit>("EdtLiite")->setText(u"typed"_s);
    m_window->templatesPage()->onChooseFiles = [&](const QString& startFolder) {
        askedIn = startFolder;
        return QStringList({a});
    };
    QTest::mouseClick(w<QPushButton>("BBtnLiite"), Qt::LeftButton);
    QCOMPARE(askedIn, dir.path());
    QCOMPARE(w<QLineEdit>("EdtLiite")->text(), u"typed;"_s + a);

    // A path that does not fit the 255 characters is not cut: it is left out, and said so.
    const QString longPath = u"/"_s + QString(250, u'x') + u".pdf"_s;
    m_window->templatesPage()->onChooseFiles = [&](const QString&) {
        return QStringList({longPath});
    };
    QTest::mouseClick(w<QPushButton>("BBtnLiite"), Qt::LeftButton);
    QCOMPARE(w<QLineEdit>("EdtLiite")->text(), u"typed;"_s + a);
    // One box, and it names the path.
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY(m_boxes.first().contains(u"xxxx"_s));

    // Cancelled: nothing changes.
    m_window->templatesPage()->onChooseFiles = [](const QString&) { return QStringList(); };
    QTest::mouseClick(w<QPushButton>("BBtnLiite"), Qt::LeftButton);
    QCOMPARE(w<QLineEdit>("EdtLiite")->text(), u"typed;"_s + a);
}

void TestMcEMail::lookupLoadsTheChosenTemplate()
{
    // A template stored with no lists.
    mailstore::SaveTemplate(m_db->engine(),
                            {u"Syksy"_s, u"Syksyn ryhmät"_s, QString(), u"Teksti"_s}, {});
    open();
    // The lookup dialog exists before the button is pressed, so its caption and width can be
    // checked and onShown set first.
    TLookUpDlg* lookup = m_window->templatesPage()->LookUpDlgEMail();
    QCOMPARE(lookup->FormCaption(), u"Sähköpostipohjan valinta"_s);
    QCOMPARE(lookup->FormWidth(), 500);
    // Driven as in templateIdShownWhole; the filter sy matches the stored id.
    lookup->onShown = [](TFHaku* d) {
        typeText(d->EdtHaku(), u"sy"_s);
        QTest::keyClick(d->DBLookUp(), Qt::Key_Return);
        if (d->isVisible())
            d->reject();
    };
    QTest::mouseClick(w<QPushButton>("BBtnHaku"), Qt::LeftButton);
    QCOMPARE(w<QLineEdit>("EdtEMail")->text(), u"Syksy"_s);
    QCOMPARE(w<QLineEdit>("EdtSubject")->text(), u"Syksyn ryhmät"_s);
    // The chosen template is loaded, which locks its id.
    QVERIFY(!w<QLineEdit>("EdtEMail")->isEnabled());
}

// --- Address lists -------------------------------------------------------------------------------

void TestMcEMail::newListSavedFromTheGrid()
{
    open();
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(1);
    auto* box = w<QComboBox>("CBoxRyhma");
    auto* grid = w<QTableWidget>("SGRyhma");
    // With no lists the box is empty, yet the grid still offers the default 100 numbered rows to
    // fill.
    QCOMPARE(box->count(), 0);
    QCOMPARE(grid->rowCount(), 100);
    QCOMPARE(cell(grid, 0, 0), u"1"_s);
    QVERIFY(!w<QPushButton>("BBtnPoistaListat")->isEnabled());
    QVERIFY(!w<QPushButton>("BBtnRyPoista")->isEnabled());

    // The new list's name is typed into the editable combo box.
    box->lineEdit()->setFocus();
    typeText(box->lineEdit(), u"Jasenet"_s);
    // Four rows: a name with an address; one whose address lacks '@'; a second name with the first
    // address again; and one more valid member.
    typeCell(0, 1, u"Matti"_s);
    typeCell(0, 2, u"matti@example.com"_s);
    typeCell(1, 1, u"Ei osoitetta"_s);
    typeCell(1, 2, u"ei.osoitetta"_s);
    typeCell(2, 1, u"Toinen Matti"_s);
    typeCell(2, 2, u"matti@example.com"_s);
    typeCell(3, 1, u"Liisa"_s);
    typeCell(3, 2, u"liisa@example.com"_s);
    QTest::mouseClick(w<QPushButton>("BBtnSaveLista"), Qt::LeftButton);

    // Only two members are stored, read back with Liisa first. The row without '@' and the
    // repeated address are left out, and the first name given for that address is kept.
    QCOMPARE(storedList(u"Jasenet"_s),
             QStringList({u"Liisa|liisa@example.com"_s, u"Matti|matti@example.com"_s}));
    QCOMPARE(box->currentText(), u"Jasenet"_s);
    // The grid is reloaded from the store in that order, with empty rows after.
    QCOMPARE(cell(grid, 0, 2), u"liisa@example.com"_s);
    QCOMPARE(cell(grid, 1, 2), u"matti@example.com"_s);
    QCOMPARE(cell(grid, 2, 2), QString());
    // The new list appears among the lists that can be deleted.
    QCOMPARE(items(w<QListWidget>("OvcChkListPoistaLista")), QStringList({u"Jasenet"_s}));
    QVERIFY(w<QPushButton>("BBtnPoistaListat")->isEnabled());
    // A new template reloads the template page's lists, which now hold the new list.
    QTest::mouseClick(w<QPushButton>("BBtnTyhjenna"), Qt::LeftButton);
    QCOMPARE(items(w<QListWidget>("OvcChkListEMail")), QStringList({u"Jasenet"_s}));
}

// An address that could never be sent is named with its row; nothing is stored and nothing
// typed is lost.
void TestMcEMail::unsendableAddressKeepsTheListUnsaved()
{
    addList(u"A"_s, 1);
    open();
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(1);
    auto* box = w<QComboBox>("CBoxRyhma");
    auto* grid = w<QTableWidget>("SGRyhma");
    box->lineEdit()->setFocus();
    // Typing the name of the existing list A makes the grid edit that list.
    typeText(box->lineEdit(), u"A"_s);
    typeCell(0, 2, u"uusi@example.com"_s);
    // One row has a non-ASCII character in the local part and the next a '>'; both must be
    // refused.
    typeCell(1, 2, u"mätti@example.com"_s);
    typeCell(2, 2, u"b>c@example.com"_s);
    QTest::mouseClick(w<QPushButton>("BBtnSaveLista"), Qt::LeftButton);

    QCOMPARE(m_boxes.size(), 1);
    // The box names the refused rows by their one-based numbers, each on its own line.
    QVERIFY2(m_boxes.first().contains(u"\n2: "_s) && m_boxes.first().contains(u"\n3: "_s),
             qPrintable(m_boxes.first()));
    // The stored list keeps its old single member.
    QCOMPARE(storedList(u"A"_s), QStringList({u"Jäsen 1|a1@example.com"_s}));
    // The refused row is still in the grid, ready to be corrected.
    QCOMPARE(cell(grid, 1, 2), u"mätti@example.com"_s);
}

void TestMcEMail::memberDeletedAtOnce()
{
    addList(u"A"_s, 3);
    open();
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(1);
    auto* grid = w<QTableWidget>("SGRyhma");
    QCOMPARE(cell(grid, 1, 2), u"a2@example.com"_s);
    // An unsaved edit elsewhere is dropped by the reload.
    grid->item(0, 1)->setText(u"muutettu"_s);
    // The current row is the one the delete button removes.
    grid->setCurrentCell(1, 1);
    // Delete writes to the store at once and reloads the grid, so the unsaved name change in row 0
    // is lost.
    QTest::mouseClick(w<QPushButton>("BBtnRyPoistaRivi"), Qt::LeftButton);
    QCOMPARE(storedList(u"A"_s),
             QStringList({u"Jäsen 1|a1@example.com"_s, u"Jäsen 3|a3@example.com"_s}));
    QCOMPARE(cell(grid, 0, 1), u"Jäsen 1"_s);
    QCOMPARE(cell(grid, 1, 2), u"a3@example.com"_s);
}

void TestMcEMail::listDeleted()
{
    addList(u"A"_s, 2);
    addList(u"B"_s, 2);
    open();
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(1);
    QCOMPARE(w<QComboBox>("CBoxRyhma")->currentText(), u"A"_s);
    // Deletes the list shown in the box; the next list, B, is then shown.
    QTest::mouseClick(w<QPushButton>("BBtnRyPoista"), Qt::LeftButton);
    QVERIFY(storedList(u"A"_s).isEmpty());
    QCOMPARE(storedList(u"B"_s).size(), 2);
    QCOMPARE(w<QComboBox>("CBoxRyhma")->currentText(), u"B"_s);
    QCOMPARE(cell(w<QTableWidget>("SGRyhma"), 0, 2), u"b1@example.com"_s);
    // Deleting the last list leaves an empty box and both delete buttons disabled.
    QTest::mouseClick(w<QPushButton>("BBtnRyPoista"), Qt::LeftButton);
    QCOMPARE(w<QComboBox>("CBoxRyhma")->count(), 0);
    QVERIFY(!w<QPushButton>("BBtnRyPoista")->isEnabled());
    QVERIFY(!w<QPushButton>("BBtnPoistaListat")->isEnabled());
}

void TestMcEMail::tickedListsDeleted()
{
    addList(u"A"_s, 1);
    addList(u"B"_s, 1);
    addList(u"C"_s, 1);
    open();
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(1);
    // The second inner page holds the list of lists to delete.
    w<QTabWidget>("OvcNotebookListat")->setCurrentIndex(1);
    auto* list = w<QListWidget>("OvcChkListPoistaLista");
    QCOMPARE(items(list), QStringList({u"A"_s, u"B"_s, u"C"_s}));
    tick(list, u"A"_s);
    tick(list, u"C"_s);
    // One click deletes every ticked list; the rest stay, unticked.
    QTest::mouseClick(w<QPushButton>("BBtnPoistaListat"), Qt::LeftButton);
    QCOMPARE(mailstore::listNames(m_db->engine()), QStringList({u"B"_s}));
    QCOMPARE(items(list), QStringList({u"B"_s}));
    QVERIFY(checked(list).isEmpty());
    // The member page moves on to the remaining list.
    QCOMPARE(w<QComboBox>("CBoxRyhma")->currentText(), u"B"_s);
}

void TestMcEMail::maximumSizeLimitsTheGrid_data()
{
    QTest::addColumn<int>("members");
    QTest::addColumn<int>("gridLimit"); // the most rows the grid can hold
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("readOnly");
    // With the maximum size set to 3, 2 members give 3 rows, the last one empty, and 5 members
    // give all 5 rows. With the grid capped at 4, 5 members show 4 rows, read-only.
    QTest::newRow("shorter: empty rows to the maximum size") << 2 << 100 << 3 << false;
    QTest::newRow("longer than the maximum size: every member") << 5 << 100 << 5 << false;
    QTest::newRow("longer than the grid holds: read-only") << 5 << 4 << 4 << true;
}

// The grid shows every member of a list however long it is, or shows it read-only: saving it
// never deletes a member it did not show.
void TestMcEMail::maximumSizeLimitsTheGrid()
{
    QFETCH(int, members);
    QFETCH(int, gridLimit);
    QFETCH(int, rows);
    QFETCH(bool, readOnly);
    addList(u"A"_s, members);
    open();
    // Lowers the grid's own row cap so that a short list can exceed it.
    m_window->listsPage()->setGridRowLimit(gridLimit);
    // The maximum size is typed on the settings page before the lists page is shown. The grid
    // takes its row count from this field.
    w<QLineEdit>("EdtMaxKoko")->setText(u"3"_s);
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(1);
    auto* grid = w<QTableWidget>("SGRyhma");
    QCOMPARE(grid->rowCount(), rows);
    // The last member shown sits in its own row: row 1 with 2 members, row 4 with 5, or row 3 when
    // capped at 4.
    QCOMPARE(cell(grid, qMin(members, rows) - 1, 2), u"a%1@example.com"_s.arg(qMin(members, rows)));
    QCOMPARE(grid->currentRow(), 0);
    // The current cell starts on the first row's name column.
    QCOMPARE(grid->currentColumn(), 1);
    QCOMPARE(w<QPushButton>("BBtnSaveLista")->isEnabled(), !readOnly);
    QCOMPARE(m_boxes.size(), readOnly ? 1 : 0);
    if (readOnly)
        QVERIFY2(m_boxes.first().contains(u"yli 4 osoitetta"_s), qPrintable(m_boxes.first()));
    // A key that would start editing a cell does nothing on a read-only grid.
    grid->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(grid->hasFocus());
    // F2 opens an editor only on an editable grid; on a read-only grid the grid keeps the focus.
    QTest::keyClick(grid, Qt::Key_F2);
    QCOMPARE(QApplication::focusWidget() == grid, readOnly);
    if (!readOnly)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::mouseClick(w<QPushButton>("BBtnSaveLista"), Qt::LeftButton);
    // Whether the list is saved or left read-only, the store keeps every member.
    QCOMPARE(storedList(u"A"_s).size(), members);
}

// --- Sending -------------------------------------------------------------------------------------

void TestMcEMail::sendFromTheWindow()
{
    SmtpTestServer server;
    // The loopback server runs in its slow mode, so the run lasts long enough to be watched. start
    // reports any failure through error().
    QVERIFY2(server.start({u"slow"_s}, 0.2), qPrintable(server.error()));
    addList(u"A"_s, 2);
    addList(u"B"_s, 1);
    open();
    w<QLineEdit>("EdtSMTP")->setText(u"127.0.0.1:"_s + server.portText());
    w<QLineEdit>("EdtReplyAddr")->setText(u"posti@sali.example"_s);
    // TimeBetween is 2 instead of the default 60, so the pause before list B ends soon.
    w<QLineEdit>("EdtTimeBetween")->setText(u"2"_s);
    w<QLineEdit>("EdtSubject")->setText(u"Tiedote"_s);
    w<QPlainTextEdit>("MemoMail")->setPlainText(u"Hei kaikille!"_s);
    // B is ticked first, yet the run sends A as list 1 of 2.
    tick(w<QListWidget>("OvcChkListEMail"), u"B"_s);
    tick(w<QListWidget>("OvcChkListEMail"), u"A"_s);
    QTest::mouseClick(w<QPushButton>("BBtnSaveMail"), Qt::LeftButton);
    QVERIFY(w<QPushButton>("BBtnSend")->isEnabled());

    QTest::mouseClick(w<QPushButton>("BBtnSend"), Qt::LeftButton);
    // Send is disabled at once, and the log page is shown.
    QVERIFY(!w<QPushButton>("BBtnSend")->isEnabled());
    QCOMPARE(w<QTabWidget>("OvcNotebook")->currentIndex(), 3);
    auto* status = w<QLabel>("StatusLine");
    QCOMPARE(status->text(), u"Lähetetään lista 1/2: A"_s);

    // Saving enables Send again; a click while the run goes on is refused in the log.
    QTest::mouseClick(w<QPushButton>("BBtnSaveMail"), Qt::LeftButton);
    // This second Send while the run goes on is refused with a log line, not a box.
    QTest::mouseClick(w<QPushButton>("BBtnSend"), Qt::LeftButton);
    QTRY_VERIFY(w<QPlainTextEdit>("Logi")->toPlainText().contains(
        u"Lähetys on jo käynnissä: uutta lähetystä ei aloitettu."_s));

    // After list A, the status line shows the pause and names the next list.
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(u"Tauko "_s), 30000);
    QVERIFY2(status->text().endsWith(u"seuraavaksi lista 2/2: B"_s), qPrintable(status->text()));
    // During the pause, the log page shows only the waiting line.
    QTRY_COMPARE(w<QPlainTextEdit>("Logi")->toPlainText(),
                 u"***ODOTA Lähetetään seuravaksi: B ***"_s);
    QVERIFY(w<QPushButton>("BBtnKeskeyta")->isEnabled());
    // When the run ends, the log page holds the log folder line and the completion line.
    QTRY_COMPARE_WITH_TIMEOUT(
        w<QPlainTextEdit>("Logi")->toPlainText(),
        u"Logit löytyvät hakemistosta: "_s + m_logDir + u"\n*** Lähetys valmis  ***"_s, 60000);
    // The outcome stays in the status line and the information panel after the run.
    QCOMPARE(status->text(), u"Lähetys valmis: listoja lähetetty 2/2, virheellisiä 0; "
                             "vastaanottajia hylätty 0, lähettämättä 0"_s);
    QCOMPARE(w<QLabel>("PanInfo")->text(), u"Ok 2, virhe 0, hyl. 0"_s);
    QVERIFY(!w<QPushButton>("BBtnKeskeyta")->isEnabled());
    // After the wait the status line is unchanged, so nothing overwrites the outcome later.
    QTest::qWait(700);
    QCOMPARE(status->text(), u"Lähetys valmis: listoja lähetetty 2/2, virheellisiä 0; "
                             "vastaanottajia hylätty 0, lähettämättä 0"_s);
    // One message and one connection per list, and one log file per list in the log folder.
    QCOMPARE(server.messageCount(), 2);
    QCOMPARE(server.connectionCount(), 2);
    QCOMPARE(QDir(m_logDir).entryList({u"Mail_*.log"_s}, QDir::Files).size(), 2);
    QVERIFY(m_boxes.isEmpty());
    // Send stays disabled after the run; a new save would enable it.
    QVERIFY(!w<QPushButton>("BBtnSend")->isEnabled());
}

// A picture is logged in full, one line per Base64 line: the page takes the lines in batches and
// still ends as the run's page, the last 8001 lines with octet-stream parts left out.
void TestMcEMail::pictureThroughTheLogPage()
{
    SmtpTestServer server;
    // Slow replies keep the run at QUIT long enough to look at the page before it is emptied.
    QVERIFY2(server.start({u"slow"_s}, 0.5), qPrintable(server.error()));
    // 5 MiB of bytes from a generator seeded with 11, so every run sends the same picture. The
    // size is a multiple of 4, the loop's step.
    QByteArray picture(qsizetype(5) * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator gen(11);
    for (qsizetype i = 0; i < picture.size(); i += 4) {
        const quint32 r = gen.generate();
        memcpy(picture.data() + i, &r, 4);
    }
    picture.replace(0, 4, QByteArray::fromHex("ffd8ffe0"));
    const QString jpg = m_db->programDir() + u"kuva.jpg"_s;
    const QString bin = m_db->programDir() + u"kortti.bin"_s;
    // kuva.jpg gets the whole buffer, and kortti.bin its first 20000 bytes.
    for (const auto& [path, data] :
         {std::pair{jpg, picture}, std::pair{bin, picture.left(20000)}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(data), data.size());
    }
    addList(u"A"_s, 1);
    open();
    w<QLineEdit>("EdtSMTP")->setText(u"127.0.0.1:"_s + server.portText());
    w<QLineEdit>("EdtReplyAddr")->setText(u"posti@sali.example"_s);
    w<QLineEdit>("EdtSubject")->setText(u"Kuva"_s);
    // Two attachments, the picture first.
    w<QLineEdit>("EdtLiite")->setText(jpg + u';' + bin);
    w<QPlainTextEdit>("MemoMail")->setPlainText(u"Kuva liitteenä."_s);
    tick(w<QListWidget>("OvcChkListEMail"), u"A"_s);
    QTest::mouseClick(w<QPushButton>("BBtnSaveMail"), Qt::LeftButton);
    QTest::mouseClick(w<QPushButton>("BBtnSend"), Qt::LeftButton);

    TMailSendRun* run = m_window->sendRun();
    // Waits for the Closing state, which the run reaches once it has sent QUIT.
    QTRY_COMPARE_WITH_TIMEOUT(run->GetState(), TMailSendRun::State::Closing, 60000);
    QTRY_VERIFY(m_window->logPage()->logShown());
    QCOMPARE(run->GetState(), TMailSendRun::State::Closing);
    const QStringList page = w<QPlainTextEdit>("Logi")->toPlainText().split(u'\n');
    // The page shows exactly the run's last 8001 log lines, the same list that LogLines() returns.
    QCOMPARE(page.size(), 8001);
    QCOMPARE(page, run->LogLines());
    // The HELO line is older than the last 8001 lines, so the page no longer holds it.
    QVERIFY(!page.contains(u"> HELO Rimelko"_s));
    qsizetype at = -1;
    // Finds the first line that opens the octet-stream part.
    for (qsizetype i = 0; i < page.size() && at < 0; ++i) {
        if (page.at(i).startsWith(u"> Content-Type: application/octet-stream"_s))
            at = i;
    }
    QVERIFY2(at > 0, "no octet-stream part on the page");
    // The picture in full up to its last line, then the octet-stream part's Content-Type line
    // and ten lines after it, then its closing delimiter.
    const QRegularExpression base64(u"^> [A-Za-z0-9+/]{72}$"_s);
    // Four lines up is a full 72-character Base64 line of the picture.
    QVERIFY(base64.match(page.at(at - 4)).hasMatch());
    // mid(2) drops the "> " prefix. The picture's Base64 ends with this line, so its lines run
    // unbroken to the end.
    QVERIFY(picture.toBase64().endsWith(page.at(at - 3).mid(2).toLatin1()));
    QVERIFY(page.at(at - 1).startsWith(u"> --= Multipart Boundary "_s));
    QVERIFY(base64.match(page.at(at + 10)).hasMatch());
    QVERIFY2(page.at(at + 11).startsWith(u"> --= Multipart Boundary "_s) &&
                 page.at(at + 11).endsWith(u"--"_s),
             qPrintable(page.at(at + 11)));
    // The last line of the page is the QUIT command.
    QCOMPARE(page.last(), u"> QUIT"_s);
    // The page follows the newest lines.
    const QScrollBar* bar = w<QPlainTextEdit>("Logi")->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    QTRY_COMPARE_WITH_TIMEOUT(
        w<QPlainTextEdit>("Logi")->toPlainText(),
        u"Logit löytyvät hakemistosta: "_s + m_logDir + u"\n*** Lähetys valmis  ***"_s, 30000);
    // Every recipient was accepted by the server.
    QVERIFY(run->AllAccepted());
    QCOMPARE(server.messageCount(), 1);
    QString parseError;
    // parseMessage turns the stored message into JSON and reports errors through the pointer.
    const QJsonObject mail = SmtpTestServer::parseMessage(server.messagePath(1), &parseError);
    QVERIFY2(parseError.isEmpty(), qPrintable(parseError));
    const QJsonArray parts = mail.value(u"parts"_s).toArray();
    // Three parts: the text, the picture and the binary file.
    QCOMPARE(parts.size(), 3);
    const QJsonObject file = parts.at(1).toObject();
    QCOMPARE(file.value(u"content_type"_s).toString(), u"image/jpeg"_s);
    // The picture arrives unchanged: its decoded payload equals the bytes written.
    QCOMPARE(QByteArray::fromBase64(file.value(u"payload"_s).toString().toLatin1()), picture);
    QVERIFY(m_boxes.isEmpty());
}

void TestMcEMail::unreachableServerReachesTheErrorReport()
{
    quint16 port = 0;
    {
        // Listening gets a free local port. Leaving the block closes the server, so nothing
        // listens there when the run connects.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    addList(u"A"_s, 2);
    open();
    w<QLineEdit>("EdtSMTP")->setText(u"127.0.0.1:%1"_s.arg(port));
    w<QLineEdit>("EdtReplyAddr")->setText(u"posti@sali.example"_s);
    w<QLineEdit>("EdtSubject")->setText(u"Tiedote"_s);
    w<QPlainTextEdit>("MemoMail")->setPlainText(u"Hei!"_s);
    tick(w<QListWidget>("OvcChkListEMail"), u"A"_s);
    QTest::mouseClick(w<QPushButton>("BBtnSaveMail"), Qt::LeftButton);
    QTest::mouseClick(w<QPushButton>("BBtnSend"), Qt::LeftButton);
    // The connection failure comes as one box within 30 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes.size(), 1, 30000);
    QCOMPARE(m_boxes.first(), u"SMTP component not connected"_s);
    QTRY_VERIFY(
        w<QPlainTextEdit>("Logi")->toPlainText().contains(u"Request done. Rq=8 Error=111"_s));
    // No log file of any kind is written when no connection was made.
    QVERIFY(QDir(m_logDir).entryList({u"*.log"_s}, QDir::Files).isEmpty());
    QVERIFY(!w<QPushButton>("BBtnSend")->isEnabled());
    // The failure reads as one: nothing of the list was sent.
    QCOMPARE(w<QLabel>("StatusLine")->text(),
             u"Lähetys keskeytyi: listoja lähetetty 0/1, virheellisiä 1; "
             "vastaanottajia hylätty 0, lähettämättä 2"_s);
    QCOMPARE(w<QLabel>("PanInfo")->text(), u"Ok 0, virhe 1, hyl. 0"_s);
}

void TestMcEMail::stopButtonEndsTheRun()
{
    SmtpTestServer server;
    QVERIFY2(server.start({u"slow"_s}, 0.2), qPrintable(server.error()));
    addList(u"A"_s, 2);
    addList(u"B"_s, 1);
    open();
    auto* stop = w<QPushButton>("BBtnKeskeyta");
    QCOMPARE(stop->text(), u"&Keskeytä"_s);
    QCOMPARE(stop->statusTip(), u"Keskeytä lähetys."_s);
    QVERIFY(!stop->isEnabled());
    w<QLineEdit>("EdtSMTP")->setText(u"127.0.0.1:"_s + server.portText());
    w<QLineEdit>("EdtReplyAddr")->setText(u"posti@sali.example"_s);
    // The default 60 between lists, so the run is still pausing when stop is clicked.
    w<QLineEdit>("EdtTimeBetween")->setText(u"60"_s);
    w<QLineEdit>("EdtSubject")->setText(u"Tiedote"_s);
    w<QPlainTextEdit>("MemoMail")->setPlainText(u"Hei!"_s);
    tick(w<QListWidget>("OvcChkListEMail"), u"A"_s);
    tick(w<QListWidget>("OvcChkListEMail"), u"B"_s);
    QTest::mouseClick(w<QPushButton>("BBtnSaveMail"), Qt::LeftButton);
    QTest::mouseClick(w<QPushButton>("BBtnSend"), Qt::LeftButton);
    // Stop becomes usable as soon as a run starts.
    QVERIFY(stop->isEnabled());
    // List A is done and the pause before B has begun.
    QTRY_VERIFY_WITH_TIMEOUT(w<QLabel>("StatusLine")->text().startsWith(u"Tauko "_s), 30000);

    QTest::mouseClick(stop, Qt::LeftButton);
    QTRY_VERIFY(
        w<QPlainTextEdit>("Logi")->toPlainText().endsWith(u"*** Lähetys keskeytetty ***"_s));
    // After the stop, Send is usable again and stop is not.
    QVERIFY(w<QPushButton>("BBtnSend")->isEnabled());
    QVERIFY(!stop->isEnabled());
    QCOMPARE(w<QLabel>("StatusLine")->text(),
             u"Lähetys keskeytetty: listoja lähetetty 1/2, virheellisiä 0, lähettämättä 1; "
             "vastaanottajia hylätty 0, lähettämättä 0"_s);
    QCOMPARE(w<QLabel>("PanInfo")->text(), u"Ok 1, virhe 0, hyl. 0"_s);
    // Half a second later there is still one connection, so list B was never started.
    QTest::qWait(500);
    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(QDir(m_logDir).entryList({u"Mail_*.log"_s}, QDir::Files).size(), 1);
    QVERIFY(m_boxes.isEmpty());

    // The stopped run is offered with its counts; continuing it sends list B only.
    auto* runs = w<QComboBox>("CmbKeskenAjot");
    auto* jatka = w<QPushButton>("BBtnJatka");
    QCOMPARE(runs->count(), 1);
    // The entry counts list A's two recipients as sent.
    QVERIFY2(runs->itemText(0).contains(u"odottaa 0, epävarmoja 0, lähetetty 2, hylätty 0"_s),
             qPrintable(runs->itemText(0)));
    QVERIFY(jatka->isEnabled());
    {
        // Another workstation is continuing it: this one is refused and stays as it was.
        const std::unique_ptr<TDbEng> other = m_db->openSecond();
        SendLedger elsewhere(other.get());
        QVERIFY(elsewhere.holdRun(runs->itemData(0).toLongLong()));
        // While the run is held elsewhere, continuing it from here is refused with a box.
        QTest::mouseClick(jatka, Qt::LeftButton);
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY2(m_boxes.first().contains(u"on käynnissä toisaalla."_s),
                 qPrintable(m_boxes.first()));
        m_boxes.clear();
        QVERIFY2(runs->itemText(0).endsWith(u" – käynnissä toisaalla"_s),
                 qPrintable(runs->itemText(0)));
        // Neither continued nor closed from here while it is sent elsewhere.
        QVERIFY(!jatka->isEnabled());
        QVERIFY(!w<QPushButton>("BBtnSuljeAjo")->isEnabled());
        QVERIFY(w<QPushButton>("BBtnSend")->isEnabled());
        QCOMPARE(server.messageCount(), 1);
    }
    // Let go elsewhere: coming back to the page shows it free again.
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(0);
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(3);
    QVERIFY(jatka->isEnabled());
    // Continuing sends only what was left: list B.
    QTest::mouseClick(jatka, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        w<QPlainTextEdit>("Logi")->toPlainText().endsWith(u"*** Lähetys valmis  ***"_s), 30000);
    QCOMPARE(server.messageCount(), 2);
    // The second message went to list B's single member.
    QCOMPARE(server.envelope(2).value(u"rcpt_tos"_s).toArray().size(), 1);
    // A finished run is no longer offered.
    QTRY_COMPARE(runs->count(), 0);
    QVERIFY(!jatka->isEnabled());
    QVERIFY(m_boxes.isEmpty());
}

void TestMcEMail::closingTheWindowEndsTheRun()
{
    SmtpTestServer server;
    QVERIFY2(server.start({u"slow"_s}, 0.3), qPrintable(server.error()));
    addList(u"A"_s, 3);
    open();
    w<QLineEdit>("EdtSMTP")->setText(u"127.0.0.1:"_s + server.portText());
    w<QLineEdit>("EdtReplyAddr")->setText(u"posti@sali.example"_s);
    w<QLineEdit>("EdtSubject")->setText(u"Tiedote"_s);
    w<QPlainTextEdit>("MemoMail")->setPlainText(u"Hei!"_s);
    tick(w<QListWidget>("OvcChkListEMail"), u"A"_s);
    QTest::mouseClick(w<QPushButton>("BBtnSaveMail"), Qt::LeftButton);
    QTest::mouseClick(w<QPushButton>("BBtnSend"), Qt::LeftButton);
    // Waits until the run is in the SMTP dialogue.
    QTRY_VERIFY_WITH_TIMEOUT(w<QPlainTextEdit>("Logi")->toPlainText().contains(u"> HELO Rimelko"_s),
                             30000);
    // Closing the sub-window deletes it and the e-mail window inside it; both QPointers turn null.
    m_sub->close();
    QTRY_VERIFY(m_sub.isNull());
    QVERIFY(m_window.isNull());
    // After the pause there is no log file, no message accepted by the server and no box, so the
    // run ended with the window.
    QTest::qWait(1500);
    QVERIFY(QDir(m_logDir).entryList({u"*.log"_s}, QDir::Files).isEmpty());
    QCOMPARE(server.messageCount(), 0);
    QVERIFY(m_boxes.isEmpty());
}

void TestMcEMail::sameMessageAgainAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("recipients"); // of the one message sent; 0: none sent
    // Yes continues the old run, reaching its two pending recipients. No starts a new run to all
    // three, and Cancel sends nothing.
    QTest::newRow("continue the run") << int(QMessageBox::Yes) << 2;
    QTest::newRow("a new run to everyone") << int(QMessageBox::No) << 3;
    QTest::newRow("neither") << int(QMessageBox::Cancel) << 0;
}

// Send with a template whose unfinished run has the same message: the window asks whether to
// continue that run (only those it has not reached get it) instead.
void TestMcEMail::sameMessageAgainAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(int, recipients);
    SmtpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    addList(u"A"_s, 3);
    open();
    // The id proposed at open, so the stored run belongs to the template that will be saved.
    const QString id = w<QLineEdit>("EdtEMail")->text();
    SendLedger ledger(m_db->engine());
    LedgerRun unfinished;
    unfinished.templateId = id;
    unfinished.subject = u"Tiedote"_s;
    unfinished.text = u"Hei!"_s;
    unfinished.reply = u"posti@sali.example"_s;
    unfinished.started = QDateTime::currentDateTime();
    unfinished.lists = {u"A"_s};
    const qint64 run = ledger.beginRun(unfinished);
    // One recipient already accepted, two still pending.
    ledger.addRecipients(run, u"A"_s,
                         {{u"a1@example.com"_s, SendLedger::Accepted},
                          {u"a2@example.com"_s, SendLedger::Pending},
                          {u"a3@example.com"_s, SendLedger::Pending}},
                         u"250 OK"_s, unfinished.started);
    // Released, so this workstation may continue the run.
    ledger.releaseRun(run);
    // Reset first, so the new hook is built only after the old one is gone and both never exist at
    // once.
    m_hook.reset();
    m_hook = std::make_unique<ScopedMessageBoxHook>([this, answer](const MessageBoxRequest& r) {
        m_boxes << r.text;
        return QMessageBox::StandardButton(answer);
    });

    // The same subject, text and reply address as the stored run, so the new message matches it.
    w<QLineEdit>("EdtSMTP")->setText(u"127.0.0.1:"_s + server.portText());
    w<QLineEdit>("EdtReplyAddr")->setText(u"posti@sali.example"_s);
    w<QLineEdit>("EdtSubject")->setText(u"Tiedote"_s);
    w<QPlainTextEdit>("MemoMail")->setPlainText(u"Hei!"_s);
    tick(w<QListWidget>("OvcChkListEMail"), u"A"_s);
    QTest::mouseClick(w<QPushButton>("BBtnSaveMail"), Qt::LeftButton);
    QTest::mouseClick(w<QPushButton>("BBtnSend"), Qt::LeftButton);
    // Exactly one question, and it names the run's id.
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes.first().startsWith(
                 u"Tällä viestillä on keskeneräinen lähetysajo %1. Jatketaanko sitä"_s.arg(run)),
             qPrintable(m_boxes.first()));
    // Cancel: nothing starts, Send stays enabled, and no connection reaches the server.
    if (recipients == 0) {
        QVERIFY(w<QPushButton>("BBtnSend")->isEnabled());
        QTest::qWait(300);
        QCOMPARE(server.connectionCount(), 0);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        w<QPlainTextEdit>("Logi")->toPlainText().endsWith(u"*** Lähetys valmis  ***"_s), 30000);
    QCOMPARE(server.messageCount(), 1);
    QCOMPARE(server.envelope(1).value(u"rcpt_tos"_s).toArray().size(), recipients);
    LedgerRun after;
    QVERIFY(ledger.loadRun(run, &after));
    // A continued run has nothing left pending; after a new run, the old one keeps its two pending
    // recipients.
    QCOMPARE(after.pending, recipients == 2 ? 0 : 2);
}

// "Sulje ajo" (Alt+A) closes the chosen run: it is no longer offered, its recipients unsent.
void TestMcEMail::closingARunFromTheLogPage()
{
    addList(u"A"_s, 2);
    SendLedger ledger(m_db->engine());
    LedgerRun unfinished;
    unfinished.templateId = u"T"_s;
    unfinished.started = QDateTime::currentDateTime();
    unfinished.lists = {u"A"_s};
    const qint64 run = ledger.beginRun(unfinished);
    ledger.addRecipients(run, u"A"_s, {{u"a1@example.com"_s, SendLedger::Pending}}, QString(),
                         unfinished.started);
    // Released, so the run is offered here and can be closed.
    ledger.releaseRun(run);
    open();
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(3);
    auto* runs = w<QComboBox>("CmbKeskenAjot");
    auto* close = w<QPushButton>("BBtnSuljeAjo");
    QCOMPARE(close->text(), u"Sulje &ajo"_s);
    QCOMPARE(runs->count(), 1);
    QVERIFY(close->isEnabled());
    // The focus is on the runs box, away from the button; Alt+A is the mnemonic in the close
    // button's text.
    runs->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(runs->hasFocus());
    QTest::keyClick(runs, Qt::Key_A, Qt::AltModifier);
    // A mnemonic clicks its button a moment later.
    QTRY_COMPARE(runs->count(), 0);
    QVERIFY(!close->isEnabled());
    QVERIFY(!w<QPushButton>("BBtnJatka")->isEnabled());
    QTRY_VERIFY(w<QPlainTextEdit>("Logi")->toPlainText().contains(
        u"Lähetysajo %1 suljettu: sitä ei enää tarjota jatkettavaksi"_s.arg(run)));
    // The closed run is no longer offered but is still stored, with its recipient left pending.
    QVERIFY(ledger.unfinishedRuns().isEmpty());
    LedgerRun closed;
    QVERIFY(ledger.loadRun(run, &closed));
    QCOMPARE(closed.pending, 1);
    QVERIFY(m_boxes.isEmpty());
}

void TestMcEMail::windowStateKeptInRiWin()
{
    open();
    // Moved away from where it opened, so the restored position shows that the stored one was
    // used.
    m_sub->move(40, 30);
    const QRect before = m_sub->geometry();
    // Closing stores the sub-window's state under the class name in the window state file.
    m_sub->close();
    QTRY_VERIFY(m_sub.isNull());
    const WinState stored = WinState::read(m_db->context().winIniPath(), u"TMdiCEMail"_s);
    QVERIFY(stored.hasNormalPos);
    QCOMPARE(stored.left, before.left());
    QCOMPARE(stored.top, before.top());

    open();
    // A newly opened window appears at the stored position.
    QCOMPARE(m_sub->pos(), before.topLeft());
}

void TestMcEMail::openedFromTheMainWindow()
{
    if (m_db->isPostgres())
        QSKIP("the main window reaches the embedded test database through its ini file only");
    const FamilySettings& s = m_db->settings();
    // The ini file names the test database's alias and server for the main window, and sets
    // eMailSend under Internet.
    writeIni(u"[DataBase]\r\nAlias=%1\r\nEngine=COM\r\nServerName=%2\r\n"
             "[Internet]\r\neMailSend=YES\r\n"_s.arg(s.alias, s.serverName)
                 .toUtf8());
    addList(u"A"_s, 1);
    // The main window starts from the program directory, whose ini file was written above.
    TMdiMain main(m_db->programDir());
    QVERIFY(!main.startFailed());
    main.OpenChildWindow(TMdiMain::KindEMail);
    // Opening the e-mail window twice gives two child windows.
    main.OpenChildWindow(TMdiMain::KindEMail);
    QCOMPARE(main.childWindows().size(), 2);
    auto* mail = qobject_cast<TMdiCEMail*>(main.childWindows().at(1)->widget());
    QVERIFY(mail);
    // The second window lists the stored list, so it reads the same database.
    QCOMPARE(mail->findChild<QListWidget*>(u"OvcChkListEMail"_s)->count(), 1);
}

// The marketing box: ticked for a new template, stored with the template, shown again on load.
void TestMcEMail::marketingBoxStoredWithTheTemplate()
{
    addList(u"A"_s, 1);
    open();
    auto* box = w<QCheckBox>("ChkMarkkinointi");
    // A new template starts ticked.
    QVERIFY(box->isChecked());
    auto* id = w<QLineEdit>("EdtEMail");
    id->setText(u"Tiedote"_s);
    w<QLineEdit>("EdtSubject")->setText(u"Huoltokatko"_s);
    w<QPlainTextEdit>("MemoMail")->setPlainText(u"Sali on kiinni maanantaina."_s);
    box->setFocus();
    // Space toggles the focused box off.
    QTest::keyClick(box, Qt::Key_Space);
    QVERIFY(!box->isChecked());
    QTest::mouseClick(w<QPushButton>("BBtnSaveMail"), Qt::LeftButton);
    MailTemplate stored;
    QVERIFY(mailstore::loadTemplate(m_db->engine(), u"Tiedote"_s, &stored));
    QVERIFY(!stored.marketing);

    // A new template ticks it again.
    QTest::mouseClick(w<QPushButton>("BBtnTyhjenna"), Qt::LeftButton);
    QVERIFY(box->isChecked());
    id->setText(u"Tiedote"_s);
    // Loading the stored template restores its unticked box.
    leave(id, w<QLineEdit>("EdtSubject"));
    QVERIFY(!box->isChecked());
    // The template the window builds from the screen carries the same value.
    QVERIFY(!m_window->screenTemplate().marketing);
}

void TestMcEMail::suppressionListOnTheListsPage_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("reason"); // index in CBoxEstoSyy
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QString>("stored");        // address|reason on the list; empty: none
    QTest::addColumn<QStringList>("withdrawn"); // customers whose consent was withdrawn
    QTest::addColumn<bool>("asked");
    // The typed address is stored lowercased. Customers 1 and 2 hold it in another case, so an
    // agreed opt-out withdraws both.
    QTest::newRow("opt-out of two customers, agreed")
        << u"Yhteinen@X.fi"_s << 0 << QMessageBox::Yes << u"yhteinen@x.fi|optout"_s
        << QStringList{u"1"_s, u"2"_s} << true;
    // Refusing the question stores nothing and withdraws nothing.
    QTest::newRow("opt-out of two customers, refused: nothing stored")
        << u"yhteinen@x.fi"_s << 0 << QMessageBox::No << QString() << QStringList() << true;
    QTest::newRow("opt-out of an address no customer has: not asked")
        << u"vieras@x.fi"_s << 0 << QMessageBox::Yes << u"vieras@x.fi|optout"_s << QStringList()
        << false;
    // A bounce entry asks nothing and leaves consent as it is.
    QTest::newRow("bounce: consent left alone, not asked")
        << u"yhteinen@x.fi"_s << 1 << QMessageBox::Yes << u"yhteinen@x.fi|bounce"_s << QStringList()
        << false;
    // Text that is not an address gets a box, and nothing is stored.
    QTest::newRow("not an address: said, nothing stored")
        << u"ei osoite"_s << 0 << QMessageBox::Yes << QString() << QStringList() << false;
}

// An administrator enters an address read from a reply: an opt-out shows the customers holding
// it and withdraws their consent only when agreed, in one go with the entry.
void TestMcEMail::suppressionListOnTheListsPage()
{
    QFETCH(QString, typed);
    QFETCH(int, reason);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QString, stored);
    QFETCH(QStringList, withdrawn);
    QFETCH(bool, asked);
    TDbEng* db = m_db->engine();
    {
        // Three customers allowed marketing: 1 and 2 share an address written in upper case, and 3
        // has its own.
        QSqlQuery q(db->Database());
        for (const char* no : {"1", "2", "3"}) {
            QVERIFY(q.prepare(u"INSERT INTO ASIAKAS (AsNo, AsNimi, Email1, SaakoMarkkinoida) "
                              "VALUES (?, ?, ?, 1)"_s));
            // Customer numbers go through PadAsNo, the form the later lookups use.
            q.addBindValue(PadAsNo(QString::fromLatin1(no)));
            q.addBindValue(u"Asiakas %1"_s.arg(QLatin1String(no)));
            q.addBindValue(*no == '3' ? u"oma@x.fi"_s : u"YHTEINEN@x.fi"_s);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
    }
    m_db->context().login.admin = true;
    // This user id is recorded in the consent history.
    m_db->context().login.loggedInUserId = u"hallinto"_s;
    QStringList questions;
    // Boxes offering Yes are the questions, answered as the row says. Other boxes are recorded in
    // m_boxes and answered Ok.
    ScopedMessageBoxHook hook([&](const MessageBoxRequest& r) {
        if (r.buttons.testFlag(QMessageBox::Yes)) {
            questions << r.text;
            return answer;
        }
        m_boxes << r.text;
        return QMessageBox::Ok;
    });
    open();
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(1);
    w<QTabWidget>("OvcNotebookListat")->setCurrentIndex(2);
    auto* edit = w<QLineEdit>("EdtEstoOsoite");
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClicks(edit, typed);
    // Tab moves on to the reason box.
    QTest::keyClick(edit, Qt::Key_Tab);
    auto* combo = w<QComboBox>("CBoxEstoSyy");
    QVERIFY(combo->hasFocus());
    // Each Down picks the next reason; index 0 is the opt-out.
    for (int i = 0; i < reason; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    {
        // The button's accelerator clicks it after its pressed look: wait for the click.
        QSignalSpy clicked(w<QPushButton>("BBtnEstoLisaa"), &QPushButton::clicked);
        QTest::keyClick(combo, Qt::Key_E, Qt::AltModifier);
        QVERIFY(clicked.wait());
    }

    QCOMPARE(questions.size(), asked ? 1 : 0);
    if (asked) {
        // The question lists each customer holding the address as number and name on its own line,
        // and customer 3 is not among them.
        QVERIFY2(questions.first().contains(u"\n1 Asiakas 1\n2 Asiakas 2\n"_s),
                 qPrintable(questions.first()));
        QVERIFY(!questions.first().contains(u"Asiakas 3"_s));
    }
    QStringList onList;
    for (const suppression::Entry& e : suppression::list(*db))
        onList << e.address + u'|' + e.reason;
    // Stored as address|reason, with the reason as a key such as optout or bounce.
    QCOMPARE(onList, stored.isEmpty() ? QStringList() : QStringList{stored});
    auto* grid = w<QTableWidget>("SGEstetyt");
    // The grid shows one row per stored entry.
    QCOMPARE(grid->rowCount(), onList.size());
    // What was typed stays when nothing was stored.
    QCOMPARE(edit->text(), stored.isEmpty() ? typed : QString());
    if (typed == u"ei osoite"_s)
        QCOMPARE(m_boxes.size(), 1);
    for (const char* no : {"1", "2", "3"}) {
        const QString n = QString::fromLatin1(no);
        const QList<consent::Change> h = consent::history(*db, PadAsNo(n));
        QSqlQuery q(db->Database());
        QVERIFY(q.prepare(u"SELECT SaakoMarkkinoida FROM ASIAKAS WHERE AsNo = ?"_s));
        q.addBindValue(PadAsNo(n));
        QVERIFY(q.exec() && q.next());
        if (withdrawn.contains(n)) {
            // A withdrawn consent reads 2, with one history entry naming the method and the
            // logged-in user.
            QCOMPARE(q.value(0).toInt(), 2);
            QCOMPARE(h.size(), 1);
            QCOMPARE(h.first().tapa, u"vastaus"_s);
            QCOMPARE(h.first().tunnus, u"hallinto"_s);
        } else {
            // The other customers keep 1 and have no history.
            QCOMPARE(q.value(0).toInt(), 1);
            QVERIFY(h.isEmpty());
        }
    }
    if (onList.isEmpty())
        return;
    // Taken off again: chosen in the grid, agreed.
    grid->setFocus();
    grid->selectRow(0);
    const qsizetype before = questions.size();
    QSignalSpy clicked(w<QPushButton>("BBtnEstoPoista"), &QPushButton::clicked);
    QTest::keyClick(grid, Qt::Key_P, Qt::AltModifier);
    QVERIFY(clicked.wait());
    // Removing the entry asks one question too; every row that reaches here answers Yes.
    QCOMPARE(questions.size(), before + 1);
    QVERIFY(suppression::list(*db).isEmpty());
    QCOMPARE(grid->rowCount(), 0);
}

// Anyone may see the list; only an administrator changes it.
void TestMcEMail::suppressionListReadOnlyForOthers()
{
    // An entry stored directly, with the bounce reason.
    QVERIFY(suppression::add(*m_db->engine(), u"a@x.fi"_s, u"bounce"_s, u"ylläpito"_s,
                             QDateTime::currentDateTime()));
    m_db->context().login.admin = false;
    open();
    w<QTabWidget>("OvcNotebook")->setCurrentIndex(1);
    w<QTabWidget>("OvcNotebookListat")->setCurrentIndex(2);
    auto* grid = w<QTableWidget>("SGEstetyt");
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(cell(grid, 0, 0), u"a@x.fi"_s);
    // The grid shows the reason as display text, not as its key.
    QCOMPARE(cell(grid, 0, 1), u"palautus"_s);
    // All four editing controls are disabled for a non-administrator.
    for (const char* name : {"EdtEstoOsoite", "CBoxEstoSyy", "BBtnEstoLisaa", "BBtnEstoPoista"})
        QVERIFY2(!w<QWidget>(name)->isEnabled(), name);
}

// QTEST_MAIN builds a full QApplication, which the widgets need.
QTEST_MAIN(TestMcEMail)
#include "tst_mcemail.moc"
