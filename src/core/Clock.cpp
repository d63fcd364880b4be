// SPDX-License-Identifier: GPL-3.0-or-later
// The system clock.
#include "core/Clock.h"

#include <QTimer>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <thread>

namespace runtime {
namespace {

// Serves the date from local wall time and elapsed time from a steady counter, so a change of the
// system time can move today() but not milliseconds(). Timers are Qt timers, owned by a map under
// the number handed out, and tick only while their thread runs an event loop. clock() returns
// whatever setClock() last put in force.
class SystemClock final : public Clock {
public:
    DayNumber today() override {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // The C library counts years from 1900 and months from 0: 5 March 2024 arrives as 124, 2,
        // 5.
        return dayNumber(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                         static_cast<unsigned>(local.tm_mday))
            .value_or(0);
    }
    std::int64_t milliseconds() override {
        using namespace std::chrono;
        return duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void sleep(std::int64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    int addTimer(std::int64_t interval, std::function<void()> tick) override {
        auto timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, std::move(tick));
        timer->start(static_cast<int>(interval));
        const int id = m_next++;
        m_timers[id] = std::move(timer);
        return id;
    }
    // Destroying the timer stops it; an unknown number does nothing.
    void removeTimer(int timer) override { m_timers.erase(timer); }

private:
    std::map<int, std::unique_ptr<QTimer>> m_timers;
    int m_next = 1;
};

SystemClock g_system;
Clock* g_clock = &g_system;

} // namespace

Clock& clock() {
    return *g_clock;
}
void setClock(Clock* installed) {
    g_clock = installed ? installed : &g_system;
}

} // namespace runtime
