// The customer window's pages: contact persons, billing memo, contact log and visits.
#include "customers/mcupdasi.h"
#include "ui_mcupdasi.h"

#include "app/msgwin.h"
#include "components/appmessagebox.h"
#include "components/dbmgrid.h"
#include "components/errorreport.h"
#include "components/lookup.h"
#include "components/qorlocalize.h"
#include "components/wdef.h"
#include "config/appcontext.h"
#include "customers/visits.h"
#include "db/table.h"
#include "db/tablemodel.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTableWidget>

using namespace Qt::StringLiterals;

namespace {

// Any memo editor prepared by setupMemoEditor cuts its text back to this many characters on every
// change.
constexpr int kMemoLimit = 64000;
// The index of the notebook tab that fills the visits table when selected, through
// OvcNotebookPageChanged. It has to follow the tab order of the form.
constexpr int kVisitsPage = 6;

// The log grid's calculated columns: the stored way and state shown as their fixed texts.
class CalcTextDelegate : public QStyledItemDelegate
{
public:
    // Takes a plain function pointer, so only free or static functions that map the stored int to
    // a text fit here. The parent QObject owns the delegate.
    CalcTextDelegate(QString (*text)(int), QObject* parent)
        : QStyledItemDelegate(parent), m_text(text)
    {
    }

