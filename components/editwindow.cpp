/*
 * Runs the shared record-editing cycle. The constructor makes the search table, the lookup dialog
 * and the translator. setupEditWindow wraps a member's designed form with the button bar and
 * status panels. The handlers then move the screen through ClearScreen, Haku, and DBSave or
 * DBDelete, and back to ClearScreen. These steps share the loaded row image, the key it was loaded
 * by, and m_recordLoaded. Together they decide whether leaving the key field searches and whether
 * a save edits or appends.
 */
#include "components/editwindow.h"

#include "components/appmessagebox.h"
#include "components/errorreport.h"
#include "components/hinttext.h"
#include "components/lookup.h"
#include "components/qorlocalize.h"
#include "config/appcontext.h"
#include "db/dberror.h"
#include "db/table.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption,
                        const QString& hint)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(79, 25);
    // With autoDefault off, focusing a button never makes it the default; only setDefaultButton
    // chooses what Return presses.
    button->setAutoDefault(false);
    // A click leaves the focus in the field being typed in: the button then finds the field as
    // Return and Alt+letter do, and takes or refuses its text in the same place.
    button->setFocusPolicy(Qt::TabFocus);
    setHint(button, hint);
    return button;
}

QLabel* makeStatusPanel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setMinimumHeight(19);
    return label;
}

} // namespace

// The table, lookup and translator are children made before any form exists, so setupEditWindow
// only has to give them the table name.
TMdiCEditWindow::TMdiCEditWindow(AppContext& context, QWidget* parent) : TMdiChild(context, parent)
{
    // A fixed dialog border: no maximize or size grip.
    setSubWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                      Qt::WindowCloseButtonHint);

    m_tblUpdHaku = new TTable(this);
    m_tblUpdHaku->setObjectName(u"TblUpdHaku"_s);
    m_tblUpdHaku->SetDatabase(context.db);

    m_lookUpHaku = new TLookUpDlg(this);
    m_lookUpHaku->setObjectName(u"LookUpHaku"_s);
    m_lookUpHaku->SetDatabase(context.db);
    m_lookUpHaku->SetRGCaption(u"Valinta"_s);
    m_lookUpHaku->SetTransliterate(false);

    m_qorLo = new TQorLocalize(this);
    m_qorLo->setObjectName(u"QorLo"_s);
    m_qorLo->Setup(context.db, context.settings.language);
    m_qorLo->SetTransliterate(true);
    m_qorLo->SetRunOnLoad(false);
    m_qorLo->SetEnabled(true);
    m_qorLo->SetSaveFin(false);
}

TMdiCEditWindow::~TMdiCEditWindow() = default;

