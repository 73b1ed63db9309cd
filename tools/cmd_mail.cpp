// tavolin-admin mail send: sends a template to its ticked address lists without the window,
// with the same send run, pauses and log files as the e-mail window's "Lähetä" and the
// settings of section "Internet". For sending from a scheduler.
//
// Exit codes (also in README and --help):
//   0  every recipient of every list accepted
//   1  the run could not start (conditions, template, settings, nothing to send)
//   2  wrong usage
//   3  the run ended, but some recipient was refused or not sent (also when an error cut the
//      run short; the error is on standard error)
//   4  stopped by SIGINT or SIGTERM
#include "admincommand.h"
#include "admindb.h"

#include "config/appcontext.h"
#include "config/settings.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "mail/mailrunerror.h"
#include "mail/mailsendrun.h"
#include "mail/mailsettings.h"
#include "mail/mailstore.h"
#include "smtp/smtpexception.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kUsage = u"usage: mail send TEMPLATE_ID [--home DIR]"_s;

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

// "list A: 3 recipients, 2 accepted, 1 refused, 0 not sent", with the refused and the
// not-sent addresses and why.
void sayListSummary(const MailListResult& r)
{
    if (!r.reached) {
        admin::say(u"list %1: not sent (the run did not reach it)"_s.arg(r.list));
        return;
    }
    admin::say(u"list %1: %2 recipients, %3 accepted, %4 refused, %5 not sent"_s.arg(r.list)
                   .arg(r.recipients.size())
                   .arg(r.count(SmtpRcptResult::Accepted))
                   .arg(r.count(SmtpRcptResult::Refused))
                   .arg(r.count(SmtpRcptResult::NotSent)));
}

int runMailSend(AdminArgs& args)
{
    const QString home = args.takeHome();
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
    try {
        db.Open();
        if (!mailstore::loadTemplate(&db, id.left(mailstore::IdLength), &tmpl)) {
            admin::fail(u"no template with the id \"%1\""_s.arg(id));
            return 1;
        }
    } catch (const EDatabaseError& e) {
        admin::fail(e.message());
        return 1;
    }

    const MailSettings settings = MailSettings::load(context);
    const QStringList why = MailSendValues::missing(tmpl, settings);
    if (!why.isEmpty()) {
        admin::fail(u"cannot send: "_s + why.join(u"; "_s));
        return 1;
    }

    TMailSendRun run(&db);
    run.setLogDir(context.settings.logDir);
    run.setMaxCountSource([&settings] { return settings.maxCount; });
    run.setTimeBetweenSource([&settings] { return settings.timeBetween; });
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

    try {
        if (!run.Start(MailSendValues::of(tmpl, settings)))
            return CannotStart;
    } catch (...) {
        admin::fail(errorText(std::current_exception(), u"unknown error"_s));
        return CannotStart;
    }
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
        admin::fail(u"some recipients were refused or not sent; see the list lines and the log"_s);
        return NotAllSent;
    }
    return AllAccepted;
}

const AdminCommand reg("mail send", "mail send TEMPLATE_ID [--home DIR]",
                       "send a template to its ticked address lists (log lines and one summary\n"
                       "      line per list on stdout); exit 0 every recipient accepted, 1 could\n"
                       "      not start, 2 wrong usage, 3 some recipient refused or not sent,\n"
                       "      4 stopped by SIGINT/SIGTERM",
                       runMailSend);

} // namespace
