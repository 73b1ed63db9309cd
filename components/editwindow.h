#pragma once

#include "components/mdichild.h"
#include "db/rowimage.h"

#include <QString>
#include <QVariantList>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TLookUpDlg;
class TQorLocalize;
class TTable;

// The record window pattern shared by the code table editors, the user window and the customer
// window: the button bar (SpeedPanel: BBtnHaku, BBtnTalleta, BBtnUusi, BBtnPoista, BBtnExit),
// the designed form with the edit fields, the status panels (StatusLine, PanInfo), the
// search table TblUpdHaku, the lookup dialog LookUpHaku and the translation component QorLo.
//
// A member window builds its designed form, hands it to setupEditWindow(), configures
// LookUpHaku and calls FormCreate(). It fills in the few things that differ (which fields are
// cleared, shown and written, the delete question); the flow is here:
//
//   ClearScreen   empty screen, Talleta and Poista disabled, Haku the default button
//   leaving the key field (KoodiExit, only while no record is loaded) runs Haku
//   Haku          found: record shown and loaded, key locked, Talleta default;
//                 not found: a new key, Talleta enabled and default
//   DBSave        one compare-and-write: the row must still be stored as it was loaded (a row
//                 deleted meanwhile is inserted again); a new key must still be free.
//                 Otherwise "Gen.C01" in an information box and the screen stays. A
//                 connection that broke under the write is made again and the row read: when
//                 the write did not land, connectionLostText() and the screen stays.
//   DBDelete      deletes the row when it is still there, then resets
//
// Return or Enter presses the current default button (TMdiChild). Database errors are not
// caught here: handlers run through the general error report, the window stays open.
class TMdiCEditWindow : public TMdiChild
{
    Q_OBJECT

public:
    explicit TMdiCEditWindow(AppContext& context, QWidget* parent = nullptr);
    ~TMdiCEditWindow() override;

    // Published operations.
    void ClearScreen(bool focus);
    void Haku(const QString& key, const QString& index);
    // A window whose record spans several tables writes it its own way.
    virtual void DBSave(const QString& key, const QString& index);
    virtual void DBDelete(const QString& key, const QString& index);

    // Handlers.
    virtual void BBtnHakuClick();
    virtual void BBtnTalletaClick();
    virtual void BBtnUusiClick();
    virtual void BBtnPoistaClick();
    void BBtnExitClick();
    // Leaving the key field: loads as Haku would, unless a record is loaded already.
    virtual void KoodiExit();

    QString CurrentKey() const { return m_currentKey; }
    bool RecordLoaded() const { return m_recordLoaded; }

    // The index searches, saves and deletes go by: the first order of LookUpHaku.
    virtual QString KeyIndex() const;

    QFrame* SpeedPanel() const { return m_speedPanel; }
    QPushButton* BBtnHaku() const { return m_bbtnHaku; }
    QPushButton* BBtnTalleta() const { return m_bbtnTalleta; }
    QPushButton* BBtnUusi() const { return m_bbtnUusi; }
    QPushButton* BBtnPoista() const { return m_bbtnPoista; }
    QPushButton* BBtnExit() const { return m_bbtnExit; }
    QLabel* StatusLine() const { return m_statusLine; }
    QLabel* PanInfo() const { return m_panInfo; }
    QLineEdit* keyEdit() const { return m_keyEdit; }
    TTable* TblUpdHaku() const { return m_tblUpdHaku; }
    TLookUpDlg* LookUpHaku() const { return m_lookUpHaku; }
    TQorLocalize* QorLo() const { return m_qorLo; }

