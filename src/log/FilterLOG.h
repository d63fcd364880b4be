// SPDX-License-Identifier: GPL-3.0-or-later
// The filter of the log's lists: which entries a list shows, chosen in a dialog of its own.
#pragma once

#include "core/Date.h"
#include "framework/BrowseManager.h"
#include "gui/Window.h"
#include "storage/View.h"

#include <functional>
#include <string>
#include <vector>

struct LogFilter {
    bool open = false;                    // no completion date
    bool overdue = false;                 // not completed, and due before today
    runtime::DayNumber completedFrom = 0; // completed on or after, when given
    runtime::DayNumber completedTo = 0;   // completed on or before, when given
    std::int64_t buyer = 0;               // this buyer's, when given
    std::string vendor;                   // a vendor holding this text, case ignored
    std::string requisition;              // a requisition holding this text, case ignored

    bool any() const;
    // The LOG file's conditions; today as the program's clock has it now.
    std::vector<runtime::Condition> conditions() const;
    // In the user's words: "open, buyer 12".
    std::string description() const;
};

// A filter dialog run over its window: its entries, then the buttons ?FILTER:CLEAR, ?CANCELBUTTON and
// ?OKBUTTON (the default); Esc cancels. The entries are stored as typed when it is Set; accepted, when given,
// looks at them first, and keeps the dialog open (having said why and selected the entry) when it answers no.
enum class FilterOutcome { Cancelled, Set, Cleared };
FilterOutcome runFilterDialog(runtime::Window& window, const std::string& firstEntry,
                              std::function<bool(runtime::Window&)> accepted = {});

// The filter dialog over a list of the log: OK sets the list's filter to what it holds (none when it
// holds nothing), Clear Filter clears it, Cancel leaves it. kept holds what the dialog shows.
void FilterLOG(framework::BrowseManager& browse, LogFilter& kept);
