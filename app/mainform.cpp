#include "app/main.h"
#include "ui_main.h"

#include "app/mcabout.h"
#include "codetables/mcaslu01.h"
#include "codetables/mcaslu02.h"
#include "codetables/mcasrnim.h"
#include "codetables/mcupdpnr.h"
#include "codetables/mcupdusr.h"
#include "components/appmessagebox.h"
#include "components/errorreport.h"
#include "components/glyphs.h"
#include "components/mdichild.h"
#include "components/mnemonic.h"
#include "config/backupsettings.h"
#include "config/settings.h"
#include "customers/customersearchview.h"
#include "customers/mcupdasi.h"
#include "db/backupjob.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/server_selection.h"
#include "login/dmlogin.h"
#include "login/login.h"
#include "mail/mcemail.h"
#include "params/mcparam.h"
#include "reports/mckayntiraportit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProgressBar>
#include <QStatusTipEvent>
#include <QTableWidget>

using namespace Qt::StringLiterals;

namespace {

const QString kLoginCaption = u"&Login"_s;
const QString kLogOffCaption = u"&LogOff"_s;

// Enables a menu's own item and everything in it.
void setMenuEnabled(QMenu* menu, bool on)
{
    menu->menuAction()->setEnabled(on);
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu())
            setMenuEnabled(sub, on);
        else if (!action->isSeparator())
            action->setEnabled(on);
    }
}

// The designer puts a menu's hint on the menu; the menu bar shows the hint of its action.
void copyMenuHints(QWidget* owner)
{
    for (QMenu* menu : owner->findChildren<QMenu*>()) {
        menu->menuAction()->setStatusTip(menu->statusTip());
        menu->menuAction()->setToolTip(menu->toolTip());
        // The open popup itself has no hint; its items have theirs.
        menu->setStatusTip(QString());
        menu->setToolTip(QString());
    }
}

// Why CipherPassphraseFile was refused, for the person starting the program.
QString passphraseFileMessage(const FamilySettings& s)
{
    using State = FamilySettings::PassphraseFile;
    const QString name =
        u"Salausavaimen tiedosto %1 (DataBase/CipherPassphraseFile)"_s.arg(s.passphraseFile);
    switch (s.passphraseFileState) {
    case State::Unreadable:
        return u"%1: lukeminen ei onnistu: %2"_s.arg(name, s.passphraseFileError);
    case State::OpenToOthers:
        return u"%1: ryhmä tai muut käyttäjät voivat lukea tai muuttaa sitä (oikeudet %2), "
               "joten sitä ei käytetä. Anna oikeudet vain omistajalle (chmod 600)."_s.arg(name)
                   .arg(s.passphraseFileMode, 4, 8, QChar(u'0'));
    case State::Malformed:
        return u"%1: siinä ei ole 56 heksadesimaalinumeroa."_s.arg(name);
    case State::NotSet:
    case State::Used:
        break;
    }
    return {};
}

} // namespace

