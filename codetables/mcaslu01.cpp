/*
 * An edit window for the customer classes in LUOKAT01. Its overrides of the base window's hooks
 * move the code, the description and the Monivalinta flag between the form and the current record.
 * A second, read-only table on LUOKAT02 is opened only while counting one class's contents. That
 * count lets confirmDelete refuse to delete a class that still has contents.
 */
#include "codetables/mcaslu01.h"
#include "ui_mcaslu01.h"

#include "app/msgwin.h"
#include "components/qorlocalize.h"
#include "config/appcontext.h"
#include "db/table.h"

using namespace Qt::StringLiterals;

TMdiCUpdLuokka01::TMdiCUpdLuokka01(AppContext& context, QWidget* parent)
    : TMdiCEditWindow(context, parent), ui(std::make_unique<Ui::MdiCUpdLuokka01>()),
      m_tblLuokka02(new TTable(context.db, u"LUOKAT02"_s, this))
{
    auto* form = new QWidget;
    ui->setupUi(form);
    setupEditWindow(form, ui->EdtKoodi, ui->EdtSelite, u"LUOKAT01"_s, QSize(427, 179));
    m_tblLuokka02->setObjectName(u"TblLuokka02"_s);
    // The class code leads the index, so a range that gives only the first key value selects every
    // content row of one class.
    m_tblLuokka02->SetIndexFieldNames(u"Luokka01;Koodi"_s);
    m_tblLuokka02->SetReadOnly(true);

    setupKeyLookup(u"Koodi"_s, u"Selite"_s, u"Ryhmänimet"_s);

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
    ui->EdtKoodi->setText(table.FieldByName(u"Koodi"_s)->AsString());
    ui->EdtSelite->setText(table.FieldByName(u"Selite"_s)->AsString());
    ui->ChkBoxMV->setChecked(table.FieldByName(u"Monivalinta"_s)->AsBoolean());
}

void TMdiCUpdLuokka01::writeRecord(TTable& table, bool inserting)
{
    Q_UNUSED(inserting)
    table.FieldByName(u"Koodi"_s)->SetAsString(ui->EdtKoodi->text());
    table.FieldByName(u"Selite"_s)->SetAsString(ui->EdtSelite->text());
    table.FieldByName(u"Monivalinta"_s)->SetAsBoolean(ui->ChkBoxMV->isChecked());
}

qint64 TMdiCUpdLuokka01::contentCount(const QString& code)
{
    // The closer runs on every way out, including when Open, SetRange or RecordCount throws, so
    // the contents table is never left open between deletions.
    struct Closer
    {
        TTable* t;
        ~Closer() { t->Close(); }
    } closer{m_tblLuokka02};
    m_tblLuokka02->Open();
    // From code to code on the leading field Luokka01: for class "A", every row with Luokka01 =
    // "A" is counted, whatever its own Koodi.
    m_tblLuokka02->SetRange({code}, {code});
    return m_tblLuokka02->RecordCount();
}

bool TMdiCUpdLuokka01::confirmDelete()
{
    const QString code = ui->EdtKoodi->text();
    const qint64 count = contentCount(code);
    // For example, with 3 contents the user sees the refusal ending "(3).|A / description", and
    // false stops the deletion without a question.
    if (count > 0) {
        // Refused; the answer does not matter.
        ConfirmMessage(questionText(QorLo()->GetText(u"MdiCUpdLuokka01.C01"_s,
                                                     u"Asiakasluokituksen poisto ei onnistu,|koska "
                                                     "sisältöä ei ole poistettu ("_s) +
                                    QString::number(count) + u").|"_s + code + u" / "_s +
                                    ui->EdtSelite->text()));
        return false;
    }
    const QString question =
        QorLo()->GetText(u"MdiCUpdLuokka01.C02"_s, u"Poistetaanko asiakasluokitus|"_s) + code +
        u" / "_s + ui->EdtSelite->text() + u" ?"_s;
    return ConfirmMessage(questionText(question));
}
