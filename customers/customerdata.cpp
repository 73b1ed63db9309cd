/*
 * Gathers every row tied to one customer, across the register, its copy, the class, contact, memo,
 * visit, consent, suppression, list and send-ledger tables, into one JSON object keyed by table
 * name (collect), and writes it as a JSON file beside an HTML page rendered from that same object
 * (exportTo, html). plan counts what an erasure would touch and splits the customer's addresses
 * into own ones and ones another customer also holds. erase takes that plan again inside one
 * transaction, deletes or anonymises the rows, and then truncates or vacuums outside it.
 * mailHistory reads the send ledger joined with its runs. Every query goes through run, which
 * throws EDatabaseError on failure.
 */
#include "customers/customerdata.h"

#include "components/wdef.h"
#include "config/filemode.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/schema.h"
#include "db/transaction.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

QString suppressionHash(const QString& address)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(address.trimmed().toLower().toUtf8(), QCryptographicHash::Sha256)
            .toHex());
}

namespace {

// Written as the state of anonymised ledger rows and as the reason of suppression entries;
// stateText shows it as "poistettu".
const QString kErased = u"erased"_s;

// The tables an erasure writes: what is vacuumed after it on PostgreSQL.
const QStringList& touchedTables()
{
    // Each of these twelve tables is deleted from, updated or inserted into by erase; the list
    // becomes the VACUUM statement, so a table erase starts writing must be added here to be
    // vacuumed.
    static const QStringList tables = {u"ASIAKAS"_s,    u"ZNetAsi"_s,   u"ASLUOKKA"_s,
                                       u"ASIYHTHE"_s,   u"ASIMUIST"_s,  u"ASIYHTEYS"_s,
                                       u"ASMARKLUPA"_s, u"EMAILOS"_s,   u"EMAILAJOOS"_s,
                                       u"TILASTO"_s,    u"ESTOLISTA"_s, u"POISTOLOKI"_s};
    return tables;
}

// Every failed prepare or exec in this file ends here, so callers see one exception type whose
// message carries the driver's text and the statement.
[[noreturn]] void raise(const QSqlQuery& q, const QString& sql)
{
    throw EDatabaseError(EDatabaseError::General, q.lastError().text() + u" ("_s + sql + u')');
}

// Values bind to the positional ? marks in list order. Forward-only because each result is read
// once. A failure throws instead of returning, so callers never test the query; the returned query
// stands before its first row.
QSqlQuery run(TDbEng& db, const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(db.Database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        raise(q, sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        raise(q, sql);
    return q;
}

// First column of the first row as int; no row gives 0.
int countOf(TDbEng& db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q = run(db, sql, binds);
    return q.next() ? q.value(0).toInt() : 0;
}

// The text form erase writes into ESTOLISTA.Aika and POISTOLOKI.Aika; timeOf reads it back after
// turning the space into T.
QString timeText(const QDateTime& when)
{
    return when.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s);
}

// A driver may hand a timestamp back as QDateTime or as text. Text in the timeText form gets its
// space replaced so the ISO parser with milliseconds accepts it. Null and unparseable text both
// give an invalid QDateTime, which mailHistory uses to fall back to the run's start.
QDateTime timeOf(const QVariant& v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    QString text = v.toString();
    text.replace(u' ', u'T');
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// Converts by the catalog's field type, not the variant's, so integer columns become JSON numbers
// even when the driver returns text. Null becomes JSON null whatever the type, and types not
// listed become strings.
QJsonValue jsonOf(const schema::FieldDef& f, const QVariant& v)
{
    if (v.isNull())
        return QJsonValue::Null;
    switch (f.type) {
    case schema::FieldType::SmallInt:
    case schema::FieldType::Integer:
        return v.toLongLong();
    case schema::FieldType::Float:
        return v.toDouble();
    case schema::FieldType::Boolean:
        return v.toBool();
    case schema::FieldType::Date:
        return v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate) : v.toString();
    case schema::FieldType::Time:
        return v.typeId() == QMetaType::QTime ? v.toTime().toString(u"HH:mm:ss.zzz"_s)
                                              : v.toString();
    case schema::FieldType::DateTime: {
        const QDateTime t = timeOf(v);
        // A value timeOf cannot parse keeps the driver's own text rather than becoming empty.
        return t.isValid() ? t.toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s) : v.toString();
    }
    default:
        return v.toString();
    }
}

// The rows of `table` matching `where`, each keyed by the catalog's field names; `fields`
// empty: every declared field.
QJsonArray rowsOf(TDbEng& db, const QString& table, const QString& where, const QVariantList& binds,
                  const QStringList& fields = {})
{
    // The table must be in the catalog; the assert only stops debug builds.
    const schema::TableDef* t = schema::findTable(table);
    Q_ASSERT(t);
    QList<schema::FieldDef> defs;
    if (fields.isEmpty()) {
        defs = t->visibleFields();
    } else {
        for (const QString& f : fields)
            defs << *t->field(f);
    }
    QStringList cols;
    for (const schema::FieldDef& f : defs)
        cols << f.name;
    // Rows come ordered by primary key, so two exports of an unchanged customer match. `where` is
    // inserted as given, and its ? marks must match `binds` in number and order.
    QSqlQuery q = run(db,
                      u"SELECT %1 FROM %2 WHERE %3 ORDER BY %4"_s.arg(
                          cols.join(u", "_s), t->name, where, t->primaryKey.join(u", "_s)),
                      binds);
    QJsonArray out;
    while (q.next()) {
        QJsonObject row;
        // Column i of the query is defs[i], since the SELECT list was built from defs in the same
        // order.
        for (int i = 0; i < defs.size(); ++i)
            row.insert(defs[i].name, jsonOf(defs[i], q.value(i)));
        out.append(row);
    }
    return out;
}

// The addresses of a customer, in lower case: the register's and the copy's address and those
// of the list rows naming the customer.
QStringList addressesOf(TDbEng& db, const QString& storedNo)
{
    QStringList out;
    // Each address is trimmed and lower-cased, empty ones are dropped, and one met again in a
    // later table is kept once, in order of first appearance: register, copy, list rows.
    auto add = [&out](const QString& a) {
        const QString l = a.trimmed().toLower();
        if (!l.isEmpty() && !out.contains(l))
            out << l;
    };
    for (const QString& sql : {u"SELECT Email1 FROM ASIAKAS WHERE AsNo = ?"_s,
                               u"SELECT Email1 FROM ZNetAsi WHERE AsNo = ?"_s,
                               u"SELECT eMail FROM EMAILOS WHERE AsNo = ?"_s}) {
        QSqlQuery q = run(db, sql, {storedNo});
        while (q.next())
            add(q.value(0).toString());
    }
    return out;
}

// Another customer holding `address` (lower case): their number and name, or an empty number.
QPair<QString, QString> otherHolder(TDbEng& db, const QString& storedNo, const QString& address)
{
    // Only the register is consulted, not the copy or the lists. With several other holders the
    // lowest customer number wins; erase hands shared list rows to that customer.
    QSqlQuery q = run(db,
                      u"SELECT AsNo, AsNimi FROM ASIAKAS WHERE AsNo <> ? AND "
                      "lower(trim(Email1)) = ? ORDER BY AsNo"_s,
                      {storedNo, address});
    if (!q.next())
        return {};
    return {q.value(0).toString(), q.value(1).toString()};
}

// "AsNo = ? OR (AsNo = '' AND lower(trim(eMail)) IN (?, ...))": the rows of a list or ledger
// table that belong to the customer, given the addresses (lower case) to take unnamed rows by.
QString ownedRows(const QStringList& addresses, QVariantList* binds, const QString& storedNo)
{
    // The customer number is always the first bind, then the addresses in order, matching the ?
    // marks of the returned text. Two addresses give binds [no, a1, a2] and "(AsNo = ? OR (AsNo =
    // '' AND lower(trim(eMail)) IN (?, ?)))"; no addresses give only "AsNo = ?" with [no].
    binds->append(storedNo);
    if (addresses.isEmpty())
        return u"AsNo = ?"_s;
    QStringList marks;
    for (const QString& a : addresses) {
        marks << u"?"_s;
        binds->append(a);
    }
    return u"(AsNo = ? OR (AsNo = '' AND lower(trim(eMail)) IN (%1)))"_s.arg(marks.join(u", "_s));
}

// A marker no visit row holds yet, within the card (16) and customer number (15) columns.
QString visitMarker(TDbEng& db)
{
    for (;;) {
        // 44 random bits give at most 11 hex digits, padded to 11 and upper-cased; with "POIS" the
        // marker is 15 characters. The loop draws again until neither column holds the marker, at
        // one COUNT query per draw.
        const QString token =
            QString::number(QRandomGenerator::system()->generate64() & 0xfffffffffffULL, 16)
                .rightJustified(11, u'0')
                .toUpper();
        QString marker = u"POIS"_s + token;
        if (countOf(db, u"SELECT COUNT(*) FROM TILASTO WHERE TapAsiNro = ? OR TapKortti = ?"_s,
                    {marker, marker}) == 0)
            return marker;
    }
}

QString randomToken()
{
    // 48 random bits as exactly 12 lower-case hex digits.
    return QString::number(QRandomGenerator::system()->generate64() & 0xffffffffffffULL, 16)
        .rightJustified(12, u'0');
}

// Merges every full-text index, so that the entries of deleted rows leave its segments.
void optimizeTextIndexes(TDbEng& db)
{
    // SQLite only: virtual tables are found through their CREATE text in sqlite_master,
    // prefiltered by LIKE and confirmed by the regex, so other virtual table kinds are skipped.
    static const QRegularExpression fts5(u"\\bUSING\\s+fts5\\b"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    {
        QSqlQuery q = run(db, u"SELECT name, sql FROM sqlite_master WHERE type = 'table' AND "
                              "sql LIKE 'CREATE VIRTUAL TABLE%'"_s);
        while (q.next()) {
            if (fts5.match(q.value(1).toString()).hasMatch())
                names << q.value(0).toString();
        }
    }
    for (const QString& name : names) {
        // A name read from the database, not the catalog: quoted as an identifier.
        const QString quoted = u'"' + QString(name).replace(u'"', u"\"\""_s) + u'"';
        // FTS5's command form, in which the table's own name stands as the column, asks the index
        // to merge its segments.
        run(db, u"INSERT INTO %1(%1) VALUES ('optimize')"_s.arg(quoted));
    }
}

struct Label
{
    const char* key; // "TABLE.Field", or "TABLE" for the table's caption
    const char* text;
};

// The forms' Finnish labels, by table and field; a field without one shows its own name.
const QHash<QString, QString>& labels()
{
    // Built once, on the first call. Keys are "TABLE.Field", "TABLE" for a caption, or a bare
    // field name used for that field in any table.
    static const QHash<QString, QString> map = [] {
        const Label rows[] = {
            {.key = "ASIAKAS", .text = "Asiakas"},
            {.key = "ASIAKAS.AsNo", .text = "Numero"},
            {.key = "ASIAKAS.AsRyhma", .text = "Ryhmä"},
            {.key = "ASIAKAS.AsNimi", .text = "Nimi"},
            {.key = "ASIAKAS.KatuOsoite1", .text = "Osoite"},
            {.key = "ASIAKAS.KatuOsoite2", .text = "Osoite (2. rivi)"},
            {.key = "ASIAKAS.PostiNo", .text = "Postinumero"},
            {.key = "ASIAKAS.PostiToimiPaikka", .text = "Postitoimipaikka"},
            {.key = "ASIAKAS.YhteysHenkilo", .text = "Yhteyshenkilö"},
            {.key = "ASIAKAS.PuhNo", .text = "Puhelin"},
            {.key = "ASIAKAS.MatkaPuh", .text = "Matkapuhelin"},
            {.key = "ASIAKAS.AsLasNo", .text = "Yritys"},
            {.key = "ASIAKAS.Huomioitavaa1", .text = "Huomioitavaa"},
            {.key = "ASIAKAS.Huomioitavaa2", .text = "Huomioitavaa (2. rivi)"},
            {.key = "ASIAKAS.SyntymaAika", .text = "Syntymäaika"},
            {.key = "ASIAKAS.AikaLeima", .text = "Tallennettu"},
            {.key = "ASIAKAS.Email1", .text = "e-Mail"},
            {.key = "ASIAKAS.Laskutettu", .text = "Saldo (Eur)"},
            {.key = "ASIAKAS.LaskutettuEdVuosi", .text = "As.osuus %"},
            {.key = "ASIAKAS.SaakoMarkkinoida", .text = "Saa markkinoida"},
            {.key = "ZNetAsi", .text = "Asiakkaan kopio muille ohjelmille"},
            {.key = "ASIRYHMA", .text = "Asiakasryhmä"},
            {.key = "ASLUOKKA", .text = "Luokitus"},
            {.key = "ASLUOKKA.Luokka01", .text = "Luokka"},
            {.key = "ASLUOKKA.Luokka02", .text = "Sisältö"},
            {.key = "LUOKAT01", .text = "Luokat"},
            {.key = "LUOKAT02", .text = "Luokkien sisällöt"},
            {.key = "LUOKAT02.Luokka01", .text = "Luokka"},
            {.key = "ASIYHTHE", .text = "Yhteyshenkilöt"},
            {.key = "ASIYHTHE.Nimi", .text = "Nimi/Osasto"},
            {.key = "ASIYHTHE.Osoite1", .text = "Katuosoite"},
            {.key = "ASIYHTHE.PostiNo", .text = "Postiosoite"},
            {.key = "ASIYHTHE.Teksti1", .text = "Teksti"},
            {.key = "ASIMUIST", .text = "Laskutusmuistio"},
            {.key = "ASIMUIST.KirjoittajaNimi", .text = "Kirjoittaja"},
            {.key = "ASIMUIST.YHNimi", .text = "Yhteyshenkilö"},
            {.key = "ASIYHTEYS", .text = "Yhteydet"},
            {.key = "ASIYHTEYS.YHPuh", .text = "Puhelin"},
            {.key = "ASIYHTEYS.YHOttaja", .text = "Yhteydenottaja"},
            {.key = "ASIYHTEYS.YHNimi", .text = "Yhteyshenkilö"},
            {.key = "ASIYHTEYS.YHTapa", .text = "Tapa"},
            {.key = "ASIYHTEYS.YHTila", .text = "Tila"},
            {.key = "TILASTO", .text = "Käynnit"},
            {.key = "TILASTO.TapPvm", .text = "Päivä"},
            {.key = "TILASTO.TapAika", .text = "Aika"},
            {.key = "TILASTO.TapPaikka", .text = "Paikka"},
            {.key = "TILASTO.TapKortti", .text = "Kortti"},
            {.key = "TILASTO.TapAsiNro", .text = "Asiakasnumero"},
            {.key = "TILASTO.TapVara", .text = "Määrä"},
            {.key = "TILASTO.TapAsiSum", .text = "Asiakkaan hinta"},
            {.key = "TILASTO.TapYriSum", .text = "Yrityksen hinta"},
            {.key = "ASMARKLUPA", .text = "Markkinointilupa"},
            {.key = "ASMARKLUPA.Lupa", .text = "Lupa (1 annettu, 2 peruttu)"},
            {.key = "ESTOLISTA", .text = "Estetyt osoitteet"},
            {.key = "ESTOLISTA.Syy", .text = "Syy"},
            {.key = "EMAILOS", .text = "Osoitelistat"},
            {.key = "EMAILOS.eMRyhma", .text = "Lista"},
            {.key = "EMAILOS.eMNimi", .text = "Nimi"},
            {.key = "EMAILAJOOS", .text = "Lähetetyt viestit"},
            {.key = "EMAILAJOOS.AjoId", .text = "Ajo"},
            {.key = "EMAILAJOOS.eMRyhma", .text = "Lista"},
            {.key = "EMAILAJOOS.Vastaus", .text = "Palvelimen vastaus"},
            {.key = "EMAILAJO", .text = "Lähetysajot"},
            {.key = "EMAILAJO.AjoId", .text = "Ajo"},
            {.key = "EMAILAJO.eMID", .text = "Viestipohja"},
            {.key = "EMAILAJO.eMAihe", .text = "Aihe"},
            {.key = "Koodi", .text = "Koodi"},
            {.key = "Selite", .text = "Selite"},
            {.key = "Aika", .text = "Aika"},
            {.key = "Alku", .text = "Alku"},
            {.key = "Loppu", .text = "Loppu"},
            {.key = "Tila", .text = "Tila"},
            {.key = "Tunnus", .text = "Tunnus"},
            {.key = "Tapa", .text = "Tapa"},
            {.key = "Muistio", .text = "Muistio"},
            {.key = "eMail", .text = "e-Mail"},
            {.key = "AsNo", .text = "Asiakasnumero"},
            {.key = "No", .text = "Numero"},
        };
        QHash<QString, QString> m;
        for (const Label& l : rows)
            m.insert(QString::fromUtf8(l.key), QString::fromUtf8(l.text));
        return m;
    }();
    return map;
}

QString labelOf(const QString& table, const QString& field)
{
    const QHash<QString, QString>& m = labels();
    // Looks up "TABLE.Field", then the bare field, then falls back to the field itself:
    // ("EMAILOS", "eMail") finds no "EMAILOS.eMail" and gives "e-Mail"; ("ASIYHTEYS", "YHTila")
    // gives "Tila".
    return m.value(table + u'.' + field, m.value(field, field));
}

// The order the export page lists the tables in.
const QStringList& exportOrder()
{
    // Also decides what html shows: a key collect inserts but this list lacks never reaches the
    // page.
    static const QStringList order = {
        u"ASIAKAS"_s,   u"ASIRYHMA"_s, u"ASLUOKKA"_s,   u"LUOKAT01"_s, u"LUOKAT02"_s,
        u"ASIYHTHE"_s,  u"ASIMUIST"_s, u"ASIYHTEYS"_s,  u"TILASTO"_s,  u"ASMARKLUPA"_s,
        u"ESTOLISTA"_s, u"EMAILOS"_s,  u"EMAILAJOOS"_s, u"EMAILAJO"_s, u"ZNetAsi"_s};
    return order;
}

QString cellText(const QJsonValue& v)
{
    // Booleans in Finnish, numbers through QString::number (3 gives "3", 12.5 gives "12.5"), null
    // and undefined empty.
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return v.toBool() ? u"kyllä"_s : u"ei"_s;
    case QJsonValue::Double:
        return QString::number(v.toDouble());
    default:
        return v.toString();
    }
}

} // namespace

