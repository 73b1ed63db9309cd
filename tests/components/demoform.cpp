// The demo window is test scaffolding: plain literals.

#include "demoform.h"

#include "components/dbkoodi.h"
#include "components/hinttext.h"
#include "components/lookup.h"
#include "components/qorlocalize.h"
#include "components/radiogroup.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

TDemoForm::TDemoForm(TDbEng* db, QWidget* parent) : QWidget(parent), m_db(db)
{
    setObjectName("DemoForm");
    setWindowTitle("Komponenttiesittely");

    QorLo = new TQorLocalize(this);
    QorLo->setObjectName("QorLo");

    auto* layout = new QVBoxLayout(this);
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName("MainMenu");
    layout->setMenuBar(MainMenu);
    mnuTiedosto = new QMenu("&Tiedosto", MainMenu);
    mnuTiedosto->setObjectName("mnuTiedosto");
    MainMenu->addMenu(mnuTiedosto);
    mnuSulje = new QAction("&Sulje", this);
    mnuSulje->setObjectName("mnuSulje");
    setHint(mnuSulje, "|Sulkee ikkunan.");
    mnuTiedosto->addAction(mnuSulje);
    connect(mnuSulje, &QAction::triggered, this, &QWidget::close);

    Sivut = new QTabWidget(this);
    Sivut->setObjectName("Sivut");
    setHint(Sivut, "|Asiakkaan tiedot.");
    layout->addWidget(Sivut);

    TabPerus = new QWidget;
    TabPerus->setObjectName("TabPerus");
    Sivut->addTab(TabPerus, "Perustiedot");
    TabPerus->setProperty("hint", "|Nimi ja ryhmä.");
    auto* form = new QFormLayout(TabPerus);

    LbNimi = new QLabel("Nimi", TabPerus);
    LbNimi->setObjectName("LbNimi");
    setHint(LbNimi, "|Asiakkaan nimi.");
    auto* nameRow = new QHBoxLayout;
    EdtNimi = new QLineEdit(TabPerus);
    EdtNimi->setObjectName("EdtNimi");
    EdtNimi->setMaxLength(35);
    setHint(EdtNimi, "|Kirjoita nimi tai hae asiakas.");
    BBtnHaku = new QPushButton("&Haku", TabPerus);
    BBtnHaku->setObjectName("BBtnHaku");
    setHint(BBtnHaku, "Hae|Hakee asiakkaan luettelosta.");
    TBtnTyhjenna = new QToolButton(TabPerus);
    TBtnTyhjenna->setObjectName("TBtnTyhjenna");
    TBtnTyhjenna->setText("Tyhjennä");
    connect(TBtnTyhjenna, &QToolButton::clicked, EdtNimi, &QLineEdit::clear);
    nameRow->addWidget(EdtNimi);
    nameRow->addWidget(BBtnHaku);
    nameRow->addWidget(TBtnTyhjenna);
    form->addRow(LbNimi, nameRow);
    connect(BBtnHaku, &QPushButton::clicked, this, &TDemoForm::BBtnHakuClick);

    LbTyhja = new QLabel(TabPerus); // no text: never looked up
    LbTyhja->setObjectName("LbTyhja");
    form->addRow(LbTyhja);

    CmbBoxRyhma = new QComboBox(TabPerus);
    CmbBoxRyhma->setObjectName("CmbBoxRyhma");
    form->addRow("Ryhmä", CmbBoxRyhma);

    ChkBoxMarkkinoi = new QCheckBox("Saa markkinoida", TabPerus);
    ChkBoxMarkkinoi->setObjectName("ChkBoxMarkkinoi");
    form->addRow(ChkBoxMarkkinoi);

    RGTapa = new TRadioGroup(TabPerus);
    RGTapa->setObjectName("RGTapa");
    RGTapa->SetCaption("Yhteystapa");
    RGTapa->SetItems({"Puhelin", "Sähköposti", "Käynti"});
    RGTapa->SetItemIndex(0);
    form->addRow(RGTapa);

    TabMuut = new QWidget;
    TabMuut->setObjectName("TabMuut");
    Sivut->addTab(TabMuut, "Muut");
    auto* other = new QVBoxLayout(TabMuut);
    LbMuut = new QLabel("Muut tiedot", TabMuut);
    LbMuut->setObjectName("LbMuut");
    other->addWidget(LbMuut);

    DBKodAsiRy = new TDBKoodisto(this);
    DBKodAsiRy->setObjectName("DBKodAsiRy");
    DBKodAsiRy->SetDatabase(db);
    DBKodAsiRy->SetTableName("ASIRYHMA");
    DBKodAsiRy->SetIndexFieldNames("Koodi");

    LookUpHaku = new TLookUpDlg(this);
    LookUpHaku->setObjectName("LookUpHaku");
    LookUpHaku->SetDatabase(db);
    LookUpHaku->SetTableName("ASIAKAS");
    LookUpHaku->SetLookupDisplay("AsNo;AsNimi;KatuOsoite1");
    LookUpHaku->SetHeaders({"Numero", "Nimi", "Osoite"});
    LookUpHaku->SetLookupField("AsNo");
    LookUpHaku->SetRGNameList({"N&umero", "&Nimi"});
    LookUpHaku->SetIndexList({"AsNo", "AsNimi"});
    LookUpHaku->SetKeyIndex(1);
    LookUpHaku->SetRetFldList({"AsNo", "AsNimi"});
    LookUpHaku->SetFormCaption("Asiakkaan haku");
    LookUpHaku->SetFormWidth(650);
}

void TDemoForm::FormCreate(const QString& language)
{
    QorLo->Setup(m_db, language);
    QorLo->TranslateForm();
    DBKodAsiRy->Execute();
    CmbBoxRyhma->clear();
    CmbBoxRyhma->addItems(DBKodAsiRy->RetVal1List());
    if (CmbBoxRyhma->count() > 0)
        CmbBoxRyhma->setCurrentIndex(0);
}

void TDemoForm::BBtnHakuClick()
{
    if (LookUpHaku->Execute() && LookUpHaku->RetValList().size() > 1)
        EdtNimi->setText(LookUpHaku->RetValList().at(1));
}
