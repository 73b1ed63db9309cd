#include "reports/lapsedlist.h"

#include "db/dbengine.h"
#include "db/dberror.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace lapsedlist {

QString suppressionKey(const QString& address)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(address.trimmed().toLower().toUtf8(), QCryptographicHash::Sha256)
            .toHex());
}

int dropSuppressed(TDbEng* db, QList<MailListMember>* members)
{
    QSqlQuery q(db->Database());
    if (!q.prepare(u"SELECT 1 FROM ESTOLISTA WHERE Tiiviste = ?"_s))
        throw EDatabaseError(EDatabaseError::General, q.lastError().text());
    int dropped = 0;
    for (qsizetype i = members->size() - 1; i >= 0; --i) {
        q.addBindValue(suppressionKey(members->at(i).address));
        if (!q.exec())
            throw EDatabaseError(EDatabaseError::General, q.lastError().text());
        const bool listed = q.next();
        q.finish();
        if (listed) {
            members->removeAt(i);
            ++dropped;
        }
    }
    return dropped;
}

LapsedListResult build(TDbEng* db, const QList<visitreports::LapsedRow>& rows)
{
    QStringList numbers;
    for (const visitreports::LapsedRow& r : rows)
        numbers << r.number;
    LapsedListResult out;
    out.built = listbuild::buildFor(db, numbers);
    out.suppressed = dropSuppressed(db, &out.built.members);
    return out;
}

} // namespace lapsedlist