TMdiMain::TMdiMain(QString programDir, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MdiMain>()), m_programDir(std::move(programDir))
{
    ui->setupUi(this);
    setWindowIcon(glyphs::programIcon());
    ui->BtnAsiakas->setIcon(glyphs::customers());
    ui->BtnPosti->setIcon(glyphs::mail());
    ui->BtnAbout->setIcon(glyphs::about());
    ui->BtnExit->setIcon(glyphs::exit());
    copyMenuHints(this);
    // Separators keep their designed names.
    ui->mnuTiedosto->actions().at(1)->setObjectName(u"mnuN1"_s);
    ui->mnuRek->actions().at(1)->setObjectName(u"N1"_s);

    auto open = [this](int kind) {
        return [this, kind] { guarded([&] { OpenChildWindow(kind); }); };
    };
    connect(ui->mnuClose, &QAction::triggered, this, guard(this, &TMdiMain::mnuCloseClick));
    connect(ui->mnuExit, &QAction::triggered, this, [this] { close(); });
    connect(ui->mnuAsiakas, &QAction::triggered, this, open(KindAsiakas));
    connect(ui->mnuKayntiRaportit, &QAction::triggered, this, open(KindRaportit));
    connect(ui->mnuKodASIRyNimi, &QAction::triggered, this, open(KindAsiRyNimi));
    connect(ui->mnuKodLu01, &QAction::triggered, this, open(KindLuokka01));
    connect(ui->mnuKodLu02, &QAction::triggered, this, open(KindLuokka02));
    connect(ui->mnuKodPostiNro, &QAction::triggered, this, open(KindPostiNro));
    connect(ui->mnuUpdUsr, &QAction::triggered, this, open(KindUpdUsr));
    connect(ui->mnuPosti, &QAction::triggered, this, open(KindEMail));
    connect(ui->mnuParametrit, &QAction::triggered, this, open(KindParametrit));
    connect(ui->mnuVarmuuskopio, &QAction::triggered, this,
            guard(this, &TMdiMain::mnuVarmuuskopioClick));
    connect(ui->mnuLogin, &QAction::triggered, this, guard(this, &TMdiMain::mnuLoginClick));
    connect(ui->WindowArrangeItem, &QAction::triggered, this,
            guard(this, &TMdiMain::WindowArrangeItemClick));
    connect(ui->WindowMinimizeItem, &QAction::triggered, this,
            guard(this, &TMdiMain::WindowMinimizeItemClick));
    connect(ui->mnuAbout, &QAction::triggered, this, open(KindAbout));
    connect(ui->BtnAsiakas, &QToolButton::clicked, this, open(KindAsiakas));
    connect(ui->BtnPosti, &QToolButton::clicked, this, open(KindEMail));
    connect(ui->BtnAbout, &QToolButton::clicked, this, open(KindAbout));
    connect(ui->BtnExit, &QToolButton::clicked, this, [this] { close(); });
    connect(ui->mnuIkkuna, &QMenu::aboutToShow, this, [this] { rebuildWindowList(); });
    // The search field's results float over the window area under the tool bar.
    m_searchResults = new QTableWidget(ui->PanClient);
    m_searchResults->setObjectName(u"GridEtsiAsiakas"_s);
    m_searchResults->hide();
    ui->EdtEtsiAsiakas->installEventFilter(this);

    setWindowState(Qt::WindowMaximized);
    FormCreate();
}

TMdiMain::~TMdiMain()
{
    // The active-window handler goes first, and the child windows go while the context they
    // hold a reference to is still alive.
    disconnect(ui->MdiArea, nullptr, this, nullptr);
    // A backup running on its own connection ends before the connection it was cloned from.
    delete m_backup;
    const QList<QMdiSubWindow*> windows = ui->MdiArea->subWindowList();
    qDeleteAll(windows);
}

