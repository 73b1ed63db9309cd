// tavolin-admin list build: an address list from the register, with the filters of the window's
// "Luo rekisteristä" dialog; list import, list export and customers export: spreadsheet files.
#include "admincommand.h"
#include "admindb.h"

#include "config/appcontext.h"
#include "config/filemode.h"
#include "db/dbengine.h"
#include "mail/csv.h"
#include "mail/listbuild.h"
#include "mail/mailsettings.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// Printed when, after every option and flag has been taken out of the arguments, the words left
// are not exactly one non-blank list name.
const QString kBuildUsage =
    u"usage: list build NAME [--group CODE] [--class CLASS:CONTENT ...] [--postal FROM-TO] "
    "[--birthday-month M] [--not-visited-weeks N | --visited-weeks N] [--balance-above X] "
    "[--replace] [--split] [--home DIR]"_s;

// Accepts only a whole number in low..high and writes *out only then. With 1..12, "7" sets 7,
// while "13", "7.5" and "" return false and leave *out as it was.
bool number(const QString& text, int low, int high, int* out)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high)
        return false;
    *out = n;
    return true;
}

// Takes every option first, because each take removes it from args; rest() then holds only the
// name. Returns 2 for wrong usage, 1 when the database or the result refuses the save, and 0 when
// lists are saved.
int runListBuild(AdminArgs& args)
{
    const QString home = args.takeHome();
    ListFilter f;
    f.group = args.takeOption(u"--group"_s);
    // --class may be given many times: each occurrence is taken in turn until none is left, and
    // each adds one class filter to f.classes.
    for (QString c = args.takeOption(u"--class"_s); !c.isNull();
         c = args.takeOption(u"--class"_s)) {
        ListFilter::ClassContent cc;
        if (!listbuild::parseClassContent(c, &cc)) {
            admin::fail(u"--class wants CLASS:CONTENT, not \"%1\""_s.arg(c));
            return 2;
        }
        f.classes.append(cc);
    }
    const QString postal = args.takeOption(u"--postal"_s);
    // A null string means the option was not given; a given but malformed range is wrong usage.
    if (!postal.isNull() && !listbuild::parsePostalRange(postal, &f.postalFrom, &f.postalTo)) {
        admin::fail(u"--postal wants FROM-TO, not \"%1\""_s.arg(postal));
        return 2;
    }
    const QString month = args.takeOption(u"--birthday-month"_s);
    if (!month.isNull() && !number(month, 1, 12, &f.birthdayMonth)) {
        admin::fail(u"--birthday-month wants a month 1-12, not \"%1\""_s.arg(month));
        return 2;
    }
    const QString notVisited = args.takeOption(u"--not-visited-weeks"_s);
    const QString visited = args.takeOption(u"--visited-weeks"_s);
    // The two visit filters are checked for conflict before either value is parsed, so giving both
    // is always reported as wrong usage.
    if (!notVisited.isNull() && !visited.isNull()) {
        admin::fail(u"--not-visited-weeks and --visited-weeks exclude each other"_s);
        return 2;
    }
    if (!notVisited.isNull() || !visited.isNull()) {
        // w is whichever of the two was given. The same week count means "not within" for
        // --not-visited-weeks and "within" for --visited-weeks. Example: --not-visited-weeks 8
        // gives visitWeeks 8 and Visits::NotWithin.
        const QString& w = notVisited.isNull() ? visited : notVisited;
        if (!number(w, 0, 100000, &f.visitWeeks)) {
            admin::fail(u"weeks must be a whole number 0 or more, not \"%1\""_s.arg(w));
            return 2;
        }
        f.visits = notVisited.isNull() ? ListFilter::Visits::Within : ListFilter::Visits::NotWithin;
    }
    const QString balance = args.takeOption(u"--balance-above"_s);
    if (!balance.isNull()) {
        bool ok = false;
        // A decimal comma is turned into a point on a copy, so "12,50" parses as 12.5. Text that
        // still does not parse is wrong usage.
        const double b = QString(balance).replace(u',', u'.').toDouble(&ok);
        if (!ok) {
            admin::fail(u"--balance-above wants a sum, not \"%1\""_s.arg(balance));
            return 2;
        }
        f.balanceAbove = b;
    }
    const bool replace = args.takeFlag(u"--replace"_s);
    const bool split = args.takeFlag(u"--split"_s);
    const QStringList rest = args.rest();
    // Exactly one non-blank word must remain once the flags are taken.
    if (rest.size() != 1 || rest.first().trimmed().isEmpty()) {
        admin::fail(kBuildUsage);
        return 2;
    }
    const QString name = rest.first().trimmed();
    // The length limit applies to the trimmed name, the same text that is saved.
    if (name.size() > mailstore::ListNameLength) {
        admin::fail(u"a list name has at most %1 characters"_s.arg(mailstore::ListNameLength));
        return 2;
    }

    // configure fills context.settings, and context.db points at db before MailSettings::load
    // reads through the context.
    AppContext context;
    TDbEng db;
    if (!admindb::configure(home, &context.settings, db))
        return 1;
    context.db = &db;
    db.Open();
    const ListBuildResult r = listbuild::build(&db, f);
    admin::say(u"matched %1 customers: %2 addresses; left out: %3 no permission, "
               "%4 no address, %5 bad address, %6 repeated"_s.arg(r.matched)
                   .arg(r.members.size())
                   .arg(r.noPermission)
                   .arg(r.noAddress)
                   .arg(r.badAddress)
                   .arg(r.repeated) +
               (r.suppressed > 0 ? u", %1 suppressed"_s.arg(r.suppressed) : QString()));
    // A build with no addresses left after the exclusions saves nothing and exits 1.
    if (r.members.isEmpty()) {
        admin::fail(u"no addresses; nothing saved"_s);
        return 1;
    }
    // MaxCount comes from the mail settings, falling back to DefaultMaxCount. More than one name
    // from listNamesFor means the addresses do not fit one list.
    const int maxCount =
        MailSettings::number(MailSettings::load(context).maxCount, MailSettings::DefaultMaxCount);
    const QStringList names = listbuild::listNamesFor(name, int(r.members.size()), maxCount);
    // Without --split an oversized result is refused before anything is written, and the first and
    // last part names are shown so the user sees what --split would create.
    if (names.size() > 1 && !split) {
        admin::fail(u"%1 addresses are more than a list sends (MaxCount %2); --split saves "
                    "them as %3 lists \"%4\" ... \"%5\"; nothing saved"_s.arg(r.members.size())
                        .arg(maxCount)
                        .arg(names.size())
                        .arg(names.first(), names.last()));
        return 1;
    }
    // A non-empty result names lists that already exist and were not replaced; nothing is saved
    // then and the exit is 1.
    const QStringList existing = listbuild::save(&db, names, r.members, maxCount, replace,
                                                 listbuild::staleParts(&db, name, names));
    if (!existing.isEmpty()) {
        admin::fail(u"the list \"%1\" exists; --replace replaces it; nothing saved"_s.arg(
            existing.join(u"\", \""_s)));
        return 1;
    }
    for (const QString& n : names)
        admin::say(u"saved list %1"_s.arg(n));
    return 0;
}

