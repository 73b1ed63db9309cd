/*
 * Reads and writes customers without widgets. The helpers in the anonymous namespace write the
 * fields ASIAKAS shares with ZNetAsi and empty a range of rows, and CustomerStore uses them for
 * loads, compare-and-write saves, deletes and the small lookups the customer window needs. A load
 * keeps the row image that the next save compares against, so a save is given what the load
 * returned. Save and remove each run inside one TDbTransaction and commit only at their very end.
 * Every table is opened for one call and closed again, so no cursor is held between calls.
 */
#include "customers/customerstore.h"

#include "components/wdef.h"
#include "customers/consent.h"
#include "customers/fieldtext.h"
#include "db/paramstore.h"
#include "db/table.h"
#include "db/transaction.h"

using namespace Qt::StringLiterals;

namespace {

using fieldtext::set;
using fieldtext::text;

const QString kAsiakas = u"ASIAKAS"_s;
const QString kAsLuokka = u"ASLUOKKA"_s;
// Customer number, class and content: a range on the first field alone selects every class row of
// one customer, in class and content order.
const QString kAsLuokkaIndex = u"Asno;Luokka01;Luokka02"_s;

// Deletes every row of the current range.
void deleteRange(TTable& t)
{
    // Each pass deletes the first row of the range. The count taken before the loop bounds the
    // number of passes, and an empty range stops the loop early.
    for (qint64 n = t.RecordCount(); n > 0; --n) {
        t.First();
        if (t.IsEmpty())
            break;
        t.Delete();
    }
}

// Deletes every row whose `field` (the leading field of an index) is `storedNo`.
void deleteRows(TDbEng& db, const QString& table, const QString& field, const QString& storedNo)
{
    // Opens its own cursor with `field` as the index, so only this number's rows lie in the range;
    // a number without such rows deletes nothing.
    TTable t(&db, table);
    t.SetIndexFieldNames(field);
    t.Open();
    t.SetRange({storedNo}, {storedNo});
    deleteRange(t);
    t.Close();
}

// The fields ASIAKAS and ZNetAsi share, from the record (ZNetAsi has no marketing permission).
void writeShared(TTable& t, const QString& storedNo, const CustomerRecord& r, const QDateTime& now)
{
    set(t, "AsNo", storedNo);
    set(t, "AsRyhma", r.asRyhma);
    set(t, "AsNimi", r.asNimi);
    set(t, "PostiNo", r.postiNo);
    set(t, "PostiToimiPaikka", r.postiToimiPaikka);
    set(t, "KatuOsoite1", r.katuOsoite1);
    set(t, "KatuOsoite2", r.katuOsoite2);
    set(t, "YhteysHenkilo", r.yhteysHenkilo);
    set(t, "PuhNo", r.puhNo);
    set(t, "MatkaPuh", r.matkaPuh);
    set(t, "AsLasNo", PadAsNo(r.asLasNo));
    // An empty date is stored as null, so it loads empty again.
    if (r.syntymaAika.isValid())
        t.FieldByName(u"SyntymaAika"_s)->SetAsDate(r.syntymaAika);
    else
        t.FieldByName(u"SyntymaAika"_s)->Clear();
    set(t, "Email1", r.email1);
    set(t, "Huomioitavaa1", r.huomioitavaa1);
    set(t, "Huomioitavaa2", r.huomioitavaa2);
    // Every write stamps the time of the save, on ASIAKAS and on the ZNetAsi copy alike.
    t.FieldByName(u"AikaLeima"_s)->SetAsDateTime(now);
    t.FieldByName(u"Laskutettu"_s)->SetAsFloat(r.laskutettu);
    t.FieldByName(u"LaskutettuEdVuosi"_s)->SetAsFloat(r.laskutettuEdVuosi);
}

} // namespace

