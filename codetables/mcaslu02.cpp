#include "codetables/mcaslu02.h"
#include "ui_mcaslu02.h"

#include "app/appcontext.h"
#include "app/errorreport.h"
#include "app/msgwin.h"
#include "components/dbkoodi.h"
#include "components/hinttext.h"
#include "components/lookup.h"
#include "components/qorlocalize.h"
#include "db/table.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalBlocker>

TMdiCUpdLuokka02::TMdiCUpdLuokka02(AppContext& context, QWidget* parent)
    : TMdiCEditWindow(context, parent), ui(std::make_unique<Ui::MdiCUpdLuokka02>()),
      m_tblLuokka01(new TTable(this)), m_dbKodLuokka01(new TDBKoodisto(this))
{
    auto* form = new QWidget;
    ui->setupUi(form);
    setupEditWindow(form, ui->EdtKoodi, ui->EdtSelite, QStringLiteral("LUOKAT02"), QSize(447, 198));
    setHint(BBtnPoista(), QStringLiteral("|Poista luokkien sisältö."));

    m_tblLuokka01->setObjectName(QStringLiteral("TblLuokka01"));
    m_dbKodLuokka01->setObjectName(QStringLiteral("DBKodLuokka01"));
    m_dbKodLuokka01->SetDatabase(context.db);
    m_dbKodLuokka01->SetTableName(QStringLiteral("LUOKAT01"));
    m_dbKodLuokka01->SetIndexFieldNames(QStringLiteral("Koodi"));
    m_dbKodLuokka01->SetTblHaku(m_tblLuokka01);
    m_dbKodLuokka01->SetFldCount(2);

    // The contents of one classification: searched within it, without typed search.
    setupKeyLookup(QStringLiteral("Koodi"), QStringLiteral("Selite"), QStringLiteral("Ryhmänimet"));
    TLookUpDlg* lookup = LookUpHaku();
    lookup->SetEnableHaku(false);
    lookup->SetIndexList({QStringLiteral("Luokka01;Koodi")});
    lookup->SetKeyRangeFldList({QStringLiteral("Luokka01")});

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
    m_tblLuokka01->SetTableName(QStringLiteral("LUOKAT01"));
    m_tblLuokka01->SetIndexFieldNames(QStringLiteral("Koodi"));
    if (m_dbKodLuokka01->Execute()) {
        const QSignalBlocker block(ui->CmbBoxLuokka01);
        ui->CmbBoxLuokka01->clear();
        ui->CmbBoxLuokka01->addItems(m_dbKodLuokka01->RetVal1List());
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
    return Luokka01Kod(ui->CmbBoxLuokka01->currentIndex());
}

void TMdiCUpdLuokka02::CmbBoxLuokka01Change()
{
    ClearScreen(true);
}

QVariantList TMdiCUpdLuokka02::keyValues(const QString& key) const
{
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
    ui->EdtKoodi->setText(table.FieldByName(QStringLiteral("Koodi"))->AsString());
    ui->EdtSelite->setText(table.FieldByName(QStringLiteral("Selite"))->AsString());
}

void TMdiCUpdLuokka02::writeRecord(TTable& table, bool inserting)
{
    if (inserting)
        table.FieldByName(QStringLiteral("Luokka01"))->SetAsString(selectedClass());
    table.FieldByName(QStringLiteral("Koodi"))->SetAsString(ui->EdtKoodi->text());
    table.FieldByName(QStringLiteral("Selite"))->SetAsString(ui->EdtSelite->text());
}

bool TMdiCUpdLuokka02::confirmDelete()
{
    const QString question = QorLo()->GetText(QStringLiteral("MdiCUpdLuokka02.C01"),
                                              QStringLiteral("Poistetaanko luokan sisältö|")) +
                             ui->EdtKoodi->text() + QStringLiteral(" / ") + ui->EdtSelite->text() +
                             QStringLiteral("?");
    return ConfirmMessage(questionText(question));
}
