// tavolin-admin demo: fills a database that has no customers yet with realistic demo data: the
// code tables, N customers with their classes, contact persons, memo pages, contact-log entries
// and visits, two e-mail address lists with a template, and the customer-number counter.
// Every e-mail address is under the reserved example domains, so nothing can reach a real person.
#include "admincommand.h"
#include "admindb.h"
#include "demovisits.h"

#include "components/wdef.h"
#include "config/settings.h"
#include "db/bulkinsert.h"
#include "db/dbengine.h"
#include "db/paramstore.h"
#include "db/searchindex.h"
#include "db/table.h"
#include "db/transaction.h"
#include "db/visitsummary.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>

#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// This is the upper bound that runDemo accepts for --customers.
constexpr int MaxCustomers = 10'000'000;
// The bulk inserters are flushed every 5000 customers, which bounds the rows held in memory.
// Progress is reported every 100000 customers.
constexpr int CustomersPerBatch = 5000;

// --- Word lists ------------------------------------------------------------------------------

const char* const Surnames[] = {
    "Korhonen",    "Virtanen",   "Mäkinen",      "Nieminen",   "Mäkelä",     "Hämäläinen",
    "Laine",       "Heikkinen",  "Koskinen",     "Järvinen",   "Lehtonen",   "Lehtinen",
    "Saarinen",    "Salminen",   "Heinonen",     "Niemi",      "Heikkilä",   "Kinnunen",
    "Salonen",     "Turunen",    "Salo",         "Laitinen",   "Tuominen",   "Rantanen",
    "Karjalainen", "Jokinen",    "Mattila",      "Savolainen", "Lahtinen",   "Ahonen",
    "Leinonen",    "Hiltunen",   "Kärkkäinen",   "Miettinen",  "Pitkänen",   "Hirvonen",
    "Kokkonen",    "Aaltonen",   "Manninen",     "Ojala",      "Väisänen",   "Peltonen",
    "Räsänen",     "Anttila",    "Jääskeläinen", "Huttunen",   "Koivisto",   "Seppälä",
    "Lindholm",    "Öhman",      "Åberg",        "Kärki",      "Hakala",     "Nurmi",
    "Kallio",      "Vainio",     "Lindroos",     "Rautio",     "Honkanen",   "Valtonen",
    "Kettunen",    "Toivonen",   "Sundström",    "Ketola",     "Pöllänen",   "Ylönen",
    "Eskola",      "Tikkanen",   "Mustonen",     "Partanen",   "Hyvönen",    "Kivelä",
    "Söderholm",   "Vesterinen", "Ikonen",       "Sirola",     "Berg",       "Backman",
    "Åkerlund",    "Östman",     "Mäenpää",      "Rissanen",   "Kukkonen",   "Pulkkinen",
    "Harju",       "Lampinen",   "Nyström",      "Repo",       "Vähä-Rahka", "Ruotsalainen",
    "Jalonen",
};

// personName draws from this list or the male one according to the sex it chose.
const char* const FemaleNames[] = {
    "Aino",  "Anna",     "Maria",  "Helena", "Johanna",   "Sofia", "Emilia", "Kaarina", "Liisa",
    "Elina", "Marjatta", "Anneli", "Hanna",  "Katariina", "Sari",  "Tiina",  "Minna",   "Päivi",
    "Eeva",  "Leena",    "Riitta", "Pirjo",  "Satu",      "Laura", "Ella",   "Venla",   "Iida",
    "Aada",  "Helmi",    "Eevi",   "Sanna",  "Heidi",     "Kirsi", "Mervi",  "Jaana",   "Outi",
    "Tuula", "Seija",    "Sirkka", "Hilkka", "Märta",     "Åsa",   "Elsa",   "Lotta",   "Ronja",
};

const char* const MaleNames[] = {
    "Juhani", "Johannes", "Mikael", "Olavi",  "Matti",  "Timo",  "Kari",   "Pekka",  "Antti",
    "Jukka",  "Mikko",    "Markku", "Jari",   "Hannu",  "Ville", "Janne",  "Tapani", "Heikki",
    "Seppo",  "Jussi",    "Petri",  "Ari",    "Sami",   "Juha",  "Eino",   "Väinö",  "Onni",
    "Eetu",   "Leo",      "Elias",  "Oliver", "Aleksi", "Niko",  "Lauri",  "Tuomas", "Kalle",
    "Pentti", "Erkki",    "Raimo",  "Esa",    "Björn",  "Göran", "Jörgen", "Åke",    "Toni",
};

