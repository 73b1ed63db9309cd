/*
 * Edits the program's parameters in one fixed-size child window, covering parameter rows in the
 * database, ini keys read and written through the context, and settings the context keeps for the
 * run. ClearScreen fills every control and records in m_loaded what each row held, including
 * whether it existed. The save reads the whole screen into one ParamValues and shows check
 * messages. It then hands the values and m_loaded to saveParamRows, shows any refused values,
 * writes the ini values and closes the window. The localizer translates the form on creation and
 * supplies message and default texts, and a folder picker, which a hook can replace, sets the
 * sound directory.
 */
#include "params/mcparam.h"
#include "ui_mcparam.h"

#include "components/appmessagebox.h"
#include "components/brkapart.h"
#include "components/errorreport.h"
#include "components/hinttext.h"
#include "components/qorlocalize.h"
#include "components/radiogroup.h"
#include "config/appcontext.h"
#include "config/settings.h"
#include "db/dbengine.h"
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

// Least length of the cash card field; ClearScreen widens it for a longer stored card.
constexpr int kCashCardLength = 16;

// Choices of each card button's radio group. The item index, 0 to 3, is the action number kept in
// the button's row.
const QStringList kActions = {u"Ei käytössä"_s, u"Aika kuukausina"_s, u"Aika päivinä"_s,
                              u"Määrä kappaleina"_s};

using paramvalues::numberOr;

QString yesNo(bool yes)
{
    // The text SaveToIni writes for a switch; ClearScreen compares card switches with YES in any
    // case.
    return yes ? u"Yes"_s : u"No"_s;
}

QColor fromWindowsColor(int color)
{
    // Red sits in the lowest byte, green in the next and blue in the third, and the top byte is
    // ignored. 0x0000FF gives QColor(255, 0, 0), while 0xFF0000 gives QColor(0, 0, 255).
    return QColor(color & 0xff, (color >> 8) & 0xff, (color >> 16) & 0xff);
}

QIcon swatch(int color)
{
    // The icon is 24 by 12 pixels with a one-pixel black outline. drawRect at width - 1 and height
    // - 1 keeps the outline inside the pixmap.
    QPixmap pixmap(24, 12);
    pixmap.fill(fromWindowsColor(color));
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
    return QIcon(pixmap);
}

// A colour in the byte order fromWindowsColor reads, with the label the colour box shows for it.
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

// Builds the form, a PARAM table handle on index IdxAvain, a '~' splitter that keeps empty pieces,
// and the localizer. It then sets up the controls and connects the buttons, and FormCreate
// translates and loads the screen. The fixed size is taken only after this, from the loaded and
// translated form.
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

// Fills the colour box from kColors with each value as item data. Each card button's controls are
// found by their two-digit name suffix and get the no-tilde validator. m_numbers is listed in the
// order that ClearScreen and readScreen pair with paramvalues::numberDefs.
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
    for (int i = 0; i < paramvalues::CardButtonCount; ++i) {
        // Zero-padded to two digits: i = 0 gives "01", so the first group is RGrpNappi01.
        const QString n = u"%1"_s.arg(i + 1, 2, 10, QLatin1Char('0'));
        CardButton& b = m_cardButtons[i];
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

    m_numbers = {ui->EdtKausiVrk, ui->EdtKAikaRaja, ui->EdtVuoroNo, ui->EdtVuoroEnPv,
                 ui->EdtVuoroAsno};
}

void TMdiCUpdParam::connectHandlers()
{
    connect(ui->BBtnTalleta, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdParam::BBtnTalletaClick));
    connect(ui->BBtnExit, &QPushButton::clicked, this, guard(this, &TMdiCUpdParam::BBtnExitClick));
    connect(ui->BBtnAaniHak, &QToolButton::clicked, this,
            guard(this, &TMdiCUpdParam::BBtnAaniHakClick));
}

// The kColors values in table order, sixteen of them.
QList<int> TMdiCUpdParam::standardColors()
{
    QList<int> colors;
    for (const NamedColor& c : kColors)
        colors.append(c.value);
    return colors;
}

void TMdiCUpdParam::FormCreate()
{
    // The form is translated before ClearScreen, which then fills the controls with their values
    // and the default texts from GetText.
    m_qorLo->SetLanguage(context().settings.language);
    m_qorLo->TranslateForm();
    ClearScreen();
}

void TMdiCUpdParam::FormClose()
{
    // The table is closed only when it is open.
    if (m_tblUpd->Active())
        m_tblUpd->Close();
}