QJsonObject CustomerData::collect(const QString& storedNo) const
{
    // No customer row gives an empty object, which exportTo reports as a missing customer. Each
    // related table is taken by its own key column (Asno in ASLUOKKA, No in ASIYHTHE, TapAsiNro in
    // TILASTO); of the group and class code tables only the rows this customer uses are taken.
    QJsonObject out;
    const QJsonArray customer = rowsOf(m_db, u"ASIAKAS"_s, u"AsNo = ?"_s, {storedNo});
    if (customer.isEmpty())
        return out;
    out.insert(u"ASIAKAS"_s, customer);
    out.insert(u"ZNetAsi"_s, rowsOf(m_db, u"ZNetAsi"_s, u"AsNo = ?"_s, {storedNo}));
    out.insert(u"ASIRYHMA"_s,
               rowsOf(m_db, u"ASIRYHMA"_s,
                      u"Koodi = (SELECT AsRyhma FROM ASIAKAS WHERE AsNo = ?)"_s, {storedNo}));
    out.insert(u"ASLUOKKA"_s, rowsOf(m_db, u"ASLUOKKA"_s, u"Asno = ?"_s, {storedNo}));
    out.insert(u"LUOKAT01"_s,
               rowsOf(m_db, u"LUOKAT01"_s,
                      u"Koodi IN (SELECT Luokka01 FROM ASLUOKKA WHERE Asno = ?)"_s, {storedNo}));
    out.insert(u"LUOKAT02"_s, rowsOf(m_db, u"LUOKAT02"_s,
                                     u"EXISTS (SELECT 1 FROM ASLUOKKA c WHERE c.Asno = ? AND "
                                     "c.Luokka01 = LUOKAT02.Luokka01 AND "
                                     "c.Luokka02 = LUOKAT02.Koodi)"_s,
                                     {storedNo}));
    out.insert(u"ASIYHTHE"_s, rowsOf(m_db, u"ASIYHTHE"_s, u"No = ?"_s, {storedNo}));
    out.insert(u"ASIMUIST"_s, rowsOf(m_db, u"ASIMUIST"_s, u"AsNo = ?"_s, {storedNo}));
    out.insert(u"ASIYHTEYS"_s, rowsOf(m_db, u"ASIYHTEYS"_s, u"AsNo = ?"_s, {storedNo}));
    out.insert(u"TILASTO"_s, rowsOf(m_db, u"TILASTO"_s, u"TapAsiNro = ?"_s, {storedNo}));
    out.insert(u"ASMARKLUPA"_s, rowsOf(m_db, u"ASMARKLUPA"_s, u"AsNo = ?"_s, {storedNo}));

    // Suppression entries are found by the hashes of all the customer's addresses, shared ones
    // included. With no address the query is skipped, since "IN ()" is not valid SQL.
    const QStringList addresses = addressesOf(m_db, storedNo);
    QVariantList hashes;
    QStringList marks;
    for (const QString& a : addresses) {
        hashes << suppressionHash(a);
        marks << u"?"_s;
    }
    out.insert(u"ESTOLISTA"_s,
               hashes.isEmpty() ? QJsonArray()
                                : rowsOf(m_db, u"ESTOLISTA"_s,
                                         u"Tiiviste IN (%1)"_s.arg(marks.join(u", "_s)), hashes));
    QVariantList binds;
    // List and ledger rows are those numbered to the customer plus unnumbered ones carrying one of
    // the addresses. Runs come only through ledger rows matched this way, with six chosen columns,
    // so the same binds serve the subselect.
    const QString owned = ownedRows(addresses, &binds, storedNo);
    out.insert(u"EMAILOS"_s, rowsOf(m_db, u"EMAILOS"_s, owned, binds));
    out.insert(u"EMAILAJOOS"_s, rowsOf(m_db, u"EMAILAJOOS"_s, owned, binds));
    out.insert(u"EMAILAJO"_s,
               rowsOf(m_db, u"EMAILAJO"_s,
                      u"AjoId IN (SELECT AjoId FROM EMAILAJOOS WHERE %1)"_s.arg(owned), binds,
                      {u"AjoId"_s, u"eMID"_s, u"Alku"_s, u"Loppu"_s, u"Tila"_s, u"eMAihe"_s}));
    return out;
}

