/*
 * An edit window for the contents of one customer class in LUOKAT02, keyed by the pair (class
 * code, code). A TDBKoodisto over LUOKAT01 fills the class list in FormCreate. The chosen position
 * maps back to a class code through CodeAt. keyValues, the lookup's key range and an inserted
 * record's Luokka01 all take their class from that selection. Choosing another class clears the
 * screen, so a record of the previous class is not left on show.
 */
#include "codetables/mcaslu02.h"
#include "ui_mcaslu02.h"

#include "app/msgwin.h"
#include "components/dbkoodi.h"
#include "components/errorreport.h"
#include "components/hinttext.h"
#include "components/lookup.h"
#include "components/qorlocalize.h"
#include "config/appcontext.h"
#include "db/table.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalBlocker>

using namespace Qt::StringLiterals;

TMdiCUpdLuokka02::TMdiCUpdLuokka02(AppContext& context, QWidget* parent)
    : TMdiCEditWindow(context, parent), ui(std::make_unique<Ui::MdiCUpdLuokka02>()),
      m_tblLuokka01(new TTable(this)), m_dbKodLuokka01(new TDBKoodisto(this))
{
    auto* form = new QWidget;
    ui->setupUi(form);
    setupEditWindow(form, ui->EdtKoodi, ui->EdtSelite, u"LUOKAT02"_s, QSize(447, 198));
    setHint(BBtnPoista(), u"|Poista luokkien sisältö."_s);

    m_tblLuokka01->setObjectName(u"TblLuokka01"_s);
    m_dbKodLuokka01->setObjectName(u"DBKodLuokka01"_s);
    m_dbKodLuokka01->SetDatabase(context.db);
    m_dbKodLuokka01->SetTableName(u"LUOKAT01"_s);
    m_dbKodLuokka01->SetIndexFieldNames(u"Koodi"_s);
    m_dbKodLuokka01->SetTblHaku(m_tblLuokka01);
    m_dbKodLuokka01->SetFldCount(2);

    // The contents of one classification: searched within it, without typed search.
    setupKeyLookup(u"Koodi"_s, u"Selite"_s, u"Ryhmänimet"_s);
    // The lookup is ranged on Luokka01 over the index Luokka01;Koodi, and typed search is turned
    // off; the range value itself is set on each search click.
    TLookUpDlg* lookup = LookUpHaku();
    lookup->SetEnableHaku(false);
    lookup->SetIndexList({u"Luokka01;Koodi"_s});
    lookup->SetKeyRangeFldList({u"Luokka01"_s});

    // A change of the chosen class ends in CmbBoxLuokka01Change, which clears the screen.
    connect(ui->CmbBoxLuokka01, &QComboBox::currentIndexChanged, this,
            guard(this, &TMdiCUpdLuokka02::CmbBoxLuokka01Change));

    FormCreate();
}

TMdiCUpdLuokka02::~TMdiCUpdLuokka02() = default;

QComboBox* TMdiCUpdLuokka02::CmbBoxLuokka01() const
{
    return ui->CmbBoxLuokka01;
}

QLineEdit* TMdiCUpdLuokka02::EdtKoodi() const
{
    return ui->EdtKoodi;
}

QLineEdit* TMdiCUpdLuokka02::EdtSelite() const
{
    return ui->EdtSelite;
}

void TMdiCUpdLuokka02::FormCreate()
{
    TMdiCEditWindow::FormCreate();
    m_tblLuokka01->SetDatabase(context().db);
    m_tblLuokka01->SetTableName(u"LUOKAT01"_s);
    m_tblLuokka01->SetIndexFieldNames(u"Koodi"_s);
    // When Execute fails, the list is left as it was.
    if (m_dbKodLuokka01->Execute()) {
        // Without the blocker, the clear, the refill and the first selection would each signal
        // currentIndexChanged and clear the screen while the window is still being set up.
        const QSignalBlocker block(ui->CmbBoxLuokka01);
        ui->CmbBoxLuokka01->clear();
        ui->CmbBoxLuokka01->addItems(m_dbKodLuokka01->RetVal1List());
        // With no classes the list has no current item, and selectedClass then gives "".
        if (ui->CmbBoxLuokka01->count() > 0)
            ui->CmbBoxLuokka01->setCurrentIndex(0);
    }
}

void TMdiCUpdLuokka02::FormClose()
{
    TMdiCEditWindow::FormClose();
    m_tblLuokka01->Close();
}

QString TMdiCUpdLuokka02::Luokka01Kod(int index) const
{
    return m_dbKodLuokka01->CodeAt(index);
}

QString TMdiCUpdLuokka02::selectedClass() const
{
    // With nothing chosen, currentIndex is -1, which is outside the list, so the class is "".
    return Luokka01Kod(ui->CmbBoxLuokka01->currentIndex());
}

void TMdiCUpdLuokka02::CmbBoxLuokka01Change()
{
    ClearScreen(true);
}

QVariantList TMdiCUpdLuokka02::keyValues(const QString& key) const
{
    // For example, with class "A" chosen and key "05" this gives {"A", "05"}, in the order of the
    // index Luokka01;Koodi.
    return {selectedClass(), key};
}

void TMdiCUpdLuokka02::BBtnHakuClick()
{
    // The lookup lists only the chosen class's contents.
    LookUpHaku()->SetKeyRangeValList({selectedClass()});
    TMdiCEditWindow::BBtnHakuClick();
}

void TMdiCUpdLuokka02::clearFields()
{
    ui->EdtSelite->clear();
}

void TMdiCUpdLuokka02::showRecord(TTable& table)
{
    ui->EdtKoodi->setText(table.FieldByName(u"Koodi"_s)->AsString());
    ui->EdtSelite->setText(table.FieldByName(u"Selite"_s)->AsString());
}

void TMdiCUpdLuokka02::writeRecord(TTable& table, bool inserting)
{
    // Only a new record gets its class from the list; on a save of an existing record its stored
    // Luokka01 is not written.
    if (inserting)
        table.FieldByName(u"Luokka01"_s)->SetAsString(selectedClass());
    table.FieldByName(u"Koodi"_s)->SetAsString(ui->EdtKoodi->text());
    table.FieldByName(u"Selite"_s)->SetAsString(ui->EdtSelite->text());
}

bool TMdiCUpdLuokka02::confirmDelete()
{
    const QString question =
        QorLo()->GetText(u"MdiCUpdLuokka02.C01"_s, u"Poistetaanko luokan sisältö|"_s) +
        ui->EdtKoodi->text() + u" / "_s + ui->EdtSelite->text() + u"?"_s;
    return ConfirmMessage(questionText(question));
}
