/*
 * The customer window. It edits one ASIAKAS customer through CustomerStore, shows its
 * classification as a checkable tree, and hosts the contact person, billing memo, contact log and
 * visits pages through the CustomerPageHost interface. showRecord and afterHaku fill the screen
 * for a found customer: they set the fields, tick the stored classes, open the pages' grids and
 * record in m_loadedKey the number the customer was found by. A save builds a CustomerRecord from
 * the screen and passes the loaded row image, so a change made elsewhere is refused. Before the
 * screen is replaced, mayClearPages asks about any unsaved page entries. Administrators can also
 * export and erase a customer's whole data.
 */
#include "customers/mcupdasi.h"
#include "ui_mcupdasi.h"

#include "app/msgwin.h"
#include "components/appmessagebox.h"
#include "components/dbkoodi.h"
#include "components/errorreport.h"
#include "components/lookup.h"
#include "components/qorlocalize.h"
#include "components/wdef.h"
#include "config/appcontext.h"
#include "customers/consent.h"
#include "customers/contactlogpage.h"
#include "customers/customersearchview.h"
#include "customers/memopage.h"
#include "customers/personpage.h"
#include "customers/visitspage.h"
#include "db/dbengine.h"
#include "db/dberror.h"
#include "db/table.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPainter>
#include <QStyledItemDelegate>

using namespace Qt::StringLiterals;

namespace {

// Data roles on the content nodes of the classification tree. buildTree sets them; LoadAsLuokka
// and checkedClasses match on the two codes, while the delegate and classItemChanged read the
// one-choice flag. Starting at Qt::UserRole keeps them clear of Qt's own roles.
enum ItemRole
{
    ClassRole = Qt::UserRole, // class code of a content node
    ContentRole,              // content code of a content node
    RadioRole,                // the node is one of a one-choice class
};

// The ASIAKAS index used to find a customer and to save one.
const QString kKeyIndex = u"AsNo"_s;

// Content nodes of a one-choice class draw a radio mark in place of the check box.
class ClassItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The normal item is drawn first. For a node of a one-choice class, the check indicator's area
    // is then painted over and a radio mark is drawn there, on or off by the node's check state.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        if (!index.data(RadioRole).toBool())
            return;
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect box =
            style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
        // Filling with the item's own background, or else the palette's base colour, hides the
        // check box drawn just before.
        painter->fillRect(box, opt.backgroundBrush.style() != Qt::NoBrush
                                   ? opt.backgroundBrush
                                   : opt.palette.brush(QPalette::Base));
        QStyleOptionButton radio;
        radio.rect = box;
        radio.state = QStyle::State_Enabled |
                      (opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &radio, painter, widget);
    }
};

} // namespace

// FormCreate comes last, after the lookups, the group list and the pages exist, because it fills
// the group combo from m_ryhmat and builds the tree.
TMdiCUpdAsi::TMdiCUpdAsi(AppContext& context, QWidget* parent)
    : TMdiCEditWindow(context, parent), ui(std::make_unique<Ui::MdiCUpdAsi>()),
      m_store(*context.db), m_pages(*context.db)
{
    auto* form = new QWidget;
    ui->setupUi(form);
    setupEditWindow(form, ui->EdtAsNo, ui->EdtAsNimi, u"ASIAKAS"_s, QSize(768, 518));
    setWindowStateSection(u"TMdiCUpdAsi"_s);

    configureCustomerLookup(LookUpHaku());
    m_lookUpYritys = new TLookUpDlg(this);
    m_lookUpYritys->setObjectName(u"LookUpYritys"_s);
    m_lookUpYritys->SetDatabase(context.db);
    m_lookUpYritys->SetTableName(u"ASIAKAS"_s);
    m_lookUpYritys->SetRGCaption(u"Valinta"_s);
    // The company lookup shares the customer search setup with the window's own customer lookup
    // and differs only in its caption and database settings.
    configureCustomerLookup(m_lookUpYritys);

    m_lookUpPosti = new TLookUpDlg(this);
    m_lookUpPosti->setObjectName(u"LookUpPosti"_s);
    m_lookUpPosti->SetDatabase(context.db);
    m_lookUpPosti->SetTableName(u"POSTINRO"_s);
    m_lookUpPosti->SetRGCaption(u"Valinta"_s);
    m_lookUpPosti->SetLookupDisplay(u"PostiNo;PostiToimiPaikka"_s);
    m_lookUpPosti->SetHeaders({u"Numero"_s, u"Nimi"_s});
    m_lookUpPosti->SetLookupField(u"PostiNo"_s);
    m_lookUpPosti->SetRGNameList({u"N&umero"_s, u"&Toimipaikka"_s});
    m_lookUpPosti->SetIndexList({u"PostiNo"_s, u"PostiToimiPaikka"_s});
    m_lookUpPosti->SetKeyIndex(1);
    m_lookUpPosti->SetRetFldList({u"PostiNo"_s, u"PostiToimiPaikka"_s});
    m_lookUpPosti->SetFormCaption(u"Postinumeron valinta"_s);
    m_lookUpPosti->SetEnableHaku(true);

    m_ryhmat = new TDBKoodisto(this);
    m_ryhmat->setObjectName(u"DBKoodisto"_s);
    m_ryhmat->SetDatabase(context.db);
    m_ryhmat->SetTableName(u"ASIRYHMA"_s);
    m_ryhmat->SetIndexFieldNames(u"Koodi"_s);

    ui->OvcNEdtSaldo->setRange(-10000, 100000);
    // The same -1 to 101 range that OvcNEdtAsOsuusError names in its message.
    ui->OvcNEdtAsOsuus->setRange(-1, 101);
    ui->OvcOutlineLuokka->setItemDelegate(new ClassItemDelegate(ui->OvcOutlineLuokka));

    connect(ui->BBtnUusiAsNo, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnUusiAsNoClick));
    connect(ui->BBtnPosti, &QPushButton::clicked, this, guard(this, &TMdiCUpdAsi::BBtnPostiClick));
    connect(ui->BBtnYritys, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnYritysClick));
    // Only a user click counts (clicked, not toggled), so setChecked in showRecord and clearFields
    // leaves the box untouched; DBSave passes the flag on as boxUntouched.
    connect(ui->ChkBoxMarkkinoida, &QCheckBox::clicked, this, [this] { m_markTouched = true; });
    connect(ui->OvcNEdtAsOsuus, &TNumEdit::rangeError, this,
            guard(this, &TMdiCUpdAsi::OvcNEdtAsOsuusError));
    // itemChanged also fires for check states set in code; classItemChanged guards against its own
    // changes with m_checking.
    connect(ui->OvcOutlineLuokka, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int) { classItemChanged(item); });
    // A customer's whole data leaves or goes only by an administrator's hand.
    ui->BBtnVieTiedot->setVisible(context.login.admin);
    ui->BBtnPoistaTiedot->setVisible(context.login.admin);
    connect(ui->BBtnVieTiedot, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnVieTiedotClick));
    connect(ui->BBtnPoistaTiedot, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnPoistaTiedotClick));
    // Lets eventFilter run the post code and company number exits when focus leaves these edits.
    ui->EdtPostiNo->installEventFilter(this);
    ui->EdtAsLasNo->installEventFilter(this);
    setupPages();

    FormCreate();
}

