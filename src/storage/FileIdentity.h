// SPDX-License-Identifier: GPL-3.0-or-later
// Which file a name stands for, whether anybody holds a file open, and the journals a file leaves
// beside its name that must not be applied to another: what keeps the program writing to the file in
// the folder, and only to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runtime {

// A file as the system knows it, whatever its name: its device and inode.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The file the name stands for now; nothing when there is none (or it cannot be told).
std::optional<FileIdentity> identityOf(const std::string& path);
// True when no file is under the name (it was removed, or its folder was).
bool isMissing(const std::string& path);

// A journal moved aside: its name before and after.
struct SetAside {
    std::string from;
    std::string to;
};

// Moves the file to a name beside it that says when and why: "LOG.sqlite-wal" becomes
// "LOG.sqlite-wal.2026-12-26T07-40-00.orphan". Nothing when the move fails.
std::optional<SetAside> setAside(const std::string& path);

// The write-ahead journal and its index beside a database file that are not its own: left by a file
// that is no longer there, or written for another file put there since. Each is moved aside (never
// deleted) before the engine could apply it to the file; a journal that some process holds open is
// left to that process. Returns what was moved.
std::vector<SetAside> setAsideStrayJournals(const std::string& file);

// The side files the engine makes beside a database file, by the suffixes it adds to its name.
inline const char* const JournalSuffixes[] = {"-wal", "-shm"};

// Whether any process holds a lock on the file, as the engine does on a file it has open. True when
// it cannot be told, so that nothing is moved that may be in use.
bool lockedByAnyone(const FileIdentity& file);

} // namespace runtime
