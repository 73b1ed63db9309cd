/*
 * Drives the lookup dialog: the read-only table TbleHaku feeds the grid through the model DSHaku,
 * RGOrder selects the index order, and the search box narrows the rows through SetKeyRange. Every
 * signal handler runs inside guarded(), so an exception ends only that handler and is reported.
 * RGOrderClick does nothing until Ready is set. It then switches the table's order, or shows the
 * optional search widget. The dialog ends through ChooseCurrent, ChooseFound, Escape or the close
 * button. done() runs FormClose at most once, which fills RetValues from the current row unless a
 * search-mode row was chosen.
 */
#include "components/fhaku.h"

#include "ui_fhaku.h"

#include "components/brkapart.h"
#include "components/errorreport.h"
#include "components/fold.h"
#include "components/radiogroup.h"
#include "db/table.h"
#include "db/tablemodel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QSignalBlocker>

using namespace Qt::StringLiterals;

// The table, the model and the splitter have the dialog as parent, so they are deleted with it.
// The model is built on the table, and the member order creates the table first.
TFHaku::TFHaku(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::FHaku>()), m_tbleHaku(new TTable(this)),
      m_dsHaku(new TTableModel(m_tbleHaku, this)), m_breakAPart(new TBrkApart(this))
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    m_tbleHaku->setObjectName(u"TbleHaku"_s);
    m_tbleHaku->SetReadOnly(true);
    m_dsHaku->setObjectName(u"DSHaku"_s);
    m_breakAPart->setObjectName(u"BreakAPart"_s);
    // Orders are field lists joined by ';', such as "Asiakas;Nimi". EnableEdtHaku and SetKeyRange
    // split them with this splitter.
    m_breakAPart->setBreakString(u";"_s);
    m_breakAPart->setAllowEmptyString(true);

    QTableView* grid = m_ui->DBLookUp;
    grid->setModel(m_dsHaku);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    // Each row is one text line plus 6 pixels high, and the rows are fixed at that height.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setMinimumWidth(12);
    // The picked row stays visible while the search box has the focus.
    QPalette pal = grid->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight,
                 pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    grid->setPalette(pal);

    // Both filters feed eventFilter, which handles Escape and Enter for the search box and the
    // grid.
    m_ui->EdtHaku->installEventFilter(this);
    grid->installEventFilter(this);
    connect(m_ui->EdtHaku, &QLineEdit::textChanged, this,
            [this] { guarded([this] { EdtHakuChange(); }); });
    connect(m_ui->RGOrder, &TRadioGroup::Click, this,
            [this] { guarded([this] { RGOrderClick(); }); });
    connect(grid, &QTableView::doubleClicked, this,
            [this] { guarded([this] { DBLookUpDblClick(); }); });
    // After the rows change the grid starts on the first row again, as the table does.
    connect(m_dsHaku, &QAbstractItemModel::modelReset, this, [this] { SyncGridToTable(); });
}

TFHaku::~TFHaku()
{
    // The destructor body runs before Qt deletes the child objects, so the table is closed while
    // the model still exists.
    m_tbleHaku->Close();
}

QFrame* TFHaku::PanelHaku() const
{
    return m_ui->PanelHaku;
}
QLabel* TFHaku::LbHaku() const
{
    return m_ui->LbHaku;
}
QLineEdit* TFHaku::EdtHaku() const
{
    return m_ui->EdtHaku;
}
TRadioGroup* TFHaku::RGOrder() const
{
    return m_ui->RGOrder;
}
QTableView* TFHaku::DBLookUp() const
{
    return m_ui->DBLookUp;
}

QString TFHaku::selectedOrder() const
{
    const int sel = m_ui->RGOrder->ItemIndex();
    // The result is empty when no item is selected (-1) or the index lies past m_orders; callers
    // then use the table's current index fields.
    return sel >= 0 && sel < m_orders.size() ? m_orders.at(sel) : QString();
}

bool TFHaku::hasKeyRange() const
{
    // A value is needed for each range field; if the counts differ, SetKeyRange narrows by the
    // search text alone.
    return !m_rangeFields.isEmpty() && m_rangeFields.size() == m_rangeValues.size();
}

