// SPDX-License-Identifier: GPL-3.0-or-later
// Waits for what lies outside the program (a server's answer, a lock another program holds) that keep
// every window alive. On a cooperative thread with the window system running, a wait yields: the
// event loop goes on, the other threads run, and the thread that waits is resumed when its socket is
// ready, its time is up or the user cancels. Elsewhere (the program's start and end) a wait blocks
// for at most its limit.
//
// A wait that lasts is shown by the window system (setWaitWindow): the busy pointer after half a
// second, then a window that names what is waited for, with Cancel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace runtime {

enum class WaitEnd { Ready, TimedOut, Cancelled };

// What a wait is for, as the window that shows it says: "Waiting for the server…".
struct WaitCause {
    std::string caption; // the window's title
    std::string text;    // what is waited for
    bool cancellable = true;
};

class Wait {
public:
    // limit: milliseconds of real time after which the wait ends by itself; negative for none.
    Wait(WaitCause cause, std::int64_t limit);
    ~Wait();
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

    // Until the socket can be read (or written), the limit is reached, or the user cancels.
    WaitEnd socket(int fd, bool writable);
    // A pause of the program's clock (a lock wait's slice): Ready when it has passed.
    WaitEnd sleep(std::int64_t milliseconds);

    bool cancelled() const;
    bool expired() const;
    std::int64_t remaining() const; // of the limit, in ms; negative when there is none
    void cancel();                  // as the user's Cancel does
    // Whether this wait lets the event loop run (on a cooperative thread, the window system there).
    bool yields() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// How the window system shows a wait that lasts: started as the wait begins (the window decides when
// to show what), ended when it is over. cancel may be called until ended, from the event loop.
class WaitWindow {
public:
    virtual ~WaitWindow() = default;
    virtual void started(int wait, int thread, const WaitCause& cause, std::function<void()> cancel) = 0;
    virtual void ended(int wait) = 0;
};
void setWaitWindow(WaitWindow* window);

// Every wait under way ends as cancelled (forGood: and every later one at once, for the program's end).
void cancelAllWaits(bool forGood);
// The waits of one thread end as cancelled: it is told to close, and waits for nothing any longer.
void cancelWaitsOf(int thread);

// Long work on a cooperative thread calls this often: once some milliseconds have passed since the
// thread last let the event loop run, it yields for one pass, so that every window repaints and
// hears its input. Elsewhere it does nothing. False when the thread is being ended meanwhile: the
// work stops, and the program's code goes on ending it (Scheduler::unwindIfEnded).
bool breathe();
// How long work may run between two passes of the event loop: 15 ms, unless a test asks for a pass
// at every call (0) to reach a point of the work for certain.
void setBreathInterval(std::int64_t milliseconds);

} // namespace runtime
