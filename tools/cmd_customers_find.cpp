// tavolin-admin customers find: the customer search of the main window, one line per customer.
#include "admincommand.h"
#include "admindb.h"

#include "config/settings.h"
#include "customers/customersearch.h"
#include "db/dbengine.h"

#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

int runCustomersFind(AdminArgs& args)
{
    const QString home = args.takeHome();
    // The default limit is turned into text so that it takes the same parsing path as a typed
    // value.
    const QString limitText =
        args.takeOption(u"--limit"_s, QString::number(TCustomerSearch::PageRows));
    const QStringList words = args.rest();
    bool ok = false;
    const int limit = limitText.toInt(&ok);
    // Text that is not a number is refused, and so are 0 and negative numbers, with exit 2.
    if (!ok || limit < 1) {
        admin::fail(u"--limit wants a whole number 1 or more, not \"%1\""_s.arg(limitText));
        return 2;
    }
    // The words are joined with single blanks; tooShort judges that joined text against MinChars.
    const QString query = words.join(u' ');
    if (TCustomerSearch::tooShort(query)) {
        admin::fail(u"the search wants at least %1 characters"_s.arg(TCustomerSearch::MinChars));
        return 2;
    }
    FamilySettings settings;
    TDbEng db;
    if (!admindb::configure(home, &settings, db))
        return 1;
    db.Open();
    if (!admindb::schemaIsCurrent(db))
        return 1;
    TCustomerSearch search(db);
    const TCustomerSearch::Result result = search.find(query, limit);
    // A full scan is reported on standard error so that standard output holds only data lines.
    if (result.scanned)
        QTextStream(stderr) << "tavolin-admin: no search index (pg_trgm); the register was scanned"
                            << Qt::endl;
    QTextStream out(stdout);
    // Each row is written as one line with its fields joined by ';' in the order shown in the help
    // text.
    for (const TCustomerSearch::Row& r : result.rows)
        out << QStringList{r.asNo, r.name, r.phone, r.mobile, r.email, r.street, r.postOffice}.join(
                   u';')
            << '\n';
    out.flush();
    return 0;
}

const AdminCommand reg("customers find", "customers find TEXT [--limit N] [--home DIR]",
                       "the customers whose fields hold every word of TEXT, best first:\n"
                       "      number;name;phone;mobile;e-mail;street;post office",
                       runCustomersFind);

} // namespace
