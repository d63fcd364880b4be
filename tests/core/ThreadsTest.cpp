// SPDX-License-Identifier: GPL-3.0-or-later
// Cooperative threads: event queues, waiting by yielding, per-thread state, failures.
#include "core/Threads.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

using namespace runtime;

namespace {

TEST(Threads, EachThreadWaitsForItsOwnEventsAndGoesOnWhereItWaited) {
    auto& scheduler = Scheduler::instance();
    std::string trace;
    const auto body = [&](char name) {
        // name is captured by value because it is a parameter of body and is gone once body
        // returns; trace and scheduler outlive the threads' use of them and are captured by
        // reference.
        return [&, name] {
            trace += name;
            for (int i = 0; i < 2; ++i) {
                // The thread gives up control here and later resumes on its own stack, so i still
                // holds its count. After two events the loop ends, and with it the thread.
                const Event event = scheduler.waitEvent();
                trace += std::string(1, name) + std::to_string(event.kind);
            }
        };
    };
    const int a = scheduler.start(body('a'), 25000);
    const int b = scheduler.start(body('b'), 25000);
    EXPECT_NE(a, b);
    EXPECT_EQ(trace, "") << "a thread first runs at the scheduler's next pass";
    scheduler.runReady();
    EXPECT_EQ(trace, "ab");
    EXPECT_TRUE(scheduler.idle());
    scheduler.post(b, Event{1});
    scheduler.runReady();
    scheduler.post(a, Event{2});
    scheduler.post(a, Event{3});
    // Both events were queued for a before this call, and a single runReady() lets it take them in
    // order, adding "a2a3".
    scheduler.runReady();
    EXPECT_EQ(trace, "abb1a2a3");
    EXPECT_FALSE(scheduler.alive(a)) << "a ended after its second event";
    EXPECT_TRUE(scheduler.alive(b));
    scheduler.post(b, Event{4});
    scheduler.runReady();
    EXPECT_FALSE(scheduler.alive(b));
    EXPECT_EQ(trace, "abb1a2a3b4");
}

TEST(Threads, EachThreadHasItsOwnCopyOfThreadLocalState) {
    auto& scheduler = Scheduler::instance();
    int record = 7;
    // The slot ties record to per-thread values: each thread here starts with 0, while the 7
    // belongs to the code outside them.
    ThreadLocal<int> slot(record, 0);
    std::vector<int> seen;
    const auto body = [&](int mine) {
        return [&, mine] {
            seen.push_back(record);
            record = mine;
            scheduler.waitEvent();
            seen.push_back(record);
        };
    };
    const int a = scheduler.start(body(1));
    const int b = scheduler.start(body(2));
    scheduler.runReady();
    EXPECT_EQ(record, 7) << "outside every thread the program's own value is back";
    // b is posted to first, yet seen ends in 1, 2: here a, started first, also resumes first.
    scheduler.post(b, {});
    scheduler.post(a, {});
    scheduler.runReady();
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 1, 2})) << "each thread starts fresh and keeps its own value";
}

// Counts its live instances, so that a copy left behind by an ended thread shows.
struct Counted {
    static inline int alive = 0;
    int value = 0;
    Counted(int v = 0) : value(v) { ++alive; }
    // Copies have to be counted as well, since the destructor of a copy lowers alive too;
    // assignment creates no instance and leaves the count alone.
    Counted(const Counted& other) : value(other.value) { ++alive; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --alive; }
};

TEST(Threads, AThreadsCopiesOfTheStateGoWhenItEndsHoweverItEnds) {
    enum class End { ByItself, WhileWaiting, BeforeItRan };
    for (const End how : {End::ByItself, End::WhileWaiting, End::BeforeItRan}) {
        SCOPED_TRACE(static_cast<int>(how));
        auto& scheduler = Scheduler::instance();
        Counted record{7};
        ThreadLocal<Counted> slot(record, Counted{0});
        // Taken after record and slot exist, so that their own instances are part of the baseline.
        const int before = Counted::alive;
        int unwoundWith = -1;
        const int t = scheduler.start([&] {
            // The destructor notes record's value while the thread's stack unwinds: 1 if the
            // thread's own state is still in place, 7 if the program's value had already been put
            // back.
            struct Guard {
                int& seen;
                Counted& record;
                ~Guard() { seen = record.value; }
            } guard{unwoundWith, record};
            record.value = 1;
            scheduler.waitEvent();
        });
        // Without this pass the body is never entered and no guard is built, so unwoundWith stays
        // at -1.
        if (how != End::BeforeItRan) {
            scheduler.runReady();
        }
        if (how == End::ByItself) {
            scheduler.post(t, {});
            scheduler.runReady();
        } else {
            // Ends a thread that is waiting in waitEvent(), or one that has not yet started,
            // without an event being posted to it.
            scheduler.endAll();
        }
        EXPECT_FALSE(scheduler.alive(t));
        EXPECT_EQ(Counted::alive, before) << "no copy of the state is left behind";
        EXPECT_EQ(record.value, 7) << "the program's own value is back";
        EXPECT_EQ(unwoundWith, how == End::BeforeItRan ? -1 : 1) << "its stack unwinds with its own state in place";
    }
}

TEST(Threads, WaitUntilYieldsUntilTheConditionHoldsWhenWoken) {
    auto& scheduler = Scheduler::instance();
    bool answered = false;
    bool done = false;
    const int t = scheduler.start([&] {
        // The condition is looked at again when the thread is woken. Setting answered is therefore
        // not enough: the second runReady() leaves done false, and only the pass after wake() sets
        // it.
        scheduler.waitUntil([&] { return answered; });
        done = true;
    });
    scheduler.runReady();
    EXPECT_FALSE(done);
    answered = true;
    scheduler.runReady();
    EXPECT_FALSE(done) << "not woken yet";
    scheduler.wake(t);
    scheduler.runReady();
    EXPECT_TRUE(done);
}

TEST(Threads, AFailureOnAThreadReachesTheScheduler) {
    auto& scheduler = Scheduler::instance();
    // start() does not run the body, so the exception appears at runReady(), having crossed from
    // the thread's stack to the caller's.
    scheduler.start([] { throw std::runtime_error("halted"); });
    EXPECT_THROW(scheduler.runReady(), std::runtime_error);
}

TEST(Threads, StacksAreAtLeastAMegabyteInWholePages) {
    // A request of 25000 is raised to the minimum of 1,048,576 bytes. One byte above that minimum
    // is rounded up, not down, to a multiple of 4096.
    EXPECT_EQ(Scheduler::stackSizeFor(25000), 1024u * 1024u);
    EXPECT_EQ(Scheduler::stackSizeFor(1024 * 1024 + 1) % 4096, 0u);
    EXPECT_GT(Scheduler::stackSizeFor(1024 * 1024 + 1), 1024u * 1024u);
}

} // namespace
