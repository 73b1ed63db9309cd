// The string splitter: the pieces with the break string between them give the text back; no
// piece holds the break string; without empty pieces the list is the same less its empties.
#include "components/brkapart.h"
#include "fuzzinput.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    const QString breakString = (mode & 1) ? in.utf16() : in.text();
    const QString base = (mode & 1) ? in.utf16() : in.text();
    const QString why = u"break \""_s + breakString + u"\" text \""_s + base + u'"';

    TBrkApart all;
    all.setBreakString(breakString);
    all.setBaseString(base);
    all.setAllowEmptyString(true);
    all.Split();
    const QStringList& pieces = all.StringList();

    FUZZ_CHECK(!pieces.isEmpty(), why);
    FUZZ_CHECK(pieces.join(breakString) == base, why);
    if (breakString.isEmpty()) {
        FUZZ_CHECK(pieces == QStringList{base}, why);
    } else {
        for (const QString& p : pieces)
            FUZZ_CHECK(!p.contains(breakString), why);
        // Matches never overlap: the pieces' count is that of a left-to-right scan.
        qsizetype found = 0;
        for (qsizetype at = base.indexOf(breakString); at >= 0;
             at = base.indexOf(breakString, at + breakString.size()))
            ++found;
        FUZZ_CHECK(pieces.size() == found + 1, why);
    }

    TBrkApart nonEmpty;
    nonEmpty.setBreakString(breakString);
    nonEmpty.setBaseString(base);
    nonEmpty.setAllowEmptyString(false);
    nonEmpty.Split();
    QStringList expected = pieces;
    expected.removeAll(QString());
    FUZZ_CHECK(nonEmpty.StringList() == expected, why);

    // A second split replaces the list rather than adding to it.
    nonEmpty.Split();
    FUZZ_CHECK(nonEmpty.StringList() == expected, why);
    return 0;
}
