// SPDX-License-Identifier: GPL-3.0-or-later
// Record fields to and from the columns of either engine.
#include "storage/SqlCodec.h"

#include "core/Date.h"
#include "storage/Database.h"

#include <algorithm>
#include <cstring>

namespace runtime::sql {

FieldValue toColumn(const FieldSpec& field, const FieldValue& value) {
    if (field.kind == FieldKind::Date && std::holds_alternative<std::int64_t>(value)) {
        return toIso(static_cast<DayNumber>(std::get<std::int64_t>(value)));
    }
    return value;
}

void bindRecord(Statement& statement, int firstIndex, const RecordLayout& layout, std::span<const std::byte> record) {
    int index = firstIndex;
    for (const auto& field : layout.fields) {
        statement.bind(index++, toColumn(field, fieldValue(field, record)));
    }
}

namespace {

// Plain printable ASCII, the usual text, fits a field of so many characters as its first so many
// bytes; one pass tells so. Any other text (a control, a character of several bytes) goes the whole way.
bool plainAscii(std::string_view text) {
    // Eight bytes at a time: any byte with its top bit set, below ' ', or DEL.
    constexpr std::uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        const std::uint64_t del = word ^ (kOnes * 0x7F);
        if (((word | ((word - kOnes * 0x20) & ~word) | ((del - kOnes) & ~del)) & kTops) != 0) {
            return false;
        }
    }
    for (const char c : text.substr(at)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            return false;
        }
    }
    return true;
}

void readText(std::string_view text, const FieldSpec& field, std::span<std::byte> bytes) {
    std::string_view fitted;
    std::string cleaned;
    if (plainAscii(text)) {
        fitted = text.substr(0, std::min(text.size(), field.characters));
    } else {
        // Text stored by other tools may be longer than the field, or hold control characters; the
        // record shows what fits, each control a space, and so holds none.
        if (utf8::hasControl(text)) {
            cleaned = utf8::withoutControls(std::string(text));
            text = cleaned;
        }
        fitted = utf8::prefix(text, field.characters);
    }
    // What fits holds no control and no more characters than the field: it goes in as it is.
    if (fitted.size() <= bytes.size()) {
        std::memcpy(bytes.data(), fitted.data(), fitted.size());
        std::memset(bytes.data() + fitted.size(), ' ', bytes.size() - fitted.size());
    } else {
        bytes::clearText(bytes);
    }
}

} // namespace

void readRecord(const Statement& statement, int firstColumn, const RecordLayout& layout, std::span<std::byte> record) {
    // Each field is written straight into the image, a null one cleared: a page reads many rows, and
    // a value built per field would cost an allocation each.
    int column = firstColumn;
    for (const auto& field : layout.fields) {
        const int at = column++;
        const auto bytes = record.subspan(field.offset, field.width);
        std::string_view text;
        std::int64_t number = 0;
        const bool present =
            field.kind == FieldKind::Decimal ? statement.integerOrNull(at, number) : statement.textOrNull(at, text);
        if (!present) {
            clearField(field, bytes);
            continue;
        }
        switch (field.kind) {
        case FieldKind::Text:
            readText(text, field, bytes);
            break;
        case FieldKind::Decimal:
            // A number too wide for the field is kept as such, to be shown as '#', never as 0.
            if (!bytes::setDecimal(bytes, field.digits, number)) {
                bytes::setTooWide(bytes);
            }
            break;
        case FieldKind::Date:
            bytes::setDate(bytes, std::max<DayNumber>(0, fromIso(text).value_or(0)));
            break;
        }
    }
}

} // namespace runtime::sql
