// SPDX-License-Identifier: GPL-3.0-or-later
// Levels: what the error manager and the managers' replaceable steps return to tell the caller how to go on.
// A type of its own, so that a level never passes for a storage error number (a notice is 5, and so is
// access denied) nor for a count.
#pragma once

namespace framework {

enum class Level {
    GoAhead = 0,
    Question = 1,
    ProgramError = 2,
    Fatal = 3,
    Cancel = 4,
    Notice = 5, // also: the event is handled, process it no further
};

// The levels as the program names them: level::Notice.
namespace level {
using enum Level;
} // namespace level

} // namespace framework
