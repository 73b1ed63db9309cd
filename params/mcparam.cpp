#include "params/mcparam.h"
#include "ui_mcparam.h"

#include "components/appmessagebox.h"
#include "components/brkapart.h"
#include "components/errorreport.h"
#include "components/hinttext.h"
#include "components/qorlocalize.h"
#include "components/radiogroup.h"
#include "config/appcontext.h"
#include "db/paramstore.h"
#include "db/table.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpressionValidator>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

constexpr int kCashCardLength = 16;
constexpr int kCardTextLength = 80;
constexpr int kDefaultColor = 255; // red

const QStringList kActions = {u"Ei käytössä"_s, u"Aika kuukausina"_s, u"Aika päivinä"_s,
                              u"Määrä kappaleina"_s};

// A whole number typed or stored as text; `fallback` when it is not one.
int numberOr(const QString& text, int fallback)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : fallback;
}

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

QColor fromWindowsColor(int color)
{
    return QColor(color & 0xff, (color >> 8) & 0xff, (color >> 16) & 0xff);
}

QIcon swatch(int color)
{
    QPixmap pixmap(24, 12);
    pixmap.fill(fromWindowsColor(color));
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
    return QIcon(pixmap);
}

struct NamedColor
{
    int value;
    const char* name;
};

// The sixteen basic colours of the family's monitoring window, in Windows form.
constexpr NamedColor kColors[] = {
    {0x000000, "Musta"},      {0x000080, "Punaruskea"},    {0x008000, "Vihreä"},
    {0x008080, "Oliivi"},     {0x800000, "Tummansininen"}, {0x800080, "Violetti"},
    {0x808000, "Sinivihreä"}, {0x808080, "Harmaa"},        {0xC0C0C0, "Hopea"},
    {0x0000FF, "Punainen"},   {0x00FF00, "Limetti"},       {0x00FFFF, "Keltainen"},
    {0xFF0000, "Sininen"},    {0xFF00FF, "Purppura"},      {0xFFFF00, "Syaani"},
    {0xFFFFFF, "Valkoinen"},
};

} // namespace

TMdiCUpdParam::TMdiCUpdParam(AppContext& context, QWidget* parent)
    : TMdiChild(context, parent), ui(std::make_unique<Ui::MdiCUpdParam>())
{
    ui->setupUi(this);
    // A dialog border: no maximize, no size grip.
    setSubWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                      Qt::WindowCloseButtonHint);

    m_tblUpd = new TTable(this);
    m_tblUpd->setObjectName(u"TblUpd"_s);
    m_tblUpd->SetDatabase(context.db);
    m_tblUpd->SetTableName(u"PARAM"_s);
    m_tblUpd->SetIndexName(u"IdxAvain"_s);

    m_brkApart = new TBrkApart(this);
    m_brkApart->setObjectName(u"BrkApart"_s);
    m_brkApart->setBreakString(u"~"_s);
    m_brkApart->setAllowEmptyString(true);

    m_qorLo = new TQorLocalize(this);
    m_qorLo->setObjectName(u"QorLo"_s);
    m_qorLo->Setup(context.db, context.settings.language);
    m_qorLo->SetTransliterate(true);
    m_qorLo->SetRunOnLoad(false);
    m_qorLo->SetEnabled(true);
    m_qorLo->SetSaveFin(false);

    setupControls();
    connectHandlers();
    guarded([this] { FormCreate(); });
    // The designed page sizes, whatever the translation made of the texts.
    setFixedSize(sizeHint());
}

TMdiCUpdParam::~TMdiCUpdParam() = default;

