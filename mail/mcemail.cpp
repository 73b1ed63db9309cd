/*
 * Builds the e-mail window: a fixed-size MDI child whose notebook holds the templates, lists,
 * settings and log pages, and which owns the TMailSendRun that does the sending. The constructor
 * attaches each page to the context and lets the run read its limits straight from the settings
 * page. It also wires the run's signals to the status line, the log page and the send button.
 * While the run is busy, a 500 ms timer keeps copying its status texts. screenTemplate,
 * screenSettings, CanSend and the other small members give access to the pages' current values.
 */
#include "mail/mcemail.h"
#include "ui_mcemail.h"

#include "components/errorreport.h"
#include "components/glyphs.h"
#include "components/hinttext.h"
#include "config/appcontext.h"
#include "mail/listspage.h"
#include "mail/logpage.h"
#include "mail/mailsendrun.h"
#include "mail/mailstore.h"
#include "mail/settingspage.h"
#include "mail/templatespage.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
// The notebook indices of the lists and log pages; they must match the tab order of the designed
// form.
constexpr int kPageLists = 1;
constexpr int kPageLog = 3;
} // namespace

TMdiCEMail::TMdiCEMail(AppContext& context, QWidget* parent)
    : TMdiChild(context, parent), ui(std::make_unique<Ui::MdiCEMail>())
{
    ui->setupUi(this);
    setWindowIcon(glyphs::mail());
    // A fixed dialog border: the designed client area, no maximize.
    setFixedSize(637, 549);
    setSubWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                      Qt::WindowCloseButtonHint);
    setWindowStateSection(u"TMdiCEMail"_s);

    applyDesignedHints(this);
    // A page's hint goes to the status line while the pointer is over its tab, on the window's
    // notebook and on the notebooks of its pages alike.
    for (QTabWidget* tabs : findChildren<QTabWidget*>()) {
        // Mouse tracking lets the tab bar receive MouseMove without a button pressed, which the
        // hover hint needs.
        tabs->tabBar()->setMouseTracking(true);
        tabs->tabBar()->installEventFilter(this);
    }

    // FormCreate: the send run with its queue, the pause timer and the SMTP client.
    m_sendRun = new TMailSendRun(context.db, this);
    m_sendRun->setObjectName(u"SendRun"_s);
    m_sendRun->setLogDir(context.settings.logDir);
    // The run asks the settings page for its limits each time it needs them, so unsaved edits
    // there take effect.
    m_sendRun->setMaxCountSource([this] { return settingsPage()->maxCountText(); });
    m_sendRun->setTimeBetweenSource([this] { return settingsPage()->timeBetweenText(); });
    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(500);

    templatesPage()->attach(context, *this);
    listsPage()->attach(context, *this);
    settingsPage()->attach(context);
    logPage()->attach(context, *this);

    connect(ui->BBtnExit, &QPushButton::clicked, this, guard(this, &TMdiCEMail::BBtnExitClick));
    connect(ui->OvcNotebook, &QTabWidget::currentChanged, this,
            guard(this, &TMdiCEMail::OvcNotebookPageChanged));
    // Starting a run switches the notebook to the log page.
    connect(m_sendRun, &TMailSendRun::sendStarted, this,
            [this] { ui->OvcNotebook->setCurrentIndex(kPageLog); });
    connect(m_sendRun, &TMailSendRun::stateChanged, this, [this] { updateStatus(); });
    // Slots run in the order they were connected, so on failure the error is shown before the log
    // list is refreshed further down.
    connect(m_sendRun, &TMailSendRun::failed, this, [this] { showRunError(); });
    connect(m_sendRun, &TMailSendRun::stopped, this, [this] {
        // When the run stops, sending is enabled again only if the template and settings on screen
        // still lack nothing.
        setSendEnabled(CanSend());
        guarded([this] { logPage()->RefreshRuns(); });
    });
    connect(m_sendRun, &TMailSendRun::finished, this,
            [this] { guarded([this] { logPage()->RefreshRuns(); }); });
    connect(m_sendRun, &TMailSendRun::failed, this,
            [this] { guarded([this] { logPage()->RefreshRuns(); }); });
    connect(m_statusTimer, &QTimer::timeout, this, [this] { updateStatus(); });
    ui->OvcNotebook->setCurrentIndex(0);

    guarded([this] {
        settingsPage()->ClearScreen();
        listsPage()->RefreshListNames();
        templatesPage()->BBtnTyhjennaClick();
        logPage()->RefreshRuns();
    });
}

