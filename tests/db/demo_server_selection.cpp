// Shows the server selection dialog as the program does when Rimelko.ini lists several servers;
// the second one is selected after a moment and the dialog closes itself a few seconds later
// (screenshots under Xvfb). Prints the answer.
#include "db/server_selection.h"

#include <QApplication>
#include <QListWidget>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList servers = {u"keskus@10.0.0.5"_s, u"varakone@10.0.0.6"_s,
                                 u"kehitys@192.168.1.20"_s};
    QTimer::singleShot(1000, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* list = w->findChild<QListWidget*>(u"server_list"_s))
                list->setCurrentRow(1);
        }
    });
    QTimer::singleShot(6000, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QDialog*>(w))
                d->accept();
        }
    });
    QString chosen;
    const bool ok = SelectServer(servers, &chosen);
    std::printf("%s %s\n", ok ? "chosen" : "none", qPrintable(chosen));
    return 0;
}
