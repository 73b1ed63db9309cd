#include "params/paramvalues.h"

#include "config/appcontext.h"
#include "config/settings.h"
#include "db/paramstore.h"
#include "db/transaction.h"

#include <QFileInfo>

#include <optional>

using namespace Qt::StringLiterals;

namespace paramvalues {

namespace {

constexpr int CardTextLength = 80;

const Message kChanged{u"Gen.C01"_s, u"Tietuetta päivitetty muualta!"_s};
const Message kNotFound{u"Gen.C02"_s, u"Hakuavainta ei löydy!"_s};
const Message kInvalidCustomerNumber{u"MdiCUpdParam.C05"_s, u"Virheellinen asiakasnumero!"_s};

bool isNumber(const QString& text)
{
    bool ok = false;
    text.trimmed().toInt(&ok);
    return ok;
}

QString yesNo(bool yes)
{
    return yes ? u"Yes"_s : u"No"_s;
}

// The customer number counter as typed; absent when it fails its check.
std::optional<int> customerNumber(const ParamValues& values)
{
    const int n = numberOr(values.asiNo, -1);
    return n < 0 ? std::nullopt : std::optional<int>(n);
}

// The definition text of a card button: "text~help~value~Y/N~Y/N" within 80 characters.
QString cardDefinition(const ParamValues::CardButton& b)
{
    QString text = (b.text + u'~' + b.help + u'~' + QString::number(numberOr(b.value, 0)) + u'~')
                       .left(CardTextLength - 3);
    text += (b.moveStart ? u"Y~"_s : u"N~"_s) + (b.resetVisits ? u"Y"_s : u"N"_s);
    return text;
}

bool sameCardButton(const ParamValues::CardButton& a, const ParamValues::CardButton& b)
{
    return a.action == b.action && a.text == b.text && a.help == b.help && a.value == b.value &&
           a.moveStart == b.moveStart && a.resetVisits == b.resetVisits;
}

} // namespace

const std::array<NumberDef, NumberCount>& numberDefs()
{
    static const std::array<NumberDef, NumberCount> defs = {{
        {.key = u"KausiVrk"_s,
         .missingText = u"-1"_s,
         .descriptionKey = u"MdiCUpdParam.C06"_s,
         .descriptionText = u"Määrä, jonka pääsee kausikortilla/vuorokausi."_s,
         .skipNotNumber = true},
        {.key = u"KAikaRaja"_s,
         .missingText = u"0"_s,
         .descriptionKey = u"MdiCUpdParam.C07"_s,
         .descriptionText = u"Aikaraja, jona kausikortilla ei pääse uudelleen sisään."_s,
         .skipNotNumber = true},
        {.key = u"VuoroNo"_s,
         .missingText = u"0"_s,
         .descriptionKey = u"MdiCUpdParam.C08"_s,
         .descriptionText = u"Varauksen vuoronumero."_s,
         .skipNotNumber = false},
        {.key = u"VuoroEnnen"_s,
         .missingText = u"1"_s,
         .descriptionKey = u"MdiCUpdParam.C09"_s,
         .descriptionText = u"Päälekkäisen vuoron etsiminen aloitetaan x päivää ennen "_s
                            u"perustettavaa vuoroa."_s,
         .skipNotNumber = false},
        {.key = u"VuoroAsNo"_s,
         .missingText = u"0"_s,
         .descriptionKey = u"MdiCUpdParam.C10"_s,
         .descriptionText = u"Varauskirjan oletusasiakasnumero (ei vakio asiakas)."_s,
         .skipNotNumber = false},
    }};
    return defs;
}

const std::array<CardButtonDef, CardButtonCount>& cardButtonDefs()
{
    static const std::array<CardButtonDef, CardButtonCount> defs = {{
        {.key = u"CrdBtn01"_s,
         .defaultAction = 1,
         .defaultText = u"1KK"_s,
         .helpKey = u"MdiCUpdParam.C02"_s,
         .helpDefault = u"Aikaa lisätään yksi kuukausi."_s,
         .defaultValue = u"1"_s},
        {.key = u"CrdBtn02"_s,
         .defaultAction = 1,
         .defaultText = u"3KK"_s,
         .helpKey = u"MdiCUpdParam.C03"_s,
         .helpDefault = u"Aikaa lisätään 3 kuukautta."_s,
         .defaultValue = u"3"_s},
        {.key = u"CrdBtn03"_s,
         .defaultAction = 3,
         .defaultText = u"K10"_s,
         .helpKey = u"MdiCUpdParam.C04"_s,
         .helpDefault = u"Määrään lisätän 10 kpl."_s,
         .defaultValue = u"10"_s},
    }};
    return defs;
}

int numberOr(const QString& text, int fallback)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : fallback;
}

