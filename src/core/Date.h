// SPDX-License-Identifier: GPL-3.0-or-later
// Dates as day numbers: 0001-01-01 is day 1 of the proleptic Gregorian calendar, 0 is the empty date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

using DayNumber = std::int32_t;

struct CalendarDate {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
};

// The day number of a calendar date, or nothing when the date does not exist.
std::optional<DayNumber> dayNumber(int year, unsigned month, unsigned day);
// The calendar date of a day number; day numbers below 1 have none.
std::optional<CalendarDate> calendarDate(DayNumber day);

// ISO 8601 text ("1999-06-01"); the empty date is "".
std::string toIso(DayNumber day);
// Parses ISO 8601 text as written by toIso; "" is the empty date. Nothing when the text is not a date.
std::optional<DayNumber> fromIso(std::string_view text);

} // namespace runtime
