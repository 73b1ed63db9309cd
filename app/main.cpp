// The program entry: the application object, the main window (whose creation runs the start-up)
// and the event loop. No command line is read.
#include "app/main.h"
#include "app/application.h"

int main(int argc, char* argv[])
{
    TApplication app(argc, argv);
    TMdiMain mainWindow;
    if (mainWindow.startFailed())
        return 1;
    mainWindow.show();
    return app.exec();
}
