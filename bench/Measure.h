// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmark measures with: samples on a monotonic clock, the process's resident memory, and
// a file's pages dropped from the page cache.
#pragma once

#include "storage/StorageError.h"

#include <functional>
#include <source_location>
#include <string>
#include <vector>

namespace bench {

struct Timing {
    double median = 0; // milliseconds
    double min = 0;
    double max = 0;
};

// Times work alone, count times, each after its setup (not timed).
Timing sample(int count, const std::function<void()>& work, const std::function<void()>& setup = {});
Timing ofSamples(std::vector<double> samples);
// Times work once, adding its time to wall and the time this thread spent on the processor to cpu,
// both in milliseconds: what a write waits for the disk is in the one and not in the other.
void timeOnce(const std::function<void()>& work, std::vector<double>& wall, std::vector<double>& cpu);

// The longest time in milliseconds that the event loop did not run while work ran on a cooperative
// thread under it, as the program runs a procedure: a 0 ms timer notes every pass of the loop. Needs a
// Qt application; the scheduler's passes are asked of its event loop for the while.
double longestStall(const std::function<void()>& work);

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKiB(const char* field);

// Writes what the file has in the page cache and drops it from there, so that the next read comes
// from the disk.
void dropFromCache(const std::string& path);

// A fresh copy of a SQLite file, with its journal, under another name; and a file removed with its journal.
void copyDatabase(const std::string& from, const std::string& to);
void removeDatabase(const std::string& file);

// A storage step the benchmark cannot go on without: its error stops the run, saying where.
void require(runtime::StorageResult result, std::source_location where = std::source_location::current());

} // namespace bench