const char* const Streets[] = {
    "Mannerheimintie", "Hämeenkatu",     "Aleksanterinkatu", "Kauppakatu",   "Koulukatu",
    "Puistokatu",      "Rantatie",       "Koivukuja",        "Männikkötie",  "Kirkkokatu",
    "Satamakatu",      "Asemakatu",      "Tehtaankatu",      "Myllytie",     "Kalliotie",
    "Pajupolku",       "Kuusitie",       "Vaahterakuja",     "Pihlajatie",   "Lähteentie",
    "Järvenrannantie", "Sepänkatu",      "Kivikatu",         "Niittykatu",   "Väinämöisenkatu",
    "Ilmarisenkatu",   "Tapiolantie",    "Länsiväylä",       "Itäväylä",     "Pohjoisesplanadi",
    "Keskuskatu",      "Yliopistonkatu", "Torikatu",         "Välikatu",     "Ratakatu",
    "Kyläraitti",      "Peltotie",       "Metsätie",         "Harjutie",     "Kuninkaankatu",
    "Hallituskatu",    "Rauhankatu",     "Urheilukatu",      "Sairaalakatu", "Opintie",
    "Åbovägen",        "Strandvägen",    "Skolgatan",        "Ängsvägen",    "Öjantie",
};

// Each entry pairs a code with its place. A customer takes both from one entry, so the code and
// the place always agree.
struct PostalCode
{
    const char* code;
    const char* place;
};

// codeTables also loads these entries into POSTINRO.
const PostalCode PostalCodes[] = {
    {"00100", "HELSINKI"},     {"00120", "HELSINKI"},
    {"00500", "HELSINKI"},     {"00530", "HELSINKI"},
    {"00810", "HELSINKI"},     {"00940", "HELSINKI"},
    {"01300", "VANTAA"},       {"01510", "VANTAA"},
    {"02100", "ESPOO"},        {"02600", "ESPOO"},
    {"04200", "KERAVA"},       {"04400", "JÄRVENPÄÄ"},
    {"05800", "HYVINKÄÄ"},     {"06100", "PORVOO"},
    {"08100", "LOHJA"},        {"10600", "TAMMISAARI"},
    {"11100", "RIIHIMÄKI"},    {"13100", "HÄMEENLINNA"},
    {"15110", "LAHTI"},        {"20100", "TURKU"},
    {"20500", "TURKU"},        {"21200", "RAISIO"},
    {"26100", "RAUMA"},        {"28100", "PORI"},
    {"30100", "FORSSA"},       {"33100", "TAMPERE"},
    {"33500", "TAMPERE"},      {"33720", "TAMPERE"},
    {"37600", "VALKEAKOSKI"},  {"40100", "JYVÄSKYLÄ"},
    {"40320", "JYVÄSKYLÄ"},    {"45100", "KOUVOLA"},
    {"48100", "KOTKA"},        {"50100", "MIKKELI"},
    {"53100", "LAPPEENRANTA"}, {"57100", "SAVONLINNA"},
    {"60100", "SEINÄJOKI"},    {"65100", "VAASA"},
    {"67100", "KOKKOLA"},      {"70100", "KUOPIO"},
    {"74100", "IISALMI"},      {"80100", "JOENSUU"},
    {"87100", "KAJAANI"},      {"90100", "OULU"},
    {"90570", "OULU"},         {"94100", "KEMI"},
    {"95400", "TORNIO"},       {"96100", "ROVANIEMI"},
    {"99130", "SIRKKA"},       {"22100", "MARIEHAMN"},
    {"68600", "PIETARSAARI"},  {"64100", "KRISTIINANKAUPUNKI"},
    {"41160", "TIKKAKOSKI"},   {"36200", "KANGASALA"},
};

// A company name is "Surname Word Form", or "Tmi Surname" when the form is Tmi.
const char* const CompanyWords[] = {
    "Rakennus",    "Kuljetus", "Tilitoimisto", "Kiinteistöhuolto", "Konepaja",       "Sähkö",
    "Kukkakauppa", "Leipomo",  "Autokorjaamo", "Parturi-Kampaamo", "Hammaslääkärit", "Konsultointi",
    "Puutarha",    "Catering", "Ohjelmistot",  "Metalli",          "Siivous",        "Kuntoutus",
};

const char* const CompanyForms[] = {"Oy", "Oy Ab", "Ky", "Tmi", "Ay", "Osuuskunta"};

