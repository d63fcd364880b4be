// SPDX-License-Identifier: GPL-3.0-or-later
// The chart's lines out of its rows: every month of the range, the months without completions at 0,
// the whole list as one series or one series a buyer chosen, and the average to one decimal.
#include "gui/ChartWindow.h"

#include <gtest/gtest.h>

namespace {

using runtime::ChartRow;
using runtime::ChartSource;

std::string lines(const ChartSource& source, const std::vector<ChartRow>& rows,
                  const std::vector<std::int64_t>& chosen) {
    std::string text = runtime::chartText(runtime::chartLines(source, rows, chosen));
    return text.substr(text.find('\n') + 1); // the heading left out
}

TEST(ChartLinesTest, EveryMonthOfTheRangeForEachSeries) {
    ChartSource source;
    source.buyers = {{1, "Jane"}, {2, "Omar"}};
    ChartSource ranged = source;
    ranged.firstMonth = "1999-11";
    ranged.lastMonth = "2000-02";
    const std::vector<ChartRow> rows = {{"1999-12", 1, 2, 5}, {"1999-12", 2, 1, 9}, {"2000-01", 2, 3, 10}};
    const struct {
        const char* name;
        const ChartSource& source;
        std::vector<std::int64_t> chosen;
        std::string expected;
    } cases[] = {
        {"whole list, from its first month to its last",
         source,
         {},
         "1999-12\tAll buyers\t3\t4.7\n2000-01\tAll buyers\t3\t3.3\n"},
        {"a range across the year, empty months at 0",
         ranged,
         {},
         "1999-11\tAll buyers\t0\t0.0\n1999-12\tAll buyers\t3\t4.7\n2000-01\tAll buyers\t3\t3.3\n"
         "2000-02\tAll buyers\t0\t0.0\n"},
        {"one series a buyer, in the order chosen",
         source,
         {2, 1},
         "1999-12\tOmar\t1\t9.0\n1999-12\tJane\t2\t2.5\n2000-01\tOmar\t3\t3.3\n2000-01\tJane\t0\t0.0\n"},
        {"a buyer without a name goes by its code", source, {3}, "1999-12\t3\t0\t0.0\n2000-01\t3\t0\t0.0\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines(c.source, rows, c.chosen), c.expected) << c.name;
    }
    EXPECT_EQ(lines(source, {}, {}), "") << "no completions, no months";
}

} // namespace
