#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;

// A small chart drawn with QPainter: either a grid of values shaded by size (a heat map, rows
// by columns) or bars in groups, one bar per series in each category. The values stay readable
// for tests (series(), cell()), and the same drawing goes to the screen, to an image and to a
// printer (render()).
class TVisitChart : public QWidget
{
    Q_OBJECT

public:
    struct Series
    {
        QString name;
        QColor color;
        QList<qint64> values; // one per category
    };

    explicit TVisitChart(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return m_title; }

    // A heat map: values[row][column].
    void setGrid(const QStringList& rowLabels, const QStringList& columnLabels,
                 const QList<QList<qint64>>& values);
    // Grouped bars: one value of each series per category.
    void setBars(const QStringList& categories, const QList<Series>& series);

    bool isGrid() const { return m_grid; }
    QStringList categories() const { return m_categories; }
    QList<Series> series() const { return m_series; }
    QStringList rowLabels() const { return m_rowLabels; }
    qint64 cell(int row, int column) const;

    // Draws the chart into `area` of `painter` (screen, image or printer page).
    void render(QPainter& painter, const QRectF& area) const;
    // The chart as an image of `size` pixels on white.
    QImage toImage(const QSize& size) const;

    QSize sizeHint() const override { return {640, 420}; }
    QSize minimumSizeHint() const override { return {240, 180}; }

signals:
    // Painted on the screen for the first time since the last change of data.
    void painted();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void renderGrid(QPainter& p, const QRectF& area) const;
    void renderBars(QPainter& p, const QRectF& area) const;

    QString m_title;
    bool m_grid = false;
    QStringList m_rowLabels;
    QStringList m_columnLabels;
    QList<QList<qint64>> m_values;
    QStringList m_categories;
    QList<Series> m_series;
    bool m_paintedOnce = false;
};
