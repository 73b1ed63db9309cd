// The buffer between the send run and the log page widget: whatever the order of appends,
// clears and drains, the page ends up showing what the run's page holds, and never takes more
// lines than it can show.
#include "mail/logpagebuffer.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestLogPageBuffer : public QObject
{
    Q_OBJECT

private slots:
    void pageEndsAsTheRunsPage_data();
    void pageEndsAsTheRunsPage();
};

namespace {

constexpr int kLimit = 8;

// A page that keeps its last kLimit lines, as the widget does with its block limit; answers how
// many it pushed out.
int keepLast(QStringList& page)
{
    int out = 0;
    for (; page.size() > kLimit; ++out)
        page.removeFirst();
    return out;
}

} // namespace

void TestLogPageBuffer::pageEndsAsTheRunsPage_data()
{
    // Steps: "aN" appends N new lines, "c" empties the page, "tN" hands a batch of at most N
    // lines to the page. Whatever is left is drained at the end.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("handedOut"); // lines the page was given in all
    QTest::addColumn<int>("pushedOut"); // lines the page had to push out itself

    QTest::newRow("a few lines, one batch") << u"a3 t10"_s << 3 << 0;
    QTest::newRow("a few lines, small batches") << u"a5 t2 t2 t2"_s << 5 << 0;
    QTest::newRow("more than the page between two drains") << u"a50"_s << kLimit << 0;
    QTest::newRow("page full, then more") << u"a8 t8 a3"_s << 11 << 3;
    // The waiting lines alone fill the page: it is emptied instead of pushing out line by line.
    QTest::newRow("page full, then overflowing") << u"a6 t6 a20"_s << 6 + kLimit << 0;
    QTest::newRow("emptied while lines wait") << u"a5 c a2"_s << 2 << 0;
    QTest::newRow("emptied after a drain") << u"a5 t5 c"_s << 5 << 0;
    QTest::newRow("emptied, nothing after") << u"a5 t3 c t9"_s << 3 << 0;
    QTest::newRow("overflowing during a partial drain") << u"a12 t3 a9 t4"_s << 3 + kLimit << 0;
}

void TestLogPageBuffer::pageEndsAsTheRunsPage()
{
    QFETCH(QString, steps);
    QFETCH(int, handedOut);
    QFETCH(int, pushedOut);

    LogPageBuffer buffer(kLimit);
    QStringList runPage; // what the run's page holds
    QStringList widget;  // what the widget shows
    int next = 0;
    int given = 0;
    int pushed = 0;
    auto drain = [&](qsizetype max) {
        LogPageBuffer::Batch batch = buffer.take(max);
        QVERIFY(batch.lines.size() <= max);
        if (batch.clearFirst)
            widget.clear();
        given += int(batch.lines.size());
        widget += batch.lines;
        pushed += keepLast(widget);
    };
    for (const QString& step : steps.split(u' ')) {
        const int n = step.mid(1).toInt();
        if (step.startsWith(u'a')) {
            for (int i = 0; i < n; ++i) {
                const QString line = u"rivi %1"_s.arg(next++);
                runPage.append(line);
                keepLast(runPage);
                buffer.append(line);
            }
        } else if (step == u"c"_s) {
            runPage.clear();
            buffer.clear();
        } else {
            drain(n);
        }
    }
    while (!buffer.isEmpty())
        drain(3);
    QCOMPARE(widget, runPage);
    QCOMPARE(given, handedOut);
    QCOMPARE(pushed, pushedOut);
    QCOMPARE(buffer.pendingLines(), 0);
}

QTEST_GUILESS_MAIN(TestLogPageBuffer)
#include "tst_logpagebuffer.moc"
