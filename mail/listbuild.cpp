#include "mail/listbuild.h"

#include "db/bulkinsert.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/transaction.h"
#include "mail/suppression.h"
#include "smtp/smtpaddress.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Sql
{
    QString where;
    QVariantList binds;
};

[[noreturn]] void raiseQueryError(const QSqlQuery& q)
{
    throw EDatabaseError(EDatabaseError::General, q.lastError().text());
}

QSqlQuery run(TDbEng* db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db->Database());
    // PostgreSQL's driver reads a forward-only result row by row from the server, at several
    // times the cost of taking it whole.
    q.setForwardOnly(!db->IsPostgres());
    if (!q.prepare(sql))
        raiseQueryError(q);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        raiseQueryError(q);
    return q;
}

// The filters as one condition on ASIAKAS a. Every value is bound; the class and visit tests
// are EXISTS over the leading fields of the ASLUOKKA and TILASTO keys, so each customer costs an
// index probe, not a scan.
Sql condition(TDbEng* db, const ListFilter& f)
{
    QStringList parts;
    Sql s;
    if (!f.group.isEmpty()) {
        parts << u"a.AsRyhma = ?"_s;
        s.binds << f.group;
    }
    if (!f.classes.isEmpty()) {
        QStringList any;
        for (const ListFilter::ClassContent& c : f.classes) {
            any << u"(l.Luokka01 = ? AND l.Luokka02 = ?)"_s;
            s.binds << c.klass << c.content;
        }
        parts << u"EXISTS (SELECT 1 FROM ASLUOKKA l WHERE l.Asno = a.AsNo AND (%1))"_s.arg(
            any.join(u" OR "_s));
    }
    if (!f.postalFrom.isEmpty()) {
        parts << u"a.PostiNo >= ?"_s;
        s.binds << f.postalFrom;
    }
    if (!f.postalTo.isEmpty()) {
        parts << u"a.PostiNo <= ?"_s;
        s.binds << f.postalTo;
    }
    if (f.birthdayMonth > 0) {
        parts << (db->IsPostgres() ? u"EXTRACT(MONTH FROM a.SyntymaAika) = ?"_s
                                   : u"CAST(substr(a.SyntymaAika, 6, 2) AS INTEGER) = ?"_s);
        s.binds << f.birthdayMonth;
    }
    if (f.visits != ListFilter::Visits::Any) {
        // A visit exactly N weeks ago is within the N weeks.
        const QDate today = f.today.isValid() ? f.today : QDate::currentDate();
        const QDate since = today.addDays(-7 * qint64(f.visitWeeks));
        const QString exists =
            u"EXISTS (SELECT 1 FROM TILASTO t WHERE t.TapAsiNro = a.AsNo AND t.TapPvm >= ?)"_s;
        parts << (f.visits == ListFilter::Visits::Within ? exists : u"NOT "_s + exists);
        s.binds << (db->IsPostgres() ? QVariant(since) : QVariant(since.toString(Qt::ISODate)));
    }
    if (f.balanceAbove) {
        parts << u"COALESCE(a.Laskutettu, 0) > ?"_s;
        s.binds << *f.balanceAbove;
    }
    s.where = parts.isEmpty() ? u"1 = 1"_s : parts.join(u" AND "_s);
    return s;
}

// The addresses taken so far, compared without regard to letter case (the address check lets
// ASCII only through). Open addressing over each address's hash and its member's index: text is
// compared only on an equal hash, nothing is allocated per address, and growing rehashes no text.
class TakenAddresses
{
public:
    explicit TakenAddresses(const QList<MailListMember>& members)
        : m_members(members), m_slots(1024)
    {
    }

    // Takes `address` as the next member's; false when it was taken already.
    bool take(const QString& address)
    {
        const quint64 h = hash(address);
        const size_t mask = m_slots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = m_slots[i];
            if (s.member < 0) {
                s = {h, m_members.size()};
                if (++m_count * 2 > m_slots.size())
                    grow();
                return true;
            }
            if (s.hash == h &&
                m_members.at(s.member).address.compare(address, Qt::CaseInsensitive) == 0)
                return false;
        }
    }

private:
    struct Slot
    {
        quint64 hash = 0;
        qsizetype member = -1;
    };

    static quint64 hash(const QString& address)
    {
        quint64 h = 14695981039346656037ULL; // FNV-1a over the small letters
        for (QChar c : address) {
            char16_t u = c.unicode();
            if (u >= u'A' && u <= u'Z')
                u += u'a' - u'A';
            h = (h ^ u) * 1099511628211ULL;
        }
        return h ^ (h >> 29);
    }

    void grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (const Slot& s : old) {
            if (s.member < 0)
                continue;
            size_t i = s.hash & mask;
            while (m_slots[i].member >= 0)
                i = (i + 1) & mask;
            m_slots[i] = s;
        }
    }

    const QList<MailListMember>& m_members;
    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

