/*
 * Reads and writes the rows of three customer pages: contact persons, memo pages and the contact
 * log. Each row is keyed by customer number plus a padded page number under the FF$PRIMARY index.
 * Loads return the row image as read, and saves and removeLoaded take that image back, so a row
 * changed by another workstation is refused instead of overwritten. A new row gets a number one
 * past the customer's highest, retried upward when another insert takes it first. Person and memo
 * saves run in a transaction that first holds the customer's row.
 */
#include "customers/pagestore.h"

#include "components/wdef.h"
#include "customers/fieldtext.h"
#include "db/table.h"
#include "db/transaction.h"
#include "login/loginstate.h"

using namespace Qt::StringLiterals;

namespace {

using fieldtext::set;
using fieldtext::text;

// The key of all three tables: customer number, then page number. findRow and nextNumber rely on
// it.
const QString kPrimary = u"FF$PRIMARY"_s;
// Enough for any burst of workstations adding rows to one customer at the same moment.
constexpr int kInsertAttempts = 100;

// A stored number as an integer: spaces removed, 0 when it is no number.
int numberOf(const QString& stored)
{
    // For example "  12" gives 12, while "" or "A1" gives 0.
    bool ok = false;
    const int n = DelSpaces(stored).toInt(&ok);
    return ok ? n : 0;
}

void setDateTime(TTable& t, const char* field, const QDateTime& value)
{
    TField* f = t.FieldByName(QLatin1String(field));
    // An invalid QDateTime clears the field instead of storing a value.
    if (value.isValid())
        f->SetAsDateTime(value);
    else
        f->Clear();
}

} // namespace

bool applyContactSaveRules(ContactEntry& entry, const ContactSaveContext& context)
{
    // A blank name and phone are filled from the customer, with the mobile number preferred over
    // the other phone. The done line is added only when the state differs from the remembered one
    // and is above 0, so a return to state 0 adds nothing. True tells the caller the line was
    // added.
    if (entry.yhNimi.isEmpty())
        entry.yhNimi = context.customerName;
    if (entry.yhPuh.isEmpty())
        entry.yhPuh = context.customerMobile;
    if (entry.yhPuh.isEmpty())
        entry.yhPuh = context.customerPhone;
    if (entry.yhTila != context.rememberedState && entry.yhTila > 0) {
        entry.muistio += context.doneLine;
        return true;
    }
    return false;
}

QString contactWayText(int way)
{
    static const QStringList ways = {u"Puhelinsoitto"_s,
                                     u"Tulee käymään"_s,
                                     u"Käynti asiakkaan luona"_s,
                                     u"Kirje"_s,
                                     u"Tekstiviesti"_s,
                                     u"Sähköposti"_s,
                                     u"Liittyminen"_s,
                                     u"Ohjaus"_s,
                                     u"Tervetuliaiset"_s,
                                     u"Luento"_s,
                                     u"Arvonta"_s,
                                     u"Tapaaminen"_s,
                                     u"Palvelusoitto"_s,
                                     u"Motivointisoitto"_s,
                                     u"Purku"_s,
                                     u"Irtisanominen"_s,
                                     u"Palaute"_s,
                                     u"Saapumatta"_s,
                                     u"Jäsenen yhteydenotto"_s,
                                     u"Muut"_s};
    // ways has 20 entries, so any way outside 1..19, including 0, gives the first text.
    return way >= 1 && way < ways.size() ? ways.at(way) : ways.at(0);
}

QString contactStateText(int state)
{
    static const QStringList states = {u"Kesken"_s, u"Valmis"_s, u"Peruttu"_s, u"Saapumatta"_s};
    // An unknown state gives an empty text.
    return state >= 0 && state < states.size() ? states.at(state) : QString();
}

