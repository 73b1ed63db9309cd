// tavolin-admin mail send: sends a template to its ticked address lists without the window,
// with the same send run, pauses and log files as the e-mail window's "Lähetä" and the
// settings of section "Internet". For sending from a scheduler. mail runs lists the runs of
// the send ledger that did not end or left recipients unsent; mail resume continues one, mail
// close closes one so it is no longer offered.
//
// Exit codes of send and resume (also in README and --help):
//   0  every recipient of every list accepted
//   1  the run could not start (conditions, template, settings, nothing to send, no such run,
//      an unfinished run of the same message without --again)
//   2  wrong usage
//   3  the run ended, but some recipient was refused, uncertain, pending or not sent (also when
//      an error cut the run short; the error is on standard error)
//   4  stopped by SIGINT or SIGTERM
#include "admincommand.h"
#include "admindb.h"

#include "config/appcontext.h"
#include "config/settings.h"
#include "db/dbengine.h"
#include "mail/mailrunerror.h"
#include "mail/mailsendrun.h"
#include "mail/mailsettings.h"
#include "mail/mailstore.h"
#include "mail/sendledger.h"
#include "smtp/smtpexception.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kUsage = u"usage: mail send TEMPLATE_ID [--again] [--home DIR]"_s;
const QString kResumeUsage = u"usage: mail resume RUN [--include-uncertain] [--home DIR]"_s;

