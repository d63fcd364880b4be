// SPDX-License-Identifier: GPL-3.0-or-later
// Fibers on Boost.Context, their event queues, and the swap of per-thread state at each switch.
#include "core/Threads.h"

#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>
#include <chrono>
#include <unistd.h>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define TOVASK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVASK_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef TOVASK_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace runtime {

namespace ctx = boost::context;

namespace {

struct StackExtent {
    const void* bottom = nullptr;
    std::size_t size = 0;
};

// AddressSanitizer knows one stack per OS thread. Every switch to another fiber's stack is announced to
// it before the jump and confirmed after it; otherwise it takes the frames of a fiber for overflows of
// the stack it knows, and unwinding an exception there clears the wrong memory.
void switchingTo([[maybe_unused]] void** fakeStack, [[maybe_unused]] const StackExtent& to) {
#ifdef TOVASK_ADDRESS_SANITIZER
    __sanitizer_start_switch_fiber(fakeStack, to.bottom, to.size);
#endif
}

void switched([[maybe_unused]] void* fakeStack, [[maybe_unused]] StackExtent* from) {
#ifdef TOVASK_ADDRESS_SANITIZER
    __sanitizer_finish_switch_fiber(fakeStack, from ? &from->bottom : nullptr, from ? &from->size : nullptr);
#endif
}

// A protected stack that tells where it lies, and leaves no trace of its frames in the sanitizer's
// books when it goes: the next stack may be mapped at the same place.
class RecordedStack {
public:
    RecordedStack(std::size_t size, StackExtent& extent) : m_stack(size), m_extent(&extent) {}

    ctx::stack_context allocate() {
        ctx::stack_context stack = m_stack.allocate();
        *m_extent = {static_cast<char*>(stack.sp) - stack.size, stack.size};
        return stack;
    }

    void deallocate(ctx::stack_context& stack) noexcept {
#ifdef TOVASK_ADDRESS_SANITIZER
        __asan_unpoison_memory_region(static_cast<char*>(stack.sp) - stack.size, stack.size);
#endif
        m_stack.deallocate(stack);
    }

private:
    ctx::protected_fixedsize_stack m_stack;
    StackExtent* m_extent;
};

} // namespace

struct Scheduler::Thread {
    int id = 0;
    std::function<void()> body; // until the thread first runs
    std::size_t stackSize = 0;
    bool started = false;
    ctx::fiber fiber;
    ctx::fiber caller;
    std::deque<Event> queue;
    bool woken = true;
    bool ended = false;
    std::vector<void*> copies; // per slot: the other side's value while running, its own while suspended
    StackExtent stack;         // the fiber's own stack
    StackExtent callerStack;   // the stack that resumed it last
    void* fakeStack = nullptr; // the sanitizer's frames of the fiber while it is suspended
    std::exception_ptr unwind; // the thread's end, deferred until it is out of an engine's call
};

// The scheduler lives as long as the process, for the same reason as the connection: per-thread
// state of program-wide objects unregisters as late as the process's exit.
Scheduler& Scheduler::instance() {
    static Scheduler* scheduler = new Scheduler;
    return *scheduler;
}

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() {
    // Threads still waiting when the program ends are unwound here, before the slots go.
    endAll();
}

std::size_t Scheduler::stackSizeFor(std::size_t requested) {
    // The sizes a procedure asks for come from a much smaller world; widgets, fonts and the database
    // engine need more.
    constexpr std::size_t kMinimum = 1024 * 1024;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = requested < kMinimum ? kMinimum : requested;
    return (size + page - 1) / page * page;
}

int Scheduler::start(std::function<void()> procedure, std::size_t stackSize) {
    auto thread = std::make_unique<Thread>();
    thread->id = m_nextId++;
    thread->body = std::move(procedure);
    thread->stackSize = stackSizeFor(stackSize);
    const int id = thread->id;
    m_threads.emplace(id, std::move(thread));
    requestPass();
    return id;
}

