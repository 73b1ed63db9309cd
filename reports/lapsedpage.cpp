/*
 * Sets up the "Lopettaneet" page's six-column grid, reads the rule from the two number edits, and
 * fills the grid with one line per lapsed customer.
 */
#include "reports/lapsedpage.h"
#include "ui_lapsedpage.h"

#include <QHeaderView>

using namespace Qt::StringLiterals;

LapsedPage::LapsedPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::LapsedPage>())
{
    ui->setupUi(this);
    ui->GrdLopettaneet->setColumnCount(6);
    // The headers come from the first row lapsedTable gives for an empty list. This keeps the
    // column titles the same as the rows and the CSV export.
    ui->GrdLopettaneet->setHorizontalHeaderLabels(visitreports::lapsedTable({}).first());
    ui->GrdLopettaneet->horizontalHeader()->setStretchLastSection(true);
    ui->GrdLopettaneet->verticalHeader()->hide();
}

LapsedPage::~LapsedPage() = default;

QTableWidget* LapsedPage::GrdLopettaneet() const
{
    return ui->GrdLopettaneet;
}

QPushButton* LapsedPage::BBtnLuoLista() const
{
    return ui->BBtnLuoLista;
}

QPushButton* LapsedPage::BBtnVieCsv() const
{
    return ui->BBtnVieCsv;
}

visitreports::LapsedRule LapsedPage::rule() const
{
    return {.minVisits = ui->NEdtKaynnit->value(), .weeks = ui->NEdtViikot->value()};
}

void LapsedPage::showRows(const QList<visitreports::LapsedRow>& rows)
{
    const QList<QStringList> table = visitreports::lapsedTable(rows);
    // The table's first row is its header, so the grid gets one row fewer. Table row r goes to
    // grid row r-1, which keeps grid rows in the same order as the rows passed in.
    ui->GrdLopettaneet->setRowCount(int(table.size() - 1));
    for (qsizetype r = 1; r < table.size(); ++r) {
        for (qsizetype c = 0; c < table[r].size(); ++c)
            ui->GrdLopettaneet->setItem(int(r - 1), int(c), new QTableWidgetItem(table[r][c]));
    }
    ui->GrdLopettaneet->resizeColumnsToContents();
    // The count is taken from the rows themselves, not from the table, which also holds the
    // header.
    ui->LblLkm->setText(u"%1 asiakasta"_s.arg(rows.size()));
}