QByteArray CustomerData::html(const QJsonObject& data)
{
    // Expects the object collect returns, with at least one ASIAKAS row.
    const QJsonObject customer = data.value(u"ASIAKAS"_s).toArray().first().toObject();
    const QString title =
        u"Asiakkaan %1 tiedot"_s.arg(StripAsNo(customer.value(u"AsNo"_s).toString()));
    QString page = u"<!DOCTYPE html>\n<html lang=\"fi\"><head><meta charset=\"utf-8\">"
                   "<title>%1</title></head><body>\n<h1>%1</h1>\n"_s.arg(title.toHtmlEscaped());
    // Each table in exportOrder gets a heading, and "Ei tietoja." when it has no rows.
    for (const QString& table : exportOrder()) {
        const QJsonArray rows = data.value(table).toArray();
        page += u"<h2>%1</h2>\n"_s.arg(labels().value(table, table).toHtmlEscaped());
        if (rows.isEmpty()) {
            page += u"<p>Ei tietoja.</p>\n"_s;
            continue;
        }
        const schema::TableDef* def = schema::findTable(table);
        // Columns are the catalog's visible fields present in the first row, so EMAILAJO shows
        // only the six columns collect took, in catalog order.
        QStringList fields;
        for (const schema::FieldDef& f : def->visibleFields()) {
            if (rows.first().toObject().contains(f.name))
                fields << f.name;
        }
        page += u"<table border=\"1\"><tr>"_s;
        for (const QString& f : fields)
            page += u"<th>%1</th>"_s.arg(labelOf(table, f).toHtmlEscaped());
        page += u"</tr>\n"_s;
        for (const auto& r : rows) {
            page += u"<tr>"_s;
            for (const QString& f : fields) {
                // Escaped before the newlines become <br>, so only the inserted tags are markup.
                const QString cell = cellText(r.toObject().value(f)).trimmed().toHtmlEscaped();
                page += u"<td>%1</td>"_s.arg(QString(cell).replace(u'\n', u"<br>"_s));
            }
            page += u"</tr>\n"_s;
        }
        page += u"</table>\n"_s;
    }
    page += u"</body></html>\n"_s;
    return page.toUtf8();
}