QString CustomerPagesStore::tableName(Page page)
{
    // ContactLog and any value outside the enum share ASIYHTEYS.
    switch (page) {
    case Page::Persons:
        return u"ASIYHTHE"_s;
    case Page::Memo:
        return u"ASIMUIST"_s;
    case Page::ContactLog:
        break;
    }
    return u"ASIYHTEYS"_s;
}

QString CustomerPagesStore::customerField(Page page)
{
    // Contact persons keep the customer in No and their own number in YHNo; the other two pages
    // use AsNo and No.
    return page == Page::Persons ? u"No"_s : u"AsNo"_s;
}

QString CustomerPagesStore::numberField(Page page)
{
    return page == Page::Persons ? u"YHNo"_s : u"No"_s;
}

int CustomerPagesStore::numberWidth(Page page)
{
    return page == Page::Persons ? 6 : 8;
}

QString CustomerPagesStore::nextNumber(Page page, const QString& storedNo) const
{
    TTable t(&m_db, tableName(page));
    t.SetReadOnly(true);
    t.SetIndexName(kPrimary);
    t.Open();
    // The range limits the rows to one customer, so Last on the primary index is that customer's
    // highest number. Stored 7 gives "8", and no rows give "1".
    t.SetRange({storedNo}, {storedNo});
    int last = 0;
    t.Last();
    if (!t.IsEmpty())
        last = numberOf(t.FieldByName(numberField(page))->AsString());
    t.Close();
    return QString::number(last + 1);
}

bool CustomerPagesStore::findRow(TTable& t, Page page, const QString& storedNo,
                                 const QString& number) const
{
    t.SetIndexName(kPrimary);
    t.Open();
    // The number is padded to the key width, so a typed "7" still finds the stored key.
    return t.FindKey({storedNo, PadLeft(number, numberWidth(page))});
}

bool CustomerPagesStore::exists(Page page, const QString& storedNo, const QString& number) const
{
    TTable t(&m_db, tableName(page));
    t.SetReadOnly(true);
    return findRow(t, page, storedNo, number);
}

bool CustomerPagesStore::remove(Page page, const QString& storedNo, const QString& number) const
{
    TTable t(&m_db, tableName(page));
    // Returns false when the row does not exist, and true once it has been deleted.
    if (!findRow(t, page, storedNo, number))
        return false;
    t.Delete();
    return true;
}

CustomerPagesStore::RemoveResult CustomerPagesStore::removeLoaded(Page page,
                                                                  const TRowImage& asLoaded) const
{
    TTable t(&m_db, tableName(page));
    t.SetIndexName(kPrimary);
    t.Open();
    // Three outcomes: Removed; ChangedElsewhere when the row still exists but differs from the
    // image; Gone when it no longer exists.
    if (t.DeleteRowIfUnchanged(asLoaded))
        return RemoveResult::Removed;
    return t.RowExists(asLoaded) ? RemoveResult::ChangedElsewhere : RemoveResult::Gone;
}

bool CustomerPagesStore::loadPerson(const QString& storedNo, const QString& number,
                                    ContactPerson* out, TRowImage* asRead) const
{
    TTable t(&m_db, tableName(Page::Persons));
    t.SetReadOnly(true);
    if (!findRow(t, Page::Persons, storedNo, number))
        return false;
    // A person's number stays text, with spaces removed; memo and contact rows turn YHNo into an
    // int, where blank becomes 0.
    out->yhNo = DelSpaces(text(t, "YHNo"));
    out->nimi = text(t, "Nimi");
    out->osasto = text(t, "Osasto");
    out->osoite1 = text(t, "Osoite1");
    out->osoite2 = text(t, "Osoite2");
    out->postiNo = text(t, "PostiNo");
    out->postiToimiPaikka = text(t, "PostiToimiPaikka");
    out->teksti1 = text(t, "Teksti1");
    out->teksti2 = text(t, "Teksti2");
    *asRead = t.RowImage();
    return true;
}