const QString kPermitted = u"(a.SaakoMarkkinoida IS NULL OR a.SaakoMarkkinoida < 2)"_s;
const QString kHasAddress = u"COALESCE(TRIM(a.Email1), '') <> ''"_s;

} // namespace

bool ListFilter::isEmpty() const
{
    return group.isEmpty() && classes.isEmpty() && postalFrom.isEmpty() && postalTo.isEmpty() &&
           birthdayMonth == 0 && visits == Visits::Any && !balanceAbove;
}

namespace listbuild {

bool parseClassContent(const QString& text, ListFilter::ClassContent* out)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0 || colon == text.size() - 1 || text.indexOf(u':', colon + 1) >= 0)
        return false;
    out->klass = text.left(colon).trimmed();
    out->content = text.mid(colon + 1).trimmed();
    return !out->klass.isEmpty() && !out->content.isEmpty();
}

bool parsePostalRange(const QString& text, QString* from, QString* to)
{
    const qsizetype dash = text.indexOf(u'-');
    if (dash < 0 || text.indexOf(u'-', dash + 1) >= 0)
        return false;
    *from = text.left(dash).trimmed();
    *to = text.mid(dash + 1).trimmed();
    return !from->isEmpty() || !to->isEmpty();
}

namespace {

// One pass over candidate rows (reason, name, address, customer): SQL says why a customer is
// left out, and the address check, the program's one check in C++, runs on the candidates only.
void collect(QSqlQuery& q, ListBuildResult& r, TakenAddresses& taken)
{
    while (q.next()) {
        ++r.matched;
        switch (q.value(0).toInt()) {
        case 1:
            ++r.noPermission;
            continue;
        case 2:
            ++r.noAddress;
            continue;
        default:
            break;
        }
        const AddressCheck check =
            checkAddress(q.value(2).toString().trimmed(), AddressRole::Recipient);
        // A list row needs an "@" as well, as the list page has always stored them.
        if (!check.ok() || !check.address.contains(u'@') || !readsBackAlone(check.address) ||
            check.address.size() > mailstore::AddressLength) {
            ++r.badAddress;
            continue;
        }
        // Addresses differing only in letter case reach the same mailbox.
        if (!taken.take(check.address)) {
            ++r.repeated;
            continue;
        }
        r.members.append({q.value(1).toString().left(mailstore::NameLength), check.address,
                          q.value(3).toString()});
    }
    if (q.lastError().type() != QSqlError::NoError)
        raiseQueryError(q);
}

// Suppressed addresses of any reason: a list may later serve a marketing template.
void leaveOutSuppressed(TDbEng& db, ListBuildResult& r)
{
    QStringList addresses;
    for (const MailListMember& m : std::as_const(r.members))
        addresses.append(m.address);
    const QHash<QString, QString> suppressed = suppression::suppressed(db, addresses, true);
    if (suppressed.isEmpty())
        return;
    r.members.removeIf(
        [&suppressed](const MailListMember& m) { return suppressed.contains(m.address); });
    r.suppressed = int(suppressed.size());
}

const QString kCandidates =
    u"SELECT CASE WHEN NOT %1 THEN 1 WHEN NOT (%2) THEN 2 ELSE 0 END, "
    "a.AsNimi, a.Email1, a.AsNo FROM ASIAKAS a WHERE "_s.arg(kPermitted, kHasAddress);

} // namespace

ListBuildResult build(TDbEng* db, const ListFilter& filter)
{
    const Sql c = condition(db, filter);
    ListBuildResult r;
    // One pass over the matches, the filters (the visit probes above all) evaluated once.
    QSqlQuery q = run(db, kCandidates + c.where + u" ORDER BY a.AsNo"_s, c.binds);
    TakenAddresses taken(r.members);
    collect(q, r, taken);
    leaveOutSuppressed(*db, r);
    return r;
}

