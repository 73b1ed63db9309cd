#pragma once

#include <QStringList>

class QListWidget;

// The check lists of the e-mail window's pages (lists to send to, lists to delete).
namespace checklist {

// Fills `list` with `names`, each unticked.
void fill(QListWidget* list, const QStringList& names);
// The texts of the ticked items, in list order.
QStringList checkedTexts(const QListWidget* list);
// Lays `list` out in `columns` columns: items run down a column and on into the next, scrolling
// sideways when they do not fit. Call again when the list's viewport is resized.
void layoutColumns(QListWidget* list, int columns);

} // namespace checklist
