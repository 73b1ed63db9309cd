#pragma once

#include <QLineEdit>

// A numeric field with two decimals (picture "#######.##") and a range. The text is taken when
// the field is left: a value outside the range, or no number, is refused with rangeError (the
// field's own error text) and the field goes back to the last good value. A window that acts
// without the field being left (a save by Return or Alt+letter) takes the text with
// takeTyped(); Escape puts the last good value back.
class TNumEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TNumEdit(QWidget* parent = nullptr);

    void setRange(double minimum, double maximum);
    double minimum() const { return m_min; }
    double maximum() const { return m_max; }
    double value() const { return m_value; }
    void setValue(double value);

    static QString format(double value);

    // Takes the typed text as the value; false, with the field's error text and the typed
    // text kept, when it is refused.
    bool takeTyped(QString* errorText);
    // The last good value shown again.
    void revert() { setValue(m_value); }

signals:
    void rangeError(const QString& errorText);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void commit();

    double m_min = -9999999.99;
    double m_max = 9999999.99;
    double m_value = 0;
};
