// SPDX-License-Identifier: GPL-3.0-or-later
// The log's chart: the entries completed by month and buyer, read from the figures the database keeps
// for each month and buyer, over a list's range of completion dates, of one buyer or all.
#pragma once

#include "core/Date.h"
#include "framework/BrowseManager.h"
#include "gui/ChartWindow.h"

#include <optional>
#include <string>
#include <vector>

// Completion dates from low to high, both included (day numbers; 0 and 0 for every date); one buyer's
// entries, or everybody's.
struct LogChartRange {
    runtime::DayNumber low = 0, high = 0;
    std::optional<std::int64_t> buyer;
};

// The figures of the months of the range, by buyer, as the summary keeps them; none when they could not
// be read (the storage's last error says why).
std::optional<std::vector<runtime::ChartRow>> readLogChartRows(const LogChartRange& range);
// The same, with no figures for those that could not be read.
std::vector<runtime::ChartRow> logChartRows(const LogChartRange& range);
// The chart's source over the range: its title, the buyers to choose from and its rows.
runtime::ChartSource logChart(const std::string& title, const LogChartRange& range);
// "Chart…" and its key on a log list: the chart of the source made as it opens, its figures read first;
// figures that cannot be read are told as the list tells its own, and no chart opens.
void addLogChart(framework::BrowseManager& browse, std::function<runtime::ChartSource()> source);
