/*
 * Tests the error report: guarded runs a callable, catches whatever it throws, shows the error in
 * a message box and, when a log directory is set, also writes a report file whose path the box
 * names. An exception escaping an event handler is caught by the application object, guard wraps a
 * slot so that its throw is reported too, and the main window turns the report on from its ini
 * file. The message box hook records each box instead of showing it, and init turns the report
 * off, so every test starts with no log directory.
 */
#include "app/application.h"
#include "app/main.h"
#include "components/appmessagebox.h"
#include "components/errorreport.h"
#include "db/dberror.h"
#include "programdb.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// An object whose event handler throws: what escapes reaches the application's notify().
class Thrower : public QObject
{
public:
    // Counts calls, so the test can prove the handler ran for both events and not only the first.
    int handled = 0;

protected:
    void customEvent(QEvent*) override
    {
        ++handled;
        // Thrown on every call, after the count.
        throw std::runtime_error("tapahtumankäsittelijä kaatui");
    }
};

} // namespace

class TstErrorReport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void messageBoxWithoutErrorLog_data();
    void messageBoxWithoutErrorLog();
    void reportFileWithErrorLog();
    void missingLogDirectoryStillShowsTheError();
    void escapedExceptionIsCaughtAndProgramGoesOn();
    void guardedSlotReports();
    void mainWindowSwitchesTheReportOn();

private:
    QList<MessageBoxRequest> m_boxes;
    std::unique_ptr<ScopedMessageBoxHook> m_hook;
};

void TstErrorReport::init()
{
    m_boxes.clear();
    m_hook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest& r) {
        m_boxes.append(r);
        return QMessageBox::Ok;
    });
    // The report setting outlives a test (mainWindowSwitchesTheReportOn leaves it on), so each
    // test starts with it off and with no directory.
    configureErrorReport(QString(), false);
}

void TstErrorReport::cleanup()
{
    m_hook.reset();
}

void TstErrorReport::messageBoxWithoutErrorLog_data()
{
    // Chooses what the callable throws: 0 a standard exception, 1 a database error, 2 an int.
    QTest::addColumn<int>("what");
    QTest::addColumn<QString>("text");
    QTest::newRow("std::exception") << 0 << u"Virheellinen päivämäärä"_s;
    // A database error shows only its own text, with nothing added.
    QTest::newRow("EDatabaseError: its plain text") << 1 << u"Avain on jo käytössä."_s;
    // A thrown value that is no exception gets a fixed text.
    QTest::newRow("anything else") << 2 << u"Tuntematon virhe."_s;
}

void TstErrorReport::messageBoxWithoutErrorLog()
{
    QFETCH(int, what);
    QFETCH(QString, text);
    bool after = false;
    // guarded returns false when the callable threw.
    const bool ran = guarded([&] {
        if (what == 0)
            throw std::invalid_argument("Virheellinen päivämäärä");
        if (what == 1)
            throw EDatabaseError(EDatabaseError::KeyViolation, u"Avain on jo käytössä."_s);
        throw 42;
        after = true;
    });
    QVERIFY(!ran);
    QVERIFY(!after); // the handler stopped where it threw
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, text);
    QCOMPARE(m_boxes[0].caption, u"Tavolin"_s);
    QCOMPARE(m_boxes[0].icon, QMessageBox::Critical);
    // With the report off, no report file may be named while reporting is active.
    QVERIFY(lastErrorReportFile().isEmpty() || !errorReportActive());
}

