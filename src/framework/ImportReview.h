// SPDX-License-Identifier: GPL-3.0-or-later
// What an import will do, shown before it writes: how many rows will be added, and the refused ones by
// line and reason, with Import, Save List (the refused rows to a CSV file) and Cancel.
#pragma once

#include "framework/ListImport.h"

#include <functional>
#include <string>
#include <vector>

namespace framework {

// True when the user chose to import the rows that passed; file is the record file they go to ("LOG").
bool reviewImport(const std::string& caption, const std::string& file, std::int64_t good,
                  const std::vector<ImportRefusal>& refused, const std::function<void()>& saveList);

} // namespace framework