void TMdiCEditWindow::setupEditWindow(QWidget* form, QLineEdit* keyEdit, QWidget* loadedFocus,
                                      const QString& tableName, const QSize& clientSize)
{
    setObjectName(form->objectName());
    setWindowTitle(form->windowTitle());
    form->setObjectName(u"EditPanel"_s);
    form->setWindowTitle(QString());
    applyDesignedHints(form);

    // The form goes into the window before the button bar is made, so the tab order runs
    // through the edit fields first.
    form->setParent(this);
    m_speedPanel = new QFrame(this);
    m_speedPanel->setObjectName(u"SpeedPanel"_s);
    m_speedPanel->setFrameShape(QFrame::Panel);
    m_speedPanel->setFrameShadow(QFrame::Raised);
    auto* bar = new QHBoxLayout(m_speedPanel);
    bar->setContentsMargins(4, 3, 4, 3);
    bar->setSpacing(2);
    m_bbtnHaku = makeButton(m_speedPanel, "BBtnHaku", u"&Haku"_s, u"|Käyttäjän etsintä."_s);
    m_bbtnTalleta = makeButton(m_speedPanel, "BBtnTalleta", u"&Talleta"_s, u"|Talleta."_s);
    m_bbtnUusi = makeButton(m_speedPanel, "BBtnUusi", u"&Uusi"_s, u"|Uusi tietue."_s);
    m_bbtnPoista = makeButton(m_speedPanel, "BBtnPoista", u"&Poista"_s, u"|Poista tuote."_s);
    m_bbtnExit = makeButton(m_speedPanel, "BBtnExit", u"&Sulje"_s, u"|Sulje ikkuna."_s);
    for (QPushButton* b : {m_bbtnHaku, m_bbtnTalleta, m_bbtnUusi, m_bbtnPoista, m_bbtnExit})
        bar->addWidget(b);
    bar->addStretch(1);
    // A fresh window has nothing loaded, so Talleta and Poista start disabled, as ClearScreen also
    // leaves them.
    m_bbtnTalleta->setEnabled(false);
    m_bbtnPoista->setEnabled(false);
    // Haku starts as the default, so Return in an empty window opens the lookup dialog.
    setDefaultButton(m_bbtnHaku);

    m_bottomPanel = new QFrame(this);
    m_bottomPanel->setObjectName(u"PanelBottom"_s);
    auto* bottom = new QHBoxLayout(m_bottomPanel);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(2);
    m_statusLine = makeStatusPanel(m_bottomPanel, "StatusLine");
    m_panInfo = makeStatusPanel(m_bottomPanel, "PanInfo");
    m_panInfo->setFixedWidth(120);
    bottom->addWidget(m_statusLine, 1);
    bottom->addWidget(m_panInfo);

    // Talleta, Uusi and Sulje go through private wrappers that first settle the focused field's
    // input; Haku and Poista call their handlers directly.
    connect(m_bbtnHaku, &QPushButton::clicked, this, guard(this, &TMdiCEditWindow::BBtnHakuClick));
    connect(m_bbtnTalleta, &QPushButton::clicked, this,
            guard(this, &TMdiCEditWindow::talletaPressed));
    connect(m_bbtnUusi, &QPushButton::clicked, this, guard(this, &TMdiCEditWindow::uusiPressed));
    connect(m_bbtnPoista, &QPushButton::clicked, this,
            guard(this, &TMdiCEditWindow::BBtnPoistaClick));
    connect(m_bbtnExit, &QPushButton::clicked, this, guard(this, &TMdiCEditWindow::exitPressed));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_speedPanel);
    layout->addWidget(form, 1);
    layout->addWidget(m_bottomPanel);

    m_keyEdit = keyEdit;
    m_loadedFocus = loadedFocus;
    // This filter is how eventFilter sees the key field lose focus and runs KoodiExit.
    m_keyEdit->installEventFilter(this);
    m_tblUpdHaku->SetTableName(tableName);
    m_lookUpHaku->SetTableName(tableName);
    setFixedSize(clientSize);
}

void TMdiCEditWindow::setupKeyLookup(const QString& keyField, const QString& textField,
                                     const QString& caption)
{
    // The lookup shows key and text columns joined with ';' and returns the key field's value.
    // BBtnHakuClick passes that value to Haku. The first entry of the index list becomes KeyIndex.
    m_lookUpHaku->SetLookupDisplay(keyField + u';' + textField);
    m_lookUpHaku->SetLookupField(keyField);
    m_lookUpHaku->SetFormCaption(caption);
    m_lookUpHaku->SetEnableHaku(true);
    m_lookUpHaku->SetFormWidth(442);
    m_lookUpHaku->SetHeaders({keyField, textField});
    m_lookUpHaku->SetRGNameList({keyField});
    m_lookUpHaku->SetIndexList({keyField});
}

void TMdiCEditWindow::FormCreate()
{
    m_qorLo->SetLanguage(context().settings.language);
    m_qorLo->TranslateForm();
    ClearScreen(false);
    // The key field is where the window starts when it is shown.
    m_keyEdit->setFocus();
}

void TMdiCEditWindow::FormClose()
{
    m_tblUpdHaku->Close();
}

void TMdiCEditWindow::closeEvent(QCloseEvent* event)
{
    // m_closed makes FormClose run once, even when closeEvent is delivered more than once.
    if (!m_closed) {
        m_closed = true;
        guarded([this] { FormClose(); });
    }
    TMdiChild::closeEvent(event);
}

QString TMdiCEditWindow::KeyIndex() const
{
    // value(0) gives an empty string when no index list has been set.
    return m_lookUpHaku->IndexList().value(0);
}

