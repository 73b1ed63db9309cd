#pragma once

#include <QString>

class AppContext;
class CustomerPagesStore;
class QEvent;
class QWidget;
class TLookUpDlg;

// What the customer window lends its pages: the loaded customer, the customer's fields on the
// basic data page, the lookups and messages the pages share. A page keeps nothing of the
// window but this, so it can be laid out and tested on its own.
class CustomerPageHost
{
public:
    CustomerPageHost() = default;
    CustomerPageHost(const CustomerPageHost&) = delete;
    CustomerPageHost& operator=(const CustomerPageHost&) = delete;
    CustomerPageHost(CustomerPageHost&&) = delete;
    CustomerPageHost& operator=(CustomerPageHost&&) = delete;

    virtual AppContext& pageContext() const = 0;
    virtual const CustomerPagesStore& pagesStore() const = 0;

    // The customer number of the pages as stored (padded); empty while none is loaded.
    virtual QString pagesCustomer() const = 0;
    // The basic data page as it stands now (the number as typed, not yet padded).
    virtual QString customerNumberText() const = 0;
    virtual QString customerNameText() const = 0;
    virtual QString customerPhoneText() const = 0;
    virtual QString customerMobileText() const = 0;

    // A text of the window's translation (QorLo) and the box of a refused save.
    virtual QString pageText(const QString& key, const QString& finnish) const = 0;
    virtual void reportChangedElsewhere() = 0;
    // Whether `event` is the focus leaving `field` for another control of the window: what
    // runs a page field's exit handler.
    virtual bool pageFieldLeft(const QEvent* event, const QWidget* field) const = 0;

    // The post office of a postal code ("" when unknown) and the postal code lookup.
    virtual QString postOfficeOf(const QString& code) const = 0;
    virtual TLookUpDlg* postCodeLookup() const = 0;
    // The contact person lookup limited to the loaded customer: number and name, false when
    // nothing was picked. The memo page and the contact log share it.
    virtual bool pickContactPerson(int* personNo, QString* name) = 0;

protected:
    ~CustomerPageHost() = default;
};