void TMdiCUpdParam::closeEvent(QCloseEvent* event)
{
    // m_closed makes FormClose run once, even if close events repeat.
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
    // Latin-1 section and key names go to the context's ini reader. Each caller uses its result to
    // choose between the text read into value and a default.
    return context().ReadIni(QString::fromLatin1(section), QString::fromLatin1(key), value);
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

void TMdiCUpdParam::selectColor(int color)
{
    // Picks the item whose data equals the colour. An unknown value gets its own item named by
    // QColor::name(), so 0x123456 shows as #563412.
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
    // With no current item, the colour as loaded is used.
    return data.isValid() ? data.toInt() : m_loaded.color01;
}

void TMdiCUpdParam::ClearScreen()
{
    AppContext& ctx = context();
    const FamilySettings& kept = ctx.settings;
    QString value;

    // The customer number counter, without drawing a number.
    const QString asiNo = ReadParamInt(ctx, u"AsiNo"_s, false);
    ui->EdtAsiNo->setText(asiNo);
    // A missing counter row shows empty and records found false with number 0.
    m_loaded.asiNo = {.found = !asiNo.isEmpty(), .number = numberOr(asiNo, 0), .nullAs = 0};

    // Serial port: "Com" and the port number.
    if (readIni("RS232C", "CommPort", &value))
        ui->CBoxPort->setCurrentText(u"Com"_s + QString::number(numberOr(value, 2)));
    else
        ui->CBoxPort->setCurrentText(u"Com2"_s);

    // Pictures per motion and the time between them.
    ui->EdtKuvia->setText(readIni("Video", "PicturesPerSeries", &value)
                              ? QString::number(numberOr(value, 1))
                              : u"1"_s);
    // A missing key shows 700; a stored text goes through numberOr with 700 as its fallback.
    ui->EdtAika->setText(readIni("Video", "TimeBetweenPictures", &value)
                             ? QString::number(numberOr(value, 700))
                             : u"700"_s);

    // Sound and print settings as read at start-up (or as last saved).
    ui->CBoxAanikortti->setCurrentIndex(kept.soundCard ? 1 : 0);
    ui->EdtHakemisto->setText(kept.soundDir);
    ui->EdtEPSTiedosto->setText(kept.eKirjeFile);
    ui->EdtTiedosto->setText(kept.labelFile);
    // A stored font index past the end of the list selects nothing (-1), not the last font.
    ui->CBoxEPSFont->setCurrentIndex(kept.eKirjeFont < ui->CBoxEPSFont->count() ? kept.eKirjeFont
                                                                                : -1);
    ui->CBoxEPSMerkisto->setCurrentIndex(
        kept.eKirjeCharacterSet < ui->CBoxEPSMerkisto->count() ? kept.eKirjeCharacterSet : -1);

    // The reservation and season-card numbers; a missing row shows its own default.
    for (int i = 0; i < paramvalues::NumberCount; ++i) {
        const paramvalues::NumberDef& def = paramvalues::numberDefs()[i];
        QLineEdit* edit = m_numbers[i];
        const QString text = ReadParamInt(ctx, def.key, false);
        const bool found = !text.isEmpty();
        // For a missing row the definition's missingText is shown, and the recorded number is then
        // read back from that shown text.
        edit->setText(found ? text : def.missingText);
        m_loaded.numbers[i] = {.found = found, .number = numberOr(edit->text(), 0), .nullAs = 0};
    }

    // Cash customer's name: the stored one, else the default text.
    ui->EdtKasAsNimi->setText(m_qorLo->GetText(u"MdiCUpdParam.C01"_s, u"Kassa-asiakas"_s));
    // When the ini key exists, its text replaces the translated default, even if it is empty.
    if (readIni("Defaults", "CashCustomerName", &value))
        ui->EdtKasAsNimi->setText(value);

    // Ticket printer and how it is reached.
    ui->EdtLippuPrNode->setText(readIni("Defaults", "PrinterNode", &value) ? value : QString());
    // Index 1 only for PORTTISERVERI in any letter case; any other text or a missing key gives 0.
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
    ui->ChkBoxCrdSeuranta->setChecked(kept.cardChanges.value_or(
        readIni("Defaults", "CardChanges", &value) && value.toUpper() == u"YES"_s));
    ui->ChkBoxHinta->setChecked(kept.cardPrice.value_or(readIni("Defaults", "CardPrice", &value) &&
                                                        value.toUpper() == u"YES"_s));

    // The card last swiped.
    ui->EdtLastCard->setText(readIni("Defaults", "LastCardID", &value) ? value : QString());

    // Highlight colour of the monitoring window.
    QString number;
    // A missing row or number falls back to paramvalues::DefaultColor, which selectColor adds as
    // an item if it is not in kColors.
    ReadParam(ctx, u"Color01"_s, nullptr, &number);
    m_loaded.color01 = numberOr(number, paramvalues::DefaultColor);
    selectColor(m_loaded.color01);

    // Days for the "Käynnistä" highlight; 14 stands for a value not set.
    const StoredParam kaynPv = readParamRow(ctx, u"KaynPv"_s);
    // A row without a number shows empty, and the recorded number then becomes 14, the same as
    // nullAs.
    ui->EdtKaynnistaPv->setText(kaynPv.number ? QString::number(*kaynPv.number) : QString());
    m_loaded.kaynPv = {
        .found = kaynPv.found, .number = numberOr(ui->EdtKaynnistaPv->text(), 14), .nullAs = 14};

    // Fingerprint recognition; this window's row as loaded is kept for the save.
    const StoredParam finger = readParamRow(ctx, u"Finger"_s);
    m_loaded.finger = {.found = finger.found, .number = finger.number.value_or(0), .nullAs = 0};
    ui->ChkBoxFinger->setChecked(m_loaded.fingerOn());

    // Picture register size.
    ui->EdtMaxPic->setText(QString::number(kept.maxPictures));

    // The three card-definition buttons: action, and "text~help~value~Y/N~Y/N".
    for (int i = 0; i < paramvalues::CardButtonCount; ++i) {
        const paramvalues::CardButtonDef& def = paramvalues::cardButtonDefs()[i];
        const CardButton& b = m_cardButtons[i];
        const StoredParam row = readParamRow(ctx, def.key);
        // A missing or null action number falls back to def.defaultAction, which is also recorded
        // as nullAs. The row's text is kept with it.
        const int action = row.number.value_or(def.defaultAction);
        m_loaded.cardButtons[i] = {.found = row.found,
                                   .number = action,
                                   .nullAs = def.defaultAction,
                                   .compareText = true,
                                   .text = row.text};
        b.group->SetItemIndex(action);
        m_brkApart->setBaseString(row.text);
        m_brkApart->Split();
        const QStringList pieces = m_brkApart->StringList();
        // Fewer than three pieces counts as no definition, so the defaults are shown and both
        // switches go off. "a~b" shows the defaults, while "a~b~10~Y" shows a, b and 10 with
        // move-start on and reset off.
        if (pieces.size() < 3) {
            b.text->setText(def.defaultText);
            b.help->setText(m_qorLo->GetText(def.helpKey, def.helpDefault));
            b.value->setText(def.defaultValue);
            b.moveStart->setChecked(false);
            b.resetVisits->setChecked(false);
        } else {
            b.text->setText(pieces[0]);
            b.help->setText(pieces[1]);
            b.value->setText(pieces[2]);
            b.moveStart->setChecked(pieces.size() > 3 && pieces[3] == u"Y"_s);
            b.resetVisits->setChecked(pieces.size() > 4 && pieces[4] == u"Y"_s);
        }
        // What the screen shows right after loading, kept beside the raw row.
        m_loaded.cardButtonsShown[i] = shownCardButton(i);
    }

    // The cash customer's card, shown whole: a longer card stored elsewhere is not cut.
    const StoredParam cashCard = readParamRow(ctx, u"CashCard"_s);
    m_loaded.cashCard = {.found = cashCard.found,
                         .number = cashCard.number.value_or(0),
                         .nullAs = 0,
                         .compareText = true,
                         .text = cashCard.text};
    // The field allows at least 16 characters, or the stored card's length if that is more.
    ui->EdtKassaKortti->setMaxLength(qMax(kCashCardLength, int(cashCard.text.size())));
    ui->EdtKassaKortti->setText(cashCard.text);

    // Long texts show their beginning.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->setCursorPosition(0);

    // Loaded: saving is possible, and Return saves.
    ui->BBtnTalleta->setEnabled(true);
    // Set only after a complete load, so Return cannot save a half-filled screen.
    setDefaultButton(ui->BBtnTalleta);
}

paramvalues::ParamValues::CardButton TMdiCUpdParam::shownCardButton(int i) const
{
    const CardButton& b = m_cardButtons[i];
    // Read from the controls as they stand, used both for the save and for the snapshot taken at
    // load.
    return {.action = b.group->ItemIndex(),
            .text = b.text->text(),
            .help = b.help->text(),
            .value = b.value->text(),
            .moveStart = b.moveStart->isChecked(),
            .resetVisits = b.resetVisits->isChecked()};
}

paramvalues::ParamValues TMdiCUpdParam::readScreen() const
{
    // Takes every control as it stands. Numbers stay as typed text for paramvalues::check and the
    // savers, and combo boxes give their index or text.
    paramvalues::ParamValues v;
    v.asiNo = ui->EdtAsiNo->text();
    for (int i = 0; i < paramvalues::NumberCount; ++i)
        v.numbers[i] = m_numbers[i]->text();
    v.color01 = chosenColor();
    v.kaynPv = ui->EdtKaynnistaPv->text();
    v.finger = ui->ChkBoxFinger->isChecked();
    for (int i = 0; i < paramvalues::CardButtonCount; ++i)
        v.cardButtons[i] = shownCardButton(i);
    v.cashCard = ui->EdtKassaKortti->text();

    v.port = ui->CBoxPort->currentText();
    v.soundCard = ui->CBoxAanikortti->currentIndex() == 1;
    v.soundDir = ui->EdtHakemisto->text();
    v.labelFile = ui->EdtTiedosto->text();
    v.eKirjeFile = ui->EdtEPSTiedosto->text();
    v.eKirjeFont = ui->CBoxEPSFont->currentIndex();
    v.eKirjeCharacterSet = ui->CBoxEPSMerkisto->currentIndex();
    v.stretch = ui->ChkBoxKutistaKuva->isChecked();
    v.company = ui->ChkBoxAsYri->isChecked();
    v.externalInfo = ui->ChkBoxAsLisatieto->isChecked();
    v.eMailSend = ui->ChkBoxEMail->isChecked();
    v.maxPictures = ui->EdtMaxPic->text();
    v.picturesPerSeries = ui->EdtKuvia->text();
    v.timeBetweenPictures = ui->EdtAika->text();
    v.cashCustomerName = ui->EdtKasAsNimi->text();
    v.printerNode = ui->EdtLippuPrNode->text();
    v.printerViaPortServer = ui->CBoxLippuPrKytketty->currentIndex() == 1;
    v.maxReservations = ui->EdtMaxReservations->text();
    v.maxTimeForward = ui->EdtMaxTimeForward->text();
    v.lastCardId = ui->EdtLastCard->text();
    v.cardChanges = ui->ChkBoxCrdSeuranta->isChecked();
    v.cardPrice = ui->ChkBoxHinta->isChecked();
    return v;
}

void TMdiCUpdParam::BBtnTalletaClick()
{
    AppContext& ctx = context();
    // The order is check messages, row save, refused-value messages, ini write and close. An
    // exception from saveParamRows skips the ini write and the close.
    const paramvalues::ParamValues values = readScreen();

    // A value that fails its check is left out; the others are still saved.
    for (const paramvalues::Message& m : paramvalues::check(values))
        showInfo(m.key, m.text);

    // The rows first, in one transaction: a database error raised here leaves every row and the
    // file as loaded, and the window open with what it loaded.
    const QList<paramvalues::Message> refused = paramvalues::saveParamRows(
        engineOf(ctx), values, m_loaded,
        [this](const QString& key, const QString& text) { return m_qorLo->GetText(key, text); });
    // The messages wait for the commit, so no one reading them holds the database's write lock.
    for (const paramvalues::Message& m : refused)
        showInfo(m.key, m.text);

    // Runs only after the row transaction has returned.
    paramvalues::saveIni(ctx, values);

    // Saved: the window goes.
    closeChild();
}

QString TMdiCUpdParam::chooseFolder(const FolderRequest& request)
{
    // When set, the onChooseFolder hook answers in place of any dialog.
    if (onChooseFolder)
        return onChooseFolder(request);
    QFileDialog dialog(this, request.caption);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Our own dialog, so the explaining text can go into it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // With no start folder the dialog opens at the file-system root.
    dialog.setDirectory(request.startFolder.isEmpty() ? QDir::rootPath() : request.startFolder);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* text = new QLabel(request.text, &dialog);
        text->setObjectName(u"LblFolderText"_s);
        // The explaining text spans a new bottom row of the dialog's grid; if the layout is not a
        // grid, no text is added.
        grid->addWidget(text, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // Cancel or an empty selection gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void TMdiCUpdParam::BBtnAaniHakClick()
{
    const QString current = ui->EdtHakemisto->text();
    // The field is resolved against the program directory. The dialog starts there only if the
    // field is not empty and the path is an existing folder.
    const QString resolved = resolveDir(context().settings.programDir, current);
    const FolderRequest request{
        .caption = u"Hakemiston valinta."_s,
        .text = m_qorLo->GetText(u"MdiCUpdParam.C14"_s,
                                 u"Valitse hakemisto, jossa äänitiedostot ovat."_s),
        .startFolder = !current.isEmpty() && QFileInfo(resolved).isDir() ? resolved : QString(),
    };
    const QString chosen = chooseFolder(request);
    // An empty answer leaves the field as it was; a chosen folder is written with native
    // separators.
    if (!chosen.isEmpty())
        ui->EdtHakemisto->setText(QDir::toNativeSeparators(chosen));
}