    // Trims the cell value and parses it as an int. An empty or non-numeric value parses to 0 and
    // shows the text for 0. For example, " 3" trims to "3", parses to 3 and shows m_text(3). The
    // locale is ignored.
    QString displayText(const QVariant& value, const QLocale&) const override
    {
        return m_text(value.toString().trimmed().toInt());
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call fills the option from the model, including any alignment the model
        // reports.
        QStyledItemDelegate::initStyleOption(option, index);
        // Set after the base call so it overrides the model's alignment. The texts then stay
        // left-aligned whatever alignment the model gives this field.
        option->displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    }

private:
    // Not owned. It is called once per painted cell.
    QString (*m_text)(int);
};

// Read-only fields the user cannot type into show in the information colour.
void setInfoColour(QWidget* w)
{
    // Works on a copy of the widget's own palette and changes only Base and Text, so every other
    // role still follows the style.
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
    w->setPalette(pal);
}

void setupMemoEditor(QPlainTextEdit* editor)
{
    // The style hint lets Qt substitute some sans-serif family when the named one is not
    // installed.
    QFont font(u"Arial"_s);
    font.setStyleHint(QFont::SansSerif);
    editor->setFont(font);
    QPalette pal = editor->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    editor->setPalette(pal);
    // The Tab key types a tab into the text instead of moving focus to the next widget.
    editor->setTabChangesFocus(false);
    editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The stored text holds at most 64000 characters: typing or pasting stops there.
    QObject::connect(editor, &QPlainTextEdit::textChanged, editor, [editor] {
        // Runs on every change, so under the limit it returns at once. Typing stays cheap until
        // the text grows past kMemoLimit.
        const QString text = editor->toPlainText();
        if (text.size() <= kMemoLimit)
            return;
        QTextCursor c = editor->textCursor();
        // The cursor is clamped so it never points past the cut text. For example, pasting 20
        // characters at the end of 63990 gives 64010 characters; the cursor at 64010 becomes 64000
        // and lands at the new end.
        const int pos = qMin(c.position(), kMemoLimit);
        // Without the blocker, setPlainText would emit textChanged again and re-enter this
        // handler.
        const QSignalBlocker block(editor);
        // setPlainText replaces the whole document, which also clears the editor's undo history.
        editor->setPlainText(text.left(kMemoLimit));
        // The cursor taken before setPlainText belonged to the replaced content, so a fresh one is
        // fetched before restoring the position.
        c = editor->textCursor();
        c.setPosition(pos);
        editor->setTextCursor(c);
    });
}

// The model column showing field `name` of the model's table, -1 when none.
int columnOf(const TTableModel* model, const QString& name)
{
    // With no table behind the model there are no fields to match, so the answer is -1.
    const TTable* t = model->Table();
    if (!t)
        return -1;
    // A linear scan over the model's columns. Columns whose FieldOfColumn is negative are skipped,
    // the match ignores case, and the first match wins.
    for (int c = 0; c < model->columnCount(); ++c) {
        const int f = model->FieldOfColumn(c);
        if (f >= 0 && t->Fields(f)->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

// One grid column: the field it shows, an optional title and a width in pixels, all used by
// showColumns and applyGridWidths.
struct GridColumn
{
    // A raw Latin-1 literal so the static lists stay plain initialisers. It is read through
    // QLatin1String, so the name must be Latin-1.
    const char* field;
    QString title; // empty: the field name
    int width;     // 0: the grid's default
};

// Shows only `columns` of `table`, titled as given, in their table order.
void showColumns(TTable* table, const QList<GridColumn>& columns)
{
    // Every field is hidden first, so any field not in `columns` stays out of the grid.
    for (int i = 0; i < table->FieldCount(); ++i)
        table->Fields(i)->SetVisible(false);
    for (const GridColumn& c : columns) {
        // Each listed name is expected to be a field of the table.
        TField* f = table->FieldByName(QLatin1String(c.field));
        f->SetVisible(true);
        if (!c.title.isEmpty())
            f->SetDisplayLabel(c.title);
    }
}

const QList<GridColumn>& personColumns()
{
    // A function-local static, built once on its first call and handed out by reference, so
    // applyGridWidths and showColumns always see the same list. Widths of 0 take the header's
    // default.
    static const QList<GridColumn> cols = {{"Nimi", {}, 165},
                                           {"Osasto", {}, 75},
                                           {"PostiNo", u"Postino"_s, 0},
                                           {"PostiToimiPaikka", u"Postitoimipaikka"_s, 95},
                                           {"Osoite1", u"Osoite 1"_s, 0},
                                           {"Osoite2", u"Osoite 2"_s, 0}};
    return cols;
}

const QList<GridColumn>& memoColumns()
{
    static const QList<GridColumn> cols = {{"Aika", u"Aika"_s, 150},
                                           {"KirjoittajaNimi", u"Yhteydenottaja"_s, 140},
                                           {"YHNimi", u"Yhteyshenkilö"_s, 140}};
    return cols;
}

// In the grid's order (the table's own order differs; the header moves the columns).
const QList<GridColumn>& contactColumns()
{
    static const QList<GridColumn> cols = {{"Aika", u"Aika"_s, 140},
                                           {"YHOttaja", u"Yhteydenottaja"_s, 140},
                                           {"YHNimi", u"Yhteyshenkilö"_s, 140},
                                           {"YHPuh", u"Puhelin"_s, 90},
                                           {"YHTila", u"Tila"_s, 70},
                                           {"YHTapa", u"Tapa"_s, 150}};
    return cols;
}

// One visits column: `key` is the localisation key passed to QorLo()->GetText, `title` is the
// fallback text for that key, and `width` is the smallest width used.
struct VisitColumn
{
    QString key;
    QString title;
    int width;
};

const QList<VisitColumn>& visitColumns()
{
    // LoadKaynnit places the c-th value of each visit row under the c-th entry, so this order must
    // match the rows from LoadVisitRows. Entries from index 6 onward are right-aligned.
    static const QList<VisitColumn> cols = {
        {u"MdiCUpdAsi.C10"_s, u"Kortti"_s, 74},  {u"MdiCUpdAsi.C11"_s, u"AsNo"_s, 74},
        {u"MdiCUpdAsi.C12"_s, u"Päivä"_s, 64},   {u"MdiCUpdAsi.C13"_s, u"Aika"_s, 60},
        {u"MdiCUpdAsi.C14"_s, u"Node"_s, 35},    {u"MdiCUpdAsi.C15"_s, u"Paikka"_s, 140},
        {u"MdiCUpdAsi.C16"_s, u"Kpl"_s, 35},     {u"MdiCUpdAsi.C17"_s, u"AsHinta"_s, 100},
        {u"MdiCUpdAsi.C18"_s, u"YrHinta"_s, 100}};
    return cols;
}

} // namespace

QString TMdiCUpdAsi::momentText(const QDateTime& moment)
{
    // Day, month and hour have no leading zeros; minutes and seconds have two digits. For example,
    // seven minutes and three seconds past nine shows as 9:07:03.
    return moment.toString(u"d.M.yyyy H:mm:ss"_s);
}

TDBMouseGrid* TMdiCUpdAsi::DBYHGrid() const
{
    // The accessors hand the generated ui widgets to the rest of the class.
    return ui->DBYHGrid;
}
TDBMouseGrid* TMdiCUpdAsi::DBGridMuistio() const
{
    return ui->DBGridMuistio;
}
TDBMouseGrid* TMdiCUpdAsi::DBGridYhteys() const
{
    return ui->DBGridYhteys;
}
QTableWidget* TMdiCUpdAsi::SGKaynnit() const
{
    return ui->SGKaynnit;
}
QPlainTextEdit* TMdiCUpdAsi::REdtMuistio() const
{
    return ui->REdtMuistio;
}
QPlainTextEdit* TMdiCUpdAsi::REdtYhteys() const
{
    return ui->REdtYhteys;
}

void TMdiCUpdAsi::setupGrid(TDBMouseGrid* grid, TTableModel* model)
{
    // The grids only show rows: editing happens in the page's own fields, and one whole row is
    // picked at a time.
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    // Row height is the font height plus 4 pixels, and it is fixed so the user cannot resize rows.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setMinimumWidth(12);
    // A reset of the model (open, close, range) lays the header out anew.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { applyGridWidths(); });
}

void TMdiCUpdAsi::setupPages()
{
    // Each page gets a read-only table owned by the window and shown through a TTableModel. The
    // tables stay closed until openPersonGrid, openMemoGrid or RangeYhteydet opens them for a
    // customer.
    m_tblYHHaku = new TTable(context().db, u"ASIYHTHE"_s, this);
    m_tblYHHaku->setObjectName(u"TblYHHaku"_s);
    m_tblYHHaku->SetReadOnly(true);
    m_tblYHHaku->SetIndexName(u"FF$PRIMARY"_s);
    // Visibility and titles are set on the fields before the model wraps the table.
    showColumns(m_tblYHHaku, personColumns());
    m_dsYH = new TTableModel(m_tblYHHaku, this);
    setupGrid(ui->DBYHGrid, m_dsYH);

    m_tblMuistioHaku = new TTable(context().db, u"ASIMUIST"_s, this);
    m_tblMuistioHaku->setObjectName(u"TblMuistioHaku"_s);
    m_tblMuistioHaku->SetReadOnly(true);
    m_tblMuistioHaku->SetIndexName(u"idxAsNoAika"_s);
    showColumns(m_tblMuistioHaku, memoColumns());
    m_dsMuistio = new TTableModel(m_tblMuistioHaku, this);
    setupGrid(ui->DBGridMuistio, m_dsMuistio);

    m_tblYhteydetHaku = new TTable(context().db, u"ASIYHTEYS"_s, this);
    m_tblYhteydetHaku->setObjectName(u"TblYhteydetHaku"_s);
    m_tblYhteydetHaku->SetReadOnly(true);
    showColumns(m_tblYhteydetHaku, contactColumns());
    m_dsYhteydet = new TTableModel(m_tblYhteydetHaku, this);
    setupGrid(ui->DBGridYhteys, m_dsYhteydet);
    // These two delegates are only created here. applyGridWidths attaches them to the way and
    // state columns whenever those columns exist.
    m_calcTila = new CalcTextDelegate(&contactStateText, this);
    m_calcTapa = new CalcTextDelegate(&contactWayText, this);
    applyGridWidths();

    // The contact person lookup returns No, YHNo and Nimi in that order; pickContactPerson reads
    // the values by these positions. Its key range on No is set to the loaded customer before each
    // run.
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

    // The user lookup returns Tunnus and then Nimi. BBtnYhteysYhteydenottajaClick stores the first
    // as the id and shows the second.
    m_lookUpKayttaja = new TLookUpDlg(this);
    m_lookUpKayttaja->setObjectName(u"LookUpKayttaja"_s);
    m_lookUpKayttaja->SetDatabase(context().db);
    m_lookUpKayttaja->SetTableName(u"KAYTTAJA"_s);
    m_lookUpKayttaja->SetLookupDisplay(u"Tunnus;Nimi"_s);
    m_lookUpKayttaja->SetHeaders({u"Tunnus"_s, u"Nimi"_s});
    m_lookUpKayttaja->SetLookupField(u"Tunnus"_s);
    m_lookUpKayttaja->SetIndexList({u"Tunnus"_s});
    m_lookUpKayttaja->SetKeyIndex(1);
    m_lookUpKayttaja->SetRetFldList({u"Tunnus"_s, u"Nimi"_s});
    m_lookUpKayttaja->SetFormCaption(u"Käyttäjän haku."_s);
    m_lookUpKayttaja->SetFormWidth(442);
    m_lookUpKayttaja->SetEnableHaku(true);

    // The casts give the braced list a single element type, since the widgets are of different
    // classes.
    for (QWidget* w :
         {static_cast<QWidget*>(ui->EdtYHNo), static_cast<QWidget*>(ui->EdtMuistioAika),
          static_cast<QWidget*>(ui->EdtMuistioKirjoittaja),
          static_cast<QWidget*>(ui->EdtYhteysYhteydenottaja),
          static_cast<QWidget*>(ui->DEdtYhteysAika)})
        setInfoColour(w);
    // Tab skips the number field entirely. The post office field takes focus only when clicked.
    ui->EdtYHNo->setFocusPolicy(Qt::NoFocus);
    ui->EdtYHPostiToimiPaikka->setFocusPolicy(Qt::ClickFocus);
    setupMemoEditor(ui->REdtMuistio);
    setupMemoEditor(ui->REdtYhteys);
    // These lines have to follow setupMemoEditor: its WidgetWidth wrapping is replaced here by
    // NoWrap with both scroll bars always shown.
    ui->REdtYhteys->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ui->REdtYhteys->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ui->REdtYhteys->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Minutes are the finest unit here, matching NewYhteys, which drops the seconds.
    ui->TEdtYhteysAika->setDisplayFormat(u"H:mm"_s);
    ui->TEdtYhteysAika->setTimeRange(QTime(0, 0), QTime(23, 59));
    // A combo index equals the stored code. The bounds 20 and 4 are the same ones LoadYhteys uses
    // to accept a stored way or state.
    for (int i = 0; i < 20; ++i)
        ui->CBoxYhteysTapa->addItem(contactWayText(i));
    for (int i = 0; i < 4; ++i)
        ui->CBoxYhteysTila->addItem(contactStateText(i));
    ui->CBoxYhteysTapa->setMaxVisibleItems(20);

    // Both headers are hidden: row 0 of the visits table acts as the title row, which LoadKaynnit
    // fills. The widths here are the designed ones from visitColumns.
    QTableWidget* sg = ui->SGKaynnit;
    sg->setColumnCount(int(visitColumns().size()));
    sg->horizontalHeader()->hide();
    sg->verticalHeader()->hide();
    sg->verticalHeader()->setDefaultSectionSize(16);
    sg->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sg->setRowCount(1);
    for (int c = 0; c < sg->columnCount(); ++c)
        sg->setColumnWidth(c, visitColumns().at(c).width);

    connect(ui->BBtnYHUusi, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnYHUusiClick));
    connect(ui->BBtnYHTalleta, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnYHTalletaClick));
    connect(ui->BBtnYHPoista, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnYHPoistaClick));
    connect(ui->BBtnYHPostiNoHaku, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnYHPostiNoHakuClick));
    // The handlers read the grid's currentIndex rather than the index the signal carries.
    connect(ui->DBYHGrid, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { DBYHGridDblClick(); }); });
    // Events of the post number field are passed to this window's eventFilter.
    ui->EdtYHPostiNo->installEventFilter(this);

    connect(ui->BBtnMuistioUusi, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnMuistioUusiClick));
    connect(ui->BBtnMuistioTalleta, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnMuistioTalletaClick));
    connect(ui->BBtnMuistioPoista, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnMuistioPoistaClick));
    connect(ui->BBtnLisaaAika, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnLisaaAikaClick));
    connect(ui->BBtnYhteyshenkiloHaku, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnYhteyshenkiloHakuClick));
    connect(ui->DBGridMuistio, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { DBGridMuistioDblClick(); }); });
    // A right click in the grid opens the entry just like a double click.
    connect(ui->DBGridMuistio, &TDBMouseGrid::rightMouseClick, this,
            guard(this, &TMdiCUpdAsi::DBGridMuistioDblClick));

    connect(ui->BBtnYhteysUusi, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnYhteysUusiClick));
    connect(ui->BBtnYhteysTalleta, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnYhteysTalletaClick));
    connect(ui->BBtnYhteysPoista, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnYhteysPoistaClick));
    connect(ui->BBtnYhteysLisaaAika, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnYhteysLisaaAikaClick));
    connect(ui->BBtnYhteysYhtHenkiloHaku, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnYhteysYhtHenkiloHakuClick));
    connect(ui->BBtnYhteysYhteydenottaja, &QPushButton::clicked, this,
            guard(this, &TMdiCUpdAsi::BBtnYhteysYhteydenottajaClick));
    connect(ui->DBGridYhteys, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { DBGridYhteysDblClick(); }); });
    connect(ui->DBGridYhteys, &TDBMouseGrid::rightMouseClick, this,
            guard(this, &TMdiCUpdAsi::DBGridYhteysDblClick));

    // Every tab switch reaches OvcNotebookPageChanged, which acts only on the visits tab.
    connect(ui->OvcNotebook, &QTabWidget::currentChanged, this,
            guard(this, &TMdiCUpdAsi::OvcNotebookPageChanged));
}

