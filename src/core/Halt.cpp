// SPDX-License-Identifier: GPL-3.0-or-later
// The halt: no window is closed and no file released in order; the engine's journal keeps the files whole.
#include "core/Halt.h"

#include <cstdio>
#include <cstdlib>

namespace runtime {
namespace {
std::function<void(int, const std::string&)> g_handler;
}

void halt(int status, const std::string& reason) {
    if (g_handler) {
        g_handler(status, reason);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

void setHaltHandler(std::function<void(int, const std::string&)> handler) {
    g_handler = std::move(handler);
}

} // namespace runtime
