// SPDX-License-Identifier: GPL-3.0-or-later
// Program-wide objects, in their state before the main routine runs.
#include "data/Globals.h"

std::uint8_t PendingRequest = 0;
std::uint8_t LastResponse = 0;
std::int32_t NavigationRequest = 0;

framework::ErrorManager ErrorManager;
framework::SettingsFile IniManager;

runtime::DateField STARTING_DATE;
runtime::DateField ENDING_DATE;