    // The Finnish default of message "Gen.C01".
    static QString changedElsewhereText();
    // A save whose connection broke before its answer, and which read again did not land.
    static QString connectionLostText();

protected:
    // Puts the designed form (made by a .ui's setupUi) between the button bar and the status
    // panels. The window takes the form's objectName and caption (the translation keys and
    // the designed caption); the form becomes the edit panel. `keyEdit` is the key field,
    // `loadedFocus` the field that gets the focus when a record is loaded. The window's client
    // size is fixed at `clientSize`.
    void setupEditWindow(QWidget* form, QLineEdit* keyEdit, QWidget* loadedFocus,
                         const QString& tableName, const QSize& clientSize);

    // LookUpHaku over one key field and its description, in the key's order, with typed
    // search: the set-up the code tables and the user window share.
    void setupKeyLookup(const QString& keyField, const QString& textField, const QString& caption);

    // Translates the window and resets the screen; member windows add their own steps after.
    virtual void FormCreate();
    // Closes the window's tables.
    virtual void FormClose();

    // What differs between the member windows.
    // The key of the edit (customer numbers are padded).
    virtual QString keyOfEdit() const;
    // The values FindKey looks up for `key` (several for a composite key).
    virtual QVariantList keyValues(const QString& key) const;
    // Empty the member's own fields (the key field is handled here).
    virtual void clearFields() = 0;
    // Show the found row of TblUpdHaku.
    virtual void showRecord(TTable& table) = 0;
    // Write the screen into the row being inserted or edited.
    virtual void writeRecord(TTable& table, bool inserting) = 0;
    // After a search (found or not) and after the screen state of the search is set.
    virtual void afterHaku(bool found) { Q_UNUSED(found) }
    // Last word before a save or a delete of `key` (rights, input checks). False: nothing is
    // written; the window has told the user why, when there is something to tell.
    virtual bool maySave(const QString& key)
    {
        Q_UNUSED(key)
        return true;
    }
    virtual bool mayDelete(const QString& key)
    {
        Q_UNUSED(key)
        return true;
    }
    void setCurrentKey(const QString& key) { m_currentKey = key; }
    // Asks whether to delete the shown record (ConfirmMessage); true on OK.
    virtual bool confirmDelete() = 0;
    // Before "Talleta" acts, however it was pressed: takes what the focused field holds as
    // leaving it would (its text, its exit handler), so a save stores what the screen shows.
    // False: the field refused its text, told the user and keeps the focus; nothing is saved.
    virtual bool takeFocusedInput();
    // Before "Uusi" or "Sulje" act: a field holding refused text shows its last good value
    // again, so leaving it brings no message.
    virtual void revertFocusedInput() {}

    // Poista: the question, and on OK DBDelete of the key field. True when the user said OK.
    bool askAndDelete();
    // The information box of a refused save.
    void showChangedElsewhere();
    // The row of the loaded record as it was read (invalid when none is loaded).
    const TRowImage& loadedRow() const { return m_loadedRow; }
    // A text cut for ConfirmMessage, which shows at most 255 characters.
    static QString questionText(const QString& text);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void openSearchTable(const QString& index);
    void talletaPressed();
    void uusiPressed();
    void exitPressed();

    QFrame* m_speedPanel = nullptr;
    QPushButton* m_bbtnHaku = nullptr;
    QPushButton* m_bbtnTalleta = nullptr;
    QPushButton* m_bbtnUusi = nullptr;
    QPushButton* m_bbtnPoista = nullptr;
    QPushButton* m_bbtnExit = nullptr;
    QFrame* m_bottomPanel = nullptr;
    QLabel* m_statusLine = nullptr;
    QLabel* m_panInfo = nullptr;
    QLineEdit* m_keyEdit = nullptr;
    QWidget* m_loadedFocus = nullptr;
    TTable* m_tblUpdHaku = nullptr;
    TLookUpDlg* m_lookUpHaku = nullptr;
    TQorLocalize* m_qorLo = nullptr;

    QString m_currentKey;
    bool m_recordLoaded = false;
    TRowImage m_loadedRow;
    QString m_loadedKey;
    bool m_inExit = false;
    bool m_closed = false;
};
