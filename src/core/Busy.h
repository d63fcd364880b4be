// SPDX-License-Identifier: GPL-3.0-or-later
// The busy pointer, shown while the program works without waiting for the user.
#pragma once

#include <functional>

namespace runtime {

void showBusy();
void restorePointer();
// The window system installs how the pointer is shown; calls nest.
void setBusyHandler(std::function<void(bool busy)> handler);

} // namespace runtime
