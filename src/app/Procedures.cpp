// SPDX-License-Identifier: GPL-3.0-or-later
// Which procedure each menu command starts.
#include "app/Procedures.h"

#include "buyer/BrowseBUYER.h"
#include "core/Threads.h"
#include "log/BrowseLOG.h"
#include "range/BrowseLOGRange.h"
#include "range/PurgeLogRange.h"

#include <functional>

// Maps a menu choice to its procedure and starts that on a new thread, so the frame goes on
// handling events while it runs; the stack size passes through unchanged.
void startProcedure(Procedure procedure, std::size_t stackSize) {
    std::function<void()> body;
    switch (procedure) {
    case Procedure::BrowseLOG:
        body = BrowseLOG;
        break;
    case Procedure::BrowseBUYER:
        body = BrowseBUYER;
        break;
    case Procedure::BrowseLOGRange:
        body = BrowseLOGRange;
        break;
    case Procedure::PurgeLogRange:
        body = PurgeLogRange;
        break;
    }
    // Stays empty when the value matches no case, and then no thread is started.
    if (body) {
        runtime::Scheduler::instance().start(std::move(body), stackSize);
    }
}