// The start-up, in its fixed order.
void TMdiMain::FormCreate()
{
    // Hints go to the status line: this window's own through event(), those of dialogs and other
    // top-level windows of the program through the application filter. A change of the active
    // child updates the menus.
    qApp->installEventFilter(this);
    connect(ui->MdiArea, &QMdiArea::subWindowActivated, this, [this] { UpdateMenuItems(); });

    // The one connection module of the run; several configured servers are offered in the server
    // selection dialog.
    m_db = std::make_unique<TDbEng>();
    installServerChooser(*m_db);
    m_context.db = m_db.get();
    // A server that restarted is reached again by the next action; the user hears of it here.
    m_db->onReconnected = [this] { ui->StatusLine->setText(TDbEng::ReconnectedText()); };

    // The family configuration; nothing here fails.
    QString dir = m_programDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_programDir;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    m_context.settings = LoadSettings(dir);
    m_context.settings.programDir = dir;
    m_context.login.userId = m_context.settings.user;
    m_context.onIniWriteFailed = [] {
        showMessageBox(u"Kirjoitus Rimelko.ini tiedostoon ei onnistu !"_s, applicationTitle(),
                       QMessageBox::Critical, QMessageBox::Ok);
    };

    // A passphrase file that cannot be used ends the start-up: with the built-in passphrase
    // nothing the family enciphered would read back.
    if (passphraseFileRefused(m_context.settings)) {
        showMessageBox(passphraseFileMessage(m_context.settings), applicationTitle(),
                       QMessageBox::Critical, QMessageBox::Ok);
        m_startFailed = true;
        return;
    }
    // Said once a run, not refused: a family file on a share may need to be open to a group.
    if (m_context.settings.exposedIniMode >= 0)
        showMessageBox(
            u"Tiedostossa %1Rimelko.ini on salasanoja tai salausavain, ja ryhmä tai muut "
            "käyttäjät voivat lukea sen (oikeudet %2). Ellei tiedostoa jaeta ohjelmaperheen "
            "kesken ryhmän kautta, anna lukuoikeus vain omistajalle (chmod 600)."_s.arg(dir)
                .arg(m_context.settings.exposedIniMode, 4, 8, QChar(u'0')),
            applicationTitle(), QMessageBox::Warning, QMessageBox::Ok);

    // The general error report writes into the log directory when UseErrorLog is "YES".
    configureErrorReport(m_context.settings.logDir, m_context.settings.useErrorLog);

    // Nobody is an administrator before a login.
    m_context.login.admin = false;

    // Connect to the database. Only the database error is caught here: its plain text in the
    // message, and the program ends (main() sees startFailed()).
    m_db->SetSettings(m_context.settings);
    try {
        m_db->Configure(m_context.settings.engine, m_context.settings.alias);
        m_db->Open();
    } catch (const EDatabaseError& e) {
        showMessageBox(u"Yhteys "_s + m_context.settings.alias + u"-kantaan ei onnistu. "_s +
                           e.message(),
                       applicationTitle(), QMessageBox::Critical, QMessageBox::Abort);
        m_startFailed = true;
        return;
    }

    // The registers, maintenance and e-mail stay off until somebody logs in.
    ValikkoOnOff(false);

    // The login module; its dialog reads its translation over this run's connection.
    m_login = new TDMCLogin(m_context, this);
    m_login->setLoginDialog(
        [this](const QString& header, QString* userId, QString* password, const QString& language) {
            return ShowLoginDialog(header, userId, password, language, m_context.db);
        });

    // A failed or cancelled login at start-up ends the program.
    if (m_context.settings.login) {
        if (!CheckLogin(false)) {
            showLoginFailed();
            m_startFailed = true;
            return;
        }
        ValikkoOnOff(true);
        ui->mnuLogin->setText(kLogOffCaption);
    }

    // An empty info panel, and the window menu as it is with no child window open.
    ui->PanInfo->clear();
    UpdateMenuItems();
}

void TMdiMain::OpenChildWindow(int kind)
{
    TMdiChild* child = nullptr;
    switch (kind) {
    case KindAbout:
        child = new TMdiCAbout(m_context);
        break;
    case KindAsiRyNimi:
        child = new TMdiCUpdAsiRyNimi(m_context);
        break;
    case KindAsiakas:
        child = new TMdiCUpdAsi(m_context);
        break;
    case KindUpdUsr:
        child = new TMdiCUpdUsr(m_context);
        break;
    case KindPostiNro:
        child = new TMdiCUpdPNro(m_context);
        break;
    case KindLuokka01:
        child = new TMdiCUpdLuokka01(m_context);
        break;
    case KindLuokka02:
        child = new TMdiCUpdLuokka02(m_context);
        break;
    case KindParametrit:
        child = new TMdiCUpdParam(m_context);
        break;
    case KindEMail:
        child = new TMdiCEMail(m_context);
        break;
    case KindRaportit:
        child = new TMdiCKayntiRaportit(m_context);
        break;
    default:
        return; // an unknown kind
    }
    QMdiSubWindow* sub = child->showInArea(ui->MdiArea);
    // The window's own close button closes the active child: make sure that is this one.
    connect(child, &TMdiChild::closeRequested, this, [this, sub] {
        ui->MdiArea->setActiveSubWindow(sub);
        mnuCloseClick();
    });
    connect(sub, &QObject::destroyed, this, &TMdiMain::UpdateMenuItems, Qt::QueuedConnection);
    UpdateMenuItems();
}

