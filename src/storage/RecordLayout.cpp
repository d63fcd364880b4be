// SPDX-License-Identifier: GPL-3.0-or-later
// Field access on record images by layout.
#include "storage/RecordLayout.h"

namespace runtime {

// The match is exact and case-sensitive, on the name without its prefix; of two fields with the
// same name the first wins.
int RecordLayout::fieldIndex(std::string_view fieldName) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == fieldName) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string RecordLayout::fieldLabel(int index) const {
    // An index of -1, as fieldIndex gives for an unknown name, turns into a huge one here, so at()
    // throws std::out_of_range.
    return prefix + ":" + fields.at(static_cast<std::size_t>(index)).name;
}

FieldValue fieldValue(const FieldSpec& field, std::span<const std::byte> record) {
    // subspan checks no bounds: the record must reach at least to offset + width.
    const auto bytes = record.subspan(field.offset, field.width);
    switch (field.kind) {
    case FieldKind::Text:
        return bytes::text(bytes);
    case FieldKind::Decimal:
        return bytes::decimal(bytes);
    case FieldKind::Date:
        // Widened so that a date comes back as the same alternative as a decimal, the one
        // setFieldValue takes for both.
        return std::int64_t{bytes::date(bytes)};
    }
    return std::int64_t{0};
}

bool setFieldValue(const FieldSpec& field, std::span<std::byte> record, const FieldValue& value) {
    const auto bytes = record.subspan(field.offset, field.width);
    if (field.kind == FieldKind::Text) {
        // The type is tested first, since std::get throws on the other alternative.
        return std::holds_alternative<std::string>(value) &&
               bytes::setText(bytes, field.characters, std::get<std::string>(value));
    }
    if (!std::holds_alternative<std::int64_t>(value)) {
        return false;
    }
    const auto number = std::get<std::int64_t>(value);
    if (field.kind == FieldKind::Decimal) {
        return bytes::setDecimal(bytes, field.digits, number);
    }
    // Tested before the cast narrows it: 2147483648 is refused, while 0 passes and stores what
    // clearField writes.
    if (number < 0 || number > INT32_MAX) {
        return false;
    }
    bytes::setDate(bytes, static_cast<DayNumber>(number));
    return true;
}

// Takes the field's own bytes, not the whole record: the offset is not applied here.
void clearField(const FieldSpec& field, std::span<std::byte> bytes) {
    if (field.kind == FieldKind::Text) {
        bytes::clearText(bytes);
    } else if (field.kind == FieldKind::Decimal) {
        bytes::setDecimal(bytes, field.digits, 0);
    } else {
        bytes::setDate(bytes, 0);
    }
}

void clearRecord(const RecordLayout& layout, std::span<std::byte> record) {
    // Bytes that belong to no field keep what they held.
    for (const auto& field : layout.fields) {
        clearField(field, record.subspan(field.offset, field.width));
    }
}

} // namespace runtime