// The fiber is made as the thread first runs, so that a thread ended before it ran has no stack to unwind.
void Scheduler::launch(Thread& thread) {
    Thread* self = &thread;
    thread.started = true;
    thread.fiber = ctx::fiber(std::allocator_arg, RecordedStack(thread.stackSize, thread.stack),
                              [this, self, body = std::move(thread.body)](ctx::fiber&& caller) mutable {
                                  switched(nullptr, &self->callerStack);
                                  self->caller = std::move(caller);
                                  try {
                                      body();
                                  } catch (const ctx::detail::forced_unwind&) {
                                      switchingTo(nullptr, self->callerStack);
                                      throw;
                                  } catch (...) {
                                      m_failure = std::current_exception();
                                  }
                                  self->ended = true;
                                  body = nullptr;
                                  switchingTo(nullptr, self->callerStack);
                                  return std::move(self->caller);
                              });
}

int Scheduler::current() const {
    return m_running ? m_running->id : 0;
}

bool Scheduler::alive(int thread) const {
    return m_threads.count(thread) != 0;
}

std::vector<int> Scheduler::threads() const {
    std::vector<int> ids;
    for (const auto& [id, thread] : m_threads) {
        ids.push_back(id);
    }
    return ids;
}

void Scheduler::post(int thread, Event event) {
    auto found = m_threads.find(thread);
    if (found == m_threads.end()) {
        return;
    }
    found->second->queue.push_back(event);
    wake(thread);
}

void Scheduler::wake(int thread) {
    auto found = m_threads.find(thread);
    if (found == m_threads.end()) {
        return;
    }
    found->second->woken = true;
    requestPass();
}

void Scheduler::requestPass() {
    if (!m_passRequested && m_passRequest) {
        m_passRequested = true;
        m_passRequest();
    }
}

void Scheduler::deferUnwind(std::exception_ptr unwind) {
    if (m_running) {
        m_running->unwind = std::move(unwind);
    }
}

void Scheduler::unwindIfEnded() {
    if (m_running && m_running->unwind) {
        std::rethrow_exception(std::exchange(m_running->unwind, nullptr));
    }
}

bool Scheduler::ending() const {
    return m_running && m_running->unwind;
}

void Scheduler::yield() {
    unwindIfEnded();
    Thread* self = m_running;
    switchingTo(&self->fakeStack, self->callerStack);
    try {
        self->caller = std::move(self->caller).resume();
    } catch (const ctx::detail::forced_unwind&) {
        // The thread is being ended: it is back on its own stack, unwinding.
        switched(self->fakeStack, &self->callerStack);
        throw;
    }
    switched(self->fakeStack, &self->callerStack);
}

Event Scheduler::waitEvent() {
    Thread* self = m_running;
    while (self->queue.empty()) {
        self->woken = false;
        yield();
    }
    Event event = self->queue.front();
    self->queue.pop_front();
    return event;
}

Event Scheduler::waitEvent(const std::function<bool(const Event&)>& take) {
    Thread* self = m_running;
    for (;;) {
        for (auto it = self->queue.begin(); it != self->queue.end(); ++it) {
            if (take(*it)) {
                Event event = *it;
                self->queue.erase(it);
                return event;
            }
        }
        self->woken = false;
        yield();
    }
}

void Scheduler::waitUntil(const std::function<bool()>& ready) {
    Thread* self = m_running;
    while (!ready()) {
        self->woken = false;
        yield();
    }
}

void Scheduler::swapState(Thread& thread) {
    if (thread.copies.size() < m_slots.size()) {
        thread.copies.resize(m_slots.size(), nullptr);
    }
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        if (!m_slots[i]) {
            continue;
        }
        if (!thread.copies[i]) {
            thread.copies[i] = m_slots[i]->fresh();
        }
        m_slots[i]->swap(thread.copies[i]);
    }
}

void Scheduler::resume(Thread& thread) {
    if (!thread.started) {
        launch(thread);
    }
    thread.woken = false;
    swapState(thread);
    m_resumedAt =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    m_running = &thread;
    void* fakeStack = nullptr;
    switchingTo(&fakeStack, thread.stack);
    thread.fiber = std::move(thread.fiber).resume();
    switched(fakeStack, nullptr);
    m_running = nullptr;
    swapState(thread);
}

void Scheduler::end(Thread& thread) {
    if (thread.fiber) {
        // Its stack unwinds with its own state in place, as if it went on from where it waited.
        swapState(thread);
        m_running = &thread;
        void* fakeStack = nullptr;
        switchingTo(&fakeStack, thread.stack);
        { ctx::fiber unwound = std::move(thread.fiber); }
        switched(fakeStack, nullptr);
        m_running = nullptr;
        swapState(thread);
    }
    for (std::size_t i = 0; i < thread.copies.size(); ++i) {
        if (thread.copies[i] && i < m_slots.size() && m_slots[i]) {
            m_slots[i]->destroy(thread.copies[i]);
        }
        thread.copies[i] = nullptr;
    }
}

