/*
 * Shows the stored mail settings on the page and writes the page back to them. ClearScreen loads
 * MailSettings into the fields and keeps that copy in m_loaded; screenSettings starts from the
 * copy and lays the fields over it, so any member the page has no field for goes back as it was
 * loaded. The password field is never filled: a flag set by typing in it decides whether
 * screenSettings enciphers its text or keeps the stored password. attach must come first, as
 * ClearScreen and the save both dereference the context.
 */
#include "mail/settingspage.h"
#include "ui_settingspage.h"

#include "components/errorreport.h"
#include "config/appcontext.h"

#include <QLineEdit>

#include <stdexcept>

using namespace Qt::StringLiterals;

MailSettingsPage::MailSettingsPage(QWidget* parent)
    : QScrollArea(parent), ui(std::make_unique<Ui::MailSettingsPage>())
{
    ui->setupUi(this);
    connect(ui->BBtnParaSave, &QPushButton::clicked, this,
            guard(this, &MailSettingsPage::BBtnParaSaveClick));
    // textEdited comes only from the user's typing, not from the clear() in showPasswordState, so
    // emptying the field in code never counts as an edit.
    connect(ui->EdtSmtpPassword, &QLineEdit::textEdited, this, [this] { m_passwordEdited = true; });
}

MailSettingsPage::~MailSettingsPage() = default;

void MailSettingsPage::attach(AppContext& context)
{
    m_context = &context;
}

QString MailSettingsPage::maxCountText() const
{
    return ui->EdtMaxKoko->text();
}

QString MailSettingsPage::timeBetweenText() const
{
    return ui->EdtTimeBetween->text();
}

void MailSettingsPage::ClearScreen()
{
    const MailSettings s = MailSettings::load(context());
    ui->EdtReplyAddr->setText(s.reply);
    ui->EdtSMTP->setText(s.smtpServer);
    ui->EdtFromName->setText(s.fromName);
    ui->EdtToName->setText(s.toName);
    ui->EdtMaxKoko->setText(s.maxCount);
    ui->EdtTimeBetween->setText(s.timeBetween);
    // The combo's index is the TSmtpSecurity value as an int, and screenSettings casts it back, so
    // the combo's items must follow the enum's order.
    ui->CmbSmtpSecurity->setCurrentIndex(int(s.security()));
    ui->EdtSmtpUser->setText(s.smtpUser);
    ui->EdtSmtpCaFile->setText(s.smtpCaFile);
    ui->EdtMaxRcpt->setText(s.maxRcptPerMessage);
    ui->ChkBoxYksiKopio->setChecked(s.oneCopyPerAddress);
    ui->EdtRetryMinutes->setText(s.retryMinutes);
    // This copy is what screenSettings starts from, so the stored password and any member the page
    // does not show are saved back unchanged.
    m_loaded = s;
    showPasswordState();
}

void MailSettingsPage::showPasswordState()
{
    // The password is never shown: the field stays empty, and says whether one is stored.
    ui->EdtSmtpPassword->clear();
    // Reset so that a save made without typing keeps m_loaded.smtpPassword.
    m_passwordEdited = false;
    ui->EdtSmtpPassword->setPlaceholderText(m_loaded.smtpPassword.isEmpty()
                                                ? QString()
                                                : u"(tallennettu; kirjoita uusi vaihtaaksesi)"_s);
    ui->LblSmtpPassphrase->setVisible(!m_loaded.passphraseSet);
}

MailSettings MailSettingsPage::screenSettings() const
{
    MailSettings s = m_loaded;
    s.reply = ui->EdtReplyAddr->text();
    s.smtpServer = ui->EdtSMTP->text();
    s.fromName = ui->EdtFromName->text();
    s.toName = ui->EdtToName->text();
    s.maxCount = ui->EdtMaxKoko->text();
    s.timeBetween = ui->EdtTimeBetween->text();
    s.smtpSecurity = MailSettings::securityName(TSmtpSecurity(ui->CmbSmtpSecurity->currentIndex()));
    s.smtpUser = ui->EdtSmtpUser->text();
    s.smtpCaFile = ui->EdtSmtpCaFile->text();
    s.maxRcptPerMessage = ui->EdtMaxRcpt->text();
    s.oneCopyPerAddress = ui->ChkBoxYksiKopio->isChecked();
    s.retryMinutes = ui->EdtRetryMinutes->text();
    if (m_passwordEdited) {
        try {
            s.smtpPassword = s.encipherPassword(ui->EdtSmtpPassword->text());
        } catch (const std::invalid_argument&) {
            // s.smtpPassword still holds the loaded value here; only the flag tells the caller
            // that the typed text was not taken.
            s.passwordTooLong = true;
        }
    }
    return s;
}

void MailSettingsPage::BBtnParaSaveClick()
{
    const MailSettings s = screenSettings();
    // The settings are saved before the flag is checked.
    s.save(context());
    if (s.passwordTooLong) {
        // The typed password stays in its field to be shortened.
        reportError(u"Salasana on pidempi kuin %1 tavua; sitä ei tallennettu."_s.arg(
            MailSettings::MaxPasswordBytes));
        // Returning before showPasswordState leaves the typed text and m_passwordEdited as they
        // are, so the next save tries the password again.
        return;
    }
    // Reloading rather than keeping s puts what was actually stored, including the newly
    // enciphered password, into m_loaded.
    m_loaded = MailSettings::load(context());
    showPasswordState();
}