QString CustomerData::htmlPathFor(const QString& path)
{
    const QFileInfo info(path);
    // "out/asiakas.json" and "out/asiakas.JSON" give "out/asiakas.html"; "out/asiakas.txt" gives
    // "out/asiakas.txt.html"; "a.b.json" in the current directory gives "./a.b.html".
    const QString base = info.suffix().compare(u"json"_s, Qt::CaseInsensitive) == 0
                             ? info.path() + u'/' + info.completeBaseName()
                             : path;
    return base + u".html"_s;
}

bool CustomerData::exportTo(const QString& storedNo, const QString& path, QString* error) const
{
    // Collected first, so a missing customer opens no file.
    const QJsonObject data = collect(storedNo);
    if (data.isEmpty()) {
        *error = u"Asiakasta %1 ei ole."_s.arg(StripAsNo(storedNo));
        return false;
    }
    const QString htmlPath = htmlPathFor(path);
    // Both files are opened before either is written, and the JSON file is committed before the
    // page; each message names the file that failed.
    filemode::SaveFile json(path);
    filemode::SaveFile page(htmlPath);
    if (!json.open()) {
        *error = u"Tiedostoon %1 ei voi kirjoittaa: %2"_s.arg(path, json.errorString());
        return false;
    }
    if (!page.open()) {
        *error = u"Tiedostoon %1 ei voi kirjoittaa: %2"_s.arg(htmlPath, page.errorString());
        return false;
    }
    json.device().write(QJsonDocument(data).toJson(QJsonDocument::Indented));
    page.device().write(html(data));
    if (!json.commit()) {
        *error = u"Tiedostoon %1 ei voi kirjoittaa: %2"_s.arg(path, json.errorString());
        return false;
    }
    if (!page.commit()) {
        *error = u"Tiedostoon %1 ei voi kirjoittaa: %2"_s.arg(htmlPath, page.errorString());
        return false;
    }
    return true;
}

