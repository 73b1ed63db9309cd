/*
 * Splits one "short|long" hint text into a widget's or action's tool tip and status tip, and keeps
 * the whole text on the object as the dynamic property named by HintProperty. hintOf reads that
 * property back or, for an object whose tips were set some other way, rebuilds a hint through
 * joined, so that handing the result to setHint again gives the same tips.
 */
#include "components/hinttext.h"

#include <QAction>
#include <QVariant>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {
const char* const HintProperty = "hint";
}

namespace hinttext {

QString shortPart(const QString& hint)
{
    const qsizetype bar = hint.indexOf(u'|');
    // Only the first bar splits: "Save|Store|now" gives "Save" here and "Store|now" from longPart;
    // a text without a bar serves as both parts.
    return bar < 0 ? hint : hint.left(bar);
}

QString longPart(const QString& hint)
{
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.mid(bar + 1);
}

} // namespace hinttext

void setHint(QWidget* widget, const QString& hint)
{
    if (!widget)
        return;
    widget->setProperty(HintProperty, hint);
    widget->setToolTip(hinttext::shortPart(hint));
    widget->setStatusTip(hinttext::longPart(hint));
}

void setHint(QAction* action, const QString& hint)
{
    if (!action)
        return;
    action->setProperty(HintProperty, hint);
    action->setToolTip(hinttext::shortPart(hint));
    action->setStatusTip(hinttext::longPart(hint));
}

namespace {

QString joined(const QString& tip, const QString& status)
{
    if (tip.isEmpty() && status.isEmpty())
        return {};
    // Equal tips give the bare text, which shortPart and longPart both turn back into that same
    // text.
    if (tip == status)
        return tip;
    return tip + u'|' + status;
}

QString plainText(QString text)
{
    // QAction's default tool tip is its text without the "&" markers.
    text.replace(u"&&"_s, u"\x01"_s);
    text.remove(u'&');
    text.replace(u"\x01"_s, u"&"_s);
    return text;
}

} // namespace

QString hintOf(const QObject* object)
{
    if (!object)
        return {};
    const QVariant stored = object->property(HintProperty);
    if (stored.isValid())
        return stored.toString();
    if (const auto* w = qobject_cast<const QWidget*>(object))
        return joined(w->toolTip(), w->statusTip());
    if (const auto* a = qobject_cast<const QAction*>(object)) {
        QString tip = a->toolTip();
        // Drops the tool tip QAction makes up from its text or icon text, so only a tool tip that
        // differs from those defaults enters the hint.
        if (tip == plainText(a->text()) || tip == a->iconText())
            tip.clear();
        return joined(tip, a->statusTip());
    }
    return {};
}

void setHintOf(QObject* object, const QString& hint)
{
    if (auto* w = qobject_cast<QWidget*>(object))
        setHint(w, hint);
    else if (auto* a = qobject_cast<QAction*>(object))
        setHint(a, hint);
}

void applyDesignedHints(QWidget* form)
{
    // findChildren searches recursively, so widgets in nested containers are split too; widgets
    // without the property keep their tips unchanged.
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const QVariant hint = w->property(HintProperty);
        if (hint.isValid())
            setHint(w, hint.toString());
    }
}