// Both customer numbers come back stripped to their displayed form; every other text field is
// taken as stored.
CustomerRecord CustomerStore::readRecord(const TTable& t, QString* dateError)
{
    CustomerRecord r;
    r.asNo = StripAsNo(text(t, "AsNo"));
    r.asRyhma = text(t, "AsRyhma");
    r.asNimi = text(t, "AsNimi");
    r.postiNo = text(t, "PostiNo");
    r.postiToimiPaikka = text(t, "PostiToimiPaikka");
    r.katuOsoite1 = text(t, "KatuOsoite1");
    r.katuOsoite2 = text(t, "KatuOsoite2");
    r.yhteysHenkilo = text(t, "YhteysHenkilo");
    r.puhNo = text(t, "PuhNo");
    r.matkaPuh = text(t, "MatkaPuh");
    r.asLasNo = StripAsNo(text(t, "AsLasNo"));
    r.huomioitavaa1 = text(t, "Huomioitavaa1");
    r.huomioitavaa2 = text(t, "Huomioitavaa2");
    r.email1 = text(t, "Email1");
    const TField* date = t.FieldByName(u"SyntymaAika"_s);
    // Cleared first, so an error from an earlier read cannot stay in the caller's string.
    if (dateError)
        dateError->clear();
    // A null date stays invalid without an error. Only a stored value that gives no valid date
    // fills dateError, and the message quotes the raw value.
    if (!date->IsNull()) {
        r.syntymaAika = date->AsDate();
        if (!r.syntymaAika.isValid() && dateError)
            *dateError = u"'%1' ei ole päivämäärä."_s.arg(date->Value().toString());
    }
    const TField* saldo = t.FieldByName(u"Laskutettu"_s);
    // Null amounts fall back to the record's defaults: 0 here and 100 for LaskutettuEdVuosi.
    r.laskutettu = saldo->IsNull() ? 0.0 : saldo->AsFloat();
    const TField* osuus = t.FieldByName(u"LaskutettuEdVuosi"_s);
    r.laskutettuEdVuosi = osuus->IsNull() ? 100.0 : osuus->AsFloat();
    const TField* markkinoida = t.FieldByName(u"SaakoMarkkinoida"_s);
    // Save writes 2 for withdrawn, so 2 or more reads as not permitted, while 1, a smaller value
    // or null reads as permitted.
    r.saaMarkkinoida = markkinoida->IsNull() || markkinoida->AsInteger() < 2;
    return r;
}

bool CustomerStore::load(const QString& storedNo, LoadedCustomer* out) const
{
    TTable t(&m_db, kAsiakas);
    t.SetIndexFieldNames(u"AsNo"_s);
    t.Open();
    // When the number is not found, `out` is left untouched.
    if (!t.FindKey({storedNo}))
        return false;
    out->record = readRecord(t, &out->birthDateError);
    // Taken while the cursor still stands on the row. This image is what save's EditRow and
    // PostIfUnchanged compare against.
    out->row = t.RowImage();
    t.Close();
    // The classes are read with a separate cursor, after the customer table is closed.
    out->classes = loadClasses(storedNo);
    return true;
}

QList<CustomerClass> CustomerStore::loadClasses(const QString& storedNo) const
{
    QList<CustomerClass> classes;
    TTable t(&m_db, kAsLuokka);
    t.SetIndexFieldNames(kAsLuokkaIndex);
    t.Open();
    t.SetRange({storedNo}, {storedNo});
    // IsEmpty is checked before Eof, so an empty range gives an empty list; rows come in index
    // order.
    for (t.First(); !t.IsEmpty() && !t.Eof(); t.Next())
        classes.append({text(t, "Luokka01"), text(t, "Luokka02")});
    t.Close();
    return classes;
}

CustomerStore::SaveResult CustomerStore::save(const QString& storedNo, const CustomerRecord& record,
                                              const TRowImage& asLoaded,
                                              const std::optional<QList<CustomerClass>>& classes,
                                              bool copyToNet, const QDateTime& now,
                                              const ConsentNote& consent) const
{
    // Everything below belongs to this transaction. Only the Commit at the end makes the customer
    // row, its consent row, its classes and its ZNetAsi copy stand together.
    TDbTransaction tx(m_db);
    std::optional<consent::Change> change;
    {
        TTable t(&m_db, kAsiakas);
        t.SetIndexFieldNames(u"AsNo"_s);
        t.Open();
        // A valid image edits that row, and PostIfUnchanged later refuses the write if the row
        // changed since. An invalid image appends, and the post is refused when the number was
        // made meanwhile.
        if (asLoaded.IsValid())
            t.EditRow(asLoaded);
        else
            t.Append();
        TField* permission = t.FieldByName(u"SaakoMarkkinoida"_s);
        // Read before the new value is written, so this is the stored permission; a null field
        // counts as permitted.
        const bool wasPermitted = permission->IsNull() || permission->AsInteger() < 2;
        // A consent change is prepared for every new customer, and for an existing one only when
        // the permission flips. Example: stored 2 with the box now ticked gives a Given change.
        if (!asLoaded.IsValid() || wasPermitted != record.saaMarkkinoida) {
            QString tapa =
                consent.tapa.isEmpty() ? QString::fromUtf16(consent::MethodWindow) : consent.tapa;
            // A new customer whose box was left ticked as it came is recorded with the default
            // method instead of the window's method.
            if (!asLoaded.IsValid() && consent.boxUntouched && record.saaMarkkinoida)
                tapa = QString::fromUtf16(consent::MethodDefault);
            change =
                consent::Change{.asNo = storedNo,
                                .aika = now,
                                .lupa = record.saaMarkkinoida ? consent::Given : consent::Withdrawn,
                                .tapa = tapa,
                                .tunnus = consent.tunnus};
        }
        writeShared(t, storedNo, record, now);
        // 1 for permitted, 2 for withdrawn, matching the `< 2` test used when reading.
        permission->SetAsInteger(record.saaMarkkinoida ? 1 : 2);
        if (!t.PostIfUnchanged())
            return SaveResult::ChangedElsewhere; // the guard rolls back
        t.Close();
    }
    // Written only after the customer row posted, so a refused save leaves no history row.
    if (change)
        consent::record(m_db, *change);
    // nullopt leaves the stored classification alone; an empty list deletes all of it.
    if (classes) {
        TTable t(&m_db, kAsLuokka);
        t.SetIndexFieldNames(kAsLuokkaIndex);
        t.Open();
        t.SetRange({storedNo}, {storedNo});
        deleteRange(t);
        t.CancelRange();
        QList<CustomerClass> written;
        for (const CustomerClass& c : *classes) {
            // The same content twice would break the unique key; once is what was meant.
            if (written.contains(c))
                continue;
            written.append(c);
            t.Append();
            set(t, "Asno", storedNo);
            set(t, "Luokka01", c.luokka01);
            set(t, "Luokka02", c.luokka02);
            t.Post();
        }
        t.Close();
    }
    // The copy is written without a compare: an existing ZNetAsi row is overwritten with the
    // shared fields, and a missing one is made.
    if (copyToNet) {
        TTable t(&m_db, u"ZNetAsi"_s);
        t.SetIndexFieldNames(u"AsNo"_s);
        t.Open();
        // Pankki and TiliNo belong to the other programs and keep what they hold.
        if (t.FindKey({storedNo}))
            t.Edit();
        else
            t.Append();
        writeShared(t, storedNo, record, now);
        t.Post();
        t.Close();
    }
    tx.Commit();
    return SaveResult::Saved;
}

