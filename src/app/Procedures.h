// SPDX-License-Identifier: GPL-3.0-or-later
// The procedures the frame's menu starts, each on a thread of its own.
#pragma once

#include <cstddef>

enum class Procedure { BrowseBUYER, BrowseLOG, BrowseLOGRange, PurgeLogRange };

// Starts the procedure on a new thread; a procedure not built yet does nothing.
void startProcedure(Procedure procedure, std::size_t stackSize);