QList<Message> check(const ParamValues& values)
{
    QList<Message> messages;
    if (!customerNumber(values))
        messages << kInvalidCustomerNumber;
    return messages;
}

QList<Message> saveParamRows(TDbEng& db, const ParamValues& values, const ParamsAsLoaded& loaded,
                             const TextLookup& text)
{
    QList<Message> refused;
    TDbTransaction transaction(db);

    // The customer number counter: only over the number loaded, and only into an existing row.
    if (const std::optional<int> asiNo = customerNumber(values)) {
        if (loaded.asiNo.found) {
            if (!writeParamIfUnchanged(db, u"AsiNo"_s, loaded.asiNo, *asiNo))
                refused << kChanged;
        } else {
            // A row that appeared after loading is another workstation's change.
            refused << (readParamRow(db, u"AsiNo"_s).found ? kChanged : kNotFound);
        }
    }

    // The reservation and season-card numbers, each against what was loaded.
    for (int i = 0; i < NumberCount; ++i) {
        const NumberDef& def = numberDefs()[i];
        const QString& typed = values.numbers[i];
        if (!isNumber(typed) && def.skipNotNumber)
            continue;
        const int n = numberOr(typed, 0);
        if (n < -1)
            continue;
        if (!writeParamIfUnchanged(db, def.key, loaded.numbers[i], n, std::nullopt,
                                   text(def.descriptionKey, def.descriptionText)))
            refused << kChanged;
    }

    // Highlight colour: written only when changed here, whatever others did.
    if (values.color01 != loaded.color01)
        WriteParam(db, u"Color01"_s, values.color01, std::nullopt,
                   text(u"MdiCUpdParam.C11"_s, u"Seurantaikkunan huomioväri."_s));

    // Days for the "Käynnistä" highlight, against the number loaded.
    const int kaynPv = numberOr(values.kaynPv, 0);
    if (kaynPv >= -1 &&
        !writeParamIfUnchanged(db, u"KaynPv"_s, loaded.kaynPv, kaynPv, std::nullopt,
                               text(u"MdiCUpdParam.C12"_s, u"Huomio, käynnistä x päivää."_s)))
        refused << kChanged;

    // Fingerprint recognition: only a switch changed here, and only over the row loaded.
    if (values.finger != loaded.fingerOn() &&
        !writeParamIfUnchanged(db, u"Finger"_s, loaded.finger, values.finger ? 1 : 0, std::nullopt,
                               text(u"MdiCUpdParam.C13"_s, u"Sormenjälkitunnistus."_s)))
        refused << kChanged;

    // The card-definition buttons: a group changed here (or without a row), over the action and
    // text loaded.
    for (int i = 0; i < CardButtonCount; ++i) {
        const ParamValues::CardButton& b = values.cardButtons[i];
        const ParamAsLoaded& was = loaded.cardButtons[i];
        const int action = b.action >= 0 ? b.action : was.number;
        if (was.found && sameCardButton(b, loaded.cardButtonsShown[i]))
            continue;
        if (!writeParamIfUnchanged(db, cardButtonDefs()[i].key, was, action, cardDefinition(b)))
            refused << kChanged;
    }

    // The cash customer's card: a text changed here, over the text loaded.
    if (values.cashCard != loaded.cashCard.text &&
        !writeParamIfUnchanged(db, u"CashCard"_s, loaded.cashCard, 0, values.cashCard))
        refused << kChanged;

    transaction.Commit();
    return refused;
}

