// SPDX-License-Identifier: GPL-3.0-or-later
// Nesting count of busy periods.
#include "core/Busy.h"

namespace runtime {
namespace {
int g_depth = 0;
std::function<void(bool)> g_handler;
} // namespace

void showBusy() {
    if (g_depth++ == 0 && g_handler) {
        g_handler(true);
    }
}

void restorePointer() {
    if (g_depth > 0 && --g_depth == 0 && g_handler) {
        g_handler(false);
    }
}

void setBusyHandler(std::function<void(bool)> handler) {
    g_handler = std::move(handler);
}

} // namespace runtime
