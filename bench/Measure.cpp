// SPDX-License-Identifier: GPL-3.0-or-later
// Samples, memory and the page cache.
#include "Measure.h"

#include "core/Threads.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace bench {

// Times work and prepares the files it runs on. Wall times come from the steady clock in
// milliseconds: sample() gathers one for each run and ofSamples() reduces them, while timeOnce()
// appends to lists its caller keeps. longestStall() takes over the scheduler's two hooks and the
// Qt event loop for one run, then clears the hooks. A storage error passed to require() ends the
// process with status 1.
void require(runtime::StorageResult result, std::source_location where) {
    // A result converts to true when it holds an error.
    if (result) {
        std::fprintf(stderr, "%s:%u: storage error %d %s\n", where.file_name(), static_cast<unsigned>(where.line()),
                     result.number(), runtime::errorText(result.code()).c_str());
        std::exit(1);
    }
}

Timing ofSamples(std::vector<double> samples) {
    if (samples.empty()) {
        return {};
    }
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    // Sorted samples 1, 2, 4, 9 give (2 + 4) / 2 = 3; of 41 samples it is the one at index 20.
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {median, samples.front(), samples.back()};
}

Timing sample(int count, const std::function<void()>& work, const std::function<void()>& setup) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> samples;
    for (int i = 0; i < count; ++i) {
        if (setup) {
            setup();
        }
        const auto start = Clock::now();
        work();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return ofSamples(std::move(samples));
}

void timeOnce(const std::function<void()>& work, std::vector<double>& wall, std::vector<double>& cpu) {
    using Clock = std::chrono::steady_clock;
    const auto thread = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    };
    // The processor clock is read outside the two wall readings, so its own cost stays out of the
    // wall time.
    const double cpuStart = thread();
    const auto start = Clock::now();
    work();
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    cpu.push_back(thread() - cpuStart);
}

double longestStall(const std::function<void()>& work) {
    using Clock = std::chrono::steady_clock;
    auto& scheduler = runtime::Scheduler::instance();
    // Queued, not called directly, so that each pass is an event of the loop and the timer can
    // fire between passes.
    scheduler.setPassRequest([] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { runtime::Scheduler::instance().runReady(); }, Qt::QueuedConnection);
    });
    double longest = 0;
    auto last = Clock::now();
    QTimer pass;
    // Timeouts at 3, 5 and 45 ms after the start leave a longest gap of 40.
    QObject::connect(&pass, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    scheduler.setOnThreadEnded([](int) { QCoreApplication::exit(0); });
    scheduler.start(work);
    pass.start(0);
    // Set again here so that the time spent in start() does not count towards the first gap.
    last = Clock::now();
    QCoreApplication::exec();
    scheduler.setOnThreadEnded({});
    scheduler.setPassRequest({});
    return longest;
}

long statusKiB(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) {
        return -1;
    }
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        // The colon makes the whole name match, not just its beginning; strtol then skips the
        // blanks and stops before the unit.
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            value = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return value;
}

// The sync comes first because POSIX_FADV_DONTNEED leaves unwritten pages in the cache; a length
// of 0 reaches to the end of the file.
void dropFromCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return;
    }
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void copyDatabase(const std::string& from, const std::string& to) {
    for (const char* suffix : {"", "-wal"}) {
        // Removed even when the source has no such file: copy_file throws on an existing target,
        // and an old -wal must not stay beside a new database.
        std::filesystem::remove(to + suffix);
        if (std::filesystem::exists(from + suffix)) {
            std::filesystem::copy_file(from + suffix, to + suffix);
        }
    }
    // SQLite rebuilds this index from the -wal file, so it is dropped and not copied.
    std::filesystem::remove(to + "-shm");
}

void removeDatabase(const std::string& file) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(file + suffix);
    }
}

} // namespace bench