// These remarks fill two remark fields, one for about 10% of customers and one for about 3%.
const char* const Remarks[] = {
    "Maksaa laskut ajallaan",
    "Toivoo yhteydenottoa iltaisin",
    "Alennus 10 %",
    "Vaihtaa osoitetta keväällä",
    "Avainkortti kadonnut 2024",
    "Ei puhelinmarkkinointia",
    "Opiskelijakortti tarkistettu",
    "Yrityksen laskulle",
    "Muistuta jäsenmaksusta",
    "Kuntoutuja, lääkärin lausunto",
    "Kausikortti jäädytetty kesäksi",
    "VIP",
};

const char* const MemoTexts[] = {
    "Lasku lähetetty, eräpäivä 14 päivää.",
    "Asiakas soitti ja pyysi maksuaikaa kuukauden loppuun.",
    "Jäsenmaksu maksettu käteisellä vastaanotossa.",
    "Laskutusosoite vaihdettu yrityksen osoitteeseen.",
    "Muistutus lähetetty, ei vielä suoritusta.",
    "Hyvityslasku tehty kahdesta käyttämättömästä kerrasta.",
    "Sovittu osamaksusta: kolme erää.",
};

const char* const LogTexts[] = {
    "Soitettiin tarjouksesta, asiakas harkitsee.",
    "Tulee tutustumaan saliin ensi viikolla.",
    "Kysyi ryhmäliikunnan aikataulua.",
    "Sovittu ohjausaika kuntosalille.",
    "Ei vastannut, yritetään uudelleen.",
    "Palaute: toivoo lisää aamuvuoroja.",
    "Irtisanoi kausikortin muuton vuoksi.",
    "Tervetuliaissoitto tehty.",
};

// This is a code and its text, used for the code tables and for the contents of classes.
struct Code
{
    const char* code;
    const char* text;
};

// Companies always get YRI. Private customers draw from the whole list, YRI included.
const Code Groups[] = {
    {"JAS", "Jäsenet"},         {"OPI", "Opiskelijat"},    {"ELA", "Eläkeläiset"},
    {"YRI", "Yritysasiakkaat"}, {"KERTA", "Kertakävijät"}, {"HEN", "Henkilökunta"},
    {"KUNTO", "Kuntoutujat"},
};

// multi decides whether a customer may hold several contents of the class or at most one.
struct ClassDef
{
    const char* code;
    const char* text;
    bool multi;
    std::vector<Code> contents;
};

// The vector is a function-local static, so it is built once on the first call.
const std::vector<ClassDef>& classes()
{
    static const std::vector<ClassDef> all = {
        {"HAR",
         "Harrastukset",
         true,
         {{"KUNTO", "Kuntosali"},
          {"JOOGA", "Jooga"},
          {"UINTI", "Uinti"},
          {"SPIN", "Spinning"},
          {"PILA", "Pilates"},
          {"TANSS", "Tanssi"},
          {"PALLO", "Sulkapallo"}}},
        {"KIE", "Asiointikieli", false, {{"FI", "Suomi"}, {"SV", "Ruotsi"}, {"EN", "Englanti"}}},
        {"TAV",
         "Tavoitteet",
         true,
         {{"PAINO", "Painonhallinta"},
          {"VOIMA", "Lihaskunto"},
          {"KESTO", "Kestävyys"},
          {"KUNT", "Kuntoutus"},
          {"HYVIN", "Hyvinvointi"}}},
        {"TIED",
         "Tiedotustapa",
         false,
         {{"EMAIL", "Sähköposti"}, {"KIRJE", "Kirje"}, {"SMS", "Tekstiviesti"}}},
        {"KORT",
         "Korttityyppi",
         false,
         {{"KAUSI", "Kausikortti"},
          {"SARJA", "Sarjakortti"},
          {"VUOSI", "Vuosikortti"},
          {"KERTA", "Kertakortti"}}},
    };
    return all;
}

// codeTables writes these to panimi. Visits take a code from here, and now and then one that is
// not listed.
const Code Places[] = {
    {"SALI", "Kuntosali"},    {"UIMA", "Uimahalli"}, {"RYHMA", "Ryhmäliikuntasali"},
    {"SAUNA", "Saunaosasto"}, {"KAHVI", "Kahvio"},   {"PALLO", "Pallohalli"},
};

// This gives the number of elements of a built-in array, as an int.
template <typename T, std::size_t N> constexpr int count(const T (&)[N])
{
    return int(N);
}