void TMdiMain::mnuCloseClick()
{
    if (QMdiSubWindow* active = ui->MdiArea->activeSubWindow())
        active->close();
}

QList<QMdiSubWindow*> TMdiMain::childWindows() const
{
    QList<QMdiSubWindow*> open;
    for (QMdiSubWindow* sub : ui->MdiArea->subWindowList(QMdiArea::CreationOrder)) {
        // A closed window is hidden first and freed a moment later.
        if (!sub->isHidden())
            open.append(sub);
    }
    return open;
}

void TMdiMain::UpdateMenuItems()
{
    const bool any = !childWindows().isEmpty();
    ui->WindowArrangeItem->setEnabled(any);
    ui->WindowMinimizeItem->setEnabled(any);
    rebuildWindowList();
}

// The window menu lists the open child windows after its own items; the active one is checked.
void TMdiMain::rebuildWindowList()
{
    // Later, not now: the list may be rebuilt from inside one of its own actions.
    for (QAction* action : std::as_const(m_windowListActions)) {
        ui->mnuIkkuna->removeAction(action);
        action->deleteLater();
    }
    m_windowListActions.clear();
    const QList<QMdiSubWindow*> windows = childWindows();
    if (windows.isEmpty())
        return;
    m_windowListActions.append(ui->mnuIkkuna->addSeparator());
    QMdiSubWindow* active = ui->MdiArea->activeSubWindow();
    int number = 1;
    for (QMdiSubWindow* sub : windows) {
        QString title = sub->windowTitle();
        title.replace(u'&', u"&&"_s);
        const QString text =
            number <= 9 ? u"&%1 %2"_s.arg(number).arg(title) : u"%1 %2"_s.arg(number).arg(title);
        QAction* action = ui->mnuIkkuna->addAction(text);
        action->setCheckable(true);
        action->setChecked(sub == active);
        QPointer<QMdiSubWindow> target(sub);
        connect(action, &QAction::triggered, this, [this, target] {
            if (!target)
                return;
            if (target->isMinimized())
                target->showNormal();
            ui->MdiArea->setActiveSubWindow(target);
        });
        m_windowListActions.append(action);
        ++number;
    }
}

void TMdiMain::OpenCustomer(const QString& asNo)
{
    QMdiSubWindow* active = ui->MdiArea->activeSubWindow();
    auto* window = active ? qobject_cast<TMdiCUpdAsi*>(active->widget()) : nullptr;
    if (!window || !window->IsBlank()) {
        OpenChildWindow(KindAsiakas);
        active = ui->MdiArea->activeSubWindow();
        window = active ? qobject_cast<TMdiCUpdAsi*>(active->widget()) : nullptr;
    }
    if (window)
        window->OpenCustomer(asNo);
}

void TMdiMain::placeSearchResults()
{
    if (!m_search || m_search->rows().isEmpty()) {
        m_searchResults->hide();
        return;
    }
    const QPoint at =
        ui->EdtEtsiAsiakas->mapTo(ui->PanClient, QPoint(0, ui->EdtEtsiAsiakas->height()));
    const int width = qMin(ui->PanClient->width(), 900);
    const int rows = int(m_search->rows().size());
    const int height = qMin(ui->MdiArea->height(),
                            m_searchResults->horizontalHeader()->height() +
                                rows * m_searchResults->verticalHeader()->defaultSectionSize() + 4);
    m_searchResults->setGeometry(qMax(0, qMin(at.x(), ui->PanClient->width() - width)), at.y(),
                                 width, height);
    m_searchResults->show();
    m_searchResults->raise();
}

