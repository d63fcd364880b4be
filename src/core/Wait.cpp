// SPDX-License-Identifier: GPL-3.0-or-later
// Waits as yields of the cooperative thread: the socket watched and the limit timed by the event loop.
#include "core/Wait.h"

#include "core/Clock.h"
#include "core/Threads.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <map>
#include <poll.h>

namespace runtime {

struct Wait::State {
    int id = 0;
    int thread = 0;
    WaitCause cause;
    std::int64_t deadline = -1; // on the steady clock, in ms
    bool cancelled = false;
    bool announced = false;
};

namespace {

WaitWindow* g_window = nullptr;
std::map<int, std::weak_ptr<Wait::State>> g_waits;
int g_nextWait = 1;
bool g_allCancelled = false;
std::int64_t g_breath = 15; // ms of work between two passes of the event loop at most

std::int64_t steadyNow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool eventLoopRuns() {
    auto& scheduler = Scheduler::instance();
    return scheduler.current() != 0 && scheduler.connected() && QCoreApplication::instance();
}

void cancelState(const std::shared_ptr<Wait::State>& state) {
    if (!state->cancelled) {
        state->cancelled = true;
        Scheduler::instance().wake(state->thread);
    }
}

// The scheduler is not idle while a thread waits for the event loop, however the wait ends (a thread
// ended at the program's end unwinds from it).
class Waiting {
public:
    Waiting() { Scheduler::instance().waitBegins(); }
    ~Waiting() { Scheduler::instance().waitEnds(); }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
};

// One pass of the event loop: every window repaints and hears its input before the thread goes on.
void yieldOnePass(std::int64_t milliseconds) {
    auto& scheduler = Scheduler::instance();
    const int thread = scheduler.current();
    auto resumed = std::make_shared<bool>(false);
    QTimer::singleShot(static_cast<int>(milliseconds), QCoreApplication::instance(), [resumed, thread] {
        *resumed = true;
        Scheduler::instance().wake(thread);
    });
    const Waiting waiting;
    try {
        scheduler.waitUntil([resumed] { return *resumed; });
    } catch (...) {
        scheduler.deferUnwind(std::current_exception()); // the thread is being ended
    }
}

} // namespace

Wait::Wait(WaitCause cause, std::int64_t limit) : m_state(std::make_shared<State>()) {
    m_state->id = g_nextWait++;
    m_state->thread = Scheduler::instance().current();
    m_state->cause = std::move(cause);
    m_state->deadline = limit < 0 ? -1 : steadyNow() + limit;
    m_state->cancelled = g_allCancelled && m_state->cause.cancellable;
    g_waits[m_state->id] = m_state;
    if (g_window && yields()) {
        m_state->announced = true;
        std::weak_ptr<State> weak = m_state;
        g_window->started(m_state->id, m_state->thread, m_state->cause, [weak] {
            if (auto state = weak.lock()) {
                cancelState(state);
            }
        });
    }
}

Wait::~Wait() {
    g_waits.erase(m_state->id);
    if (m_state->announced && g_window) {
        g_window->ended(m_state->id);
    }
}

bool Wait::yields() const {
    return eventLoopRuns() && Scheduler::instance().current() == m_state->thread;
}

bool Wait::cancelled() const {
    return m_state->cancelled;
}

bool Wait::expired() const {
    return m_state->deadline >= 0 && steadyNow() >= m_state->deadline;
}

std::int64_t Wait::remaining() const {
    return m_state->deadline < 0 ? -1 : std::max<std::int64_t>(0, m_state->deadline - steadyNow());
}

void Wait::cancel() {
    if (m_state->cause.cancellable) {
        cancelState(m_state);
    }
}

WaitEnd Wait::socket(int fd, bool writable) {
    if (m_state->cancelled) {
        return WaitEnd::Cancelled;
    }
    if (expired()) {
        return WaitEnd::TimedOut;
    }
    if (!yields()) {
        pollfd watched{fd, static_cast<short>(writable ? POLLOUT : POLLIN), 0};
        for (;;) {
            const std::int64_t left = remaining();
            const int slice = left < 0 ? 1000 : static_cast<int>(std::min<std::int64_t>(left, 1000));
            const int found = ::poll(&watched, 1, slice);
            if (found != 0) {
                return WaitEnd::Ready; // ready, or an error the caller's next call reports
            }
            if (expired()) {
                return WaitEnd::TimedOut;
            }
        }
    }
    const int thread = m_state->thread;
    bool ready = false;
    QSocketNotifier notifier(static_cast<qintptr>(fd), writable ? QSocketNotifier::Write : QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [&ready, &notifier, thread] {
        ready = true;
        notifier.setEnabled(false);
        Scheduler::instance().wake(thread);
    });
    // The timer's own word ends the wait: its clock and ours may round a millisecond apart.
    bool limitReached = false;
    QTimer limit;
    if (m_state->deadline >= 0) {
        limit.setSingleShot(true);
        limit.setTimerType(Qt::PreciseTimer);
        QObject::connect(&limit, &QTimer::timeout, &limit, [&limitReached, thread] {
            limitReached = true;
            Scheduler::instance().wake(thread);
        });
        limit.start(static_cast<int>(remaining()));
    }
    const Waiting waiting;
    try {
        Scheduler::instance().waitUntil([&] { return ready || m_state->cancelled || limitReached || expired(); });
    } catch (...) {
        Scheduler::instance().deferUnwind(std::current_exception()); // the thread is being ended
        return WaitEnd::Cancelled;
    }
    if (ready) {
        return WaitEnd::Ready;
    }
    if (!m_state->cancelled) {
        m_state->deadline = std::min(m_state->deadline, steadyNow()); // expired() agrees from now on
        return WaitEnd::TimedOut;
    }
    return WaitEnd::Cancelled;
}

WaitEnd Wait::sleep(std::int64_t milliseconds) {
    if (m_state->cancelled) {
        return WaitEnd::Cancelled;
    }
    if (!yields()) {
        clock().sleep(milliseconds);
        return WaitEnd::Ready;
    }
    if (clock().passesByItself()) {
        yieldOnePass(milliseconds);
    } else {
        // A clock that tests move on: its time passes at once, and the event loop runs once.
        clock().sleep(milliseconds);
        yieldOnePass(0);
    }
    return m_state->cancelled || Scheduler::instance().ending() ? WaitEnd::Cancelled : WaitEnd::Ready;
}

void setWaitWindow(WaitWindow* window) {
    g_window = window;
}

void cancelAllWaits(bool forGood) {
    g_allCancelled = forGood;
    for (auto& [id, weak] : g_waits) {
        if (auto state = weak.lock(); state && state->cause.cancellable) {
            cancelState(state);
        }
    }
}

void setBreathInterval(std::int64_t milliseconds) {
    g_breath = milliseconds;
}

void cancelWaitsOf(int thread) {
    for (auto& [id, weak] : g_waits) {
        if (auto state = weak.lock(); state && state->thread == thread && state->cause.cancellable) {
            cancelState(state);
        }
    }
}

bool breathe() {
    if (!eventLoopRuns()) {
        return true;
    }
    // Counted from when the thread last went on: the event loop has not run since.
    auto& scheduler = Scheduler::instance();
    if (steadyNow() - scheduler.resumedAt() >= g_breath) {
        yieldOnePass(0);
    }
    return !scheduler.ending();
}

} // namespace runtime