// QWidget's destructor moves the focus out of the pages' fields after this part of the window
// is gone: the exit checks must not call back into it then.
TMdiCUpdAsi::~TMdiCUpdAsi()
{
    personPage()->detach();
}

QLineEdit* TMdiCUpdAsi::EdtAsNo() const
{
    return ui->EdtAsNo;
}

QLineEdit* TMdiCUpdAsi::EdtAsNimi() const
{
    return ui->EdtAsNimi;
}

QPushButton* TMdiCUpdAsi::BBtnVieTiedot() const
{
    return ui->BBtnVieTiedot;
}

QPushButton* TMdiCUpdAsi::BBtnPoistaTiedot() const
{
    return ui->BBtnPoistaTiedot;
}

QPushButton* TMdiCUpdAsi::BBtnUusiAsNo() const
{
    return ui->BBtnUusiAsNo;
}

QTabWidget* TMdiCUpdAsi::OvcNotebook() const
{
    return ui->OvcNotebook;
}

QTreeWidget* TMdiCUpdAsi::OvcOutlineLuokka() const
{
    return ui->OvcOutlineLuokka;
}

ContactPersonsPage* TMdiCUpdAsi::personPage() const
{
    return ui->Yhteyshenkilot;
}

BillingMemoPage* TMdiCUpdAsi::memoPage() const
{
    return ui->Laskutusmuistio;
}

ContactLogPage* TMdiCUpdAsi::contactLogPage() const
{
    return ui->Yhteys;
}

VisitsPage* TMdiCUpdAsi::visitsPage() const
{
    return ui->Kaynnit;
}

// The contact person lookup is limited by customer number; pickContactPerson sets the range value
// to the current customer before each use.
void TMdiCUpdAsi::setupPages()
{
    m_lookUpYhteysHenkilo = new TLookUpDlg(this);
    m_lookUpYhteysHenkilo->setObjectName(u"LookUpYhteysHenkilo"_s);
    m_lookUpYhteysHenkilo->SetDatabase(context().db);
    m_lookUpYhteysHenkilo->SetTableName(u"ASIYHTHE"_s);
    m_lookUpYhteysHenkilo->SetLookupDisplay(u"No;Nimi;Osasto"_s);
    m_lookUpYhteysHenkilo->SetHeaders({u"Asiakasnumero"_s, u"Yhteyshenkilö"_s, u"Osasto"_s});
    m_lookUpYhteysHenkilo->SetLookupField(u"No"_s);
    m_lookUpYhteysHenkilo->SetIndexList({u"No;YHNo"_s});
    m_lookUpYhteysHenkilo->SetKeyIndex(1);
    m_lookUpYhteysHenkilo->SetRetFldList({u"No"_s, u"YHNo"_s, u"Nimi"_s});
    m_lookUpYhteysHenkilo->SetFormCaption(u"Yhteyshenkilön haku"_s);
    m_lookUpYhteysHenkilo->SetFormWidth(600);
    m_lookUpYhteysHenkilo->SetEnableHaku(false);
    m_lookUpYhteysHenkilo->SetKeyRangeFldList({u"No"_s});

    CustomerPageHost& host = *this;
    // All four pages get this window as their host for the customer's number, name, phones, texts
    // and post office lookups.
    personPage()->attach(host);
    memoPage()->attach(host);
    contactLogPage()->attach(host);
    visitsPage()->attach(host);
    connect(ui->OvcNotebook, &QTabWidget::currentChanged, this,
            guard(this, &TMdiCUpdAsi::OvcNotebookPageChanged));
}

void TMdiCUpdAsi::OvcNotebookPageChanged(int index)
{
    // The visits page loads only when its tab is shown, not with the customer.
    if (ui->OvcNotebook->widget(index) == visitsPage())
        visitsPage()->LoadKaynnit();
}

