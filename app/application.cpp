/*
 * Application object that reports any exception escaping event dispatch and treats that event as
 * unhandled by returning false.
 */
#include "app/application.h"

#include "components/errorreport.h"

using namespace Qt::StringLiterals;

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(u"Tavolin"_s);
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentException();
        return false;
    }
}
