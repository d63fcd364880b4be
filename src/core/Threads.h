// SPDX-License-Identifier: GPL-3.0-or-later
// Cooperative threads: each procedure started "on a new thread" runs on a fiber of its own with its
// own event queue. One OS thread runs everything; a fiber runs until it waits for its next event (or
// for an answer) and then yields, and fibers are resumed only from the top of the event loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace runtime {

struct Event {
    int kind = 0;
    int control = 0; // the control it concerns, 0 for a window event
    int window = 0;  // the window it was posted to, 0 for the thread itself
    int key = 0;     // the key code of an alert key
};

// State that each thread has a copy of: the record buffers, a file's place in it. While a thread
// runs, the program-wide object holds that thread's copy.
class ThreadStateSlot {
public:
    virtual ~ThreadStateSlot() = default;
    virtual void* fresh() = 0;         // a copy as a new thread starts with it
    virtual void swap(void* copy) = 0; // exchanges the object and the copy
    virtual void destroy(void* copy) = 0;
};

class Scheduler {
public:
    static Scheduler& instance();

    // Starts a procedure on a new thread and returns the thread's number. It first runs at the next
    // pass of the scheduler. The stack size is a minimum; a guard page lies below the stack.
    int start(std::function<void()> procedure, std::size_t stackSize = 0);
    int current() const; // the running thread's number, 0 outside every thread
    bool alive(int thread) const;
    std::vector<int> threads() const; // the numbers of the threads that have not ended

    void post(int thread, Event event);
    // On a thread: the thread's next event, waiting (yielding) while there is none.
    Event waitEvent();
    // On a thread: the first queued event that take() accepts, waiting while there is none; the
    // events it passes over stay queued in their order.
    Event waitEvent(const std::function<bool(const Event&)>& take);
    // On a thread: yields until ready() holds; it is asked again each time the thread is woken.
    void waitUntil(const std::function<bool()>& ready);
    void wake(int thread);

    // Resumes every thread that has something to do, until none has. Called from the top of the event
    // loop; does nothing when called from a thread. A failure that escaped a thread is rethrown here.
    void runReady();
    bool idle() const;

    // How the scheduler asks for a pass: the window system queues a call of runReady(). The request
    // must be safe to make from any OS thread: reports from outside make it too.
    void setPassRequest(std::function<void()> request);
    bool connected() const { return static_cast<bool>(m_passRequest); } // a pass request is installed

    // Work done beside the program on an OS thread of its own (a file's check) reports back here:
    // awaitOutside() on the program's thread as the work starts, then, from the other thread, exactly
    // one reportFromOutside(), whose call runs on the program's thread at the next pass, before any
    // thread is resumed. The scheduler is not idle while a report is awaited.
    void awaitOutside();
    // A thread yields for something the event loop brings (a socket, a timer): the scheduler is not
    // idle meanwhile.
    void waitBegins() { ++m_waits; }
    void waitEnds() { --m_waits; }
    // A thread ended while it waits inside an engine's call (a busy handler, between the engine's own
    // frames) must not unwind through the engine: the wait hands the unwinding over here and returns
    // as cancelled, the engine's call returns, and the program's code goes on unwinding the thread at
    // unwindIfEnded(), or at the thread's next yield at the latest.
    void deferUnwind(std::exception_ptr unwind);
    void unwindIfEnded();
    bool ending() const; // the running thread's end is deferred
    // When the running thread was last resumed, in ms of the steady clock: the event loop has not run since.
    std::int64_t resumedAt() const { return m_resumedAt; }
    void reportFromOutside(std::function<void()> report);
    // What happens when a thread has ended.
    void setOnThreadEnded(std::function<void(int thread)> handler) { m_onEnded = std::move(handler); }

    void addSlot(ThreadStateSlot* slot);
    void removeSlot(ThreadStateSlot* slot);

    // Ends every thread that has not ended, unwinding its stack with its own state in place; its copies of
    // the state go with it. For the end of the program.
    void endAll();

    static std::size_t stackSizeFor(std::size_t requested);

private:
    struct Thread;
    Scheduler();
    ~Scheduler();
    void launch(Thread& thread);
    void resume(Thread& thread);
    void end(Thread& thread); // unwinds its stack if it has not ended, and drops its copies of the state
    void swapState(Thread& thread);
    void requestPass();
    void yield();

    std::map<int, std::unique_ptr<Thread>> m_threads;
    std::vector<ThreadStateSlot*> m_slots; // nullptr where a slot was removed
    Thread* m_running = nullptr;
    int m_nextId = 1;
    bool m_passRequested = false;
    std::function<void()> m_passRequest;
    std::function<void(int)> m_onEnded;
    std::exception_ptr m_failure;
    int m_awaited = 0; // reports from outside not run yet
    int m_waits = 0;   // yields for the event loop under way
    std::int64_t m_resumedAt = 0;
    std::mutex m_outsideLock; // over the reports and the request that other threads make
    std::vector<std::function<void()>> m_reports;
    std::function<void()> m_outsideRequest;
};

// Something that one cooperative thread at a time works with, as a database connection: take() waits
// (yielding) while another thread holds it, and the thread that holds it may take it again, as often
// as it gives it back. Outside every thread (the program's start and end) nothing waits: there is no
// other thread to wait for.
class Turn {
public:
    void take();
    void give();
    bool heldElsewhere() const; // by a thread other than the running one

private:
    int m_holder = -1; // the thread, 0 outside every thread; -1 when free
    int m_depth = 0;
    int m_outside = 0; // takes outside every thread while a thread held it
    std::vector<int> m_waiting;
};

class TurnHold {
public:
    explicit TurnHold(Turn& turn) : m_turn(turn) { m_turn.take(); }
    ~TurnHold() { m_turn.give(); }
    TurnHold(const TurnHold&) = delete;
    TurnHold& operator=(const TurnHold&) = delete;

private:
    Turn& m_turn;
};

// A program-wide object that each thread has its own copy of, starting as initial.
template <class T> class ThreadLocal final : public ThreadStateSlot {
public:
    ThreadLocal(T& object, T initial) : m_object(object), m_initial(std::move(initial)) {
        Scheduler::instance().addSlot(this);
    }
    ~ThreadLocal() override { Scheduler::instance().removeSlot(this); }
    ThreadLocal(const ThreadLocal&) = delete;
    ThreadLocal& operator=(const ThreadLocal&) = delete;

    void* fresh() override { return new T(m_initial); }
    void swap(void* copy) override {
        using std::swap;
        swap(m_object, *static_cast<T*>(copy));
    }
    void destroy(void* copy) override { delete static_cast<T*>(copy); }

private:
    T& m_object;
    T m_initial;
};

} // namespace runtime
