/*
 * Converts values between the typed form the rest of the program uses and the raw form bound to
 * SQL, with one branch per schema field type. toStored is strict: it normalises input, checks
 * numeric ranges, writes dates and times as fixed ISO text and raises InvalidValue through
 * invalid() when a value does not fit. fromStored is lenient: it parses that text back, and
 * unreadable content becomes null (numbers 0). toText gives display text in the same fixed forms.
 * The parse helpers try a fast fixed-position path first and fall back to Qt's format parsing.
 */
#include "db/valueconv.h"

#include "db/dberror.h"

#include <cstdio>

using namespace Qt::StringLiterals;

namespace valueconv {

using schema::FieldType;

namespace {

// Marked noreturn so a switch branch may end in a call to it without a return, as the Boolean
// branch does after an unrecognised word.
[[noreturn]] void invalid(const schema::FieldDef& f, const QVariant& v)
{
    throw EDatabaseError(EDatabaseError::InvalidValue,
                         u"'%1' is not a valid value for field '%2'."_s.arg(v.toString(), f.name));
}

// Dates and times are formatted and parsed for every value a grid shows; Qt's format-string
// machinery costs more than the query that read them, so the fixed forms are done by hand.
QString timeText(const QTime& t)
{
    // An invalid time's hour, minute and second are not usable numbers, so Qt's own formatting
    // decides its text.
    if (!t.isValid())
        return t.toString(u"HH:mm:ss"_s);
    char buf[16];
    // Milliseconds are written only when nonzero: 09:05:00.250 gives "09:05:00.250", 09:05:00.000
    // gives "09:05:00". The longest form is 12 characters plus the terminator, within the 16-byte
    // buffer.
    const int n = t.msec() ? std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", t.hour(),
                                           t.minute(), t.second(), t.msec())
                           : std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour(), t.minute(),
                                           t.second());
    // snprintf returns the count of characters written without the terminator, which gives the
    // exact length.
    return QString::fromLatin1(buf, n);
}

QString dateText(const QDate& d)
{
    // A year outside 1..9999 would not print as four digits with %04d (a sign or a fifth digit),
    // so such dates go to Qt as well.
    if (!d.isValid() || d.year() < 1 || d.year() > 9999)
        return d.toString(u"yyyy-MM-dd"_s);
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year(), d.month(), d.day());
    return QString::fromLatin1(buf, n);
}

// The value of the digits s[from, from + count); -1 when one is not a digit.
int digits(const QString& s, qsizetype from, int count)
{
    // A span running past the end returns -1, the same as a non-digit, so callers test a single
    // sentinel.
    if (from + count > s.size())
        return -1;
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        // For "2024" the value grows 2, 20, 202, 2024.
        v = v * 10 + (c - u'0');
    }
    return v;
}

bool isDateType(const QVariant& v)
{
    const int t = v.typeId();
    return t == QMetaType::QDate || t == QMetaType::QTime || t == QMetaType::QDateTime;
}

} // namespace

QString cutToCharacters(const QString& s, int count)
{
    // Counts UTF-16 units while counting characters: a valid surrogate pair moves two units but
    // counts one, and a lone surrogate counts one. "a😀b" cut to 2 gives 3 units, "a😀".
    qsizetype units = 0;
    for (int n = 0; n < count && units < s.size(); ++n)
        units += s[units].isHighSurrogate() && units + 1 < s.size() && s[units + 1].isLowSurrogate()
                     ? 2
                     : 1;
    return s.left(units);
}

QDate parseDate(const QString& text)
{
    const QString s = text.trimmed();
    // The size test makes the indexes 4 and 7 safe to read; the fast path takes "yyyy-MM-dd" with
    // an optional tail.
    if (s.size() >= 10 && s[4] == u'-' && s[7] == u'-') {
        const int y = digits(s, 0, 4);
        const int m = digits(s, 5, 2);
        const int day = digits(s, 8, 2);
        // Numbers that name no date, such as 2024-02-30, return an invalid date here without
        // trying the fallbacks.
        if (y >= 0 && m >= 0 && day >= 0)
            return QDate(y, m, day); // invalid when the numbers are no date
    }
    // Fallbacks: Qt's parse of the first ten characters, then the whole text as day.month.year, so
    // "5.3.2024" reads as 5 March 2024.
    QDate d = QDate::fromString(s.left(10), u"yyyy-MM-dd"_s);
    if (!d.isValid())
        d = QDate::fromString(s, u"d.M.yyyy"_s);
    return d;
}