ErasurePlan CustomerData::plan(const QString& storedNo) const
{
    ErasurePlan p;
    {
        // With no customer, found stays false and every count stays zero.
        QSqlQuery q = run(m_db, u"SELECT AsNimi FROM ASIAKAS WHERE AsNo = ?"_s, {storedNo});
        p.found = q.next();
        if (!p.found)
            return p;
        p.name = q.value(0).toString();
    }
    // An address another register row also holds counts as shared; erase keeps its list rows for
    // that customer.
    for (const QString& a : addressesOf(m_db, storedNo)) {
        if (otherHolder(m_db, storedNo, a).first.isEmpty())
            p.ownAddresses << a;
        else
            p.sharedAddresses << a;
    }
    const QVariantList no = {storedNo};
    p.persons = countOf(m_db, u"SELECT COUNT(*) FROM ASIYHTHE WHERE No = ?"_s, no);
    p.memoPages = countOf(m_db, u"SELECT COUNT(*) FROM ASIMUIST WHERE AsNo = ?"_s, no);
    p.contacts = countOf(m_db, u"SELECT COUNT(*) FROM ASIYHTEYS WHERE AsNo = ?"_s, no);
    p.classes = countOf(m_db, u"SELECT COUNT(*) FROM ASLUOKKA WHERE Asno = ?"_s, no);
    p.consents = countOf(m_db, u"SELECT COUNT(*) FROM ASMARKLUPA WHERE AsNo = ?"_s, no);
    p.visits = countOf(m_db, u"SELECT COUNT(*) FROM TILASTO WHERE TapAsiNro = ?"_s, no);
    QVariantList binds;
    // Selected by own addresses and customer number; a row numbered to the customer whose address
    // is shared is handed over rather than deleted, so it adds 0.
    const QString owned = ownedRows(p.ownAddresses, &binds, storedNo);
    {
        QSqlQuery q = run(m_db, u"SELECT eMail FROM EMAILOS WHERE %1"_s.arg(owned), binds);
        while (q.next())
            p.listRows +=
                p.sharedAddresses.contains(q.value(0).toString().trimmed().toLower()) ? 0 : 1;
    }
    p.ledgerRows = countOf(m_db, u"SELECT COUNT(*) FROM EMAILAJOOS WHERE %1"_s.arg(owned), binds);
    return p;
}

