/*
 * An edit window for the customer groups in ASIRYHMA. The base window's setup binds the code and
 * description edits to the table. The hooks below copy the two fields Koodi and Selite between the
 * form and the current record.
 */
#include "codetables/mcasrnim.h"
#include "ui_mcasrnim.h"

#include "app/msgwin.h"
#include "components/qorlocalize.h"
#include "db/table.h"

using namespace Qt::StringLiterals;

TMdiCUpdAsiRyNimi::TMdiCUpdAsiRyNimi(AppContext& context, QWidget* parent)
    : TMdiCEditWindow(context, parent), ui(std::make_unique<Ui::MdiCUpdAsiRyNimi>())
{
    auto* form = new QWidget;
    ui->setupUi(form);
    setupEditWindow(form, ui->EdtKoodi, ui->EdtSelite, u"ASIRYHMA"_s, QSize(427, 154));

    setupKeyLookup(u"Koodi"_s, u"Selite"_s, u"Asiakasryhmän nimi"_s);

    FormCreate();
}

TMdiCUpdAsiRyNimi::~TMdiCUpdAsiRyNimi() = default;

QLineEdit* TMdiCUpdAsiRyNimi::EdtKoodi() const
{
    return ui->EdtKoodi;
}

QLineEdit* TMdiCUpdAsiRyNimi::EdtSelite() const
{
    return ui->EdtSelite;
}

void TMdiCUpdAsiRyNimi::clearFields()
{
    // Only the description is cleared by this hook; it does not touch the code edit.
    ui->EdtSelite->clear();
}

void TMdiCUpdAsiRyNimi::showRecord(TTable& table)
{
    ui->EdtKoodi->setText(table.FieldByName(u"Koodi"_s)->AsString());
    ui->EdtSelite->setText(table.FieldByName(u"Selite"_s)->AsString());
}

void TMdiCUpdAsiRyNimi::writeRecord(TTable& table, bool inserting)
{
    Q_UNUSED(inserting)
    table.FieldByName(u"Koodi"_s)->SetAsString(ui->EdtKoodi->text());
    table.FieldByName(u"Selite"_s)->SetAsString(ui->EdtSelite->text());
}

bool TMdiCUpdAsiRyNimi::confirmDelete()
{
    // For example, code "12" with description "Retail" gives the localised question followed by
    // "12 / Retail?".
    const QString question =
        QorLo()->GetText(u"MdiCUpdAsiRyNimi.C01"_s, u"Poistetaanko asiakasryhmä|"_s) +
        ui->EdtKoodi->text() + u" / "_s + ui->EdtSelite->text() + u"?"_s;
    return ConfirmMessage(questionText(question));
}