QString TMdiCUpdAsi::customerNumberText() const
{
    return ui->EdtAsNo->text();
}

QString TMdiCUpdAsi::customerNameText() const
{
    return ui->EdtAsNimi->text();
}

QString TMdiCUpdAsi::customerPhoneText() const
{
    return ui->EdtPuhNo->text();
}

QString TMdiCUpdAsi::customerMobileText() const
{
    return ui->EdtMatkaPuh->text();
}

QString TMdiCUpdAsi::pageText(const QString& key, const QString& finnish) const
{
    return QorLo()->GetText(key, finnish);
}

QString TMdiCUpdAsi::postOfficeOf(const QString& code) const
{
    QString office;
    // An unknown code gives an empty office, since postOffice empties it.
    m_store.postOffice(code, &office);
    return office;
}

bool TMdiCUpdAsi::pickContactPerson(int* personNo, QString* name)
{
    // Limits the lookup to the current customer's contact persons.
    m_lookUpYhteysHenkilo->SetKeyRangeValList({pagesCustomer()});
    if (!m_lookUpYhteysHenkilo->Execute())
        return false;
    const QStringList values = m_lookUpYhteysHenkilo->RetValList();
    bool ok = false;
    // The returned person number is read without spaces; text that is not a number gives 0. A
    // cancelled lookup returns false and leaves both outputs unchanged.
    const int n = DelSpaces(values.value(1)).toInt(&ok);
    *personNo = ok ? n : 0;
    *name = values.value(2);
    return true;
}

void TMdiCUpdAsi::configureCustomerLookup(TLookUpDlg* dlg)
{
    dlg->SetLookupDisplay(u"AsNo;AsNimi;KatuOsoite1"_s);
    dlg->SetHeaders({u"Numero"_s, u"Nimi"_s, u"Osoite"_s});
    dlg->SetLookupField(u"AsNo"_s);
    dlg->SetRGNameList({u"N&umero"_s, u"&Nimi"_s});
    dlg->SetIndexList({kKeyIndex, u"AsNimi"_s});
    dlg->SetKeyIndex(1);
    dlg->SetRetFldList({u"AsNo"_s, u"AsNimi"_s});
    dlg->SetFormCaption(u"Asiakkaan haku"_s);
    dlg->SetFormWidth(650);
    dlg->SetEnableHaku(true);
    // The search mode runs the full customer search on the lookup dialog's own database.
    dlg->SetSearchMode(u"&Kaikki tiedot"_s, [dlg](TFHaku* f) {
        return TCustomerSearchView::lookupMode(f, dlg->Database());
    });
}

void TMdiCUpdAsi::FormCreate()
{
    // The lists first: the reset of the base selects the default group.
    m_ryhmat->Execute();
    // The combo lists the codes in m_ryhmat's order, so a combo index is also an index for AsiKod
    // and idxAsiKod.
    ui->CBoxAsRyhma->addItems(m_ryhmat->RetVal1List());
    buildTree();
    TMdiCEditWindow::FormCreate();
}

void TMdiCUpdAsi::FormClose()
{
    TMdiCEditWindow::FormClose();
}

// With no classes defined, the tree and its label are hidden and the window is narrowed.
// m_treeShown then makes LoadAsLuokka and UnCheckAsLuokka do nothing, and makes DBSave leave
// ASLUOKKA alone.
void TMdiCUpdAsi::buildTree()
{
    const QList<ClassDef> classes = m_store.classTree();
    QTreeWidget* tree = ui->OvcOutlineLuokka;
    if (classes.isEmpty()) {
        m_treeShown = false;
        tree->hide();
        ui->LabelLuokitus->hide();
        setFixedSize(NarrowWidth, height());
        return;
    }
    m_treeShown = true;
    tree->setUpdatesEnabled(false);
    // No itemChanged reaches classItemChanged while the nodes are made.
    const QSignalBlocker block(tree);
    for (const ClassDef& c : classes) {
        auto* classNode = new QTreeWidgetItem(tree, {c.selite});
        // Class nodes are headings only: enabled but neither checkable nor selectable.
        classNode->setFlags(Qt::ItemIsEnabled);
        for (const ClassDef::Content& content : c.contents) {
            auto* node = new QTreeWidgetItem(classNode, {content.selite});
            node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            node->setCheckState(0, Qt::Unchecked);
            node->setData(0, ClassRole, c.koodi);
            node->setData(0, ContentRole, content.koodi);
            // A class without multiple choice draws its contents as radio marks.
            node->setData(0, RadioRole, !c.monivalinta);
        }
    }
    tree->setUpdatesEnabled(true);
    if (context().settings.customerExpandAll)
        tree->expandAll();
}

// Acts only when a one-choice node becomes checked. Example: with A ticked, ticking C unchecks A
// and B; each of those changes fires itemChanged again, and m_checking makes those calls return at
// once.
void TMdiCUpdAsi::classItemChanged(QTreeWidgetItem* item)
{
    if (m_checking || !item->data(0, RadioRole).toBool() || item->checkState(0) != Qt::Checked)
        return;
    // One choice: the other contents of the class go off.
    m_checking = true;
    QTreeWidgetItem* parent = item->parent();
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        if (parent->child(i) != item)
            parent->child(i)->setCheckState(0, Qt::Unchecked);
    }
    m_checking = false;
}