bool CustomerPagesStore::loadMemo(const QString& storedNo, const QString& number, MemoPage* out,
                                  TRowImage* asRead) const
{
    TTable t(&m_db, tableName(Page::Memo));
    t.SetReadOnly(true);
    if (!findRow(t, Page::Memo, storedNo, number))
        return false;
    out->no = DelSpaces(text(t, "No"));
    out->aika = t.FieldByName(u"Aika"_s)->AsDateTime();
    out->tunnus = text(t, "Tunnus");
    out->kirjoittajaNimi = text(t, "KirjoittajaNimi");
    out->yhNo = numberOf(text(t, "YHNo"));
    out->yhNimi = text(t, "YHNimi");
    out->muistio = text(t, "Muistio");
    *asRead = t.RowImage();
    return true;
}

bool CustomerPagesStore::loadContact(const QString& storedNo, const QString& number,
                                     ContactEntry* out, TRowImage* asRead) const
{
    TTable t(&m_db, tableName(Page::ContactLog));
    t.SetReadOnly(true);
    if (!findRow(t, Page::ContactLog, storedNo, number))
        return false;
    out->no = DelSpaces(text(t, "No"));
    out->aika = t.FieldByName(u"Aika"_s)->AsDateTime();
    out->yhPuh = text(t, "YHPuh");
    out->tunnus = text(t, "Tunnus");
    out->tallentaja = text(t, "Tallentaja");
    out->yhOttajaTunnus = text(t, "YHOttajaTunnus");
    out->yhOttaja = text(t, "YHOttaja");
    out->yhNo = numberOf(text(t, "YHNo"));
    out->yhNimi = text(t, "YHNimi");
    out->yhTapa = t.FieldByName(u"YHTapa"_s)->AsInteger();
    out->yhTila = t.FieldByName(u"YHTila"_s)->AsInteger();
    out->muistio = text(t, "Muistio");
    *asRead = t.RowImage();
    return true;
}

template <typename Write>
CustomerPagesStore::SaveResult
CustomerPagesStore::saveRow(Page page, const QString& storedNo, const QString& number,
                            const TRowImage& asLoaded, Write write) const
{
    // The transaction is committed only when the row was saved; otherwise nothing is committed.
    TDbTransaction tx(m_db);
    // Contact persons and memo pages go with their customer: the customer must stand, and a
    // delete of it elsewhere waits for this row and takes it along. The contact log outlives
    // its customer.
    if (page != Page::ContactLog) {
        TTable customer(&m_db, u"ASIAKAS"_s);
        customer.SetReadOnly(true);
        customer.Open();
        // When the customer's row cannot be held, nothing is written and the number comes back
        // unchanged.
        if (!customer.HoldRow({storedNo}))
            return {false, DelSpaces(number)};
    }
    SaveResult result = writeRow(page, storedNo, number, asLoaded, write);
    if (result.saved)
        tx.Commit();
    return result;
}

template <typename Write>
CustomerPagesStore::SaveResult
CustomerPagesStore::writeRow(Page page, const QString& storedNo, const QString& number,
                             const TRowImage& asLoaded, Write write) const
{
    TTable t(&m_db, tableName(page));
    t.SetIndexName(kPrimary);
    t.Open();
    // Edit path: EditRow goes to the loaded row, and PostIfUnchanged refuses when the row changed
    // since it was read. Cancel then drops the written values, and the number returned is the
    // row's own.
    if (asLoaded.IsValid()) {
        t.EditRow(asLoaded);
        write(t);
        const bool saved = t.PostIfUnchanged();
        if (!saved)
            t.Cancel();
        return {saved, DelSpaces(t.FieldByName(numberField(page))->AsString())};
    }
    QString no = DelSpaces(number);
    // A blank number gets one past the customer's highest.
    if (no.isEmpty())
        no = nextNumber(page, storedNo);
    t.Append();
    write(t);
    // The customer key is set after write(t), so the write lambda cannot change it.
    t.FieldByName(customerField(page))->SetAsString(storedNo);
    TField* numberFld = t.FieldByName(numberField(page));
    // Up to 100 attempts. Example: "8" taken while the last stored number is 8 gives 9. If the
    // last stored number is no number, nextNumber gives "1", which is not above 8, so 9 is used.
    for (int attempt = 0; attempt < kInsertAttempts; ++attempt) {
        numberFld->SetAsString(PadLeft(no, numberWidth(page)));
        if (t.PostIfUnchanged())
            return {true, no};
        // Taken meanwhile: the next free number, past the taken one even when the last
        // stored number is no number.
        const int taken = numberOf(no);
        int next = numberOf(nextNumber(page, storedNo));
        if (next <= taken)
            next = taken + 1;
        no = QString::number(next);
    }
    // Every attempt was taken: the append is dropped, and the last number tried comes back with
    // saved false.
    t.Cancel();
    return {false, no};
}

