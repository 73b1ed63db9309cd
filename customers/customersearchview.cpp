/*
 * Binds a search field and a table to TCustomerSearch. Each edit restarts a single-shot pause
 * timer, and its timeout runs search, which fills seven columns, makes the best row current and
 * emits note and listed. Enter in the field or grid, or a double click, emits chosen with the
 * padded number and the row. Every item carries its query under kQueryRole, and MatchDelegate
 * bolds the matched parts from it. lookupMode builds all this as a page of the lookup dialog;
 * while that page is hidden, searches and keys are ignored.
 */
#include "customers/customersearchview.h"

#include "components/errorreport.h"
#include "components/fhaku.h"
#include "components/wdef.h"

#include <QAbstractTextDocumentLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Each cell keeps the query it was found with, so highlighting follows that query rather than
// whatever the field holds now.
constexpr int kQueryRole = Qt::UserRole + 1;

// Draws a cell with the parts the query matched in bold, so the user sees why a row is there.
class MatchDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        const auto parts = TCustomerSearch::matchedParts(text, index.data(kQueryRole).toString());
        if (parts.isEmpty()) {
            // Without a match the cell is drawn with the original, untouched option.
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // Marking single characters, rather than placing tags for each part, merges overlapping
        // parts and cuts off any part that runs past the text.
        QList<bool> bold(text.size(), false);
        for (const auto& [at, length] : parts) {
            for (int i = at; i < at + length && i < text.size(); ++i)
                bold[i] = true;
        }
        QString html;
        // A tag opens at the first bold character of a run and closes at its last. Each character
        // is escaped, so a < or & in the data stays text. "Virtanen" with the query "tan" gives
        // "Vir<b>tan</b>en".
        for (int i = 0; i < text.size(); ++i) {
            if (bold[i] && (i == 0 || !bold[i - 1]))
                html += u"<b>"_s;
            html += QString(text[i]).toHtmlEscaped();
            if (bold[i] && (i + 1 == text.size() || !bold[i + 1]))
                html += u"</b>"_s;
        }
        // The style draws the background, focus and selection with the text cleared, and the
        // document then paints the text on top.
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        QTextDocument doc;
        doc.setDefaultFont(opt.font);
        doc.setDocumentMargin(0);
        doc.setHtml(html);
        const QRect r =
            opt.widget->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        painter->save();
        // The text is placed 2 pixels into the text rectangle and centred vertically. It is
        // clipped so that a long value does not spill into the next cell.
        painter->translate(r.left() + 2, r.top() + (r.height() - doc.size().height()) / 2);
        painter->setClipRect(QRect(0, 0, r.width() - 2, r.height()));
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.palette = opt.palette;
        // Selected rows take the highlighted text colour, as default painting would.
        if (opt.state & QStyle::State_Selected)
            ctx.palette.setColor(QPalette::Text, opt.palette.color(QPalette::HighlightedText));
        doc.documentLayout()->draw(painter, ctx);
        painter->restore();
    }
};

} // namespace

QString TCustomerSearchView::shortHint()
{
    return u"Kirjoita vähintään %1 merkkiä."_s.arg(TCustomerSearch::MinChars);
}

QString TCustomerSearchView::scanNote()
{
    return u"Hakuhakemisto puuttuu: haku käy koko rekisterin läpi."_s;
}

QWidget* TCustomerSearchView::lookupMode(TFHaku* dialog, TDbEng* db)
{
    auto* page = new QWidget(dialog);
    page->setObjectName(u"PanelHakuKaikki"_s);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* grid = new QTableWidget(page);
    grid->setObjectName(u"GridHakuKaikki"_s);
    auto* note = new QLabel(page);
    note->setObjectName(u"LbHakuHuom"_s);
    layout->addWidget(grid);
    layout->addWidget(note);
    // The view is parented to the page, so it is deleted along with it, and its visibility checks
    // see this mode.
    auto* view = new TCustomerSearchView(db, dialog->EdtHaku(), grid, page, page);
    connect(view, &TCustomerSearchView::note, note, &QLabel::setText);
    connect(view, &TCustomerSearchView::chosen, dialog,
            [dialog](const QString& storedAsNo, const TCustomerSearch::Row& row) {
                QStringList values;
                // One value is produced for each return field, in the dialog's order. Names are
                // compared trimmed and in lower case, and an unknown name gets an empty string so
                // that the positions stay aligned.
                for (const QString& f : std::as_const(dialog->RetFields())) {
                    const QString name = f.trimmed().toLower();
                    values << (name == "asno"_L1               ? storedAsNo
                               : name == "asnimi"_L1           ? row.name
                               : name == "puhno"_L1            ? row.phone
                               : name == "matkapuh"_L1         ? row.mobile
                               : name == "email1"_L1           ? row.email
                               : name == "katuosoite1"_L1      ? row.street
                               : name == "postitoimipaikka"_L1 ? row.postOffice
                                                               : QString());
                }
                dialog->ChooseFound(storedAsNo, values);
            });
    return page;
}

