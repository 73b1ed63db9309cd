/*
 * Checks the login password cipher against a separate computation built directly on Botan's
 * Twofish and Qt's SHA-1. Known-answer vectors first pin the block cipher itself. EncryptPassword
 * must then match referenceStoredForm byte for byte, and DecryptPassword must undo it. Further
 * cases cover repeatability, empty input, damaged Base64, the Windows-1252 limit on passwords,
 * parsing a hex passphrase setting and the fixed built-in passphrase. The transport-key format
 * must reject any altered or foreign text and leave its output untouched. Each data-driven slot
 * pairs a _data function that fills the QTest rows with a function that fetches one row.
 */
#include "login/passwordcipher.h"

#include <QCryptographicHash>
#include <QTest>

#include <botan/block_cipher.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

using namespace Qt::StringLiterals;

// The stored form computed the long way: SHA-1 of the passphrase zero-padded to 24 bytes,
// the vector = Twofish of a zero block, then byte by byte CFB-8 over the Latin-1 bytes
// (the test passwords hold only characters where Latin-1 and Windows-1252 agree).
static QString referenceStoredForm(const QString& password, const QByteArray& passphrase)
{
    // The 20-byte SHA-1 digest plus four zero bytes gives a 24-byte (192-bit) key, whatever the
    // passphrase length; for example, the 28-byte built-in passphrase still yields a 24-byte key.
    QByteArray key = QCryptographicHash::hash(passphrase, QCryptographicHash::Sha1);
    key.append(QByteArray(4, '\0'));
    auto twofish = Botan::BlockCipher::create_or_throw("Twofish");
    twofish->set_key(reinterpret_cast<const uint8_t*>(key.constData()), size_t(key.size()));
    // The register starts as the encryption of a zero block, so the starting vector is fixed by
    // the key alone; the same password and passphrase therefore always give the same text.
    uint8_t shift[16] = {};
    twofish->encrypt(shift);
    const QByteArray plain = password.toLatin1();
    QByteArray sealed;
    // Each output byte is the input byte XORed with the first byte of the encrypted register, and
    // that output byte is then shifted into the register's end. Output length equals input length,
    // so a 17-character password gives 17 bytes and runs past the 16-byte register width.
    for (char p : plain) {
        uint8_t block[16];
        twofish->encrypt(shift, block);
        const char c = char(uint8_t(p) ^ block[0]);
        sealed.append(c);
        // memmove is used because source and destination overlap.
        std::memmove(shift, shift + 1, 15);
        shift[15] = uint8_t(c);
    }
    // Base64 output is pure ASCII, so Latin-1 converts it without loss.
    return QString::fromLatin1(sealed.toBase64());
}

static QByteArray customPassphrase()
{
    // 56 hex digits give 28 bytes, the same length as the built-in passphrase, so only its content
    // differs.
    return QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabb");
}

class TestPasswordCipher : public QObject
{
    Q_OBJECT

private slots:
    void twofishKnownAnswers_data();
    void twofishKnownAnswers();
    void storedForm_data();
    void storedForm();
    void sameTextTwice();
    void emptyPasswordIsEmptyText();
    void invalidBase64GivesOtherText_data();
    void invalidBase64GivesOtherText();
    void passwordOutsideWindows1252();
    void passphraseSetting_data();
    void passphraseSetting();
    void builtInPassphrase();
    void transportKeyRoundTrip_data();
    void transportKeyRoundTrip();
    void transportKeyCheckFails_data();
    void transportKeyCheckFails();
};

// The rows chain: each row's ciphertext is the next row's plaintext, and the I=3 row puts the I=1
// ciphertext in the first 16 of its 24 key bytes.
void TestPasswordCipher::twofishKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    // Published 192-bit vectors of the cipher's authors (ECB table I=1..3, and the full-key one).
    QTest::newRow("table I=1") << QByteArray(24, '\0') << QByteArray(16, '\0')
                               << QByteArray::fromHex("EFA71F788965BD4453F860178FC19101");
    QTest::newRow("table I=2") << QByteArray(24, '\0')
                               << QByteArray::fromHex("EFA71F788965BD4453F860178FC19101")
                               << QByteArray::fromHex("88B2B2706B105E36B446BB6D731A1E88");
    QTest::newRow("table I=3") << QByteArray::fromHex(
                                      "EFA71F788965BD4453F860178FC191010000000000000000")
                               << QByteArray::fromHex("88B2B2706B105E36B446BB6D731A1E88")
                               << QByteArray::fromHex("39DA69D6BA4997D585B6DC073CA341B2");
    QTest::newRow("full key") << QByteArray::fromHex(
                                     "0123456789ABCDEFFEDCBA98765432100011223344556677")
                              << QByteArray(16, '\0')
                              << QByteArray::fromHex("CFD1D2E5A9BE9CDF501F13B892BD2248");
}

