#pragma once

#include "db/rowimage.h"

#include <QDateTime>
#include <QString>

class TDbEng;
class TTable;
struct LoginState;

// A contact person of a customer (ASIYHTHE). Numbers are plain, without spaces.
struct ContactPerson
{
    QString yhNo = {};
    QString nimi = {};
    QString osasto = {};
    QString osoite1 = {};
    QString osoite2 = {};
    QString postiNo = {};
    QString postiToimiPaikka = {};
    QString teksti1 = {};
    QString teksti2 = {};

    bool operator==(const ContactPerson&) const = default;
};

// A billing memo page (ASIMUIST).
struct MemoPage
{
    QString no = {};
    QDateTime aika = {};
    QString tunnus = {};
    QString kirjoittajaNimi = {};
    int yhNo = 0;
    QString yhNimi = {};
    QString muistio = {};
};

// A contact-log entry (ASIYHTEYS).
struct ContactEntry
{
    QString no = {};
    QDateTime aika = {};
    QString yhPuh = {};
    QString tunnus = {};
    QString tallentaja = {};
    QString yhOttajaTunnus = {};
    QString yhOttaja = {};
    int yhNo = 0;
    QString yhNimi = {};
    int yhTapa = 0;
    int yhTila = 0;
    QString muistio = {};

    bool operator==(const ContactEntry&) const = default;
};

// What the contact-log save rules need of the customer window.
struct ContactSaveContext
{
    QString customerName = {};
    QString customerMobile = {};
    QString customerPhone = {};
    // The state of the entry as it was loaded into the editor (0 for a new entry).
    int rememberedState = 0;
    // The line appended when the entry reaches a finished state (line feed, words, moment).
    QString doneLine = {};
};

// The contact-log save rules: an entry without a contact person names the customer, one
// without a telephone number takes the customer's mobile or else telephone number, and an
// entry whose state moved from the one it was loaded with to a state above 0 gets the done
// line appended. True when the done line was appended.
bool applyContactSaveRules(ContactEntry& entry, const ContactSaveContext& context);

// The fixed texts of the log grid's calculated columns: a way outside 1 ... 19 reads as a
// telephone call, a state outside 0 ... 3 as nothing.
QString contactWayText(int way);
QString contactStateText(int state);

// The pages of the customer window without widgets: contact persons, memo pages and the
// contact log. Keys: the stored customer number (PadAsNo) and the row number as shown.
//
// Row numbers are not reserved while an editor is open. An editor at a new row only inserts:
// when its number was taken meanwhile (another workstation), the row goes in under the next
// free number. An editor at a loaded row only updates that row while it still stands as
// loaded; otherwise nothing is written. Failures raise EDatabaseError.
class CustomerPagesStore
{
public:
    enum class Page
    {
        Persons,    // ASIYHTHE, number YHNo (6)
        Memo,       // ASIMUIST, number No (8)
        ContactLog, // ASIYHTEYS, number No (8)
    };

    struct SaveResult
    {
        bool saved = false; // false: changed elsewhere since the load, nothing written
        QString number;     // the number the row was written under
    };

    explicit CustomerPagesStore(TDbEng& db) : m_db(db) {}

    // The table and number field of a page.
    static QString tableName(Page page);
    static QString customerField(Page page);
    static QString numberField(Page page);
    static int numberWidth(Page page);

    // The number after the last one of the customer, in key order (1 when there is none or it
    // is no number).
    QString nextNumber(Page page, const QString& storedNo) const;

    bool loadPerson(const QString& storedNo, const QString& number, ContactPerson* out,
                    TRowImage* asRead) const;
    bool loadMemo(const QString& storedNo, const QString& number, MemoPage* out,
                  TRowImage* asRead) const;
    bool loadContact(const QString& storedNo, const QString& number, ContactEntry* out,
                     TRowImage* asRead) const;

    // `asLoaded` invalid: a new row under `person.yhNo` (or the next free number).
    SaveResult savePerson(const QString& storedNo, const ContactPerson& person,
                          const TRowImage& asLoaded) const;
    SaveResult saveMemo(const QString& storedNo, const MemoPage& page,
                        const TRowImage& asLoaded) const;
    SaveResult saveContact(const QString& storedNo, const ContactEntry& entry,
                           const TRowImage& asLoaded) const;

    bool exists(Page page, const QString& storedNo, const QString& number) const;
    // True when the row was there.
    bool remove(Page page, const QString& storedNo, const QString& number) const;

    enum class RemoveResult
    {
        Removed,
        Gone,             // deleted elsewhere already: nothing to do
        ChangedElsewhere, // the number holds another row now, or the row was changed: kept
    };
    // Deletes the row an editor loaded, only while it still stands as it was read.
    RemoveResult removeLoaded(Page page, const TRowImage& asLoaded) const;

private:
    template <typename Write>
    SaveResult saveRow(Page page, const QString& storedNo, const QString& number,
                       const TRowImage& asLoaded, Write write) const;
    template <typename Write>
    SaveResult writeRow(Page page, const QString& storedNo, const QString& number,
                        const TRowImage& asLoaded, Write write) const;
    bool findRow(TTable& t, Page page, const QString& storedNo, const QString& number) const;

    TDbEng& m_db;
};

// Limits an ASIYHTEYS table to the contact log the logged-in user may see of a customer:
// an administrator every entry, another user the entries whose contact taker that user is,
// both in time order. `table` is an ASIYHTEYS table; it is opened.
void RangeYhteydet(TTable& table, const QString& storedNo, const LoginState& login);
