/*
 * Checks TMdiChild: Return and keypad Enter click the default button unless another widget takes
 * the key, closeChild closes a window both outside and inside a QMdiArea, and the window state is
 * saved on close and restored on the next show. RecordWindow is the child used throughout and
 * counts FormActivate calls. Each test builds its own AppContext, and the state tests point
 * programDir at a temporary directory so that the state file starts empty.
 */
#include "components/mdichild.h"
#include "config/appcontext.h"
#include "config/winstate.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// A small record window: an edit, a memo, a default button and a second button.
class RecordWindow : public TMdiChild
{
public:
    // With an empty stateSection no state section is set; the state tests pass a section name.
    explicit RecordWindow(AppContext& context, const QString& stateSection = QString())
        : TMdiChild(context)
    {
        setWindowTitle(u"Tietue"_s);
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        memo = new QPlainTextEdit(this);
        haku = new QPushButton(u"&Haku"_s, this);
        poista = new QPushButton(u"&Poista"_s, this);
        layout->addWidget(edit);
        layout->addWidget(memo);
        layout->addWidget(haku);
        layout->addWidget(poista);
        setDefaultButton(haku);
        // A fixed size; windowStateSavedAndRestored expects it to be kept after a restore.
        setFixedSize(300, 260);
        if (!stateSection.isEmpty())
            setWindowStateSection(stateSection);
    }
    // Counts FormActivate calls, which closeChildInArea uses to check that activating a sub-window
    // calls it once.
    int activations = 0;
    QLineEdit* edit;
    QPlainTextEdit* memo;
    QPushButton* haku;
    QPushButton* poista;

protected:
    void FormActivate() override { ++activations; }
};

class TstMdiChild : public QObject
{
    Q_OBJECT

private slots:
    void returnClicksDefaultButton_data();
    void returnClicksDefaultButton();
    void closeChildOutsideMdi();
    void closeChildInArea();
    void windowStateSavedAndRestored_data();
    void windowStateSavedAndRestored();
    void otherResolutionIsNotRestored();
};

void TstMdiChild::returnClicksDefaultButton_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("defaultEnabled");
    QTest::addColumn<int>("hakuClicks");
    QTest::addColumn<int>("poistaClicks");
    QTest::newRow("Return in an edit") << "edit" << int(Qt::Key_Return) << true << 1 << 0;
    QTest::newRow("keypad Enter in an edit") << "edit" << int(Qt::Key_Enter) << true << 1 << 0;
    // A multi-line memo keeps Return for itself: it gets a newline and no button is clicked.
    QTest::newRow("Return in the memo makes a new line")
        << "memo" << int(Qt::Key_Return) << true << 0 << 0;
    QTest::newRow("default button disabled") << "edit" << int(Qt::Key_Return) << false << 0 << 0;
    // With a button focused, Return clicks that button, not the default one.
    QTest::newRow("focused button is clicked itself")
        << "poista" << int(Qt::Key_Return) << true << 0 << 1;
    QTest::newRow("other keys do nothing") << "edit" << int(Qt::Key_A) << true << 0 << 0;
}

void TstMdiChild::returnClicksDefaultButton()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, defaultEnabled);
    QFETCH(int, hakuClicks);
    QFETCH(int, poistaClicks);
    AppContext context;
    RecordWindow window(context);
    window.show();
    // Key events are only checked once the window is active, so focus and the key land where the
    // row expects.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.haku->setEnabled(defaultEnabled);
    QWidget* target = focus == "edit"_L1   ? static_cast<QWidget*>(window.edit)
                      : focus == "memo"_L1 ? static_cast<QWidget*>(window.memo)
                                           : static_cast<QWidget*>(window.poista);
    target->setFocus();
    QSignalSpy haku(window.haku, &QPushButton::clicked);
    QSignalSpy poista(window.poista, &QPushButton::clicked);
    // Keypad Enter is sent with KeypadModifier, as a real keypad would send it.
    QTest::keyClick(target, Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(haku.count(), hakuClicks);
    QCOMPARE(poista.count(), poistaClicks);
    if (focus == "memo"_L1)
        QCOMPARE(window.memo->toPlainText(), u"\n"_s);
}