void TMdiCUpdAsi::applyGridWidths()
{
    // Each listed field is found by name, its header section is moved to visual position i, and it
    // gets a width. The grid therefore shows the list's order whatever the model's order is.
    // Fields not found, for example while the table is closed, are skipped.
    auto apply = [](TDBMouseGrid* grid, const TTableModel* model,
                    const QList<GridColumn>& columns) {
        QHeaderView* header = grid->horizontalHeader();
        for (int i = 0; i < columns.size(); ++i) {
            const int col = columnOf(model, QLatin1String(columns[i].field));
            if (col < 0)
                continue;
            // visualIndex is asked again because an earlier move can shift the sections.
            if (header->visualIndex(col) != i)
                header->moveSection(header->visualIndex(col), i);
            // Never narrower than the title.
            const int title =
                header->fontMetrics().horizontalAdvance(
                    model->headerData(col, Qt::Horizontal).toString()) +
                2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4;
            // The width is the listed width, or the header default when 0, raised to the title
            // width. For example, a title of 80 pixels with a margin of 3 needs 80+6+4=90, so a
            // listed 70 becomes 90.
            grid->setColumnWidth(
                col, qMax(columns[i].width > 0 ? columns[i].width : header->defaultSectionSize(),
                          title));
        }
    };
    apply(ui->DBYHGrid, m_dsYH, personColumns());
    apply(ui->DBGridMuistio, m_dsMuistio, memoColumns());
    apply(ui->DBGridYhteys, m_dsYhteydet, contactColumns());
    // The model's columns exist only while its table is open.
    for (auto [field, delegate] :
         {std::pair{u"YHTila"_s, m_calcTila}, std::pair{u"YHTapa"_s, m_calcTapa}}) {
        // Delegates are bound to column numbers, which can change after a reset, so they are
        // attached again on each call.
        const int col = columnOf(m_dsYhteydet, field);
        if (col >= 0)
            ui->DBGridYhteys->setItemDelegateForColumn(col, delegate);
    }
}

