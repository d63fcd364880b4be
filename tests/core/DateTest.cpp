// SPDX-License-Identifier: GPL-3.0-or-later
// Day numbers and ISO dates.
#include "core/Date.h"

#include <gtest/gtest.h>

using namespace runtime;

// The count starts with 0001-01-01 as day 1. 1900 is divisible by 100 but not by 400, so February
// 28 to March 1 is one day; 2000 is a leap year, so the same step is two days, and January to
// January is 366.
TEST(Date, DayNumbersCountDaysOfTheGregorianCalendar) {
    EXPECT_EQ(dayNumber(1, 1, 1), 1);
    const struct {
        CalendarDate earlier, later;
        int days;
    } cases[] = {
        {{1999, 5, 31}, {1999, 6, 1}, 1},  {{1999, 6, 1}, {1999, 6, 10}, 9},  {{2000, 2, 28}, {2000, 3, 1}, 2},
        {{1900, 2, 28}, {1900, 3, 1}, 1},  {{1999, 12, 31}, {2000, 1, 1}, 1}, {{1999, 1, 1}, {2000, 1, 1}, 365},
        {{2000, 1, 1}, {2001, 1, 1}, 366},
    };
    for (const auto& c : cases) {
        const auto a = dayNumber(c.earlier.year, c.earlier.month, c.earlier.day);
        const auto b = dayNumber(c.later.year, c.later.month, c.later.day);
        // Both results are optionals; this stops the test before an empty one is dereferenced.
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*b - *a, c.days) << c.later.year << "-" << c.later.month << "-" << c.later.day;
        const auto back = calendarDate(*b);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->year, c.later.year);
        EXPECT_EQ(back->month, c.later.month);
        EXPECT_EQ(back->day, c.later.day);
    }
}

TEST(Date, DatesThatDoNotExistHaveNoDayNumber) {
    EXPECT_FALSE(dayNumber(1999, 2, 29));
    EXPECT_FALSE(dayNumber(1999, 13, 1));
    EXPECT_FALSE(dayNumber(1999, 4, 31));
    EXPECT_FALSE(dayNumber(0, 1, 1));
    EXPECT_TRUE(dayNumber(2000, 2, 29));
    EXPECT_FALSE(calendarDate(0)) << "day 0 is the empty date";
    // The valid numbers run from 1 to that of 9999-12-31, and calendarDate gives no value on
    // either side of them.
    EXPECT_FALSE(calendarDate(dayNumber(9999, 12, 31).value() + 1)) << "no day past the last one dayNumber gives";
    EXPECT_EQ(toIso(dayNumber(9999, 12, 31).value()), "9999-12-31");
}

TEST(Date, IsoTextRoundTripsAndTheEmptyDateIsEmptyText) {
    EXPECT_EQ(toIso(0), "");
    // Zero here is a successful result, the empty date; text that is refused gives an empty
    // optional instead, so the two can be told apart.
    EXPECT_EQ(fromIso(""), 0);
    const auto day = dayNumber(1999, 6, 1).value();
    EXPECT_EQ(toIso(day), "1999-06-01");
    EXPECT_EQ(fromIso("1999-06-01"), day);
    // Month and day need two digits each.
    EXPECT_FALSE(fromIso("1999-6-1"));
    EXPECT_FALSE(fromIso("1999-02-30"));
    EXPECT_FALSE(fromIso("June 1st"));
    // A digit's place holding anything else, the characters either side of the digits among them.
    for (const char* text : {"199x-06-01", "/999-06-01", "1999-:6-01", "1999-06-0/", "1999-06-0:", "1999/06/01",
                             "0000-01-01", "1999-00-01", "1999-13-01", "1999-06-00", "1999-06-01 "}) {
        // The last text has a valid date followed by a blank: the length must be exactly ten, with
        // no trimming.
        EXPECT_FALSE(fromIso(text)) << text;
    }
    EXPECT_EQ(fromIso("0001-01-01"), 1);
    EXPECT_EQ(fromIso("9999-12-31"), dayNumber(9999, 12, 31));
}
