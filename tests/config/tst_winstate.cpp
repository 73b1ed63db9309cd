/*
 * Tests WinState and planWinRestore. WinState stores a window's bounds, show state, pixels per
 * inch and colour in a named INI section. planWinRestore turns a read WinState into what should be
 * applied to a window. init gives each test function and data row a fresh temporary directory, and
 * path() names RiWin.ini inside it. roundTrip captures and writes a state, compares the exact file
 * bytes, reads it back under a lower-case section name and plans a restore. writeKeepsOtherWindows
 * checks that writing one section keeps the others, and plan checks each field of the plan for
 * hand-written sections.
 */
#include "config/winstate.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// One restore scenario: the stored section text, the current screen PPI and whether the window is
// sizeable, followed by the plan fields expected.
struct PlanCase
{
    QByteArray section; // the keys of [TMdiCEMail] as stored
    // Defaults to 96. Rows storing PixelsPerInch=120 show that a mismatch blocks the restore,
    // while rows storing no PixelsPerInch still restore.
    int currentPpi = 96;
    bool sizeable = false;
    // Expected:
    bool restore = false;
    bool applyPosition = false;
    // Checked only when applyPosition is expected. size is likewise checked only with applySize.
    QPoint position = {};
    bool applySize = false;
    QSize size = {};
    WinState::Show show = WinState::Normal;
};

} // namespace

Q_DECLARE_METATYPE(PlanCase)

class TestWinState : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void roundTrip_data();
    void roundTrip();
    void writeKeepsOtherWindows();
    void plan_data();
    void plan();

