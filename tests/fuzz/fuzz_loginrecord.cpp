// The shared login record: any bytes a peer left in it read without harm (at most the data
// capacity, the user id within its length, no "~" or zero byte in what comes out); a login
// written reads back as the same user id and password.
#include "components/cp1252.h"
#include "fuzzinput.h"
#include "login/dmlogin.h"
#include "login/sharedlogin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

SharedLoginRecord* g_record = nullptr;

quint32 storedSize(const QByteArray& header)
{
    return quint32(uchar(header.at(1))) | quint32(uchar(header.at(2))) << 8 |
           quint32(uchar(header.at(3))) << 16 | quint32(uchar(header.at(4))) << 24;
}

// What a peer left: the record's bytes from the start, as many as given.
void checkPeerBytes(const QByteArray& bytes)
{
    {
        QFile f(g_record->location());
        if (!f.open(QIODevice::ReadWrite) || f.write(bytes) != bytes.size())
            std::abort();
    }
    QByteArray record(SharedLoginRecord::TotalSize, '\0');
    {
        QFile f(g_record->location());
        if (!f.open(QIODevice::ReadOnly))
            std::abort();
        record = f.read(SharedLoginRecord::TotalSize);
    }
    const QByteArray data = g_record->Read();
    const quint32 size = storedSize(record);
    FUZZ_CHECK(g_record->dataSize() == size, shown(bytes));
    FUZZ_CHECK(data.size() == qsizetype(qMin<quint32>(size, SharedLoginRecord::DataCapacity)),
               shown(bytes));
    FUZZ_CHECK(data == record.mid(SharedLoginRecord::HeaderSize, data.size()), shown(bytes));

    QString userId = u"untouched"_s;
    QString password = u"untouched"_s;
    const bool found = TDMCLogin::ReadLoginText(data, &userId, &password);
    QByteArray text = data.left(data.indexOf('\0') < 0 ? data.size() : data.indexOf('\0'));
    text.truncate(TDMCLogin::RecordCopyBytes);
    FUZZ_CHECK(found == text.contains('~'), shown(bytes));
    if (found) {
        FUZZ_CHECK(userId.size() <= TDMCLogin::UserIdLength, shown(bytes));
        for (const QString& s : {userId, password})
            FUZZ_CHECK(!s.contains(u'~') && !s.contains(QChar(0)), shown(bytes));
        // Both come from the text, in order, user id first.
        const QString decoded = cp1252::decode(text);
        FUZZ_CHECK(decoded.startsWith(userId), shown(bytes));
        FUZZ_CHECK(decoded.contains(u'~' + password), shown(bytes));
    } else {
        FUZZ_CHECK(userId == u"untouched"_s && password == u"untouched"_s, shown(bytes));
    }
}

// A login written by this program and read back.
void checkLogin(const QString& userId, const QString& password)
{
    const QString why = u"user \""_s + userId + u"\" password \""_s + password + u'"';
    const QByteArray text = TDMCLogin::LoginText(userId, password);
    if (!cp1252::fits(userId) || !cp1252::fits(password)) {
        FUZZ_CHECK(text.isEmpty(), why);
        return;
    }
    FUZZ_CHECK(text == cp1252::encode(userId + u'~' + password), why);
    const quint32 before = g_record->dataSize();
    g_record->Write(text);
    const qsizetype written = qMin<qsizetype>(text.size(), SharedLoginRecord::MaxDataBytes);
    FUZZ_CHECK(g_record->dataSize() == qMax<quint32>(before, quint32(written + 1)), why);
    const QByteArray data = g_record->Read();
    FUZZ_CHECK(data.startsWith(text.left(written) + '\0'), why);

    QString gotUser;
    QString gotPassword;
    FUZZ_CHECK(TDMCLogin::ReadLoginText(data, &gotUser, &gotPassword), why);
    const bool plain = !userId.contains(u'~') && !password.contains(u'~') &&
                       !userId.contains(QChar(0)) && !password.contains(QChar(0));
    if (!plain)
        return;
    FUZZ_CHECK(gotUser == userId, why + u" -> "_s + gotUser);
    if (text.size() <= TDMCLogin::RecordCopyBytes)
        FUZZ_CHECK(gotPassword == password, why + u" -> "_s + gotPassword);
    else
        FUZZ_CHECK(password.startsWith(gotPassword), why + u" -> "_s + gotPassword);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A runtime directory of the run's own (private to the user, as the record requires).
    static QTemporaryDir runtime(QDir::tempPath() + u"/tavolin-fuzz-run-XXXXXX"_s);
    if (!runtime.isValid())
        std::abort();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    static SharedLoginRecord record(u"FUZZREC1"_s);
    if (!record.Create() || record.inSharedMemory()) {
        std::fprintf(stderr, "record: %s\n", qPrintable(record.errorString()));
        std::abort();
    }
    g_record = &record;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    if (in.byte() % 2 == 0) {
        checkPeerBytes(in.rest().left(SharedLoginRecord::TotalSize));
    } else {
        // The login keeps user ids to their length before they are written.
        const QString userId = in.text().left(TDMCLogin::UserIdLength);
        const QString password = in.text();
        checkLogin(userId, password);
    }
    return 0;
}