bool CustomerStore::remove(const QString& storedNo) const
{
    TDbTransaction tx(m_db);
    // The customer row first, as a save and a page save take it first: a save waiting on it
    // cannot hold the classes this delete waits for, and what a page save adds meanwhile is
    // there for the deletes below to see.
    bool found = false;
    {
        TTable t(&m_db, kAsiakas);
        t.SetIndexFieldNames(u"AsNo"_s);
        t.Open();
        found = t.FindKey({storedNo});
        if (found)
            t.Delete();
        t.Close();
    }
    // The child tables are emptied even when no customer row was found, so rows left under the
    // number go too. ASIYHTHE keeps the customer number in its field No.
    deleteRows(m_db, kAsLuokka, u"Asno"_s, storedNo);
    deleteRows(m_db, u"ASIMUIST"_s, u"AsNo"_s, storedNo);
    deleteRows(m_db, u"ASIYHTHE"_s, u"No"_s, storedNo);
    tx.Commit();
    // Reports only the customer row; deleted child rows do not count.
    return found;
}

QString CustomerStore::drawNumber() const
{
    return ReadParamInt(m_db, u"AsiNo"_s, true);
}

QString CustomerStore::customerName(const QString& storedNo) const
{
    TTable t(&m_db, kAsiakas);
    t.SetReadOnly(true);
    t.SetIndexFieldNames(u"AsNo"_s);
    t.Open();
    // Read-only cursor. An unknown number gives an empty name rather than an error.
    QString name = t.FindKey({storedNo}) ? text(t, "AsNimi") : QString();
    t.Close();
    return name;
}

bool CustomerStore::postOffice(const QString& postiNo, QString* office) const
{
    TTable t(&m_db, u"POSTINRO"_s);
    t.SetReadOnly(true);
    t.SetIndexFieldNames(u"PostiNo"_s);
    t.Open();
    const bool found = t.FindKey({postiNo});
    *office = found ? text(t, "PostiToimiPaikka") : QString();
    t.Close();
    // `office` is emptied for an unknown code, so callers may use it without checking the result.
    return found;
}

QList<ClassDef> CustomerStore::classTree() const
{
    QList<ClassDef> classes;
    TTable l1(&m_db, u"LUOKAT01"_s);
    l1.SetReadOnly(true);
    l1.SetIndexFieldNames(u"Koodi"_s);
    l1.Open();
    // Classes come in Koodi order, as the index sets it.
    for (l1.First(); !l1.IsEmpty() && !l1.Eof(); l1.Next()) {
        classes.append({.koodi = text(l1, "Koodi"),
                        .selite = text(l1, "Selite"),
                        .monivalinta = l1.FieldByName(u"Monivalinta"_s)->AsBoolean(),
                        .contents = {}});
    }
    l1.Close();
    // With no classes, LUOKAT02 is not opened at all.
    if (classes.isEmpty())
        return classes;
    TTable l2(&m_db, u"LUOKAT02"_s);
    l2.SetReadOnly(true);
    l2.SetIndexFieldNames(u"Luokka01;Koodi"_s);
    l2.Open();
    for (ClassDef& c : classes) {
        // Each class ranges LUOKAT02 on its own code, so its contents come in content-code order,
        // and a class without contents keeps an empty list.
        l2.SetRange({c.koodi}, {c.koodi});
        for (l2.First(); !l2.IsEmpty() && !l2.Eof(); l2.Next())
            c.contents.append({text(l2, "Koodi"), text(l2, "Selite")});
    }
    l2.Close();
    return classes;
}
