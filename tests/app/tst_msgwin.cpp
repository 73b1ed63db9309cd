#include "app/msgwin.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

// Drives the real message window: `act` runs on the window once it is up.
static bool runConfirm(const QString& text, const std::function<void(TfrmMsg*)>& act)
{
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

void TstMsgWin::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one line") << QStringLiteral("Poistetaanko asiakas?")
                              << QStringList{QStringLiteral("Poistetaanko asiakas?")};
    QTest::newRow("two parts, two lines")
        << QStringLiteral("Poistetaanko asiakas|Matti Meikäläinen?")
        << QStringList{QStringLiteral("Poistetaanko asiakas"),
                       QStringLiteral("Matti Meikäläinen?")};
    QTest::newRow("leading bar: empty first line")
        << QStringLiteral("|Poistetaanko?")
        << QStringList{QString(), QStringLiteral("Poistetaanko?")};
    QTest::newRow("double bar: empty line between")
        << QStringLiteral("a||b")
        << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
    QTest::newRow("trailing bar: empty last line")
        << QStringLiteral("a|") << QStringList{QStringLiteral("a"), QString()};
}

void TstMsgWin::lines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QStringList shown;
    runConfirm(text, [&](TfrmMsg* w) {
        shown = w->lines();
        w->findChild<QPushButton*>(QStringLiteral("BTNOk"))->click();
    });
    QCOMPARE(shown, lines);
}

void TstMsgWin::answers_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("result");
    QTest::newRow("OK button") << QStringLiteral("ok") << true;
    QTest::newRow("Return (OK has the focus)") << QStringLiteral("return") << true;
    QTest::newRow("Cancel button") << QStringLiteral("cancel") << false;
    QTest::newRow("Escape") << QStringLiteral("escape") << false;
    QTest::newRow("close icon") << QStringLiteral("close") << false;
}

void TstMsgWin::answers()
{
    QFETCH(QString, how);
    QFETCH(bool, result);
    const bool answer = runConfirm(QStringLiteral("Poistetaanko?"), [&](TfrmMsg* w) {
        if (how == QLatin1String("ok"))
            QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("BTNOk")), Qt::LeftButton);
        else if (how == QLatin1String("cancel"))
            QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("BTNCancel")),
                              Qt::LeftButton);
        else if (how == QLatin1String("return") || how == QLatin1String("escape")) {
            QVERIFY(QTest::qWaitForWindowActive(w));
            QTest::keyClick(QApplication::focusWidget(),
                            how == QLatin1String("return") ? Qt::Key_Return : Qt::Key_Escape);
        } else
            w->close();
    });
    QCOMPARE(answer, result);
    QVERIFY(!QApplication::activeModalWidget()); // the window is gone in every case
}

void TstMsgWin::windowLook()
{
    runConfirm(QStringLiteral("x"), [](TfrmMsg* w) {
        QVERIFY(QTest::qWaitForWindowActive(w));
        QCOMPARE(w->windowTitle(), QStringLiteral("Viesti"));
        QCOMPARE(w->objectName(), QStringLiteral("frmMsg"));
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w->minimumSize(), w->maximumSize()); // fixed border
        QVERIFY(w->isModal());
        QTRY_COMPARE(QApplication::focusWidget(),
                     static_cast<QWidget*>(w->findChild<QPushButton*>(QStringLiteral("BTNOk"))));
        auto* memo = w->findChild<QPlainTextEdit*>(QStringLiteral("MemoMsg"));
        QVERIFY(memo && memo->isReadOnly());
        QVERIFY(w->findChild<QObject*>(QStringLiteral("BrkApartRivit")));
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
    QVERIFY(ConfirmMessage(QStringLiteral("|Poistetaanko|asiakas?")));
    QCOMPARE(seen,
             (QStringList{QString(), QStringLiteral("Poistetaanko"), QStringLiteral("asiakas?")}));
}

QTEST_MAIN(TstMsgWin)
#include "tst_msgwin.moc"