private:
    // Rebuilt from m_dir on each call, so it always points into the directory init created last.
    QString path() const { return m_dir->filePath(u"RiWin.ini"_s); }
    // A QScopedPointer so that init can replace the directory. reset deletes the previous
    // QTemporaryDir together with its files.
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestWinState::init()
{
    // A new directory per function and per data row, so no RiWin.ini carries over from an earlier
    // case.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void TestWinState::roundTrip_data()
{
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<int>("show");
    QTest::addColumn<QByteArray>("file");
    // NormalPos is stored as left,top,right,bottom with right and bottom exclusive, so
    // QRect(10,20,300,200) becomes 10,20,310,220. ShowCmd is 1, 2 or 3 for normal, minimized or
    // maximized, and Flags is 1 only for minimized.
    QTest::newRow("normal") << QRect(10, 20, 300, 200) << int(WinState::Normal)
                            << QByteArray(
                                   "[TMdiCEMail]\nFlags=0\nShowCmd=1\nNormalPos=10,20,310,220\n"
                                   "PixelsPerInch=96\nColor=-16777201\n");
    QTest::newRow("minimized") << QRect(0, 0, 50, 40) << int(WinState::Minimized)
                               << QByteArray(
                                      "[TMdiCEMail]\nFlags=1\nShowCmd=2\nNormalPos=0,0,50,40\n"
                                      "PixelsPerInch=96\nColor=-16777201\n");
    // Negative coordinates are stored with their sign: -8 plus 100 gives 92 for both right and
    // bottom.
    QTest::newRow("maximized, negative position")
        << QRect(-8, -8, 100, 100) << int(WinState::Maximized)
        << QByteArray("[TMdiCEMail]\nFlags=0\nShowCmd=3\nNormalPos=-8,-8,92,92\n"
                      "PixelsPerInch=96\nColor=-16777201\n");
}

void TestWinState::roundTrip()
{
    QFETCH(QRect, bounds);
    QFETCH(int, show);
    QFETCH(QByteArray, file);
    // 96 PPI and the colour number are stored unchanged and checked again after reading.
    const WinState saved = WinState::capture(bounds, WinState::Show(show), 96, -16777201);
    QString error;
    // On failure write fills the error string, which QVERIFY2 then prints.
    QVERIFY2(WinState::write(path(), u"TMdiCEMail"_s, saved, &error), qPrintable(error));
    QFile f(path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Compared byte for byte: a new file gets LF line ends and the keys in this order.
    QCOMPARE(f.readAll(), file);

    // The section is looked up in lower case, so the match must ignore case.
    const WinState back = WinState::read(path(), u"tmdicemail"_s);
    QCOMPARE(back.flags, saved.flags);
    QCOMPARE(back.showCmd, saved.showCmd);
    QVERIFY(back.hasNormalPos);
    // right and bottom are exclusive, so one is subtracted to rebuild the inclusive bottom-right
    // corner of the original QRect.
    QCOMPARE(QRect(QPoint(back.left, back.top), QPoint(back.right - 1, back.bottom - 1)), bounds);
    QCOMPARE(back.pixelsPerInch, 96);
    QCOMPARE(back.color, -16777201);
    // Same PPI and a sizeable window, so position, size and show state are all restored.
    const WinRestorePlan plan = planWinRestore(back, 96, true);
    QVERIFY(plan.restore);
    QCOMPARE(plan.position, bounds.topLeft());
    QCOMPARE(plan.size, bounds.size());
    QCOMPARE(int(plan.show), show);
}

// A CRLF file with two sections, where TMdiCEMail already holds a ShowCmd key.
void TestWinState::writeKeepsOtherWindows()
{
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[TMdiCUpdAsi]\r\nFlags=0\r\nShowCmd=3\r\n[TMdiCEMail]\r\nShowCmd=1\r\n");
    }
    // 120 PPI and colour 5, with no error pointer passed.
    QVERIFY(WinState::write(path(), u"TMdiCEMail"_s,
                            WinState::capture(QRect(1, 2, 3, 4), WinState::Normal, 120, 5)));
    QFile f(path());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // ShowCmd=1 stays where it was. The other keys are appended after it using the file's CRLF
    // line ends, and QRect(1,2,3,4) becomes 1,2,4,6.
    QCOMPARE(f.readAll(),
             QByteArray("[TMdiCUpdAsi]\r\nFlags=0\r\nShowCmd=3\r\n[TMdiCEMail]\r\nShowCmd=1\r\n"
                        "Flags=0\r\nNormalPos=1,2,4,6\r\nPixelsPerInch=120\r\nColor=5\r\n"));
    // The other window's section still reads back its own ShowCmd.
    QCOMPARE(WinState::read(path(), u"TMdiCUpdAsi"_s).showCmd, 3);
}

void TestWinState::plan_data()
{
    QTest::addColumn<PlanCase>("c");
    // Bounds 10,20 to 410,320, which is a 400 by 300 window at (10,20).
    const QByteArray pos = "NormalPos=10,20,410,320\n";
    // With no stored keys nothing is restored, and show stays Normal.
    QTest::newRow("nothing stored") << PlanCase{.section = "", .show = WinState::Normal};
    // A stored PPI different from the current one blocks everything, including ShowCmd=3.
    QTest::newRow("other resolution: nothing")
        << PlanCase{.section = pos + "PixelsPerInch=120\nShowCmd=3\n", .show = WinState::Normal};
    // Without NormalPos nothing is restored, not even a stored ShowCmd.
    QTest::newRow("no bounds: nothing, not even the show state")
        << PlanCase{.section = "PixelsPerInch=96\nShowCmd=3\n", .show = WinState::Normal};
    // Three numbers instead of four count as no bounds at all, so the stored ShowCmd is dropped
    // too.
    QTest::newRow("malformed bounds count as missing")
        << PlanCase{.section = "NormalPos=10,20,410\nShowCmd=3\n", .show = WinState::Normal};
    // A window that is not sizeable gets its stored position but keeps its own size.
    QTest::newRow("fixed border: position only") << PlanCase{.section = pos + "PixelsPerInch=96\n",
                                                             .restore = true,
                                                             .applyPosition = true,
                                                             .position = {10, 20},
                                                             .show = WinState::Normal};
    QTest::newRow("sizeable: position and size") << PlanCase{.section = pos,
                                                             .sizeable = true,
                                                             .restore = true,
                                                             .applyPosition = true,
                                                             .position = {10, 20},
                                                             .applySize = true,
                                                             .size = {400, 300},
                                                             .show = WinState::Normal};
    // Unlike missing bounds, bounds present with left not below right still restore: position and
    // size are skipped, but ShowCmd=3 is applied.
    QTest::newRow("left not below right: bounds skipped, show state kept")
        << PlanCase{.section = "NormalPos=410,20,10,320\nShowCmd=3\n",
                    .sizeable = true,
                    .restore = true,
                    .show = WinState::Maximized};
    // ShowCmd 2 and 6 both mean minimized, 3 means maximized, and 7 gives Normal.
    QTest::newRow("show 2 minimized") << PlanCase{.section = pos + "ShowCmd=2\n",
                                                  .restore = true,
                                                  .applyPosition = true,
                                                  .position = {10, 20},
                                                  .show = WinState::Minimized};
    QTest::newRow("show 6 minimized") << PlanCase{.section = pos + "ShowCmd=6\n",
                                                  .restore = true,
                                                  .applyPosition = true,
                                                  .position = {10, 20},
                                                  .show = WinState::Minimized};
    QTest::newRow("show 3 maximized") << PlanCase{.section = pos + "ShowCmd=3\n",
                                                  .restore = true,
                                                  .applyPosition = true,
                                                  .position = {10, 20},
                                                  .show = WinState::Maximized};
    QTest::newRow("show 7 normal") << PlanCase{.section = pos + "ShowCmd=7\n",
                                               .restore = true,
                                               .applyPosition = true,
                                               .position = {10, 20},
                                               .show = WinState::Normal};
}

void TestWinState::plan()
{
    QFETCH(PlanCase, c);
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The section header plus the row's keys. An empty section leaves only the header.
        f.write("[TMdiCEMail]\n" + c.section);
    }
    const WinRestorePlan p =
        planWinRestore(WinState::read(path(), u"TMdiCEMail"_s), c.currentPpi, c.sizeable);
    QCOMPARE(p.restore, c.restore);
    QCOMPARE(p.applyPosition, c.applyPosition);
    // Position and size are compared only when the case expects them to be applied, since the case
    // gives no values otherwise.
    if (c.applyPosition)
        QCOMPARE(p.position, c.position);
    QCOMPARE(p.applySize, c.applySize);
    if (c.applySize)
        QCOMPARE(p.size, c.size);
    QCOMPARE(p.show, c.show);
}

QTEST_GUILESS_MAIN(TestWinState)
#include "tst_winstate.moc"