// This confirms that the linked Botan Twofish accepts 24-byte keys as the reference computation
// uses them. Comparing hex strings makes a failure readable.
void TestPasswordCipher::twofishKnownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    auto twofish = Botan::BlockCipher::create_or_throw("Twofish");
    twofish->set_key(reinterpret_cast<const uint8_t*>(key.constData()), size_t(key.size()));
    QByteArray out(16, '\0');
    twofish->encrypt(reinterpret_cast<const uint8_t*>(plain.constData()),
                     reinterpret_cast<uint8_t*>(out.data()));
    QCOMPARE(out.toHex(), cipher.toHex());
}

// The rows cover a single character, non-ASCII Latin-1 letters, a length crossing one 16-byte
// register, leading and trailing blanks, and a non-default passphrase.
void TestPasswordCipher::storedForm_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("passphrase");
    const QByteArray builtIn = defaultPassphrase();
    QTest::newRow("one character") << u"a"_s << builtIn;
    QTest::newRow("ten with a-umlaut and o-umlaut") << u"Pöllö-ämpä"_s << builtIn;
    QTest::newRow("seventeen: past one block") << u"Salasana1234567äö"_s << builtIn;
    QTest::newRow("blanks kept") << u" x y "_s << builtIn;
    QTest::newRow("own passphrase") << u"Pöllö-ämpä"_s << customPassphrase();
}

void TestPasswordCipher::storedForm()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, passphrase);
    const QString stored = EncryptPassword(password, passphrase);
    QCOMPARE(stored, referenceStoredForm(password, passphrase));
    // One stored byte per character: CFB-8 adds no padding, vector or header to the stored form.
    QCOMPARE(QByteArray::fromBase64(stored.toLatin1()).size(), password.size());
    QCOMPARE(DecryptPassword(stored, passphrase), password);
}

void TestPasswordCipher::sameTextTwice()
{
    // Without a passphrase argument the default is used. The fixed starting vector makes equal
    // inputs give equal text, while one changed character or another passphrase changes it.
    const QString first = EncryptPassword(u"Kissa123"_s);
    QCOMPARE(EncryptPassword(u"Kissa123"_s), first);
    QVERIFY(EncryptPassword(u"Kissa124"_s) != first);
    QVERIFY(EncryptPassword(u"Kissa123"_s, customPassphrase()) != first);
}

void TestPasswordCipher::emptyPasswordIsEmptyText()
{
    // An empty password stores as empty text, and empty text decrypts to empty.
    QCOMPARE(EncryptPassword(QString()), QString());
    QCOMPARE(DecryptPassword(QString()), QString());
}

void TestPasswordCipher::invalidBase64GivesOtherText_data()
{
    QTest::addColumn<QString>("stored");
    // All rows derive from a real stored "Salasana" (8 bytes, 12 Base64 characters). The test
    // demands only that none decrypts back to the password, not a particular result.
    const QString good = EncryptPassword(u"Salasana"_s);
    QString damaged = good;
    // '*' is outside the Base64 alphabet, inside the first four-character group.
    damaged[2] = u'*';
    QTest::newRow("one character not Base64") << damaged;
    QTest::newRow("plain text stored with prefix") << u"Salasana"_s;
    QTest::newRow("only junk") << u"@@!!%%"_s;
    QTest::newRow("cut short") << good.left(5);
}

void TestPasswordCipher::invalidBase64GivesOtherText()
{
    QFETCH(QString, stored);
    QVERIFY(DecryptPassword(stored) != u"Salasana"_s);
}

void TestPasswordCipher::passwordOutsideWindows1252()
{
    QVERIFY(fitsWindows1252(u"€ŠŽšžŸäöå"_s));
    QVERIFY(!fitsWindows1252(u"Łódź"_s));
    // A password with a character that has no Windows-1252 byte throws instead of being stored in
    // a lossy form.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, EncryptPassword(u"Łódź"_s));
    // The euro sign is byte 0x80 in the stored form, not some Unicode fallback.
    const QByteArray bytes =
        twofishCfb8(QByteArray::fromBase64(EncryptPassword(u"€"_s).toLatin1()), false);
    QCOMPARE(bytes, QByteArray("\x80"));
}

