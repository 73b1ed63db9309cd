// A demo of the customer window on a program directory filled by tavolin-admin init and demo:
//   demo_mcupdasi HOME [NUMBER] [SHOT.png] [PAGE]
// Loads customer NUMBER (default: the first one) as leaving the number edit does, as an
// administrator, and shows notebook page PAGE (default 0). With SHOT the window is drawn into
// that file and the demo ends; without it the window stays open for a look under Xvfb and
// closes itself after a minute.
#include "config/appcontext.h"
#include "config/settings.h"
#include "customers/mcupdasi.h"
#include "db/dbengine.h"
#include "db/table.h"

#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fputs("usage: demo_mcupdasi HOME [NUMBER] [SHOT.png]\n", stderr);
        return 2;
    }
    QString home = args[1];
    if (!home.endsWith(u'/'))
        home += u'/';
    AppContext context;
    context.settings = LoadSettings(home);
    TDbEng db;
    db.SetSettings(context.settings);
    db.Configure(context.settings.engine, context.settings.alias);
    db.Open();
    context.db = &db;
    QString number = args.value(2);
    if (number.isEmpty()) {
        TTable t(&db, u"ASIAKAS"_s);
        t.Open();
        number = t.FieldByName(u"AsNo"_s)->AsString().trimmed();
    }
    context.settings.customerExpandAll = true;
    context.login.loggedInUserId = u"admin"_s;
    context.login.fullName = u"Pääkäyttäjä"_s;
    context.login.admin = true;
    TMdiCUpdAsi w(context);
    w.show();
    w.EdtAsNo()->setText(number);
    w.AsNoExit();
    w.OvcNotebook()->setCurrentIndex(args.value(4).toInt());
    const QString shot = args.value(3);
    if (!shot.isEmpty()) {
        QApplication::processEvents();
        return w.grab().save(shot) ? 0 : 1;
    }
    QTimer::singleShot(60000, &app, &QApplication::quit);
    return app.exec();
}
