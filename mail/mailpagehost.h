#pragma once

#include "mail/mailsettings.h"

class AppContext;
class QEvent;
class QWidget;
class TMailSendRun;
struct MailTemplate;

// What a page of the e-mail window asks of the window: the send run they share, what the other
// pages show, and the Send button's state. The pages know the window only through this, so each
// stays a form of its own.
class MailPageHost
{
public:
    // Characters of an id or list name field that a load or save takes.
    static constexpr int IdInput = 80;

    virtual TMailSendRun* sendRun() const = 0;
    // The template page's template and the settings page's settings, as the screen shows them.
    virtual MailTemplate screenTemplate() const = 0;
    virtual MailSettings screenSettings() const = 0;
    // The most addresses of a list: the settings page's maximum list size, or its default.
    virtual int maxListSize() const = 0;
    // Whether the screen holds all a send needs, and the Send button on or off.
    virtual bool CanSend() const = 0;
    virtual void setSendEnabled(bool on) = 0;
    // Whether `event` is the focus leaving `field` for another control of the window: what
    // runs a field's exit handler.
    virtual bool fieldLeft(const QEvent* event, const QWidget* field) const = 0;
    // A new template clears the selection of the address-list box of page "Osoitelistat".
    virtual void clearListNameSelection() = 0;
    // A list was made or filled from a file: the pages that show list names show it.
    virtual void listsChanged() = 0;

protected:
    MailPageHost() = default;
    ~MailPageHost() = default;
    MailPageHost(const MailPageHost&) = default;
    MailPageHost& operator=(const MailPageHost&) = default;
};
