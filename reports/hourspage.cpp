/*
 * Fills the hours page from a visit heat map. It builds 24 two-digit hour labels and one row of
 * counts per hour, and hands them to the chart with the weekday names. It then writes a line
 * naming the busiest hour and day, or a line saying there were no visits.
 */
#include "reports/hourspage.h"
#include "ui_hourspage.h"

#include "reports/visitchart.h"

using namespace Qt::StringLiterals;

namespace {

// The summary line looks up map.busiestDay in this list. The chart's column names come from
// visitreports::weekdayNames() instead.
const QStringList kWeekdays{u"maanantai"_s, u"tiistai"_s,  u"keskiviikko"_s, u"torstai"_s,
                            u"perjantai"_s, u"lauantai"_s, u"sunnuntai"_s};

} // namespace

VisitHoursPage::VisitHoursPage(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::VisitHoursPage>())
{
    ui->setupUi(this);
    ui->ChartTunnit->setTitle(u"Käynnit tunneittain ja viikonpäivittäin"_s);
}

VisitHoursPage::~VisitHoursPage() = default;

TVisitChart* VisitHoursPage::chart() const
{
    return ui->ChartTunnit;
}

void VisitHoursPage::showMap(const visitreports::HeatMap& map)
{
    QStringList hours;
    QList<QList<qint64>> values;
    for (int h = 0; h < 24; ++h) {
        // Each hour is padded to two digits with a zero, so 7 becomes "07".
        hours << u"%1"_s.arg(h, 2, 10, QChar(u'0'));
        QList<qint64> row;
        for (const qint64 v : map.cells[size_t(h)])
            row << v;
        values << row;
    }
    ui->ChartTunnit->setGrid(hours, visitreports::weekdayNames(), values);
    // A negative busiestHour means the range had no visits. The chart has already been given its
    // grid, so only the label changes.
    if (map.busiestHour < 0) {
        ui->LblVilkkain->setText(u"Ei käyntejä valitulla ajalla."_s);
        return;
    }
    // The end hour wraps with % 24, so a busiest hour of 23 reads "23–00". The count reads cells
    // by hour first and day second, the same order as the grid rows above.
    ui->LblVilkkain->setText(u"Vilkkain tunti: %1 klo %2–%3, %4 käyntiä (yhteensä %5)."_s
                                 .arg(kWeekdays.at(map.busiestDay))
                                 .arg(map.busiestHour, 2, 10, QChar(u'0'))
                                 .arg((map.busiestHour + 1) % 24, 2, 10, QChar(u'0'))
                                 .arg(map.cells[size_t(map.busiestHour)][size_t(map.busiestDay)])
                                 .arg(map.total()));
}