CustomerPagesStore::SaveResult CustomerPagesStore::savePerson(const QString& storedNo,
                                                              const ContactPerson& p,
                                                              const TRowImage& asLoaded) const
{
    return saveRow(Page::Persons, storedNo, p.yhNo, asLoaded, [&](TTable& t) {
        set(t, "Nimi", p.nimi);
        set(t, "Osasto", p.osasto);
        set(t, "Osoite1", p.osoite1);
        set(t, "Osoite2", p.osoite2);
        set(t, "PostiNo", p.postiNo);
        set(t, "PostiToimiPaikka", p.postiToimiPaikka);
        set(t, "Teksti1", p.teksti1);
        set(t, "Teksti2", p.teksti2);
    });
}

CustomerPagesStore::SaveResult CustomerPagesStore::saveMemo(const QString& storedNo,
                                                            const MemoPage& m,
                                                            const TRowImage& asLoaded) const
{
    return saveRow(Page::Memo, storedNo, m.no, asLoaded, [&](TTable& t) {
        set(t, "YHNo", PadLeft(QString::number(m.yhNo), 6));
        set(t, "YHNimi", m.yhNimi);
        setDateTime(t, "Aika", m.aika);
        set(t, "KirjoittajaNimi", m.kirjoittajaNimi);
        set(t, "Tunnus", m.tunnus);
        set(t, "Muistio", m.muistio);
    });
}

CustomerPagesStore::SaveResult CustomerPagesStore::saveContact(const QString& storedNo,
                                                               const ContactEntry& e,
                                                               const TRowImage& asLoaded) const
{
    return saveRow(Page::ContactLog, storedNo, e.no, asLoaded, [&](TTable& t) {
        set(t, "YHNo", PadLeft(QString::number(e.yhNo), 6));
        set(t, "YHNimi", e.yhNimi);
        setDateTime(t, "Aika", e.aika);
        set(t, "Tallentaja", e.tallentaja);
        set(t, "Tunnus", e.tunnus);
        set(t, "YHPuh", e.yhPuh);
        set(t, "YHOttajaTunnus", e.yhOttajaTunnus);
        set(t, "YHOttaja", e.yhOttaja);
        t.FieldByName(u"YHTapa"_s)->SetAsInteger(e.yhTapa);
        t.FieldByName(u"YHTila"_s)->SetAsInteger(e.yhTila);
        set(t, "Muistio", e.muistio);
    });
}

void RangeYhteydet(TTable& table, const QString& storedNo, const LoginState& login)
{
    table.Close();
    // An admin sees every row of the customer; any other user sees only the rows under their own
    // user id.
    if (login.admin) {
        table.SetIndexName(u"idxAsNoAika"_s);
        table.Open();
        table.SetRange({storedNo}, {storedNo});
    } else {
        // The last successful login, never the id merely tried.
        table.SetIndexName(u"idxAsNoYHTunAika"_s);
        table.Open();
        table.SetRange({storedNo, login.loggedInUserId}, {storedNo, login.loggedInUserId});
    }
}
