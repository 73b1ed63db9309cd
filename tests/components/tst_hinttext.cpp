// Test rows are written with plain literals.

#include "components/hinttext.h"

#include <QAction>
#include <QPushButton>
#include <QTest>

// Hints as whole "short|long" texts on widgets and actions, and read back for translation.
class TestHintText : public QObject
{
    Q_OBJECT

private slots:
    void splitsIntoToolTipAndStatusTip_data();
    void splitsIntoToolTipAndStatusTip();
    void hintOfWidgetWithoutStoredHint_data();
    void hintOfWidgetWithoutStoredHint();
    void hintOfActionIgnoresDefaultToolTip();
};

void TestHintText::splitsIntoToolTipAndStatusTip_data()
{
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("status");
    // A leading bar means an empty tooltip, with the rest going to the status tip.
    QTest::newRow("long part only") << "|Talleta."
                                    << ""
                                    << "Talleta.";
    QTest::newRow("both parts") << "Hae|Hakee asiakkaan."
                                << "Hae"
                                << "Hakee asiakkaan.";
    // Without a bar, the same text goes to both tips.
    QTest::newRow("no bar: both") << "Sulje"
                                  << "Sulje"
                                  << "Sulje";
    // Only the first bar splits. Later bars stay in the status text.
    QTest::newRow("second bar stays in the long part") << "a|b|c"
                                                       << "a"
                                                       << "b|c";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestHintText::splitsIntoToolTipAndStatusTip()
{
    QFETCH(QString, hint);
    QFETCH(QString, tip);
    QFETCH(QString, status);
    QPushButton button;
    // Only the action's status tip is checked, because a QAction with no explicit tooltip reports
    // one built from its text.
    QAction action(nullptr);
    setHint(&button, hint);
    setHint(&action, hint);
    QCOMPARE(button.toolTip(), tip);
    QCOMPARE(button.statusTip(), status);
    QCOMPARE(action.statusTip(), status);
    // hintOf gives back the exact string that setHint stored, bar or no bar.
    QCOMPARE(hintOf(&button), hint);
    QCOMPARE(hintOf(&action), hint);
}

void TestHintText::hintOfWidgetWithoutStoredHint_data()
{
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("hint");
    // A widget with tips but no stored hint gets a hint rebuilt from them. An empty tooltip yields
    // "|" plus the status tip.
    QTest::newRow("status tip only") << ""
                                     << "Talleta."
                                     << "|Talleta.";
    QTest::newRow("both") << "Hae"
                          << "Hakee."
                          << "Hae|Hakee.";
    // Equal tips collapse to one text without a bar, which splits back into both.
    QTest::newRow("the same text") << "Sulje"
                                   << "Sulje"
                                   << "Sulje";
    QTest::newRow("none") << ""
                          << ""
                          << "";
}

void TestHintText::hintOfWidgetWithoutStoredHint()
{
    QFETCH(QString, tip);
    QFETCH(QString, status);
    QFETCH(QString, hint);
    QPushButton button;
    button.setToolTip(tip);
    button.setStatusTip(status);
    QCOMPARE(hintOf(&button), hint);
    // Written back through setHintOf it splits into the same tips.
    setHintOf(&button, hintOf(&button));
    // The rebuilt hint, written back, must give the original tips. This shows hintOf and setHintOf
    // agree.
    QCOMPARE(button.toolTip(), tip);
    QCOMPARE(button.statusTip(), status);
}

void TestHintText::hintOfActionIgnoresDefaultToolTip()
{
    // The action's default tooltip comes from its text ("Sulje"). hintOf must ignore it and return
    // empty until a status tip is set.
    QAction action("&Sulje", nullptr);
    QCOMPARE(hintOf(&action), QString());
    action.setStatusTip("Sulkee ikkunan.");
    QCOMPARE(hintOf(&action), QString("|Sulkee ikkunan."));
}

QTEST_MAIN(TestHintText)
#include "tst_hinttext.moc"