QTime parseTime(const QString& text)
{
    const QString s = text.trimmed();
    // Everything after the first dot is taken as fractional seconds.
    const qsizetype dot = s.indexOf(u'.');
    const QString hms = dot < 0 ? s : s.left(dot);
    QTime t;
    // The fast path needs exactly "HH:mm:ss"; other forms go to Qt, where H:mm:ss accepts
    // "9:05:00" and then H:mm accepts "9:05" with zero seconds.
    if (hms.size() == 8 && hms[2] == u':' && hms[5] == u':' && digits(hms, 0, 2) >= 0 &&
        digits(hms, 3, 2) >= 0 && digits(hms, 6, 2) >= 0)
        t = QTime(digits(hms, 0, 2), digits(hms, 3, 2), digits(hms, 6, 2));
    else
        t = QTime::fromString(hms, u"H:mm:ss"_s);
    if (!t.isValid())
        t = QTime::fromString(hms, u"H:mm"_s);
    if (t.isValid() && dot >= 0) {
        QString frac = s.mid(dot + 1);
        // Drop any zone suffix; keep digits only.
        qsizetype n = 0;
        while (n < frac.size() && frac[n].isDigit())
            ++n;
        // The digits are padded or cut to three, so ".5" is 500 ms, ".123456" is 123 ms and
        // ".25+02" is 250 ms.
        frac = (frac.left(n) + u"000"_s).left(3);
        t = t.addMSecs(frac.toInt());
    }
    return t;
}

QDateTime parseDateTime(const QString& text)
{
    const QString s = text.trimmed();
    // Text shorter than a date cannot hold one.
    if (s.size() < 10)
        return QDateTime();
    // Characters 0..9 are the date, character 10 is the separator (skipped whatever it is) and the
    // rest is the time: "2024-03-05 09:05:00".
    const QDate d = parseDate(s.left(10));
    if (!d.isValid())
        return QDateTime();
    // A date alone, or with only a separator after it, is midnight of that day.
    if (s.size() <= 11)
        return QDateTime(d, QTime(0, 0));
    const QTime t = parseTime(s.mid(11));
    // A time part that does not parse makes the whole value invalid rather than falling back to
    // midnight.
    return t.isValid() ? QDateTime(d, t) : QDateTime();
}

QVariant toStored(const schema::FieldDef& f, const QVariant& v)
{
    // An invalid QVariant and a typed null both count as null.
    const bool isNull = !v.isValid() || v.isNull();
    switch (f.type) {
    case FieldType::String:
    case FieldType::Memo:
    case FieldType::FormattedMemo: {
        // Text columns never receive NULL: a null value is stored as "".
        if (isNull)
            return QString(""_L1);
        QString s;
        if (v.typeId() == QMetaType::QDate)
            s = dateText(v.toDate());
        else if (v.typeId() == QMetaType::QTime)
            s = timeText(v.toTime());
        else if (v.typeId() == QMetaType::QDateTime)
            s = dateText(v.toDateTime().date()) + u' ' + timeText(v.toDateTime().time());
        else if (v.typeId() == QMetaType::Bool)
            s = v.toBool() ? u"True"_s : u"False"_s;
        else
            s = v.toString();
        // Only String fields have a size limit; Memo text is kept whole. s.size() counts UTF-16
        // units, so text over the limit only by its surrogate pairs comes back from the cut
        // unchanged.
        if (f.type == FieldType::String && f.size > 0 && s.size() > f.size)
            s = cutToCharacters(s, f.size);
        // toString() of some types can give a null QString, which must not reach the binding.
        if (s.isNull()) // a null QString would bind as NULL
            s = QString(""_L1);
        return s;
    }
    case FieldType::SmallInt:
    case FieldType::Integer: {
        if (isNull)
            return QVariant();
        qlonglong n = 0;
        bool ok = true;
        // Blank text is null; other text must parse as a whole integer, so "12.5" raises. Floating
        // values are rounded instead, 2.5 giving 3.
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            if (s.isEmpty())
                return QVariant();
            n = s.toLongLong(&ok);
        } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            n = qRound64(v.toDouble());
        } else if (isDateType(v)) {
            ok = false;
        } else {
            n = v.toLongLong(&ok);
        }
        // The signed 16- and 32-bit ranges: 40000 for a SmallInt raises.
        const qlonglong lo = f.type == FieldType::SmallInt ? -32768 : -2147483648LL;
        const qlonglong hi = f.type == FieldType::SmallInt ? 32767 : 2147483647LL;
        if (!ok || n < lo || n > hi)
            invalid(f, v);
        return int(n);
    }
    case FieldType::Float: {
        if (isNull)
            return QVariant();
        bool ok = true;
        double d = 0;
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            if (s.isEmpty())
                return QVariant();
            d = s.toDouble(&ok);
        } else if (isDateType(v)) {
            ok = false;
        } else {
            d = v.toDouble(&ok);
        }
        // NaN and infinities are refused as well as unparsable input.
        if (!ok || !qIsFinite(d))
            invalid(f, v);
        return d;
    }
    case FieldType::Boolean: {
        if (isNull)
            return QVariant();
        // Recognised words are compared after trimming and upper-casing, so " yes" is true and
        // "maybe" raises.
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed().toUpper();
            if (s.isEmpty())
                return QVariant();
            if (s == "TRUE"_L1 || s == "YES"_L1 || s == "1"_L1 || s == "T"_L1 || s == "Y"_L1)
                return true;
            if (s == "FALSE"_L1 || s == "NO"_L1 || s == "0"_L1 || s == "F"_L1 || s == "N"_L1)
                return false;
            invalid(f, v);
        }
        if (isDateType(v))
            invalid(f, v);
        // Other types take QVariant's own truth test, an int 0 giving false.
        return v.toBool();
    }
    case FieldType::Date: {
        if (isNull)
            return QVariant();
        QDate d;
        // A type other than these three leaves the date invalid, so it raises below.
        if (v.typeId() == QMetaType::QDate)
            d = v.toDate();
        else if (v.typeId() == QMetaType::QDateTime)
            d = v.toDateTime().date();
        else if (v.typeId() == QMetaType::QString) {
            if (v.toString().trimmed().isEmpty())
                return QVariant();
            d = parseDate(v.toString());
        }
        if (!d.isValid())
            invalid(f, v);
        // Dates are bound as "yyyy-MM-dd" text.
        return dateText(d);
    }
    case FieldType::Time: {
        if (isNull)
            return QVariant();
        QTime t;
        if (v.typeId() == QMetaType::QTime)
            t = v.toTime();
        else if (v.typeId() == QMetaType::QDateTime)
            t = v.toDateTime().time();
        else if (v.typeId() == QMetaType::QString) {
            if (v.toString().trimmed().isEmpty())
                return QVariant();
            t = parseTime(v.toString());
        }
        if (!t.isValid())
            invalid(f, v);
        return timeText(t);
    }
    case FieldType::DateTime: {
        if (isNull)
            return QVariant();
        QDateTime dt;
        if (v.typeId() == QMetaType::QDateTime)
            dt = v.toDateTime();
        else if (v.typeId() == QMetaType::QDate)
            dt = QDateTime(v.toDate(), QTime(0, 0));
        else if (v.typeId() == QMetaType::QString) {
            if (v.toString().trimmed().isEmpty())
                return QVariant();
            dt = parseDateTime(v.toString());
        }
        if (!dt.isValid())
            invalid(f, v);
        return dateText(dt.date()) + u' ' + timeText(dt.time());
    }
    }
    // Reached only for a field type none of the cases handle; the value passes through unchanged.
    return v;
}

