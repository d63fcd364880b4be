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

void readRecord(const Statement& statement, int firstColumn, const RecordLayout& layout, std::span<std::byte> record) {
    // Each field is written straight into the image, a null one cleared: a page reads many rows, and
    // a value built per field would cost an allocation each.
    int column = firstColumn;
    for (const auto& field : layout.fields) {
        const int at = column++;
        const auto bytes = record.subspan(field.offset, field.width);
        if (statement.isNull(at)) {
            clearField(field, bytes);
            continue;
        }
        switch (field.kind) {
        case FieldKind::Text: {
            // Text stored by other tools may be longer than the field, or hold control characters; the
            // record shows what fits, each control a space, and so holds none.
            std::string_view text = statement.textView(at);
            std::string cleaned;
            if (utf8::hasControl(text)) {
                cleaned = utf8::withoutControls(std::string(text));
                text = cleaned;
            }
            // What fits holds no control and no more characters than the field: it goes in as it is.
            const auto fitted = utf8::prefix(text, field.characters);
            if (fitted.size() <= bytes.size()) {
                std::memcpy(bytes.data(), fitted.data(), fitted.size());
                std::memset(bytes.data() + fitted.size(), ' ', bytes.size() - fitted.size());
            } else {
                bytes::clearText(bytes);
            }
            break;
        }
        case FieldKind::Decimal:
            // A number too wide for the field is kept as such, to be shown as '#', never as 0.
            if (!bytes::setDecimal(bytes, field.digits, statement.integer(at))) {
                bytes::setTooWide(bytes);
            }
            break;
        case FieldKind::Date:
            bytes::setDate(bytes, std::max<DayNumber>(0, fromIso(statement.textView(at)).value_or(0)));
            break;
        }
    }
}

} // namespace runtime::sql