void TMdiCUpdAsi::LoadAsLuokka()
{
    if (!m_treeShown)
        return;
    // Ticks made before the load belong to no stored customer.
    UnCheckAsLuokka();
    // Rows are read under the padded form of the number shown in the edit. A stored row whose
    // codes are not in the tree ticks nothing.
    const QList<CustomerClass> stored = m_store.loadClasses(PadAsNo(ui->EdtAsNo->text()));
    QTreeWidget* tree = ui->OvcOutlineLuokka;
    // In row order, so for a one-choice class the last stored content wins.
    for (const CustomerClass& c : stored) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* classNode = tree->topLevelItem(i);
            for (int j = 0; j < classNode->childCount(); ++j) {
                QTreeWidgetItem* node = classNode->child(j);
                if (node->data(0, ClassRole).toString() == c.luokka01 &&
                    node->data(0, ContentRole).toString() == c.luokka02)
                    node->setCheckState(0, Qt::Checked);
            }
        }
    }
}

void TMdiCUpdAsi::UnCheckAsLuokka()
{
    if (!m_treeShown)
        return;
    QTreeWidget* tree = ui->OvcOutlineLuokka;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* classNode = tree->topLevelItem(i);
        for (int j = 0; j < classNode->childCount(); ++j)
            classNode->child(j)->setCheckState(0, Qt::Unchecked);
    }
}

// In tree order; save replaces the customer's stored rows with this list.
QList<CustomerClass> TMdiCUpdAsi::checkedClasses() const
{
    QList<CustomerClass> checked;
    const QTreeWidget* tree = ui->OvcOutlineLuokka;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* classNode = tree->topLevelItem(i);
        for (int j = 0; j < classNode->childCount(); ++j) {
            const QTreeWidgetItem* node = classNode->child(j);
            if (node->checkState(0) == Qt::Checked)
                checked.append(
                    {node->data(0, ClassRole).toString(), node->data(0, ContentRole).toString()});
        }
    }
    return checked;
}

int TMdiCUpdAsi::idxAsiKod(const QString& code) const
{
    const int i = m_ryhmat->IndexOfCode(code);
    // An unknown group code falls back to the group index from the settings.
    return i >= 0 ? i : context().settings.customerGroup;
}

QString TMdiCUpdAsi::AsiKod(int index) const
{
    return m_ryhmat->CodeAt(index);
}

QString TMdiCUpdAsi::keyOfEdit() const
{
    return PadAsNo(ui->EdtAsNo->text().trimmed());
}

// The text is written back only when trimming changed it, so an untouched edit keeps its undo
// history and cursor.
QString TMdiCUpdAsi::trimmedNumber(QLineEdit* edit)
{
    const QString typed = edit->text();
    QString number = typed.trimmed();
    if (number != typed)
        edit->setText(number);
    return number;
}

void TMdiCUpdAsi::setPagesEnabled(bool on)
{
    ui->BBtnVieTiedot->setEnabled(on);
    ui->BBtnPoistaTiedot->setEnabled(on);
    // Always returns to the first tab, which stays enabled; the other tabs follow `on`.
    ui->OvcNotebook->setCurrentIndex(0);
    for (int i = 1; i < ui->OvcNotebook->count(); ++i)
        ui->OvcNotebook->setTabEnabled(i, on);
}

void TMdiCUpdAsi::clearFields()
{
    // Cleared first, so a settings index outside the list leaves no group chosen.
    ui->CBoxAsRyhma->setCurrentIndex(-1);
    const int group = context().settings.customerGroup;
    if (group >= 0 && group < ui->CBoxAsRyhma->count())
        ui->CBoxAsRyhma->setCurrentIndex(group);
    for (QLineEdit* e : {ui->EdtAsNimi, ui->EdtKatuOsoite1, ui->EdtKatuOsoite2, ui->EdtPostiNo,
                         ui->EdtPostiToimiPaikka, ui->EdtPuhNo, ui->EdtMatkaPuh,
                         ui->EdtYhteysHenkilo, ui->EdtAsLasNo, ui->EdtYritysNimi, ui->EdtEmail1,
                         ui->EdtHuomioitavaa1, ui->EdtHuomioitavaa2})
        e->clear();
    ui->DEdtSyntymaAika->clearDate();
    ui->OvcNEdtSaldo->setValue(0);
    ui->OvcNEdtAsOsuus->setValue(100.0);
    m_rememberedPostiNo.clear();
    m_rememberedYritys.clear();
    // A new customer starts with marketing permitted and the box counted as untouched.
    ui->ChkBoxMarkkinoida->setChecked(true);
    m_markTouched = false;
    ui->LblMarkkinointiLupa->clear();
    UnCheckAsLuokka();
    // With no loaded key, export and erase do nothing.
    m_loadedKey.clear();
    // With no customer the grids are closed and the editors have no row numbers.
    personPage()->CloseGrid();
    memoPage()->CloseGrid();
    contactLogPage()->CloseGrid();
    setPagesEnabled(false);
    personPage()->NewYhteysHenkilo(false);
    memoPage()->NewMuistio(false);
    contactLogPage()->NewYhteys();
}

void TMdiCUpdAsi::clearForNew()
{
    ClearScreen(true);
    // Focus goes to the button that draws a new number.
    ui->BBtnUusiAsNo->setFocus();
}

