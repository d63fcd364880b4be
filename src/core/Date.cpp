// SPDX-License-Identifier: GPL-3.0-or-later
// Day-number arithmetic on top of <chrono>'s civil calendar.
#include "core/Date.h"

#include <chrono>
#include <cstdio>

namespace runtime {
namespace {

using namespace std::chrono;

constexpr sys_days kEpoch = sys_days{year{1} / January / 1};

bool allDigits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return !text.empty();
}

int toInt(std::string_view digits) {
    int value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::optional<DayNumber> dayNumber(int y, unsigned m, unsigned d) {
    if (y < 1 || y > 9999) {
        return std::nullopt;
    }
    const year_month_day date{year{y}, month{m}, day{d}};
    if (!date.ok()) {
        return std::nullopt;
    }
    return static_cast<DayNumber>((sys_days{date} - kEpoch).count() + 1);
}

std::optional<CalendarDate> calendarDate(DayNumber number) {
    // The same days as dayNumber() gives: a number past 9999-12-31 would need a fifth digit of year.
    static const DayNumber last = *dayNumber(9999, 12, 31);
    if (number < 1 || number > last) {
        return std::nullopt;
    }
    const year_month_day date{kEpoch + days{number - 1}};
    return CalendarDate{static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                        static_cast<unsigned>(date.day())};
}

std::string toIso(DayNumber number) {
    const auto date = calendarDate(number);
    if (!date) {
        return {};
    }
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", date->year, date->month, date->day);
    return text;
}

std::optional<DayNumber> fromIso(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const auto y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
    if (!allDigits(y) || !allDigits(m) || !allDigits(d)) {
        return std::nullopt;
    }
    return dayNumber(toInt(y), static_cast<unsigned>(toInt(m)), static_cast<unsigned>(toInt(d)));
}

} // namespace runtime