const AdminCommand regBuild(
    "list build",
    "list build NAME [--group CODE] [--class CLASS:CONTENT ...] [--postal FROM-TO]\n"
    "      [--birthday-month M] [--not-visited-weeks N | --visited-weeks N]\n"
    "      [--balance-above X] [--replace] [--split] [--home DIR]",
    "address list from the customers with marketing permission that match every filter;\n"
    "      prints the counts; a result over MaxCount is saved as \"NAME 1\", \"NAME 2\", ...\n"
    "      only with --split",
    runListBuild);

// Opens the database of the program directory; false when it could not (said).
bool openDb(const QString& home, AppContext& context, TDbEng& db)
{
    // Exceptions from Open are not caught here and reach the caller.
    if (!admindb::configure(home, &context.settings, db))
        return false;
    context.db = &db;
    db.Open();
    return true;
}

// Flags are taken before rest(), so rest must be exactly NAME and FILE.
int runListImport(AdminArgs& args)
{
    const QString home = args.takeHome();
    const bool replace = args.takeFlag(u"--replace"_s);
    const bool skipBad = args.takeFlag(u"--skip-bad"_s);
    const QStringList rest = args.rest();
    if (rest.size() != 2 || rest.first().trimmed().isEmpty()) {
        admin::fail(u"usage: list import NAME FILE [--replace] [--skip-bad] [--home DIR]"_s);
        return 2;
    }
    const QString name = rest.at(0).trimmed();
    if (name.size() > mailstore::ListNameLength) {
        admin::fail(u"a list name has at most %1 characters"_s.arg(mailstore::ListNameLength));
        return 2;
    }
    QByteArray bytes;
    QString error;
    // The file is read before the database is opened, so an unreadable or oversized file fails
    // without touching the database.
    switch (listcsv::readFile(rest.at(1), &bytes, &error)) {
    case listcsv::FileRead::Ok:
        break;
    case listcsv::FileRead::CannotRead:
        admin::fail(u"cannot read %1: %2"_s.arg(rest.at(1), error));
        return 1;
    case listcsv::FileRead::TooLarge:
        admin::fail(u"%1 is larger than %2 MB; nothing imported"_s.arg(rest.at(1))
                        .arg(listcsv::MaxImportMegabytes));
        return 1;
    }
    AppContext context;
    TDbEng db;
    if (!openDb(home, context, db))
        return 1;
    // Parsing reports a whole-file error separately from bad lines. Such an error stops the import
    // before any bad line is listed.
    const listcsv::Import im = listcsv::read(&db, name, bytes, replace);
    if (!im.error.isEmpty()) {
        admin::fail(im.error + u"; nothing imported"_s);
        return 1;
    }
    // Every bad line is reported even when --skip-bad goes on to import the rest.
    for (const QString& l : listcsv::report(im.bad))
        admin::fail(l);
    if (!im.bad.isEmpty() && !skipBad) {
        admin::fail(
            u"%1 bad lines; nothing imported (--skip-bad imports the rest)"_s.arg(im.bad.size()));
        return 1;
    }
    const int maxCount =
        MailSettings::number(MailSettings::load(context).maxCount, MailSettings::DefaultMaxCount);
    // A non-empty existing list means the parts needed for more than MaxCount addresses already
    // exist, and nothing is stored.
    const listcsv::Stored stored = listcsv::store(&db, name, im.members, replace, maxCount);
    if (!stored.existing.isEmpty()) {
        admin::fail(u"the list would hold more than %1 addresses (MaxCount) and its parts exist "
                    "already: %2; nothing imported"_s.arg(maxCount)
                        .arg(stored.existing.join(u", "_s)));
        return 1;
    }
    admin::say(u"imported %1 addresses into %2; %3 bad lines skipped"_s.arg(im.members.size())
                   .arg(stored.lists.join(u", "_s))
                   .arg(im.bad.size()));
    return 0;
}

