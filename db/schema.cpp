/*
 * Turns a fixed catalog of table specs into table definitions and brings a database up to that
 * catalog on SQLite or PostgreSQL. buildAll runs each spec through build, which adds a hidden
 * folded twin for each twinned text field, a hidden surrogate key where none is declared, and an
 * index list; tables() builds that list once and keeps it. The DDL functions render it per
 * dialect. migrate runs inside one transaction: it creates missing tables, adds missing columns,
 * relaxes the text columns of tables other programs write, creates indexes, installs the visit
 * summaries and settles the version row. After the commit it ensures the search index and refills
 * stale twins in keyed pages.
 */
#include "db/schema.h"

#include "components/fold.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/searchindex.h"
#include "db/sqlutil.h"
#include "db/transaction.h"
#include "db/visitsummary.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <vector>

using namespace Qt::StringLiterals;

namespace schema {

namespace {

using T = FieldType;

// One column as written in the catalog. build copies it into a FieldDef and works out nullText
// from the table's foreign flag and whether the column is part of the key.
struct F
{
    // Spelling used verbatim in the DDL; lookups through TableDef match it without regard to case.
    const char* name;
    FieldType type = FieldType::String;
    int size = 0; // String only
    // Text that is required becomes NOT NULL with a non-empty CHECK; any other required type
    // becomes only NOT NULL (see columnDefinition).
    bool required = false;
    // A number the column takes when a row leaves it out (raw SQL, other programs, rows from
    // before the column existed); nullptr: none.
    const char* defaultNumber = nullptr;
};

// Named flags, so that each catalog row reads as words instead of bare true and false.
constexpr bool Req = true;
constexpr bool Opt = false;

// One table of the catalog; build turns it into a TableDef.
struct TableRow
{
    // Serves both plain indexes and unique ones; addIndex gives each kind its flags.
    struct Index
    {
        // Only named indexes are found by indexByName; unnamed ones are found by their fields
        // through indexByFields.
        const char* name = nullptr; // logical name; none: the physical name comes from the fields
        std::vector<const char*> fields = {};
    };

