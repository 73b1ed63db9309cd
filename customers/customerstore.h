#pragma once

#include "db/rowimage.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class TDbEng;
class TTable;

// One customer as the customer window edits it (table ASIAKAS). Numbers are in their displayed
// form (no spaces); the store pads them.
struct CustomerRecord
{
    QString asNo;
    QString asRyhma;
    QString asNimi;
    QString postiNo;
    QString postiToimiPaikka;
    QString katuOsoite1;
    QString katuOsoite2;
    QString yhteysHenkilo;
    QString puhNo;
    QString matkaPuh;
    QString asLasNo; // the company's customer number
    QString huomioitavaa1;
    QString huomioitavaa2;
    QString email1;
    QDate syntymaAika; // invalid: none
    double laskutettu = 0;
    double laskutettuEdVuosi = 100;
    bool saaMarkkinoida = true;
};

// One chosen content of a class (ASLUOKKA without the customer number).
struct CustomerClass
{
    QString luokka01;
    QString luokka02;
    friend bool operator==(const CustomerClass&, const CustomerClass&) = default;
};

// A class of the classification tree with its contents, in code order.
struct ClassDef
{
    QString koodi;
    QString selite;
    bool monivalinta = false;
    struct Content
    {
        QString koodi;
        QString selite;
    };
    QList<Content> contents;
};

// Who changes the marketing consent of a save, and how (consent.h); written as a history row
// when the save changes the permission or makes the customer.
struct ConsentNote
{
    QString tunnus = {};       // the logged-in user
    QString tapa = {};         // empty: the customer window ("asiakasikkuna")
    bool boxUntouched = false; // a new customer's box is as it came ("oletus" when ticked)
};

// A customer as loaded: the record, the row as read (for the compare-and-write of the next
// save) and the stored classification in index order.
struct LoadedCustomer
{
    CustomerRecord record;
    TRowImage row;
    QList<CustomerClass> classes;
    // Not empty when the stored birth date could not be read (the date is then left empty).
    QString birthDateError;
};

// The customer register's data work without widgets: what the customer window, the tests, the
// benchmark and tools call. Keys are the stored customer number (PadAsNo). Each save and each
// delete is one transaction: a refused post or a lost connection leaves the customer, its
// classification and its ZNetAsi copy as they were. Failures raise EDatabaseError.
class CustomerStore
{
public:
    explicit CustomerStore(TDbEng& db) : m_db(db) {}

    enum class SaveResult
    {
        Saved,
        ChangedElsewhere, // changed or made elsewhere since the load: nothing written
    };

    // The customer `storedNo`; false when there is none.
    bool load(const QString& storedNo, LoadedCustomer* out) const;
    // The current row of an ASIAKAS table as a record; `dateError` gets why the birth date
    // could not be read (empty when it could).
    static CustomerRecord readRecord(const TTable& asiakas, QString* dateError = nullptr);
    // The stored classification of a customer, in index order.
    QList<CustomerClass> loadClasses(const QString& storedNo) const;

    // Writes `record` under `storedNo`. `asLoaded` is the row as the caller loaded it (invalid
    // for a number that was free): the row must still stand so, or for an invalid one the
    // number must still be free. `classes`: the customer's classification to store in place of
    // the stored one; nullopt leaves ASLUOKKA alone. `copyToNet` also writes the ZNetAsi copy.
    // A new customer, or a change of the marketing permission, adds a consent row (`consent`
    // says by whom and how) in the same transaction.
    SaveResult save(const QString& storedNo, const CustomerRecord& record,
                    const TRowImage& asLoaded, const std::optional<QList<CustomerClass>>& classes,
                    bool copyToNet, const QDateTime& now, const ConsentNote& consent = {}) const;

    // Deletes the customer with its classification, memo pages and contact persons; the contact
    // log, the ZNetAsi copy and the visits stay. True when the customer row was there.
    bool remove(const QString& storedNo) const;

    // Draws the next customer number from the counter "AsiNo" (atomic across workstations);
    // empty when the counter does not exist.
    QString drawNumber() const;
    // The name of the customer `storedNo` (empty when there is none).
    QString customerName(const QString& storedNo) const;
    // The post office of a postal code; false when the code is unknown.
    bool postOffice(const QString& postiNo, QString* office) const;
    // The classes with their contents, in code order.
    QList<ClassDef> classTree() const;

private:
    TDbEng& m_db;
};
