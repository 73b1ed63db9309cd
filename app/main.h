#pragma once

#include "config/appcontext.h"

#include <QMainWindow>

#include <memory>

namespace Ui {
class MdiMain;
}
class QKeyEvent;
class QMdiSubWindow;
class TDMCLogin;
class TDbEng;
class BackupJob;
class QDateTime;
class QTableWidget;
class TCustomerSearchView;

// The main window: an MDI frame with the menu, the toolbar and the status line. Its creation
// runs the start-up (FormCreate); it holds the run's AppContext (settings, login state,
// connection) that every child window reads. Implemented in mainform.cpp (main.cpp is the
// program entry).
class TMdiMain : public QMainWindow
{
    Q_OBJECT

public:
    // The child window kinds OpenChildWindow knows.
    enum ChildKind
    {
        KindAbout = 1,       // TMdiCAbout
        KindAsiRyNimi = 2,   // TMdiCUpdAsiRyNimi
        KindAsiakas = 3,     // TMdiCUpdAsi
        KindUpdUsr = 5,      // TMdiCUpdUsr
        KindPostiNro = 6,    // TMdiCUpdPNro
        KindLuokka01 = 8,    // TMdiCUpdLuokka01
        KindLuokka02 = 9,    // TMdiCUpdLuokka02
        KindParametrit = 11, // TMdiCUpdParam
        KindEMail = 12,      // TMdiCEMail
        KindRaportit = 13,   // TMdiCKayntiRaportit
    };

    // `programDir` (ending with "/") holds "Rimelko.ini" and "RiWin.ini"; empty means the
    // executable's directory, which is what the program uses. Tests pass a directory of their own.
    explicit TMdiMain(QString programDir = QString(), QWidget* parent = nullptr);
    ~TMdiMain() override;

    AppContext& context() { return m_context; }
    // The login module (created at start-up, freed when the window closes).
    TDMCLogin* loginModule() const { return m_login; }
    // True when the start-up ended the program (the program entry then ends at once).
    bool startFailed() const { return m_startFailed; }

    // A new window of `kind` in the MDI area, shown and active; an unknown kind does nothing.
    void OpenChildWindow(int kind);
    // Asks the active child window to close; nothing when there is none.
    void mnuCloseClick();
    // The window-menu items are enabled exactly when a child window exists.
    void UpdateMenuItems();
    // Login-dependent menus and buttons; e-mail also needs eMailSend.
    void ValikkoOnOff(bool on);
    // Logs off when logged in ("&LogOff"), otherwise tries to log in.
    void mnuLoginClick();
    // Ylläpito / Varmuuskopioi nyt (administrators): a backup into BackupDir with a progress bar.
    void mnuVarmuuskopioClick();
    void WindowArrangeItemClick();
    void WindowMinimizeItemClick();

    // Shows the customer of the stored number `asNo` in the active customer window when it is
    // blank, otherwise in a new one.
    void OpenCustomer(const QString& asNo);
    // The search field's result list (hidden while it has no rows).
    QTableWidget* searchResults() const { return m_searchResults; }

    // The open child windows, in the order they were created.
    QList<QMdiSubWindow*> childWindows() const;

signals:
    // A backup of the menu or the automatic one ended (the status line says how).
    void backupDone(bool ok);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormClose(QCloseEvent* event);
    void ShowStatusHint(const QString& hint);
    bool CheckLogin(bool skipShared);
    void showLoginFailed();
    void rebuildWindowList();
    bool childAcceleratorKey(const QKeyEvent* key, bool activate);
    void StartBackup(bool automatic);
    void BackupFinished(bool ok, bool automatic, const QString& dir, int keep,
                        const QDateTime& when);

    std::unique_ptr<Ui::MdiMain> ui;
    AppContext m_context;
    QString m_programDir;
    QList<QAction*> m_windowListActions;
    TDMCLogin* m_login = nullptr;
    bool m_startFailed = false;
    std::unique_ptr<TDbEng> m_db;  // the connection module; context().db points to it
    BackupJob* m_backup = nullptr; // the backup running, if any
    bool m_automaticBackupChecked = false;
    QTableWidget* m_searchResults = nullptr;
    TCustomerSearchView* m_search = nullptr;
    void placeSearchResults();
};