void TMdiCUpdAsi::showRecord(TTable& table)
{
    QString dateError;
    const CustomerRecord r = CustomerStore::readRecord(table, &dateError);
    ui->EdtAsNo->setText(r.asNo);
    ui->CBoxAsRyhma->setCurrentIndex(idxAsiKod(r.asRyhma));
    ui->EdtAsNimi->setText(r.asNimi);
    ui->EdtPostiNo->setText(r.postiNo);
    // Remembering the loaded code keeps EdtPostiNoExit from overwriting the stored post office
    // until the code changes.
    m_rememberedPostiNo = r.postiNo;
    ui->EdtPostiToimiPaikka->setText(r.postiToimiPaikka);
    ui->EdtKatuOsoite1->setText(r.katuOsoite1);
    ui->EdtKatuOsoite2->setText(r.katuOsoite2);
    ui->EdtYhteysHenkilo->setText(r.yhteysHenkilo);
    ui->EdtPuhNo->setText(r.puhNo);
    ui->EdtMatkaPuh->setText(r.matkaPuh);
    ui->EdtAsLasNo->setText(r.asLasNo);
    // Fills the company name from the shown number; the remembered number is then set to that
    // number, so leaving the edit unchanged looks nothing up.
    FindAsiYri();
    m_rememberedYritys = ui->EdtAsLasNo->text();
    ui->DEdtSyntymaAika->setDate(r.syntymaAika);
    // The message is shown but the date stays empty; a save then stores it as null.
    if (!dateError.isEmpty()) {
        showMessageBox(
            QorLo()->GetText(u"MdiCUpdAsi.C01"_s, u"Asiakkaan syntymäaikatiedossa virhe. "_s) +
                u'\r' + dateError,
            QString(), QMessageBox::NoIcon, QMessageBox::Ok);
    }
    ui->EdtEmail1->setText(r.email1);
    ui->EdtHuomioitavaa1->setText(r.huomioitavaa1);
    ui->EdtHuomioitavaa2->setText(r.huomioitavaa2);
    ui->OvcNEdtSaldo->setValue(r.laskutettu);
    ui->OvcNEdtAsOsuus->setValue(r.laskutettuEdVuosi);
    ui->ChkBoxMarkkinoida->setChecked(r.saaMarkkinoida);
    m_markTouched = false;
    const std::optional<consent::Change> last =
        consent::latest(*context().db, table.FieldByName(u"AsNo"_s)->AsString());
    ui->LblMarkkinointiLupa->setText(last ? consent::displayText(*last) : QString());
}

void TMdiCUpdAsi::afterHaku(bool found)
{
    // The grids are always closed first, so after a search that found nothing no page shows an
    // earlier customer's rows.
    personPage()->CloseGrid();
    memoPage()->CloseGrid();
    contactLogPage()->CloseGrid();
    if (found) {
        m_loadedKey = CurrentKey();
        LoadAsLuokka();
        personPage()->OpenGrid();
        memoPage()->OpenGrid();
        // The contact log is ranged on the number the customer was found by.
        contactLogPage()->RangeYhteydet(m_loadedKey);
        setPagesEnabled(true);
        memoPage()->NewMuistio(false);
        contactLogPage()->NewYhteys();
    }
    personPage()->NewYhteysHenkilo(false);
}

void TMdiCUpdAsi::writeRecord(TTable& table, bool inserting)
{
    // Saves go through CustomerStore (DBSave); the single-row write of the base is not used.
    Q_UNUSED(table)
    Q_UNUSED(inserting)
}

CustomerRecord TMdiCUpdAsi::screenRecord() const
{
    CustomerRecord r;
    // The number is taken as shown; the store pads the number it is given for the save.
    r.asNo = ui->EdtAsNo->text();
    r.asRyhma = AsiKod(ui->CBoxAsRyhma->currentIndex());
    r.asNimi = ui->EdtAsNimi->text();
    r.postiNo = ui->EdtPostiNo->text();
    r.postiToimiPaikka = ui->EdtPostiToimiPaikka->text();
    r.katuOsoite1 = ui->EdtKatuOsoite1->text();
    r.katuOsoite2 = ui->EdtKatuOsoite2->text();
    r.yhteysHenkilo = ui->EdtYhteysHenkilo->text();
    r.puhNo = ui->EdtPuhNo->text();
    r.matkaPuh = ui->EdtMatkaPuh->text();
    r.asLasNo = ui->EdtAsLasNo->text().trimmed();
    r.syntymaAika = ui->DEdtSyntymaAika->date();
    r.email1 = ui->EdtEmail1->text();
    r.huomioitavaa1 = ui->EdtHuomioitavaa1->text();
    r.huomioitavaa2 = ui->EdtHuomioitavaa2->text();
    r.laskutettu = ui->OvcNEdtSaldo->value();
    r.laskutettuEdVuosi = ui->OvcNEdtAsOsuus->value();
    r.saaMarkkinoida = ui->ChkBoxMarkkinoida->isChecked();
    return r;
}

void TMdiCUpdAsi::KoodiExit()
{
    // Does nothing while a customer is loaded, so the number of a loaded customer is not replaced.
    if (RecordLoaded())
        return;
    trimmedNumber(ui->EdtAsNo);
    // "U" in either case draws the next number from the counter; when there is no counter the
    // field is left empty.
    if (ui->EdtAsNo->text().compare(u"U"_s, Qt::CaseInsensitive) == 0)
        ui->EdtAsNo->setText(m_store.drawNumber());
    TMdiCEditWindow::KoodiExit();
}

void TMdiCUpdAsi::BBtnUusiAsNoClick()
{
    // A number already typed is never replaced.
    if (!ui->EdtAsNo->text().trimmed().isEmpty())
        return;
    ui->EdtAsNo->setText(u"U"_s);
    AsNoExit();
}

