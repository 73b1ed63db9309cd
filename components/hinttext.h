#pragma once

#include <QString>

class QAction;
class QObject;
class QWidget;

// Hints are one text "short|long": the short part becomes the tool tip, the long part the
// status tip. The whole text is kept on the object (dynamic property "hint") because the
// translation keys take the whole hint; translating replaces it and splits it again.
namespace hinttext {
QString shortPart(const QString& hint);
QString longPart(const QString& hint);
} // namespace hinttext

void setHint(QWidget* widget, const QString& hint);
void setHint(QAction* action, const QString& hint);
// The hint as set by setHint; for an object without one, put together from its tool tip and
// status tip ("" when it has none).
QString hintOf(const QObject* object);
// setHint for a QWidget or QAction given as QObject (anything else: nothing).
void setHintOf(QObject* object, const QString& hint);
// Designed forms keep their hints as the dynamic property "hint"; this splits the hints of
// every widget inside `form` into tool tip and status tip.
void applyDesignedHints(QWidget* form);
