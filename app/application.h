#pragma once

#include <QApplication>

// The program's application object: sets the application title and is the last net of the
// general error report. Handlers run through guarded() themselves; an exception that still
// escapes an event handler is caught in notify() and reported instead of unwinding through Qt.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
