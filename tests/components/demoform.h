#pragma once

#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTabWidget;
class QToolButton;
class TDBKoodisto;
class TDbEng;
class TLookUpDlg;
class TQorLocalize;
class TRadioGroup;

// A small window that uses the three shared components the way the record windows do: it
// translates itself with QorLo, fills a drop-down list through TDBKoodisto (ASIRYHMA) and
// picks a customer with TLookUpDlg. Used by the tests and the screenshot demo.
class TDemoForm : public QWidget
{
    Q_OBJECT

public:
    // Builds the window (Finnish texts, hints) without touching the database.
    explicit TDemoForm(TDbEng* db, QWidget* parent = nullptr);

    // What a window's creation handler does: language, TranslateForm, code list.
    void FormCreate(const QString& language);
    // Picks a customer into EdtNimi.
    void BBtnHakuClick();

    TQorLocalize* QorLo = nullptr;
    TDBKoodisto* DBKodAsiRy = nullptr;
    TLookUpDlg* LookUpHaku = nullptr;
    QMenuBar* MainMenu = nullptr;
    QMenu* mnuTiedosto = nullptr;
    QAction* mnuSulje = nullptr;
    QLabel* LbNimi = nullptr;
    QLabel* LbTyhja = nullptr;
    QLineEdit* EdtNimi = nullptr;
    QPushButton* BBtnHaku = nullptr;
    QToolButton* TBtnTyhjenna = nullptr;
    QCheckBox* ChkBoxMarkkinoi = nullptr;
    TRadioGroup* RGTapa = nullptr;
    QComboBox* CmbBoxRyhma = nullptr;
    QTabWidget* Sivut = nullptr;
    QWidget* TabPerus = nullptr;
    QWidget* TabMuut = nullptr;
    QLabel* LbMuut = nullptr;

private:
    TDbEng* m_db;
};
