// SPDX-License-Identifier: GPL-3.0-or-later
// Waits that yield: the event loop and the other threads go on while one thread waits for a socket, the
// connection's turn passes from thread to thread in order, the waiting window names a wait that lasts
// and its Cancel ends it, and a thread ended while it waits ends cleanly.
#include "core/Wait.h"

#include "core/Threads.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>

using namespace runtime;

namespace {

// Runs the event loop and the threads until done holds, or for at most ten seconds.
bool pumpUntil(const std::function<bool()>& done) {
    // done is asked before the deadline, so a condition that already holds returns true without
    // running anything. The steady clock keeps the limit right if the system time is changed
    // meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        // Both halves are needed in each round: Qt's events make timers tick and sockets report,
        // and runReady gives the threads that became ready their step. The 5 milliseconds keep a
        // flood of events from holding up the threads.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        Scheduler::instance().runReady();
    }
    return true;
}

// Stands in for a socket that has nothing to read until the test says so: a wait on reading()
// blocks until write() puts in one byte. It owns both ends and closes them, so it has to outlive a
// thread that waits on it.
class Pipe {
public:
    // EXPECT and not ASSERT, as ASSERT returns from the function and cannot be used in a
    // constructor.
    Pipe() { EXPECT_EQ(::pipe(m_ends), 0); }
    ~Pipe() {
        ::close(m_ends[0]);
        ::close(m_ends[1]);
    }
    int reading() const { return m_ends[0]; }
    void write() const { EXPECT_EQ(::write(m_ends[1], "x", 1), 1); }

private:
    int m_ends[2] = {-1, -1};
};

// The title and the text are compared word for word with the window in the test of Cancel.
const WaitCause kCause{"Waiting", "Waiting for the pipe\u2026", true};

// Finds the window by its object name among the visible top-level widgets. A hidden one counts as
// gone, so the same function tells both when the window has come and when it has left.
QDialog* waitingWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget);
            dialog && dialog->objectName() == "Waiting" && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// The trace holds the order of steps of the two threads. Thread a takes the turn and waits on the
// empty pipe; thread b starts, then stops at the same turn. The byte written later wakes a, and b
// gets the turn when a's hold is destroyed at the end of its function, after "a:ready " is
// written.
TEST(Wait, AThreadWaitingForItsSocketLetsTheEventLoopAndTheOtherThreadsRunAndKeepsTheTurn) {
    Pipe pipe;
    Turn turn;
    std::string trace;
    std::optional<WaitEnd> ended;
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(2);
    auto& scheduler = Scheduler::instance();
    scheduler.start([&] {
        const TurnHold hold(turn);
        trace += "a:turn ";
        Wait wait(kCause, 10000);
        EXPECT_TRUE(wait.yields());
        ended = wait.socket(pipe.reading(), false);
        trace += "a:ready ";
    });
    scheduler.start([&] {
        trace += "b:runs ";
        const TurnHold hold(turn);
        trace += "b:turn ";
    });
    // Five ticks of the timer prove that the event loop kept running while a waited; by then b has
    // gone as far as it can.
    ASSERT_TRUE(pumpUntil([&] { return ticks >= 5; }));
    EXPECT_EQ(trace, "a:turn b:runs ") << "the other thread runs, and waits for the turn the waiting one holds";
    EXPECT_FALSE(scheduler.idle()) << "a thread waits for the event loop";
    pipe.write();
    // Waits for the last step of b, as both threads write to this function's locals and have to be
    // done with them before it returns.
    ASSERT_TRUE(pumpUntil([&] { return trace.ends_with("b:turn "); }));
    EXPECT_EQ(trace, "a:turn b:runs a:ready b:turn ");
    EXPECT_EQ(ended, WaitEnd::Ready);
}

// Nobody writes to this pipe, so the first wait can end in no other way than at its limit of 30.
// The sleep after it ends as Ready: for a sleep, the time having passed is the success and not a
// timeout.
TEST(Wait, AWaitEndsAtItsLimitAndASleepOfTheClockYields) {
    Pipe pipe;
    std::optional<WaitEnd> socket, slept;
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(1);
    Scheduler::instance().start([&] {
        Wait wait(kCause, 30);
        socket = wait.socket(pipe.reading(), false);
        EXPECT_TRUE(wait.expired());
        // Taken after the first wait, so that the ticks of that wait cannot pass for ticks during
        // the sleep.
        const int before = ticks;
        Wait lock(kCause, -1);
        slept = lock.sleep(20);
        EXPECT_GT(ticks, before) << "the event loop ran while the clock's time passed";
    });
    // slept is the last of the two results to be set, so once it has a value the socket's result
    // is there too.
    ASSERT_TRUE(pumpUntil([&] { return slept.has_value(); }));
    EXPECT_EQ(socket, WaitEnd::TimedOut);
    EXPECT_EQ(slept, WaitEnd::Ready);
}

TEST(Wait, AWaitThatLastsShowsAWindowNamingItWhoseCancelEndsIt) {
    Pipe pipe;
    std::optional<WaitEnd> ended;
    Scheduler::instance().start([&] {
        Wait wait(kCause, 20000);
        ended = wait.socket(pipe.reading(), false);
    });
    // The window is waited for and not expected at once, since it comes up for a wait that lasts.
    ASSERT_TRUE(pumpUntil([] { return waitingWindow() != nullptr; }));
    QDialog* window = waitingWindow();
    EXPECT_EQ(window->windowTitle(), "Waiting");
    auto* label = window->findChild<QLabel*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Waiting for the pipe\u2026");
    EXPECT_EQ(window->accessibleDescription(), label->text()) << "a screen reader reads what is waited for";
    auto* cancel = window->findChild<QPushButton*>("Cancel");
    ASSERT_TRUE(cancel);
    // Shows that the window is up while the wait is still under way, so the end seen below comes
    // from the click.
    EXPECT_FALSE(ended.has_value());
    cancel->click();
    ASSERT_TRUE(pumpUntil([&] { return ended.has_value(); }));
    EXPECT_EQ(ended, WaitEnd::Cancelled);
    ASSERT_TRUE(pumpUntil([] { return waitingWindow() == nullptr; })) << "the window goes with the wait";
}

// endAll ends the wait from outside: socket returns Cancelled, the thread writes "cancelled " and
// then reaches unwindIfEnded, which leaves the function. The exact trace proves this, as "went on"
// would follow if the thread ran past that point.
TEST(Wait, AThreadEndedWhileItWaitsLeavesTheWaitAsCancelledAndEndsAtItsNextStep) {
    Pipe pipe;
    std::string trace;
    auto& scheduler = Scheduler::instance();
    const int thread = scheduler.start([&] {
        {
            // The braces around it destroy the wait before the thread unwinds.
            Wait wait(kCause, 20000);
            trace += wait.socket(pipe.reading(), false) == WaitEnd::Cancelled ? "cancelled " : "other ";
        }
        scheduler.unwindIfEnded();
        trace += "went on";
    });
    // The scheduler stops being idle once the thread has begun its wait. Ending it before that
    // would test a thread that is not waiting.
    ASSERT_TRUE(pumpUntil([&] { return !scheduler.idle(); }));
    scheduler.runReady();
    ASSERT_TRUE(scheduler.alive(thread));
    scheduler.endAll();
    EXPECT_FALSE(scheduler.alive(thread));
    EXPECT_EQ(trace, "cancelled ");
    EXPECT_TRUE(scheduler.idle()) << "no wait is left under way";
}

} // namespace
