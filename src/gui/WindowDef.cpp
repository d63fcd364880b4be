// Bindings of dates and plain numbers.
#include "gui/WindowDef.h"

#include <climits>

namespace runtime {

Binding bind(DateField& field) {
    return {[&field] { return FieldValue(std::int64_t{field.day()}); },
            [&field](const FieldValue& v) {
                if (!std::holds_alternative<std::int64_t>(v) || std::get<std::int64_t>(v) < 0 ||
                    std::get<std::int64_t>(v) > INT32_MAX) {
                    return false;
                }
                field.set(static_cast<DayNumber>(std::get<std::int64_t>(v)));
                return true;
            }};
}

Binding bind(std::int32_t& number) {
    return {[&number] { return FieldValue(std::int64_t{number}); },
            [&number](const FieldValue& v) {
                if (!std::holds_alternative<std::int64_t>(v) || std::get<std::int64_t>(v) < INT32_MIN ||
                    std::get<std::int64_t>(v) > INT32_MAX) {
                    return false;
                }
                number = static_cast<std::int32_t>(std::get<std::int64_t>(v));
                return true;
            }};
}

} // namespace runtime
