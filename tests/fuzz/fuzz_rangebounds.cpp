// Typed-search range bounds: a row's text lies inside [prefix, upper bound) exactly when it
// starts with the prefix, in the project's text order and in SQLite's own comparison; through
// the folded twin, "starts with" is that of the folded texts.
#include "components/fold.h"
#include "db/textorder.h"
#include "fuzzinput.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QSqlQuery* g_between = nullptr; // row >= prefix AND row < upper
QSqlQuery* g_from = nullptr;    // row >= prefix, for a prefix without an upper bound

bool validUnicode(const QString& s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return false;
    }
    return true;
}

void checkRange(const QString& prefix, const QString& row, const QString& why)
{
    const QString upper = textorder::prefixUpperBound(prefix);
    // In the UTF-8 form the engines compare (for valid text the same as row.startsWith).
    const bool starts = row.toUtf8().startsWith(prefix.toUtf8());
    const bool inRange =
        !textorder::below(row, prefix) && (upper.isEmpty() || textorder::below(row, upper));
    FUZZ_CHECK(inRange == starts, why + u" upper \""_s + upper + u'"');
    // The bound itself is outside the prefix's texts, and above the prefix.
    if (!upper.isEmpty()) {
        FUZZ_CHECK(!upper.toUtf8().startsWith(prefix.toUtf8()) && textorder::below(prefix, upper),
                   why);
    } else {
        const QList<uint> cps = QString::fromUtf8(prefix.toUtf8()).toUcs4();
        FUZZ_CHECK(std::all_of(cps.begin(), cps.end(), [](uint c) { return c == 0x10FFFF; }), why);
    }
    if (!validUnicode(prefix) || !validUnicode(row))
        return;
    // The driver hands text over as UTF-16, and SQLite takes a leading U+FEFF or U+FFFE there
    // for a byte-order mark: such a text is not the one bound, whatever the bounds.
    for (const QString* s : {&prefix, &row, &upper}) {
        if (s->startsWith(QChar(0xFEFF)) || s->startsWith(QChar(0xFFFE)))
            return;
    }
    // The engine agrees.
    QSqlQuery* q = upper.isEmpty() ? g_from : g_between;
    q->bindValue(0, row);
    q->bindValue(1, prefix);
    if (!upper.isEmpty()) {
        q->bindValue(2, row);
        q->bindValue(3, upper);
    }
    FUZZ_CHECK(q->exec() && q->next(), why + q->lastError().text());
    const bool sqlInRange = q->value(0).toInt() == 1;
    FUZZ_CHECK(sqlInRange == starts, why + u" (SQLite)"_s);
    q->finish();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"fuzz"_s);
    db.setDatabaseName(u":memory:"_s);
    if (!db.open())
        std::abort();
    static QSqlQuery between(db);
    static QSqlQuery from(db);
    if (!between.prepare(u"SELECT ? >= ? AND ? < ?"_s) || !from.prepare(u"SELECT ? >= ?"_s))
        std::abort();
    g_between = &between;
    g_from = &from;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    const QString typed = (mode & 1) ? in.utf16() : in.text();
    QString value = (mode & 1) ? in.utf16() : in.text();
    // Rows that do start with the typed text are the interesting ones.
    if (mode & 2)
        value = typed + value;
    if (mode & 4)
        value = typed.toLower() + value;
    const QString why = u"typed \""_s + typed + u"\" row \""_s + value + u'"';

    checkRange(typed, value, why);
    // Through the folded twin: the typed text and the stored key fold alike.
    checkRange(UpperCaseFin(typed), UpperCaseFin(value), why + u" folded"_s);
    return 0;
}