void TMdiCUpdParam::setupControls()
{
    applyDesignedHints(this);
    ui->OvcNotebook->setCurrentIndex(0);
    ui->BBtnTalleta->setEnabled(false);
    ui->BBtnAaniHak->setFocusPolicy(Qt::NoFocus);

    for (const NamedColor& c : kColors)
        ui->OvcColorCBoxKayty->addItem(swatch(c.value), QString::fromUtf8(c.name), c.value);

    const auto field = [this](const QString& name) { return findChild<QLineEdit*>(name); };
    const auto box = [this](const QString& name) { return findChild<QCheckBox*>(name); };
    // A "~" would split a card definition where the card programs do not expect it.
    auto* noTilde = new QRegularExpressionValidator(QRegularExpression(u"[^~]*"_s), this);
    const QString helpKeys[] = {u"MdiCUpdParam.C02"_s, u"MdiCUpdParam.C03"_s,
                                u"MdiCUpdParam.C04"_s};
    const QString helpDefaults[] = {u"Aikaa lisätään yksi kuukausi."_s,
                                    u"Aikaa lisätään 3 kuukautta."_s, u"Määrään lisätän 10 kpl."_s};
    const int actions[] = {1, 1, 3};
    const QString texts[] = {u"1KK"_s, u"3KK"_s, u"K10"_s};
    const QString values[] = {u"1"_s, u"3"_s, u"10"_s};
    for (int i = 0; i < 3; ++i) {
        const QString n = u"%1"_s.arg(i + 1, 2, 10, QLatin1Char('0'));
        CardButton& b = m_cardButtons[i];
        b.key = u"CrdBtn"_s + n;
        b.defaultAction = actions[i];
        b.defaultText = texts[i];
        b.helpKey = helpKeys[i];
        b.helpDefault = helpDefaults[i];
        b.defaultValue = values[i];
        b.group = findChild<TRadioGroup*>(u"RGrpNappi"_s + n);
        b.group->SetItems(kActions);
        b.text = field(u"EdtNappi"_s + n);
        b.help = field(u"EdtOhje"_s + n);
        b.value = field(u"EdtArvo"_s + n);
        b.moveStart = box(u"CBoxSiirra"_s + n);
        b.resetVisits = box(u"CBoxNollaa"_s + n);
        // Room for the whole help text the card programs show.
        b.help->setMinimumWidth(b.help->fontMetrics().averageCharWidth() * b.help->maxLength() +
                                12);
        b.text->setValidator(noTilde);
        b.help->setValidator(noTilde);
    }

    m_numbers = {{
        {.key = u"KausiVrk"_s,
         .edit = ui->EdtKausiVrk,
         .missingText = u"-1"_s,
         .descriptionKey = u"MdiCUpdParam.C06"_s,
         .descriptionText = u"Määrä, jonka pääsee kausikortilla/vuorokausi."_s,
         .skipNotNumber = true,
         .loaded = {}},
        {.key = u"KAikaRaja"_s,
         .edit = ui->EdtKAikaRaja,
         .missingText = u"0"_s,
         .descriptionKey = u"MdiCUpdParam.C07"_s,
         .descriptionText = u"Aikaraja, jona kausikortilla ei pääse uudelleen sisään."_s,
         .skipNotNumber = true,
         .loaded = {}},
        {.key = u"VuoroNo"_s,
         .edit = ui->EdtVuoroNo,
         .missingText = u"0"_s,
         .descriptionKey = u"MdiCUpdParam.C08"_s,
         .descriptionText = u"Varauksen vuoronumero."_s,
         .skipNotNumber = false,
         .loaded = {}},
        {.key = u"VuoroEnnen"_s,
         .edit = ui->EdtVuoroEnPv,
         .missingText = u"1"_s,
         .descriptionKey = u"MdiCUpdParam.C09"_s,
         .descriptionText = u"Päälekkäisen vuoron etsiminen aloitetaan x päivää ennen "_s
                            u"perustettavaa vuoroa."_s,
         .skipNotNumber = false,
         .loaded = {}},
        {.key = u"VuoroAsNo"_s,
         .edit = ui->EdtVuoroAsno,
         .missingText = u"0"_s,
         .descriptionKey = u"MdiCUpdParam.C10"_s,
         .descriptionText = u"Varauskirjan oletusasiakasnumero (ei vakio asiakas)."_s,
         .skipNotNumber = false,
         .loaded = {}},
    }};
}

void TMdiCUpdParam::connectHandlers()
{
    connect(ui->BBtnTalleta, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdParam::BBtnTalletaClick));
    connect(ui->BBtnExit, &QPushButton::clicked, this, guard(this, &TMdiCUpdParam::BBtnExitClick));
    connect(ui->BBtnAaniHak, &QToolButton::clicked, this,
            guard(this, &TMdiCUpdParam::BBtnAaniHakClick));
}

QList<int> TMdiCUpdParam::standardColors()
{
    QList<int> colors;
    for (const NamedColor& c : kColors)
        colors.append(c.value);
    return colors;
}

void TMdiCUpdParam::FormCreate()
{
    m_qorLo->SetLanguage(context().settings.language);
    m_qorLo->TranslateForm();
    ClearScreen();
}

void TMdiCUpdParam::FormClose()
{
    if (m_tblUpd->Active())
        m_tblUpd->Close();
}

