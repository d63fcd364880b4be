// SPDX-License-Identifier: GPL-3.0-or-later
// Record fields to and from the columns of either engine.
#include "storage/SqlCodec.h"

#include "core/Date.h"
#include "storage/Database.h"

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
    clearRecord(layout, record);
    int column = firstColumn;
    for (const auto& field : layout.fields) {
        const int at = column++;
        if (statement.isNull(at)) {
            continue;
        }
        switch (field.kind) {
        case FieldKind::Text: {
            // Text stored by other tools may be longer than the field, or hold control characters; the
            // record shows what fits, each control a space, and so holds none.
            const auto text = utf8::withoutControls(statement.text(at));
            setFieldValue(field, record, std::string(utf8::prefix(text, field.characters)));
            break;
        }
        case FieldKind::Decimal:
            // A number too wide for the field is kept as such, to be shown as '#', never as 0.
            if (!setFieldValue(field, record, statement.integer(at))) {
                bytes::setTooWide(record.subspan(field.offset, field.width));
            }
            break;
        case FieldKind::Date:
            setFieldValue(field, record, std::int64_t{fromIso(statement.text(at)).value_or(0)});
            break;
        }
    }
}

} // namespace runtime::sql