TCustomerSearchView::TCustomerSearchView(TDbEng* db, QLineEdit* field, QTableWidget* grid,
                                         QObject* parent, QWidget* page)
    : QObject(parent), m_db(db), m_field(field), m_grid(grid), m_page(page),
      m_pause(new QTimer(this))
{
    m_pause->setSingleShot(true);
    m_pause->setInterval(TCustomerSearch::PauseMs);
    connect(m_pause, &QTimer::timeout, this, guard(this, &TCustomerSearchView::search));
    // textEdited fires on typing but not on setText. Each start restarts the interval, so the
    // search runs PauseMs after the last key.
    connect(m_field, &QLineEdit::textEdited, m_pause, qOverload<>(&QTimer::start));
    m_grid->setColumnCount(7);
    m_grid->setHorizontalHeaderLabels({u"Numero"_s, u"Nimi"_s, u"Puhelin"_s, u"Matkapuhelin"_s,
                                       u"Sähköposti"_s, u"Katuosoite"_s, u"Postitoimipaikka"_s});
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setTabKeyNavigation(false);
    m_grid->verticalHeader()->hide();
    m_grid->setItemDelegate(new MatchDelegate(m_grid));
    connect(m_grid, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { guarded([&] { choose(row); }); });
    m_field->installEventFilter(this);
    m_grid->installEventFilter(this);
}

TCustomerSearchView::~TCustomerSearchView() = default;

void TCustomerSearchView::search()
{
    // Stopped so that a search run directly from Enter is not repeated by a timeout that is still
    // pending.
    m_pause->stop();
    // Without a page the view always searches; with one, it searches only while the page is shown.
    if (m_page && !m_page->isVisible())
        return;
    const QString query = m_field->text();
    m_rows.clear();
    if (TCustomerSearch::tooShort(query)) {
        m_grid->setRowCount(0);
        // A blank field clears the note; a field that is too short shows the hint.
        emit note(query.trimmed().isEmpty() ? QString() : shortHint());
        emit listed();
        return;
    }
    // Created on the first real search and kept, so its remembered index check lasts across
    // searches.
    if (!m_search)
        m_search = std::make_unique<TCustomerSearch>(*m_db);
    const TCustomerSearch::Result result = m_search->find(query);
    m_rows = result.rows;
    m_grid->setRowCount(int(m_rows.size()));
    for (int r = 0; r < m_rows.size(); ++r) {
        const TCustomerSearch::Row& row = m_rows[r];
        const QStringList cells{row.asNo,  row.name,   row.phone,     row.mobile,
                                row.email, row.street, row.postOffice};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setData(kQueryRole, query);
            m_grid->setItem(r, c, item);
        }
    }
    m_grid->resizeColumnsToContents();
    // The best row becomes current, so Enter in the field picks it.
    if (!m_rows.isEmpty())
        m_grid->setCurrentCell(0, 0);
    emit note(result.scanned ? scanNote() : QString());
    emit listed();
}

void TCustomerSearchView::choose(int row)
{
    // Ignores -1 when no row is current, and index 0 on an empty result.
    if (row < 0 || row >= m_rows.size())
        return;
    const TCustomerSearch::Row picked = m_rows[row];
    // The number is padded back to its stored form for the receivers.
    emit chosen(PadAsNo(picked.asNo), picked);
}

bool TCustomerSearchView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Another mode of the window in front (the lookup's own grid): the keys are not ours.
    if (m_page && !m_page->isVisible())
        return QObject::eventFilter(watched, event);
    if (watched == m_field) {
        if (enter) {
            // A row typed for and not listed yet: the search runs now, not after the pause.
            guarded([&] {
                if (m_pause->isActive())
                    search();
                // With no current row the first one is taken; on an empty list, choose ignores it.
                choose(m_grid->currentRow() >= 0 ? m_grid->currentRow() : 0);
            });
            // The key is consumed in every case, so it reaches neither the field nor the dialog.
            return true;
        }
        if (key == Qt::Key_Down && m_grid->rowCount() > 0 && m_grid->isVisible()) {
            m_grid->setFocus();
            return true;
        }
    } else if (watched == m_grid) {
        if (enter) {
            guarded([&] { choose(m_grid->currentRow()); });
            return true;
        }
        // Escape returns focus to the field instead of reaching the dialog.
        if (key == Qt::Key_Escape) {
            m_field->setFocus();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
