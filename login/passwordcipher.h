#pragma once

#include <QByteArray>
#include <QString>

// The password cipher of the family: Twofish with the SHA-1 digest of a 28-byte passphrase
// (zero-padded to a 192-bit key), the initial vector = the encryption of a zero block, CFB
// with 8-bit feedback over the password's Windows-1252 bytes, Base64 with padding. Every call
// starts afresh, so one password always gives one stored text; key state is wiped afterwards.

// The built-in passphrase (28 bytes), used when the setting CipherPassphrase is missing or
// malformed. Passwords stored by the family's programs depend on it: never change it.
QByteArray defaultPassphrase();

// The setting DataBase/CipherPassphrase: 56 hexadecimal digits = 28 bytes. Returns those bytes
// and sets *ok; anything else gives defaultPassphrase() with *ok false.
QByteArray passphraseFromSetting(const QString& hexDigits, bool* ok = nullptr);

// True when every character of the password has a Windows-1252 byte; a password that does not
// must be refused before EncryptPassword (user set-up does so).
bool fitsWindows1252(const QString& password);

// Base64 of the enciphered password, without the "z#" prefix; the empty password gives "".
// Throws std::invalid_argument when the password does not fit Windows-1252.
QString EncryptPassword(const QString& plain, const QByteArray& passphrase = defaultPassphrase());

// The plain password of a stored text (without "z#"). Text that is not valid Base64 is read
// leniently and deciphers to some other text, so a comparison with it fails.
QString DecryptPassword(const QString& base64, const QByteArray& passphrase = defaultPassphrase());

// The raw cipher on bytes (same key, vector and mode); `encrypt` false deciphers.
QByteArray twofishCfb8(const QByteArray& data, bool encrypt,
                       const QByteArray& passphrase = defaultPassphrase());

// The transport key "Key" of section DataBase. Stored as Base64 of the cipher over
// "TK" + UTF-8 of the key + CRC-16 (qChecksum, ISO 3309) of those UTF-8 bytes, high byte first.
// The marker and the checksum are the check: a wrong passphrase, a damaged or foreign value
// fails it (false) and the caller uses the placeholder key.
QString encipherTransportKey(const QString& key,
                             const QByteArray& passphrase = defaultPassphrase());
bool decipherTransportKey(const QString& stored, QString* key,
                          const QByteArray& passphrase = defaultPassphrase());