void TstMdiChild::closeChildOutsideMdi()
{
    AppContext context;
    RecordWindow window(context);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.closeChild();
    QVERIFY(!window.isVisible());
}

void TstMdiChild::closeChildInArea()
{
    AppContext context;
    QMdiArea area;
    area.resize(900, 700);
    area.show();
    QVERIFY(QTest::qWaitForWindowActive(&area));
    auto* a = new RecordWindow(context);
    auto* b = new RecordWindow(context);
    // QPointer turns null when a sub-window is deleted, which the close checks below rely on.
    QPointer<QMdiSubWindow> subA = a->showInArea(&area);
    QPointer<QMdiSubWindow> subB = b->showInArea(&area);
    QCOMPARE(area.activeSubWindow(), subB.data());
    QVERIFY(a->activations >= 1);
    const int before = a->activations;
    area.setActiveSubWindow(subA);
    // Reactivating A calls FormActivate exactly once more.
    QCOMPARE(a->activations, before + 1);
    a->closeChild();
    QTRY_VERIFY(subA.isNull()); // the sub-window frees itself, with its window
    QVERIFY(!subB.isNull());
}

void TstMdiChild::windowStateSavedAndRestored_data()
{
    QTest::addColumn<int>("show"); // 0 normal, 1 minimized, 2 maximized
    QTest::newRow("normal") << 0;
    QTest::newRow("minimized") << 1;
    QTest::newRow("maximized") << 2;
}

void TstMdiChild::windowStateSavedAndRestored()
{
    QFETCH(int, show);
    QTemporaryDir dir;
    AppContext context;
    // A fresh directory per row, with a trailing slash, so every row starts without a saved state.
    context.settings.programDir = dir.path() + u'/';
    QMdiArea area;
    area.resize(900, 700);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    auto* first = new RecordWindow(context, u"TMdiCUpdAsi"_s);
    QPointer<QMdiSubWindow> sub = first->showInArea(&area);
    // The normal geometry is taken before minimizing or maximizing; that normal rectangle is what
    // must be stored.
    sub->move(123, 45);
    const QRect normal = sub->geometry();
    if (show == 1)
        sub->showMinimized();
    else if (show == 2)
        sub->showMaximized();
    sub->close();
    QTRY_VERIFY(sub.isNull());

    const WinState stored = WinState::read(context.winIniPath(), u"TMdiCUpdAsi"_s);
    QVERIFY(stored.hasNormalPos);
    // The stored right and bottom lie one past the last pixel, so subtracting 1 gives QRect's
    // inclusive corner. For example, left 123 with width 300 gives right 423 and QRect right 422.
    QCOMPARE(QRect(QPoint(stored.left, stored.top), QPoint(stored.right - 1, stored.bottom - 1)),
             normal);
    QVERIFY(stored.hasPixelsPerInch);

    auto* second = new RecordWindow(context, u"TMdiCUpdAsi"_s);
    QMdiSubWindow* again = second->showInArea(&area);
    QCOMPARE(again->isMinimized(), show == 1);
    QCOMPARE(again->isMaximized(), show == 2);
    // Back to normal first, so position and size are compared in the normal state.
    if (show != 0)
        again->showNormal();
    QCOMPARE(again->pos(), normal.topLeft());
    QCOMPARE(again->size(), normal.size()); // a fixed window keeps its designed size
}

void TstMdiChild::otherResolutionIsNotRestored()
{
    QTemporaryDir dir;
    AppContext context;
    context.settings.programDir = dir.path() + u'/';
    // The stored state says maximized at 300,200, yet the window must open neither maximized nor
    // at that position.
    WinState values = WinState::capture(QRect(300, 200, 100, 100), WinState::Maximized, 1, 0);
    QVERIFY(WinState::write(context.winIniPath(), u"TMdiCEMail"_s, values));
    QMdiArea area;
    area.resize(900, 700);
    area.show();
    auto* window = new RecordWindow(context, u"TMdiCEMail"_s);
    QMdiSubWindow* sub = window->showInArea(&area);
    QVERIFY(!sub->isMaximized());
    QVERIFY(sub->pos() != QPoint(300, 200));
}

QTEST_MAIN(TstMdiChild)
#include "tst_mdichild.moc"