void TMdiCUpdParam::closeEvent(QCloseEvent* event)
{
    if (!m_closed) {
        m_closed = true;
        guarded([this] { FormClose(); });
    }
    TMdiChild::closeEvent(event);
}

void TMdiCUpdParam::BBtnExitClick()
{
    closeChild();
}

bool TMdiCUpdParam::readIni(const char* section, const char* key, QString* value) const
{
    return context().ReadIni(QString::fromLatin1(section), QString::fromLatin1(key), value);
}

void TMdiCUpdParam::writeIni(const char* section, const char* key, const QString& value)
{
    context().WriteIni(QString::fromLatin1(section), QString::fromLatin1(key), value);
}

void TMdiCUpdParam::SaveToIni(bool yes, const QString& section, const QString& key)
{
    context().WriteIni(section, key, yesNo(yes));
}

void TMdiCUpdParam::showInfo(const QString& key, const QString& defaultText)
{
    showMessageBox(m_qorLo->GetText(key, defaultText), QString(), QMessageBox::Information,
                   QMessageBox::Ok);
}

void TMdiCUpdParam::showChanged()
{
    showInfo(u"Gen.C01"_s, u"Tietuetta päivitetty muualta!"_s);
}

void TMdiCUpdParam::selectColor(int color)
{
    int index = ui->OvcColorCBoxKayty->findData(color);
    if (index < 0) {
        // A colour another program stored stays selectable as it is.
        ui->OvcColorCBoxKayty->addItem(swatch(color), fromWindowsColor(color).name(), color);
        index = ui->OvcColorCBoxKayty->count() - 1;
    }
    ui->OvcColorCBoxKayty->setCurrentIndex(index);
}

int TMdiCUpdParam::chosenColor() const
{
    const QVariant data = ui->OvcColorCBoxKayty->currentData();
    return data.isValid() ? data.toInt() : m_color01;
}