QString TMdiCUpdAsi::pagesCustomer() const
{
    // Every page works on the key of the customer last loaded, not on the text in the number
    // field. An empty key means no customer, and the pages then stay empty.
    return m_loadedKey;
}

void TMdiCUpdAsi::openPersonGrid()
{
    // Closing first means an empty key leaves the grid empty instead of showing the previous
    // customer's rows.
    m_tblYHHaku->Close();
    if (pagesCustomer().isEmpty())
        return;
    m_tblYHHaku->Open();
    // A range whose low and high keys are both the customer limits the grid to that customer.
    m_tblYHHaku->SetRange({pagesCustomer()}, {pagesCustomer()});
}

void TMdiCUpdAsi::openMemoGrid()
{
    m_tblMuistioHaku->Close();
    if (pagesCustomer().isEmpty())
        return;
    m_tblMuistioHaku->Open();
    m_tblMuistioHaku->SetRange({pagesCustomer()}, {pagesCustomer()});
}

void TMdiCUpdAsi::RangeYhteydet(const QString& customerNo)
{
    ::RangeYhteydet(*m_tblYhteydetHaku, customerNo, context().login);
}

void TMdiCUpdAsi::insertMoment(QPlainTextEdit* editor)
{
    // insertText replaces any selection at the cursor. Focus goes back to the editor, since the
    // click had moved it to the button.
    editor->textCursor().insertText(momentText(QDateTime::currentDateTime()));
    editor->setFocus();
}

// --- Contact persons ---

QString TMdiCUpdAsi::personNumber() const
{
    // Reads the contact person number shown in the editor.
    return ui->EdtYHNo->text();
}