void TestPasswordCipher::passphraseSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("valid");
    // Valid settings are 56 hex digits in either case, with surrounding blanks allowed. Invalid
    // ones are 55 or 58 digits, a non-hex first digit, or empty.
    QTest::newRow("56 hex digits") << QString::fromLatin1(customPassphrase().toHex()) << true;
    QTest::newRow("upper case, blanks around")
        << u"  "_s + QString::fromLatin1(customPassphrase().toHex().toUpper()) << true;
    QTest::newRow("55 digits") << QString::fromLatin1(customPassphrase().toHex()).left(55) << false;
    QTest::newRow("58 digits") << QString::fromLatin1(customPassphrase().toHex()) + u"00"_s
                               << false;
    QTest::newRow("not hex")
        << QString::fromLatin1(customPassphrase().toHex()).replace(0, 1, u"g"_s) << false;
    QTest::newRow("empty") << QString() << false;
}

void TestPasswordCipher::passphraseSetting()
{
    QFETCH(QString, setting);
    QFETCH(bool, valid);
    // ok starts at the opposite of the expected value, which proves passphraseFromSetting writes
    // it. Every invalid setting must fall back to defaultPassphrase.
    bool ok = !valid;
    const QByteArray passphrase = passphraseFromSetting(setting, &ok);
    QCOMPARE(ok, valid);
    QCOMPARE(passphrase, valid ? customPassphrase() : defaultPassphrase());
}

void TestPasswordCipher::builtInPassphrase()
{
    const QByteArray p = defaultPassphrase();
    QCOMPARE(p.size(), 28);
    bool high = false, digit = false, letter = false, punct = false;
    for (char c : p) {
        // The passphrase must contain at least one byte above 127, one digit, one ASCII letter and
        // one punctuation character.
        high |= uchar(c) > 127;
        digit |= c >= '0' && c <= '9';
        letter |= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // ispunct needs an unsigned char value; passing a negative char is undefined behaviour.
        punct |= std::ispunct(uchar(c)) != 0;
    }
    QVERIFY(high && digit && letter && punct);
    // Passwords already stored depend on it: it must never change.
    QCOMPARE(p.toHex(), QByteArray("4b7637235271e56d32217854f67039264c77c47a34404e64b5733825"));
}

void TestPasswordCipher::transportKeyRoundTrip_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("plain") << u"tietokanta"_s;
    QTest::newRow("one character") << u"k"_s;
    // Transport keys, unlike stored passwords, may hold text outside Windows-1252.
    QTest::newRow("outside Windows-1252") << u"Łódź-ключ"_s;
}

void TestPasswordCipher::transportKeyRoundTrip()
{
    QFETCH(QString, key);
    QString out;
    QVERIFY(decipherTransportKey(encipherTransportKey(key), &out));
    QCOMPARE(out, key);
    // The round trip is repeated with the custom passphrase passed to both sides.
    QVERIFY(decipherTransportKey(encipherTransportKey(key, customPassphrase()), &out,
                                 customPassphrase()));
    QCOMPARE(out, key);
}

void TestPasswordCipher::transportKeyCheckFails_data()
{
    QTest::addColumn<QString>("stored");
    // Every row must fail the check. The rows are a changed byte, text sealed under another
    // passphrase, a stored password in place of a transport key, non-Base64 text, a very short
    // Base64 text, and the good text missing its last four Base64 characters.
    const QString good = encipherTransportKey(u"tietokanta"_s);
    QByteArray flipped = QByteArray::fromBase64(good.toLatin1());
    // Flipping the lowest bit of byte 5 and re-encoding keeps the Base64 valid, so only the
    // integrity check can reject it.
    flipped[5] = char(flipped[5] ^ 0x01);
    QTest::newRow("one bit changed") << QString::fromLatin1(flipped.toBase64());
    QTest::newRow("other passphrase") << encipherTransportKey(u"tietokanta"_s, customPassphrase());
    QTest::newRow("a stored password") << EncryptPassword(u"tietokanta"_s);
    QTest::newRow("not Base64") << u"tietokanta"_s;
    QTest::newRow("too short") << u"AAA="_s;
    QTest::newRow("cut") << good.left(good.size() - 4);
}

void TestPasswordCipher::transportKeyCheckFails()
{
    QFETCH(QString, stored);
    // On failure decipherTransportKey must leave *out alone, which the preset text detects.
    QString out = u"unchanged"_s;
    QVERIFY(!decipherTransportKey(stored, &out));
    QCOMPARE(out, u"unchanged"_s);
}

// A Q_OBJECT class defined in a .cpp needs its generated .moc included here.
QTEST_GUILESS_MAIN(TestPasswordCipher)
#include "tst_passwordcipher.moc"
