#pragma once

#include "components/mdichild.h"
#include "mail/mailpagehost.h"

#include <memory>

class MailListsPage;
class MailLogPage;
class MailSettingsPage;
class MailTemplatesPage;
class QTimer;
class TMailSendRun;

namespace Ui {
class MdiCEMail;
}

// The e-mail window: four pages on the notebook OvcNotebook, each a form of its own.
//   0 "Sähköposti"    MailTemplatesPage: the template and "&Lähetä"
//   1 "Osoitelistat"  MailListsPage: the address lists
//   2 "Parametrit"    MailSettingsPage: the settings of section "Internet" of "Rimelko.ini"
//   3 "Logi"          MailLogPage: the send log and the runs that did not end
// The window keeps what the pages share: the button bar, the status line and the send run
// (TMailSendRun), which sends the template to each ticked list in turn; the pages reach it and
// each other through MailPageHost. Position and show state are kept in "RiWin.ini", section
// "TMdiCEMail".
//
// Handlers run through the general error report: a database or SMTP error ends the handler
// and is shown; the window stays open.
class TMdiCEMail : public TMdiChild, public MailPageHost
{
    Q_OBJECT

public:
    explicit TMdiCEMail(AppContext& context, QWidget* parent = nullptr);
    ~TMdiCEMail() override;

    void BBtnExitClick();
    void OvcNotebookPageChanged(int index);

    MailTemplatesPage* templatesPage() const;
    MailListsPage* listsPage() const;
    MailSettingsPage* settingsPage() const;
    MailLogPage* logPage() const;

    // MailPageHost
    TMailSendRun* sendRun() const override { return m_sendRun; }
    MailTemplate screenTemplate() const override;
    MailSettings screenSettings() const override;
    int maxListSize() const override;
    bool CanSend() const override;
    void setSendEnabled(bool on) override;
    bool fieldLeft(const QEvent* event, const QWidget* field) const override;
    void clearListNameSelection() override;
    void listsChanged() override;

    // The designed client area, whatever the pages' contents would like.
    QSize sizeHint() const override { return minimumSize(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void updateStatus();
    void showRunError();

    std::unique_ptr<Ui::MdiCEMail> ui;
    TMailSendRun* m_sendRun = nullptr;
    QTimer* m_statusTimer = nullptr;
};
