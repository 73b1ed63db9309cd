#pragma once

#include <QString>

// Wraps a message text into lines of at most `maxColumns` characters (one tab counts as one).
// A line breaks after the last blank (space or tab) or hyphen that still fits: blanks at a break
// are dropped, a hyphen stays at the end of its line. A word with no place to break is cut at
// `maxColumns` so no line is ever longer. Line breaks already in the text (LF, CR LF or CR) are
// kept, and each line between them is wrapped on its own. Lines are joined with "\n".
QString wrapText(const QString& text, int maxColumns = 50);
