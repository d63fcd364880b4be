// SPDX-License-Identifier: GPL-3.0-or-later
// The chart window: the entries completed each month (bars) and their average days to complete (a
// line, on an axis of its own), for the whole list or for the buyers chosen, one series each; the same
// figures as a table, which Ctrl+C copies. It waits for nobody and keeps nobody waiting; its save and
// print each run on a thread of their own, since their dialogs are waited for.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace runtime {

// One month's completed entries of one buyer, and the sum of their days to complete.
struct ChartRow {
    std::string month; // "2024-03"
    std::int64_t buyer = 0;
    std::int64_t completed = 0;
    std::int64_t days = 0;

    bool operator==(const ChartRow&) const = default;
};

struct ChartBuyer {
    std::int64_t code = 0;
    std::string name;
};

struct ChartSource {
    std::string title;                // the window's title
    std::vector<ChartBuyer> buyers;   // the chooser's list
    std::vector<std::int64_t> chosen; // checked as the window opens; none: the whole list, one series
    // The months shown ("2024-01" to "2024-12"); empty: from the first month of the rows to their last.
    std::string firstMonth, lastMonth;
    // The figures, asked for as the window opens (none: they could not be read, and the chart shows
    // none); a list with a filter gives its own.
    std::function<std::optional<std::vector<ChartRow>>()> rows;
};

// One line of the chart's table: a month of one series.
struct ChartLine {
    std::string month;
    std::string buyer; // the buyer's name, or "All buyers"
    std::int64_t completed = 0;
    double averageDays = 0; // 0 without completions
};

// The table's lines for the buyers chosen (none: the whole list), every month of the range in turn.
std::vector<ChartLine> chartLines(const ChartSource& source, const std::vector<ChartRow>& rows,
                                  const std::vector<std::int64_t>& chosen);
// The table as tab-separated text, with its heading: what Ctrl+C copies.
std::string chartText(const std::vector<ChartLine>& lines);

class Window;

// Opens the chart window over the frame; the window it opened. As it closes, the keys go back to the
// window it was opened from, if that is still open.
QWidget* openChart(ChartSource source, Window* from = nullptr);

} // namespace runtime
