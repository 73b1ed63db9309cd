/*
 * Shared setup for the customer window's pages. showColumns hides every field of a table except
 * the listed ones. setupGrid makes a read-only, whole-row grid over a table model. applyGridWidths
 * then orders and sizes the listed columns, finding each field's model column through columnOf.
 * The other helpers colour read-only fields, prepare memo editors with a 64000-character cap, and
 * format or insert the present moment as "d.M.yyyy H:mm:ss".
 */
#include "customers/pagewidgets.h"

#include "components/dbmgrid.h"
#include "db/table.h"
#include "db/tablemodel.h"

#include <QDateTime>
#include <QHeaderView>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

namespace customerpages {

namespace {

// The cap the memo editors keep on their plain text, counted in QString characters.
constexpr int kMemoLimit = 64000;

} // namespace

void showColumns(TTable* table, const QList<GridColumn>& columns)
{
    // Every field is hidden first, so only the listed columns stay visible whatever an earlier
    // call showed.
    for (int i = 0; i < table->FieldCount(); ++i)
        table->Fields(i)->SetVisible(false);
    for (const GridColumn& c : columns) {
        // The result is used without a check, so each listed field name must exist in the table.
        TField* f = table->FieldByName(QLatin1String(c.field));
        f->SetVisible(true);
        // An empty title keeps the label the field already has.
        if (!c.title.isEmpty())
            f->SetDisplayLabel(c.title);
    }
}

int columnOf(const TTableModel* model, const QString& name)
{
    const TTable* t = model->Table();
    if (!t)
        return -1;
    // Walks the model's columns rather than the table's fields, because a hidden field has no
    // column. FieldOfColumn maps a column back to its field index and is negative when the column
    // shows no field. Names compare without regard to case.
    for (int c = 0; c < model->columnCount(); ++c) {
        const int f = model->FieldOfColumn(c);
        if (f >= 0 && t->Fields(f)->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

void setupGrid(TDBMouseGrid* grid, TTableModel* model)
{
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    // Rows are fixed at one font line plus 4 pixels.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setMinimumWidth(12);
}

void applyGridWidths(TDBMouseGrid* grid, const TTableModel* model, const QList<GridColumn>& columns)
{
    QHeaderView* header = grid->horizontalHeader();
    for (int i = 0; i < columns.size(); ++i) {
        const int col = columnOf(model, QLatin1String(columns[i].field));
        if (col < 0)
            continue;
        // Moves the field's section to visual position i, so the grid shows the columns in list
        // order rather than table order.
        if (header->visualIndex(col) != i)
            header->moveSection(header->visualIndex(col), i);
        // The width the title needs: its text advance, the header margin on both sides, and 4
        // pixels more. For example, a 60-pixel title with a 4-pixel margin needs 72.
        const int title =
            header->fontMetrics().horizontalAdvance(
                model->headerData(col, Qt::Horizontal).toString()) +
            2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4;
        // A listed width of 0 takes the header's default section size. The larger of that width
        // and the title width wins, so a width of 75 under a title needing 90 gives 90.
        grid->setColumnWidth(
            col,
            qMax(columns[i].width > 0 ? columns[i].width : header->defaultSectionSize(), title));
    }
}

void setInfoColour(QWidget* w)
{
    QPalette pal = w->palette();
    // Base and Text take the tooltip colours of the widget's own palette.
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
    w->setPalette(pal);
}

void setupMemoEditor(QPlainTextEdit* editor)
{
    // Arial is asked for by name; the sans-serif hint picks a fallback where it is missing.
    QFont font(u"Arial"_s);
    font.setStyleHint(QFont::SansSerif);
    editor->setFont(font);
    QPalette pal = editor->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    editor->setPalette(pal);
    editor->setTabChangesFocus(false);
    editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The stored text holds at most 64000 characters: typing or pasting stops there.
    QObject::connect(editor, &QPlainTextEdit::textChanged, editor, [editor] {
        // Runs on every change. Text within the limit is left alone; only a longer text is cut
        // back.
        const QString text = editor->toPlainText();
        if (text.size() <= kMemoLimit)
            return;
        QTextCursor c = editor->textCursor();
        // The cursor goes back to its old place, clamped to the limit. Pasting 110 characters at
        // position 63990 leaves the cursor at 64100, so it is put at 64000.
        const int pos = qMin(c.position(), kMemoLimit);
        // setPlainText would otherwise emit textChanged and run this handler again.
        const QSignalBlocker block(editor);
        editor->setPlainText(text.left(kMemoLimit));
        c = editor->textCursor();
        c.setPosition(pos);
        editor->setTextCursor(c);
    });
}

QString momentText(const QDateTime& moment)
{
    // Day and month have no leading zeros; hours are 24-hour.
    return moment.toString(u"d.M.yyyy H:mm:ss"_s);
}

void insertMoment(QPlainTextEdit* editor)
{
    // QTextCursor::insertText replaces any selection with the moment.
    editor->textCursor().insertText(momentText(QDateTime::currentDateTime()));
    editor->setFocus();
}

} // namespace customerpages