QString CustomerData::visitLogGrant(const QString& role)
{
    // Double quotes in the role are doubled so it stays one identifier: a"b gives "a""b". This is
    // the statement for the role erase reports with VisitLogLocked.
    return u"GRANT UPDATE ON TILASTO TO \"%1\";"_s.arg(QString(role).replace(u'"', u"\"\""_s));
}

ErasureResult CustomerData::erase(const QString& storedNo, const ErasureOptions& options) const
{
    ErasureResult result;
    const bool sqlite = !m_db.IsPostgres();
    // Taken before the transaction to decide the early return and the privilege check.
    const ErasurePlan before = plan(storedNo);
    if (!before.found)
        return result;
    // PostgreSQL with visits to rewrite: without UPDATE on TILASTO the erasure returns
    // VisitLogLocked with the role name before anything is changed.
    if (!sqlite && before.visits > 0) {
        QSqlQuery q = run(m_db, u"SELECT current_user, has_table_privilege(current_user, "
                                "'tilasto', 'UPDATE')"_s);
        if (q.next() && !q.value(1).toBool()) {
            result.outcome = ErasureResult::Outcome::VisitLogLocked;
            result.role = q.value(0).toString();
            return result;
        }
    }

    // Deleted content is overwritten, on the pages and in the log, for this erasure.
    int secureDelete = 0;
    if (sqlite) {
        // The old setting is read first so Restore can put it back; finish releases the statement
        // before the setting changes.
        QSqlQuery q = run(m_db, u"PRAGMA secure_delete"_s);
        secureDelete = q.next() ? q.value(0).toInt() : 0;
        q.finish();
        run(m_db, u"PRAGMA secure_delete = ON"_s);
    }
    // Its destructor runs on every exit below, early returns and exceptions from run included, and
    // only on SQLite puts secure_delete back to the value read.
    struct Restore
    {
        TDbEng& db;
        bool on;
        int value;
        ~Restore()
        {
            if (!on)
                return;
            QSqlQuery q(db.Database());
            q.exec(u"PRAGMA secure_delete = %1"_s.arg(value));
        }
    } restore{m_db, sqlite, secureDelete};

    const QString now = timeText(options.now);
    // Cut to 25 characters before it goes into the Tunnus columns.
    const QString user = options.user.left(25);
    {
        TDbTransaction tx(m_db);
        // Taken again under the transaction: another workstation may have changed the customer's
        // rows, or who else holds the address, since the question.
        const ErasurePlan p = plan(storedNo);
        if (!p.found)
            return result;
        const QVariantList no = {storedNo};
        // The customer's rows go, and the copy the other programs read.
        run(m_db, u"DELETE FROM ASIAKAS WHERE AsNo = ?"_s, no);
        run(m_db, u"DELETE FROM ZNetAsi WHERE AsNo = ?"_s, no);
        run(m_db, u"DELETE FROM ASLUOKKA WHERE Asno = ?"_s, no);
        run(m_db, u"DELETE FROM ASIYHTHE WHERE No = ?"_s, no);
        run(m_db, u"DELETE FROM ASIMUIST WHERE AsNo = ?"_s, no);
        run(m_db, u"DELETE FROM ASIYHTEYS WHERE AsNo = ?"_s, no);
        run(m_db, u"DELETE FROM ASMARKLUPA WHERE AsNo = ?"_s, no);

        // A list row of an address another customer holds stays for that customer; the rest of
        // the customer's list rows go.
        for (const QString& a : p.sharedAddresses) {
            // For each shared address the customer's list rows move to the other holder under that
            // holder's name, cut to 35 characters; unnumbered rows of the address lose their name
            // only when it equals the erased customer's, trimmed and case-insensitive.
            const auto [otherNo, otherName] = otherHolder(m_db, storedNo, a);
            run(m_db,
                u"UPDATE EMAILOS SET AsNo = ?, eMNimi = ? WHERE AsNo = ? AND "
                "lower(trim(eMail)) = ?"_s,
                {otherNo, otherName.left(35), storedNo, a});
            run(m_db,
                u"UPDATE EMAILOS SET eMNimi = '' WHERE AsNo = '' AND lower(trim(eMail)) = ? AND "
                "lower(trim(eMNimi)) = ?"_s,
                {a, p.name.trimmed().toLower()});
        }
        QVariantList binds;
        // Own addresses only, so unnumbered rows of a shared address stay.
        const QString owned = ownedRows(p.ownAddresses, &binds, storedNo);
        run(m_db, u"DELETE FROM EMAILOS WHERE %1"_s.arg(owned), binds);

        // Ledger rows keep their place in the run's counts, never again with the address, and
        // in a state no resume sends.
        {
            // The keys are read first and the cursor finished before any update. Each row gets its
            // own value, "poistettu-<token>-1", "-2" and so on, because rows are addressed by run,
            // list and address together and two rows must not end up with the same three.
            QList<QVariantList> keys;
            QSqlQuery q = run(
                m_db, u"SELECT AjoId, eMRyhma, eMail FROM EMAILAJOOS WHERE %1"_s.arg(owned), binds);
            while (q.next())
                keys.append({q.value(0), q.value(1), q.value(2)});
            q.finish();
            const QString token = u"poistettu-"_s + randomToken();
            int n = 0;
            for (const QVariantList& k : keys) {
                run(m_db,
                    u"UPDATE EMAILAJOOS SET eMail = ?, Tila = ?, Vastaus = '', AsNo = '' WHERE "
                    "AjoId = ? AND eMRyhma = ? AND eMail = ?"_s,
                    {u"%1-%2"_s.arg(token).arg(++n), kErased, k[0], k[1], k[2]});
            }
        }

        // Visits stay for the statistics, no longer tied to a card or a customer number.
        if (p.visits > 0) {
            // The same marker goes into both columns and is returned so the caller can show it.
            result.visitMarker = visitMarker(m_db);
            run(m_db, u"UPDATE TILASTO SET TapKortti = ?, TapAsiNro = ? WHERE TapAsiNro = ?"_s,
                {result.visitMarker, result.visitMarker, storedNo});
        }

        // The suppression list keeps an own address only as its hash: an entry that held it in
        // clear loses it, and with `suppress` every own address is kept out as erased.
        for (const QString& a : p.ownAddresses) {
            // Present and suppress: text cleared, reason, time and user rewritten. Present only:
            // text cleared. Absent and suppress: a hash-only entry inserted. Absent without
            // suppress: nothing. suppressed counts every own address when suppress is set,
            // whichever case applied.
            const QString hash = suppressionHash(a);
            const bool present =
                countOf(m_db, u"SELECT COUNT(*) FROM ESTOLISTA WHERE Tiiviste = ?"_s, {hash}) > 0;
            if (present && options.suppress) {
                run(m_db,
                    u"UPDATE ESTOLISTA SET eMail = '', Syy = ?, Aika = ?, Tunnus = ? WHERE "
                    "Tiiviste = ?"_s,
                    {kErased, now, user, hash});
            } else if (present) {
                run(m_db, u"UPDATE ESTOLISTA SET eMail = '' WHERE Tiiviste = ?"_s, {hash});
            } else if (options.suppress) {
                run(m_db,
                    u"INSERT INTO ESTOLISTA (Tiiviste, eMail, Syy, Aika, Tunnus) VALUES "
                    "(?, '', ?, ?, ?)"_s,
                    {hash, kErased, now, user});
            }
            if (options.suppress)
                ++result.suppressed;
        }

        // The log keeps the time, the user and the erased customer's number.
        run(m_db, u"INSERT INTO POISTOLOKI (Aika, Tunnus, AsNo) VALUES (?, ?, ?)"_s,
            {now, user, storedNo});
        // Inside the transaction, so the index merge commits with the deletions.
        if (sqlite)
            optimizeTextIndexes(m_db);
        tx.Commit();
    }
    // Set once the commit is done; a cleanup failure below only fills cleanupError.
    result.outcome = ErasureResult::Outcome::Erased;

    // What the erasure freed leaves the files; the erasure itself holds whatever happens here.
    try {
        if (sqlite) {
            // The checkpoint's first column is nonzero when another connection blocked it; the
            // message tells that the log empties once every program is closed.
            QSqlQuery q = run(m_db, u"PRAGMA wal_checkpoint(TRUNCATE)"_s);
            if (q.next() && q.value(0).toInt() != 0) {
                result.cleanupError =
                    u"Tietokannan lokia ei voitu tyhjentää, koska tietokanta on muualla käytössä; "
                    "se tyhjenee, kun kaikki ohjelmat on suljettu."_s;
            }
        } else {
            // VACUUM is no statement to prepare, and runs outside any transaction.
            const QString sql = u"VACUUM "_s + touchedTables().join(u", "_s);
            QSqlQuery q(m_db.Database());
            if (!q.exec(sql))
                raise(q, sql);
        }
    } catch (const EDatabaseError& e) {
        result.cleanupError = e.message();
    }
    return result;
}

