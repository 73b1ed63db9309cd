/*
 * Draws either a heat map grid or grouped bars with QPainter, keeping the data so tests can read
 * it back. setGrid and setBars each clear the other mode's data and reset the painted flag. The
 * screen, toImage and printing all go through render, which draws the title and hands the rest of
 * the area to renderGrid or renderBars. The painted signal fires once per data change, on the
 * first screen paint after it.
 */
#include "reports/visitchart.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

using namespace Qt::StringLiterals;

TVisitChart::TVisitChart(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills the whole rect with the base colour, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TVisitChart::setTitle(const QString& title)
{
    m_title = title;
    update();
}

void TVisitChart::setGrid(const QStringList& rowLabels, const QStringList& columnLabels,
                          const QList<QList<qint64>>& values)
{
    m_grid = true;
    m_rowLabels = rowLabels;
    m_columnLabels = columnLabels;
    m_values = values;
    m_categories.clear();
    m_series.clear();
    // Cleared so that the next screen paint emits painted again.
    m_paintedOnce = false;
    update();
}

void TVisitChart::setBars(const QStringList& categories, const QList<Series>& series)
{
    m_grid = false;
    m_categories = categories;
    m_series = series;
    m_rowLabels.clear();
    m_columnLabels.clear();
    m_values.clear();
    m_paintedOnce = false;
    update();
}

qint64 TVisitChart::cell(int row, int column) const
{
    // Out-of-range cells read as 0, so a ragged values list draws its missing cells as empty.
    if (row < 0 || row >= m_values.size() || column < 0 || column >= m_values[row].size())
        return 0;
    return m_values[row][column];
}

void TVisitChart::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    p.setPen(palette().text().color());
    render(p, QRectF(rect()));
    // Only the first paint after setGrid or setBars emits; later repaints from resizing or
    // exposure stay silent.
    if (!m_paintedOnce) {
        m_paintedOnce = true;
        emit painted();
    }
}

QImage TVisitChart::toImage(const QSize& size) const
{
    // No alpha channel, and a white ground with black ink whatever the widget's palette.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    render(p, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

void TVisitChart::render(QPainter& p, const QRectF& area) const
{
    p.save();
    const QFont normal = p.font();
    const QFontMetricsF fm(normal, p.device());
    // An 8 px margin on each side. A title takes a box 1.4 line heights tall, and the body moves
    // down by 1.6, leaving a small gap.
    QRectF body = area.adjusted(8, 8, -8, -8);
    if (!m_title.isEmpty()) {
        QFont bold = normal;
        bold.setBold(true);
        p.setFont(bold);
        p.drawText(QRectF(body.left(), body.top(), body.width(), fm.height() * 1.4),
                   Qt::AlignLeft | Qt::AlignVCenter, m_title);
        p.setFont(normal);
        body.setTop(body.top() + fm.height() * 1.6);
    }
    if (m_grid)
        renderGrid(p, body);
    else
        renderBars(p, body);
    p.restore();
}

namespace {

// White to deep blue by the share of the largest value.
QColor shade(double share)
{
    // Share 0 gives white (1, 1, 1), and share 1 gives (0.15, 0.4, 0.9); values outside 0..1 are
    // clamped first.
    const double s = std::clamp(share, 0.0, 1.0);
    return QColor::fromRgbF(float(1.0 - 0.85 * s), float(1.0 - 0.6 * s), float(1.0 - 0.1 * s));
}

} // namespace

void TVisitChart::renderGrid(QPainter& p, const QRectF& area) const
{
    const QFontMetricsF fm(p.font(), p.device());
    const QColor ink = p.pen().color();
    qreal labelWidth = 0;
    for (const QString& l : m_rowLabels)
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(l));
    // The widest row label plus 8 px; labels are right-aligned with a 4 px gap before the cells.
    labelWidth += 8;
    const qreal headHeight = fm.height() + 4;
    const qsizetype columns = m_columnLabels.size();
    const qsizetype rows = m_rowLabels.size();
    // With no rows or columns only the title shows, and the cell sizes below never divide by zero.
    if (columns == 0 || rows == 0)
        return;
    const qreal cw = (area.width() - labelWidth) / qreal(columns);
    const qreal ch = (area.height() - headHeight) / qreal(rows);
    // Shades are relative to the largest cell: with top 200, a cell of 50 has share 0.25.
    qint64 top = 0;
    for (const QList<qint64>& r : m_values) {
        for (const qint64 v : r)
            top = std::max(top, v);
    }
    for (qsizetype c = 0; c < columns; ++c)
        p.drawText(QRectF(area.left() + labelWidth + qreal(c) * cw, area.top(), cw, headHeight),
                   Qt::AlignCenter, m_columnLabels[c]);
    // Numbers appear only if cells are tall enough for a line and wide enough for five digits.
    const bool numbers = ch >= fm.height() && cw >= fm.horizontalAdvance(u"00000"_s);
    for (qsizetype r = 0; r < rows; ++r) {
        const qreal y = area.top() + headHeight + qreal(r) * ch;
        p.setPen(ink);
        p.drawText(QRectF(area.left(), y, labelWidth - 4, ch), Qt::AlignRight | Qt::AlignVCenter,
                   m_rowLabels[r]);
        for (qsizetype c = 0; c < columns; ++c) {
            const qint64 v = cell(int(r), int(c));
            const QRectF box(area.left() + labelWidth + qreal(c) * cw, y, cw, ch);
            const double share = top > 0 ? double(v) / double(top) : 0.0;
            // The half-pixel inset leaves a thin line between neighbouring cells.
            p.fillRect(box.adjusted(0.5, 0.5, -0.5, -0.5), shade(share));
            if (numbers && v > 0) {
                // Above share 0.6 the fill is dark enough that white text reads better than the
                // ink.
                p.setPen(share > 0.6 ? QColor(Qt::white) : ink);
                p.drawText(box, Qt::AlignCenter, QString::number(v));
            }
        }
    }
}

