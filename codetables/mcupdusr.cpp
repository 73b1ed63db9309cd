/*
 * An edit window for the users in KAYTTAJA. showRecord deciphers a password that carries the "z#"
 * prefix. It also keeps the last-login date, time and administrator flag as they were loaded.
 * writeRecord enciphers the password again through storedPassword and writes the kept values back
 * unless the edits changed them. Rights come from context().login: mayChange governs saving and
 * deleting, afterHaku turns off the save and delete buttons for another user's record, and
 * clearFields enables the administrator box only for an administrator. maySave runs the password
 * checks before writeRecord, which throws EDatabaseError if they still fail.
 */
#include "codetables/mcupdusr.h"
#include "ui_mcupdusr.h"

#include "app/msgwin.h"
#include "components/appmessagebox.h"
#include "components/qorlocalize.h"
#include "config/appcontext.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/table.h"
#include "login/passwordcipher.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// Marks an enciphered password; a stored value without it is read as plain text.
const QString kStoredPrefix = u"z#"_s;
// The entry limit for a new password; showRecord widens it for a longer password that is already
// stored.
constexpr int kPasswordLength = 10;

// Characters the stored password form may take (field Salasana).
int storedPasswordSize()
{
    const schema::TableDef* t = schema::findTable(u"KAYTTAJA"_s);
    const schema::FieldDef* f = t ? t->field(u"Salasana"_s) : nullptr;
    // Without the table or field in the schema, 25 characters are assumed.
    return f ? f->size : 25;
}

} // namespace

TMdiCUpdUsr::TMdiCUpdUsr(AppContext& context, QWidget* parent)
    : TMdiCEditWindow(context, parent), ui(std::make_unique<Ui::MdiCUpdUsr>())
{
    auto* form = new QWidget;
    ui->setupUi(form);
    setupEditWindow(form, ui->EdtTunnus, ui->EdtNimi, u"KAYTTAJA"_s, QSize(427, 267));

    setupKeyLookup(u"Tunnus"_s, u"Nimi"_s, u"Käyttäjän haku."_s);

    FormCreate();
}

TMdiCUpdUsr::~TMdiCUpdUsr() = default;

QLineEdit* TMdiCUpdUsr::EdtTunnus() const
{
    return ui->EdtTunnus;
}

QLineEdit* TMdiCUpdUsr::EdtNimi() const
{
    return ui->EdtNimi;
}

QLineEdit* TMdiCUpdUsr::EdtSalasana() const
{
    return ui->EdtSalasana;
}

QCheckBox* TMdiCUpdUsr::ChkBoxAdmin() const
{
    return ui->ChkBoxAdmin;
}

QLineEdit* TMdiCUpdUsr::EdtLoginPvm() const
{
    return ui->EdtLoginPvm;
}

QLineEdit* TMdiCUpdUsr::EdtLoginAika() const
{
    return ui->EdtLoginAika;
}

QString TMdiCUpdUsr::dateText(const QDate& date)
{
    return date.isValid() ? date.toString(u"d.M.yyyy"_s) : QString();
}

QString TMdiCUpdUsr::timeText(const QTime& time)
{
    return time.isValid() ? time.toString(u"H:mm:ss"_s) : QString();
}

void TMdiCUpdUsr::clearFields()
{
    ui->EdtNimi->clear();
    // The limit goes back to 10 before the field is cleared, undoing any widening by the
    // previously shown record.
    ui->EdtSalasana->setMaxLength(kPasswordLength);
    ui->EdtSalasana->clear();
    ui->EdtLoginPvm->clear();
    ui->EdtLoginAika->clear();
    ui->ChkBoxAdmin->setChecked(false);
    ui->ChkBoxAdmin->setEnabled(context().login.admin);
    // The kept values are dropped, so a new record never writes back those of the record shown
    // before it; m_loadedAdmin = false gives a new user no administrator flag.
    m_loadedPvmText.clear();
    m_loadedAikaText.clear();
    m_loadedPvm.clear();
    m_loadedAika.clear();
    m_loadedAdmin = false;
}

void TMdiCUpdUsr::showRecord(TTable& table)
{
    ui->EdtTunnus->setText(table.FieldByName(u"Tunnus"_s)->AsString());
    ui->EdtNimi->setText(table.FieldByName(u"Nimi"_s)->AsString());

    const QString stored = table.FieldByName(u"Salasana"_s)->AsString();
    // For example, "z#XYZ" is shown as DecryptPassword("XYZ", ...), while "abc" is shown as "abc".
    const QString plain =
        stored.startsWith(kStoredPrefix)
            ? DecryptPassword(stored.mid(kStoredPrefix.size()), context().settings.cipherPassphrase)
            : stored;
    // A longer password of an older program is shown whole, not cut.
    ui->EdtSalasana->setMaxLength(qMax(kPasswordLength, int(plain.size())));
    ui->EdtSalasana->setText(plain);

    TField* pvm = table.FieldByName(u"LoginPvm"_s);
    TField* aika = table.FieldByName(u"LoginAika"_s);
    // The raw values are kept, so an unchanged field is written back exactly as stored rather than
    // parsed again from its display text.
    m_loadedPvm = pvm->Value();
    m_loadedAika = aika->Value();
    // A null field shows as empty, and writeShown then clears it again.
    m_loadedPvmText = pvm->IsNull() ? QString() : dateText(pvm->AsDate());
    m_loadedAikaText = aika->IsNull() ? QString() : timeText(aika->AsTime());
    ui->EdtLoginPvm->setText(m_loadedPvmText);
    ui->EdtLoginAika->setText(m_loadedAikaText);

    m_loadedAdmin = table.FieldByName(u"Admin"_s)->AsBoolean();
    ui->ChkBoxAdmin->setChecked(m_loadedAdmin);
}

