// SPDX-License-Identifier: GPL-3.0-or-later
// The log browse, and the parts of it that the ranged browse shares.
#pragma once

#include "core/Fields.h"
#include "framework/BrowseManager.h"
#include "framework/ListExport.h"
#include "gui/WindowDef.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

void BrowseLOG();

// The log browse's window, its statistics bound to the two values.
runtime::WindowDef logBrowseDefinition(runtime::Decimal<7>& average, runtime::Decimal<7>& counted);
// The figures of a summary (entries, completed entries, their days) shown as the window's two
// statistics; figures that could not be read leave both as they were.
void showLogFigures(runtime::Window& window, const std::vector<std::int64_t>& figures, runtime::Decimal<7>& average,
                    runtime::Decimal<7>& counted);
// Orders 1 to 4, by buyer, vendor, PO number and due date, each with its locator entry.
void addLogOrders(framework::BrowseManager& browse, runtime::Window& window);
// The ten fields of the list row: LOG's (file 0) and BUYER's (file 1), and the list's columns.
const std::vector<framework::BrowseManager::Pair>& logRowPairs();
std::string logListFormat();
void addLogRow(framework::BrowseManager& browse);
// The columns the log's lists export, every field of an entry: the list's, with the buyer's code
// beside its name. A purge's archive is written with them too, so that importing it puts each entry
// back whole.
std::vector<framework::ExportColumn> logExportColumns();
// The number of entries and the average days to complete, which a printed list carries.
void addLogFigures(framework::BrowseManager& browse, runtime::Window& window);
// A log browse from set-up to shut-down over its window: the list joined to BUYER, orders 1 to 4 and
// then the first tab's order, the list row, the figures and the resizer; `ready` adds what the browse
// has beyond that before the window's loop runs. LastResponse holds the window's response.
void runLogBrowse(runtime::Window& window, framework::BrowseManager& browse,
                  const framework::BrowseManager::Order& firstTab, const std::function<void()>& ready = {});
