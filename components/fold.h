#pragma once

#include <QString>

// Upper-cases a-z and the Finnish letters ä, å, ö (to Ä, Å, Ö); every other character is kept.
// Typed search and the folded twin columns of the data store both go through this one
// function, so a search text and the stored key fold alike.
QString UpperCaseFin(const QString& text);