ListBuildResult buildFor(TDbEng* db, QStringList customers)
{
    std::sort(customers.begin(), customers.end());
    customers.erase(std::unique(customers.begin(), customers.end()), customers.end());
    ListBuildResult r;
    TakenAddresses taken(r.members);
    // In slices, each in customer number order, so the whole stays in that order.
    constexpr qsizetype Slice = 500;
    for (qsizetype i = 0; i < customers.size(); i += Slice) {
        const QStringList part = customers.mid(i, Slice);
        QStringList marks;
        QVariantList binds;
        for (const QString& no : part) {
            marks << u"?"_s;
            binds << no;
        }
        QSqlQuery q =
            run(db, kCandidates + u"a.AsNo IN (%1) ORDER BY a.AsNo"_s.arg(marks.join(u',')), binds);
        collect(q, r, taken);
    }
    leaveOutSuppressed(*db, r);
    return r;
}

QStringList listNamesFor(const QString& name, int count, int maxCount)
{
    const QString base = name.trimmed();
    if (maxCount <= 0 || count <= maxCount)
        return {base.left(mailstore::ListNameLength)};
    const int parts = (count + maxCount - 1) / maxCount;
    const QString widest = u" %1"_s.arg(parts);
    const QString cut = base.left(mailstore::ListNameLength - int(widest.size())).trimmed();
    QStringList names;
    for (int i = 1; i <= parts; ++i)
        names << u"%1 %2"_s.arg(cut).arg(i);
    return names;
}

QStringList existingLists(TDbEng* db, const QStringList& names)
{
    QStringList found;
    for (const QString& n : names) {
        QSqlQuery q = run(db, u"SELECT 1 FROM EMAILOS WHERE eMRyhma = ? LIMIT 1"_s, {n});
        if (q.next())
            found << n;
    }
    return found;
}

QStringList staleParts(TDbEng* db, const QString& name, const QStringList& names)
{
    const QString base = name.trimmed();
    // The name cut for each width of a part number, as listNamesFor cuts it.
    QStringList prefixes;
    for (int digits = 1; digits <= 5; ++digits) {
        const QString cut = base.left(mailstore::ListNameLength - 1 - digits).trimmed();
        if (!cut.isEmpty() && !prefixes.contains(cut))
            prefixes << cut;
    }
    QStringList candidates;
    if (names.size() > 1)
        candidates << base.left(mailstore::ListNameLength);
    for (const QString& prefix : std::as_const(prefixes)) {
        // "PREFIX 1", "PREFIX 2", ...: only parts numbered on from 1 without a gap, so a list
        // that merely ends in a number ("Kevät 2026") is never taken for one.
        QSqlQuery q = run(db,
                          u"SELECT DISTINCT eMRyhma FROM EMAILOS WHERE eMRyhma > ? AND "
                          "eMRyhma < ?"_s,
                          {prefix + u' ', prefix + u'!'});
        QSet<int> numbers;
        const QRegularExpression part(
            u"^%1 ([1-9][0-9]{0,4})$"_s.arg(QRegularExpression::escape(prefix)));
        while (q.next()) {
            const QRegularExpressionMatch m = part.match(q.value(0).toString());
            if (m.hasMatch())
                numbers.insert(m.captured(1).toInt());
        }
        for (int n = 1; numbers.contains(n); ++n)
            candidates << u"%1 %2"_s.arg(prefix).arg(n);
    }
    QStringList stale;
    for (const QString& c : std::as_const(candidates)) {
        if (names.contains(c) || stale.contains(c))
            continue;
        // Only a list the builder made: every row names its customer.
        QSqlQuery q = run(db,
                          u"SELECT COUNT(*), SUM(CASE WHEN COALESCE(AsNo, '') = '' THEN 1 ELSE 0 "
                          "END) FROM EMAILOS WHERE eMRyhma = ?"_s,
                          {c});
        if (q.next() && q.value(0).toInt() > 0 && q.value(1).toInt() == 0)
            stale << c;
    }
    return stale;
}

QStringList save(TDbEng* db, const QStringList& names, const QList<MailListMember>& members,
                 int maxCount, bool replace, const QStringList& stale)
{
    TDbTransaction tx(*db);
    QStringList existing = existingLists(db, names) + stale;
    if (!existing.isEmpty() && !replace)
        return existing;
    for (const QString& n : existing)
        run(db, u"DELETE FROM EMAILOS WHERE eMRyhma = ?"_s, {n});
    TBulkInsert rows(*db, u"EMAILOS"_s);
    const int per = names.size() > 1 ? maxCount : int(members.size());
    for (qsizetype i = 0; i < members.size(); ++i) {
        const QString& list = names.at(per > 0 ? qMin(qsizetype(i / per), names.size() - 1) : 0);
        const MailListMember& m = members.at(i);
        rows.Add({list, m.address, m.name, m.customer});
    }
    rows.Flush();
    tx.Commit();
    return {};
}

} // namespace listbuild
