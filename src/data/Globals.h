// SPDX-License-Identifier: GPL-3.0-or-later
// The program-wide objects and call slots that every procedure uses.
#pragma once

#include "core/Fields.h"
#include "framework/ErrorManager.h"
#include "framework/SettingsFile.h"
#include "framework/WindowManager.h"

#include <cstdint>

// Request codes, left in PendingRequest by a caller for the procedure it calls.
constexpr std::uint8_t RequestInsert = framework::request::Insert;
constexpr std::uint8_t RequestChange = framework::request::Change;
constexpr std::uint8_t RequestDelete = framework::request::Delete;
constexpr std::uint8_t RequestSelect = framework::request::Select;
// Response codes, left in LastResponse by the called procedure.
constexpr std::uint8_t ResponseCompleted = framework::response::Completed;
constexpr std::uint8_t ResponseCancelled = framework::response::Cancelled;

extern std::uint8_t PendingRequest;
extern std::uint8_t LastResponse;
extern std::int32_t NavigationRequest; // a toolbar code left by a form for its browse

extern framework::ErrorManager ErrorManager;
extern framework::SettingsFile IniManager;

// The range of completion dates, shared by the range prompt, the ranged browse and the purge.
extern runtime::DateField STARTING_DATE;
extern runtime::DateField ENDING_DATE;
