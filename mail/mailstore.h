#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TDbEng;

// One e-mail template as table EMAIL keeps it.
struct MailTemplate
{
    QString id;          // eMID (35)
    QString subject;     // eMAihe (255)
    QString attachments; // eMLiite (255): paths separated by ";"
    QString text;        // eMViesti: lines separated by CR LF
    // Markkinointi: a marketing message gets the opt-out header and closing line, and opt-outs
    // keep addresses out of it.
    bool marketing = true;
};

// One member of an address list (EMAILOS).
struct MailListMember
{
    QString name;          // eMNimi (35)
    QString address;       // eMail (80)
    QString customer = {}; // AsNo (15): the customer a row built from the register came from
};

// The e-mail tables, each opened for one operation and closed again: templates (EMAIL), the
// lists ticked for a template (EMAILIDRY) and the address lists (EMAILOS). Texts longer than
// their fields are stored cut to the field. Changes of several rows run in one transaction, so
// a failure leaves the rows as they were. Failures raise EDatabaseError.
namespace mailstore {

constexpr int IdLength = 35;
constexpr int ListNameLength = 35;
constexpr int NameLength = 35;
constexpr int AddressLength = 80;
constexpr int CustomerLength = 15;

// The template with this id; false when there is none.
bool loadTemplate(TDbEng* db, const QString& id, MailTemplate* out);
// The list names ticked for a template, in index order (ascending name).
QStringList templateLists(TDbEng* db, const QString& id);
// Stores the template (edit or append) and replaces its ticked lists with `lists` (in their
// order; empty names skipped). Nothing is stored for an empty id.
void SaveTemplate(TDbEng* db, const MailTemplate& tmpl, const QStringList& lists);
// Deletes the template row, when there is one, and all its ticked lists.
void deleteTemplate(TDbEng* db, const QString& id);

// Every list name once, in index order.
QStringList listNames(TDbEng* db);
// The first `maxCount` members of a list in index order (ascending address).
QList<MailListMember> listMembers(TDbEng* db, const QString& list, int maxCount);
// Deletes every row of a list; how many there were.
int DeleteList(TDbEng* db, const QString& list);
// Deletes one member (list and address).
void deleteMember(TDbEng* db, const QString& list, const QString& address);
// Replaces the list by `members`: rows whose address holds no "@" are left out, an address
// given twice is stored once with its first name. A row keeps the customer it came from while
// its address stays in the list (a member's own customer, when it names one, wins). Returns how
// many rows the list had before (0: a new list). Nothing happens for an empty list name (returns
// -1).
int saveList(TDbEng* db, const QString& list, const QList<MailListMember>& members);

// The message text as lines (CR LF, LF or a lone CR end a line) and back (CR LF).
QStringList messageLines(const QString& text);
QString messageText(const QStringList& lines);

} // namespace mailstore