void TFHaku::EnableEdtHaku()
{
    QStringList fields;
    const QString order = selectedOrder();
    if (order.isEmpty()) {
        fields = m_tbleHaku->IndexFields();
    } else {
        m_breakAPart->setBaseString(order);
        m_breakAPart->Split();
        fields = m_breakAPart->StringList();
    }
    // An empty field list leaves the box disabled, and so does any field the table does not have
    // or that is not a string field.
    bool allStrings = !fields.isEmpty();
    for (const QString& name : std::as_const(fields)) {
        const TField* f = m_tbleHaku->FindField(name.trimmed());
        if (!f || !f->IsStringField()) {
            allStrings = false;
            break;
        }
    }
    m_ui->EdtHaku->setEnabled(allStrings);
}

void TFHaku::SetKeyRange(const QString& text)
{
    // A table that is not open has no rows to narrow, so the call does nothing.
    if (!m_tbleHaku->Active())
        return;
    if (!hasKeyRange()) {
        m_tbleHaku->SetSearchRange(text);
        return;
    }
    const QString order = selectedOrder();
    QStringList pieces;
    if (order.isEmpty()) {
        pieces = m_tbleHaku->IndexFields();
    } else {
        m_breakAPart->setBaseString(order);
        m_breakAPart->Split();
        pieces = m_breakAPart->StringList();
    }
    const QString orderText = pieces.join(u';');
    // The range fields that belong to the order fix its leading fields; the search text
    // narrows the field after them.
    int n = 0;
    for (const QString& f : std::as_const(m_rangeFields)) {
        // The count is a case-sensitive substring test against the joined order text, and it only
        // says how many leading order fields get a fixed value.
        if (!f.isEmpty() && orderText.contains(f))
            ++n;
    }
    // The cap keeps pieces.at(j) in range. Because n never exceeds the range field count, the
    // fallback m_rangeValues.at(j) stays in range too.
    n = qMin<int>(n, int(pieces.size()));
    QVariantList fixed;
    for (int j = 0; j < n; ++j) {
        int r = -1;
        // Each leading order field takes the value of the range field with the same name, ignoring
        // case, or else the value at the same position. Example: order "Asiakas;Nimi" with range
        // fields {"Asiakas"} and values {"42"} gives n=1 and fixed={"42"}, and the text narrows
        // Nimi.
        for (int i = 0; i < m_rangeFields.size() && r < 0; ++i) {
            if (m_rangeFields.at(i).compare(pieces.at(j).trimmed(), Qt::CaseInsensitive) == 0)
                r = i;
        }
        fixed << m_rangeValues.at(r >= 0 ? r : j);
    }
    m_tbleHaku->SetSearchRange(text, fixed);
}

void TFHaku::SyncGridToTable()
{
    QTableView* grid = m_ui->DBLookUp;
    // An empty model, or one without columns, has no index to select, so the grid is left as it
    // is.
    if (m_dsHaku->rowCount() > 0 && m_dsHaku->columnCount() > 0)
        grid->setCurrentIndex(m_dsHaku->index(0, 0));
}

void TFHaku::SetSearchMode(int index, std::function<QWidget*(TFHaku*)> make)
{
    // A negative index keeps search mode off, because InSearchMode compares this index with
    // RGOrder's selected item.
    m_searchIndex = index;
    m_makeSearch = std::move(make);
}

bool TFHaku::InSearchMode() const
{
    return m_searchIndex >= 0 && m_ui->RGOrder->ItemIndex() == m_searchIndex;
}

void TFHaku::ChooseFound(const QString& value, const QStringList& retValues)
{
    // The flag makes FormClose, which accept() reaches through done(), keep these return values
    // instead of reading the grid's row.
    m_found = true;
    m_chosenValue = value;
    m_retValues = retValues;
    accept();
}

void TFHaku::EdtHakuChange()
{
    // In search mode the box's text belongs to the search widget, not to the table's range.
    if (InSearchMode())
        return;
    // The text is folded the same way as the stored keys, so "mäki" searches as "MÄKI".
    SetKeyRange(UpperCaseFin(m_ui->EdtHaku->text()));
}