void TMdiCUpdParam::ClearScreen()
{
    AppContext& ctx = context();
    const FamilySettings& kept = ctx.settings;
    QString value;

    // The customer number counter, without drawing a number.
    const QString asiNo = ReadParamInt(ctx, u"AsiNo"_s, false);
    ui->EdtAsiNo->setText(asiNo);
    m_asiNo = {.found = !asiNo.isEmpty(), .number = numberOr(asiNo, 0), .nullAs = 0};

    // Serial port: "Com" and the port number.
    if (readIni("RS232C", "CommPort", &value))
        ui->CBoxPort->setCurrentText(u"Com"_s + QString::number(numberOr(value, 2)));
    else
        ui->CBoxPort->setCurrentText(u"Com2"_s);

    // Pictures per motion and the time between them.
    ui->EdtKuvia->setText(readIni("Video", "PicturesPerSeries", &value)
                              ? QString::number(numberOr(value, 1))
                              : u"1"_s);
    ui->EdtAika->setText(readIni("Video", "TimeBetweenPictures", &value)
                             ? QString::number(numberOr(value, 700))
                             : u"700"_s);

    // Sound and print settings as read at start-up (or as last saved).
    ui->CBoxAanikortti->setCurrentIndex(kept.soundCard ? 1 : 0);
    ui->EdtHakemisto->setText(kept.soundDir);
    ui->EdtEPSTiedosto->setText(kept.eKirjeFile);
    ui->EdtTiedosto->setText(kept.labelFile);
    ui->CBoxEPSFont->setCurrentIndex(kept.eKirjeFont < ui->CBoxEPSFont->count() ? kept.eKirjeFont
                                                                                : -1);
    ui->CBoxEPSMerkisto->setCurrentIndex(
        kept.eKirjeCharacterSet < ui->CBoxEPSMerkisto->count() ? kept.eKirjeCharacterSet : -1);

    // The reservation and season-card numbers; a missing row shows its own default.
    for (NumberParam& p : m_numbers) {
        const QString text = ReadParamInt(ctx, p.key, false);
        const bool found = !text.isEmpty();
        p.edit->setText(found ? text : p.missingText);
        p.loaded = {.found = found, .number = numberOr(p.edit->text(), 0), .nullAs = 0};
    }

    // Cash customer's name: the stored one, else the default text.
    ui->EdtKasAsNimi->setText(m_qorLo->GetText(u"MdiCUpdParam.C01"_s, u"Kassa-asiakas"_s));
    if (readIni("Defaults", "CashCustomerName", &value))
        ui->EdtKasAsNimi->setText(value);

    // Ticket printer and how it is reached.
    ui->EdtLippuPrNode->setText(readIni("Defaults", "PrinterNode", &value) ? value : QString());
    ui->CBoxLippuPrKytketty->setCurrentIndex(
        readIni("Defaults", "PrinterNodeVia", &value) && value.toUpper() == u"PORTTISERVERI"_s ? 1
                                                                                               : 0);

    // Reservation limits: empty when not set.
    ui->EdtMaxReservations->setText(readIni("Defaults", "MaxReservations", &value)
                                        ? QString::number(numberOr(value, 1000))
                                        : QString());
    ui->EdtMaxTimeForward->setText(readIni("Defaults", "MaxTimeForward", &value)
                                       ? QString::number(numberOr(value, 1000))
                                       : QString());

    // Switches kept for the run. The card follow-up switches show what this run last saved;
    // before that, what the family's file says, so a save keeps them.
    ui->ChkBoxEMail->setChecked(kept.eMailSend);
    ui->ChkBoxKutistaKuva->setChecked(kept.stretch);
    ui->ChkBoxAsYri->setChecked(kept.company);
    ui->ChkBoxAsLisatieto->setChecked(kept.externalInfo);
    ParamEditorState& run = ctx.paramEditor;
    if (run.cardSwitchesSaved) {
        ui->ChkBoxCrdSeuranta->setChecked(run.cardChanges);
        ui->ChkBoxHinta->setChecked(run.cardPrice);
    } else {
        ui->ChkBoxCrdSeuranta->setChecked(readIni("Defaults", "CardChanges", &value) &&
                                          value.toUpper() == u"YES"_s);
        ui->ChkBoxHinta->setChecked(readIni("Defaults", "CardPrice", &value) &&
                                    value.toUpper() == u"YES"_s);
    }

    // The card last swiped.
    ui->EdtLastCard->setText(readIni("Defaults", "LastCardID", &value) ? value : QString());

    // Highlight colour of the monitoring window.
    QString number;
    ReadParam(ctx, u"Color01"_s, nullptr, &number);
    m_color01 = numberOr(number, kDefaultColor);
    selectColor(m_color01);

    // Days for the "Käynnistä" highlight; 14 stands for a value not set.
    const StoredParam kaynPv = readParamRow(ctx, u"KaynPv"_s);
    ui->EdtKaynnistaPv->setText(kaynPv.number ? QString::number(*kaynPv.number) : QString());
    m_kaynPv = {
        .found = kaynPv.found, .number = numberOr(ui->EdtKaynnistaPv->text(), 14), .nullAs = 14};

    // Fingerprint recognition; the state loaded is kept for the run.
    run.finger = ReadParamInt(ctx, u"Finger"_s, false) == u"1"_s;
    ui->ChkBoxFinger->setChecked(run.finger);

    // Picture register size.
    ui->EdtMaxPic->setText(QString::number(kept.maxPictures));

    // The three card-definition buttons: action, and "text~help~value~Y/N~Y/N".
    for (CardButton& b : m_cardButtons) {
        const StoredParam row = readParamRow(ctx, b.key);
        const int action = row.number.value_or(b.defaultAction);
        b.loaded = {.found = row.found, .number = action, .nullAs = b.defaultAction};
        b.group->SetItemIndex(action);
        m_brkApart->setBaseString(row.text);
        m_brkApart->Split();
        const QStringList pieces = m_brkApart->StringList();
        if (pieces.size() < 3) {
            b.text->setText(b.defaultText);
            b.help->setText(m_qorLo->GetText(b.helpKey, b.helpDefault));
            b.value->setText(b.defaultValue);
            b.moveStart->setChecked(false);
            b.resetVisits->setChecked(false);
        } else {
            b.text->setText(pieces[0]);
            b.help->setText(pieces[1]);
            b.value->setText(pieces[2]);
            b.moveStart->setChecked(pieces.size() > 3 && pieces[3] == u"Y"_s);
            b.resetVisits->setChecked(pieces.size() > 4 && pieces[4] == u"Y"_s);
        }
    }

    // The cash customer's card.
    ui->EdtKassaKortti->setText(ReadParamStr(ctx, u"CashCard"_s).left(kCashCardLength));

    // Long texts show their beginning.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->setCursorPosition(0);

    // Loaded: saving is possible, and Return saves.
    ui->BBtnTalleta->setEnabled(true);
    setDefaultButton(ui->BBtnTalleta);
}

