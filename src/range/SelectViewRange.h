// SPDX-License-Identifier: GPL-3.0-or-later
// The prompt for the range of completion dates that the ranged log browse lists.
#pragma once

// Runs the prompt on the caller's thread until it closes; its entries edit STARTING_DATE and
// ENDING_DATE. Leaves ResponseCompleted in LastResponse after OK, ResponseCancelled otherwise.
void SelectViewRange();