QString TMdiCEditWindow::keyOfEdit() const
{
    return m_keyEdit->text();
}

QVariantList TMdiCEditWindow::keyValues(const QString& key) const
{
    return {key};
}

QString TMdiCEditWindow::changedElsewhereText()
{
    return u"Tietuetta päivitetty muualta!"_s;
}

QString TMdiCEditWindow::connectionLostText()
{
    return u"Yhteys tietokantaan katkesi. Tallenna uudelleen."_s;
}

void TMdiCEditWindow::showChangedElsewhere()
{
    showMessageBox(m_qorLo->GetText(u"Gen.C01"_s, changedElsewhereText()), QString(),
                   QMessageBox::Information, QMessageBox::Ok);
}

QString TMdiCEditWindow::questionText(const QString& text)
{
    return text.left(255);
}

void TMdiCEditWindow::ClearScreen(bool focus)
{
    // Closing the table and resetting m_loadedRow and m_loadedKey below mean the next save appends
    // instead of editing.
    m_tblUpdHaku->Close();
    m_keyEdit->clear();
    m_keyEdit->setEnabled(true);
    clearFields();
    m_bbtnTalleta->setEnabled(false);
    m_bbtnPoista->setEnabled(false);
    setDefaultButton(m_bbtnHaku);
    if (focus)
        m_keyEdit->setFocus();
    m_currentKey.clear();
    m_recordLoaded = false;
    m_loadedRow = TRowImage();
    m_loadedKey.clear();
}

void TMdiCEditWindow::openSearchTable(const QString& index)
{
    m_tblUpdHaku->Close();
    m_tblUpdHaku->SetIndexFieldNames(index);
    m_tblUpdHaku->Open();
}

void TMdiCEditWindow::Haku(const QString& key, const QString& index)
{
    // An empty key leaves the screen and buttons as they are; KoodiExit handles the empty field
    // itself.
    if (key.isEmpty())
        return;
    // The search table is reopened on every search, so the row is read fresh under the given
    // index.
    openSearchTable(index);
    const bool found = m_tblUpdHaku->FindKey(keyValues(key));
    if (found) {
        showRecord(*m_tblUpdHaku);
        // DBSave compares against this row image and key: it edits only when both are set and the
        // key is unchanged.
        m_loadedRow = m_tblUpdHaku->RowImage();
        m_loadedKey = key;
        m_bbtnTalleta->setEnabled(true);
        m_bbtnPoista->setEnabled(true);
        // Focus first: disabling the focused key field would move the focus (and run its
        // exit handler) on its own.
        m_recordLoaded = true;
        if (m_loadedFocus && m_loadedFocus->isEnabled())
            m_loadedFocus->setFocus();
        m_keyEdit->setEnabled(false);
        setDefaultButton(m_bbtnTalleta);
    } else {
        // Not found means a new record under the typed key. The key stays editable, and the old
        // row image is dropped so a save appends. Poista stays off because nothing is stored yet.
        m_loadedRow = TRowImage();
        m_keyEdit->setEnabled(true);
        m_bbtnTalleta->setEnabled(true);
        setDefaultButton(m_bbtnTalleta);
        m_bbtnPoista->setEnabled(false);
    }
    afterHaku(found);
}

void TMdiCEditWindow::DBSave(const QString& key, const QString& index)
{
    if (key.isEmpty() || !maySave(key))
        return;
    // A save after ClearScreen finds the table closed and opens it. Otherwise it keeps the index
    // of the earlier search.
    if (!m_tblUpdHaku->Active())
        openSearchTable(index);
    TTable& table = *m_tblUpdHaku;
    // The loaded row is edited only under the key it was loaded by; anything else is a new row
    // whose key must still be free.
    const bool editing = m_recordLoaded && m_loadedRow.IsValid() && key == m_loadedKey;
    bool saved = false;
    try {
        if (editing)
            table.EditRow(m_loadedRow);
        else
            table.Append();
        writeRecord(table, !editing);
        saved = table.PostIfUnchanged();
    } catch (const EDatabaseError& e) {
        // The pending edit or insert is cancelled before the error is shown or rethrown. Only
        // WriteLost is answered here; every other error reaches the caller.
        table.Cancel();
        if (e.code() != EDatabaseError::WriteLost)
            throw;
        // The row as loaded is still stored: the screen keeps what was typed, and a second
        // Talleta writes it with the same compare-and-write.
        showMessageBox(connectionLostText(), QString(), QMessageBox::Warning, QMessageBox::Ok);
        return;
    } catch (...) {
        table.Cancel();
        throw;
    }
    // false from PostIfUnchanged means the stored row no longer matched or the new key was taken.
    // The typed values stay on screen.
    if (!saved) {
        table.Cancel();
        showChangedElsewhere();
        return;
    }
    // Only a successful save resets the screen.
    ClearScreen(true);
}

