#pragma once

#include <QDate>
#include <QLineEdit>

class QCalendarWidget;

// A date edit that may be empty, with a drop-down calendar (the button at its end, or Alt+Down;
// the week starts on Monday). Typed as day.month[.year]: day and month must be given, a missing
// year is the current one and a two-digit year falls in 1920 ... 2019. A text that is no date
// is refused when the edit is left: it beeps and goes back to the last good date. A window that
// acts without the edit being left (a save by Return or Alt+letter) takes the text with
// takeTyped(); Escape puts the last good date back.
class TDateEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TDateEdit(QWidget* parent = nullptr);

    // The date shown; invalid when the edit is empty.
    QDate date() const { return m_date; }
    void setDate(const QDate& date);
    void clearDate() { setDate(QDate()); }

    // The date of a typed text; invalid for an empty text or one that is no date.
    static QDate parse(const QString& text, const QDate& today = QDate::currentDate());
    static QString format(const QDate& date);

    void showCalendar();

    // Takes the typed text as the date; false, with the typed text kept, when it is no date.
    bool takeTyped();
    // The last good date shown again.
    void revert() { setDate(m_date); }

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Takes the typed text; false (and the last good date shown) when it is no date.
    bool commit();

    QDate m_date;
    QCalendarWidget* m_calendar = nullptr;
};