    // Used verbatim in the DDL; findTable matches it trimmed and without regard to case.
    const char* name;
    // Declared columns, in their DDL order; build appends the twins and then any surrogate key
    // after them.
    std::vector<F> fields;
    // The key's fields also become the primary index, and orderColumns appends them to every order
    // to break ties.
    std::vector<const char*> primaryKey = {}; // empty: hidden surrogate key
    const char* primaryName = nullptr;        // logical name of the primary key index
    // Each entry becomes a non-unique index with a physical name of its own.
    std::vector<Index> indexes = {};
    // Typed-search orders get a folded twin on these fields.
    std::vector<const char*> twins = {};
    // Each entry becomes a UNIQUE index.
    std::vector<Index> uniques = {};
    // Only other programs of the family write it: its text columns accept null.
    bool foreign = false;
    // Zero means no setting; only PostgreSQL gets it, as WITH (fillfactor = n) or ALTER TABLE SET.
    int fillFactor = 0;
};

// Derives an engine index name from the table and a logical name. For example ASIMUIST with
// "FF$PRIMARY" gives "asimuist_ff_primary", and TILASTO with "TapAsiNro_TapPvm_TapAika" gives
// "tilasto_tapasinro_tappvm_tapaika".
QString physicalName(const QString& table, const QString& logical)
{
    // The table prefix keeps names such as idxAsNoAika, which both ASIMUIST and ASIYHTEYS use,
    // apart in the one namespace an engine keeps for index names.
    QString out = table.toLower() + u'_';
    for (const QChar c : logical) {
        // Only ASCII letters and digits survive; '$', spaces and non-ASCII letters become '_', so
        // the name never needs quoting.
        if (c.isLetterOrNumber() && c.unicode() < 128)
            out += c.toLower();
        else
            out += u'_';
    }
    // Long names are cut to 60 characters, which keeps them under PostgreSQL's 63-byte identifier
    // limit.
    return out.left(60);
}

// Expands one spec in a fixed order: declared fields, then twins, then any surrogate key, then the
// primary index, then plain indexes, then unique indexes. That order is the order of
// TableDef::fields and TableDef::indexes.
TableDef build(const TableRow& s)
{
    TableDef t;
    t.name = QString::fromLatin1(s.name);
    t.foreignWritten = s.foreign;
    t.fillFactor = s.fillFactor;
    // Carries each declared field over unchanged, apart from working out nullText.
    for (const F& f : s.fields) {
        FieldDef d;
        d.name = QString::fromLatin1(f.name);
        d.type = f.type;
        d.size = f.size;
        d.required = f.required;
        if (f.defaultNumber)
            d.defaultNumber = QString::fromLatin1(f.defaultNumber);
        // Linear scan of the key names, which is case-sensitive here, unlike the lookups in
        // TableDef.
        bool key = false;
        for (const char* k : s.primaryKey)
            key = key || d.name == QLatin1String(k);
        // A key column cannot hold null on every engine; the others take what the writer gives.
        d.nullText = s.foreign && d.isText() && !key;
        t.fields.append(d);
    }
    // Each twin is a hidden, optional String of the same size as its source, named by twinName;
    // for example AsNimi gets AsNimi_Fold. recomputeTwins fills it, and orderColumns puts it ahead
    // of its source.
    for (const char* tw : s.twins) {
        const FieldDef* src = t.field(QString::fromLatin1(tw));
        // A twin must name a field declared in the same spec; twinFor and recomputeTwins rely on
        // the source column existing.
        Q_ASSERT(src);
        FieldDef d;
        d.name = twinName(src->name);
        d.type = FieldType::String;
        d.size = src->size;
        d.required = false;
        d.hidden = true;
        d.twinOf = src->name;
        t.fields.append(d);
    }
    // Tables such as TILASTO, ASMARKLUPA and POISTOLOKI declare no key. They get a hidden integer
    // RiviId that columnDefinition renders as the engine's auto-numbered primary key.
    if (s.primaryKey.empty()) {
        FieldDef d;
        d.name = u"RiviId"_s;
        d.type = FieldType::Integer;
        d.hidden = true;
        d.surrogate = true;
        t.fields.append(d);
        t.primaryKey << d.name;
    } else {
        for (const char* k : s.primaryKey)
            t.primaryKey << QString::fromLatin1(k);
    }

    // Appends an IndexDef. physical stays empty for a primary index without a twin, and
    // createIndexStatements skips such indexes because the key constraint already orders them.
    auto addIndex = [&t](const QString& logical, const QStringList& fields, bool unique,
                         bool primary) {
        IndexDef ix;
        ix.name = logical;
        ix.fields = fields;
        ix.unique = unique;
        ix.primary = primary;
        // Set when any field of the index has a folded twin. For example ASIRYHMA's key Koodi has
        // one, so its primary index gets the physical name "asiryhma_koodi", while ASIAKAS's key
        // AsNo does not, so no physical index is made for it.
        bool folded = false;
        for (const QString& f : fields)
            folded = folded || t.twinFor(f);
        // The primary key orders itself unless a twin takes part; then an ordering index is
        // needed beside the key constraint.
        if (!primary || folded)
            ix.physical = physicalName(t.name, logical.isEmpty() ? fields.join(u'_') : logical);
        t.indexes.append(ix);
    };

    // Tables with a surrogate key get no primary IndexDef at all. The primary index comes first,
    // so indexByFields prefers it when another index of equal length also matches.
    if (!s.primaryKey.empty())
        addIndex(s.primaryName ? QString::fromLatin1(s.primaryName) : QString(), t.primaryKey, true,
                 true);
    // Each Index unpacks to its logical name (possibly null) and its field names.
    for (const auto& [name, fields] : s.indexes) {
        QStringList fl;
        for (const char* f : fields)
            fl << QString::fromLatin1(f);
        addIndex(name ? QString::fromLatin1(name) : QString(), fl, false, false);
    }
    for (const auto& [name, fields] : s.uniques) {
        QStringList fl;
        for (const char* f : fields)
            fl << QString::fromLatin1(f);
        addIndex(name ? QString::fromLatin1(name) : QString(), fl, true, false);
    }
    return t;
}

// The whole catalog. Its row order is the order of tables(), and so the order in which ddl and
// migrate create tables and indexes.
QList<TableDef> buildAll()
{
    // Designated initializers leave every member a row omits at its default: no indexes or twins,
    // no foreign flag, no fill factor, and a hidden surrogate key when primaryKey is empty.
    const TableRow rows[] = {
        {.name = "ASIAKAS",
         .fields = {{.name = "AsNo", .type = T::String, .size = 15, .required = Req},
                    {.name = "AsRyhma", .type = T::String, .size = 5, .required = Opt},
                    {.name = "AsNimi", .type = T::String, .size = 35, .required = Req},
                    {.name = "PostiNo", .type = T::String, .size = 5, .required = Opt},
                    {.name = "PostiToimiPaikka", .type = T::String, .size = 25, .required = Opt},
                    {.name = "KatuOsoite1", .type = T::String, .size = 30, .required = Opt},
                    {.name = "KatuOsoite2", .type = T::String, .size = 30, .required = Opt},
                    {.name = "YhteysHenkilo", .type = T::String, .size = 35, .required = Opt},
                    {.name = "PuhNo", .type = T::String, .size = 15, .required = Opt},
                    {.name = "AsLasNo", .type = T::String, .size = 15, .required = Opt},
                    {.name = "Huomioitavaa1", .type = T::String, .size = 40, .required = Opt},
                    {.name = "Huomioitavaa2", .type = T::String, .size = 40, .required = Opt},
                    {.name = "SyntymaAika", .type = T::Date, .required = Opt},
                    {.name = "AikaLeima", .type = T::DateTime, .required = Opt},
                    {.name = "MatkaPuh", .type = T::String, .size = 15, .required = Opt},
                    {.name = "Email1", .type = T::String, .size = 80, .required = Opt},
                    {.name = "Laskutettu", .type = T::Float, .required = Opt},
                    {.name = "LaskutettuEdVuosi", .type = T::Float, .required = Opt},
                    {.name = "SaakoMarkkinoida", .type = T::SmallInt, .required = Opt}},
         .primaryKey = {"AsNo"},
         // AsRyhma and PostiNo: the filters of address lists built from the register.
         .indexes = {{.fields = {"AsNimi"}}, {.fields = {"AsRyhma"}}, {.fields = {"PostiNo"}}},
         .twins = {"AsNimi"}},
        {.name = "ASIRYHMA",
         .fields = {{.name = "Koodi", .type = T::String, .size = 5, .required = Req},
                    {.name = "Selite", .type = T::String, .size = 35, .required = Req}},
         .primaryKey = {"Koodi"},
         .twins = {"Koodi"}},
        {.name = "LUOKAT01",
         .fields = {{.name = "Koodi", .type = T::String, .size = 5, .required = Req},
                    {.name = "Selite", .type = T::String, .size = 35, .required = Req},
                    {.name = "Monivalinta", .type = T::Boolean, .required = Req}},
         .primaryKey = {"Koodi"},
         .twins = {"Koodi"}},
        {.name = "LUOKAT02",
         .fields = {{.name = "Luokka01", .type = T::String, .size = 5, .required = Req},
                    {.name = "Koodi", .type = T::String, .size = 5, .required = Req},
                    {.name = "Selite", .type = T::String, .size = 35, .required = Req}},
         .primaryKey = {"Luokka01", "Koodi"},
         .twins = {"Koodi"}},
        {.name = "ASLUOKKA",
         .fields = {{.name = "Asno", .type = T::String, .size = 15, .required = Req},
                    {.name = "Luokka01", .type = T::String, .size = 5, .required = Req},
                    {.name = "Luokka02", .type = T::String, .size = 5, .required = Req}},
         .primaryKey = {"Asno", "Luokka01", "Luokka02"}},
        {.name = "POSTINRO",
         .fields = {{.name = "PostiNo", .type = T::String, .size = 5, .required = Req},
                    {.name = "PostiToimiPaikka", .type = T::String, .size = 25, .required = Req}},
         .primaryKey = {"PostiNo"},
         .indexes = {{.fields = {"PostiToimiPaikka"}}},
         .twins = {"PostiNo", "PostiToimiPaikka"}},
        {.name = "ASIYHTHE",
         .fields = {{.name = "No", .type = T::String, .size = 15, .required = Req},
                    {.name = "Nimi", .type = T::String, .size = 35, .required = Opt},
                    {.name = "Teksti1", .type = T::String, .size = 50, .required = Opt},
                    {.name = "Teksti2", .type = T::String, .size = 50, .required = Opt},
                    {.name = "YHNo", .type = T::String, .size = 6, .required = Opt},
                    {.name = "Osasto", .type = T::String, .size = 35, .required = Opt},
                    {.name = "PostiNo", .type = T::String, .size = 5, .required = Opt},
                    {.name = "PostiToimiPaikka", .type = T::String, .size = 25, .required = Opt},
                    {.name = "Osoite1", .type = T::String, .size = 30, .required = Opt},
                    {.name = "Osoite2", .type = T::String, .size = 30, .required = Opt}},
         .primaryKey = {"No", "YHNo"},
         .primaryName = "FF$PRIMARY"},
        {.name = "ASIMUIST",
         .fields = {{.name = "AsNo", .type = T::String, .size = 15, .required = Req},
                    {.name = "No", .type = T::String, .size = 8, .required = Req},
                    {.name = "Aika", .type = T::DateTime, .required = Opt},
                    {.name = "Tunnus", .type = T::String, .size = 25, .required = Opt},
                    {.name = "KirjoittajaNimi", .type = T::String, .size = 35, .required = Opt},
                    {.name = "YHNo", .type = T::String, .size = 6, .required = Opt},
                    {.name = "YHNimi", .type = T::String, .size = 35, .required = Opt},
                    {.name = "Muistio", .type = T::FormattedMemo, .required = Opt}},
         .primaryKey = {"AsNo", "No"},
         .primaryName = "FF$PRIMARY",
         .indexes = {{.name = "idxAsNoAika", .fields = {"AsNo", "Aika"}}}},
        {.name = "ASIYHTEYS",
         .fields = {{.name = "AsNo", .type = T::String, .size = 15, .required = Req},
                    {.name = "No", .type = T::String, .size = 8, .required = Req},
                    {.name = "Aika", .type = T::DateTime, .required = Opt},
                    {.name = "YHPuh", .type = T::String, .size = 15, .required = Opt},
                    {.name = "Tunnus", .type = T::String, .size = 25, .required = Opt},
                    {.name = "Tallentaja", .type = T::String, .size = 35, .required = Opt},
                    {.name = "YHOttajaTunnus", .type = T::String, .size = 25, .required = Opt},
                    {.name = "YHOttaja", .type = T::String, .size = 35, .required = Opt},
                    {.name = "YHNo", .type = T::String, .size = 6, .required = Opt},
                    {.name = "YHNimi", .type = T::String, .size = 35, .required = Opt},
                    {.name = "YHTapa", .type = T::SmallInt, .required = Opt},
                    {.name = "YHTila", .type = T::SmallInt, .required = Opt},
                    {.name = "Muistio", .type = T::Memo, .required = Opt}},
         .primaryKey = {"AsNo", "No"},
         .primaryName = "FF$PRIMARY",
         .indexes = {{.name = "idxAsNoAika", .fields = {"AsNo", "Aika"}},
                     {.name = "idxAsNoYHTunAika", .fields = {"AsNo", "YHOttajaTunnus", "Aika"}}}},
        {.name = "ZNetAsi",
         .fields = {{.name = "AsNo", .type = T::String, .size = 15, .required = Req},
                    {.name = "AsRyhma", .type = T::String, .size = 5, .required = Opt},
                    {.name = "AsNimi", .type = T::String, .size = 35, .required = Req},
                    {.name = "PostiNo", .type = T::String, .size = 5, .required = Opt},
                    {.name = "PostiToimiPaikka", .type = T::String, .size = 25, .required = Opt},
                    {.name = "KatuOsoite1", .type = T::String, .size = 30, .required = Opt},
                    {.name = "KatuOsoite2", .type = T::String, .size = 30, .required = Opt},
                    {.name = "YhteysHenkilo", .type = T::String, .size = 35, .required = Opt},
                    {.name = "PuhNo", .type = T::String, .size = 15, .required = Opt},
                    {.name = "Pankki", .type = T::String, .size = 25, .required = Opt},
                    {.name = "TiliNo", .type = T::String, .size = 15, .required = Opt},
                    {.name = "AsLasNo", .type = T::String, .size = 15, .required = Opt},
                    {.name = "Laskutettu", .type = T::Float, .required = Opt},
                    {.name = "LaskutettuEdVuosi", .type = T::Float, .required = Opt},
                    {.name = "Huomioitavaa1", .type = T::String, .size = 40, .required = Opt},
                    {.name = "Huomioitavaa2", .type = T::String, .size = 40, .required = Opt},
                    {.name = "SyntymaAika", .type = T::Date, .required = Opt},
                    {.name = "MatkaPuh", .type = T::String, .size = 15, .required = Opt},
                    {.name = "Email1", .type = T::String, .size = 80, .required = Opt},
                    {.name = "Aikaleima", .type = T::DateTime, .required = Opt}},
         .primaryKey = {"AsNo"}},
        // No key of its own: the rows get a hidden surrogate key.
        {.name = "TILASTO",
         .fields = {{.name = "TapPvm", .type = T::Date, .required = Req},
                    {.name = "TapAika", .type = T::Time, .required = Req},
                    {.name = "TapPaikka", .type = T::String, .size = 5, .required = Req},
                    {.name = "TapKortti", .type = T::String, .size = 16, .required = Req},
                    {.name = "TapAsiNro", .type = T::String, .size = 15, .required = Req},
                    {.name = "TapYriNro", .type = T::String, .size = 15, .required = Opt},
                    {.name = "TapTyyppi", .type = T::SmallInt, .required = Opt},
                    {.name = "TapNode", .type = T::String, .size = 5, .required = Req},
                    {.name = "TapVara", .type = T::SmallInt, .required = Opt},
                    {.name = "TapAsiSum", .type = T::Float, .required = Opt},
                    {.name = "TapYriSum", .type = T::Float, .required = Opt}},
         // TapPvm: the reports read a partial month of visits by date.
         .indexes = {{.fields = {"TapAsiNro", "TapPvm", "TapAika"}}, {.fields = {"TapPvm"}}},
         .foreign = true},
        {.name = "panimi",
         .fields = {{.name = "Koodi", .type = T::String, .size = 5, .required = Req},
                    {.name = "Selite", .type = T::String, .size = 35, .required = Req}},
         .primaryKey = {"Koodi"},
         .primaryName = "PrimaryKey",
         .foreign = true},
        {.name = "KAYTTAJA",
         .fields = {{.name = "Tunnus", .type = T::String, .size = 25, .required = Req},
                    {.name = "Nimi", .type = T::String, .size = 35, .required = Req},
                    {.name = "Salasana", .type = T::String, .size = 25, .required = Opt},
                    {.name = "LoginPvm", .type = T::Date, .required = Opt},
                    {.name = "LoginAika", .type = T::Time, .required = Opt},
                    {.name = "Admin", .type = T::Boolean, .required = Opt},
                    {.name = "Oikeus", .type = T::SmallInt, .required = Opt}},
         .primaryKey = {"Tunnus"},
         .twins = {"Tunnus"}},
        {.name = "PARAM",
         .fields = {{.name = "Avain", .type = T::String, .size = 10, .required = Req},
                    {.name = "ArvoInt32", .type = T::Integer, .required = Opt},
                    {.name = "ArvoStr", .type = T::String, .size = 80, .required = Opt}},
         .primaryKey = {"Avain"},
         .primaryName = "IdxAvain"},
        // Text sizes are ours: keys are "Window.Component.Property" (and ".Items_n",
        // ".Notebook.Page.Caption"), well under 160; the longest texts are multi-line messages.
        {.name = "KAANNOS",
         .fields = {{.name = "LGKieli", .type = T::String, .size = 20, .required = Req},
                    {.name = "LGSovellus", .type = T::String, .size = 30, .required = Req},
                    {.name = "LGAvain", .type = T::String, .size = 160, .required = Req},
                    {.name = "LGTeksti", .type = T::String, .size = 2000, .required = Opt},
                    {.name = "LGKaytossa", .type = T::Boolean, .required = Opt},
                    {.name = "LGKaannetty", .type = T::SmallInt, .required = Opt}},
         .primaryKey = {"LGKieli", "LGSovellus", "LGAvain"}},
        {.name = "EMAIL",
         .fields =
             {{.name = "eMID", .type = T::String, .size = 35, .required = Req},
              {.name = "eMAihe", .type = T::String, .size = 255, .required = Opt},
              {.name = "eMLiite", .type = T::String, .size = 255, .required = Opt},
              {.name = "eMViesti", .type = T::Memo, .required = Opt},
              // 1: a marketing message (opt-out header and closing line, opt-outs
              // honoured), 0: not. Rows that leave it out count as marketing.
              {.name = "Markkinointi", .type = T::SmallInt, .required = Req, .defaultNumber = "1"}},
         .primaryKey = {"eMID"},
         .twins = {"eMID"}},
        {.name = "EMAILOS",
         .fields = {{.name = "eMRyhma", .type = T::String, .size = 35, .required = Req},
                    {.name = "eMail", .type = T::String, .size = 80, .required = Req},
                    {.name = "eMNimi", .type = T::String, .size = 35, .required = Opt},
                    // The customer (ASIAKAS.AsNo) a row built from the register came from, whose
                    // marketing permission a send looks up; empty for rows typed or imported.
                    {.name = "AsNo", .type = T::String, .size = 15, .required = Opt}},
         .primaryKey = {"eMRyhma", "eMail"}},
        {.name = "EMAILIDRY",
         .fields = {{.name = "eMID", .type = T::String, .size = 35, .required = Req},
                    {.name = "eMRyhma", .type = T::String, .size = 35, .required = Req}},
         .primaryKey = {"eMID", "eMRyhma"}},
        // The send ledger: one row per send run, with everything needed to send its message
        // again, and one row per recipient of each of its lists.
        {.name = "EMAILAJO",
         .fields = {{.name = "AjoId", .type = T::Integer, .required = Req},
                    {.name = "eMID", .type = T::String, .size = 35, .required = Req},
                    {.name = "Alku", .type = T::DateTime, .required = Opt},
                    {.name = "Loppu", .type = T::DateTime, .required = Opt},
                    {.name = "Kayttaja", .type = T::String, .size = 30, .required = Opt},
                    {.name = "Tila", .type = T::String, .size = 10, .required = Req},
                    {.name = "eMAihe", .type = T::String, .size = 255, .required = Opt},
                    {.name = "eMLiite", .type = T::String, .size = 255, .required = Opt},
                    {.name = "eMViesti", .type = T::Memo, .required = Opt},
                    {.name = "FromName", .type = T::String, .size = 255, .required = Opt},
                    {.name = "Reply", .type = T::String, .size = 255, .required = Opt},
                    {.name = "ToName", .type = T::String, .size = 255, .required = Opt},
                    {.name = "Palvelin", .type = T::String, .size = 255, .required = Opt},
                    {.name = "Suojaus", .type = T::String, .size = 10, .required = Opt},
                    {.name = "Listat", .type = T::Memo, .required = Opt}},
         .primaryKey = {"AjoId"},
         .indexes = {{.fields = {"Tila"}}}},
        {.name = "EMAILAJOOS",
         .fields = {{.name = "AjoId", .type = T::Integer, .required = Req},
                    {.name = "eMRyhma", .type = T::String, .size = 35, .required = Req},
                    {.name = "eMail", .type = T::String, .size = 80, .required = Req},
                    {.name = "Tila", .type = T::String, .size = 10, .required = Req},
                    {.name = "Vastaus", .type = T::String, .size = 512, .required = Opt},
                    {.name = "Aika", .type = T::DateTime, .required = Opt},
                    // The customer of a row built from the register (EMAILOS.AsNo): a continued
                    // run looks up their permission again.
                    {.name = "AsNo", .type = T::String, .size = 15, .required = Opt}},
         .primaryKey = {"AjoId", "eMRyhma", "eMail"},
         // Each row is updated once or twice soon after it is written.
         .fillFactor = 50},
        // Marketing consent of a customer, one row per change: when (null for the state a
        // customer had before changes were recorded), given (1) or withdrawn (2), how and by whom.
        {.name = "ASMARKLUPA",
         .fields = {{.name = "AsNo", .type = T::String, .size = 15, .required = Req},
                    {.name = "Aika", .type = T::DateTime, .required = Opt},
                    {.name = "Lupa", .type = T::SmallInt, .required = Req},
                    {.name = "Tapa", .type = T::String, .size = 20, .required = Req},
                    {.name = "Tunnus", .type = T::String, .size = 25, .required = Opt}},
         .indexes = {{.fields = {"AsNo", "Aika"}}}},
        // Addresses no message goes to. The key is the SHA-256 (hex) of the address in lower
        // case, so that an erased customer's address is kept only as its hash (eMail empty).
        {.name = "ESTOLISTA",
         .fields = {{.name = "Tiiviste", .type = T::String, .size = 64, .required = Req},
                    {.name = "eMail", .type = T::String, .size = 80, .required = Opt},
                    {.name = "Syy", .type = T::String, .size = 10, .required = Req},
                    {.name = "Aika", .type = T::DateTime, .required = Opt},
                    {.name = "Tunnus", .type = T::String, .size = 25, .required = Opt}},
         .primaryKey = {"Tiiviste"}},
        // Who erased which customer number and when; never what the customer held.
        {.name = "POISTOLOKI",
         .fields = {{.name = "Aika", .type = T::DateTime, .required = Req},
                    {.name = "Tunnus", .type = T::String, .size = 25, .required = Opt},
                    {.name = "AsNo", .type = T::String, .size = 15, .required = Req}},
         // Whether and when a number was erased; the table cursor also needs an order.
         .indexes = {{.fields = {"AsNo", "Aika"}}}},
        // Visit summaries kept by triggers on TILASTO (db/visitsummary): visits (TapVara, null
        // as 1) and visit rows per day, hour and place, and per month, customer and place; the
        // distinct visitors (customer numbers not blank) per month and place and per month.
        // Rivit counts the visit rows, so a group whose rows are all deleted goes too.
        {.name = "KAYNTITUNTI",
         .fields = {{.name = "Pvm", .type = T::Date, .required = Req},
                    {.name = "Tunti", .type = T::SmallInt, .required = Req},
                    {.name = "Paikka", .type = T::String, .size = 5, .required = Opt},
                    {.name = "Kaynnit", .type = T::Integer, .required = Req},
                    {.name = "Rivit", .type = T::Integer, .required = Req}},
         .primaryKey = {"Pvm", "Tunti", "Paikka"}},
        {.name = "KAYNTIKUU",
         .fields = {{.name = "Kuu", .type = T::Date, .required = Req},
                    {.name = "AsNo", .type = T::String, .size = 15, .required = Opt},
                    {.name = "Paikka", .type = T::String, .size = 5, .required = Opt},
                    {.name = "Kaynnit", .type = T::Integer, .required = Req},
                    {.name = "Rivit", .type = T::Integer, .required = Req}},
         .primaryKey = {"Kuu", "AsNo", "Paikka"},
         // A customer's months, for the list of customers who have stopped coming: the visits
         // are in the index too, so a customer costs one probe and no row reads.
         .indexes = {{.fields = {"AsNo", "Kuu", "Paikka", "Kaynnit"}}}},
        {.name = "KAVIJATPAIKKA",
         .fields = {{.name = "Kuu", .type = T::Date, .required = Req},
                    {.name = "Paikka", .type = T::String, .size = 5, .required = Opt},
                    {.name = "Kavijat", .type = T::Integer, .required = Req}},
         .primaryKey = {"Kuu", "Paikka"}},
        {.name = "KAVIJAT",
         .fields = {{.name = "Kuu", .type = T::Date, .required = Req},
                    {.name = "Kavijat", .type = T::Integer, .required = Req}},
         .primaryKey = {"Kuu"}},
        // Per customer, day and place: the visits, the visit rows and the time of the day's last
        // visit; per customer the day of the last visit and the visits of the 26 weeks ending
        // on it. The list of customers who have stopped coming reads these alone (rows of no
        // customer number are not kept here).
        {.name = "KAYNTIPAIVA",
         .fields = {{.name = "AsNo", .type = T::String, .size = 15, .required = Opt},
                    {.name = "Pvm", .type = T::Date, .required = Req},
                    {.name = "Paikka", .type = T::String, .size = 5, .required = Opt},
                    {.name = "Kaynnit", .type = T::Integer, .required = Req},
                    {.name = "Rivit", .type = T::Integer, .required = Req},
                    {.name = "Viimeisin", .type = T::Time, .required = Req}},
         .primaryKey = {"AsNo", "Pvm", "Paikka"},
         // A customer's days with their visits and last time in the index itself, so that the
         // list reads no table rows.
         .indexes = {{.fields = {"AsNo", "Pvm", "Paikka", "Kaynnit", "Viimeisin"}}}},
        {.name = "KAYNTIVIIM",
         .fields =
             {{.name = "AsNo", .type = T::String, .size = 15, .required = Opt},
              {.name = "Pvm", .type = T::Date, .required = Req},
              {.name = "KaynnitJakso", .type = T::Integer, .required = Req, .defaultNumber = "0"}},
         .primaryKey = {"AsNo"},
         // The customers whose last visit falls in a span of days, with their visits before it
         // in the index itself, so that those with too few are passed over there.
         .indexes = {{.fields = {"Pvm", "KaynnitJakso"}}}},
    };
    // Built into a new list on each call; tables() keeps the only copy that is used.
    QList<TableDef> out;
    for (const TableRow& s : rows)
        out.append(build(s));
    return out;
}

// The test createIndexStatements applies to a column before writing NULLS FIRST for PostgreSQL.
bool nullableColumn(const FieldDef& f)
{
    return f.nullable();
}

// Maps a field type to the column type of a dialect. On SQLite, dates and times are stored as
// TEXT, booleans as INTEGER and floats as REAL. For example a String of size 15 becomes
// "VARCHAR(15) COLLATE \"C\"" on PostgreSQL and "VARCHAR(15)" on SQLite.
QString sqlType(const FieldDef& f, Dialect d)
{
    const bool pg = d == Dialect::Postgres;
    switch (f.type) {
    case FieldType::String:
        // On PostgreSQL the "C" collation compares text by byte value, not by locale rules.
        return u"VARCHAR(%1)"_s.arg(f.size) + (pg ? u" COLLATE \"C\""_s : QString());
    case FieldType::SmallInt:
        return u"SMALLINT"_s;
    case FieldType::Integer:
        // Only the surrogate key widens to BIGINT on PostgreSQL, to match its identity column;
        // declared integers stay INTEGER.
        return pg && f.surrogate ? u"BIGINT"_s : u"INTEGER"_s;
    case FieldType::Float:
        return pg ? u"DOUBLE PRECISION"_s : u"REAL"_s;
    case FieldType::Boolean:
        return pg ? u"BOOLEAN"_s : u"INTEGER"_s;
    case FieldType::Date:
        return pg ? u"DATE"_s : u"TEXT"_s;
    case FieldType::Time:
        return pg ? u"TIME(3)"_s : u"TEXT"_s;
    case FieldType::DateTime:
        return pg ? u"TIMESTAMP(3)"_s : u"TEXT"_s;
    case FieldType::Memo:
    case FieldType::FormattedMemo:
        return pg ? u"TEXT COLLATE \"C\""_s : u"TEXT"_s;
    }
    // Reached only for a value outside the enum, since every case above returns.
    return u"TEXT"_s;
}

// One string shared by ddl and migrate. IF NOT EXISTS lets migrate run it on every start.
const QString& versionTableDdl()
{
    static const QString sql =
        u"CREATE TABLE IF NOT EXISTS KANTAVERSIO (Versio INTEGER NOT NULL)"_s;
    return sql;
}

// Relaxed form for ALTER TABLE ADD COLUMN on a table that may hold rows: the table layer still
// enforces required fields.
QString addColumnDefinition(const FieldDef& f, Dialect d)
{
    // Unlike columnDefinition, this adds no CHECK, and it adds NOT NULL only where a default gives
    // the existing rows a value.
    QString s = f.name + u' ' + sqlType(f, d);
    // Text always gets DEFAULT '', so rows already in the table read as the empty text; it is NOT
    // NULL unless the column is nullText.
    if (f.isText())
        s += f.nullText ? u" DEFAULT ''"_s : u" NOT NULL DEFAULT ''"_s;
    else if (!f.defaultNumber.isEmpty())
        s += (f.required ? u" NOT NULL DEFAULT "_s : u" DEFAULT "_s) + f.defaultNumber;
    return s;
}

} // namespace

// Returns a pointer into fields. For a TableDef from tables() the pointer lasts for the life of
// the program.
const FieldDef* TableDef::field(const QString& name) const
{
    const int i = fieldIndex(name);
    return i < 0 ? nullptr : &fields[i];
}

// Linear, case-insensitive scan that returns the first match, or -1 when no field has the name.
int TableDef::fieldIndex(const QString& name) const
{
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Drops twins and the surrogate key, which build marks hidden, and returns copies in catalog
// order.
QList<FieldDef> TableDef::visibleFields() const
{
    QList<FieldDef> out;
    for (const FieldDef& f : fields) {
        if (!f.hidden)
            out.append(f);
    }
    return out;
}

// Finds the hidden twin of a source field by its twinOf, without regard to case. On ASIAKAS,
// "asnimi" gives AsNimi_Fold; a field without a twin gives nullptr.
const FieldDef* TableDef::twinFor(const QString& name) const
{
    for (const FieldDef& f : fields) {
        if (!f.twinOf.isEmpty() && f.twinOf.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    }
    return nullptr;
}

// Unnamed indexes are skipped, so only names from the catalog match, such as "FF$PRIMARY" or
// "idxAsNoAika".
const IndexDef* TableDef::indexByName(const QString& name) const
{
    for (const IndexDef& ix : indexes) {
        if (!ix.name.isEmpty() && ix.name.compare(name, Qt::CaseInsensitive) == 0)
            return &ix;
    }
    return nullptr;
}

// Picks the shortest index whose leading fields equal the wanted ones, trimmed and compared
// without regard to case. On ASIYHTEYS, {"AsNo"} gives the primary index (AsNo, No), because it
// comes before idxAsNoAika, which has the same length. {"AsNo", "Aika"} gives idxAsNoAika. An
// empty list matches every index.
const IndexDef* TableDef::indexByFields(const QStringList& wanted) const
{
    const IndexDef* best = nullptr;
    for (const IndexDef& ix : indexes) {
        if (ix.fields.size() < wanted.size())
            continue;
        bool match = true;
        for (int i = 0; i < wanted.size() && match; ++i)
            match = ix.fields[i].compare(wanted[i].trimmed(), Qt::CaseInsensitive) == 0;
        // The strict '<' keeps the first of several equally short matches.
        if (match && (!best || ix.fields.size() < best->fields.size()))
            best = &ix;
    }
    return best;
}

// The columns an index actually orders by, in order: each field preceded by its twin, then the
// primary key, with repeats dropped without regard to case. For example ASIAKAS's AsNimi index
// gives [AsNimi_Fold, AsNimi, AsNo], and TILASTO's TapPvm index gives [TapPvm, RiviId].
QStringList TableDef::orderColumns(const IndexDef& index) const
{
    QStringList cols;
    auto add = [&cols](const QString& c) {
        for (const QString& have : cols) {
            if (have.compare(c, Qt::CaseInsensitive) == 0)
                return;
        }
        cols << c;
    };
    for (const QString& f : index.fields) {
        if (const FieldDef* tw = twinFor(f))
            add(tw->name);
        // Uses the catalog's spelling when the field is known, and keeps an unknown name as given.
        add(field(f) ? field(f)->name : f);
    }
    for (const QString& k : primaryKey)
        add(field(k) ? field(k)->name : k);
    return cols;
}

// Built on first use and never rebuilt; C++ makes that first initialization happen once even
// across threads.
const QList<TableDef>& tables()
{
    static const QList<TableDef> all = buildAll();
    return all;
}

// Trims the name and ignores case; returns nullptr for a table that is not in the catalog.
const TableDef* findTable(const QString& name)
{
    for (const TableDef& t : tables()) {
        if (t.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

// "AsNimi" gives "AsNimi_Fold"; build and the catalog's twin lookups agree through this function.
QString twinName(const QString& field)
{
    return field + u"_Fold"_s;
}

// Full column definition for CREATE TABLE. It is stricter than addColumnDefinition, because a new
// table holds no rows that might break a CHECK.
QString columnDefinition(const FieldDef& f, Dialect d)
{
    const bool pg = d == Dialect::Postgres;
    // The surrogate key becomes the whole key inline: an identity column on PostgreSQL, and an
    // INTEGER PRIMARY KEY on SQLite, which aliases the rowid and numbers itself.
    if (f.surrogate) {
        return pg ? f.name + u" BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"_s
                  : f.name + u" INTEGER PRIMARY KEY"_s;
    }
    QString s = f.name + u' ' + sqlType(f, d);
    // nullText comes first, so a required text column of a foreign table, such as
    // TILASTO.TapPaikka, gets neither NOT NULL nor a CHECK.
    if (f.nullText) {
        // Other programs write these rows: whatever they leave out or null is taken as it is
        // and read as the empty text.
        s += u" DEFAULT ''"_s;
    } else if (f.isText()) {
        // Text is never null: the empty text stands for "no value", so keys and compares need
        // no null handling.
        s += u" NOT NULL DEFAULT ''"_s;
        // For example ASIRYHMA.Selite gets "CHECK (Selite <> '')", which acceptNullText later
        // looks for when a table has to become foreign-written.
        if (f.required)
            s += u" CHECK (%1 <> '')"_s.arg(f.name);
    } else if (f.required) {
        s += u" NOT NULL"_s;
    }
    // For example KAYNTIVIIM.KaynnitJakso becomes "KaynnitJakso INTEGER NOT NULL DEFAULT 0". Text
    // never takes a numeric default.
    if (!f.isText() && !f.defaultNumber.isEmpty())
        s += u" DEFAULT "_s + f.defaultNumber;
    return s;
}

// A single CREATE TABLE IF NOT EXISTS, returned as a list so that callers can run several
// statements the same way.
QStringList createTableStatements(const TableDef& t, Dialect d)
{
    QStringList cols;
    for (const FieldDef& f : t.fields)
        cols << columnDefinition(f, d);
    // When the surrogate column already declares itself the key, a separate PRIMARY KEY clause
    // would declare a second key.
    const bool surrogate =
        t.primaryKey.size() == 1 && t.field(t.primaryKey[0]) && t.field(t.primaryKey[0])->surrogate;
    if (!surrogate)
        cols << u"PRIMARY KEY (%1)"_s.arg(t.primaryKey.join(u", "_s));
    QString sql = u"CREATE TABLE IF NOT EXISTS %1 (%2)"_s.arg(t.name, cols.join(u", "_s));
    // For example EMAILAJOOS gets "WITH (fillfactor = 50)" on PostgreSQL; SQLite has no such
    // setting.
    if (d == Dialect::Postgres && t.fillFactor > 0)
        sql += u" WITH (fillfactor = %1)"_s.arg(t.fillFactor);
    return {sql};
}

// One CREATE INDEX IF NOT EXISTS for each index that has a physical name, with columns from
// orderColumns. For example ASIAKAS's name index becomes "CREATE INDEX IF NOT EXISTS
// asiakas_asnimi ON ASIAKAS (AsNimi_Fold, AsNimi, AsNo ...)".
QStringList createIndexStatements(const TableDef& t, Dialect d)
{
    QStringList out;
    for (const IndexDef& ix : t.indexes) {
        if (ix.physical.isEmpty())
            continue;
        QStringList cols;
        for (const QString& c : t.orderColumns(ix)) {
            const FieldDef* f = t.field(c);
            // PostgreSQL puts nulls last by default; the cursor orders them first on both engines.
            if (d == Dialect::Postgres && f && nullableColumn(*f))
                cols << c + u" NULLS FIRST"_s;
            else
                cols << c;
        }
        // A primary index that has a twin is made without UNIQUE, since the key constraint already
        // enforces uniqueness; only indexes from uniques get UNIQUE.
        out << u"CREATE %1INDEX IF NOT EXISTS %2 ON %3 (%4)"_s.arg(
            ix.unique && !ix.primary ? u"UNIQUE "_s : QString(), ix.physical, t.name,
            cols.join(u", "_s));
    }
    return out;
}

// Every table before any index, then the version table. No version row, summary triggers or search
// index are made here; migrate adds those.
QStringList ddl(Dialect d)
{
    QStringList out;
    for (const TableDef& t : tables())
        out << createTableStatements(t, d);
    for (const TableDef& t : tables())
        out << createIndexStatements(t, d);
    out << versionTableDdl();
    return out;
}

namespace {

// Runs one statement and passes any error, with the statement text, to sqlutil::raise.
void run(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        sqlutil::raise(q.lastError(), sql);
}

// Binds the version as a value instead of writing it into the SQL text.
void insertVersion(QSqlDatabase& db, int version)
{
    QSqlQuery ins(db);
    ins.prepare(u"INSERT INTO KANTAVERSIO (Versio) VALUES (?)"_s);
    ins.addBindValue(version);
    if (!ins.exec())
        sqlutil::raise(ins.lastError(), u"KANTAVERSIO"_s);
}

// Table names from the driver are lowered before comparing, because PostgreSQL reports unquoted
// names in lower case while SQLite keeps the spelling they were made with.
QSet<QString> lowerSet(const QStringList& l)
{
    QSet<QString> s;
    for (const QString& x : l)
        s.insert(x.toLower());
    return s;
}

// Every column of every row as a string, with binds applied by position.
QList<QStringList> rowsOf(QSqlDatabase& db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        sqlutil::raise(q.lastError(), sql);
    QList<QStringList> out;
    while (q.next()) {
        QStringList r;
        for (int i = 0; i < q.record().count(); ++i)
            r << q.value(i).toString();
        out << r;
    }
    return out;
}

// Whether a constraint's text names one of `columns` (lower case) as a whole word.
bool mentionsAny(const QString& text, const QStringList& columns)
{
    // The text is lowered, so `columns` must already be lower case. The \b boundaries keep a name
    // from matching inside a longer one, and escape() keeps a '$' in a name literal.
    const QString lower = text.toLower();
    for (const QString& c : columns) {
        const QRegularExpression word(u"\\b"_s + QRegularExpression::escape(c) + u"\\b"_s);
        if (lower.contains(word))
            return true;
    }
    return false;
}

// A table other programs write, made by an older version with its text columns NOT NULL (and
// required ones checked non-empty): lets them hold null. Its indexes are dropped when it
// changes, so that they are made again in the order the cursor reads (nulls first).
void acceptNullText(QSqlDatabase& db, const TableDef& t, Dialect d)
{
    // Lower-cased names of the columns that should accept null: the text columns that are not part
    // of the key.
    QStringList nullText;
    for (const FieldDef& f : t.fields) {
        if (f.nullText)
            nullText << f.name.toLower();
    }
    if (d == Dialect::Postgres) {
        // PostgreSQL catalogs hold unquoted names in lower case.
        const QString table = t.name.toLower();
        const QList<QStringList> notNull =
            rowsOf(db,
                   u"SELECT column_name FROM information_schema.columns WHERE table_schema = "
                   "current_schema() AND table_name = ? AND is_nullable = 'NO'"_s,
                   {table});
        // Check constraints only (contype 'c'), with their text as PostgreSQL renders it, so that
        // mentionsAny can look for column names in it.
        const QList<QStringList> checks = rowsOf(
            db,
            u"SELECT c.conname, pg_get_constraintdef(c.oid) FROM pg_constraint c JOIN pg_class r "
            "ON r.oid = c.conrelid WHERE r.relname = ? AND r.relnamespace = "
            "current_schema()::regnamespace AND c.contype = 'c'"_s,
            {table});
        bool changed = false;
        for (const QStringList& c : notNull) {
            if (nullText.contains(c[0].toLower())) {
                // Only columns still NOT NULL and meant to be nullText are altered, so a second
                // run finds nothing to change.
                run(db, u"ALTER TABLE %1 ALTER COLUMN %2 DROP NOT NULL"_s.arg(t.name, c[0]));
                changed = true;
            }
        }
        for (const QStringList& c : checks) {
            if (mentionsAny(c[1], nullText)) {
                // The constraint name is quoted, so that it is used exactly as the catalog reports
                // it.
                run(db, u"ALTER TABLE %1 DROP CONSTRAINT \"%2\""_s.arg(t.name, c[0]));
                changed = true;
            }
        }
        // The dropped indexes are made again by migrate's index pass, which runs after every table
        // has been handled.
        if (changed) {
            for (const IndexDef& ix : t.indexes) {
                if (!ix.physical.isEmpty())
                    run(db, u"DROP INDEX IF EXISTS %1"_s.arg(ix.physical));
            }
        }
        return;
    }
    // SQLite alters no column: the table is made again and its rows copied over, in the order
    // that leaves views naming it intact (new table, copy, drop, rename).
    QSqlQuery info(db);
    if (!info.exec(u"PRAGMA table_info(%1)"_s.arg(t.name)))
        sqlutil::raise(info.lastError(), t.name);
    QList<QPair<QString, QString>> present; // name, declared type
    bool rebuild = false;
    while (info.next()) {
        const QString name = info.value(1).toString();
        present << qMakePair(name, info.value(2).toString());
        // A rebuild is needed when any column meant to accept null is still NOT NULL.
        rebuild = rebuild || (nullText.contains(name.toLower()) && info.value(3).toInt() != 0);
    }
    info.finish();
    // A check on one of them: "CHECK (Selite <> '')".
    for (const QStringList& r :
         rowsOf(db, u"SELECT sql FROM sqlite_master WHERE type = 'table' AND lower(name) = ?"_s,
                {t.name.toLower()})) {
        // Captures up to the first ')', which is enough for checks as columnDefinition writes
        // them; "CHECK (Selite <> '')" captures "Selite <> ''".
        static const QRegularExpression check(u"CHECK\\s*\\(([^)]*)\\)"_s,
                                              QRegularExpression::CaseInsensitiveOption);
        for (auto m = check.globalMatch(r[0]); m.hasNext();) {
            if (mentionsAny(m.next().captured(1), nullText))
                rebuild = true;
        }
    }
    // Nothing to relax: no column is NOT NULL and no CHECK names one, so the table is left as it
    // is.
    if (!rebuild)
        return;
    // Columns, indexes and triggers another program added stay: they are made again as they were.
    QStringList defs;
    QStringList copied;
    // The new table takes the catalog's definitions, now nullable for nullText columns; only
    // columns that already exist are copied, so a missing one simply gets its default.
    for (const FieldDef& f : t.fields) {
        defs << columnDefinition(f, d);
        for (const auto& [name, type] : present) {
            if (name.compare(f.name, Qt::CaseInsensitive) == 0)
                copied << f.name;
        }
    }
    // Columns the catalog does not know are carried over with their declared type and without
    // their old constraints.
    for (const auto& [name, type] : present) {
        if (!t.field(name)) {
            defs << name + u' ' + type;
            copied << name;
        }
    }
    // For a surrogate table the first key is RiviId, which columnDefinition has already declared
    // the key.
    if (!t.field(t.primaryKey.first())->surrogate)
        defs << u"PRIMARY KEY (%1)"_s.arg(t.primaryKey.join(u", "_s));
    // The catalog's own indexes are not saved; migrate makes them again afterwards. Unnamed
    // primaries add an empty entry, which matches no real name.
    QStringList own;
    for (const IndexDef& ix : t.indexes)
        own << ix.physical.toLower();
    QStringList others;
    // Indexes the engine made for itself have no sql and are left out. Dropping the table removes
    // every index and trigger on it, so the others are saved here and run again after the rename.
    for (const QStringList& r :
         rowsOf(db,
                u"SELECT name, sql FROM sqlite_master WHERE type IN ('index', 'trigger') AND "
                "lower(tbl_name) = ? AND sql IS NOT NULL"_s,
                {t.name.toLower()})) {
        if (!own.contains(r[0].toLower()))
            others << r[1];
    }
    // For example TILASTO is rebuilt as TILASTO_uusi and then renamed back.
    const QString fresh = t.name + u"_uusi"_s;
    run(db, u"CREATE TABLE %1 (%2)"_s.arg(fresh, defs.join(u", "_s)));
    run(db, u"INSERT INTO %1 (%2) SELECT %2 FROM %3"_s.arg(fresh, copied.join(u", "_s), t.name));
    run(db, u"DROP TABLE %1"_s.arg(t.name));
    run(db, u"ALTER TABLE %1 RENAME TO %2"_s.arg(fresh, t.name));
    for (const QString& sql : others)
        run(db, sql);
}

// Brings the database to the catalog without losing rows, and is meant to be run on every open.
// All DDL and the version update share one transaction. The search index and the twin refill run
// after it commits. Returns how many rows recomputeTwins wrote.
qint64 migrate(TDbEng& eng)
{
    QSqlDatabase db = eng.Database();
    if (!db.isOpen())
        throw EDatabaseError(EDatabaseError::InvalidState, u"Database is not open."_s);
    const Dialect d = eng.Dialect();
    {
        // The table, column, index, trigger and version changes are committed together at
        // tx.Commit().
        TDbTransaction tx(eng);
        const QSet<QString> existing = lowerSet(db.tables());
        for (const TableDef& t : tables()) {
            // A new table is created whole; the column and relaxing checks below apply only to
            // tables that already existed.
            if (!existing.contains(t.name.toLower())) {
                for (const QString& s : createTableStatements(t, d))
                    run(db, s);
                continue;
            }
            // PostgreSQL knows the table under its lower-case name, and SQLite under the name it
            // was made with, so both spellings are tried.
            const QSqlRecord rec = db.record(t.name.toLower());
            const QSqlRecord rec2 = rec.isEmpty() ? db.record(t.name) : rec;
            QSet<QString> cols;
            for (int i = 0; i < rec2.count(); ++i)
                cols.insert(rec2.fieldName(i).toLower());
            for (const FieldDef& f : t.fields) {
                // The surrogate key is never added afterwards; only declared fields and twins are.
                if (!cols.contains(f.name.toLower()) && !f.surrogate)
                    run(db,
                        u"ALTER TABLE %1 ADD COLUMN %2"_s.arg(t.name, addColumnDefinition(f, d)));
            }
            if (t.foreignWritten)
                acceptNullText(db, t, d);
            // Applied on every run, so an existing PostgreSQL table also follows the catalog's
            // fill factor.
            if (d == Dialect::Postgres && t.fillFactor > 0)
                run(db, u"ALTER TABLE %1 SET (fillfactor = %2)"_s.arg(t.name).arg(t.fillFactor));
        }
        // Runs after all the tables, so that it also remakes the indexes acceptNullText dropped;
        // IF NOT EXISTS skips the ones already there.
        for (const TableDef& t : tables()) {
            for (const QString& s : createIndexStatements(t, d))
                run(db, s);
        }
        visitsummary::install(eng);
        run(db, versionTableDdl());
        QSqlQuery q(db);
        // Both the row count and the highest version are read, so that an empty table, a stale
        // version and duplicate rows are all detected.
        if (!q.exec(u"SELECT COUNT(*), MAX(Versio) FROM KANTAVERSIO"_s))
            sqlutil::raise(q.lastError(), u"KANTAVERSIO"_s);
        q.next();
        const int rows = q.value(0).toInt();
        const int version = q.value(1).toInt();
        q.finish();
        // An empty version table gets the current version. A lower version, or more than one row,
        // is replaced by one row holding the higher of the stored and current versions. For
        // example, stored rows {7, 3} with a current version of 5 leave one row of 7, so a version
        // newer than this program is kept.
        if (rows == 0) {
            insertVersion(db, CurrentVersion);
        } else if (version < CurrentVersion || rows > 1) {
            run(db, u"DELETE FROM KANTAVERSIO"_s);
            insertVersion(db, qMax(version, CurrentVersion));
        }
        tx.Commit();
    }
    // Runs outside the schema transaction, on tables that now have every twin column;
    // recomputeTwins opens its own transactions, one per page.
    searchindex::ensure(eng);
    return recomputeTwins(eng);
}

} // namespace

// Creating and upgrading are the same idempotent migrate: what exists is kept and what is missing
// is added.
qint64 createSchema(TDbEng& db)
{
    return migrate(db);
}

qint64 upgradeSchema(TDbEng& db)
{
    return migrate(db);
}

// Returns 0 when there is no version table, and also when it is empty, since MAX over no rows is
// null and null converts to 0.
int storedVersion(TDbEng& eng)
{
    QSqlDatabase db = eng.Database();
    const QSet<QString> existing = lowerSet(db.tables());
    if (!existing.contains(u"kantaversio"_s))
        return 0;
    QSqlQuery q(db);
    if (!q.exec(u"SELECT MAX(Versio) FROM KANTAVERSIO"_s))
        sqlutil::raise(q.lastError(), u"KANTAVERSIO"_s);
    return q.next() ? q.value(0).toInt() : 0;
}

// For each table with twins, reads its rows ordered by the primary key in pages of 2000. It writes
// the folded form (UpperCaseFin) of each source into its twin only where the twin is null or
// differs. Each page is updated in its own transaction. Returns the number of rows updated, so a
// second run returns 0.
qint64 recomputeTwins(TDbEng& eng)
{
    QSqlDatabase db = eng.Database();
    qint64 written = 0;
    constexpr int Chunk = 2000;
    for (const TableDef& t : tables()) {
        QList<const FieldDef*> twins;
        for (const FieldDef& f : t.fields) {
            if (!f.twinOf.isEmpty())
                twins << &f;
        }
        if (twins.isEmpty())
            continue;
        // Row layout: the key columns first, then a (source, twin) pair for each twin. On ASIAKAS
        // that gives [AsNo, AsNimi, AsNimi_Fold] with nk = 1, so the source is r[1] and the twin
        // r[2].
        QStringList sel = t.primaryKey;
        for (const FieldDef* tw : twins)
            sel << tw->twinOf << tw->name;
        const QString pkList = t.primaryKey.join(u", "_s);
        // Every row: a twin may be stale as well as missing (a row renamed by another program).
        const QString filter = u"1 = 1"_s;
        QStringList sets;
        for (const FieldDef* tw : twins)
            sets << tw->name + u" = ?"_s;
        QStringList pkEq;
        for (const QString& k : t.primaryKey)
            pkEq << k + u" = ?"_s;
        // Placeholders: the twin values first, then the key values, in the order the binds below
        // follow.
        const QString update =
            u"UPDATE %1 SET %2 WHERE %3"_s.arg(t.name, sets.join(u", "_s), pkEq.join(u" AND "_s));
        // The key of the last row of the previous page; empty before the first page.
        QVariantList last;
        for (;;) {
            QString where = filter;
            // Composite keys resume with a row-value comparison. For example on LUOKAT02: "1 = 1
            // AND (Luokka01, Koodi) > (?,?)".
            if (!last.isEmpty()) {
                QStringList marks;
                for (int i = 0; i < last.size(); ++i)
                    marks << u"?"_s;
                where += u" AND (%1) > (%2)"_s.arg(pkList, marks.join(u','));
                // A single key uses a plain comparison instead of a one-element row value.
                if (last.size() == 1)
                    where = filter + u" AND %1 > ?"_s.arg(pkList);
            }
            const QString sql = u"SELECT %1 FROM %2 WHERE %3 ORDER BY %4 LIMIT %5"_s
                                    .arg(sel.join(u", "_s), t.name, where, pkList)
                                    .arg(Chunk);
            QSqlQuery q(db);
            // The page is read once, front to back, so the driver need not keep rows for moving
            // backwards.
            q.setForwardOnly(true);
            q.prepare(sql);
            for (const QVariant& v : last)
                q.addBindValue(v);
            if (!q.exec())
                sqlutil::raise(q.lastError(), sql);
            QList<QVariantList> rows;
            while (q.next()) {
                QVariantList r;
                for (int i = 0; i < sel.size(); ++i)
                    r << q.value(i);
                rows << r;
            }
            // Releases the result before the updates on the same connection start.
            q.finish();
            if (rows.isEmpty())
                break;
            const int nk = int(t.primaryKey.size());
            {
                // One transaction per page keeps each one to at most 2000 updates, however large
                // the table is.
                TDbTransaction tx(eng);
                QSqlQuery up(db);
                up.prepare(update);
                for (const QVariantList& r : rows) {
                    bool differs = false;
                    QVariantList vals;
                    for (int i = 0; i < twins.size(); ++i) {
                        // Offsets follow the layout of sel: the source of twin i is at nk + 2i,
                        // and its twin at nk + 2i + 1.
                        const QString src = r[nk + 2 * i].toString();
                        const QString want = UpperCaseFin(src);
                        vals << want;
                        const QVariant& have = r[nk + 2 * i + 1];
                        differs = differs || have.isNull() || have.toString() != want;
                    }
                    // Rows whose twins all hold the right value are skipped, so they are neither
                    // written nor counted.
                    if (!differs)
                        continue;
                    for (const QVariant& v : vals)
                        up.addBindValue(v);
                    for (int k = 0; k < nk; ++k)
                        up.addBindValue(r[k]);
                    if (!up.exec())
                        sqlutil::raise(up.lastError(), update);
                    ++written;
                }
                tx.Commit();
            }
            // The next page starts after this key, so each row is visited once even as rows are
            // updated.
            last = rows.last().mid(0, nk);
            // A short page means the table is exhausted, which saves a final empty query.
            if (rows.size() < Chunk)
                break;
        }
    }
    return written;
}

} // namespace schema
