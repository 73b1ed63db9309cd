/*
 * Fills the months chart from month rows, one category per month and one bar in each of three
 * series: visits, visitors and the same month of the year before.
 */
#include "reports/monthspage.h"
#include "ui_monthspage.h"

#include "reports/visitchart.h"

using namespace Qt::StringLiterals;

VisitMonthsPage::VisitMonthsPage(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::VisitMonthsPage>())
{
    ui->setupUi(this);
    ui->ChartKuukaudet->setTitle(u"Käynnit ja kävijät kuukausittain"_s);
}

VisitMonthsPage::~VisitMonthsPage() = default;

TVisitChart* VisitMonthsPage::chart() const
{
    return ui->ChartKuukaudet;
}

void VisitMonthsPage::showMonths(const QList<visitreports::MonthRow>& rows)
{
    QStringList months;
    TVisitChart::Series visits{u"Käynnit"_s, QColor(0x2b, 0x6c, 0xb0), {}};
    TVisitChart::Series visitors{u"Kävijät"_s, QColor(0x3a, 0xa0, 0x5a), {}};
    TVisitChart::Series before{u"Edellinen vuosi"_s, QColor(0xa0, 0xa0, 0xa0), {}};
    for (const visitreports::MonthRow& r : rows) {
        // The short label keeps the axis narrow: a row for March 2024 shows as "3/24".
        months << r.month.toString(u"M/yy"_s);
        visits.values << r.visits;
        visitors.values << r.visitors;
        before.values << r.previousYear;
    }
    // setBars replaces whatever the chart held before, so each call redraws from these rows alone.
    ui->ChartKuukaudet->setBars(months, {visits, visitors, before});
}