void TMdiCEditWindow::DBDelete(const QString& key, const QString& index)
{
    if (key.isEmpty() || !mayDelete(key))
        return;
    // An open table only switches its index before FindKey; a closed one is opened with that
    // index.
    if (!m_tblUpdHaku->Active())
        openSearchTable(index);
    else
        m_tblUpdHaku->SetIndexFieldNames(index);
    if (!m_tblUpdHaku->FindKey(keyValues(key)))
        return; // deleted elsewhere meanwhile: nothing to do, the screen stays
    m_tblUpdHaku->Delete();
    ClearScreen(true);
}

void TMdiCEditWindow::BBtnHakuClick()
{
    // A cancelled lookup leaves the screen untouched.
    if (!m_lookUpHaku->Execute())
        return;
    m_currentKey = m_lookUpHaku->Value();
    Haku(m_currentKey, KeyIndex());
}

void TMdiCEditWindow::talletaPressed()
{
    // The save runs only when the focused field accepts its text. The base version always does,
    // after running KoodiExit for a typed key.
    if (takeFocusedInput())
        BBtnTalletaClick();
}

void TMdiCEditWindow::uusiPressed()
{
    // Refused text is discarded first, so clearing or closing brings no message from the field
    // being left.
    revertFocusedInput();
    BBtnUusiClick();
}

void TMdiCEditWindow::exitPressed()
{
    revertFocusedInput();
    BBtnExitClick();
}

bool TMdiCEditWindow::takeFocusedInput()
{
    // A key typed but not yet left is looked up as leaving it would.
    if (focusWidget() == m_keyEdit && m_keyEdit->isEnabled() && !m_recordLoaded)
        KoodiExit();
    return true;
}

void TMdiCEditWindow::BBtnTalletaClick()
{
    m_currentKey = keyOfEdit();
    DBSave(m_currentKey, KeyIndex());
}

void TMdiCEditWindow::BBtnUusiClick()
{
    ClearScreen(true);
}

void TMdiCEditWindow::BBtnPoistaClick()
{
    askAndDelete();
}

bool TMdiCEditWindow::askAndDelete()
{
    if (!confirmDelete())
        return false;
    // The key is read from the key field, not from m_currentKey.
    m_currentKey = keyOfEdit();
    DBDelete(m_currentKey, KeyIndex());
    return true;
}

void TMdiCEditWindow::BBtnExitClick()
{
    closeChild();
}

void TMdiCEditWindow::KoodiExit()
{
    // m_inExit stops re-entry. Haku moves the focus and disables this field, which can deliver
    // another focus-out while the first one is still running.
    if (m_recordLoaded || m_inExit)
        return;
    m_inExit = true;
    // Resetting in a destructor clears the flag on every return, including when Haku throws.
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_inExit};
    // An empty key only disables Talleta; nothing is searched.
    if (m_keyEdit->text().isEmpty()) {
        m_bbtnTalleta->setEnabled(false);
        return;
    }
    m_bbtnTalleta->setEnabled(true);
    m_currentKey = keyOfEdit();
    Haku(m_currentKey, KeyIndex());
}

bool TMdiCEditWindow::eventFilter(QObject* watched, QEvent* event)
{
    // When focusLeftFor reports that the key field lost focus, KoodiExit runs under guarded. The
    // event is then passed on to TMdiChild's filter, not consumed.
    if (watched == m_keyEdit && focusLeftFor(event, m_keyEdit))
        guarded([this] { KoodiExit(); });
    return TMdiChild::eventFilter(watched, event);
}