void TVisitChart::renderBars(QPainter& p, const QRectF& area) const
{
    const QFontMetricsF fm(p.font(), p.device());
    const QColor ink = p.pen().color();
    qint64 top = 0;
    for (const Series& s : m_series) {
        for (const qint64 v : s.values)
            top = std::max(top, v);
    }
    // The legend above the plot.
    qreal x = area.left();
    for (const Series& s : m_series) {
        p.fillRect(QRectF(x, area.top() + 3, 12, fm.height() - 6), s.color);
        p.setPen(ink);
        p.drawText(QPointF(x + 16, area.top() + fm.ascent()), s.name);
        // Each legend entry is a 12 px swatch, the name 16 px from its start, then 20 px before
        // the next.
        x += 16 + fm.horizontalAdvance(s.name) + 20;
    }
    // The top value is formatted with Finnish digit grouping, and its width sets the axis label
    // column.
    const QString topText = QLocale(QLocale::Finnish).toString(top);
    const qreal axisWidth = fm.horizontalAdvance(topText) + 8;
    // The plot starts one line plus 6 px below the legend and leaves a line at the bottom for
    // category labels.
    const QRectF plot(area.left() + axisWidth, area.top() + fm.height() + 6,
                      area.width() - axisWidth, area.height() - 2 * fm.height() - 10);
    p.setPen(ink);
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    p.drawText(QRectF(area.left(), plot.top() - fm.height() / 2, axisWidth - 4, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, topText);
    p.drawText(QRectF(area.left(), plot.bottom() - fm.height() / 2, axisWidth - 4, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, u"0"_s);
    const qsizetype n = m_categories.size();
    // With nothing to plot, the axes and their 0 and top labels still show.
    if (n == 0 || m_series.isEmpty())
        return;
    const qreal slot = plot.width() / qreal(n);
    // Series share 80% of each slot, with 10% margin each side: a plot 600 px wide with 12
    // categories and 3 series gives slots of 50, bars of about 13.3, and the first bar 5 px in.
    const qreal bar = slot * 0.8 / qreal(m_series.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qreal x0 = plot.left() + qreal(i) * slot + slot * 0.1;
        for (qsizetype s = 0; s < m_series.size(); ++s) {
            // A series shorter than the categories draws 0 for the rest.
            const qint64 v = i < m_series[s].values.size() ? m_series[s].values[i] : 0;
            // The tallest value fills the plot height; if every value is 0, all bars are flat.
            const qreal h = top > 0 ? plot.height() * double(v) / double(top) : 0;
            // One pixel less than the bar width leaves a gap between neighbouring bars.
            p.fillRect(QRectF(x0 + qreal(s) * bar, plot.bottom() - h, bar - 1, h),
                       m_series[s].color);
        }
        p.setPen(ink);
        p.drawText(QRectF(plot.left() + qreal(i) * slot, plot.bottom() + 2, slot, fm.height()),
                   Qt::AlignCenter, m_categories[i]);
    }
}
