#include "core/extensions/DateExtensions.h"

qint64 Date::daysBetween(const QDateTime &start, const QDateTime &end)
{
    if (!start.isValid() || !end.isValid())
        return 0;
    // The local calendar date of each moment names the start of its day; the count between
    // two dates is the same in every calendar system.
    return start.toLocalTime().date().daysTo(end.toLocalTime().date());
}

qint64 daysBetween(const QDateTime &self, const QDateTime &date)
{
    return Date::daysBetween(self, date);
}
