/*
 * VisitsPage shows the cells from LoadVisitRows in a QTableWidget whose headers are hidden. Row 0
 * holds the translated titles, drawn in button colours. attach sets the fixed layout once.
 * LoadKaynnit clears, refills and widens the columns on every call, taking the database, settings,
 * customer number and texts from the host.
 */
#include "customers/visitspage.h"
#include "ui_visitspage.h"

#include "components/wdef.h"
#include "config/appcontext.h"
#include "customers/pagehost.h"
#include "customers/visits.h"

#include <QHeaderView>

using namespace Qt::StringLiterals;

namespace {

struct VisitColumn
{
    QString key;
    QString title;
    int width;
};

const QList<VisitColumn>& visitColumns()
{
    // Per column: the text key for pageText, a fallback title and the designed width in pixels.
    // The order matches the nine cells of LoadVisitRows.
    static const QList<VisitColumn> cols = {
        {u"MdiCUpdAsi.C10"_s, u"Kortti"_s, 74},  {u"MdiCUpdAsi.C11"_s, u"AsNo"_s, 74},
        {u"MdiCUpdAsi.C12"_s, u"Päivä"_s, 64},   {u"MdiCUpdAsi.C13"_s, u"Aika"_s, 60},
        {u"MdiCUpdAsi.C14"_s, u"Node"_s, 35},    {u"MdiCUpdAsi.C15"_s, u"Paikka"_s, 140},
        {u"MdiCUpdAsi.C16"_s, u"Kpl"_s, 35},     {u"MdiCUpdAsi.C17"_s, u"AsHinta"_s, 100},
        {u"MdiCUpdAsi.C18"_s, u"YrHinta"_s, 100}};
    return cols;
}

} // namespace

VisitsPage::VisitsPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::VisitsPage>())
{
    ui->setupUi(this);
}

VisitsPage::~VisitsPage() = default;

void VisitsPage::attach(CustomerPageHost& host)
{
    m_host = &host;
    QTableWidget* sg = ui->SGKaynnit;
    sg->setColumnCount(int(visitColumns().size()));
    // Both headers are hidden; row 0 serves as the title row.
    sg->horizontalHeader()->hide();
    sg->verticalHeader()->hide();
    sg->verticalHeader()->setDefaultSectionSize(16);
    sg->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One row, so the title row exists before the first load.
    sg->setRowCount(1);
    for (int c = 0; c < sg->columnCount(); ++c)
        sg->setColumnWidth(c, visitColumns().at(c).width);
}

QTableWidget* VisitsPage::SGKaynnit() const
{
    return ui->SGKaynnit;
}

void VisitsPage::LoadKaynnit()
{
    QTableWidget* sg = ui->SGKaynnit;
    // Nothing of an earlier fill stays when reading fails.
    sg->clearContents();
    sg->setRowCount(1);
    AppContext& context = m_host->pageContext();
    const QList<QStringList> rows =
        LoadVisitRows(*context.db, PadAsNo(m_host->customerNumberText()), context.settings);
    // One row more than the visits for the titles; visit r goes into row r + 1.
    sg->setRowCount(int(rows.size()) + 1);
    const QList<VisitColumn>& columns = visitColumns();
    for (int c = 0; c < columns.size(); ++c) {
        auto* title = new QTableWidgetItem(m_host->pageText(columns[c].key, columns[c].title));
        title->setBackground(sg->palette().button());
        title->setForeground(sg->palette().buttonText());
        sg->setItem(0, c, title);
    }
    for (int r = 0; r < rows.size(); ++r) {
        // A row with fewer cells than columns leaves the rest empty.
        for (int c = 0; c < columns.size() && c < rows[r].size(); ++c) {
            auto* item = new QTableWidgetItem(rows[r][c]);
            // Columns 6 and up (count and the two prices) are right-aligned so the figures line
            // up.
            if (c >= 6)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            sg->setItem(r + 1, c, item);
        }
    }
    // The designed widths, wider where this font needs it so that no cell is cut.
    const QFontMetrics fm = sg->fontMetrics();
    for (int c = 0; c < columns.size(); ++c) {
        int width = columns[c].width;
        for (int r = 0; r < sg->rowCount(); ++r) {
            if (const QTableWidgetItem* item = sg->item(r, c))
                width = qMax(width, fm.horizontalAdvance(item->text()) + 10);
        }
        sg->setColumnWidth(c, width);
    }
}