void TMdiCUpdAsi::NewYhteysHenkilo(bool closeGrid)
{
    if (closeGrid)
        m_tblYHHaku->Close();
    const QString customer = pagesCustomer();
    // A new person gets its number from m_pages when a customer is loaded, and no number
    // otherwise.
    ui->EdtYHNo->setText(customer.isEmpty()
                             ? QString()
                             : m_pages.nextNumber(CustomerPagesStore::Page::Persons, customer));
    for (QLineEdit* e :
         {ui->EdtYHNimi, ui->EdtYHOsasto, ui->EdtYHOsoite1, ui->EdtYHOsoite2, ui->EdtYHPostiNo,
          ui->EdtYHPostiToimiPaikka, ui->EdtYHTeksti1, ui->EdtYHTeksti2})
        e->clear();
    // The empty row image goes to savePerson with the next save of this entry.
    m_yhRow = TRowImage();
    ui->BBtnYHTalleta->setEnabled(true);
    // Nothing is stored for a new entry yet, so delete is off until LoadYhteysHenkilo enables it.
    ui->BBtnYHPoista->setEnabled(false);
}

void TMdiCUpdAsi::LoadYhteysHenkilo(const QString& customerNo, const QString& personNo)
{
    ContactPerson p;
    TRowImage row;
    // If loading fails, the editor keeps whatever it showed before.
    if (!m_pages.loadPerson(customerNo, personNo, &p, &row))
        return;
    ui->EdtYHNo->setText(p.yhNo);
    ui->EdtYHNimi->setText(p.nimi);
    ui->EdtYHOsasto->setText(p.osasto);
    ui->EdtYHOsoite1->setText(p.osoite1);
    ui->EdtYHOsoite2->setText(p.osoite2);
    ui->EdtYHPostiNo->setText(p.postiNo);
    ui->EdtYHPostiToimiPaikka->setText(p.postiToimiPaikka);
    ui->EdtYHTeksti1->setText(p.teksti1);
    ui->EdtYHTeksti2->setText(p.teksti2);
    // The row image as loaded is handed back to savePerson when this person is saved.
    m_yhRow = row;
    ui->BBtnYHPoista->setEnabled(true);
}

void TMdiCUpdAsi::DBYHGridDblClick()
{
    const QModelIndex current = ui->DBYHGrid->currentIndex();
    if (!current.isValid() || !m_tblYHHaku->Active())
        return;
    // The clicked grid row becomes the table's current row, so the field reads below come from
    // that row.
    m_dsYH->SetCurrentRow(current.row());
    if (m_tblYHHaku->IsEmpty())
        return;
    LoadYhteysHenkilo(pagesCustomer(), m_tblYHHaku->FieldByName(u"YHNo"_s)->AsString());
}

void TMdiCUpdAsi::BBtnYHTalletaClick()
{
    const QString customer = pagesCustomer();
    if (customer.isEmpty())
        return;
    ContactPerson p;
    p.yhNo = ui->EdtYHNo->text();
    p.nimi = ui->EdtYHNimi->text();
    p.osasto = ui->EdtYHOsasto->text();
    p.osoite1 = ui->EdtYHOsoite1->text();
    p.osoite2 = ui->EdtYHOsoite2->text();
    p.postiNo = ui->EdtYHPostiNo->text();
    p.postiToimiPaikka = ui->EdtYHPostiToimiPaikka->text();
    p.teksti1 = ui->EdtYHTeksti1->text();
    p.teksti2 = ui->EdtYHTeksti2->text();
    // When the save reports it did not save, the changed-elsewhere message shows and the typed
    // values stay in the editor.
    if (!m_pages.savePerson(customer, p, m_yhRow).saved) {
        showChangedElsewhere();
        return;
    }
    // After a save the editor starts a new person and the grid is reopened to include the saved
    // row.
    NewYhteysHenkilo(true);
    openPersonGrid();
}

void TMdiCUpdAsi::BBtnYHPoistaClick()
{
    const QString customer = pagesCustomer();
    const QString number = ui->EdtYHNo->text();
    if (customer.isEmpty() || number.isEmpty())
        return;
    // A number that was never stored, such as a fresh entry, needs no confirmation; the editor is
    // simply reset.
    if (m_pages.exists(CustomerPagesStore::Page::Persons, customer, number)) {
        if (!ConfirmMessage(
                QorLo()->GetText(u"MdiCUpdAsi.C07"_s, u"Poistetaanko yhteyshenkilön tiedot?"_s)))
            return;
        m_pages.remove(CustomerPagesStore::Page::Persons, customer, number);
    }
    NewYhteysHenkilo(true);
    openPersonGrid();
}

void TMdiCUpdAsi::EdtYHPostiNoExit()
{
    // Unlike the basic data page there is no remembered code: a typed post office is replaced.
    QString office;
    // `office` starts empty, so unless postOffice fills it the post office field is cleared.
    m_store.postOffice(ui->EdtYHPostiNo->text(), &office);
    ui->EdtYHPostiToimiPaikka->setText(office);
}

void TMdiCUpdAsi::BBtnYHPostiNoHakuClick()
{
    if (!LookUpPosti()->Execute())
        return;
    const QStringList values = LookUpPosti()->RetValList();
    // value() gives an empty string when the lookup returned fewer values.
    ui->EdtYHPostiNo->setText(values.value(0));
    ui->EdtYHPostiToimiPaikka->setText(values.value(1));
    ui->EdtYHTeksti1->setFocus();
}

// --- Billing memo ---

bool TMdiCUpdAsi::pickContactPerson(int* personNo, QString* name)
{
    // The lookup is limited to the persons of the loaded customer.
    m_lookUpYhteysHenkilo->SetKeyRangeValList({pagesCustomer()});
    if (!m_lookUpYhteysHenkilo->Execute())
        return false;
    const QStringList values = m_lookUpYhteysHenkilo->RetValList();
    bool ok = false;
    // Position 1 holds YHNo. Spaces are removed before parsing, and a value that does not parse
    // gives 0 while the pick still counts as made. For example, " 12" gives 12.
    const int n = DelSpaces(values.value(1)).toInt(&ok);
    *personNo = ok ? n : 0;
    *name = values.value(2);
    return true;
}

