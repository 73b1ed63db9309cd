#pragma once

#include <QList>
#include <QString>

class QDateTime;
class QPlainTextEdit;
class QWidget;
class TDBMouseGrid;
class TTable;
class TTableModel;

// What the customer window's pages have in common: their grids over a read-only table, the
// information colour of fields nobody types into, the memo editors and the moment texts.
namespace customerpages {

struct GridColumn
{
    const char* field;
    QString title; // empty: the field name
    int width;     // 0: the grid's default
};

// Shows only `columns` of `table`, titled as given, in their table order.
void showColumns(TTable* table, const QList<GridColumn>& columns);
// The model column showing field `name` of the model's table, -1 when none.
int columnOf(const TTableModel* model, const QString& name);
// A read-only grid of whole rows over `model`.
void setupGrid(TDBMouseGrid* grid, TTableModel* model);
// Puts `columns` in their order and widths (never narrower than a title). A reset of the model
// (open, close, range) lays the header out anew, so this runs after each one.
void applyGridWidths(TDBMouseGrid* grid, const TTableModel* model,
                     const QList<GridColumn>& columns);

// Read-only fields the user cannot type into show in the information colour.
void setInfoColour(QWidget* w);
// A memo editor: black on white, Tab typed into the text, at most 64000 characters.
void setupMemoEditor(QPlainTextEdit* editor);
// The present moment as the pages write it into texts.
QString momentText(const QDateTime& moment);
// Types the present moment at the cursor and gives the editor the focus.
void insertMoment(QPlainTextEdit* editor);

} // namespace customerpages