void TMdiCUpdAsi::BBtnHakuClick()
{
    // Unsaved page entries are asked about first; a cancelled lookup leaves the screen as it was.
    if (!mayClearPages() || !LookUpHaku()->Execute())
        return;
    ClearScreen(true);
    setCurrentKey(LookUpHaku()->Value());
    Haku(CurrentKey(), kKeyIndex);
}

void TMdiCUpdAsi::OpenCustomer(const QString& asNo)
{
    if (!mayClearPages())
        return;
    ClearScreen(true);
    setCurrentKey(asNo);
    Haku(CurrentKey(), kKeyIndex);
}

bool TMdiCUpdAsi::IsBlank() const
{
    return !RecordLoaded() && ui->EdtAsNo->text().trimmed().isEmpty();
}

void TMdiCUpdAsi::BBtnTalletaClick()
{
    // A "U" that has not yet been replaced by a drawn number is not saved.
    if (ui->EdtAsNo->text().compare(u"U"_s, Qt::CaseInsensitive) == 0)
        return;
    if (!mayClearPages())
        return;
    // The loaded customer is saved under the number it was found by, whatever the edit shows.
    setCurrentKey(RecordLoaded() ? m_loadedKey : keyOfEdit());
    DBSave(CurrentKey(), kKeyIndex);
}

void TMdiCUpdAsi::BBtnUusiClick()
{
    if (mayClearPages())
        clearForNew();
}

// Each page with a typed but unsaved entry is asked about in turn. The first refusal switches to
// that page's tab and returns false; with nothing typed, true.
bool TMdiCUpdAsi::mayClearPages()
{
    const std::pair<QWidget*, bool> pages[] = {{personPage(), personPage()->entryTyped()},
                                               {memoPage(), memoPage()->entryTyped()},
                                               {contactLogPage(), contactLogPage()->entryTyped()}};
    for (const auto& [page, typed] : pages) {
        if (!typed)
            continue;
        const int index = ui->OvcNotebook->indexOf(page);
        const QString question =
            QorLo()->GetText(u"MdiCUpdAsi.C12"_s, u"Sivun tiedot ovat tallentamatta:|"_s) +
            ui->OvcNotebook->tabText(index).remove(u'&') +
            QorLo()->GetText(u"MdiCUpdAsi.C13"_s, u"|Hylätäänkö ne?"_s);
        if (!ConfirmMessage(questionText(question))) {
            ui->OvcNotebook->setCurrentIndex(index);
            return false;
        }
    }
    return true;
}

bool TMdiCUpdAsi::takeFocusedInput()
{
    // The edit with focus is checked before an action that does not move focus out of it. A bad
    // number or date beeps, shows a message, keeps focus in the edit and returns false to stop the
    // action.
    QWidget* focus = focusWidget();
    if (focus == ui->OvcNEdtSaldo || focus == ui->OvcNEdtAsOsuus) {
        auto* field = static_cast<TNumEdit*>(focus);
        QString error;
        if (field->takeTyped(&error))
            return true;
        QApplication::beep();
        if (field == ui->OvcNEdtAsOsuus) {
            OvcNEdtAsOsuusError(error);
        } else {
            showMessageBox(
                QorLo()->GetText(u"MdiCUpdAsi.C10"_s, u"Syötetty arvo on virheellinen: "_s) + error,
                QString(), QMessageBox::Warning, QMessageBox::Ok);
        }
        field->setFocus();
        return false;
    }
    if (focus == ui->DEdtSyntymaAika) {
        if (ui->DEdtSyntymaAika->takeTyped())
            return true;
        QApplication::beep();
        showMessageBox(
            QorLo()->GetText(u"MdiCUpdAsi.C11"_s, u"Syötetty päivämäärä on virheellinen: "_s) +
                ui->DEdtSyntymaAika->text(),
            QString(), QMessageBox::Warning, QMessageBox::Ok);
        ui->DEdtSyntymaAika->setFocus();
        return false;
    }
    if (focus && personPage()->isAncestorOf(focus))
        return personPage()->takeFocusedInput();
    if (focus && contactLogPage()->isAncestorOf(focus))
        return contactLogPage()->takeFocusedInput();
    // The post code and company number exits run here too, so the post office and company name
    // match what was typed.
    if (focus == ui->EdtPostiNo)
        EdtPostiNoExit();
    else if (focus == ui->EdtAsLasNo)
        EdtAsLasNoExit();
    return TMdiCEditWindow::takeFocusedInput();
}

void TMdiCUpdAsi::revertFocusedInput()
{
    QWidget* focus = focusWidget();
    if (focus == ui->OvcNEdtSaldo || focus == ui->OvcNEdtAsOsuus)
        static_cast<TNumEdit*>(focus)->revert();
    else if (focus == ui->DEdtSyntymaAika)
        ui->DEdtSyntymaAika->revert();
}

// The visits page has no save of its own, so it gets no default button.
QPushButton* TMdiCUpdAsi::defaultButtonFor(QWidget* focus) const
{
    // A page's fields belong to the page's own save; the customer's buttons act on the basic
    // data page only.
    if (focus && personPage()->isAncestorOf(focus))
        return personPage()->saveButton();
    if (focus && memoPage()->isAncestorOf(focus))
        return memoPage()->saveButton();
    if (focus && contactLogPage()->isAncestorOf(focus))
        return contactLogPage()->saveButton();
    if (focus && visitsPage()->isAncestorOf(focus))
        return nullptr;
    return TMdiCEditWindow::defaultButtonFor(focus);
}

