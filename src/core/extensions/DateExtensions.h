#pragma once

#include <QDateTime>

namespace Date {

// Whole days from the start of `start`'s day to the start of `end`'s day, both taken in the
// user's time zone and calendar: 0 for two moments of the same day, negative when `end` lies
// before `start`. Days are counted on the calendar, so a day that is 23 or 25 hours long
// (daylight saving changes) still counts as one. Invalid dates count as 0 days apart.
qint64 daysBetween(const QDateTime &start, const QDateTime &end);

} // namespace Date

// The days from `self` to `date`: Date::daysBetween(self, date).
qint64 daysBetween(const QDateTime &self, const QDateTime &date);
