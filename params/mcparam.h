#pragma once

#include "components/mdichild.h"
#include "db/paramupdate.h"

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
// writes every value and closes the window.
//
// Other workstations: each shared number (the counter AsiNo, the five reservation and card
// numbers, KaynPv, the card buttons) is written by one compare-and-write statement against the
// value loaded, so a value changed elsewhere in between is refused with "Tietuetta päivitetty
// muualta!" and the other values are still saved. A database error ends the save where it is
// and reaches the general error report; the window stays open.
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
    // One of the five reservation and card numbers.
    struct NumberParam
    {
        QString key;
        QLineEdit* edit = nullptr;
        QString missingText;        // shown when the key has no row
        QString descriptionKey;     // text of a row the save creates
        QString descriptionText;    // its Finnish default
        bool skipNotNumber = false; // a value that is not a number is not saved (else 0)
        ParamAsLoaded loaded;
    };
    // One card-definition push button group.
    struct CardButton
    {
        QString key;
        int defaultAction = 1;
        QString defaultText;
        QString helpKey;
        QString helpDefault;
        QString defaultValue;
        TRadioGroup* group = nullptr;
        QLineEdit* text = nullptr;
        QLineEdit* help = nullptr;
        QLineEdit* value = nullptr;
        QCheckBox* moveStart = nullptr;
        QCheckBox* resetVisits = nullptr;
        ParamAsLoaded loaded;
    };

    void FormCreate();
    void FormClose();
    void setupControls();
    void connectHandlers();
    void showInfo(const QString& key, const QString& defaultText);
    void showChanged();
    bool readIni(const char* section, const char* key, QString* value) const;
    void writeIni(const char* section, const char* key, const QString& value);
    void selectColor(int color);
    int chosenColor() const;
    QString chooseFolder(const FolderRequest& request);

    std::unique_ptr<Ui::MdiCUpdParam> ui;
    TQorLocalize* m_qorLo = nullptr;
    TTable* m_tblUpd = nullptr;
    TBrkApart* m_brkApart = nullptr;
    bool m_closed = false;

    // As loaded, for the checks at saving.
    ParamAsLoaded m_asiNo;
    std::array<NumberParam, 5> m_numbers;
    int m_color01 = 255;
    ParamAsLoaded m_kaynPv;
    std::array<CardButton, 3> m_cardButtons;
};
