// SPDX-License-Identifier: GPL-3.0-or-later
// What a purge removes, kept first: the log entries completed within the range, written as the log
// list exports them to a file of the data folder's purged/ folder named with the range and the time,
// and synced to the disk with its folder. Importing the file puts the entries back.
#pragma once

#include "core/Date.h"

#include <cstdint>
#include <string>

struct PurgeArchive {
    std::string path;       // the file, from the data folder ("purged/LOG 2026-01-01 to ….csv")
    std::string error;      // why it could not be written; empty when it was
    bool cancelled = false; // the user cancelled its progress
};

// Reads the entries inside the caller's transaction, so that the file holds exactly what the purge
// then removes. A file that fails is not left behind.
PurgeArchive archivePurge(runtime::DayNumber from, runtime::DayNumber to);
