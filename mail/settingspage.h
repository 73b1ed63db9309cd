#pragma once

#include "mail/mailsettings.h"

#include <QScrollArea>
#include <QString>

#include <memory>

class AppContext;

namespace Ui {
class MailSettingsPage;
}

// Page "Parametrit" of the e-mail window: the settings of section "Internet" of "Rimelko.ini".
// It holds more than the window's fixed size shows, so it scrolls rather than squeezing its rows
// into each other.
class MailSettingsPage : public QScrollArea
{
    Q_OBJECT

public:
    explicit MailSettingsPage(QWidget* parent = nullptr);
    ~MailSettingsPage() override;

    // Before the page is used: the window's context.
    void attach(AppContext& context);

    // Shows the stored settings.
    void ClearScreen();
    void BBtnParaSaveClick();
    // The settings as the screen shows them.
    MailSettings screenSettings() const;
    // The maximum list size and the pause between lists as typed.
    QString maxCountText() const;
    QString timeBetweenText() const;

private:
    void showPasswordState();
    AppContext& context() const { return *m_context; }

    std::unique_ptr<Ui::MailSettingsPage> ui;
    AppContext* m_context = nullptr;
    // The settings as loaded: the stored SMTP password stays here and goes back unchanged
    // unless the password field was typed into.
    MailSettings m_loaded;
    bool m_passwordEdited = false;
};