TMdiCEMail::~TMdiCEMail()
{
    // The run goes first: nothing it says may reach a half-destroyed window.
    delete m_sendRun;
    // The run is a child of this window; deleting it here, before the members go, takes it out of
    // the children the base destructor would delete later.
    m_sendRun = nullptr;
}

MailTemplatesPage* TMdiCEMail::templatesPage() const
{
    return ui->TabEMail;
}

MailListsPage* TMdiCEMail::listsPage() const
{
    return ui->TabListat;
}

MailSettingsPage* TMdiCEMail::settingsPage() const
{
    return ui->ScrollParametrit;
}

MailLogPage* TMdiCEMail::logPage() const
{
    return ui->TabLogi;
}

bool TMdiCEMail::eventFilter(QObject* watched, QEvent* event)
{
    if (auto* bar = qobject_cast<QTabBar*>(watched)) {
        // A move over empty bar space, or leaving the bar, sends an empty tip.
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave) {
            QString tip;
            auto* tabs = qobject_cast<QTabWidget*>(bar->parentWidget());
            if (event->type() == QEvent::MouseMove && tabs) {
                const int i = bar->tabAt(static_cast<QMouseEvent*>(event)->position().toPoint());
                if (i >= 0)
                    tip = tabs->widget(i)->statusTip();
            }
            QStatusTipEvent statusTip(tip);
            // Sent to the bar, the event travels up through the parents like any status tip.
            QCoreApplication::sendEvent(bar, &statusTip);
        }
    }
    // The filter never consumes the event, so the bar still handles it.
    return TMdiChild::eventFilter(watched, event);
}

void TMdiCEMail::closeEvent(QCloseEvent* event)
{
    // FormClose: a run ends with the window (no further log file); the state is saved.
    m_statusTimer->stop();
    TMdiChild::closeEvent(event);
}

void TMdiCEMail::BBtnExitClick()
{
    closeChild();
}

void TMdiCEMail::OvcNotebookPageChanged(int index)
{
    // Both pages are refreshed each time they are entered, so changes made elsewhere show up.
    if (index == kPageLists)
        listsPage()->RefreshListNames();
    if (index == kPageLog)
        logPage()->RefreshRuns();
}

MailTemplate TMdiCEMail::screenTemplate() const
{
    return templatesPage()->screenTemplate();
}

MailSettings TMdiCEMail::screenSettings() const
{
    return settingsPage()->screenSettings();
}

int TMdiCEMail::maxListSize() const
{
    // Unreadable text counts as the default, 100.
    return MailSettings::number(settingsPage()->maxCountText(), MailSettings::DefaultMaxCount);
}

bool TMdiCEMail::CanSend() const
{
    // True when missing reports nothing for the template and settings shown on screen, whether
    // saved or not.
    return MailSendValues::missing(screenTemplate(), screenSettings()).isEmpty();
}

void TMdiCEMail::setSendEnabled(bool on)
{
    templatesPage()->setSendEnabled(on);
}

bool TMdiCEMail::fieldLeft(const QEvent* event, const QWidget* field) const
{
    return focusLeftFor(event, field);
}

void TMdiCEMail::clearListNameSelection()
{
    listsPage()->clearNameSelection();
}

void TMdiCEMail::listsChanged()
{
    templatesPage()->FillSendGroups();
}

void TMdiCEMail::updateStatus()
{
    // The timer is started only when it is not already active, so a stateChanged during a run does
    // not reset its interval.
    if (m_sendRun->Busy()) {
        if (!m_statusTimer->isActive())
            m_statusTimer->start();
    } else {
        m_statusTimer->stop();
    }
    // The outcome stays after the run, until the next one.
    ui->StatusLine->setText(m_sendRun->StatusText());
    ui->PanInfo->setText(m_sendRun->InfoText());
    logPage()->showRunState();
}

void TMdiCEMail::showRunError()
{
    const std::exception_ptr error = m_sendRun->LastError();
    // A null pointer means no error is stored; otherwise the exception is rethrown inside guarded,
    // the same wrapper the refreshes use.
    if (error)
        guarded([&] { std::rethrow_exception(error); });
}
