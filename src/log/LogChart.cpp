// SPDX-License-Identifier: GPL-3.0-or-later
// The log's chart, read from the figures by month and buyer that the database keeps.
#include "log/LogChart.h"

#include "data/Dictionary.h"
#include "storage/Statement.h"

#include <algorithm>

namespace {

constexpr std::size_t kCompleted = 1, kDays = 2; // the layout's figures: entries, completed, days

// A completion date's month as the summary keeps it ("2024-03"); the whole calendar without a range.
std::string monthOf(runtime::DayNumber day, const char* none) {
    return day ? runtime::toIso(day).substr(0, 7) : none;
}

} // namespace

std::vector<runtime::ChartRow> logChartRows(const LogChartRange& range) {
    std::vector<runtime::ChartRow> rows;
    const auto groups = LogFileManager.file().summaryGroups(runtime::FieldValue(monthOf(range.low, "0000-01")),
                                                            runtime::FieldValue(monthOf(range.high, "9999-12")));
    if (!groups) {
        return rows;
    }
    for (const auto& group : *groups) {
        const auto* month = std::get_if<std::string>(&group.keys.at(0));
        const auto* buyer = std::get_if<std::int64_t>(&group.keys.at(1));
        if (!month || month->empty() || !buyer || (range.buyer && *range.buyer != *buyer) ||
            !group.figures.at(kCompleted)) {
            continue;
        }
        rows.push_back({*month, *buyer, group.figures.at(kCompleted), group.figures.at(kDays)});
    }
    return rows;
}

runtime::ChartSource logChart(const std::string& title, const LogChartRange& range) {
    runtime::ChartSource source;
    source.title = title;
    if (range.low || range.high) {
        source.firstMonth = monthOf(range.low, "");
        source.lastMonth = monthOf(range.high, "");
    }
    // Read as the list's thread asks, with the turn on the connection that any read takes.
    if (const auto named =
            runtime::textRows("SELECT ID, NAME FROM " + BuyerFileManager.file().table() + " ORDER BY ID", {})) {
        for (const auto& row : *named) {
            const std::int64_t code = std::stoll(row.at(0));
            if (!range.buyer || *range.buyer == code) {
                source.buyers.push_back({code, row.at(1).empty() ? row.at(0) : row.at(1)});
            }
        }
    }
    if (range.buyer) {
        source.chosen = {*range.buyer};
    }
    source.rows = [range] {
        return logChartRows(range);
    };
    return source;
}

void addLogChart(framework::BrowseManager& browse, std::function<runtime::ChartSource()> source) {
    browse.setChart([&browse, source = std::move(source)] { runtime::openChart(source(), &browse.window()); });
}
