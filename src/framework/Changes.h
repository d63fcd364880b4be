// SPDX-License-Identifier: GPL-3.0-or-later
// The windows hear of the changes made to the files: the program's own at once, those of other
// stations and programs within about a second.
#pragma once

namespace runtime {
class Clock;
}

namespace framework {

// From now on every change a keyed file makes refreshes the open windows; and no longer.
void connectChangesToWindows();
void disconnectChanges();

// While it lives, the storage is asked about once a second, on the clock in force as it was made,
// whether another station or program has committed a change to a file; only then is every window
// refreshed, so that each list reads its page and figures again, once per tick at most.
class ChangesElsewhere {
public:
    ChangesElsewhere();
    ~ChangesElsewhere();
    ChangesElsewhere(const ChangesElsewhere&) = delete;
    ChangesElsewhere& operator=(const ChangesElsewhere&) = delete;

    static constexpr int Interval = 1000; // milliseconds

private:
    runtime::Clock* m_clock;
    int m_timer;
};

} // namespace framework