// Writes through a temporary file, so a failed export leaves no half file.
template <typename Fn> int exportTo(const QString& home, const QString& path, Fn write)
{
    // The database is opened before the output file, so a configuration failure creates no file.
    AppContext context;
    TDbEng db;
    if (!openDb(home, context, db))
        return 1;
    // The SaveFile writes to a temporary file; only commit puts it at path, so a failure before or
    // during commit leaves no half file at path.
    filemode::SaveFile out(path);
    if (!out.open()) {
        admin::fail(u"cannot write %1: %2"_s.arg(path, out.errorString()));
        return 1;
    }
    // write returns the number of rows it exported, which is reported after a successful commit.
    const int count = write(&db, &out.device());
    if (!out.commit()) {
        admin::fail(u"cannot write %1: %2"_s.arg(path, out.errorString()));
        return 1;
    }
    admin::say(u"exported %1 rows to %2"_s.arg(count).arg(path));
    return 0;
}

int runListExport(AdminArgs& args)
{
    const QString home = args.takeHome();
    const QStringList rest = args.rest();
    if (rest.size() != 2 || rest.first().trimmed().isEmpty()) {
        admin::fail(u"usage: list export NAME FILE [--home DIR]"_s);
        return 2;
    }
    const QString name = rest.at(0).trimmed();
    // The lambda holds name by reference. This holds up because exportTo calls it before
    // runListExport returns.
    return exportTo(home, rest.at(1), [&name](TDbEng* db, QIODevice* out) {
        return listcsv::exportList(db, name, out);
    });
}

int runCustomersExport(AdminArgs& args)
{
    const QString home = args.takeHome();
    const QStringList rest = args.rest();
    // Unlike list export, the single FILE word is not checked for blanks.
    if (rest.size() != 1) {
        admin::fail(u"usage: customers export FILE [--home DIR]"_s);
        return 2;
    }
    return exportTo(home, rest.at(0),
                    [](TDbEng* db, QIODevice* out) { return listcsv::exportCustomers(db, out); });
}

const AdminCommand regImport(
    "list import", "list import NAME FILE [--replace] [--skip-bad] [--home DIR]",
    "append (or with --replace: replace) an address list from a spreadsheet file with the\n"
    "      columns Sähköposti;Nimi; bad lines are reported and nothing is imported unless\n"
    "      --skip-bad",
    runListImport);
const AdminCommand regExport("list export", "list export NAME FILE [--home DIR]",
                             "write an address list as a spreadsheet file (UTF-8, \";\")",
                             runListExport);
const AdminCommand regCustomers("customers export", "customers export FILE [--home DIR]",
                                "write every customer as a spreadsheet file, one column per field",
                                runCustomersExport);

} // namespace
