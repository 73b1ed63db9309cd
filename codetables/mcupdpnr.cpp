/*
 * An edit window for postal codes in POSTINRO. Its lookup is set up by hand: it displays number
 * and post office and offers one index on each of them. FindRec loads a number through Haku,
 * always on the "PostiNo" index. The record's two fields are moved by position rather than by
 * name. The delete click is overridden so that it does nothing when there is no number.
 */
#include "codetables/mcupdpnr.h"
#include "ui_mcupdpnr.h"

#include "app/msgwin.h"
#include "components/hinttext.h"
#include "components/lookup.h"
#include "components/qorlocalize.h"
#include "db/table.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

TMdiCUpdPNro::TMdiCUpdPNro(AppContext& context, QWidget* parent)
    : TMdiCEditWindow(context, parent), ui(std::make_unique<Ui::MdiCUpdPNro>())
{
    auto* form = new QWidget;
    ui->setupUi(form);
    setupEditWindow(form, ui->EdtNumero, ui->EdtNimi, u"POSTINRO"_s, QSize(433, 150));
    setHint(BBtnHaku(), u"|Tietueen haku."_s);

    TLookUpDlg* lookup = LookUpHaku();
    lookup->SetLookupDisplay(u"PostiNo;PostiToimiPaikka"_s);
    lookup->SetLookupField(u"PostiNo"_s);
    lookup->SetFormCaption(u"Postinumeron valinta"_s);
    lookup->SetEnableHaku(true);
    lookup->SetHeaders({u"Numero"_s, u"Nimi"_s});
    lookup->SetRGNameList({u"&Numero"_s, u"&Toimipaikka"_s});
    lookup->SetIndexList({u"PostiNo"_s, u"PostiToimiPaikka"_s});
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
    // Fixed, whichever of the lookup's two indexes the user chose.
    return u"PostiNo"_s;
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
    // The number is the key: it is written only when a record is created, so a save never
    // renumbers an existing postal code.
    if (inserting)
        table.Fields(0)->SetAsString(ui->EdtNumero->text());
    table.Fields(1)->SetAsString(ui->EdtNimi->text());
}

bool TMdiCUpdPNro::confirmDelete()
{
    const QString question =
        QorLo()->GetText(u"MdiCUpdPNro.C01"_s, u"Poistetaanko postinumero|"_s) +
        ui->EdtNumero->text() + u" / "_s + ui->EdtNimi->text() + u" ?"_s;
    return ConfirmMessage(questionText(question));
}

void TMdiCUpdPNro::BBtnPoistaClick()
{
    // Without a number there is no record to delete, so no question is asked.
    if (ui->EdtNumero->text().isEmpty())
        return;
    // Gone already (deleted elsewhere): the screen is reset all the same.
    if (askAndDelete() && RecordLoaded())
        ClearScreen(true);
}
