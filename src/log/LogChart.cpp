// SPDX-License-Identifier: GPL-3.0-or-later
// The log's chart, read from the figures by month and buyer that the database keeps.
#include "log/LogChart.h"

#include "core/Wait.h"
#include "data/Dictionary.h"
#include "storage/Database.h"
#include "storage/Statement.h"

#include <algorithm>
#include <map>

namespace {

constexpr std::size_t kCompleted = 1, kDays = 2; // the layout's figures: entries, completed, days

// A completion date's month as the summary keeps it ("2024-03"); the whole calendar without a range.
std::string monthOf(runtime::DayNumber day, const char* none) {
    return day ? runtime::toIso(day).substr(0, 7) : none;
}

} // namespace

std::optional<std::vector<runtime::ChartRow>> readLogChartRows(const LogChartRange& range) {
    std::vector<runtime::ChartRow> rows;
    runtime::Database::instance().clearError();
    const auto groups = LogFileManager.file().summaryGroups(runtime::FieldValue(monthOf(range.low, "0000-01")),
                                                            runtime::FieldValue(monthOf(range.high, "9999-12")));
    if (!groups) {
        if (runtime::Database::instance().lastError().code != runtime::errors::NoError) {
            return std::nullopt;
        }
        return rows; // a file without the groups has no figures to chart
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

std::vector<runtime::ChartRow> logChartRows(const LogChartRange& range) {
    return readLogChartRows(range).value_or(std::vector<runtime::ChartRow>{});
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
        return readLogChartRows(range);
    };
    return source;
}

namespace {

constexpr int kBuyerField = 1, kCompletedField = 3, kDaysField = 7; // of the LOG records
constexpr int kChunk = 4000;                                        // rows of a filtered list's count at a time

// A filtered list's figures by month and buyer, counted over the entries that pass its filter, within the
// chart's months: the summary cannot tell them. Counted as the window opens, the list then left as it was.
std::optional<std::vector<runtime::ChartRow>> filteredRows(framework::BrowseManager& browse,
                                                           const runtime::ChartSource& source) {
    std::map<std::pair<std::string, std::int64_t>, runtime::ChartRow> counted;
    auto& view = browse.view();
    runtime::Position last;
    for (bool first = true;; first = false) {
        const int rows = view.scan(
            first ? runtime::Seek::first() : runtime::Seek::after(last), kChunk,
            [&](const runtime::View::Columns& row) {
                const std::string_view completed =
                    row.isNull(0, kCompletedField) ? std::string_view() : row.text(0, kCompletedField);
                if (completed.size() < 7) {
                    return; // not completed
                }
                std::string month(completed.substr(0, 7));
                if ((!source.firstMonth.empty() && month < source.firstMonth) ||
                    (!source.lastMonth.empty() && month > source.lastMonth)) {
                    return;
                }
                const std::int64_t buyer = row.isNull(0, kBuyerField) ? 0 : row.integer(0, kBuyerField);
                auto& figures = counted[{month, buyer}];
                figures.month = std::move(month);
                figures.buyer = buyer;
                ++figures.completed;
                figures.days += row.isNull(0, kDaysField) ? 0 : row.integer(0, kDaysField);
            },
            last);
        if (view.error()) {
            return std::nullopt;
        }
        if (rows < kChunk || !runtime::breathe()) {
            break;
        }
    }
    std::vector<runtime::ChartRow> rows;
    rows.reserve(counted.size());
    for (auto& [key, row] : counted) {
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

void addLogChart(framework::BrowseManager& browse, std::function<runtime::ChartSource()> source) {
    browse.setChart([&browse, source = std::move(source)] {
        auto chart = source();
        std::optional<std::vector<runtime::ChartRow>> rows;
        runtime::StorageResult failure;
        if (browse.filtered()) {
            // The list's filter holds in its chart too, which names it as the list's title does.
            chart.title += " \u2014 Filter: " + browse.filterDescription();
            rows = filteredRows(browse, chart);
            failure = browse.view().error();
        } else {
            rows = chart.rows();
            failure = runtime::Database::instance().lastError().code;
        }
        // A chart of no figures would say that none were completed: one that could not be read is told.
        if (!rows) {
            browse.tellReadFailure(failure ? failure : runtime::errors::FileNotOpen);
            return;
        }
        chart.rows = [rows = std::move(*rows)] {
            return rows;
        };
        runtime::openChart(chart, &browse.window());
    });
}
