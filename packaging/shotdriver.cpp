// Screenshot driver for scripts/screenshots.sh: starts the program on a prepared program
// directory, logs in through the login dialog, and photographs the screen with each kind of
// child window open. Kinds the main window cannot open yet are skipped, so windows built later
// appear in the pictures by themselves.
//   tavolin-shotdriver HOME OUTDIR USERID PASSWORD TEMPLATE [--scaled NAME]
// TEMPLATE is loaded into the e-mail window. --scaled takes one picture only, of the e-mail window
// in the main window, for a run under QT_SCALE_FACTOR.
#include "app/application.h"
#include "app/main.h"
#include "components/glyphs.h"
#include "login/login.h"
#include "mail/mcemail.h"
#include "mail/templatespage.h"

#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QProcess>
#include <QScreen>
#include <QTabWidget>
#include <QTextStream>
#include <QThread>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Lets the windows lay out and paint before the picture is taken.
void settle()
{
    for (int i = 0; i < 10; ++i) {
        QEventLoop loop;
        QTimer::singleShot(60, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

struct Shot
{
    int kind;
    const char* name;
};

const Shot kShots[] = {
    {TMdiMain::KindAsiakas, "asiakas"},       {TMdiMain::KindAsiRyNimi, "asiakasryhmat"},
    {TMdiMain::KindLuokka01, "luokat"},       {TMdiMain::KindLuokka02, "luokkien-sisallot"},
    {TMdiMain::KindPostiNro, "postinumerot"}, {TMdiMain::KindUpdUsr, "kayttajat"},
    {TMdiMain::KindParametrit, "parametrit"}, {TMdiMain::KindEMail, "sahkoposti"},
    {TMdiMain::KindAbout, "tietoja"},         {TMdiMain::KindRaportit, "kayntiraportit"},
};

} // namespace

int main(int argc, char* argv[])
{
    TApplication app(argc, argv);
    QApplication::setOrganizationName(u"Tavolin"_s);
    QGuiApplication::setDesktopFileName(u"fi.tavolin.Tavolin"_s);
    QApplication::setWindowIcon(glyphs::programIcon());

    const QStringList args = app.arguments();
    if (args.size() != 6 && !(args.size() == 8 && args.at(6) == "--scaled"_L1)) {
        QTextStream(stderr) << "usage: tavolin-shotdriver HOME OUTDIR USERID PASSWORD TEMPLATE "
                               "[--scaled NAME]\n";
        return 2;
    }
    const QString home = QDir(args.at(1)).absolutePath() + u'/';
    const QDir out(args.at(2));
    const QString& userId = args.at(3);
    const QString& password = args.at(4);
    const QString& templateId = args.at(5);
    const QString scaled = args.size() == 8 ? args.at(7) : QString();
    QTextStream log(stdout);

    auto shoot = [&](const QString& name) {
        settle();
        const QString file = out.filePath(name + u".png"_s);
        if (QProcess::execute(u"import"_s, {u"-window"_s, u"root"_s, file}) != 0) {
            QTextStream(stderr) << "import failed for " << file << "\n";
            std::exit(1);
        }
        log << "shot " << file << Qt::endl;
    };

    // The login at start goes through the real dialog, filled in and photographed on the way.
    ScopedLoginDialogHook login([&](TformPasswd& dialog) {
        dialog.findChild<QLineEdit*>(u"EDUser"_s)->setText(userId);
        dialog.findChild<QLineEdit*>(u"EDPasswd"_s)->setText(password);
        dialog.show();
        if (scaled.isEmpty())
            shoot(u"kirjautuminen"_s);
        dialog.hide();
        return int(QDialog::Accepted);
    });
    TMdiMain mainWindow(home);
    if (mainWindow.startFailed()) {
        QTextStream(stderr) << "the program did not start on " << home << "\n";
        return 1;
    }
    // No window manager under Xvfb: fill the screen by hand.
    mainWindow.setWindowState(Qt::WindowNoState);
    mainWindow.setGeometry(mainWindow.screen()->availableGeometry());
    mainWindow.show();
    // The e-mail window shows the demo template rather than an empty form.
    auto fill = [&] {
        const QList<QMdiSubWindow*> open = mainWindow.childWindows();
        if (auto* mail =
                qobject_cast<TMdiCEMail*>(open.isEmpty() ? nullptr : open.last()->widget())) {
            mail->findChild<QLineEdit*>(u"EdtEMail"_s)->setText(templateId);
            mail->templatesPage()->EdtEMailExit();
        }
    };
    if (!scaled.isEmpty()) {
        mainWindow.OpenChildWindow(TMdiMain::KindEMail);
        fill();
        shoot(scaled);
        return 0;
    }
    shoot(u"paaikkuna"_s);

    for (const Shot& s : kShots) {
        const qsizetype before = mainWindow.childWindows().size();
        mainWindow.OpenChildWindow(s.kind);
        if (mainWindow.childWindows().size() == before) {
            log << "not built yet: " << s.name << Qt::endl;
            continue;
        }
        fill();
        shoot(QString::fromLatin1(s.name));
        // The e-mail window's settings and log pages as well.
        if (auto* pages = mainWindow.childWindows().last()->widget()->findChild<QTabWidget*>(
                u"OvcNotebook"_s);
            pages && s.kind == TMdiMain::KindEMail) {
            for (const auto& [page, name] :
                 {std::pair{2, "sahkoposti-parametrit"}, std::pair{3, "sahkoposti-logi"}}) {
                pages->setCurrentIndex(page);
                shoot(QString::fromLatin1(name));
            }
        }
        // The report window's months and worklist pages as well.
        if (auto* pages = mainWindow.childWindows().last()->widget()->findChild<QTabWidget*>(
                u"PgcRaportit"_s);
            pages && s.kind == TMdiMain::KindRaportit) {
            for (const auto& [page, name] : {std::pair{1, "kayntiraportit-kuukaudet"},
                                             std::pair{2, "kayntiraportit-lopettaneet"}}) {
                pages->setCurrentIndex(page);
                shoot(QString::fromLatin1(name));
            }
        }
        mainWindow.mnuCloseClick();
        settle();
    }
    return 0;
}
