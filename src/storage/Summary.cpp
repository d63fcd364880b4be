// The names and the expressions of a file's summary, shared by the drivers.
#include "storage/Summary.h"

#include "storage/Database.h"

namespace runtime {

std::string Summary::table() const {
    return m_layout.name + "_SUMMARY";
}

std::string Summary::byTable() const {
    const FieldSpec* field = byField();
    return field ? table() + "_BY_" + field->name : std::string();
}

const FieldSpec* Summary::byField() const {
    return m_layout.summaryField < 0 ? nullptr : &m_layout.fields.at(static_cast<std::size_t>(m_layout.summaryField));
}

std::string Summary::byColumn() const {
    const FieldSpec* field = byField();
    return field ? quoteName(field->name) : std::string();
}

std::string Summary::trigger(std::string_view event) const {
    return table() + "_" + std::string(event);
}

std::string Summary::name(std::size_t figure) const {
    return quoteName(m_layout.summaries.at(figure).name);
}

std::string Summary::over(std::size_t figure, const std::string& row) const {
    std::string expression = m_layout.summaries.at(figure).expression;
    for (std::size_t at; (at = expression.find("{}")) != std::string::npos;) {
        expression.replace(at, 2, row);
    }
    return expression;
}

std::string Summary::each(const std::function<std::string(std::size_t figure)>& part,
                          std::string_view separator) const {
    std::string text;
    for (std::size_t figure = 0; figure < size(); ++figure) {
        if (figure) {
            text += separator;
        }
        text += part(figure);
    }
    return text;
}

std::string Summary::sums(const std::string& row) const {
    return each([&](std::size_t i) { return "coalesce(sum(" + over(i, row) + "), 0)"; });
}

std::string Summary::columns(const std::string& type) const {
    return each([&](std::size_t i) { return name(i) + " " + type + " NOT NULL DEFAULT 0"; });
}

} // namespace runtime
