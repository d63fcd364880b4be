// SPDX-License-Identifier: GPL-3.0-or-later
// How record fields are kept by either engine: text without trailing blanks, decimals as integers,
// dates as ISO 8601 text with '' for the empty date.
#pragma once

#include "storage/RecordLayout.h"
#include "storage/Statement.h"

#include <span>
#include <string>

namespace runtime::sql {

// A record-form value (dates as day numbers) as the column keeps it.
FieldValue toColumn(const FieldSpec& field, const FieldValue& value);
void bindRecord(Statement& statement, int firstIndex, const RecordLayout& layout, std::span<const std::byte> record);
void readRecord(const Statement& statement, int firstColumn, const RecordLayout& layout, std::span<std::byte> record);

} // namespace runtime::sql
