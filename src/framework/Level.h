// Levels: what the error manager and the managers' replaceable steps return to tell the caller how to go on.
#pragma once

namespace framework::level {
constexpr int GoAhead = 0;
constexpr int Question = 1;
constexpr int ProgramError = 2;
constexpr int Fatal = 3;
constexpr int Cancel = 4;
constexpr int Notice = 5; // also: the event is handled, process it no further
} // namespace framework::level
