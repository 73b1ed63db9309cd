/*
 * Implements the template and address-list operations on tables EMAIL, EMAILIDRY and EMAILOS
 * through TTable. Each function opens its own table object and picks an index. Where it works on
 * one template or list, it narrows to that key with SetRange. It closes the table before
 * returning. Functions that change several rows open a TDbTransaction first and reach Commit only
 * after the last step, so an exception thrown on the way leaves the transaction uncommitted. The
 * anonymous helpers hold the range deletes that saving and deleting share.
 */
#include "mail/mailstore.h"

#include "db/dbengine.h"
#include "db/field.h"
#include "db/table.h"
#include "db/transaction.h"

#include <QHash>
#include <QRegularExpression>

#include <climits>

using namespace Qt::StringLiterals;

namespace {

const QString kEmail = u"EMAIL"_s;
const QString kEmailIdRy = u"EMAILIDRY"_s;
const QString kEmailOs = u"EMAILOS"_s;
// The list name comes first, then the address, so the rows of one list sit together sorted by
// address; listNames and the two-part FindKey rely on this.
const QString kOsIndex = u"eMRyhma;eMail"_s;
// The template id comes first, so a range on the id alone selects every list ticked for it.
const QString kIdRyIndex = u"eMID;eMRyhma"_s;

QString text(const TTable& t, const char* field)
{
    return t.FieldByName(QString::fromLatin1(field))->AsString();
}

void set(TTable& t, const char* field, const QString& value)
{
    t.FieldByName(QString::fromLatin1(field))->SetAsString(value);
}

// Deletes every row of the open table's current range.
int deleteRange(TTable& t)
{
    int count = 0;
    // The loop always deletes the first row of the range and then tests for emptiness again, so no
    // cursor stepping is needed across deletes. The count is how many rows the range held.
    while (!t.IsEmpty()) {
        t.First();
        t.Delete();
        ++count;
    }
    return count;
}

void deleteTicked(TDbEng* db, const QString& id)
{
    TTable t(db, kEmailIdRy);
    t.SetIndexFieldNames(kIdRyIndex);
    t.Open();
    t.SetRange({id}, {id});
    deleteRange(t);
    t.Close();
}

int deleteListRows(TDbEng* db, const QString& list)
{
    TTable t(db, kEmailOs);
    t.SetIndexFieldNames(kOsIndex);
    t.Open();
    t.SetRange({list}, {list});
    const int count = deleteRange(t);
    t.Close();
    return count;
}

} // namespace

namespace mailstore {

bool loadTemplate(TDbEng* db, const QString& id, MailTemplate* out)
{
    if (id.isEmpty())
        return false;
    TTable t(db, kEmail);
    t.SetReadOnly(true);
    t.SetIndexFieldNames(u"eMID"_s);
    t.Open();
    const bool found = t.FindKey({id});
    // When out is null, this only tests whether the template exists.
    if (found && out) {
        out->id = text(t, "eMID");
        out->subject = text(t, "eMAihe");
        out->attachments = text(t, "eMLiite");
        out->text = text(t, "eMViesti");
        const TField* marketing = t.FieldByName(u"Markkinointi"_s);
        // A NULL Markkinointi counts as marketing, as does any non-zero value; only a stored 0
        // makes the template non-marketing.
        out->marketing = marketing->IsNull() || marketing->AsInteger() != 0;
    }
    t.Close();
    return found;
}

QStringList templateLists(TDbEng* db, const QString& id)
{
    QStringList lists;
    if (id.isEmpty())
        return lists;
    TTable t(db, kEmailIdRy);
    t.SetReadOnly(true);
    t.SetIndexFieldNames(kIdRyIndex);
    t.Open();
    t.SetRange({id}, {id});
    for (t.First(); !t.Eof(); t.Next())
        lists.append(text(t, "eMRyhma"));
    t.Close();
    return lists;
}

void SaveTemplate(TDbEng* db, const MailTemplate& tmpl, const QStringList& lists)
{
    // The id is cut before the lookup, so the key searched for and the key written are the same 35
    // characters.
    const QString id = tmpl.id.left(IdLength);
    if (id.isEmpty())
        return;
    TDbTransaction tx(*db);
    {
        TTable t(db, kEmail);
        t.SetIndexFieldNames(u"eMID"_s);
        t.Open();
        if (t.FindKey({id})) {
            t.Edit();
        } else {
            t.Append();
            set(t, "eMID", id);
        }
        set(t, "eMAihe", tmpl.subject);
        set(t, "eMLiite", tmpl.attachments);
        set(t, "eMViesti", tmpl.text);
        t.FieldByName(u"Markkinointi"_s)->SetAsInteger(tmpl.marketing ? 1 : 0);
        t.Post();
        t.Close();
    }
    // The ticked lists are replaced as a whole: every old row goes, then the given ones are
    // appended.
    deleteTicked(db, id);
    {
        TTable t(db, kEmailIdRy);
        t.SetIndexFieldNames(kIdRyIndex);
        t.Open();
        QStringList written;
        for (const QString& list : lists) {
            // Names are compared after cutting, so two names that differ only beyond 35 characters
            // count as one.
            const QString name = list.left(ListNameLength);
            // The same name twice would break the unique index; once is what was meant.
            if (name.isEmpty() || written.contains(name))
                continue;
            written.append(name);
            t.Append();
            set(t, "eMID", id);
            set(t, "eMRyhma", name);
            t.Post();
        }
        t.Close();
    }
    tx.Commit();
}

void deleteTemplate(TDbEng* db, const QString& id)
{
    const QString key = id.left(IdLength);
    if (key.isEmpty())
        return;
    TDbTransaction tx(*db);
    {
        TTable t(db, kEmail);
        t.SetIndexFieldNames(u"eMID"_s);
        t.Open();
        // A missing template is not an error; its ticked rows are still removed.
        if (t.FindKey({key}))
            t.Delete();
        t.Close();
    }
    deleteTicked(db, key);
    tx.Commit();
}

QStringList listNames(TDbEng* db)
{
    QStringList names;
    TTable t(db, kEmailOs);
    t.SetReadOnly(true);
    t.SetIndexFieldNames(kOsIndex);
    t.SetPageSize(500);
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        const QString name = text(t, "eMRyhma");
        // Rows come sorted by list name, so comparing with the last name kept is enough to drop
        // repeats.
        if (names.isEmpty() || names.constLast() != name)
            names.append(name);
    }
    t.Close();
    return names;
}