void TMdiCUpdAsi::NewMuistio(bool closeGrid)
{
    if (closeGrid)
        m_tblMuistioHaku->Close();
    const QString customer = pagesCustomer();
    // The memo number is taken from m_pages now and kept in m_muistioNo, not in any field.
    m_muistioNo = customer.isEmpty() ? QString()
                                     : m_pages.nextNumber(CustomerPagesStore::Page::Memo, customer);
    ui->EdtMuistioYhteysHenkilo->clear();
    m_muistioYHNo = 0;
    // The time shown is only a guide: BBtnMuistioTalletaClick stamps the memo with the moment of
    // saving.
    ui->EdtMuistioAika->setText(momentText(QDateTime::currentDateTime()));
    ui->EdtMuistioKirjoittaja->setText(context().login.fullName);
    ui->REdtMuistio->clear();
    ui->REdtMuistio->setReadOnly(false);
    m_muistioRow = TRowImage();
    ui->BBtnMuistioTalleta->setEnabled(true);
    ui->BBtnMuistioPoista->setEnabled(false);
}

void TMdiCUpdAsi::LoadMuistio(const QString& customerNo, const QString& pageNo)
{
    MemoPage m;
    TRowImage row;
    // If loading fails, the editor keeps its previous content.
    if (!m_pages.loadMemo(customerNo, pageNo, &m, &row))
        return;
    m_muistioNo = m.no;
    ui->EdtMuistioKirjoittaja->setText(m.kirjoittajaNimi);
    ui->EdtMuistioYhteysHenkilo->setText(m.yhNimi);
    m_muistioYHNo = m.yhNo;
    ui->REdtMuistio->setPlainText(m.muistio);
    ui->REdtMuistio->setReadOnly(false);
    // The stored time is shown. A later save replaces it with the saving moment and replaces the
    // writer with the current login.
    ui->EdtMuistioAika->setText(momentText(m.aika));
    m_muistioRow = row;
    ui->BBtnMuistioPoista->setEnabled(true);
}

void TMdiCUpdAsi::DBGridMuistioDblClick()
{
    const QModelIndex current = ui->DBGridMuistio->currentIndex();
    if (!current.isValid() || !m_tblMuistioHaku->Active())
        return;
    m_dsMuistio->SetCurrentRow(current.row());
    if (m_tblMuistioHaku->IsEmpty())
        return;
    const QString no = m_tblMuistioHaku->FieldByName(u"No"_s)->AsString();
    // Both the number field and the row's own number must be non-blank before anything is loaded.
    if (EdtAsNo()->text().isEmpty() || DelSpaces(no).isEmpty())
        return;
    LoadMuistio(pagesCustomer(), no);
}

void TMdiCUpdAsi::BBtnMuistioTalletaClick()
{
    // Both the number field (ignoring spaces) and the loaded key must be set. Otherwise only the
    // message shows.
    if (DelSpaces(EdtAsNo()->text()).isEmpty() || pagesCustomer().isEmpty()) {
        showMessageBox(QorLo()->GetText(u"MdiCUpdAsi.C05"_s, u"Asiakasnumero tyhjä!"_s), QString(),
                       QMessageBox::Information, QMessageBox::Ok);
        return;
    }
    MemoPage m;
    m.no = m_muistioNo;
    m.yhNo = m_muistioYHNo;
    m.yhNimi = ui->EdtMuistioYhteysHenkilo->text();
    m.aika = QDateTime::currentDateTime();
    m.kirjoittajaNimi = context().login.fullName;
    m.tunnus = context().login.loggedInUserId;
    m.muistio = ui->REdtMuistio->toPlainText();
    // When the save reports it did not save, the changed-elsewhere message shows and the editor
    // keeps the memo as typed.
    if (!m_pages.saveMemo(pagesCustomer(), m, m_muistioRow).saved) {
        showChangedElsewhere();
        return;
    }
    NewMuistio(true);
    openMemoGrid();
}

void TMdiCUpdAsi::BBtnMuistioPoistaClick()
{
    const QString customer = pagesCustomer();
    // m_muistioNo is empty when NewMuistio ran with no customer, so nothing happens then.
    if (EdtAsNo()->text().isEmpty() || customer.isEmpty() || m_muistioNo.isEmpty())
        return;
    if (m_pages.exists(CustomerPagesStore::Page::Memo, customer, m_muistioNo)) {
        if (!ConfirmMessage(
                QorLo()->GetText(u"MdiCUpdAsi.C06"_s, u"Poistetaanko muutosrivin tiedot?"_s)))
            return;
        m_pages.remove(CustomerPagesStore::Page::Memo, customer, m_muistioNo);
    }
    NewMuistio(true);
    openMemoGrid();
}

void TMdiCUpdAsi::BBtnLisaaAikaClick()
{
    insertMoment(ui->REdtMuistio);
}

void TMdiCUpdAsi::BBtnYhteyshenkiloHakuClick()
{
    int no = 0;
    QString name;
    if (!pickContactPerson(&no, &name))
        return;
    // 0 is stored when the picked number did not parse.
    m_muistioYHNo = no;
    ui->EdtMuistioYhteysHenkilo->setText(name);
}

