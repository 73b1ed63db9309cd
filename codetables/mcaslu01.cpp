#include "codetables/mcaslu01.h"
#include "ui_mcaslu01.h"

#include "app/appcontext.h"
#include "app/msgwin.h"
#include "components/qorlocalize.h"
#include "db/table.h"

TMdiCUpdLuokka01::TMdiCUpdLuokka01(AppContext& context, QWidget* parent)
    : TMdiCEditWindow(context, parent), ui(std::make_unique<Ui::MdiCUpdLuokka01>()),
      m_tblLuokka02(new TTable(context.db, QStringLiteral("LUOKAT02"), this))
{
    auto* form = new QWidget;
    ui->setupUi(form);
    setupEditWindow(form, ui->EdtKoodi, ui->EdtSelite, QStringLiteral("LUOKAT01"), QSize(427, 179));
    m_tblLuokka02->setObjectName(QStringLiteral("TblLuokka02"));
    m_tblLuokka02->SetIndexFieldNames(QStringLiteral("Luokka01;Koodi"));
    m_tblLuokka02->SetReadOnly(true);

    setupKeyLookup(QStringLiteral("Koodi"), QStringLiteral("Selite"), QStringLiteral("Ryhmänimet"));

    FormCreate();
}

TMdiCUpdLuokka01::~TMdiCUpdLuokka01() = default;

QLineEdit* TMdiCUpdLuokka01::EdtKoodi() const
{
    return ui->EdtKoodi;
}

QLineEdit* TMdiCUpdLuokka01::EdtSelite() const
{
    return ui->EdtSelite;
}

QCheckBox* TMdiCUpdLuokka01::ChkBoxMV() const
{
    return ui->ChkBoxMV;
}

void TMdiCUpdLuokka01::clearFields()
{
    ui->EdtSelite->clear();
    ui->ChkBoxMV->setChecked(false);
}

void TMdiCUpdLuokka01::showRecord(TTable& table)
{
    ui->EdtKoodi->setText(table.FieldByName(QStringLiteral("Koodi"))->AsString());
    ui->EdtSelite->setText(table.FieldByName(QStringLiteral("Selite"))->AsString());
    ui->ChkBoxMV->setChecked(table.FieldByName(QStringLiteral("Monivalinta"))->AsBoolean());
}

void TMdiCUpdLuokka01::writeRecord(TTable& table, bool inserting)
{
    Q_UNUSED(inserting)
    table.FieldByName(QStringLiteral("Koodi"))->SetAsString(ui->EdtKoodi->text());
    table.FieldByName(QStringLiteral("Selite"))->SetAsString(ui->EdtSelite->text());
    table.FieldByName(QStringLiteral("Monivalinta"))->SetAsBoolean(ui->ChkBoxMV->isChecked());
}

qint64 TMdiCUpdLuokka01::contentCount(const QString& code)
{
    struct Closer
    {
        TTable* t;
        ~Closer() { t->Close(); }
    } closer{m_tblLuokka02};
    m_tblLuokka02->Open();
    m_tblLuokka02->SetRange({code}, {code});
    return m_tblLuokka02->RecordCount();
}

bool TMdiCUpdLuokka01::confirmDelete()
{
    const QString code = ui->EdtKoodi->text();
    const qint64 count = contentCount(code);
    if (count > 0) {
        // Refused; the answer does not matter.
        ConfirmMessage(questionText(
            QorLo()->GetText(QStringLiteral("MdiCUpdLuokka01.C01"),
                             QStringLiteral("Asiakasluokituksen poisto ei onnistu,|koska "
                                            "sisältöä ei ole poistettu (")) +
            QString::number(count) + QStringLiteral(").|") + code + QStringLiteral(" / ") +
            ui->EdtSelite->text()));
        return false;
    }
    const QString question = QorLo()->GetText(QStringLiteral("MdiCUpdLuokka01.C02"),
                                              QStringLiteral("Poistetaanko asiakasluokitus|")) +
                             code + QStringLiteral(" / ") + ui->EdtSelite->text() +
                             QStringLiteral(" ?");
    return ConfirmMessage(questionText(question));
}
