// tavolin-admin mail send: sends a template to its ticked address lists without the window,
// with the same send run, pauses and log files as the e-mail window's "Lähetä" and the
// settings of section "Internet". For sending from a scheduler.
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

using namespace Qt::StringLiterals;

namespace {

const QString kUsage = u"usage: mail send TEMPLATE_ID [--home DIR]"_s;

int runMailSend(AdminArgs& args)
{
    const QString home = args.takeHome();
    const QStringList rest = args.rest();
    if (rest.size() != 1 || rest.first().isEmpty()) {
        admin::fail(kUsage);
        return 2;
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

    try {
        if (!run.Start(MailSendValues::of(tmpl, settings)))
            return 1;
    } catch (...) {
        admin::fail(errorText(std::current_exception(), u"unknown error"_s));
        return 1;
    }
    loop.exec();

    if (run.LastError())
        return 1;
    if (!run.Completed()) {
        admin::fail(u"the run ended at the empty list \"%1\"; later lists were not sent"_s.arg(
            run.SendIndex() >= 0 && run.SendIndex() < run.SendQueue().size()
                ? run.SendQueue().at(run.SendIndex())
                : QString()));
        return 1;
    }
    if (!run.AllAccepted()) {
        admin::fail(u"the server did not accept every list's message; see the log"_s);
        return 1;
    }
    return 0;
}

const AdminCommand reg("mail send", "mail send TEMPLATE_ID [--home DIR]",
                       "send a template to its ticked address lists (log lines on stdout)",
                       runMailSend);

} // namespace