void saveIni(AppContext& context, const ParamValues& values)
{
    FamilySettings& kept = context.settings;
    const auto write = [&context](const QString& section, const QString& key,
                                  const QString& value) { context.WriteIni(section, key, value); };

    // Serial port number, only for a "Com" port.
    if (values.port.left(3).toUpper() == u"COM"_s)
        write(u"RS232C"_s, u"CommPort"_s, QString::number(numberOr(values.port.mid(3), 2)));

    kept.soundCard = values.soundCard;
    write(u"Sound"_s, u"SoundCard"_s, yesNo(kept.soundCard));

    // Sound directory: only one that exists, a relative one as the loader resolves it; stored
    // as typed, so the family's relative setting stays relative.
    kept.soundDir = !values.soundDir.isEmpty() &&
                            QFileInfo(resolveDir(kept.programDir, values.soundDir)).isDir()
                        ? values.soundDir
                        : QString();
    write(u"Sound"_s, u"SoundDir"_s, kept.soundDir);

    // Label and letter print files.
    kept.labelFile = values.labelFile.trimmed();
    kept.eKirjeFile = values.eKirjeFile.trimmed();
    write(u"Label"_s, u"File"_s, kept.labelFile);
    write(u"eKirje"_s, u"File"_s, kept.eKirjeFile);

    // Letter font and character set; a stored index outside the lists stays as it was.
    if (values.eKirjeFont >= 0)
        kept.eKirjeFont = values.eKirjeFont;
    if (values.eKirjeCharacterSet >= 0)
        kept.eKirjeCharacterSet = values.eKirjeCharacterSet;
    write(u"eKirje"_s, u"Font"_s, QString::number(kept.eKirjeFont));
    write(u"eKirje"_s, u"CharacterSet"_s, QString::number(kept.eKirjeCharacterSet));

    // Monitoring window switches and e-mail sending; the e-mail menu follows at the next
    // log in or log off.
    kept.stretch = values.stretch;
    kept.company = values.company;
    kept.externalInfo = values.externalInfo;
    kept.eMailSend = values.eMailSend;
    write(u"Video"_s, u"Stretch"_s, yesNo(kept.stretch));
    write(u"Video"_s, u"Company"_s, yesNo(kept.company));
    write(u"Video"_s, u"ExternalInfo"_s, yesNo(kept.externalInfo));
    write(u"Internet"_s, u"eMailSend"_s, yesNo(kept.eMailSend));

    // Picture register size, pictures per motion and the time between them.
    kept.maxPictures = numberOr(values.maxPictures, 100);
    write(u"Video"_s, u"MaxPictures"_s, QString::number(kept.maxPictures));
    write(u"Video"_s, u"PicturesPerSeries"_s,
          QString::number(numberOr(values.picturesPerSeries, 1)));
    write(u"Video"_s, u"TimeBetweenPictures"_s,
          QString::number(numberOr(values.timeBetweenPictures, 1)));

    // Cash customer's name and the ticket printer.
    write(u"Defaults"_s, u"CashCustomerName"_s, values.cashCustomerName);
    write(u"Defaults"_s, u"PrinterNode"_s, values.printerNode);
    write(u"Defaults"_s, u"PrinterNodeVia"_s,
          values.printerViaPortServer ? u"PorttiServeri"_s : u"VahtiServeri"_s);

    // Reservation limits and the card last swiped.
    write(u"Defaults"_s, u"MaxReservations"_s,
          QString::number(numberOr(values.maxReservations, 1000)));
    write(u"Defaults"_s, u"MaxTimeForward"_s,
          QString::number(numberOr(values.maxTimeForward, 1000)));
    write(u"Defaults"_s, u"LastCardID"_s, values.lastCardId);

    // Card follow-up switches; the window shows them again for the rest of the run.
    kept.cardChanges = values.cardChanges;
    kept.cardPrice = values.cardPrice;
    write(u"Defaults"_s, u"CardChanges"_s, yesNo(values.cardChanges));
    write(u"Defaults"_s, u"CardPrice"_s, yesNo(values.cardPrice));
}

} // namespace paramvalues