// --- Contact log ---

void TMdiCUpdAsi::NewYhteys()
{
    const QString customer = pagesCustomer();
    // As with the other pages, no customer means an empty entry number.
    m_yhteysNo = customer.isEmpty()
                     ? QString()
                     : m_pages.nextNumber(CustomerPagesStore::Page::ContactLog, customer);
    ui->EdtYhteysYhtHenkilo->clear();
    m_yhteysYHNo = 0;
    const QDateTime now = QDateTime::currentDateTime();
    ui->DEdtYhteysAika->setDate(now.date());
    // Seconds are dropped, matching the H:mm display.
    ui->TEdtYhteysAika->setTime(QTime(now.time().hour(), now.time().minute()));
    // The contact taker defaults to the logged-in user until BBtnYhteysYhteydenottajaClick picks
    // another.
    m_yhteysOttajaTunnus = context().login.loggedInUserId;
    ui->EdtYhteysYhteydenottaja->setText(context().login.fullName);
    // The number comes from the customer on the screen, never from the one before it.
    ui->EdtYhteysPuh->clear();
    // The mobile number comes first. The other phone is used only when the mobile is blank after
    // trimming.
    if (!ui->EdtMatkaPuh->text().isEmpty())
        ui->EdtYhteysPuh->setText(ui->EdtMatkaPuh->text());
    if (ui->EdtYhteysPuh->text().trimmed().isEmpty() && !ui->EdtPuhNo->text().isEmpty())
        ui->EdtYhteysPuh->setText(ui->EdtPuhNo->text());
    ui->CBoxYhteysTapa->setCurrentIndex(0);
    ui->CBoxYhteysTila->setCurrentIndex(0);
    ui->REdtYhteys->clear();
    ui->REdtYhteys->setReadOnly(false);
    m_yhteysRow = TRowImage();
    // A new entry starts from no state, so whether it gets the done line never depends on
    // which entry was loaded before it.
    m_rememberedState = 0;
    ui->BBtnYhteysTalleta->setEnabled(true);
    ui->BBtnYhteysPoista->setEnabled(false);
}

void TMdiCUpdAsi::LoadYhteys(const QString& customerNo, const QString& entryNo)
{
    ContactEntry e;
    TRowImage row;
    // If loading fails, the editor is left as it was.
    if (!m_pages.loadContact(customerNo, entryNo, &e, &row))
        return;
    m_yhteysNo = e.no;
    m_yhteysOttajaTunnus = e.yhOttajaTunnus;
    ui->EdtYhteysYhteydenottaja->setText(e.yhOttaja);
    ui->EdtYhteysYhtHenkilo->setText(e.yhNimi);
    m_yhteysYHNo = e.yhNo;
    ui->REdtYhteys->setPlainText(e.muistio);
    ui->DEdtYhteysAika->setDate(e.aika.date());
    // An entry with no valid moment shows 0:00.
    ui->TEdtYhteysAika->setTime(e.aika.isValid() ? e.aika.time() : QTime(0, 0));
    ui->EdtYhteysPuh->setText(e.yhPuh);
    // A way outside 0..19 falls back to 0. A state outside 0..3 becomes -1, meaning no selection;
    // for example, state 7 leaves the combo empty.
    ui->CBoxYhteysTapa->setCurrentIndex(e.yhTapa >= 0 && e.yhTapa < 20 ? e.yhTapa : 0);
    ui->CBoxYhteysTila->setCurrentIndex(e.yhTila >= 0 && e.yhTila < 4 ? e.yhTila : -1);
    // Whatever the combo ended on, including -1, becomes the remembered state that
    // BBtnYhteysTalletaClick passes to the save rules.
    m_rememberedState = ui->CBoxYhteysTila->currentIndex();
    m_yhteysRow = row;
    ui->REdtYhteys->setReadOnly(false);
    ui->BBtnYhteysPoista->setEnabled(true);
}

void TMdiCUpdAsi::DBGridYhteysDblClick()
{
    const QModelIndex current = ui->DBGridYhteys->currentIndex();
    if (!current.isValid() || !m_tblYhteydetHaku->Active())
        return;
    m_dsYhteydet->SetCurrentRow(current.row());
    if (m_tblYhteydetHaku->IsEmpty())
        return;
    const QString no = m_tblYhteydetHaku->FieldByName(u"No"_s)->AsString();
    // Both the number field and the row's own number must be non-blank before an entry is loaded.
    if (EdtAsNo()->text().isEmpty() || DelSpaces(no).isEmpty())
        return;
    LoadYhteys(pagesCustomer(), no);
}

