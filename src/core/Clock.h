// SPDX-License-Identifier: GPL-3.0-or-later
// The program's clock: today's date, elapsed time and waiting. Tests install a clock of their own.
#pragma once

#include "core/Date.h"

#include <cstdint>
#include <functional>

namespace runtime {

class Clock {
public:
    virtual ~Clock() = default;
    virtual DayNumber today() = 0;
    virtual std::int64_t milliseconds() = 0; // monotonic
    virtual void sleep(std::int64_t milliseconds) = 0;
    // A repeating timer that calls tick every interval; the number it returns stops it.
    virtual int addTimer(std::int64_t interval, std::function<void()> tick) = 0;
    virtual void removeTimer(int timer) = 0;
    // Whether its time passes by itself, as the system's does (a test's clock moves only when told).
    virtual bool passesByItself() const { return true; }
};

// The clock in force: the system clock unless one was installed.
Clock& clock();
// Installs a clock (nullptr restores the system clock); the caller keeps it alive while installed.
void setClock(Clock* clock);

} // namespace runtime
