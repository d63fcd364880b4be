// Which procedure each menu command starts.
#include "app/Procedures.h"

#include "log/BrowseLOG.h"
#include "range/BrowseLOGRange.h"
#include "range/PurgeLogRange.h"
#include "runtime/Threads.h"

#include <functional>

void startProcedure(Procedure procedure, std::size_t stackSize) {
    std::function<void()> body;
    switch (procedure) {
    case Procedure::BrowseLOG:
        body = BrowseLOG;
        break;
    case Procedure::BrowseLOGRange:
        body = BrowseLOGRange;
        break;
    case Procedure::PurgeLogRange:
        body = PurgeLogRange;
        break;
    case Procedure::BrowseBUYER:
        break; // it lands with its own windows
    }
    if (body) {
        runtime::Scheduler::instance().start(std::move(body), stackSize);
    }
}