// Who sends from the command line: the system user.
QString systemUser()
{
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

enum ExitCode
{
    AllAccepted = 0,
    CannotStart = 1,
    WrongUsage = 2,
    NotAllSent = 3,
    StoppedBySignal = 4,
};

// A signal only writes a byte; the event loop reads it and stops the run.
int g_signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int)
{
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// SIGINT and SIGTERM stop the run while it lives; the previous handlers come back after it.
class StopSignals
{
public:
    explicit StopSignals(std::function<void()> stop)
    {
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [stop = std::move(stop)] {
                             char buffer[16];
                             while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
                             }
                             stop();
                         });
        struct sigaction action = {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &m_oldInt);
        sigaction(SIGTERM, &action, &m_oldTerm);
        m_installed = true;
    }
    ~StopSignals()
    {
        if (m_installed) {
            sigaction(SIGINT, &m_oldInt, nullptr);
            sigaction(SIGTERM, &m_oldTerm, nullptr);
        }
        m_notifier.reset();
        for (int& fd : g_signalPipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_oldInt = {};
    struct sigaction m_oldTerm = {};
    bool m_installed = false;
};

// "list A: 3 recipients, 2 accepted, 1 refused, 0 not sent, ..., 0 left out", with the
// uncertain addresses. Left out: the customer it was built from refused marketing or is gone;
// suppressed (said only when there are some): on the suppression list.
void sayListSummary(const MailListResult& r)
{
    if (!r.reached) {
        admin::say(u"list %1: not sent (the run did not reach it)"_s.arg(r.list));
        return;
    }
    admin::say(
        u"list %1: %2 recipients, %3 accepted, %4 refused, %5 not sent, %6 uncertain, %7 pending, "
        "%8 left out"_s.arg(r.list)
            .arg(r.recipients.size())
            .arg(r.count(SmtpRcptResult::Accepted))
            .arg(r.count(SmtpRcptResult::Refused))
            .arg(r.leftOut())
            .arg(r.count(SmtpRcptResult::Uncertain))
            .arg(r.pending())
            .arg(r.withdrawn) +
        (r.suppressed > 0 ? u", %1 suppressed"_s.arg(r.suppressed) : QString()));
    for (const SmtpRcptResult& rcpt : r.recipients) {
        if (rcpt.outcome == SmtpRcptResult::Uncertain)
            admin::say(u"  uncertain: %1 (%2)"_s.arg(rcpt.address, rcpt.reply));
    }
}

// Runs the send run to its end and gives the exit code; `start` starts it (false: could not).
int runToEnd(TMailSendRun& run, const std::function<bool()>& start)
{
    QObject::connect(&run, &TMailSendRun::logLineAdded,
                     [](const QString& line) { admin::say(line); });
    QEventLoop loop;
    QObject::connect(&run, &TMailSendRun::finished, &loop, &QEventLoop::quit);
    QObject::connect(&run, &TMailSendRun::failed, &loop, [&loop](const QString& text) {
        admin::fail(text);
        loop.quit();
    });

    QObject::connect(&run, &TMailSendRun::stopped, &loop, &QEventLoop::quit);
    StopSignals stopSignals([&run] { run.Stop(); });

    // What keeps the run from starting goes to the error funnel: CannotStart.
    if (!start())
        return CannotStart;
    loop.exec();

    for (const MailListResult& r : run.ListResults())
        sayListSummary(r);
    if (run.Stopped())
        return StoppedBySignal;
    if (run.LastError())
        return NotAllSent;
    if (!run.Completed()) {
        admin::fail(u"the run ended at the empty list \"%1\"; later lists were not sent"_s.arg(
            run.SendIndex() >= 0 && run.SendIndex() < run.SendQueue().size()
                ? run.SendQueue().at(run.SendIndex())
                : QString()));
        return NotAllSent;
    }
    if (!run.AllAccepted()) {
        admin::fail(u"some recipients were refused, uncertain or not sent; see the list lines "
                    "and the log"_s);
        return NotAllSent;
    }
    return AllAccepted;
}

int runMailSend(AdminArgs& args)
{
    const QString home = args.takeHome();
    const bool again = args.takeFlag(u"--again"_s);
    const QStringList rest = args.rest();
    if (rest.size() != 1 || rest.first().isEmpty()) {
        admin::fail(kUsage);
        return WrongUsage;
    }
    const QString& id = rest.first();
    AppContext context;
    TDbEng db;
    if (!admindb::configure(home, &context.settings, db))
        return 1;
    context.db = &db;

    MailTemplate tmpl;
    db.Open();
    if (!mailstore::loadTemplate(&db, id.left(mailstore::IdLength), &tmpl)) {
        admin::fail(u"no template with the id \"%1\""_s.arg(id));
        return 1;
    }

    const MailSettings settings = MailSettings::load(context);
    const QStringList why = MailSendValues::missing(tmpl, settings);
    if (!why.isEmpty()) {
        admin::fail(u"cannot send: "_s + why.join(u"; "_s));
        return 1;
    }

    if (!again) {
        // A scheduler re-running the send after a crash must not reach everyone twice.
        SendLedger ledger(&db);
        if (const qint64 unfinished = ledger.unfinishedRunOf(tmpl.id, tmpl.subject, tmpl.text)) {
            admin::fail(u"run %1 of template \"%2\" with the same message did not finish: "
                        "continue it with `mail resume %1`, close it with `mail close %1`, or "
                        "send to everyone again with --again"_s.arg(unfinished)
                            .arg(tmpl.id));
            return CannotStart;
        }
    }

    TMailSendRun run(&db);
    run.setLogDir(context.settings.logDir);
    run.setMaxCountSource([&settings] { return settings.maxCount; });
    run.setTimeBetweenSource([&settings] { return settings.timeBetween; });
    MailSendValues values = MailSendValues::of(tmpl, settings);
    values.user = systemUser();
    return runToEnd(run, [&] { return run.Start(values); });
}

int runMailRuns(AdminArgs& args)
{
    const QString home = args.takeHome();
    if (!args.rest().isEmpty()) {
        admin::fail(u"usage: mail runs [--home DIR]"_s);
        return WrongUsage;
    }
    AppContext context;
    TDbEng db;
    if (!admindb::configure(home, &context.settings, db))
        return 1;
    db.Open();
    SendLedger ledger(&db);
    const QList<LedgerRun> runs = ledger.unfinishedRuns();
    if (runs.isEmpty())
        admin::say(u"no unfinished runs"_s);
    for (const LedgerRun& r : runs) {
        admin::say(u"run %1: template \"%2\", started %3 by %4, %5; %6 pending, %7 uncertain, "
                   "%8 accepted, %9 refused"_s.arg(r.id)
                       .arg(r.templateId, r.started.toString(u"yyyy-MM-dd HH:mm:ss"_s), r.user,
                            r.endedState   ? u"ended"_s
                            : r.inProgress ? u"in progress"_s
                                           : u"did not end"_s)
                       .arg(r.pending)
                       .arg(r.uncertain)
                       .arg(r.accepted)
                       .arg(r.refused));
        for (const LedgerRecipient& u : ledger.recipientsIn(r.id, SendLedger::Uncertain))
            admin::say(u"  uncertain: %1 (list %2)"_s.arg(u.address, u.list));
    }
    return 0;
}

int runMailResume(AdminArgs& args)
{
    const QString home = args.takeHome();
    const bool includeUncertain = args.takeFlag(u"--include-uncertain"_s);
    const QStringList rest = args.rest();
    bool ok = false;
    const qint64 runId = rest.size() == 1 ? rest.first().toLongLong(&ok) : 0;
    if (!ok || runId <= 0) {
        admin::fail(kResumeUsage);
        return WrongUsage;
    }
    AppContext context;
    TDbEng db;
    if (!admindb::configure(home, &context.settings, db))
        return 1;
    context.db = &db;
    db.Open();
    const MailSettings settings = MailSettings::load(context);
    TMailSendRun run(&db);
    run.setLogDir(context.settings.logDir);
    run.setMaxCountSource([&settings] { return settings.maxCount; });
    run.setTimeBetweenSource([&settings] { return settings.timeBetween; });
    MailSendValues current = MailSendValues::of(MailTemplate(), settings);
    current.user = systemUser();
    return runToEnd(run, [&] { return run.Resume(runId, current, includeUncertain); });
}

int runMailClose(AdminArgs& args)
{
    const QString home = args.takeHome();
    const QStringList rest = args.rest();
    bool ok = false;
    const qint64 runId = rest.size() == 1 ? rest.first().toLongLong(&ok) : 0;
    if (!ok || runId <= 0) {
        admin::fail(u"usage: mail close RUN [--home DIR]"_s);
        return WrongUsage;
    }
    AppContext context;
    TDbEng db;
    if (!admindb::configure(home, &context.settings, db))
        return 1;
    db.Open();
    SendLedger ledger(&db);
    switch (ledger.closeRun(runId)) {
    case SendLedger::CloseOutcome::NoSuchRun:
        admin::fail(u"no run %1"_s.arg(runId));
        return 1;
    case SendLedger::CloseOutcome::InProgress:
        admin::fail(u"run %1 is in progress; it can be closed once it stops"_s.arg(runId));
        return 1;
    case SendLedger::CloseOutcome::Closed:
        break;
    }
    admin::say(u"run %1 closed; it is no longer offered"_s.arg(runId));
    return 0;
}

const AdminCommand
    regSend("mail send", "mail send TEMPLATE_ID [--again] [--home DIR]",
            "send a template to its ticked address lists (log lines and one summary\n"
            "      line per list on stdout); a template with an unfinished run of the\n"
            "      same subject and text is refused (exit 1, naming mail resume RUN)\n"
            "      unless --again; exit 0 every recipient accepted, 1 could not\n"
            "      start, 2 wrong usage, 3 some recipient refused, uncertain, pending\n"
            "      or not sent, 4 stopped by SIGINT/SIGTERM",
            runMailSend);
const AdminCommand regClose("mail close", "mail close RUN [--home DIR]",
                            "close a send run that did not finish: it is no longer offered or\n"
                            "      continued; its pending recipients stay unsent",
                            runMailClose);
const AdminCommand regRuns("mail runs", "mail runs [--home DIR]",
                           "list the send runs that did not end or left recipients pending or\n"
                           "      uncertain, with their counts and uncertain addresses; \"in\n"
                           "      progress\" when some process is sending it now",
                           runMailRuns);
const AdminCommand
    regResume("mail resume", "mail resume RUN [--include-uncertain] [--home DIR]",
              "continue a send run: only its pending recipients get the message the run stored;\n"
              "      --include-uncertain sends the uncertain ones too; a run another process is\n"
              "      sending is refused; exit codes as mail send",
              runMailResume);

} // namespace
