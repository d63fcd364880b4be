// Record fields to and from SQLite columns.
#include "runtime/SqlCodec.h"

#include "runtime/Database.h"
#include "runtime/Date.h"

namespace runtime::sql {

// Each column refuses what its field could not hold, so that no writer can store a value that the
// record would show cut, zeroed or emptied: text of more characters than the field holds, a number of more digits, anything but a real calendar date in ISO form or ''. A date is real
// when the engine's date arithmetic gives it back unchanged ('1999-02-30' comes back as March 2nd).
std::string columnDefinition(const FieldSpec& field) {
    const std::string name = quoteName(field.name);
    switch (field.kind) {
    case FieldKind::Text:
        return name + " TEXT COLLATE NOCASE NOT NULL DEFAULT '' CHECK (typeof(" + name + ") = 'text' AND length(" +
               name + ") <= " + std::to_string(field.characters) + ")";
    case FieldKind::Decimal: {
        const std::string limit = std::to_string(bytes::decimalLimit(field.digits));
        return name + " INTEGER NOT NULL DEFAULT 0 CHECK (typeof(" + name + ") = 'integer' AND " + name + " BETWEEN -" +
               limit + " AND " + limit + ")";
    }
    case FieldKind::Date:
        return name + " TEXT NOT NULL DEFAULT '' CHECK (" + name + " = '' OR (" + name + " >= '0001-01-01' AND date(" +
               name + ", '+0 days') IS " + name + "))";
    }
    return {};
}

std::string collation(const FieldSpec& field) {
    return field.kind == FieldKind::Text ? "NOCASE" : "BINARY";
}

FieldValue toColumn(const FieldSpec& field, const FieldValue& value) {
    if (field.kind == FieldKind::Date && std::holds_alternative<std::int64_t>(value)) {
        return toIso(static_cast<DayNumber>(std::get<std::int64_t>(value)));
    }
    return value;
}

std::string lowestLiteral(const FieldSpec& field) {
    return field.kind == FieldKind::Decimal ? "-9223372036854775808" : "''";
}

// Every text sorts below every blob, so the empty blob bounds text columns from above.
std::string highestLiteral(const FieldSpec& field) {
    return field.kind == FieldKind::Decimal ? "9223372036854775807" : "x''";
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
            // Text stored by other tools may be longer than the field; the record shows what fits.
            const auto text = statement.text(at);
            setFieldValue(field, record, std::string(utf8::prefix(text, field.characters)));
            break;
        }
        case FieldKind::Decimal:
            setFieldValue(field, record, statement.integer(at));
            break;
        case FieldKind::Date:
            setFieldValue(field, record, std::int64_t{fromIso(statement.text(at)).value_or(0)});
            break;
        }
    }
}

} // namespace runtime::sql
