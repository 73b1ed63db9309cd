// The memory half of the start-up benchmark: the program's main window on a program directory,
// the customer window's lookup shown over the register, then the e-mail window with the member
// grid of the largest address list; prints the peak resident memory (VmHWM) of the process.
//   bench_startup_memdriver HOME
#include "app/application.h"
#include "app/main.h"
#include "components/fhaku.h"
#include "components/lookup.h"
#include "customers/mcupdasi.h"
#include "mail/listspage.h"
#include "mail/mcemail.h"

#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Lets the windows lay out, paint and fill their grids.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QEventLoop loop;
        QTimer::singleShot(40, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

template <typename T> T* lastChild(TMdiMain& main)
{
    const QList<QMdiSubWindow*> open = main.childWindows();
    return open.isEmpty() ? nullptr : qobject_cast<T*>(open.last()->widget());
}

QString peakResident()
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return QString::fromLatin1(line.mid(6).trimmed());
    }
    return {};
}

} // namespace

int main(int argc, char* argv[])
{
    TApplication app(argc, argv);
    QApplication::setOrganizationName(u"Tavolin"_s);
    if (app.arguments().size() != 2) {
        QTextStream(stderr) << "usage: bench_startup_memdriver HOME\n";
        return 2;
    }
    const QString home = QDir(app.arguments().at(1)).absolutePath() + u'/';
    TMdiMain mainWindow(home);
    if (mainWindow.startFailed())
        return 1;
    mainWindow.show();
    settle();

    // The lookup scrolled to its end and back, as a user paging through the register.
    bool shown = false;
    TLookUpDlg::SetShownHookForTests([&shown](TFHaku* dialog) {
        shown = dialog->DBLookUp()->model()->rowCount() > 0;
        settle();
        QTableView* view = dialog->DBLookUp();
        view->setFocus();
        view->scrollToBottom();
        settle();
        view->scrollToTop();
        settle();
        dialog->reject();
    });
    mainWindow.OpenChildWindow(TMdiMain::KindAsiakas);
    auto* customer = lastChild<TMdiCUpdAsi>(mainWindow);
    if (!customer)
        return 1;
    customer->BBtnHakuClick();
    settle();
    if (!shown) {
        QTextStream(stderr) << "the customer lookup showed no customers\n";
        return 1;
    }

    mainWindow.OpenChildWindow(TMdiMain::KindEMail);
    auto* mail = lastChild<TMdiCEMail>(mainWindow);
    if (!mail)
        return 1;
    mail->findChild<QTabWidget*>(u"OvcNotebook"_s)->setCurrentIndex(1);
    settle();
    auto* lists = mail->findChild<QComboBox*>(u"CBoxRyhma"_s);
    lists->setCurrentIndex(lists->findText(u"Uutiskirje"_s));
    mail->listsPage()->CBoxRyhmaExit();
    settle();
    const auto* grid = mail->findChild<QTableWidget*>(u"SGRyhma"_s);
    if (!grid->item(0, 1) || grid->item(0, 1)->text().isEmpty()) {
        QTextStream(stderr) << "the member grid stayed empty\n";
        return 1;
    }
    QTextStream(stdout) << "VmHWM " << peakResident() << Qt::endl;
    return 0;
}
