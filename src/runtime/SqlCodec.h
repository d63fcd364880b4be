// How record fields are kept in SQLite: text as TEXT without trailing blanks, decimals as INTEGER,
// dates as ISO 8601 TEXT with '' for the empty date.
#pragma once

#include "runtime/RecordLayout.h"
#include "runtime/Statement.h"

#include <span>
#include <string>

namespace runtime::sql {

// "VENDOR" TEXT COLLATE NOCASE NOT NULL DEFAULT '' CHECK (...), the check refusing what the field cannot hold
std::string columnDefinition(const FieldSpec& field);
std::string collation(const FieldSpec& field); // NOCASE for text, BINARY otherwise

// A record-form value (dates as day numbers) as the column keeps it.
FieldValue toColumn(const FieldSpec& field, const FieldValue& value);
// The lowest and the highest value that the column can hold, for seeks from either end.
std::string lowestLiteral(const FieldSpec& field);
std::string highestLiteral(const FieldSpec& field);

void bindRecord(Statement& statement, int firstIndex, const RecordLayout& layout, std::span<const std::byte> record);
void readRecord(const Statement& statement, int firstColumn, const RecordLayout& layout, std::span<std::byte> record);

} // namespace runtime::sql
