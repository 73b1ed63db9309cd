#include "codetables/mcasrnim.h"
#include "ui_mcasrnim.h"

#include "app/msgwin.h"
#include "components/qorlocalize.h"
#include "db/table.h"

TMdiCUpdAsiRyNimi::TMdiCUpdAsiRyNimi(AppContext& context, QWidget* parent)
    : TMdiCEditWindow(context, parent), ui(std::make_unique<Ui::MdiCUpdAsiRyNimi>())
{
    auto* form = new QWidget;
    ui->setupUi(form);
    setupEditWindow(form, ui->EdtKoodi, ui->EdtSelite, QStringLiteral("ASIRYHMA"), QSize(427, 154));

    setupKeyLookup(QStringLiteral("Koodi"), QStringLiteral("Selite"),
                   QStringLiteral("Asiakasryhmän nimi"));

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
    ui->EdtSelite->clear();
}

void TMdiCUpdAsiRyNimi::showRecord(TTable& table)
{
    ui->EdtKoodi->setText(table.FieldByName(QStringLiteral("Koodi"))->AsString());
    ui->EdtSelite->setText(table.FieldByName(QStringLiteral("Selite"))->AsString());
}

void TMdiCUpdAsiRyNimi::writeRecord(TTable& table, bool inserting)
{
    Q_UNUSED(inserting)
    table.FieldByName(QStringLiteral("Koodi"))->SetAsString(ui->EdtKoodi->text());
    table.FieldByName(QStringLiteral("Selite"))->SetAsString(ui->EdtSelite->text());
}

bool TMdiCUpdAsiRyNimi::confirmDelete()
{
    const QString question = QorLo()->GetText(QStringLiteral("MdiCUpdAsiRyNimi.C01"),
                                              QStringLiteral("Poistetaanko asiakasryhmä|")) +
                             ui->EdtKoodi->text() + QStringLiteral(" / ") + ui->EdtSelite->text() +
                             QStringLiteral("?");
    return ConfirmMessage(questionText(question));
}