QList<MailHistoryRow> CustomerData::mailHistory(const QString& storedNo, int limit) const
{
    QList<MailHistoryRow> out;
    QString address;
    {
        // Only the register's Email1 is used, not the copy's or the lists' addresses; no customer
        // or an empty address gives an empty list.
        QSqlQuery q = run(m_db, u"SELECT Email1 FROM ASIAKAS WHERE AsNo = ?"_s, {storedNo});
        if (!q.next())
            return out;
        address = q.value(0).toString().trimmed().toLower();
    }
    if (address.isEmpty())
        return out;
    // Rows without any time come last, the rest newest first by the ledger time or else the run's
    // start, ties broken by run number descending and then list. A limit of zero or less still
    // returns one row.
    QSqlQuery q =
        run(m_db,
            u"SELECT o.Aika, a.Alku, a.eMAihe, o.Tila FROM EMAILAJOOS o JOIN EMAILAJO a "
            "ON a.AjoId = o.AjoId WHERE lower(trim(o.eMail)) = ? ORDER BY "
            "CASE WHEN COALESCE(o.Aika, a.Alku) IS NULL THEN 1 ELSE 0 END, "
            "COALESCE(o.Aika, a.Alku) DESC, o.AjoId DESC, o.eMRyhma LIMIT %1"_s.arg(qMax(limit, 1)),
            {address});
    while (q.next()) {
        const QDateTime when = timeOf(q.value(0));
        out.append({.when = when.isValid() ? when : timeOf(q.value(1)),
                    .subject = q.value(2).toString(),
                    .state = q.value(3).toString()});
    }
    return out;
}

QString CustomerData::stateText(const QString& state)
{
    static const QHash<QString, QString> texts = {{u"pending"_s, u"odottaa"_s},
                                                  {u"accepted"_s, u"lähetetty"_s},
                                                  {u"refused"_s, u"hylätty"_s},
                                                  {u"uncertain"_s, u"epävarma"_s},
                                                  {u"erased"_s, u"poistettu"_s}};
    // Looked up trimmed, so " accepted " gives "lähetetty"; an unknown state comes back as given,
    // untrimmed.
    return texts.value(state.trimmed(), state);
}
