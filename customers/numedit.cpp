/*
 * Keeps a last accepted value beside the typed text. setValue stores the value and shows it with
 * two decimals, and takeTyped parses and range-checks the typed text. When the focus leaves,
 * commit runs takeTyped; on refusal it restores the last value and signals rangeError.
 */
#include "customers/numedit.h"

#include <QApplication>
#include <QKeyEvent>

#include <cmath>

using namespace Qt::StringLiterals;

TNumEdit::TNumEdit(QWidget* parent) : QLineEdit(parent)
{
    // Eleven characters fit the widest default value, "-9999999.99".
    setMaxLength(11);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setValue(0);
}

void TNumEdit::setRange(double minimum, double maximum)
{
    m_min = minimum;
    m_max = maximum;
}

QString TNumEdit::format(double value)
{
    return QString::number(value, 'f', 2);
}

void TNumEdit::setValue(double value)
{
    m_value = value;
    setText(format(value));
}

bool TNumEdit::takeTyped(QString* errorText)
{
    QString typed = text().trimmed();
    typed.replace(u',', u'.');
    bool ok = true;
    // A comma is taken as the decimal point, and empty text counts as 0, which must then lie in
    // the range. For example "3,456" becomes 3.456 and is stored and shown as 3.46.
    const double v = typed.isEmpty() ? 0.0 : typed.toDouble(&ok);
    if (ok && v >= m_min && v <= m_max) {
        // Two decimals are what the field holds.
        setValue(std::round(v * 100.0) / 100.0);
        return true;
    }
    *errorText = u"Arvon on oltava välillä %1 - %2."_s.arg(m_min).arg(m_max);
    return false;
}

void TNumEdit::commit()
{
    QString error;
    if (takeTyped(&error))
        return;
    // Refused text is replaced by the last good value before the beep.
    setValue(m_value);
    QApplication::beep();
    // After the focus has moved: the message box the error brings must not open inside the
    // focus change.
    QMetaObject::invokeMethod(
        this, [this, error] { emit rangeError(error); }, Qt::QueuedConnection);
}

void TNumEdit::keyPressEvent(QKeyEvent* event)
{
    // Escape is taken only when the text differs from the last good value; otherwise it goes on to
    // QLineEdit and is handled as usual.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        text() != format(m_value)) {
        revert();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TNumEdit::focusOutEvent(QFocusEvent* event)
{
    commit();
    QLineEdit::focusOutEvent(event);
}