QVariant fromStored(const schema::FieldDef& f, const QVariant& raw)
{
    const bool isNull = !raw.isValid() || raw.isNull();
    switch (f.type) {
    case FieldType::String:
    case FieldType::Memo:
    case FieldType::FormattedMemo:
        return isNull || raw.toString().isNull() ? QString(""_L1) : raw.toString();
    case FieldType::SmallInt:
    case FieldType::Integer: {
        if (isNull)
            return QVariant();
        bool ok = false;
        const int n = raw.toInt(&ok);
        // Content that is not a number reads as 0, not null.
        return ok ? n : 0;
    }
    case FieldType::Float: {
        if (isNull)
            return QVariant();
        bool ok = false;
        const double d = raw.toDouble(&ok);
        return ok ? d : 0.0;
    }
    case FieldType::Boolean: {
        if (isNull)
            return QVariant();
        if (raw.typeId() == QMetaType::QString) {
            const QString s = raw.toString().trimmed().toLower();
            // Text reads true only for "t", "true" or "1" in any case; every other word reads
            // false.
            return s == "t"_L1 || s == "true"_L1 || s == "1"_L1;
        }
        return raw.toBool();
    }
    case FieldType::Date: {
        if (isNull)
            return QVariant();
        // Anything but a QDate is parsed from its text; text that does not parse reads as null.
        const QDate d = raw.typeId() == QMetaType::QDate ? raw.toDate() : parseDate(raw.toString());
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldType::Time: {
        if (isNull)
            return QVariant();
        const QTime t = raw.typeId() == QMetaType::QTime ? raw.toTime() : parseTime(raw.toString());
        return t.isValid() ? QVariant(t) : QVariant();
    }
    case FieldType::DateTime: {
        if (isNull)
            return QVariant();
        const QDateTime dt =
            raw.typeId() == QMetaType::QDateTime ? raw.toDateTime() : parseDateTime(raw.toString());
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    }
    return raw;
}

QString toText(const schema::FieldDef& f, const QVariant& v)
{
    // Null of any field type shows as empty text.
    if (!v.isValid() || v.isNull())
        return QString(""_L1);
    switch (f.type) {
    case FieldType::Float:
        // The shortest digits that read back as the same double: 0.1 shows as "0.1".
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case FieldType::Boolean:
        // The same words toStored writes when a bool goes into a text field.
        return v.toBool() ? u"True"_s : u"False"_s;
    case FieldType::Date:
        return dateText(v.toDate());
    case FieldType::Time:
        return timeText(v.toTime());
    case FieldType::DateTime:
        return dateText(v.toDateTime().date()) + u' ' + timeText(v.toDateTime().time());
    default:
        return v.toString();
    }
}

} // namespace valueconv
