/*
 * Reads a customer's latest visits from TILASTO into rows of display texts. Place codes are named
 * through panimi and cached per call, and card numbers are shortened with shortenCard.
 */
#include "customers/visits.h"

#include "config/familysettings.h"
#include "db/table.h"

#include <QHash>

using namespace Qt::StringLiterals;

QString shortenCard(const QString& card, const QString& uniCards, int position, int length)
{
    // Only the first 16 characters count.
    QString text = card.left(16);
    if (text.startsWith(u'A'))
        text.remove(0, 1);
    if (text.left(2) != uniCards)
        return (text.mid(qMax(position, 1) - 1, qMax(length, 0)) + u'/' + text.right(4)).left(16);
    // An own-series card shorter than 16 characters shows whole.
    if (text.size() == 16)
        return text.left(6) + u'/' + text.right(5);
    return text;
}

QList<QStringList> LoadVisitRows(TDbEng& db, const QString& storedNo,
                                 const FamilySettings& settings)
{
    QList<QStringList> rows;
    TTable places(&db, u"panimi"_s);
    places.SetReadOnly(true);
    places.SetIndexName(u"PrimaryKey"_s);
    places.Open();
    QHash<QString, QString> placeNames;
    // Each place code is looked up once per call; unknown codes are cached as empty strings too.
    auto placeName = [&](const QString& code) {
        auto it = placeNames.constFind(code);
        if (it != placeNames.constEnd())
            return *it;
        QString name =
            places.FindKey({code}) ? places.FieldByName(u"Selite"_s)->AsString() : QString();
        placeNames.insert(code, name);
        return name;
    };

    TTable visits(&db, u"TILASTO"_s);
    visits.SetReadOnly(true);
    // Customer number, then date, then time. After the range, Last stands on the customer's newest
    // visit.
    visits.SetIndexFieldNames(u"TapAsiNro;TapPvm;TapAika"_s);
    // The newest come first; a page a little larger than the grid is read in one go.
    visits.SetPageSize(qBound(1, settings.gridMaxCount + 1, 1000));
    visits.Open();
    visits.SetRange({storedNo}, {storedNo});
    visits.Last();
    if (visits.IsEmpty())
        return rows;
    auto str = [&](const char* field) {
        return visits.FieldByName(QLatin1String(field))->AsString();
    };
    auto money = [&](const char* field) {
        const TField* f = visits.FieldByName(QLatin1String(field));
        return QString::number(f->IsNull() ? 0.0 : f->AsFloat(), 'f', 2);
    };
    // Starting at 1 gives at most gridMaxCount - 1 rows; a gridMaxCount of 1 or less gives none.
    for (int r = 1; r < settings.gridMaxCount; ++r) {
        const TField* count = visits.FieldByName(u"TapVara"_s);
        rows.append(
            {shortenCard(str("TapKortti"), settings.uniCards, settings.companyNumberPosition,
                         settings.companyNumberLength),
             str("TapAsiNro"), visits.FieldByName(u"TapPvm"_s)->AsDate().toString(u"d.M.yyyy"_s),
             visits.FieldByName(u"TapAika"_s)->AsTime().toString(u"H:mm:ss"_s), str("TapNode"),
             placeName(str("TapPaikka")), u"%1"_s.arg(count->IsNull() ? 1 : count->AsInteger(), 4),
             money("TapAsiSum"), money("TapYriSum")});
        visits.Prior();
        // Bof after Prior means the oldest visit has been passed, which ends the loop early.
        if (visits.Bof())
            break;
    }
    return rows;
}
