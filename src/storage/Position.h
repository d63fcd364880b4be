// SPDX-License-Identifier: GPL-3.0-or-later
// Where a record lies in an order: the values of the order's key, then the row id as the last tie-breaker.
#pragma once

#include "core/Picture.h"

#include <cstdint>
#include <vector>

namespace runtime {

struct Position {
    std::vector<FieldValue> key; // as the columns hold them
    std::int64_t row = 0;        // 0: no record
    bool operator==(const Position&) const = default;
};

} // namespace runtime
