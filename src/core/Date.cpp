// SPDX-License-Identifier: GPL-3.0-or-later
// Day-number arithmetic on top of <chrono>'s civil calendar.
#include "core/Date.h"

#include <chrono>
#include <cstdio>

namespace runtime {
namespace {

using namespace std::chrono;

constexpr sys_days kEpoch = sys_days{year{1} / January / 1};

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
    // Every date of every record read comes this way: its eight digits taken at once.
    const auto digit = [&text](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(text[at])) - '0';
    };
    const unsigned y1 = digit(0), y2 = digit(1), y3 = digit(2), y4 = digit(3);
    const unsigned m1 = digit(5), m2 = digit(6), d1 = digit(8), d2 = digit(9);
    if (y1 > 9 || y2 > 9 || y3 > 9 || y4 > 9 || m1 > 9 || m2 > 9 || d1 > 9 || d2 > 9) {
        return std::nullopt;
    }
    return dayNumber(static_cast<int>(y1 * 1000 + y2 * 100 + y3 * 10 + y4), m1 * 10 + m2, d1 * 10 + d2);
}

} // namespace runtime
