#pragma once

#include "components/mdichild.h"
#include "mail/mailsettings.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class LogPageBuffer;
class QListWidget;
class QTimer;
class TLookUpDlg;
class TMailSendRun;
struct MailTemplate;

namespace Ui {
class MdiCEMail;
}

// The e-mail window: four pages on the notebook OvcNotebook.
//   0 "Sähköposti"    the template: id, subject, attachments, ticked address lists, text;
//                     saved in EMAIL and EMAILIDRY
//   1 "Osoitelistat"  the address lists (EMAILOS): members of one list, deleting lists
//   2 "Parametrit"    the six settings of section "Internet" of "Rimelko.ini"
//   3 "Logi"          the send log
// "&Lähetä" stores the template and starts the send run (TMailSendRun), which sends the
// template to each ticked list in turn; the window mirrors its log page, taking the lines in
// batches (LogPageBuffer) so a long message does not hold up the window, and shows its progress
// in the status line. Position and show state are kept in "RiWin.ini", section "TMdiCEMail".
//
// Handlers run through the general error report: a database or SMTP error ends the handler
// and is shown; the window stays open.
class TMdiCEMail : public TMdiChild
{
    Q_OBJECT

public:
    explicit TMdiCEMail(AppContext& context, QWidget* parent = nullptr);
    ~TMdiCEMail() override;

    // --- The window and the template page ---
    void BBtnExitClick();
    void OvcNotebookPageChanged(int index);
    void BBtnTyhjennaClick();
    void EdtEMailExit();
    void BBtnHakuClick();
    void BBtnSaveMailClick();
    void BBtnDelEMailClick();
    void BBtnLiiteClick();
    QString NewTemplateId() const;
    void SaveTemplate();
    bool CanSend() const;
    // The template and the settings as the screen shows them.
    MailTemplate screenTemplate() const;
    MailSettings screenSettings() const;
    void FillSendGroups();

    // --- Address lists ---
    void RefreshListNames();
    void FillDeleteGroups();
    void CBoxRyhmaExit();
    void BBtnSaveListaClick();
    void BBtnRyPoistaRiviClick();
    void BBtnRyPoistaClick();
    void BBtnPoistaListatClick();
    int DeleteList(const QString& listName);
    // "Luo rekisteristä": the list builder dialog; a saved list is shown.
    void BBtnLuoRekisteristaClick();
    // "Tuo...": a spreadsheet file into the named list; bad lines are shown and the user
    // imports the rest or nothing.
    void BBtnTuoListaClick();
    // "Vie...": the named list to a spreadsheet file.
    void BBtnVieListaClick();
    // "Vie rekisteri...": every customer to a spreadsheet file (administrators only).
    void BBtnVieRekisteriClick();

    // --- Settings ---
    void ClearScreen();
    void BBtnParaSaveClick();

    // --- Sending and the log ---
    void BBtnSendClick();
    void AddLogLine(const QString& text);
    void BBtnTyhjennaLogiClick();
    // "Keskeytä": ends the run in any state; the Send button comes back.
    void BBtnKeskeytaClick();
    // The send ledger's runs that did not end or left recipients unsent, with their counts.
    void RefreshRuns();
    // "Jatka": continues the chosen run (its uncertain recipients too when ticked).
    void BBtnJatkaClick();

    TMailSendRun* sendRun() const { return m_sendRun; }
    // The log page shows every line reported so far (it takes them in batches).
    bool logShown() const;
    TLookUpDlg* LookUpDlgEMail() const { return m_lookUpDlgEMail; }
    QString lastAttachmentFolder() const { return m_lastAttachmentFolder; }

    // The most rows the member grid shows, whatever the maximum list size says.
    static constexpr int MaxGridRows = 100000;

    // Test hooks: the file dialog's answer (given the folder it would open in) and the clock
    // of new template ids.
    std::function<QStringList(const QString& startFolder)> onChooseFiles;
    std::function<QDateTime()> clock;
    // Test hooks: the spreadsheet file chosen (empty: cancelled), and the builder dialog run
    // instead of shown (its answer is exec()'s).
    std::function<QString(bool forSaving)> onChooseCsvFile;
    std::function<int(class TListBuildDlg* dialog)> onListBuildDlg;

    // The designed client area, whatever the pages' contents would like.
    QSize sizeHint() const override { return minimumSize(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void connectHandlers();
    void applyHints();
    void fillCheckList(QListWidget* list, const QStringList& names);
    void fillDeleteGroups(const QStringList& names);
    void updateStatus();
    void showRunError();
    void queueLogLine(const QString& line);
    void clearLogPage();
    void scheduleLogDrain();
    void drainLog();
    void fitTemplateIdEdit();
    void showTemplateId(const QString& id);
    int gridRows() const;
    void addListFileButtons();
    void addRunWidgets();
    QString chooseCsvFile(bool forSaving);

    std::unique_ptr<Ui::MdiCEMail> ui;
    TMailSendRun* m_sendRun = nullptr;
    class QLineEdit* m_edtMaxRcpt = nullptr;
    class QLineEdit* m_edtRetry = nullptr;
    class QCheckBox* m_chkYksiKopio = nullptr;
    class QComboBox* m_cmbKeskenAjot = nullptr;
    class QCheckBox* m_chkEpavarmat = nullptr;
    class QPushButton* m_btnJatka = nullptr;
    TLookUpDlg* m_lookUpDlgEMail = nullptr;
    QTimer* m_statusTimer = nullptr;
    std::unique_ptr<LogPageBuffer> m_logBuffer;
    QTimer* m_logTimer = nullptr;
    QElapsedTimer m_logDrained;     // since the log page last took lines
    bool m_logLinesArrived = false; // since then
    QString m_lastAttachmentFolder;
    // The settings as loaded: the stored SMTP password stays here and goes back unchanged
    // unless the password field was typed into.
    MailSettings m_paraLoaded;
    bool m_passwordEdited = false;
    void showPasswordState();
};