void TMdiCUpdUsr::afterHaku(bool found)
{
    if (!found)
        ui->ChkBoxAdmin->setChecked(false);
    // This also covers a key that was not found: a non-administrator who types another user's code
    // can neither save a new user nor delete, and the default button is removed as well.
    if (!mayChange(ui->EdtTunnus->text())) {
        BBtnTalleta()->setEnabled(false);
        setDefaultButton(nullptr);
        BBtnPoista()->setEnabled(false);
    }
}

bool TMdiCUpdUsr::mayChange(const QString& key) const
{
    const LoginState& login = context().login;
    // An empty logged-in id never counts as the owner, even of a record whose key is empty.
    return login.admin || (!login.loggedInUserId.isEmpty() && login.loggedInUserId == key);
}

bool TMdiCUpdUsr::mayDelete(const QString& key)
{
    return mayChange(key);
}

bool TMdiCUpdUsr::maySave(const QString& key)
{
    // The buttons already follow the rights; this keeps the rule whatever calls the save.
    if (!mayChange(key))
        return false;
    // Only the checks matter here; any warning has been shown by storedPassword, and the text
    // itself is discarded.
    bool ok = false;
    storedPassword(&ok);
    return ok;
}

QString TMdiCUpdUsr::storedPassword(bool* ok)
{
    *ok = false;
    const QString plain = ui->EdtSalasana->text();
    // A character outside Windows-1252 is refused with a warning, and ok stays false.
    if (!fitsWindows1252(plain)) {
        AppMessageBox(QorLo()->GetText(u"MdiCUpdUsr.C02"_s, u"Salasanassa on merkki, jota ei voi "
                                                            "tallentaa."_s),
                      QString(), QMessageBox::Warning);
        return {};
    }
    // The prefix counts towards the field size, so the limit applies to prefix plus cipher text.
    QString stored = kStoredPrefix + EncryptPassword(plain, context().settings.cipherPassphrase);
    if (stored.size() > storedPasswordSize()) {
        // Only an old plain password can be this long; cutting it would lock the user out.
        AppMessageBox(QorLo()->GetText(u"MdiCUpdUsr.C03"_s,
                                       u"Salasana on liian pitkä. Anna enintään "
                                       "10 merkin salasana."_s),
                      QString(), QMessageBox::Warning);
        return {};
    }
    *ok = true;
    return stored;
}

void TMdiCUpdUsr::writeRecord(TTable& table, bool inserting)
{
    bool ok = false;
    const QString password = storedPassword(&ok);
    if (!ok)
        throw EDatabaseError(EDatabaseError::InvalidValue, u"The password cannot be stored."_s);

    table.FieldByName(u"Tunnus"_s)->SetAsString(ui->EdtTunnus->text());
    table.FieldByName(u"Nimi"_s)->SetAsString(ui->EdtNimi->text());
    table.FieldByName(u"Salasana"_s)->SetAsString(password);

    // The date and time fields are read-only: what was loaded goes back as it was read.
    const auto writeShown = [&table](const char* name, const QString& text,
                                     const QString& loadedText, const QVariant& loaded) {
        TField* f = table.FieldByName(QLatin1String(name));
        // An empty edit writes null, unchanged text writes the loaded QVariant back, and any other
        // text is set as a string.
        if (text.isEmpty())
            f->Clear();
        else if (text == loadedText)
            f->SetValue(loaded);
        else
            f->SetAsString(text);
    };
    writeShown("LoginPvm", ui->EdtLoginPvm->text(), m_loadedPvmText, m_loadedPvm);
    writeShown("LoginAika", ui->EdtLoginAika->text(), m_loadedAikaText, m_loadedAika);

    // Only an administrator changes the flag; anybody else writes back what was loaded.
    const bool admin =
        context().login.admin ? ui->ChkBoxAdmin->isChecked() : (!inserting && m_loadedAdmin);
    table.FieldByName(u"Admin"_s)->SetAsBoolean(admin);
    table.FieldByName(u"Oikeus"_s)->SetAsInteger(0);
}

bool TMdiCUpdUsr::confirmDelete()
{
    const QString question = QorLo()->GetText(u"MdiCUpdUsr.C01"_s, u"Poistetaanko käyttäjä|"_s) +
                             ui->EdtTunnus->text() + u" / "_s + ui->EdtNimi->text() + u" ?"_s;
    return ConfirmMessage(questionText(question));
}
