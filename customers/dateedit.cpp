/*
 * A line edit for an optional date. m_date is the last accepted date; the text is either its
 * d.M.yyyy form or whatever the user is typing. takeTyped turns the typed text into the date
 * through parse. commit adds a beep and a revert for when the field is left. The calendar popup is
 * made on first use and sets the date directly.
 */
#include "customers/dateedit.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStyle>

using namespace Qt::StringLiterals;

TDateEdit::TDateEdit(QWidget* parent) : QLineEdit(parent)
{
    // Ten characters fit the longest form, dd.mm.yyyy.
    setMaxLength(10);
    QAction* drop =
        addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    drop->setObjectName(u"DropCalendar"_s);
    connect(drop, &QAction::triggered, this, &TDateEdit::showCalendar);
}

void TDateEdit::setDate(const QDate& date)
{
    // An invalid date becomes a null QDate, which is shown as empty text.
    m_date = date.isValid() ? date : QDate();
    setText(format(m_date));
}

QString TDateEdit::format(const QDate& date)
{
    return date.isValid() ? date.toString(u"d.M.yyyy"_s) : QString();
}

QDate TDateEdit::parse(const QString& text, const QDate& today)
{
    // Day and month of one or two digits, separated by '.', '-' or '/', then an optional third
    // part of up to four digits; spaces around the text are allowed.
    static const QRegularExpression re(
        uR"(^\s*(\d{1,2})[.\-/](\d{1,2})(?:[.\-/](\d{0,4}))?\s*$)"_s);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return {};
    const int day = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const QString yearText = m.captured(3);
    int year = today.year();
    // An empty year part, as in "7.3.", keeps the current year. One or two digits add 2000 below
    // 20 and 1900 otherwise, so 05 gives 2005 and 95 gives 1995. Three digits are refused, and
    // four are taken as they are.
    if (!yearText.isEmpty()) {
        year = yearText.toInt();
        if (yearText.size() <= 2)
            year += year < 20 ? 2000 : 1900;
        else if (yearText.size() == 3)
            return {};
    }
    // QDate rejects an impossible day or month, so 31.2 comes back invalid and the callers refuse
    // it.
    return QDate(year, month, day);
}

bool TDateEdit::takeTyped()
{
    // Blank or space-only text is accepted as no date.
    if (text().trimmed().isEmpty()) {
        m_date = QDate();
        clear();
        return true;
    }
    const QDate d = parse(text());
    if (!d.isValid())
        return false;
    setDate(d);
    return true;
}

bool TDateEdit::commit()
{
    if (takeTyped())
        return true;
    QApplication::beep();
    revert();
    return false;
}

void TDateEdit::focusOutEvent(QFocusEvent* event)
{
    // Not when the own calendar takes the focus: it sets the date itself.
    if (!m_calendar || !m_calendar->isVisible())
        commit();
    QLineEdit::focusOutEvent(event);
}

void TDateEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)) {
        showCalendar();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        text() != format(m_date)) {
        revert();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TDateEdit::showCalendar()
{
    if (!m_calendar) {
        m_calendar = new QCalendarWidget(this);
        m_calendar->setObjectName(u"Calendar"_s);
        m_calendar->setWindowFlags(Qt::Popup);
        m_calendar->setFirstDayOfWeek(Qt::Monday);
        m_calendar->setGridVisible(true);
        connect(m_calendar, &QCalendarWidget::activated, this, [this](const QDate& d) {
            setDate(d);
            m_calendar->hide();
            setFocus();
        });
        // A single click picks a date the same way as a double click or Return does.
        connect(m_calendar, &QCalendarWidget::clicked, m_calendar, &QCalendarWidget::activated);
    }
    // The typed text is committed first so the calendar opens on it; a bad text is reverted to the
    // last good date.
    commit();
    m_calendar->setSelectedDate(m_date.isValid() ? m_date : QDate::currentDate());
    m_calendar->adjustSize();
    // The popup is a top-level window, so it is placed in global coordinates just under the edit.
    m_calendar->move(mapToGlobal(QPoint(0, height())));
    m_calendar->show();
    m_calendar->setFocus();
}
