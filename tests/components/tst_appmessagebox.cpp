#include "components/appmessagebox.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

class TstAppMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Tavolin")); }
    void hookGetsWrappedTextAndCaption_data();
    void hookGetsWrappedTextAndCaption();
    void hooksNest();
    void realBoxShowsWrappedText();
};

void TstAppMessageBox::hookGetsWrappedTextAndCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("expectedCaption");
    QTest::newRow("no caption: the application title") << QString() << QStringLiteral("Tavolin");
    QTest::newRow("given caption") << QStringLiteral("Asiakas") << QStringLiteral("Asiakas");
}

void TstAppMessageBox::hookGetsWrappedTextAndCaption()
{
    QFETCH(QString, caption);
    QFETCH(QString, expectedCaption);
    QList<MessageBoxRequest> seen;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest& r) {
        seen.append(r);
        return QMessageBox::Ok;
    });
    const QString text = QString(49, QLatin1Char('a')) + QStringLiteral(" loppu");
    QCOMPARE(AppMessageBox(text, caption), QMessageBox::Ok);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].text, QString(49, QLatin1Char('a')) + QStringLiteral("\nloppu"));
    QCOMPARE(seen[0].caption, expectedCaption);
    QCOMPARE(seen[0].icon, QMessageBox::Information);
    QCOMPARE(seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

void TstAppMessageBox::hooksNest()
{
    ScopedMessageBoxHook outer([](const MessageBoxRequest&) { return QMessageBox::Yes; });
    {
        ScopedMessageBoxHook inner([](const MessageBoxRequest&) { return QMessageBox::No; });
        QCOMPARE(AppMessageBox(QStringLiteral("x")), QMessageBox::No);
    }
    QCOMPARE(AppMessageBox(QStringLiteral("x")), QMessageBox::Yes);
}

// Without a hook a real box appears: it shows the wrapped text and gives the chosen button.
void TstAppMessageBox::realBoxShowsWrappedText()
{
    QString shownText, shownTitle;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        shownText = box->text();
        shownTitle = box->windowTitle();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    const QMessageBox::StandardButton answer =
        AppMessageBox(QString(49, QLatin1Char('b')) + QStringLiteral(" c"), QString(),
                      QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(answer, QMessageBox::Cancel);
    QCOMPARE(shownText, QString(49, QLatin1Char('b')) + QStringLiteral("\nc"));
    QCOMPARE(shownTitle, QStringLiteral("Tavolin"));
}

QTEST_MAIN(TstAppMessageBox)
#include "tst_appmessagebox.moc"
