#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class AppContext;
class MailPageHost;
class TLookUpDlg;
struct MailTemplate;

namespace Ui {
class MailTemplatesPage;
}

// Page "Sähköposti" of the e-mail window: the template (id, subject, attachments, ticked address
// lists, text), saved in EMAIL and EMAILIDRY, and "&Lähetä", which stores the template and starts
// the window's send run with it.
class MailTemplatesPage : public QWidget
{
    Q_OBJECT

public:
    explicit MailTemplatesPage(QWidget* parent = nullptr);
    ~MailTemplatesPage() override;

    // Before the page is used: the window's context and the window itself.
    void attach(AppContext& context, MailPageHost& host);

    void BBtnTyhjennaClick();
    void EdtEMailExit();
    void BBtnHakuClick();
    void BBtnSaveMailClick();
    void BBtnDelEMailClick();
    void BBtnLiiteClick();
    void BBtnSendClick();
    QString NewTemplateId() const;
    void SaveTemplate();
    // The template as the screen shows it.
    MailTemplate screenTemplate() const;
    void FillSendGroups();
    void setSendEnabled(bool on);

    TLookUpDlg* LookUpDlgEMail() const { return m_lookUpDlgEMail; }
    QString lastAttachmentFolder() const { return m_lastAttachmentFolder; }

    // Test hooks: the file dialog's answer (given the folder it would open in) and the clock
    // of new template ids.
    std::function<QStringList(const QString& startFolder)> onChooseFiles;
    std::function<QDateTime()> clock;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitTemplateIdEdit();
    void showTemplateId(const QString& id);
    AppContext& context() const { return *m_context; }

    std::unique_ptr<Ui::MailTemplatesPage> ui;
    AppContext* m_context = nullptr;
    MailPageHost* m_host = nullptr;
    TLookUpDlg* m_lookUpDlgEMail = nullptr;
    QString m_lastAttachmentFolder;
};