void TMdiCUpdAsi::DBSave(const QString& key, const QString& index)
{
    Q_UNUSED(index)
    if (DelSpaces(key).isEmpty())
        return;
    // The loaded row is rewritten only under the number it was loaded by; anything else is a
    // new customer whose number must still be free.
    const bool editing = RecordLoaded() && loadedRow().IsValid() && key == m_loadedKey;
    std::optional<QList<CustomerClass>> classes;
    // While the tree is hidden, nullopt leaves the stored classification as it is.
    if (m_treeShown)
        classes = checkedClasses();
    CustomerStore::SaveResult result = CustomerStore::SaveResult::Saved;
    try {
        result = m_store.save(
            key, screenRecord(), editing ? loadedRow() : TRowImage(), classes,
            context().settings.saveData, QDateTime::currentDateTime(),
            {.tunnus = context().login.loggedInUserId, .tapa = {}, .boxUntouched = !m_markTouched});
    } catch (const EDatabaseError& e) {
        TDbEng& db = engineOf(context());
        // Only a lost connection is handled here; any other database error goes on to the caller.
        if (!db.IsConnectionLost(e.code()))
            throw;
        // The connection broke before the save's answer: the customer read back on a new
        // connection tells whether it landed. Saving again blindly could overwrite a change
        // made meanwhile; the screen keeps what was typed.
        LoadedCustomer now;
        const bool stored = m_store.load(key, &now);
        // While editing, the save counts as not landed when the reread row equals the loaded one;
        // for a new customer, when the number is still free. Any other outcome is treated as a
        // completed save and the screen is cleared.
        const bool untouched =
            editing ? stored && now.row.Values() == loadedRow().Values() : !stored;
        if (untouched) {
            showMessageBox(connectionLostText(), QString(), QMessageBox::Warning, QMessageBox::Ok);
            return;
        }
    }
    if (result == CustomerStore::SaveResult::ChangedElsewhere) {
        showChangedElsewhere();
        return;
    }
    clearForNew();
}

void TMdiCUpdAsi::DBDelete(const QString& key, const QString& index)
{
    Q_UNUSED(index)
    if (DelSpaces(key).isEmpty())
        return;
    // The window's own search table is closed before its row is deleted.
    TblUpdHaku()->Close();
    // The screen is cleared only when the customer row was there.
    if (m_store.remove(key))
        clearForNew();
}

bool TMdiCUpdAsi::confirmDelete()
{
    const QString question = QorLo()->GetText(u"MdiCUpdAsi.C02"_s, u"Poistetaanko asiakkaan|"_s) +
                             ui->EdtAsNo->text() + u" / "_s + ui->EdtAsNimi->text() +
                             QorLo()->GetText(u"MdiCUpdAsi.C03"_s, u"|tiedot?"_s);
    return ConfirmMessage(questionText(question));
}

void TMdiCUpdAsi::EdtPostiNoExit()
{
    const QString code = ui->EdtPostiNo->text();
    // Unchanged since the last exit, load or lookup: an office typed by hand is kept.
    if (code == m_rememberedPostiNo)
        return;
    // An unknown code empties the office.
    ui->EdtPostiToimiPaikka->setText(postOfficeOf(code));
    m_rememberedPostiNo = code;
}

void TMdiCUpdAsi::BBtnPostiClick()
{
    if (!m_lookUpPosti->Execute())
        return;
    const QStringList values = m_lookUpPosti->RetValList();
    ui->EdtPostiNo->setText(values.value(0));
    ui->EdtPostiToimiPaikka->setText(values.value(1));
    // Remembered, so leaving the post code edit does not look the code up again.
    m_rememberedPostiNo = ui->EdtPostiNo->text();
    ui->EdtPuhNo->setFocus();
}

void TMdiCUpdAsi::FindAsiYri()
{
    const QString number = trimmedNumber(ui->EdtAsLasNo);
    // The name is looked up only when the number changed since the last lookup.
    if (number != m_rememberedYritys) {
        ui->EdtYritysNimi->setText(m_store.customerName(PadAsNo(number)));
        m_rememberedYritys = number;
    }
    if (number.isEmpty()) {
        ui->EdtYritysNimi->clear();
        // No typed number matches it: the next exit looks the number up again.
        m_rememberedYritys = u"XZX"_s;
    }
}

void TMdiCUpdAsi::BBtnYritysClick()
{
    if (!m_lookUpYritys->Execute())
        return;
    const QStringList values = m_lookUpYritys->RetValList();
    // The lookup returns the stored number; the edit shows its stripped form.
    ui->EdtAsLasNo->setText(StripAsNo(values.value(0)));
    ui->EdtYritysNimi->setText(values.value(1));
    m_rememberedYritys = ui->EdtAsLasNo->text();
    ui->EdtHuomioitavaa1->setFocus();
}

void TMdiCUpdAsi::OvcNEdtAsOsuusError(const QString& errorText)
{
    // Used only to show the message; the answer is not used.
    ConfirmMessage(QorLo()->GetText(u"MdiCUpdAsi.C04"_s,
                                    u"Syötetty arvo on virheellinen:|Arvon on oltava välillä: "
                                    "-1 - 101"_s) +
                   u'|' + errorText);
}

