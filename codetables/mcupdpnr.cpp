#include "codetables/mcupdpnr.h"
#include "ui_mcupdpnr.h"

#include "app/msgwin.h"
#include "components/hinttext.h"
#include "components/lookup.h"
#include "components/qorlocalize.h"
#include "db/table.h"

#include <QPushButton>

TMdiCUpdPNro::TMdiCUpdPNro(AppContext& context, QWidget* parent)
    : TMdiCEditWindow(context, parent), ui(std::make_unique<Ui::MdiCUpdPNro>())
{
    auto* form = new QWidget;
    ui->setupUi(form);
    setupEditWindow(form, ui->EdtNumero, ui->EdtNimi, QStringLiteral("POSTINRO"), QSize(433, 150));
    setHint(BBtnHaku(), QStringLiteral("|Tietueen haku."));

    TLookUpDlg* lookup = LookUpHaku();
    lookup->SetLookupDisplay(QStringLiteral("PostiNo;PostiToimiPaikka"));
    lookup->SetLookupField(QStringLiteral("PostiNo"));
    lookup->SetFormCaption(QStringLiteral("Postinumeron valinta"));
    lookup->SetEnableHaku(true);
    lookup->SetHeaders({QStringLiteral("Numero"), QStringLiteral("Nimi")});
    lookup->SetRGNameList({QStringLiteral("&Numero"), QStringLiteral("&Toimipaikka")});
    lookup->SetIndexList({QStringLiteral("PostiNo"), QStringLiteral("PostiToimiPaikka")});
    lookup->SetKeyIndex(1);

    FormCreate();
}

TMdiCUpdPNro::~TMdiCUpdPNro() = default;

QLineEdit* TMdiCUpdPNro::EdtNumero() const
{
    return ui->EdtNumero;
}

QLineEdit* TMdiCUpdPNro::EdtNimi() const
{
    return ui->EdtNimi;
}

QString TMdiCUpdPNro::KeyIndex() const
{
    return QStringLiteral("PostiNo");
}

void TMdiCUpdPNro::FindRec(const QString& number)
{
    Haku(number, KeyIndex());
}

void TMdiCUpdPNro::clearFields()
{
    ui->EdtNimi->clear();
    ui->EdtNimi->setEnabled(true);
}

// The postal code table is read and written by position: number first, post office second.
void TMdiCUpdPNro::showRecord(TTable& table)
{
    ui->EdtNumero->setText(table.Fields(0)->AsString());
    ui->EdtNimi->setText(table.Fields(1)->AsString());
}

void TMdiCUpdPNro::writeRecord(TTable& table, bool inserting)
{
    if (inserting)
        table.Fields(0)->SetAsString(ui->EdtNumero->text());
    table.Fields(1)->SetAsString(ui->EdtNimi->text());
}

bool TMdiCUpdPNro::confirmDelete()
{
    const QString question = QorLo()->GetText(QStringLiteral("MdiCUpdPNro.C01"),
                                              QStringLiteral("Poistetaanko postinumero|")) +
                             ui->EdtNumero->text() + QStringLiteral(" / ") + ui->EdtNimi->text() +
                             QStringLiteral(" ?");
    return ConfirmMessage(questionText(question));
}

void TMdiCUpdPNro::BBtnPoistaClick()
{
    if (ui->EdtNumero->text().isEmpty())
        return;
    // Gone already (deleted elsewhere): the screen is reset all the same.
    if (askAndDelete() && RecordLoaded())
        ClearScreen(true);
}
