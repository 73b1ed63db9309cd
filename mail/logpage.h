#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <memory>

class LogPageBuffer;
class MailPageHost;
class AppContext;
class QTimer;

namespace Ui {
class MailLogPage;
}

// Page "Logi" of the e-mail window: the send run's log, taken in batches (LogPageBuffer) so a
// long message does not hold up the window; stopping the run; the runs that did not end, and
// continuing one.
class MailLogPage : public QWidget
{
    Q_OBJECT

public:
    explicit MailLogPage(QWidget* parent = nullptr);
    ~MailLogPage() override;

    // Before the page is used: the window's context and the window itself, whose send run the
    // page shows.
    void attach(AppContext& context, MailPageHost& host);

    void AddLogLine(const QString& text);
    void BBtnTyhjennaLogiClick();
    // "Keskeytä": ends the run in any state; the Send button comes back.
    void BBtnKeskeytaClick();
    // The send ledger's runs that did not end or left recipients unsent, with their counts.
    void RefreshRuns();
    // "Jatka": continues the chosen run (its uncertain recipients too when ticked).
    void BBtnJatkaClick();
    // "Sulje ajo": the chosen run is no longer offered; its pending recipients stay unsent.
    void BBtnSuljeAjoClick();

    // "Keskeytä" on while the run goes on.
    void showRunState();
    // The page shows every line reported so far.
    bool logShown() const;

private:
    // "Jatka" and "Sulje ajo" for the chosen run.
    void showRunChoice();
    void queueLogLine(const QString& line);
    void clearLogPage();
    void scheduleLogDrain();
    void drainLog();
    AppContext& context() const { return *m_context; }

    std::unique_ptr<Ui::MailLogPage> ui;
    AppContext* m_context = nullptr;
    MailPageHost* m_host = nullptr;
    std::unique_ptr<LogPageBuffer> m_logBuffer;
    QTimer* m_logTimer = nullptr;
    QElapsedTimer m_logDrained;     // since the page last took lines
    bool m_logLinesArrived = false; // since then
};
