/*
 * Checks AppMessageBox in two ways: with a ScopedMessageBoxHook installed and with a real modal
 * box. A hook gets each request as a MessageBoxRequest and returns the answer, so no window
 * appears. While a hook is in place it sees the text after wrapping, the chosen caption, the icon
 * and the buttons. Nested hooks are expected to act as a stack, with the innermost one answering.
 * Without a hook, a timer finds the real box and closes it with Escape.
 */
#include "components/appmessagebox.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

class TstAppMessageBox : public QObject
{
    Q_OBJECT

private slots:
    // The application name is what the tests expect as the caption when AppMessageBox is given an
    // empty one.
    void initTestCase() { QCoreApplication::setApplicationName(u"Tavolin"_s); }
    void hookGetsWrappedTextAndCaption_data();
    void hookGetsWrappedTextAndCaption();
    void hooksNest();
    void realBoxShowsWrappedText();
};

void TstAppMessageBox::hookGetsWrappedTextAndCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("expectedCaption");
    // A null caption is expected to fall back to the application name set in initTestCase.
    QTest::newRow("no caption: the application title") << QString() << u"Tavolin"_s;
    QTest::newRow("given caption") << u"Asiakas"_s << u"Asiakas"_s;
}

void TstAppMessageBox::hookGetsWrappedTextAndCaption()
{
    QFETCH(QString, caption);
    QFETCH(QString, expectedCaption);
    QList<MessageBoxRequest> seen;
    // The hook records each request and answers Ok, so the call returns at once without showing a
    // window.
    ScopedMessageBoxHook hook([&](const MessageBoxRequest& r) {
        seen.append(r);
        return QMessageBox::Ok;
    });
    // The text is 49 letters, a space and "loppu" (55 characters). The test expects the space to
    // become a line break, giving "aaa…a\nloppu".
    const QString text = QString(49, u'a') + u" loppu"_s;
    QCOMPARE(AppMessageBox(text, caption), QMessageBox::Ok);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].text, QString(49, u'a') + u"\nloppu"_s);
    QCOMPARE(seen[0].caption, expectedCaption);
    // With only text and caption passed, the defaults are expected to be the Information icon and
    // a lone Ok button.
    QCOMPARE(seen[0].icon, QMessageBox::Information);
    QCOMPARE(seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

void TstAppMessageBox::hooksNest()
{
    ScopedMessageBoxHook outer([](const MessageBoxRequest&) { return QMessageBox::Yes; });
    {
        // The inner hook answers while it lives. Once its scope ends, the outer hook answers again
        // (Yes).
        ScopedMessageBoxHook inner([](const MessageBoxRequest&) { return QMessageBox::No; });
        QCOMPARE(AppMessageBox(u"x"_s), QMessageBox::No);
    }
    QCOMPARE(AppMessageBox(u"x"_s), QMessageBox::Yes);
}

// Without a hook a real box appears: it shows the wrapped text and gives the chosen button.
void TstAppMessageBox::realBoxShowsWrappedText()
{
    QString shownText, shownTitle;
    // The zero-delay timer fires only once the modal box's own event loop runs, so
    // activeModalWidget is the message box by then. Escape picks the Cancel button.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        shownText = box->text();
        shownTitle = box->windowTitle();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    const QMessageBox::StandardButton answer =
        AppMessageBox(QString(49, u'b') + u" c"_s, QString(), QMessageBox::Question,
                      QMessageBox::Ok | QMessageBox::Cancel);
    // Cancel comes back because Escape chose it.
    QCOMPARE(answer, QMessageBox::Cancel);
    QCOMPARE(shownText, QString(49, u'b') + u"\nc"_s);
    QCOMPARE(shownTitle, u"Tavolin"_s);
}

QTEST_MAIN(TstAppMessageBox)
#include "tst_appmessagebox.moc"
