/*
 * Tests the confirmation window behind ConfirmMessage: how a text with bars splits into lines,
 * which ways of closing it give true or false, its fixed look and focus, and a hook that answers
 * with no window at all. runConfirm arms a zero-delay timer and then calls ConfirmMessage, which
 * blocks in the modal window's event loop. The timer fires inside that loop, finds the window as
 * the active modal widget and hands it to the test's action. Each action here closes the window,
 * so ConfirmMessage can return its answer.
 */
#include "app/msgwin.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

// Drives the real message window: `act` runs on the window once it is up.
static bool runConfirm(const QString& text, const std::function<void(TfrmMsg*)>& act)
{
    // The timer fires only once ConfirmMessage has shown the window and entered its loop, so the
    // active modal widget is the message window.
    QTimer::singleShot(0, [act] {
        auto* window = qobject_cast<TfrmMsg*>(QApplication::activeModalWidget());
        QVERIFY(window);
        act(window);
    });
    return ConfirmMessage(text);
}

class TstMsgWin : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void answers_data();
    void answers();
    void windowLook();
    void hookAnswersWithoutWindow();
};

// Each bar starts a new line, and empty pieces are kept as empty lines at either end and in the
// middle, so "a||b" gives "a", "" and "b".
void TstMsgWin::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one line") << u"Poistetaanko asiakas?"_s
                              << QStringList{u"Poistetaanko asiakas?"_s};
    QTest::newRow("two parts, two lines")
        << u"Poistetaanko asiakas|Matti Meikäläinen?"_s
        << QStringList{u"Poistetaanko asiakas"_s, u"Matti Meikäläinen?"_s};
    QTest::newRow("leading bar: empty first line")
        << u"|Poistetaanko?"_s << QStringList{QString(), u"Poistetaanko?"_s};
    QTest::newRow("double bar: empty line between")
        << u"a||b"_s << QStringList{u"a"_s, QString(), u"b"_s};
    QTest::newRow("trailing bar: empty last line") << u"a|"_s << QStringList{u"a"_s, QString()};
}

void TstMsgWin::lines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QStringList shown;
    // Capturing shown by reference works because runConfirm does not return until this lambda has
    // run and the window has closed.
    runConfirm(text, [&](TfrmMsg* w) {
        shown = w->lines();
        w->findChild<QPushButton*>(u"BTNOk"_s)->click();
    });
    QCOMPARE(shown, lines);
}

void TstMsgWin::answers_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("result");
    QTest::newRow("OK button") << u"ok"_s << true;
    QTest::newRow("Return (OK has the focus)") << u"return"_s << true;
    QTest::newRow("Cancel button") << u"cancel"_s << false;
    QTest::newRow("Escape") << u"escape"_s << false;
    QTest::newRow("close icon") << u"close"_s << false;
}

void TstMsgWin::answers()
{
    QFETCH(QString, how);
    QFETCH(bool, result);
    const bool answer = runConfirm(u"Poistetaanko?"_s, [&](TfrmMsg* w) {
        if (how == "ok"_L1)
            QTest::mouseClick(w->findChild<QPushButton*>(u"BTNOk"_s), Qt::LeftButton);
        else if (how == "cancel"_L1)
            QTest::mouseClick(w->findChild<QPushButton*>(u"BTNCancel"_s), Qt::LeftButton);
        else if (how == "return"_L1 || how == "escape"_L1) {
            // Keys go to the focus widget, so the window must be active first; Return answers true
            // because OK holds the focus (windowLook checks that), and Escape answers false.
            QVERIFY(QTest::qWaitForWindowActive(w));
            QTest::keyClick(QApplication::focusWidget(),
                            how == "return"_L1 ? Qt::Key_Return : Qt::Key_Escape);
        } else
            w->close();
    });
    QCOMPARE(answer, result);
    QVERIFY(!QApplication::activeModalWidget()); // the window is gone in every case
}

void TstMsgWin::windowLook()
{
    runConfirm(u"x"_s, [](TfrmMsg* w) {
        QVERIFY(QTest::qWaitForWindowActive(w));
        QCOMPARE(w->windowTitle(), u"Viesti"_s);
        QCOMPARE(w->objectName(), u"frmMsg"_s);
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w->minimumSize(), w->maximumSize()); // fixed border
        QVERIFY(w->isModal());
        // QTRY_COMPARE polls because the focus can reach OK a little after the window becomes
        // active.
        QTRY_COMPARE(QApplication::focusWidget(),
                     static_cast<QWidget*>(w->findChild<QPushButton*>(u"BTNOk"_s)));
        auto* memo = w->findChild<QPlainTextEdit*>(u"MemoMsg"_s);
        QVERIFY(memo && memo->isReadOnly());
        QVERIFY(w->findChild<QObject*>(u"BrkApartRivit"_s));
        // Closing by reject lets ConfirmMessage return; the answer is not checked in this test.
        w->reject();
    });
}

void TstMsgWin::hookAnswersWithoutWindow()
{
    QStringList seen;
    ScopedConfirmHook hook([&](const QStringList& lines) {
        seen = lines;
        return true;
    });
    // The hook gets the text already split by the same bar rule as the window, and its true comes
    // back from ConfirmMessage without any window being shown.
    QVERIFY(ConfirmMessage(u"|Poistetaanko|asiakas?"_s));
    QCOMPARE(seen, (QStringList{QString(), u"Poistetaanko"_s, u"asiakas?"_s}));
}

QTEST_MAIN(TstMsgWin)
#include "tst_msgwin.moc"