void TFHaku::RGOrderClick()
{
    if (!m_ready)
        return;
    const int sel = m_ui->RGOrder->ItemIndex();
    const bool search = InSearchMode();
    // The widget is built on the first entry into search mode; later switches only show or hide
    // it.
    if (search && !m_searchWidget && m_makeSearch) {
        m_searchWidget = m_makeSearch(this);
        m_ui->LayoutHaku->addWidget(m_searchWidget);
    }
    if (m_searchWidget) {
        m_searchWidget->setVisible(search);
        m_ui->DBLookUp->setVisible(!search);
    }
    if (search) {
        // The rows a search lists want more room than a two-column grid.
        resize(qMax(width(), 860), height());
        m_ui->EdtHaku->setEnabled(true);
        {
            // The blocker keeps textChanged from firing while the box is cleared.
            const QSignalBlocker block(m_ui->EdtHaku);
            m_ui->EdtHaku->clear();
        }
        m_ui->EdtHaku->setFocus();
        return;
    }
    // Only an item inside m_orders changes the table's index fields; the search box's enabled
    // state then follows the new order.
    if (sel >= 0 && sel < m_orders.size()) {
        m_tbleHaku->SetIndexFieldNames(m_orders.at(sel));
        EnableEdtHaku();
    }
    QLineEdit* edit = m_ui->EdtHaku;
    if (edit->isEnabled()) {
        // Clearing an empty box emits no textChanged signal, so in that case the range is applied
        // directly.
        if (edit->text().isEmpty())
            SetKeyRange(QString());
        else
            edit->clear(); // the change applies the range with the empty text
        edit->setFocus();
    } else {
        // Rows of another order: the key range (if any) still holds.
        SetKeyRange(QString());
        m_ui->DBLookUp->setFocus();
    }
}

void TFHaku::ChooseCurrent()
{
    const QModelIndex current = m_ui->DBLookUp->currentIndex();
    // The table's current row moves to the grid's row, so the lookup field is read from the chosen
    // record.
    if (current.isValid())
        m_dsHaku->SetCurrentRow(current.row());
    // If the table is closed or the lookup field is not found, the chosen value is empty, but the
    // dialog still accepts.
    const TField* f = m_tbleHaku->Active() ? m_tbleHaku->FindField(m_lookupField) : nullptr;
    m_chosenValue = f ? f->AsString() : QString();
    accept();
}

void TFHaku::DBLookUpDblClick()
{
    ChooseCurrent();
}

void TFHaku::FormClose()
{
    if (m_found)
        return; // the search mode's row and values stand
    m_retValues.clear();
    const bool open = m_tbleHaku->Active();
    if (open) {
        const QModelIndex current = m_ui->DBLookUp->currentIndex();
        if (current.isValid())
            m_dsHaku->SetCurrentRow(current.row());
    }
    // Field names are matched exactly and case-sensitively. A missing field or a closed table
    // gives an empty string, so RetValues always has one entry for each RetFields entry.
    for (const QString& name : std::as_const(m_retFields)) {
        const TField* found = nullptr;
        for (int i = 0; open && i < m_tbleHaku->FieldCount() && !found; ++i) {
            if (m_tbleHaku->Fields(i)->FieldName() == name)
                found = m_tbleHaku->Fields(i);
        }
        m_retValues << (found ? found->AsString() : QString());
    }
}

void TFHaku::done(int result)
{
    // accept(), reject() and the close button all reach done(); the flag limits FormClose to one
    // run if done() is called again.
    if (!m_closed) {
        m_closed = true;
        // Because FormClose runs through guarded, an error in it is reported and the dialog still
        // closes.
        guarded([this] { FormClose(); });
    }
    QDialog::done(result);
}

bool TFHaku::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (key == Qt::Key_Escape) {
        reject();
        return true;
    }
    // Returning true stops the key here, so it reaches neither the box nor the dialog.
    if (watched == m_ui->EdtHaku && enter)
        return true; // no effect in the search box
    if (watched == m_ui->DBLookUp && enter) {
        guarded([this] { ChooseCurrent(); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