void TMdiCUpdAsi::BBtnYhteysTalletaClick()
{
    const QString customer = pagesCustomer();
    if (DelSpaces(EdtAsNo()->text()).isEmpty() || customer.isEmpty()) {
        showMessageBox(QorLo()->GetText(u"MdiCUpdAsi.C05"_s, u"Asiakasnumero tyhjä!"_s), QString(),
                       QMessageBox::Information, QMessageBox::Ok);
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    ContactEntry e;
    e.no = m_yhteysNo;
    e.yhNo = m_yhteysYHNo;
    e.yhNimi = ui->EdtYhteysYhtHenkilo->text();
    const QDate date = ui->DEdtYhteysAika->date();
    // An invalid date leaves e.aika as a default-constructed, invalid QDateTime.
    if (date.isValid())
        e.aika = QDateTime(date, ui->TEdtYhteysAika->time());
    e.tallentaja = context().login.fullName;
    e.tunnus = context().login.loggedInUserId;
    e.yhPuh = ui->EdtYhteysPuh->text();
    e.yhOttajaTunnus = m_yhteysOttajaTunnus;
    e.yhOttaja = ui->EdtYhteysYhteydenottaja->text();
    // A way with no selection is saved as 0. The state is passed as is, so -1 can reach the save
    // rules.
    e.yhTapa = qMax(ui->CBoxYhteysTapa->currentIndex(), 0);
    e.yhTila = ui->CBoxYhteysTila->currentIndex();
    e.muistio = ui->REdtYhteys->toPlainText();
    ContactSaveContext rules;
    rules.customerName = EdtAsNimi()->text();
    rules.customerMobile = ui->EdtMatkaPuh->text();
    rules.customerPhone = ui->EdtPuhNo->text();
    rules.rememberedState = m_rememberedState;
    // The done line ends with the moment of this save, not the entry's own time.
    rules.doneLine =
        QorLo()->GetText(u"MdiCUpdAsi.C09"_s, u"\nYhteyden otto valmis "_s) + momentText(now);
    // The rules work on a copy: a refused save leaves the editor as the user left it.
    applyContactSaveRules(e, rules);
    if (!m_pages.saveContact(customer, e, m_yhteysRow).saved) {
        showChangedElsewhere();
        return;
    }
    // After a successful save the editor starts a new entry and the contact grid is ranged again
    // for the customer.
    NewYhteys();
    RangeYhteydet(customer);
}

void TMdiCUpdAsi::BBtnYhteysPoistaClick()
{
    const QString customer = pagesCustomer();
    // m_yhteysNo is empty when NewYhteys ran with no customer, and then nothing happens.
    if (EdtAsNo()->text().isEmpty() || customer.isEmpty() || m_yhteysNo.isEmpty())
        return;
    // Evaluation stops at the first false, so confirmation is asked only for entries that exist.
    if (m_pages.exists(CustomerPagesStore::Page::ContactLog, customer, m_yhteysNo) &&
        ConfirmMessage(
            QorLo()->GetText(u"MdiCUpdAsi.C08"_s, u"Poistetaanko yhteysrivin tiedot?"_s)))
        m_pages.remove(CustomerPagesStore::Page::ContactLog, customer, m_yhteysNo);
    // Kept or not, the editor starts a new entry.
    m_tblYhteydetHaku->Close();
    NewYhteys();
    RangeYhteydet(customer);
}

void TMdiCUpdAsi::BBtnYhteysLisaaAikaClick()
{
    insertMoment(ui->REdtYhteys);
}

void TMdiCUpdAsi::BBtnYhteysYhtHenkiloHakuClick()
{
    int no = 0;
    QString name;
    if (!pickContactPerson(&no, &name))
        return;
    m_yhteysYHNo = no;
    ui->EdtYhteysYhtHenkilo->setText(name);
}

void TMdiCUpdAsi::BBtnYhteysYhteydenottajaClick()
{
    if (!m_lookUpKayttaja->Execute())
        return;
    const QStringList values = m_lookUpKayttaja->RetValList();
    // Position 0 is the user id kept for saving; position 1 is the name shown.
    m_yhteysOttajaTunnus = values.value(0);
    ui->EdtYhteysYhteydenottaja->setText(values.value(1));
}

// --- Visits ---

void TMdiCUpdAsi::OvcNotebookPageChanged(int index)
{
    // The visits are read again each time their tab is selected, so they stay current without a
    // refresh button.
    if (index == kVisitsPage)
        LoadKaynnit();
}

void TMdiCUpdAsi::LoadKaynnit()
{
    QTableWidget* sg = ui->SGKaynnit;
    // Nothing of an earlier fill stays when reading fails.
    sg->clearContents();
    sg->setRowCount(1);
    const QList<QStringList> rows =
        LoadVisitRows(*context().db, PadAsNo(EdtAsNo()->text()), context().settings);
    // One row is added for the titles, so visit r goes to table row r+1.
    sg->setRowCount(int(rows.size()) + 1);
    const QList<VisitColumn>& columns = visitColumns();
    for (int c = 0; c < columns.size(); ++c) {
        // Titles are looked up by key, with the listed text as the fallback, and styled like
        // buttons to stand in for the hidden header.
        auto* title = new QTableWidgetItem(QorLo()->GetText(columns[c].key, columns[c].title));
        title->setBackground(sg->palette().button());
        title->setForeground(sg->palette().buttonText());
        sg->setItem(0, c, title);
    }
    for (int r = 0; r < rows.size(); ++r) {
        // A short row leaves its trailing cells empty; values beyond the listed columns are
        // dropped.
        for (int c = 0; c < columns.size() && c < rows[r].size(); ++c) {
            auto* item = new QTableWidgetItem(rows[r][c]);
            // Columns 6 and up are right-aligned.
            if (c >= 6)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            sg->setItem(r + 1, c, item);
        }
    }
    // The designed widths, wider where this font needs it so that no cell is cut.
    const QFontMetrics fm = sg->fontMetrics();
    for (int c = 0; c < columns.size(); ++c) {
        // The designed width is raised to the widest cell text plus 10 pixels, title included. For
        // example, width 35 with a text of 48 pixels becomes 58.
        int width = columns[c].width;
        for (int r = 0; r < sg->rowCount(); ++r) {
            if (const QTableWidgetItem* item = sg->item(r, c))
                width = qMax(width, fm.horizontalAdvance(item->text()) + 10);
        }
        sg->setColumnWidth(c, width);
    }
}
