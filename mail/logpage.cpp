#include "mail/logpage.h"
#include "ui_logpage.h"

#include "components/errorreport.h"
#include "config/appcontext.h"
#include "db/dbengine.h"
#include "mail/logpagebuffer.h"
#include "mail/mailpagehost.h"
#include "mail/mailrunerror.h"
#include "mail/mailsendrun.h"
#include "mail/mailstore.h"
#include "mail/sendledger.h"

#include <QComboBox>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The page takes reported lines in batches of at most kLogBatchLines, one batch per turn of the
// event loop and, while lines keep coming, one every kLogIntervalMs, so the window keeps
// answering while a long message goes out. Between two batches the lines gather in a buffer that
// keeps only what the page could show, so most lines of a long attachment never reach the widget.
constexpr int kLogBatchLines = 512;
constexpr int kLogIntervalMs = 30;
// Whether the run of an item of the unfinished runs is being sent now.
constexpr int kInProgressRole = Qt::UserRole + 1;

} // namespace

MailLogPage::MailLogPage(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::MailLogPage>()),
      m_logBuffer(std::make_unique<LogPageBuffer>(TMailSendRun::MaxLogLines + 1))
{
    ui->setupUi(this);
    m_logTimer = new QTimer(this);
    m_logTimer->setSingleShot(true);
    m_logDrained.start();

    connect(ui->BBtnTyhjennaLogi, &QPushButton::clicked, this,
            guard(this, &MailLogPage::BBtnTyhjennaLogiClick));
    connect(ui->BBtnKeskeyta, &QPushButton::clicked, this,
            guard(this, &MailLogPage::BBtnKeskeytaClick));
    connect(ui->BBtnJatka, &QPushButton::clicked, this, guard(this, &MailLogPage::BBtnJatkaClick));
    connect(ui->BBtnSuljeAjo, &QPushButton::clicked, this,
            guard(this, &MailLogPage::BBtnSuljeAjoClick));
    connect(ui->CmbKeskenAjot, &QComboBox::currentIndexChanged, this, [this] { showRunChoice(); });
    connect(m_logTimer, &QTimer::timeout, this, &MailLogPage::drainLog);
}

MailLogPage::~MailLogPage() = default;

void MailLogPage::attach(AppContext& context, MailPageHost& host)
{
    m_context = &context;
    m_host = &host;
    TMailSendRun* run = host.sendRun();
    connect(run, &TMailSendRun::logCleared, this, &MailLogPage::clearLogPage);
    connect(run, &TMailSendRun::logLineAdded, this, &MailLogPage::queueLogLine);
}

void MailLogPage::AddLogLine(const QString& text)
{
    m_host->sendRun()->AddLogLine(text);
}

void MailLogPage::BBtnTyhjennaLogiClick()
{
    m_host->sendRun()->ClearLog();
}

void MailLogPage::BBtnKeskeytaClick()
{
    m_host->sendRun()->Stop();
}

void MailLogPage::showRunState()
{
    ui->BBtnKeskeyta->setEnabled(m_host->sendRun()->Busy());
    showRunChoice();
}

void MailLogPage::showRunChoice()
{
    if (!m_host)
        return;
    const QComboBox* runs = ui->CmbKeskenAjot;
    // A run some window or process is sending now is neither continued nor closed from here.
    const bool free = runs->currentIndex() >= 0 && !runs->currentData(kInProgressRole).toBool();
    ui->BBtnJatka->setEnabled(free && !m_host->sendRun()->Busy());
    ui->BBtnSuljeAjo->setEnabled(free);
}

void MailLogPage::RefreshRuns()
{
    TMailSendRun* run = m_host->sendRun();
    QComboBox* runs = ui->CmbKeskenAjot;
    runs->clear();
    if (context().db && context().db->Connected()) {
        SendLedger ledger(context().db);
        for (const LedgerRun& r : ledger.unfinishedRuns()) {
            // The run this window is sending is not offered while it goes on.
            if (run->Busy() && r.id == run->RunId())
                continue;
            runs->addItem(
                u"%1: %2 %3 – odottaa %4, epävarmoja %5, lähetetty %6, hylätty %7%8"_s.arg(r.id)
                    .arg(r.templateId, r.started.toString(u"d.M.yyyy hh:mm"_s))
                    .arg(r.pending)
                    .arg(r.uncertain)
                    .arg(r.accepted)
                    .arg(r.refused)
                    .arg(r.inProgress ? u" – käynnissä toisaalla"_s : QString()),
                r.id);
            runs->setItemData(runs->count() - 1, r.inProgress, kInProgressRole);
        }
    }
    const bool any = runs->count() > 0;
    runs->setEnabled(any);
    ui->ChkBoxEpavarmat->setEnabled(any);
    showRunChoice();
}

