// The yardstick of the start-up benchmark: a bare Qt main window of the same shape as the
// program's (menu bar, MDI area, status bar), shown at once.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(u"Bare"_s);
    for (const QString& title : {u"&Tiedosto"_s, u"&Ylläpito"_s, u"&Ikkuna"_s, u"&Ohje"_s})
        w.menuBar()->addMenu(title)->addAction(title.mid(1));
    w.setCentralWidget(new QMdiArea);
    w.statusBar()->addWidget(new QLabel(u"Valmis"_s));
    w.resize(1024, 700);
    w.show();
    return app.exec();
}
