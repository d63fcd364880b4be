// SPDX-License-Identifier: GPL-3.0-or-later
// File identities, the system's table of locks, and the write-ahead journal read just far enough to
// tell whether it was written for the file beside it.
#include "storage/FileIdentity.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace runtime {

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool isMissing(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::optional<SetAside> setAside(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::array<char, 32> stamp{};
    std::strftime(stamp.data(), stamp.size(), "%Y-%m-%dT%H-%M-%S", &local);
    // Two set aside in the same second keep both: the second gets a number.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string to = path + "." + stamp.data() + (attempt ? "." + std::to_string(attempt) : "") + ".orphan";
        struct stat info {};
        if (::lstat(to.c_str(), &info) == 0) {
            continue;
        }
        if (::rename(path.c_str(), to.c_str()) == 0) {
            return SetAside{path, to};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// /proc/locks names each locked file by its device and inode, "08:02:131074", so that nothing has to
// open the file to ask: closing a descriptor of a file drops every lock this process holds on it. The
// device it prints is the kernel's own, which on some file systems (subvolumes, overlays) is not the
// one stat gives: the inode alone is matched, and a lock on another file of the same inode elsewhere
// errs on the safe side, a journal left where it is.
bool lockedByAnyone(const FileIdentity& file) {
    std::ifstream locks("/proc/locks");
    if (!locks) {
        return true;
    }
    const std::string inode = ":" + std::to_string(file.inode);
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            if (word.size() > inode.size() && word.ends_with(inode) && std::count(word.begin(), word.end(), ':') == 2) {
                return true;
            }
        }
    }
    return false;
}

namespace {

std::uint32_t bigEndian(const unsigned char* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

std::uint32_t littleEndian(const unsigned char* at) {
    return (std::uint32_t{at[3]} << 24) | (std::uint32_t{at[2]} << 16) | (std::uint32_t{at[1]} << 8) | at[0];
}

// The journal's running checksum, in the byte order its magic number names.
void checksum(bool big, const unsigned char* data, std::size_t size, std::uint32_t& first, std::uint32_t& second) {
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint32_t a = big ? bigEndian(data + i) : littleEndian(data + i);
        const std::uint32_t b = big ? bigEndian(data + i + 4) : littleEndian(data + i + 4);
        first += a + second;
        second += b + first;
    }
}

bool readExactly(std::ifstream& in, unsigned char* to, std::size_t size) {
    in.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(in.gcount()) == size;
}

// Whether the journal could have been written for the database: false only when it shows it was not.
// A journal the engine would not apply (a bad header, no committed frame) is no harm either way. The
// journal holds the pages of the database since its last checkpoint, each of the same size; the first
// page's header counts the changes of the schema, which only grows. The file holds at most what the
// journal's last commit left, so a file whose count is past every count its journal holds is not the
// journal's. The other way proves nothing: one commit may change the schema many times (a table made
// again with its keys), and a journal of the file's own set aside is commits lost.
bool journalFits(const std::string& file, const std::string& journal) {
    std::ifstream database(file, std::ios::binary);
    std::array<unsigned char, 100> header{};
    if (!database || !readExactly(database, header.data(), header.size())) {
        return true;
    }
    const std::uint32_t stored = header[16] * 256u + header[17];
    const std::uint32_t databasePage = stored == 1 ? 65536u : stored;
    const std::uint32_t databaseCount = bigEndian(header.data() + 40); // the schema's count

    std::ifstream in(journal, std::ios::binary);
    std::array<unsigned char, 32> top{};
    if (!in || !readExactly(in, top.data(), top.size())) {
        return true;
    }
    const std::uint32_t magic = bigEndian(top.data());
    if (magic != 0x377f0682 && magic != 0x377f0683) {
        return true;
    }
    const bool big = magic & 1;
    const std::uint32_t page = bigEndian(top.data() + 8);
    if (page < 512 || page > 65536 || (page & (page - 1)) != 0) {
        return true;
    }
    std::uint32_t first = 0, second = 0;
    checksum(big, top.data(), 24, first, second);
    if (first != bigEndian(top.data() + 24) || second != bigEndian(top.data() + 28)) {
        return true;
    }
    std::vector<unsigned char> frame(24 + page);
    bool committed = false;
    // The counts of the first page in committed frames, and in the frames since the last commit.
    constexpr std::uint32_t none = UINT32_MAX;
    std::uint32_t lowest = none, highest = 0, pendingLow = none, pendingHigh = 0;
    while (readExactly(in, frame.data(), frame.size())) {
        if (bigEndian(frame.data() + 8) != bigEndian(top.data() + 16) ||
            bigEndian(frame.data() + 12) != bigEndian(top.data() + 20)) {
            break; // a frame of an earlier round of the journal
        }
        checksum(big, frame.data(), 8, first, second);
        checksum(big, frame.data() + 24, page, first, second);
        if (first != bigEndian(frame.data() + 16) || second != bigEndian(frame.data() + 20)) {
            break;
        }
        if (bigEndian(frame.data()) == 1) {
            const std::uint32_t count = bigEndian(frame.data() + 24 + 40);
            pendingLow = std::min(pendingLow, count);
            pendingHigh = std::max(pendingHigh, count);
        }
        if (bigEndian(frame.data() + 4) != 0) { // a commit
            committed = true;
            lowest = std::min(lowest, pendingLow);
            highest = std::max(highest, pendingHigh);
            pendingLow = none;
            pendingHigh = 0;
        }
    }
    if (!committed) {
        return true;
    }
    if (page != databasePage) {
        return false;
    }
    if (lowest == none) {
        return true; // no first page written: nothing to compare
    }
    return databaseCount <= highest;
}

} // namespace

std::vector<SetAside> setAsideStrayJournals(const std::string& file) {
    std::vector<SetAside> moved;
    // Only a file can be a journal: anything else under its name is not the engine's, and stays.
    const auto present = [](const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    };
    const auto move = [&](const std::string& path) {
        if (present(path)) {
            if (auto done = setAside(path)) {
                moved.push_back(std::move(*done));
            }
        }
    };
    const std::string journal = file + JournalSuffixes[0];
    const std::string index = file + JournalSuffixes[1];
    if (isMissing(file)) {
        // No file of their own: a new file made under the name would have them applied to it.
        move(journal);
        move(index);
        return moved;
    }
    if (!present(journal)) {
        return moved; // an index alone is made again by the engine from an empty journal
    }
    // A journal that somebody holds open is that station's to apply; only one that nobody uses is read.
    for (const auto& path : {file, journal, index}) {
        const auto identity = identityOf(path);
        if (identity && lockedByAnyone(*identity)) {
            return moved;
        }
    }
    if (!journalFits(file, journal)) {
        move(journal);
        move(index);
    }
    return moved;
}

} // namespace runtime