void MailLogPage::BBtnSuljeAjoClick()
{
    if (ui->CmbKeskenAjot->currentIndex() < 0)
        return;
    const qint64 runId = ui->CmbKeskenAjot->currentData().toLongLong();
    SendLedger::CloseOutcome outcome = SendLedger::CloseOutcome::Closed;
    try {
        SendLedger ledger(context().db);
        outcome = ledger.closeRun(runId);
    } catch (...) {
        guarded([this] { RefreshRuns(); });
        throw;
    }
    if (outcome != SendLedger::CloseOutcome::Closed) {
        RefreshRuns();
        throw EMailRunError(outcome == SendLedger::CloseOutcome::InProgress
                                ? u"Lähetysajo %1 on käynnissä toisaalla."_s.arg(runId)
                                : u"Lähetysajoa %1 ei ole."_s.arg(runId));
    }
    AddLogLine(u"Lähetysajo %1 suljettu: sitä ei enää tarjota jatkettavaksi"_s.arg(runId));
    RefreshRuns();
}

void MailLogPage::BBtnJatkaClick()
{
    TMailSendRun* run = m_host->sendRun();
    if (ui->CmbKeskenAjot->currentIndex() < 0 || run->RefuseWhileBusy())
        return;
    const qint64 runId = ui->CmbKeskenAjot->currentData().toLongLong();
    MailSendValues current = MailSendValues::of(m_host->screenTemplate(), m_host->screenSettings());
    current.user = context().login.loggedInUserId;
    m_host->setSendEnabled(false);
    ui->BBtnJatka->setEnabled(false);
    try {
        if (!run->Resume(runId, current, ui->ChkBoxEpavarmat->isChecked()))
            RefreshRuns();
    } catch (...) {
        // Refused (held elsewhere, gone): the window stays as it was, the list up to date.
        m_host->setSendEnabled(m_host->CanSend());
        guarded([this] { RefreshRuns(); });
        throw;
    }
}

void MailLogPage::queueLogLine(const QString& line)
{
    m_logBuffer->append(line);
    m_logLinesArrived = true;
    scheduleLogDrain();
}

void MailLogPage::clearLogPage()
{
    m_logBuffer->clear();
    m_logLinesArrived = true;
    scheduleLogDrain();
}

void MailLogPage::scheduleLogDrain()
{
    // A line after a quiet spell shows at the next turn; a flood of lines waits for the interval.
    if (!m_logTimer->isActive())
        m_logTimer->start(qMax<qint64>(0, kLogIntervalMs - m_logDrained.elapsed()));
}

void MailLogPage::drainLog()
{
    LogPageBuffer::Batch batch = m_logBuffer->take(kLogBatchLines);
    QPlainTextEdit* page = ui->Logi;
    if (batch.clearFirst)
        page->clear();
    if (!batch.lines.isEmpty()) {
        QScrollBar* bar = page->verticalScrollBar();
        // At the newest line, the page keeps following; a line of slack for the horizontal scroll
        // bar, which takes one when a long line first shows up.
        const bool follow = bar->maximum() - bar->value() <= 1;
        // One edit: the page drops its surplus top lines once per batch, not once per line.
        QTextDocument* doc = page->document();
        QTextCursor cursor(doc);
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::End);
        if (!doc->isEmpty())
            cursor.insertBlock();
        cursor.insertText(batch.lines.join(u'\n'));
        cursor.endEditBlock();
        if (follow)
            bar->setValue(bar->maximum());
    }
    m_logDrained.start();
    // While lines keep coming they gather for the interval; a backlog alone goes on at the next
    // turn. Either way whatever else the window has to do comes first.
    if (!m_logBuffer->isEmpty())
        m_logTimer->start(m_logLinesArrived ? kLogIntervalMs : 0);
    m_logLinesArrived = false;
}

bool MailLogPage::logShown() const
{
    return m_logBuffer->isEmpty();
}
