#pragma once

#include "components/mdichild.h"
#include "params/paramvalues.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class TBrkApart;
class TQorLocalize;
class TRadioGroup;
class TTable;

namespace Ui {
class MdiCUpdParam;
}

// The parameter editor: the family's shared run parameters (table PARAM) and the machine's
// settings in "Rimelko.ini", on four pages of the notebook OvcNotebook:
//   0 "Yleiset"          customer number counter, serial port, sound, print files, season card
//   1 "Seuranta"         monitoring window and card follow-up
//   2 "Kortinmäärittely" fingerprint switch and the three card-definition push buttons
//   3 "Varauskirja"      reservation book, ticket printer, cash customer
// ClearScreen loads every value once, when the window is created; one press of "&Talleta"
// reads the screen into one paramvalues::ParamValues, checks it, writes the PARAM rows in one
// transaction, then the values of "Rimelko.ini", and closes the window.
//
// Other workstations and other windows: each shared value (the counter AsiNo, the five
// reservation and card numbers, KaynPv, Finger, the card buttons with their texts, the cash card)
// is written by one compare-and-write statement against the row this window loaded, so a value
// changed elsewhere in between is refused with "Tietuetta päivitetty muualta!" and the other
// values are still saved. Finger, the card buttons and the cash card are written only when
// changed here, so an untouched one never goes over a change made elsewhere. A database error rolls
// back every PARAM row, writes nothing to the file and reaches the general error report; the window
// stays open with what it loaded, so the save can be pressed again.
class TMdiCUpdParam : public TMdiChild
{
    Q_OBJECT

public:
    explicit TMdiCUpdParam(AppContext& context, QWidget* parent = nullptr);
    ~TMdiCUpdParam() override;

    void ClearScreen();
    void BBtnTalletaClick();
    void BBtnAaniHakClick();
    void BBtnExitClick();
    // Writes "Yes" or "No" under `section`/`key` of "Rimelko.ini".
    void SaveToIni(bool yes, const QString& section, const QString& key);

    // What the folder chooser is asked; the answer is the chosen folder, empty when cancelled.
    struct FolderRequest
    {
        QString caption;
        QString text;
        QString startFolder; // the directory to preselect, empty when there is none
    };
    // Test hook: answers the folder chooser instead of a person.
    std::function<QString(const FolderRequest&)> onChooseFolder;

    // The colour values the highlight-colour box offers, in Windows form (red in the lowest
    // byte).
    static QList<int> standardColors();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The controls of one card-definition push button group.
    struct CardButton
    {
        TRadioGroup* group = nullptr;
        QLineEdit* text = nullptr;
        QLineEdit* help = nullptr;
        QLineEdit* value = nullptr;
        QCheckBox* moveStart = nullptr;
        QCheckBox* resetVisits = nullptr;
    };

    void FormCreate();
    void FormClose();
    void setupControls();
    void connectHandlers();
    void showInfo(const QString& key, const QString& defaultText);
    bool readIni(const char* section, const char* key, QString* value) const;
    void selectColor(int color);
    int chosenColor() const;
    paramvalues::ParamValues::CardButton shownCardButton(int i) const;
    paramvalues::ParamValues readScreen() const;
    QString chooseFolder(const FolderRequest& request);

    std::unique_ptr<Ui::MdiCUpdParam> ui;
    TQorLocalize* m_qorLo = nullptr;
    TTable* m_tblUpd = nullptr;
    TBrkApart* m_brkApart = nullptr;
    bool m_closed = false;

    // The edits of the five reservation and card numbers and the card button groups, in the
    // order of paramvalues::numberDefs() and cardButtonDefs().
    std::array<QLineEdit*, paramvalues::NumberCount> m_numbers{};
    std::array<CardButton, paramvalues::CardButtonCount> m_cardButtons;

    // As loaded, for the checks at saving.
    paramvalues::ParamsAsLoaded m_loaded;
};
