#pragma once

#include "db/paramupdate.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>

class AppContext;
class TDbEng;

// The parameter editor's values without its widgets. The window reads its screen into one
// ParamValues at saving; the save checks them, writes the PARAM rows in one transaction against
// what the window loaded (ParamsAsLoaded), and only then writes the family's configuration file,
// so a database error leaves both the rows and the file as they were.
namespace paramvalues {

// The five reservation and season-card numbers, in the window's order.
struct NumberDef
{
    QString key;
    QString missingText;        // shown when the key has no row
    QString descriptionKey;     // text of a row the save creates
    QString descriptionText;    // its Finnish default
    bool skipNotNumber = false; // a value that is not a number is not saved (else 0)
};
inline constexpr int NumberCount = 5;
const std::array<NumberDef, NumberCount>& numberDefs();

// The three card-definition push buttons, in the window's order.
struct CardButtonDef
{
    QString key;
    int defaultAction = 1;
    QString defaultText;
    QString helpKey;
    QString helpDefault;
    QString defaultValue;
};
inline constexpr int CardButtonCount = 3;
const std::array<CardButtonDef, CardButtonCount>& cardButtonDefs();

inline constexpr int DefaultColor = 255; // red

// What the window shows, as read from the screen at saving: texts as typed, chosen item
// indexes (-1 when none is chosen) and switches.
struct ParamValues
{
    // PARAM rows
    QString asiNo;
    std::array<QString, NumberCount> numbers;
    int color01 = DefaultColor;
    QString kaynPv;
    bool finger = false;
    struct CardButton
    {
        int action = -1;
        QString text;
        QString help;
        QString value;
        bool moveStart = false;
        bool resetVisits = false;
    };
    std::array<CardButton, CardButtonCount> cardButtons;
    QString cashCard;

    // "Rimelko.ini"
    QString port;
    bool soundCard = false;
    QString soundDir;
    QString labelFile;
    QString eKirjeFile;
    int eKirjeFont = -1;
    int eKirjeCharacterSet = -1;
    bool stretch = false;
    bool company = false;
    bool externalInfo = false;
    bool eMailSend = false;
    QString maxPictures;
    QString picturesPerSeries;
    QString timeBetweenPictures;
    QString cashCustomerName;
    QString printerNode;
    bool printerViaPortServer = false;
    QString maxReservations;
    QString maxTimeForward;
    QString lastCardId;
    bool cardChanges = false;
    bool cardPrice = false;
};

// What one window loaded, for the checks against other workstations at saving. The switch, the
// card buttons and the cash card are written only when the screen differs from what was loaded
// (a card button without a row also gets the one shown), so a value nobody touched here never
// goes over another workstation's.
struct ParamsAsLoaded
{
    ParamAsLoaded asiNo;
    std::array<ParamAsLoaded, NumberCount> numbers;
    int color01 = DefaultColor;
    ParamAsLoaded kaynPv;
    ParamAsLoaded finger; // ticked exactly when the row's number is 1
    // The rows with their stored texts, and the groups as the screen showed them.
    std::array<ParamAsLoaded, CardButtonCount> cardButtons;
    std::array<ParamValues::CardButton, CardButtonCount> cardButtonsShown;
    ParamAsLoaded cashCard; // with its whole stored text

    bool fingerOn() const { return finger.found && finger.number == 1; }
};

// A message of the save: its translation key and Finnish default.
struct Message
{
    QString key;
    QString text;
    bool operator==(const Message&) const = default;
};

// The translated text of a key, or the default; the window's translation component.
using TextLookup = std::function<QString(const QString& key, const QString& defaultText)>;

// A whole number typed or stored as text; `fallback` when it is not one.
int numberOr(const QString& text, int fallback);

// The checks made before anything is written, as their messages in order. A value that fails
// its check is left out of the save; the others are saved.
QList<Message> check(const ParamValues& values);

// Writes the PARAM rows in one transaction, each by a compare-and-write over the row as loaded:
// the shared numbers over their numbers, Finger over its number, the card buttons and the cash
// card over number and text. A value changed elsewhere meanwhile is refused and the others are
// written; the refusals come back as their messages in the order of the values. A database
// error, a lost connection included, rolls every row back and is raised (EDatabaseError).
QList<Message> saveParamRows(TDbEng& db, const ParamValues& values, const ParamsAsLoaded& loaded,
                             const TextLookup& text);

// Writes the values of "Rimelko.ini" and keeps them in the context's settings for the run.
void saveIni(AppContext& context, const ParamValues& values);

} // namespace paramvalues
