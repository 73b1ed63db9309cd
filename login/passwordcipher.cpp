/*
 * Implements the family's password and transport-key cipher on Botan. Every public function goes
 * through cfb8, which keys Twofish with the SHA-1 digest of the passphrase and runs CFB with one
 * byte of feedback. EncryptPassword and DecryptPassword add Windows-1252 conversion and Base64.
 * The transport-key pair also wraps the key in a "TK" marker and a CRC-16, so a wrong passphrase
 * is detected. Nothing is kept between calls.
 */
#include "login/passwordcipher.h"

#include "components/cp1252.h"

#include <QStringDecoder>

#include <botan/block_cipher.h>
#include <botan/hash.h>
#include <botan/secmem.h>

#include <stdexcept>

namespace {

// A setting therefore needs 56 hexadecimal digits.
constexpr int kPassphraseLength = 28;
// Twofish's block size in bytes; the shift register is one block long.
constexpr size_t kBlock = 16;

// Chosen once for this family; stored passwords depend on it.
constexpr unsigned char kBuiltInPassphrase[kPassphraseLength] = {
    'K', 'v', '7', '#', 'R',  'q', 0xE5, 'm', '2', '!', 'x',  'T', 0xF6, 'p',
    '9', '&', 'L', 'w', 0xC4, 'z', '4',  '@', 'N', 'd', 0xB5, 's', '8',  '%'};

// One pass of CFB-8 over `data`, starting afresh from the key and the vector.
Botan::secure_vector<uint8_t> cfb8(const uint8_t* data, size_t size, bool encrypt,
                                   const QByteArray& passphrase)
{
    auto sha1 = Botan::HashFunction::create_or_throw("SHA-1");
    sha1->update(reinterpret_cast<const uint8_t*>(passphrase.constData()),
                 size_t(passphrase.size()));
    // SHA-1 gives 20 bytes, so resize appends 4 zero bytes.
    Botan::secure_vector<uint8_t> key = sha1->final();
    key.resize(24, 0); // a 160-bit key is zero-padded to the next Twofish key length

    auto cipher = Botan::BlockCipher::create_or_throw("Twofish");
    cipher->set_key(key);

    Botan::secure_vector<uint8_t> reg(kBlock, 0);
    cipher->encrypt(reg.data()); // the initial vector: the encryption of a zero block
    Botan::secure_vector<uint8_t> stream(kBlock);
    Botan::secure_vector<uint8_t> out(size);
    // For each byte the register is enciphered, the byte is XORed with the first output byte, and
    // the register shifts left by one. The ciphertext byte is then appended: out when enciphering,
    // the input when deciphering. Both directions therefore feed the same byte, and the output is
    // as long as the input; 5 bytes in give 5 out.
    for (size_t i = 0; i < size; ++i) {
        cipher->encrypt_n(reg.data(), stream.data(), 1);
        out[i] = data[i] ^ stream[0];
        const uint8_t feedback = encrypt ? out[i] : data[i];
        std::copy(reg.begin() + 1, reg.end(), reg.begin());
        reg[kBlock - 1] = feedback;
    }
    // Drops the key schedule before returning.
    cipher->clear();
    return out;
}

QByteArray toQByteArray(const Botan::secure_vector<uint8_t>& v)
{
    return {reinterpret_cast<const char*>(v.data()), qsizetype(v.size())};
}

} // namespace

QByteArray defaultPassphrase()
{
    return {reinterpret_cast<const char*>(kBuiltInPassphrase), kPassphraseLength};
}

QByteArray passphraseFromSetting(const QString& hexDigits, bool* ok)
{
    const QString t = hexDigits.trimmed();
    // Leading and trailing blanks are allowed; 55 or 57 digits fail here without the loop.
    bool valid = t.size() == 2 * qsizetype(kPassphraseLength);
    for (QChar c : t) {
        if (!valid)
            break;
        // toLower lets "A"–"F" pass as well.
        valid = (c >= u'0' && c <= u'9') || (c.toLower() >= u'a' && c.toLower() <= u'f');
    }
    if (ok)
        *ok = valid;
    return valid ? QByteArray::fromHex(t.toLatin1()) : defaultPassphrase();
}

bool fitsWindows1252(const QString& password)
{
    return cp1252::fits(password);
}

QByteArray twofishCfb8(const QByteArray& data, bool encrypt, const QByteArray& passphrase)
{
    return toQByteArray(cfb8(reinterpret_cast<const uint8_t*>(data.constData()),
                             size_t(data.size()), encrypt, passphrase));
}

QString EncryptPassword(const QString& plain, const QByteArray& passphrase)
{
    bool ok = false;
    QByteArray bytes = cp1252::encode(plain, &ok);
    // Nothing is enciphered for a password that cannot be encoded.
    if (!ok)
        throw std::invalid_argument("password holds a character outside Windows-1252");
    const auto sealed = cfb8(reinterpret_cast<const uint8_t*>(bytes.constData()),
                             size_t(bytes.size()), true, passphrase);
    bytes.fill('\0');
    // Base64 is pure ASCII, so fromLatin1 keeps it exactly; an empty password gives an empty
    // string.
    return QString::fromLatin1(toQByteArray(sealed).toBase64());
}

QString DecryptPassword(const QString& base64, const QByteArray& passphrase)
{
    // Qt's default Base64 decoding skips what is not Base64, as the stored form is read leniently.
    const QByteArray sealed = QByteArray::fromBase64(base64.toLatin1());
    const auto plain = cfb8(reinterpret_cast<const uint8_t*>(sealed.constData()),
                            size_t(sealed.size()), false, passphrase);
    return cp1252::decode(toQByteArray(plain));
}

QString encipherTransportKey(const QString& key, const QByteArray& passphrase)
{
    const QByteArray utf8 = key.toUtf8();
    const quint16 crc = qChecksum(utf8);
    // The plain form is "TK", the key's UTF-8 bytes, then the CRC high byte and low byte; the key
    // "ab" gives 6 bytes.
    QByteArray plain = QByteArrayLiteral("TK") + utf8;
    plain.append(char(crc >> 8)).append(char(crc & 0xFF));
    QString stored = QString::fromLatin1(twofishCfb8(plain, true, passphrase).toBase64());
    plain.fill('\0');
    return stored;
}

bool decipherTransportKey(const QString& stored, QString* key, const QByteArray& passphrase)
{
    // Decoding is strict here, unlike DecryptPassword; fewer than 4 bytes cannot hold the marker
    // and the CRC.
    const auto decoded = QByteArray::fromBase64Encoding(stored.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < 4)
        return false;
    QByteArray plain = twofishCfb8(decoded.decoded, false, passphrase);
    bool ok = plain.startsWith("TK");
    // Strips the 2-byte marker and the 2-byte CRC; from 6 bytes, bytes 2 and 3 remain.
    const QByteArray utf8 = plain.mid(2, plain.size() - 4);
    if (ok) {
        const auto crc =
            quint16((uchar(plain.at(plain.size() - 2)) << 8) | uchar(plain.at(plain.size() - 1)));
        ok = crc == qChecksum(utf8);
    }
    QString text;
    if (ok) {
        // A CRC match over bytes that are not valid UTF-8 still fails through hasError.
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = dec(utf8);
        ok = !dec.hasError();
    }
    plain.fill('\0');
    // *key is set only on success, and key may be null.
    if (ok && key)
        *key = text;
    return ok;
}
