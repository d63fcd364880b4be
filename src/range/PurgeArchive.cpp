// SPDX-License-Identifier: GPL-3.0-or-later
// The purge's archive.
#include "range/PurgeArchive.h"

#include "core/Clock.h"
#include "core/CsvFile.h"
#include "data/Dictionary.h"
#include "framework/ListExport.h"
#include "gui/Progress.h"
#include "log/BrowseLOG.h"
#include "storage/Database.h"
#include "storage/View.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kProgressAfter = 5000;

// The file's data, then its name in the folder, on the disk: a power cut after the purge commits
// finds the archive whole.
std::string synced(const fs::path& file) {
    // The file comes first and its folder second: once the name is known to be on the disk, the
    // data behind it already is.
    for (const fs::path& path : {file, file.parent_path()}) {
        // POSIX lets a folder be opened for reading only, and such a descriptor is enough for
        // fsync.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return std::strerror(errno);
        }
        const bool ok = ::fsync(fd) == 0;
        // Kept before close, which may set errno itself.
        const int error = errno;
        ::close(fd);
        if (!ok) {
            return std::strerror(error);
        }
    }
    return {};
}

// Local time as four digits, "1530" for half past three in the afternoon; with its closing zero
// that takes five of the eight characters.
std::string timeOfDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[8];
    std::strftime(text, sizeof text, "%H%M", &local);
    return text;
}

} // namespace

// The path is filled in before any failure is returned, because the caller names it in its message
// and removes that file when the erase fails afterwards.
PurgeArchive archivePurge(runtime::DayNumber from, runtime::DayNumber to) {
    PurgeArchive archive;
    const fs::path folder = "purged";
    std::error_code failed;
    // An existing folder is no error here. The second test catches a plain file of that name when
    // the call itself reports nothing.
    fs::create_directory(folder, failed);
    if (failed || !fs::is_directory(folder)) {
        archive.path = folder.string();
        archive.error = failed ? failed.message() : "it is not a folder";
        return archive;
    }
    const std::string stem = "LOG " + runtime::toIso(from) + " to " + runtime::toIso(to) + ", purged " +
                             runtime::toIso(runtime::clock().today()) + " " + timeOfDay();
    fs::path path = folder / (stem + ".csv");
    // The time goes down to the minute, so a second purge of the same range within it would meet
    // the first one's name. It gets " (2)" instead, the next " (3)", and no earlier archive is
    // overwritten.
    for (int n = 2; fs::exists(path); ++n) {
        path = folder / (stem + " (" + std::to_string(n) + ").csv");
    }
    archive.path = path.string();
    runtime::CsvFile file(archive.path);
    if (!file.open()) {
        archive.error = file.error();
        return archive;
    }
    // The two dates are those the purge then hands to eraseRange, and both work on the completion
    // date. The join supplies the buyer's name that the export writes beside the code.
    runtime::View view(LogFileManager.file(), LOG_KeyCompleted);
    view.join(BuyerFileManager.file(), BUYER_KeyID, {1});
    view.setRange(runtime::FieldValue(std::int64_t{from}), runtime::FieldValue(std::int64_t{to}));
    runtime::Progress progress("Select Date Range to Purge",
                               "Keeping the entries to purge in " + path.filename().string(), kProgressAfter);
    // As the log's list exports them: every field, the buyer's code beside its name, dates as ISO 8601.
    const framework::ExportSource source{view, logExportColumns(), {}};
    // Done alone leads on to the commit; the two other outcomes return first, and the caller then
    // rolls back without erasing.
    switch (framework::exportRows(source, &progress, file)) {
    case framework::Streamed::Done:
        break;
    case framework::Streamed::Cancelled:
        archive.cancelled = true;
        return archive;
    case framework::Streamed::Failed:
        archive.error = runtime::Database::instance().lastError().text;
        return archive;
    }
    if (!file.commit()) {
        archive.error = file.error();
        return archive;
    }
    // synced opens the file by its path, so it comes after the commit. A file that may not survive
    // a power cut is removed and reported, which stops the purge; an error of the removal itself
    // is dropped in favour of that reason.
    if (auto why = synced(path); !why.empty()) {
        archive.error = why;
        fs::remove(path, failed);
    }
    return archive;
}