void TMdiCUpdParam::BBtnTalletaClick()
{
    AppContext& ctx = context();
    FamilySettings& kept = ctx.settings;

    // The customer number counter: only over the number this window loaded, and only into an
    // existing row.
    const int asiNo = numberOr(ui->EdtAsiNo->text(), -1);
    if (asiNo < 0) {
        showInfo(u"MdiCUpdParam.C05"_s, u"Virheellinen asiakasnumero!"_s);
    } else if (m_asiNo.found) {
        if (!writeParamIfUnchanged(ctx, u"AsiNo"_s, m_asiNo, asiNo))
            showChanged();
    } else {
        m_tblUpd->Open();
        const bool exists = m_tblUpd->FindKey({u"AsiNo"_s});
        m_tblUpd->Close();
        if (exists)
            showChanged(); // a row appeared after loading
        else
            showInfo(u"Gen.C02"_s, u"Hakuavainta ei löydy!"_s);
    }

    // The reservation and season-card numbers, each against what was loaded.
    for (const NumberParam& p : m_numbers) {
        const QString typed = p.edit->text();
        if (!isNumber(typed) && p.skipNotNumber)
            continue;
        const int n = numberOr(typed, 0);
        if (n < -1)
            continue;
        if (!writeParamIfUnchanged(ctx, p.key, p.loaded, n, std::nullopt,
                                   m_qorLo->GetText(p.descriptionKey, p.descriptionText)))
            showChanged();
    }

    // Serial port number, only for a "Com" port.
    const QString port = ui->CBoxPort->currentText();
    if (port.left(3).toUpper() == u"COM"_s)
        writeIni("RS232C", "CommPort", QString::number(numberOr(port.mid(3), 2)));

    // Sound card.
    kept.soundCard = ui->CBoxAanikortti->currentIndex() == 1;
    SaveToIni(kept.soundCard, u"Sound"_s, u"SoundCard"_s);

    // Sound directory: only one that exists.
    const QString soundDir = ui->EdtHakemisto->text();
    kept.soundDir = !soundDir.isEmpty() && QFileInfo(soundDir).isDir() ? soundDir : QString();
    writeIni("Sound", "SoundDir", kept.soundDir);

    // Label and letter print files.
    kept.labelFile = ui->EdtTiedosto->text().trimmed();
    kept.eKirjeFile = ui->EdtEPSTiedosto->text().trimmed();
    writeIni("Label", "File", kept.labelFile);
    writeIni("eKirje", "File", kept.eKirjeFile);

    // Letter font and character set; a stored index outside the lists stays as it was.
    if (ui->CBoxEPSFont->currentIndex() >= 0)
        kept.eKirjeFont = ui->CBoxEPSFont->currentIndex();
    if (ui->CBoxEPSMerkisto->currentIndex() >= 0)
        kept.eKirjeCharacterSet = ui->CBoxEPSMerkisto->currentIndex();
    writeIni("eKirje", "Font", QString::number(kept.eKirjeFont));
    writeIni("eKirje", "CharacterSet", QString::number(kept.eKirjeCharacterSet));

    // Monitoring window switches and e-mail sending; the e-mail menu follows at the next
    // log in or log off.
    kept.stretch = ui->ChkBoxKutistaKuva->isChecked();
    kept.company = ui->ChkBoxAsYri->isChecked();
    kept.externalInfo = ui->ChkBoxAsLisatieto->isChecked();
    kept.eMailSend = ui->ChkBoxEMail->isChecked();
    SaveToIni(kept.stretch, u"Video"_s, u"Stretch"_s);
    SaveToIni(kept.company, u"Video"_s, u"Company"_s);
    SaveToIni(kept.externalInfo, u"Video"_s, u"ExternalInfo"_s);
    SaveToIni(kept.eMailSend, u"Internet"_s, u"eMailSend"_s);

    // Picture register size.
    kept.maxPictures = numberOr(ui->EdtMaxPic->text(), 100);
    writeIni("Video", "MaxPictures", QString::number(kept.maxPictures));

    // Pictures per motion and the time between them.
    writeIni("Video", "PicturesPerSeries", QString::number(numberOr(ui->EdtKuvia->text(), 1)));
    writeIni("Video", "TimeBetweenPictures", QString::number(numberOr(ui->EdtAika->text(), 1)));

    // Cash customer's name and the ticket printer.
    writeIni("Defaults", "CashCustomerName", ui->EdtKasAsNimi->text());
    writeIni("Defaults", "PrinterNode", ui->EdtLippuPrNode->text());
    writeIni("Defaults", "PrinterNodeVia",
             ui->CBoxLippuPrKytketty->currentIndex() == 1 ? u"PorttiServeri"_s : u"VahtiServeri"_s);

    // Reservation limits and the card last swiped.
    writeIni("Defaults", "MaxReservations",
             QString::number(numberOr(ui->EdtMaxReservations->text(), 1000)));
    writeIni("Defaults", "MaxTimeForward",
             QString::number(numberOr(ui->EdtMaxTimeForward->text(), 1000)));
    writeIni("Defaults", "LastCardID", ui->EdtLastCard->text());

    // Card follow-up switches; the window shows them again for the rest of the run.
    ParamEditorState& run = ctx.paramEditor;
    run.cardChanges = ui->ChkBoxCrdSeuranta->isChecked();
    run.cardPrice = ui->ChkBoxHinta->isChecked();
    run.cardSwitchesSaved = true;
    SaveToIni(run.cardChanges, u"Defaults"_s, u"CardChanges"_s);
    SaveToIni(run.cardPrice, u"Defaults"_s, u"CardPrice"_s);

    // Highlight colour: written only when changed here, whatever others did.
    const int color = chosenColor();
    if (color != m_color01) {
        WriteParam(ctx, u"Color01"_s, color, std::nullopt,
                   m_qorLo->GetText(u"MdiCUpdParam.C11"_s, u"Seurantaikkunan huomioväri."_s));
        m_color01 = color;
    }

    // Days for the "Käynnistä" highlight, against the number loaded.
    const int kaynPv = numberOr(ui->EdtKaynnistaPv->text(), 0);
    if (kaynPv >= -1 && !writeParamIfUnchanged(ctx, u"KaynPv"_s, m_kaynPv, kaynPv, std::nullopt,
                                               m_qorLo->GetText(u"MdiCUpdParam.C12"_s,
                                                                u"Huomio, käynnistä x päivää."_s)))
        showChanged();

    // Fingerprint recognition: only a switch changed here, and only over the state loaded.
    const bool finger = ui->ChkBoxFinger->isChecked();
    if (finger != run.finger) {
        const QString stored = ReadParamInt(ctx, u"Finger"_s, false);
        if ((stored == u"1"_s) == run.finger)
            WriteParam(ctx, u"Finger"_s, finger ? 1 : 0, std::nullopt,
                       m_qorLo->GetText(u"MdiCUpdParam.C13"_s, u"Sormenjälkitunnistus."_s));
        else
            showChanged();
        run.finger = finger;
    }

    // The card-definition buttons: action and definition text, against the action loaded.
    for (const CardButton& b : m_cardButtons) {
        QString text = (b.text->text() + u'~' + b.help->text() + u'~' +
                        QString::number(numberOr(b.value->text(), 0)) + u'~')
                           .left(kCardTextLength - 3);
        text += (b.moveStart->isChecked() ? u"Y~"_s : u"N~"_s) +
                (b.resetVisits->isChecked() ? u"Y"_s : u"N"_s);
        const int action = b.group->ItemIndex() >= 0 ? b.group->ItemIndex() : b.loaded.number;
        if (!writeParamIfUnchanged(ctx, b.key, b.loaded, action, text))
            showChanged();
    }

    // The cash customer's card, when it differs from the stored one.
    const QString cashCard = ui->EdtKassaKortti->text();
    if (cashCard != ReadParamStr(ctx, u"CashCard"_s))
        WriteParam(ctx, u"CashCard"_s, 0, cashCard);

    // Saved: the window goes.
    closeChild();
}

QString TMdiCUpdParam::chooseFolder(const FolderRequest& request)
{
    if (onChooseFolder)
        return onChooseFolder(request);
    QFileDialog dialog(this, request.caption);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Our own dialog, so the explaining text can go into it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(request.startFolder.isEmpty() ? QDir::rootPath() : request.startFolder);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* text = new QLabel(request.text, &dialog);
        text->setObjectName(u"LblFolderText"_s);
        grid->addWidget(text, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void TMdiCUpdParam::BBtnAaniHakClick()
{
    const QString current = ui->EdtHakemisto->text();
    const FolderRequest request{
        .caption = u"Hakemiston valinta."_s,
        .text = m_qorLo->GetText(u"MdiCUpdParam.C14"_s,
                                 u"Valitse hakemisto, jossa äänitiedostot ovat."_s),
        .startFolder = !current.isEmpty() && QFileInfo(current).isDir() ? current : QString(),
    };
    const QString chosen = chooseFolder(request);
    if (!chosen.isEmpty())
        ui->EdtHakemisto->setText(QDir::toNativeSeparators(chosen));
}
