// The program entry: the application object, the main window (whose creation runs the start-up)
// and the event loop. No command line is read.
#include "app/main.h"
#include "app/application.h"

#include "components/appmessagebox.h"
#include "components/glyphs.h"
#include "config/programdir.h"

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    TApplication app(argc, argv);

    // Desktop conventions: the task bar groups the windows under the installed desktop entry,
    // and every window, dialogs included, carries the program icon.
    QApplication::setOrganizationName(u"Tavolin"_s);
    QGuiApplication::setDesktopFileName(u"fi.tavolin.Tavolin"_s);
    QApplication::setWindowIcon(glyphs::programIcon());

    // Beside the executable, or the user's own folder for an installed program.
    const programdir::Choice dir = programdir::choose(programdir::systemInputs());
    if (!dir.error.isEmpty()) {
        showMessageBox(dir.error, applicationTitle(), QMessageBox::Critical, QMessageBox::Ok);
        return 1;
    }

    TMdiMain mainWindow(dir.dir);
    if (mainWindow.startFailed())
        return 1;
    mainWindow.show();
    return app.exec();
}
