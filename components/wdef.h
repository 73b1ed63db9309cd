#pragma once

#include <QString>

// Text helpers of the customer register.

// The first 15 characters, right-aligned in 15 by leading spaces (the stored customer number);
// an empty text gives fifteen spaces.
QString PadAsNo(const QString& text);
// The first 15 characters with every space removed (the displayed customer number).
QString StripAsNo(const QString& text);
// The text with every space removed.
QString DelSpaces(const QString& text);
// The text right-aligned by leading spaces to `length` (limited to 0..255 first). An empty text
// stays empty; a longer text is not cut.
QString PadLeft(const QString& text, int length);
