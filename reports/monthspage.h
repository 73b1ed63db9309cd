#pragma once

#include "reports/visitreports.h"

#include <QWidget>

#include <memory>

namespace Ui {
class VisitMonthsPage;
}
class TVisitChart;

// The report window's page of visits and visitors per month beside the same months of the year
// before.
class VisitMonthsPage : public QWidget
{
    Q_OBJECT

public:
    explicit VisitMonthsPage(QWidget* parent = nullptr);
    ~VisitMonthsPage() override;

    void showMonths(const QList<visitreports::MonthRow>& rows);
    TVisitChart* chart() const;

private:
    std::unique_ptr<Ui::VisitMonthsPage> ui;
};
