// Windows-1252: every byte string decodes and encodes back unchanged; a text that fits encodes
// to one byte per character and decodes back to itself; one that does not is reported.
#include "components/cp1252.h"
#include "fuzzinput.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const QByteArray bytes = in.piece();

    const QString decoded = cp1252::decode(bytes);
    FUZZ_CHECK(decoded.size() == bytes.size(), shown(bytes));
    FUZZ_CHECK(cp1252::fits(decoded), shown(bytes));
    bool ok = false;
    FUZZ_CHECK(cp1252::encode(decoded, &ok) == bytes && ok, shown(bytes));
    // ASCII and the Latin-1 letters stand for themselves.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = uchar(bytes.at(i));
        if (b < 0x80 || b >= 0xA0)
            FUZZ_CHECK(decoded.at(i).unicode() == b, shown(bytes));
        else
            FUZZ_CHECK(decoded.at(i).unicode() >= 0x80, shown(bytes));
    }

    // Any text, lone surrogates included.
    const QString text = in.utf16();
    bool textOk = false;
    const QByteArray encoded = cp1252::encode(text, &textOk);
    FUZZ_CHECK(textOk == cp1252::fits(text), text);
    FUZZ_CHECK(encoded.size() == text.size(), text);
    FUZZ_CHECK(cp1252::encode(text) == encoded, text);
    if (textOk) {
        FUZZ_CHECK(cp1252::decode(encoded) == text, text);
    } else {
        // What could not be written is a "?", and the rest is kept.
        const QString back = cp1252::decode(encoded);
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (cp1252::fits(QString(text.at(i))))
                FUZZ_CHECK(back.at(i) == text.at(i), text);
            else
                FUZZ_CHECK(back.at(i) == u'?', text);
        }
    }
    return 0;
}
