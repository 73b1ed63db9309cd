#pragma once

#include "components/mdichild.h"
#include "reports/visitreports.h"

#include <QDate>

#include <functional>
#include <memory>

namespace Ui {
class MdiCKayntiRaportit;
}
class QPrinter;
class TVisitChart;

// "Käyntiraportit": visits by hour and weekday, visits and visitors per month beside the year
// before, and the customers who have stopped coming, over a date range with optional group and
// place, each on a page of its own (reports/hourspage, monthspage, lapsedpage) that shows what
// this window hands it. Only the page on show is counted, when it is first shown after a change of
// the range, so the window opens with one query over the summaries. The reports themselves are
// visitreports; this window turns its fields into a filter and shows what comes back.
class TMdiCKayntiRaportit : public TMdiChild
{
    Q_OBJECT

public:
    explicit TMdiCKayntiRaportit(AppContext& context, QWidget* parent = nullptr);
    ~TMdiCKayntiRaportit() override;

    void BBtnPaivitaClick();
    void PgcRaportitChange();
    void BBtnLuoListaClick();
    void BBtnVieCsvClick();
    void BBtnTallennaKuvaClick();
    void BBtnTulostaClick();
    void GrdLopettaneetDblClick();

    // The report on show drawn onto `printer`, one page.
    void printTo(QPrinter& printer);

    TVisitChart* heatMapChart() const;
    TVisitChart* monthsChart() const;
    const QList<visitreports::LapsedRow>& lapsedRows() const { return m_lapsed; }

    // Test hooks: the day the default range ends on; a list name instead of asking; a file
    // path instead of the file dialog (empty: cancelled); whether to print on the printer the
    // dialog would set up; the customer window to open on a double click.
    static std::function<QDate()> todaySource;
    std::function<QString()> onAskListName;
    std::function<QString(bool image)> onChooseFile;
    std::function<bool(QPrinter*)> onPrintDialog;
    std::function<void(const QString& customer)> onOpenCustomer;

private:
    enum Page
    {
        PageHeatMap,
        PageMonths,
        PageLapsed
    };
    visitreports::Filter filter() const;
    void loadCodes();
    void showPage(int page);
    void showHeatMap();
    void showMonths();
    void showLapsed();
    TVisitChart* currentChart() const;
    void turnPage(int step);

    std::unique_ptr<Ui::MdiCKayntiRaportit> ui;
    bool m_stale[3] = {true, true, true};
    QList<visitreports::LapsedRow> m_lapsed;
};