bool TMdiCUpdAsi::eventFilter(QObject* watched, QEvent* event)
{
    // The exits run through guarded, and the event still goes on to the base filter either way.
    if (watched == ui->EdtPostiNo && focusLeftFor(event, ui->EdtPostiNo))
        guarded([this] { EdtPostiNoExit(); });
    else if (watched == ui->EdtAsLasNo && focusLeftFor(event, ui->EdtAsLasNo))
        guarded([this] { EdtAsLasNoExit(); });
    return TMdiCEditWindow::eventFilter(watched, event);
}

void TMdiCUpdAsi::BBtnVieTiedotClick()
{
    // Checked again even though the button is hidden for others; with no loaded customer there is
    // nothing to export.
    if (!context().login.admin || m_loadedKey.isEmpty())
        return;
    const QString path =
        onChooseExportFile
            ? onChooseExportFile()
            : QFileDialog::getSaveFileName(this, u"Vie asiakkaan tiedot"_s,
                                           QDir::homePath() +
                                               u"/asiakas_%1.json"_s.arg(StripAsNo(m_loadedKey)),
                                           u"JSON-tiedostot (*.json);;Kaikki tiedostot (*)"_s);
    if (path.isEmpty())
        return;
    QString error;
    if (!CustomerData(*context().db).exportTo(m_loadedKey, path, &error)) {
        AppMessageBox(error);
        return;
    }
    // The export writes the chosen file and an HTML file whose path CustomerData derives from it.
    AppMessageBox(u"Asiakkaan tiedot on viety tiedostoihin %1 ja %2."_s.arg(
        path, CustomerData::htmlPathFor(path)));
}

QString TMdiCUpdAsi::erasureQuestion(const QString& number, const ErasurePlan& plan)
{
    QString text = u"Poistetaanko asiakkaan %1 / %2 kaikki tiedot lopullisesti?\n\n"_s.arg(
        number, plan.name.trimmed());
    text += u"Poistuvat: asiakastiedot, luokitus (%1), yhteyshenkilöt (%2), laskutusmuistion "
            "sivut (%3), yhteydet (%4), markkinointiluvan historia (%5) ja osoitelistojen "
            "rivit (%6).\n"_s.arg(plan.classes)
                .arg(plan.persons)
                .arg(plan.memoPages)
                .arg(plan.contacts)
                .arg(plan.consents)
                .arg(plan.listRows);
    // Ledger rows and visits are mentioned only when there are any; each of the customer's own and
    // shared addresses gets a line of its own.
    if (plan.ledgerRows > 0)
        text += u"Lähetyskirjanpidon rivit (%1) säilyvät ilman osoitetta.\n"_s.arg(plan.ledgerRows);
    if (plan.visits > 0) {
        text += u"Käynnit (%1) säilyvät tilastoa varten ilman kortin ja asiakkaan numeroa.\n"_s.arg(
            plan.visits);
    }
    for (const QString& a : plan.ownAddresses) {
        text += u"Osoite %1 poistetaan, ja sen tunniste lisätään estolistalle, jotta vanha "
                "tuonti ei palauta sitä.\n"_s.arg(a);
    }
    for (const QString& a : plan.sharedAddresses)
        text += u"Osoite %1 säilyy, koska se on myös toisella asiakkaalla.\n"_s.arg(a);
    return text;
}

void TMdiCUpdAsi::BBtnPoistaTiedotClick()
{
    if (!context().login.admin || m_loadedKey.isEmpty() || !mayClearPages())
        return;
    // A local copy, so the messages and the reload after a refused erase use the number that was
    // asked about even after the screen is cleared.
    const QString key = m_loadedKey;
    const CustomerData data(*context().db);
    const ErasurePlan plan = data.plan(key);
    // The customer may have been removed since it was loaded.
    if (!plan.found) {
        AppMessageBox(u"Asiakasta %1 ei enää ole."_s.arg(StripAsNo(key)));
        return;
    }
    if (showMessageBox(erasureQuestion(StripAsNo(key), plan), QString(), QMessageBox::Question,
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // No cursor of this window stands on the rows that go.
    personPage()->CloseGrid();
    memoPage()->CloseGrid();
    contactLogPage()->CloseGrid();
    TblUpdHaku()->Close();
    const ErasureResult r = data.erase(key, {.user = context().login.loggedInUserId,
                                             .now = QDateTime::currentDateTime(),
                                             .suppress = true});
    switch (r.outcome) {
    case ErasureResult::Outcome::VisitLogLocked:
        AppMessageBox(u"Tietokannan rooli \"%1\" ei saa muuttaa käyntitilastoa (TILASTO), joten "
                      "mitään ei poistettu. Ylläpitäjän on ajettava: %2"_s.arg(
                          r.role, CustomerData::visitLogGrant(r.role)),
                      QString(), QMessageBox::Warning);
        // Nothing was removed, and the grids and search table were closed above, so the same
        // customer is searched again to bring the screen back.
        ClearScreen(true);
        setCurrentKey(key);
        Haku(key, kKeyIndex);
        return;
    case ErasureResult::Outcome::NotFound:
        AppMessageBox(u"Asiakasta %1 ei enää ole."_s.arg(StripAsNo(key)));
        break;
    case ErasureResult::Outcome::Erased:
        // Any error from the cleanup after the erase is added to the success message.
        AppMessageBox(
            r.cleanupError.isEmpty()
                ? u"Asiakkaan %1 tiedot on poistettu."_s.arg(StripAsNo(key))
                : u"Asiakkaan %1 tiedot on poistettu. %2"_s.arg(StripAsNo(key), r.cleanupError));
        break;
    }
    // Reached after NotFound and Erased; the locked case returns above.
    clearForNew();
}