// The word lists are UTF-8 literals holding ä, ö and å, so they must be decoded as UTF-8.
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A plain-ASCII, lower-case form of a name for e-mail addresses.
QString mailPart(const QString& s)
{
    QString out;
    for (QChar c : s.toLower()) {
        // ä and å become a, and ö becomes o. Any other character outside a–z, digits and '-' is
        // dropped. For example "Vähä-Rahka" gives "vaha-rahka" and "Öhman" gives "ohman".
        if (c == QChar(0xE4) || c == QChar(0xE5))
            c = u'a';
        else if (c == QChar(0xF6))
            c = u'o';
        if ((c >= u'a' && c <= u'z') || c.isDigit() || c == u'-')
            out += c;
    }
    return out;
}

const char* const MailDomains[] = {"example.com", "example.net", "example.org", "posti.example",
                                   "koti.example"};

// --- Generator -------------------------------------------------------------------------------

class DemoData
{
public:
    // The fixed seed makes every run with the same inputs produce the same data. A visitLog of 0
    // means visits are written inline with their customers.
    DemoData(TDbEng& db, int customers, qint64 visitLog = 0)
        : m_db(db), m_customers(customers), m_visitLog(visitLog), m_rng(20260101)
    {
    }

    void run();

    // These counters are public so that runDemo can report them after run().
    qint64 contactPersons = 0;
    qint64 memoPages = 0;
    qint64 logEntries = 0;
    qint64 visits = 0;
    qint64 classRows = 0;

private:
    // The result lies in [0, n), so n must be at least 1. chance(p) is true for about p of every
    // 100 calls: chance(0) is never true and chance(100) always is.
    int pick(int n) { return int(m_rng() % unsigned(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    template <typename T, std::size_t N> const T& any(const T (&list)[N])
    {
        return list[pick(int(N))];
    }

    void codeTables();
    void users();
    void customersAndDetails();
    void mailLists();
    QString personName(bool* female = nullptr);
    QString phone(bool mobile);
    QString street();
    QDateTime momentBetween(const QDate& from, const QDate& to);
    // Adds the row through the table object when its key is free.
    void addCode(const QString& table, const QStringList& keyFields, const QVariantList& values);

    TDbEng& m_db;
    int m_customers;
    qint64 m_visitLog; // > 0: this many visits in all, written after the customers
    std::mt19937 m_rng;
    QList<QPair<QString, QString>> m_users; // id, name
    QStringList m_mailAddresses;            // customers that may be marketed, for the lists
    // This list runs parallel to m_mailAddresses, index by index.
    QStringList m_mailNames;
};

void DemoData::addCode(const QString& table, const QStringList& keyFields,
                       const QVariantList& values)
{
    TTable t(&m_db, table);
    t.SetIndexFieldNames(keyFields.join(u';'));
    t.Open();
    // The key is looked up with only the first keyFields.size() values, so rerunning never
    // duplicates a code.
    if (!t.FindKey(values.mid(0, keyFields.size()))) {
        t.Append();
        // Values go to the fields by position, so their order must follow the table's column
        // order. Values beyond the field count are ignored.
        for (int i = 0; i < values.size() && i < t.FieldCount(); ++i)
            t.Fields(i)->SetValue(values[i]);
        t.Post();
    }
    t.Close();
}

void DemoData::codeTables()
{
    for (const Code& g : Groups)
        addCode(u"ASIRYHMA"_s, {u"Koodi"_s}, {text(g.code), text(g.text)});
    for (const ClassDef& c : classes()) {
        // The class header goes into LUOKAT01 and its contents into LUOKAT02, keyed by class and
        // content code.
        addCode(u"LUOKAT01"_s, {u"Koodi"_s}, {text(c.code), text(c.text), c.multi});
        for (const Code& v : c.contents)
            addCode(u"LUOKAT02"_s, {u"Luokka01"_s, u"Koodi"_s},
                    {text(c.code), text(v.code), text(v.text)});
    }
    for (const PostalCode& p : PostalCodes)
        addCode(u"POSTINRO"_s, {u"PostiNo"_s}, {text(p.code), text(p.place)});
    for (const Code& p : Places)
        addCode(u"panimi"_s, {u"Koodi"_s}, {text(p.code), text(p.text)});
}

void DemoData::users()
{
    TTable t(&m_db, u"KAYTTAJA"_s);
    t.SetIndexFieldNames(u"Tunnus"_s);
    t.SetReadOnly(true);
    t.Open();
    // Up to 50 existing users become the possible authors of memo pages and log entries.
    for (t.First(); !t.Eof() && m_users.size() < 50; t.Next())
        m_users.append(
            {t.FieldByName(u"Tunnus"_s)->AsString(), t.FieldByName(u"Nimi"_s)->AsString()});
    t.Close();
    // A single user with a null id keeps the list from being empty, so picking an author never
    // indexes an empty list.
    if (m_users.isEmpty())
        m_users.append({QString(), u"Vastaanotto"_s});
}

QString DemoData::personName(bool* female)
{
    // About 52% of names are female. About 15% get a hyphenated double first name of the same sex.
    const bool f = chance(52);
    if (female)
        *female = f;
    QString first = f ? text(any(FemaleNames)) : text(any(MaleNames));
    if (chance(15))
        first += u'-' + (f ? text(any(FemaleNames)) : text(any(MaleNames)));
    // The surname comes first. customersAndDetails relies on this and splits at the first blank;
    // no surname in the list contains a blank.
    return text(any(Surnames)) + u' ' + first;
}

QString DemoData::phone(bool mobile)
{
    static const char* const mobilePrefixes[] = {"040", "041", "044", "045", "046", "050"};
    static const char* const areaCodes[] = {"09", "02", "03", "013", "014", "017", "019", "08"};
    const QString prefix = text(mobile ? any(mobilePrefixes) : any(areaCodes));
    // pick(9000000) yields 0 to 8999999, so the subscriber part always has seven digits, from
    // 1000000 to 9999999.
    return prefix + u' ' + QString::number(1000000 + pick(9000000));
}

QString DemoData::street()
{
    // The house number runs from 1 to 120. About 45% of streets get a staircase A–D and a flat
    // 1–60, as in "Kuusitie 7 B 12".
    QString s = text(any(Streets)) + u' ' + QString::number(1 + pick(120));
    if (chance(45)) {
        s += u' ' + QChar(u'A' + pick(4)) + u' ' + QString::number(1 + pick(60));
    }
    return s;
}

QDateTime DemoData::momentBetween(const QDate& from, const QDate& to)
{
    const qint64 days = from.daysTo(to);
    // Both ends count, so from..to spans days + 1 dates. When to is not after from, the date is
    // from.
    const QDate d = from.addDays(days > 0 ? qint64(m_rng() % quint64(days + 1)) : 0);
    // The time falls between 07:00:00 and 20:59:59.
    return QDateTime(d, QTime(7 + pick(14), pick(60), pick(60)));
}

void DemoData::customersAndDetails()
{
    TBulkInsert customers(m_db, u"ASIAKAS"_s);
    TBulkInsert classRowsOut(m_db, u"ASLUOKKA"_s);
    TBulkInsert persons(m_db, u"ASIYHTHE"_s);
    TBulkInsert memos(m_db, u"ASIMUIST"_s);
    TBulkInsert log(m_db, u"ASIYHTEYS"_s);
    TBulkInsert visitRows(m_db, u"TILASTO"_s);
    // All six tables are flushed together, so each flush writes complete batches for the same
    // customers.
    const auto flushAll = [&] {
        for (TBulkInsert* b : {&customers, &classRowsOut, &persons, &memos, &log, &visitRows})
            b->Flush();
    };

    const QDate today = QDate::currentDate();
    const QDateTime now = QDateTime::currentDateTime();
    // Company numbers are kept so that some private customers can point to an earlier company in
    // lasNo. The list is capped at 100000 entries.
    std::vector<QString> companies; // stored numbers of company customers
    const QString noCompany = PadAsNo(QString());
    // This value goes into memo and log rows that refer to the customer itself rather than to a
    // contact person.
    const QString noPerson = PadLeft(u"0"_s, 6);
    static const char* const nodes[] = {"N1", "N2", "N3", "N4", "KASSA"};

    for (int i = 1; i <= m_customers; ++i) {
        // Customers are numbered 1..N in order, and run() later sets the AsiNo counter to N.
        const QString asNo = PadAsNo(QString::number(i));
        const bool company = chance(4);
        const PostalCode& post = any(PostalCodes);
        QString name;
        QString contact;
        QString firstName;
        QString surname;
        bool female = false;
        if (company) {
            const QString owner = text(any(Surnames));
            const QString form = text(any(CompanyForms));
            name = form == "Tmi"_L1 ? form + u' ' + owner
                                    : owner + u' ' + text(any(CompanyWords)) + u' ' + form;
            contact = personName();
            surname = owner;
            firstName = u"info"_s;
        } else {
            name = personName(&female);
            // The first blank separates the surname from the given names.
            const qsizetype blank = name.indexOf(u' ');
            surname = name.left(blank);
            firstName = name.mid(blank + 1);
        }
        QString email;
        // About 90% of companies and 75% of persons get an address. A person's address is
        // first.last, and 40% of them get a number from 0 to 99; the hyphen of a double first name
        // survives mailPart.
        if (chance(company ? 90 : 75)) {
            email = company ? mailPart(firstName) + u'@' + mailPart(surname) + u'.' +
                                  text(any(MailDomains))
                            : mailPart(firstName) + u'.' + mailPart(surname) +
                                  (chance(40) ? QString::number(pick(100)) : QString()) + u'@' +
                                  text(any(MailDomains));
        }
        // About 10% get 0, which is stored as null, 72% get 1 and 18% get 2. Customers with 2 are
        // left off the mail lists.
        const int marketing = chance(10) ? 0 : (chance(80) ? 1 : 2);
        QString group;
        if (company)
            group = u"YRI"_s;
        else
            group = text(Groups[pick(count(Groups))].code);
        // About 8% of persons point to an earlier company. The first customer never can, because
        // the list is still empty.
        const QString lasNo = !company && !companies.empty() && chance(8)
                                  ? companies[std::size_t(pick(int(companies.size())))]
                                  : noCompany;
        QVariant balance;
        // Balances exist for about 70% and range from -50.00 to 549.99, because pick(60000) - 5000
        // runs from -5000 to 54999 hundredths.
        if (!chance(30))
            balance = double(pick(60000) - 5000) / 100.0;
        QVariant share;
        // The share is 50 or 70 for about 25%, 100 for about 45% (0.75 × 0.6), and null for the
        // remaining 30%.
        if (chance(25))
            share = double(chance(50) ? 50 : 70);
        else if (!chance(40))
            share = 100.0;
        QVariant birth;
        if (!company && !chance(10))
            birth = QDate(1935 + pick(75), 1 + pick(12), 1 + pick(28));

        customers.Add({asNo, group, name, text(post.code), text(post.place), street(),
                       chance(5) ? u"PL "_s + QString::number(10 + pick(900)) : QString(), contact,
                       phone(false), lasNo, chance(10) ? text(any(Remarks)) : QString(),
                       chance(3) ? text(any(Remarks)) : QString(), birth,
                       momentBetween(today.addYears(-3), today), phone(true), email, balance, share,
                       marketing == 0 ? QVariant() : QVariant(marketing)});
        if (company && companies.size() < 100000)
            companies.push_back(asNo);
        // Only the first 200 marketable addresses are collected for the newsletter list.
        if (!email.isEmpty() && marketing != 2 && m_mailAddresses.size() < 200) {
            m_mailAddresses << email;
            m_mailNames << name;
        }

        // Classes: several contents of a multi-choice class, at most one of the others.
        if (chance(40)) {
            // About 40% of customers get classes, and each class is then tried with a 45% chance.
            for (const ClassDef& c : classes()) {
                if (!chance(45))
                    continue;
                const int n = int(c.contents.size());
                if (c.multi) {
                    // Each content of a multi-choice class is taken with a 30% chance, so a tried
                    // class may still get no row.
                    for (int k = 0; k < n; ++k) {
                        if (chance(30)) {
                            classRowsOut.Add(
                                {asNo, text(c.code), text(c.contents[std::size_t(k)].code)});
                            ++classRows;
                        }
                    }
                } else {
                    classRowsOut.Add(
                        {asNo, text(c.code), text(c.contents[std::size_t(pick(n))].code)});
                    ++classRows;
                }
            }
        }

        // Contact persons: most companies, a few others (a guardian, a spouse).
        int personCount = 0;
        // About 85% of companies get 1–4 contact persons, and about 6% of other customers get
        // exactly one.
        if (company ? chance(85) : chance(6))
            personCount = company ? 1 + pick(4) : 1;
        QStringList personNames;
        for (int p = 1; p <= personCount; ++p) {
            // About 70% of contact persons live in the customer's own postal area.
            const PostalCode& pp = chance(70) ? post : any(PostalCodes);
            const QString pname = personName();
            personNames << pname;
            // Persons are numbered from 1, padded to 6 places. Memo and log rows refer to them by
            // that number.
            persons.Add({asNo, pname, company ? u"Yhteyshenkilö"_s : u"Huoltaja"_s,
                         chance(20) ? u"Tavoitettavissa klo 8-16"_s : QString(),
                         PadLeft(QString::number(p), 6),
                         company ? text(any(CompanyWords)) : QString(), text(pp.code),
                         text(pp.place), street(), QString()});
            ++contactPersons;
        }

        // Memo pages and contact-log entries.
        if (chance(8)) {
            // About 8% of customers get from 1 to 6 memo pages, numbered from 1 and padded to 8
            // places.
            const int pages = 1 + pick(6);
            for (int p = 1; p <= pages; ++p) {
                const auto& user = m_users[pick(int(m_users.size()))];
                // A value of 0 refers to the customer, which happens half the time and always when
                // there are no persons. Otherwise the value is a person number from 1 to the
                // count, and personNames[who - 1] holds that person's name.
                const int who =
                    personNames.isEmpty() || chance(50) ? 0 : 1 + pick(int(personNames.size()));
                memos.Add({asNo, PadLeft(QString::number(p), 8),
                           momentBetween(today.addYears(-2), today), user.first, user.second,
                           who == 0 ? noPerson : PadLeft(QString::number(who), 6),
                           who == 0 ? QString() : personNames[who - 1], text(any(MemoTexts))});
                ++memoPages;
            }
        }
        if (chance(8)) {
            const int entries = 1 + pick(5);
            for (int e = 1; e <= entries; ++e) {
                const auto& user = m_users[pick(int(m_users.size()))];
                const auto& taker = m_users[pick(int(m_users.size()))];
                const int who =
                    personNames.isEmpty() || chance(50) ? 0 : 1 + pick(int(personNames.size()));
                // Entries run from a year back to two months ahead, with the time cut to minutes.
                // Past entries get status 1 (85%) or 2–3, and future entries get 0.
                const QDateTime when = momentBetween(today.addYears(-1), today.addMonths(2));
                log.Add({asNo, PadLeft(QString::number(e), 8),
                         QDateTime(when.date(), QTime(when.time().hour(), when.time().minute())),
                         chance(70) ? phone(true) : QString(), user.first, user.second, taker.first,
                         taker.second, who == 0 ? noPerson : PadLeft(QString::number(who), 6),
                         who == 0 ? name : personNames[who - 1], pick(20),
                         when < now ? (chance(85) ? 1 : 2 + pick(2)) : 0, text(any(LogTexts))});
                ++logEntries;
            }
        }

        // Card-reader visits.
        if (!company && chance(30) && m_visitLog == 0) {
            const int n = 1 + pick(8);
            // The card is a two-character prefix followed by the customer number zero-padded to 14
            // digits, 16 characters in all. Customer 42 gives "77" + "00000000000042".
            const QString card =
                (chance(70) ? u"77"_s : u"A1"_s) + u"%1"_s.arg(i, 14, 10, QChar(u'0'));
            for (int v = 0; v < n; ++v) {
                const QDateTime when = momentBetween(today.addYears(-2), today);
                // Now and then a place that has no name row any more.
                const QString place = chance(2) ? u"VANHA"_s : text(any(Places).code);
                // The visit's time, 06:00 to 21:59, is drawn on its own, and only the date of
                // `when` is used.
                visitRows.Add({when.date(), QTime(6 + pick(16), pick(60), pick(60)), place,
                               card.left(16), asNo, QString(), 0, text(any(nodes)),
                               chance(80) ? QVariant() : QVariant(1 + pick(3)),
                               chance(50) ? QVariant() : QVariant(double(pick(2000)) / 100.0),
                               chance(90) ? QVariant() : QVariant(0.0)});
                ++visits;
            }
        }

        if (i % CustomersPerBatch == 0) {
            flushAll();
            if (i % 100000 == 0)
                admin::say(u"  %1 customers"_s.arg(i));
        }
    }
    // This writes the rest of the last batch. With 12345 customers, batches are flushed at 5000
    // and 10000, and the remaining 2345 are written here.
    flushAll();
}

void DemoData::mailLists()
{
    const QString newsletter = u"Uutiskirje"_s;
    const QString staff = u"Henkilökunta"_s;
    // The newsletter list gets the collected addresses, each with its customer's name from the
    // parallel list.
    for (int i = 0; i < m_mailAddresses.size(); ++i)
        addCode(u"EMAILOS"_s, {u"eMRyhma"_s, u"eMail"_s},
                {newsletter, m_mailAddresses[i], m_mailNames[i]});
    const QStringList staffNames = {u"Vastaanotto"_s, u"Salivalvoja"_s, u"Liikunnanohjaaja"_s,
                                    u"Toimisto"_s};
    for (const QString& n : staffNames)
        addCode(u"EMAILOS"_s, {u"eMRyhma"_s, u"eMail"_s},
                {staff, mailPart(n) + u"@example.com"_s, n});
    const QString id = u"Kevään tiedote"_s;
    // The template values go in by position: id, subject, an empty field, and a body with CRLF
    // line ends.
    addCode(u"EMAIL"_s, {u"eMID"_s},
            {id, u"Kevään aukioloajat ja uudet ryhmät"_s, QString(),
             u"Hei!\r\n\r\nKevätkausi alkaa maanantaina. Uudet ryhmät: jooga, "
             "pilates ja kuntopiiri.\r\nAukioloajat ma-pe 6-22, la-su 8-20.\r\n\r\n"
             "Tervetuloa!\r\nVastaanotto"_s});
    // The template is linked to both address lists.
    addCode(u"EMAILIDRY"_s, {u"eMID"_s, u"eMRyhma"_s}, {id, newsletter});
    addCode(u"EMAILIDRY"_s, {u"eMID"_s, u"eMRyhma"_s}, {id, staff});
}

void DemoData::run()
{
    // Users are read before customers because memo and log rows pick their authors from m_users.
    // The visit log comes after the customers because fill uses their count.
    codeTables();
    users();
    customersAndDetails();
    if (m_visitLog > 0)
        visits = demovisits::fill(m_db, m_customers, m_visitLog, QDate::currentDate());
    mailLists();
    // The counter is set to N, so the next customer added gets the number after the last demo
    // customer.
    WriteParam(m_db, u"AsiNo"_s, m_customers);
}

int runDemo(AdminArgs& args)
{
    const QString home = args.takeHome();
    bool ok = false;
    const QString countText = args.takeOption(u"--customers"_s);
    const QString visitText = args.takeOption(u"--visits"_s);
    // --customers is required and stray arguments are refused; both are usage errors.
    if (!args.rest().isEmpty() || countText.isEmpty()) {
        admin::fail(u"usage: demo --customers N [--visits N] [--home DIR]"_s);
        return 2;
    }
    qint64 visitLog = 0;
    // A null text means --visits was absent. A present but empty value fails toLongLong and is
    // refused.
    if (!visitText.isNull()) {
        visitLog = visitText.toLongLong(&ok);
        if (!ok || visitLog < 1 || visitLog > 100000000) {
            admin::fail(u"--visits takes a number from 1 to 100000000"_s);
            return 2;
        }
    }
    const int customers = countText.toInt(&ok);
    if (!ok || customers < 1 || customers > MaxCustomers) {
        admin::fail(u"--customers takes a number from 1 to %1"_s.arg(MaxCustomers));
        return 2;
    }
    FamilySettings settings;
    TDbEng db;
    if (!admindb::configure(home, &settings, db))
        return 1;
    db.Open();
    if (!admindb::schemaIsCurrent(db))
        return 1;
    {
        // The block closes the table before generation starts. Any existing customer row stops the
        // command.
        TTable existing(&db, u"ASIAKAS"_s);
        existing.SetReadOnly(true);
        existing.Open();
        const bool empty = existing.IsEmpty();
        existing.Close();
        if (!empty) {
            admin::fail(u"the database already has customers; demo data goes "
                        "only into a database without them"_s);
            return 1;
        }
    }
    QElapsedTimer timer;
    timer.start();
    DemoData demo(db, customers, visitLog);
    // All or nothing: a failure half-way leaves the database as it was.
    TDbTransaction tx(db);
    // The search index and the visit totals are built once for all rows instead of by their
    // triggers row by row (a million visits' row locks would also overflow the lock table).
    searchindex::suspend(db);
    // The visit totals are paused only while visits are written inline; with --visits they are
    // left running.
    if (visitLog == 0)
        visitsummary::pause(db);
    demo.run();
    if (visitLog == 0)
        visitsummary::resume(db);
    tx.Commit();
    // The search index suspended above is built here, after the commit.
    searchindex::ensure(db);
    admin::say(u"demo data: %1 customers, %2 class choices, %3 contact persons, "
               "%4 memo pages, %5 contact-log entries, %6 visits, 2 address "
               "lists, 1 template (%7 s)"_s.arg(customers)
                   .arg(demo.classRows)
                   .arg(demo.contactPersons)
                   .arg(demo.memoPages)
                   .arg(demo.logEntries)
                   .arg(demo.visits)
                   .arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1));
    return 0;
}

const AdminCommand regDemo("demo", "demo --customers N [--visits N] [--home DIR]",
                           "fill a database without customers with demo data", runDemo);

} // namespace
