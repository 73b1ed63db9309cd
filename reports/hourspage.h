#pragma once

#include "reports/visitreports.h"

#include <QWidget>

#include <memory>

namespace Ui {
class VisitHoursPage;
}
class TVisitChart;

// The report window's page of visits by hour of day and weekday, the busiest hour named above
// the chart.
class VisitHoursPage : public QWidget
{
    Q_OBJECT

public:
    explicit VisitHoursPage(QWidget* parent = nullptr);
    ~VisitHoursPage() override;

    void showMap(const visitreports::HeatMap& map);
    TVisitChart* chart() const;

private:
    std::unique_ptr<Ui::VisitHoursPage> ui;
};