QList<MailListMember> listMembers(TDbEng* db, const QString& list, int maxCount)
{
    QList<MailListMember> members;
    // Zero or a negative count returns nothing without opening the table.
    if (maxCount <= 0)
        return members;
    TTable t(db, kEmailOs);
    t.SetReadOnly(true);
    t.SetIndexFieldNames(kOsIndex);
    // The page size follows the count, from 1 up to 500 rows.
    t.SetPageSize(qBound(1, maxCount, 500));
    t.Open();
    t.SetRange({list}, {list});
    // Example: maxCount 2 on a list of five rows returns the first two addresses in index order.
    for (t.First(); !t.Eof() && members.size() < maxCount; t.Next())
        members.append({text(t, "eMNimi").left(NameLength), text(t, "eMail").left(AddressLength),
                        text(t, "AsNo").trimmed().isEmpty() ? QString() : text(t, "AsNo")});
    t.Close();
    return members;
}

int DeleteList(TDbEng* db, const QString& list)
{
    TDbTransaction tx(*db);
    const int count = deleteListRows(db, list);
    tx.Commit();
    return count;
}

void deleteMember(TDbEng* db, const QString& list, const QString& address)
{
    TTable t(db, kEmailOs);
    t.SetIndexFieldNames(kOsIndex);
    t.Open();
    if (t.FindKey({list, address}))
        t.Delete();
    t.Close();
}

int saveList(TDbEng* db, const QString& list, const QList<MailListMember>& members)
{
    const QString name = list.left(ListNameLength);
    if (name.isEmpty())
        return -1;
    TDbTransaction tx(*db);
    // The customer of each address that stays: a grid of names and addresses never shows it.
    QHash<QString, QString> customerOf;
    // The customers are read before the delete below; INT_MAX takes every row.
    for (const MailListMember& m : listMembers(db, name, INT_MAX)) {
        if (!m.customer.isEmpty())
            customerOf.insert(m.address, m.customer);
    }
    // The old rows go first, so any row FindKey finds afterwards was appended earlier in this
    // loop.
    const int before = deleteListRows(db, name);
    TTable t(db, kEmailOs);
    t.SetIndexFieldNames(kOsIndex);
    t.Open();
    for (const MailListMember& m : members) {
        const QString address = m.address.left(AddressLength);
        // The address is cut before both the check and the lookup. Two addresses equal in their
        // first 80 characters are therefore stored once, with the first one's name.
        if (!address.contains(u'@') || t.FindKey({name, address}))
            continue;
        t.Append();
        set(t, "eMRyhma", name);
        set(t, "eMail", address);
        set(t, "eMNimi", m.name.left(NameLength));
        // Example: a member with no customer, whose address was stored with customer 123, keeps
        // 123; a member naming 456 stores 456.
        const QString customer = m.customer.isEmpty() ? customerOf.value(address) : m.customer;
        if (!customer.isEmpty())
            set(t, "AsNo", customer.left(CustomerLength));
        t.Post();
    }
    t.Close();
    tx.Commit();
    return before;
}

QStringList messageLines(const QString& text)
{
    if (text.isEmpty())
        return {};
    // The two-character break is tried first, so "\r\n" counts as one break, not as a CR followed
    // by an empty line.
    static const QRegularExpression lineBreak(u"\r\n|\r|\n"_s);
    // "a\r\nb\r\n" gives ["a", "b"], "a\n\n" gives ["a", ""], and a lone "\n" gives [""].
    QStringList lines = text.split(lineBreak);
    // A final line break ends the last line; it does not start another.
    if (lines.size() > 1 && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

QString messageText(const QStringList& lines)
{
    // No break follows the last line, so messageText(messageLines("a\nb\n")) is "a\r\nb".
    return lines.join(u"\r\n"_s);
}

} // namespace mailstore