void TstErrorReport::reportFileWithErrorLog()
{
    QTemporaryDir logs;
    // Turns the report on with a log directory whose path ends in a slash.
    configureErrorReport(logs.path() + u'/', true);
    for (int i = 0; i < 2; ++i)
        QVERIFY(!guarded([] { throw std::runtime_error("levy täynnä"); }));

    const QStringList files = QDir(logs.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 2); // two errors in the same millisecond still get two files
    QFile report(lastErrorReportFile());
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(report.readAll());
    // The report holds the message, the exception's type, today's date and a backtrace that starts
    // at frame 0.
    QVERIFY(content.contains(u"Error: levy täynnä"_s));
    QVERIFY(content.contains(u"Type: std::runtime_error"_s));
    QVERIFY(content.contains(u"Time: "_s + QDate::currentDate().toString(Qt::ISODate)));
    QVERIFY(content.contains(u"Backtrace:\n  # 0 "_s));
    QCOMPARE(m_boxes.size(), 2);
    QVERIFY(m_boxes[1].text.contains(u"levy täynnä"_s));
    // The second box also gives the path of the newest report, in native separators, so the user
    // can find the file.
    QVERIFY(m_boxes[1].text.contains(QDir::toNativeSeparators(lastErrorReportFile())));
}

void TstErrorReport::missingLogDirectoryStillShowsTheError()
{
    configureErrorReport(QString(), true); // UseErrorLog YES but no usable Log directory
    QVERIFY(!guarded([] { throw std::runtime_error("yhteys katkesi"); }));
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY(m_boxes[0].text.startsWith(u"yhteys katkesi"_s));
    // The error text comes first, followed by a note that the report could not be written.
    QVERIFY(m_boxes[0].text.contains(u"ei voitu kirjoittaa"_s));
}

void TstErrorReport::escapedExceptionIsCaughtAndProgramGoesOn()
{
    Thrower thrower;
    QEvent first(QEvent::User);
    // Goes straight through the application's notify.
    QCoreApplication::sendEvent(&thrower, &first);
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    // Takes the posted path through event delivery; both exceptions are caught, so the object
    // lives on and handles the second event.
    QCoreApplication::sendPostedEvents(&thrower);
    QCOMPARE(thrower.handled, 2);
    // One box for each event that threw.
    QCOMPARE(m_boxes.size(), 2);
    QCOMPARE(m_boxes[0].text, u"tapahtumankäsittelijä kaatui"_s);
}

void TstErrorReport::guardedSlotReports()
{
    // A plain local struct with no Q_OBJECT: guard turns the member function into a callable that
    // connect takes, and catches what it throws.
    struct Window : QObject
    {
        int clicks = 0;
        void BBtnTalletaClick()
        {
            ++clicks;
            throw std::runtime_error("tallennus epäonnistui");
        }
    } window;
    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked, &window,
                     guard(&window, &Window::BBtnTalletaClick));
    button.click();
    // The second click shows the connection still works after the first exception.
    button.click();
    QCOMPARE(window.clicks, 2);
    QCOMPARE(m_boxes.size(), 2);
    // The slot's exception reaches the user as its own text.
    QCOMPARE(m_boxes[1].text, u"tallennus epäonnistui"_s);
}

void TstErrorReport::mainWindowSwitchesTheReportOn()
{
    QTemporaryDir home;
    QTemporaryDir logs;
    QFile ini(home.filePath(u"Rimelko.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The Log path is absolute and has no trailing slash; the window adds the slash, as the
    // comparison below shows.
    ini.write("[Defaults]\nUseErrorLog=Yes\n[Directory]\nLog=" + logs.path().toUtf8() + "\n");
    ini.close();
    QCOMPARE(CreateProgramDatabase(home.path()), QString()); // the main window connects at start
    // Building the window reads the ini file and turns the report on; the window need not be
    // shown.
    TMdiMain main(home.path() + u'/');
    QVERIFY(errorReportActive());
    QCOMPARE(errorReportDir(), logs.path() + u'/');
    QVERIFY(!guarded([] { throw std::runtime_error("x"); }));
    // One error gives exactly one report file in the directory named in the ini file.
    QCOMPARE(QDir(logs.path()).entryList(QDir::Files).size(), 1);
}

// A main of its own instead of QTEST_MAIN, so the run has a TApplication, whose notify catches
// exceptions that escape event handlers.
int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TstErrorReport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorreport.moc"
