// The ini reader and writer: a file of any bytes is read, one value is set and the file saved
// and read again. The value reads back as written (blanks around it are not part of it, and it
// is cut to the documented length); every other value reads as before; every other line keeps
// its bytes when the file's encoding did not change, and its text when it did.
#include "components/cp1252.h"
#include "config/inifile.h"
#include "fuzzinput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

QString g_path;

struct Lines
{
    QList<QByteArray> raw; // without the line ends
    QByteArray bom;
};

Lines splitLines(QByteArray data)
{
    Lines out;
    if (data.startsWith("\xEF\xBB\xBF")) {
        out.bom = data.left(3);
        data.remove(0, 3);
    }
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype nl = data.indexOf('\n', start);
        if (nl < 0)
            nl = data.size();
        QByteArray line = data.mid(start, nl - start);
        if (line.endsWith('\r') && nl < data.size())
            line.chop(1);
        out.raw.append(line);
        start = nl + 1;
    }
    return out;
}

QString decode(const QByteArray& raw, IniFile::Encoding e)
{
    return e == IniFile::Encoding::Utf8 ? QString::fromUtf8(raw) : cp1252::decode(raw);
}

// Every section and key name of the text, as the reader would name them: "[name" up to "]",
// "key=" before the first "=", comments and other lines left out.
QList<QPair<QString, QString>> names(const Lines& lines, IniFile::Encoding e)
{
    QList<QPair<QString, QString>> out;
    QString section;
    bool inSection = false;
    for (const QByteArray& raw : lines.raw) {
        const QString t = decode(raw, e).trimmed();
        if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#'))
            continue;
        if (t.startsWith(u'[')) {
            const qsizetype close = t.indexOf(u']');
            section = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
            inSection = true;
            continue;
        }
        const qsizetype eq = t.indexOf(u'=');
        if (inSection && eq > 0)
            out.append({section, t.left(eq).trimmed()});
    }
    return out;
}

void writeFile(const QByteArray& bytes)
{
    QFile f(g_path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

QByteArray readFile()
{
    QFile f(g_path);
    if (!f.open(QIODevice::ReadOnly))
        std::abort();
    return f.readAll();
}

bool same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Memory-backed when the machine has it: each run saves a file.
    const QString base = QDir(u"/dev/shm"_s).exists() ? u"/dev/shm"_s : QDir::tempPath();
    static QTemporaryDir dir(base + u"/tavolin-fuzz-ini-XXXXXX"_s);
    if (!dir.isValid())
        std::abort();
    g_path = dir.filePath(u"Rimelko.ini"_s);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const QString section = in.text();
    const QString key = in.text();
    const QString value = in.text();
    const QByteArray original = in.rest();
    const QString why = u"section \""_s + section + u"\" key \""_s + key + u"\" value \""_s +
                        value + u"\" file "_s + shown(original);

    writeFile(original);
    IniFile before;
    FUZZ_CHECK(before.load(g_path) && before.exists(), why);
    const IniFile::Encoding oldEncoding = before.encoding();
    const Lines oldLines = splitLines(original);
    const auto oldNames = names(oldLines, oldEncoding);

    IniFile ini;
    FUZZ_CHECK(ini.load(g_path), why);
    const bool hadKey = ini.value(section.trimmed(), key.trimmed(), nullptr);
    if (!ini.setValue(section, key, value)) {
        // Refused: a reason, and the file as it was.
        FUZZ_CHECK(!ini.errorString().isEmpty(), why);
        FUZZ_CHECK(readFile() == original, why);
        return 0;
    }
    FUZZ_CHECK(ini.save(), why + u": "_s + ini.errorString());

    const QByteArray saved = readFile();
    IniFile after;
    FUZZ_CHECK(after.load(g_path), why);
    QString got;
    FUZZ_CHECK(after.value(section.trimmed(), key.trimmed(), &got),
               why + u" saved "_s + shown(saved));
    FUZZ_CHECK(got == value.trimmed().left(IniFile::MaxValueLength),
               why + u" read back \""_s + got + u'"');

    // Every other value as before.
    for (const auto& [s, k] : oldNames) {
        if (same(s, section.trimmed()) && same(k, key.trimmed()))
            continue;
        QString was;
        QString now;
        const bool wasFound = before.value(s, k, &was);
        const bool nowFound = after.value(s, k, &now);
        FUZZ_CHECK(wasFound == nowFound && was == now,
                   why + u" lost "_s + s + u'/' + k + u": \""_s + was + u"\" -> \""_s + now + u'"');
    }

    // Every other line: the same bytes in the same order (or the same text, when the file
    // turned into UTF-8), one line changed or at most three added.
    const IniFile::Encoding newEncoding = after.encoding();
    const Lines newLines = splitLines(saved);
    FUZZ_CHECK(oldEncoding == newEncoding || newEncoding == IniFile::Encoding::Utf8, why);
    FUZZ_CHECK(newLines.bom == oldLines.bom, why);
    // A last line without a line end may end in CR, which becomes the line end's when one is
    // added after it: the bytes stay.
    auto lineAt = [&](const Lines& l, qsizetype i, IniFile::Encoding e) {
        QByteArray raw = l.raw.at(i);
        while (raw.endsWith('\r'))
            raw.chop(1);
        return oldEncoding == newEncoding ? QString::fromLatin1(raw) : decode(raw, e);
    };
    if (hadKey) {
        FUZZ_CHECK(newLines.raw.size() == oldLines.raw.size(), why);
        int changed = 0;
        for (qsizetype i = 0; i < oldLines.raw.size(); ++i) {
            if (lineAt(oldLines, i, oldEncoding) != lineAt(newLines, i, newEncoding))
                ++changed;
        }
        FUZZ_CHECK(changed <= 1, why + u" saved "_s + shown(saved));
    } else {
        const qsizetype added = newLines.raw.size() - oldLines.raw.size();
        FUZZ_CHECK(added >= 1 && added <= 3, why + u" saved "_s + shown(saved));
        qsizetype j = 0;
        for (qsizetype i = 0; i < oldLines.raw.size(); ++i) {
            const QString want = lineAt(oldLines, i, oldEncoding);
            while (j < newLines.raw.size() && lineAt(newLines, j, newEncoding) != want)
                ++j;
            FUZZ_CHECK(j < newLines.raw.size(), why + u" saved "_s + shown(saved));
            ++j;
        }
    }
    return 0;
}