void TMdiMain::ValikkoOnOff(bool on)
{
    setMenuEnabled(ui->mnuRek, on);
    setMenuEnabled(ui->mnuYlla, on);
    ui->BtnAsiakas->setEnabled(on);
    ui->EdtEtsiAsiakas->setEnabled(on);
    if (on && !m_search && m_context.db) {
        m_search = new TCustomerSearchView(m_context.db, ui->EdtEtsiAsiakas, m_searchResults, this);
        connect(m_search, &TCustomerSearchView::note, this, &TMdiMain::ShowStatusHint);
        connect(m_search, &TCustomerSearchView::listed, this, &TMdiMain::placeSearchResults);
        connect(m_search, &TCustomerSearchView::chosen, this, [this](const QString& asNo) {
            m_searchResults->hide();
            OpenCustomer(asNo);
        });
    }
    if (!on)
        m_searchResults->hide();
    const bool mail = on && m_context.settings.eMailSend;
    ui->mnuPosti->setEnabled(mail);
    ui->BtnPosti->setEnabled(mail);
    // Backups are the administrators'; their login also starts one that is due.
    const bool admin = on && m_context.login.admin;
    ui->mnuVarmuuskopio->setEnabled(admin);
    if (admin && !m_automaticBackupChecked) {
        m_automaticBackupChecked = true;
        guarded([&] { StartBackup(true); });
    }
}

void TMdiMain::mnuVarmuuskopioClick()
{
    StartBackup(false);
}

void TMdiMain::StartBackup(bool automatic)
{
    if (m_backup)
        return;
    const BackupSettings settings = LoadBackupSettings(m_context.settings.programDir);
    const QDateTime now = QDateTime::currentDateTime();
    // Of the workstations of one database, the first one started after the interval makes it.
    if (automatic && !backup::claimAutomatic(*m_db, settings.everyHours, now))
        return;
    m_backup = new BackupJob(*m_db, backup::defaultFileName(*m_db, settings.dir, now), this);
    ui->BackupProgress->setRange(0, 100);
    ui->BackupProgress->setValue(0);
    ui->BackupProgress->show();
    ui->StatusLine->setText(u"Varmuuskopioidaan tietokantaa..."_s);
    connect(m_backup, &BackupJob::progress, this, [this](int percent, const QString& stage) {
        if (percent < 0) {
            ui->BackupProgress->setRange(0, 0);
        } else {
            ui->BackupProgress->setRange(0, 100);
            ui->BackupProgress->setValue(percent);
        }
        ui->StatusLine->setText(u"Varmuuskopio: %1"_s.arg(stage));
    });
    connect(m_backup, &BackupJob::finished, this, [this, automatic, settings, now](bool ok) {
        guarded([&] { BackupFinished(ok, automatic, settings.dir, settings.keep, now); });
    });
    m_backup->start();
}

void TMdiMain::BackupFinished(bool ok, bool automatic, const QString& dir, int keep,
                              const QDateTime& when)
{
    BackupJob* job = m_backup;
    m_backup = nullptr;
    job->deleteLater();
    ui->BackupProgress->hide();
    if (!ok) {
        const QString text = u"Varmuuskopio epäonnistui: %1"_s.arg(job->error());
        ui->StatusLine->setText(text);
        if (!automatic)
            showMessageBox(text, applicationTitle(), QMessageBox::Critical, QMessageBox::Ok);
        emit backupDone(false);
        return;
    }
    qint64 rows = 0;
    for (const backup::TableCount& c : job->result().counts)
        rows += c.rows;
    ui->StatusLine->setText(u"Varmuuskopio tehty: %1 (%2 riviä)"_s.arg(job->file()).arg(rows));
    if (!automatic)
        backup::recordBackup(*m_db, when);
    backup::prune(*m_db, dir, keep);
    emit backupDone(true);
}

void TMdiMain::mnuLoginClick()
{
    if (ui->mnuLogin->text() == kLogOffCaption) {
        // Log off: only the menus change; open windows, the user values and the shared login
        // record stay as they are.
        ValikkoOnOff(false);
        ui->mnuLogin->setText(kLoginCaption);
        return;
    }
    if (CheckLogin(false)) {
        ValikkoOnOff(true);
        ui->mnuLogin->setText(kLogOffCaption);
    } else {
        showLoginFailed();
        ValikkoOnOff(false);
    }
}