void Scheduler::setPassRequest(std::function<void()> request) {
    m_passRequest = request;
    const std::lock_guard lock(m_outsideLock);
    m_outsideRequest = std::move(request);
}

void Scheduler::awaitOutside() {
    ++m_awaited;
}

void Scheduler::reportFromOutside(std::function<void()> report) {
    const std::lock_guard lock(m_outsideLock);
    m_reports.push_back(std::move(report));
    if (m_outsideRequest) {
        m_outsideRequest();
    }
}

void Scheduler::runReady() {
    if (m_running) {
        return;
    }
    m_passRequested = false;
    std::vector<std::function<void()>> reports;
    {
        const std::lock_guard lock(m_outsideLock);
        reports.swap(m_reports);
    }
    for (auto& report : reports) {
        --m_awaited;
        report();
    }
    for (bool ranOne = true; ranOne;) {
        ranOne = false;
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            Thread& thread = *it->second;
            if (!thread.woken) {
                ++it;
                continue;
            }
            ranOne = true;
            resume(thread);
            if (thread.ended) {
                const int id = thread.id;
                end(thread);
                it = m_threads.erase(it);
                // Whoever waits for a thread to end looks again.
                for (auto& [other, waiting] : m_threads) {
                    waiting->woken = true;
                }
                if (m_onEnded) {
                    m_onEnded(id);
                }
            } else {
                ++it;
            }
            if (m_failure) {
                std::rethrow_exception(std::exchange(m_failure, nullptr));
            }
        }
    }
}

bool Scheduler::idle() const {
    if (m_awaited > 0 || m_waits > 0) {
        return false;
    }
    for (const auto& [id, thread] : m_threads) {
        if (thread->woken) {
            return false;
        }
    }
    return true;
}

void Scheduler::endAll() {
    if (m_running) {
        return;
    }
    // Each is taken out before it unwinds, so that what its stack does on the way sees the others intact.
    while (!m_threads.empty()) {
        auto node = m_threads.extract(m_threads.begin());
        end(*node.mapped());
    }
}

void Scheduler::addSlot(ThreadStateSlot* slot) {
    m_slots.push_back(slot);
    // A slot made on a thread holds that thread's value; the copy keeps the value of everyone else.
    if (m_running) {
        m_running->copies.resize(m_slots.size(), nullptr);
        m_running->copies.back() = slot->fresh();
    }
}

void Scheduler::removeSlot(ThreadStateSlot* slot) {
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i] != slot) {
            continue;
        }
        for (auto& [id, thread] : m_threads) {
            if (i < thread->copies.size() && thread->copies[i]) {
                slot->destroy(thread->copies[i]);
                thread->copies[i] = nullptr;
            }
        }
        m_slots[i] = nullptr;
    }
}

void Turn::take() {
    auto& scheduler = Scheduler::instance();
    const int me = scheduler.current();
    if (m_holder == me) {
        ++m_depth;
        return;
    }
    if (m_holder > 0 && !scheduler.alive(m_holder)) {
        m_holder = -1; // a thread that ended holding it has let go of it
        m_depth = 0;
    }
    if (m_holder != -1 && me == 0) {
        ++m_outside; // nothing outside the threads can wait for one of them
        return;
    }
    if (m_holder != -1) {
        m_waiting.push_back(me);
        scheduler.waitUntil([this, &scheduler] { return m_holder == -1 || !scheduler.alive(m_holder); });
        std::erase(m_waiting, me);
    }
    m_holder = me;
    m_depth = 1;
}

void Turn::give() {
    if (m_outside > 0 && Scheduler::instance().current() == 0) {
        --m_outside;
        return;
    }
    if (m_depth == 0 || --m_depth > 0) {
        return;
    }
    m_holder = -1;
    for (int thread : m_waiting) {
        Scheduler::instance().wake(thread);
    }
}

bool Turn::heldElsewhere() const {
    return m_holder != -1 && m_holder != Scheduler::instance().current();
}

} // namespace runtime
