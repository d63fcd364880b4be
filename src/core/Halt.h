// SPDX-License-Identifier: GPL-3.0-or-later
// Ending the program at once, from anywhere, with an exit status.
#pragma once

#include <functional>
#include <string>

namespace runtime {

// Runs the installed halt handler, then ends the process with the status. A handler that does not
// return (tests throw from it) keeps the process alive.
[[noreturn]] void halt(int status, const std::string& reason);
void setHaltHandler(std::function<void(int status, const std::string& reason)> handler);

} // namespace runtime