bool TMdiMain::CheckLogin(bool skipShared)
{
    // A database error is reported and counts as a failed login (at start-up nothing else
    // could catch it).
    bool loggedIn = false;
    guarded([&] { loggedIn = m_login && m_login->CheckLogin(skipShared); });
    return loggedIn;
}

void TMdiMain::showLoginFailed()
{
    showMessageBox(u"Kannan "_s + m_context.settings.alias + u" käyttö ei onnistu. "_s +
                       u"Tarkista salasana!"_s,
                   applicationTitle(), QMessageBox::Critical, QMessageBox::Abort);
}

void TMdiMain::WindowArrangeItemClick()
{
    // Minimized windows in rows along the bottom, left to right, rows growing upwards.
    const QRect room = ui->MdiArea->viewport()->rect();
    int x = 0;
    int bottom = room.height();
    int rowHeight = 0;
    for (QMdiSubWindow* sub : childWindows()) {
        if (!sub->isMinimized())
            continue;
        const QSize size = sub->size();
        if (x > 0 && x + size.width() > room.width()) {
            x = 0;
            bottom -= rowHeight;
            rowHeight = 0;
        }
        sub->move(x, bottom - size.height());
        x += size.width();
        rowHeight = qMax(rowHeight, size.height());
    }
}

void TMdiMain::WindowMinimizeItemClick()
{
    const QList<QMdiSubWindow*> windows = childWindows();
    for (qsizetype i = windows.size() - 1; i >= 0; --i)
        windows.at(i)->showMinimized();
}

void TMdiMain::ShowStatusHint(const QString& hint)
{
    ui->StatusLine->setText(hint);
}

bool TMdiMain::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        ShowStatusHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

bool TMdiMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->EdtEtsiAsiakas && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && m_searchResults->isVisible()) {
        m_searchResults->hide();
        return true;
    }
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this &&
        childAcceleratorKey(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress)) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::StatusTip && watched->isWidgetType()) {
        // A main window's own tips arrive through its event(); tips of another main window
        // (tests run several) are not ours.
        QWidget* window = static_cast<QWidget*>(watched)->window();
        if (!qobject_cast<TMdiMain*>(window))
            ShowStatusHint(static_cast<QStatusTipEvent*>(event)->tip());
    }
    return QMainWindow::eventFilter(watched, event);
}

// The window in front answers its own accelerators: Alt+T saves there and Alt+S closes it,
// even though the main menu has "&Tiedosto" and "&Sähköposti". The menu gets Alt+letter only
// when the active child window has no visible, enabled control with that letter. Claiming the
// key at its shortcut override keeps the menu bar's shortcut from firing; the key press that
// follows then does the control's work, or, for a letter two controls share, moves the focus.
bool TMdiMain::childAcceleratorKey(const QKeyEvent* key, bool activate)
{
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier)
        return false;
    QMdiSubWindow* active = ui->MdiArea->activeSubWindow();
    if (!active || !active->widget())
        return false;
    const QKeyCombination combination(Qt::AltModifier, Qt::Key(key->key()));
    if (findMnemonics(active->widget(), combination).isEmpty())
        return false;
    // After the key's delivery: the control may close its window or open a modal dialog. The
    // controls are looked up again then, so none that went away meanwhile is touched.
    if (activate) {
        QMetaObject::invokeMethod(
            this,
            [window = QPointer<QWidget>(active->widget()), combination] {
                if (window)
                    pressMnemonic(findMnemonics(window, combination));
            },
            Qt::QueuedConnection);
    }
    return true;
}

void TMdiMain::closeEvent(QCloseEvent* event)
{
    // Child windows close first, so they let go of their tables before the connection goes.
    ui->MdiArea->closeAllSubWindows();
    if (!childWindows().isEmpty()) {
        event->ignore(); // a child window refused to close
        return;
    }
    FormClose(event);
    QMainWindow::closeEvent(event);
}

void TMdiMain::FormClose(QCloseEvent* event)
{
    Q_UNUSED(event)
    delete m_login;
    m_login = nullptr;
    if (m_db)
        m_db->Disconnect(m_context.settings.engine);
    m_context.db = nullptr;
    m_db.reset();
}
