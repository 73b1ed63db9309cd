#pragma once

#include <QByteArray>
#include <QString>

// Windows-1252, the 8-bit code page of the family's files and stored passwords. Qt's core has
// no codec for it, so this small table does both directions. The five bytes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same
// number, so every byte string decodes and encodes back unchanged.
namespace cp1252 {

// True when every character of the text has a Windows-1252 byte.
bool fits(const QString& text);

// The Windows-1252 bytes of the text. A character without a byte sets *ok to false and is
// written as "?"; callers that must not lose anything check fits() or ok first.
QByteArray encode(const QString& text, bool* ok = nullptr);

// The text of Windows-1252 bytes; never fails.
QString decode(const QByteArray& bytes);

} // namespace cp1252
