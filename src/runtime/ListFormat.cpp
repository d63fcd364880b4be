// Parsing list formats.
#include "runtime/ListFormat.h"

namespace runtime {
namespace {

// Turns a list format string into column descriptions by eating a string_view from the front: each
// reader takes its own piece off the shared text and returns false when the piece does not fit.
// The main loop makes one column per pass, in a fixed order of width, alignment with optional
// indent, marks, header and picture, until no text is left. One misfit discards the columns
// already read and gives nullopt, while empty text gives an empty vector.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Widths and indents are dialog units; a number past the largest a window can span is no format.
constexpr int kLargest = 32767;

bool readNumber(std::string_view& text, int& value) {
    if (text.empty() || !isDigit(text.front())) {
        return false;
    }
    value = 0;
    while (!text.empty() && isDigit(text.front())) {
        value = value * 10 + (text.front() - '0');
        // Tested after each digit, so value stays below 327680 and cannot overflow an int: "32768"
        // stops at 3276 * 10 + 8.
        if (value > kLargest) {
            return false;
        }
        text.remove_prefix(1);
    }
    return true;
}

bool readAlignment(std::string_view& text, char& align, int& indent) {
    if (text.empty() || std::string_view("LRCD").find(text.front()) == std::string_view::npos) {
        return false;
    }
    align = text.front();
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '(') {
        text.remove_prefix(1);
        if (!readNumber(text, indent) || text.empty() || text.front() != ')') {
            return false;
        }
        text.remove_prefix(1);
    }
    return true;
}

} // namespace

// "80L(2)|M~Name~@s20@" gives width 80, alignment L, indent 2, a right border, a resizable column,
// the header "Name" and the picture "@s20", without its closing @.
std::optional<std::vector<ListColumn>> parseListFormat(std::string_view text) {
    std::vector<ListColumn> columns;
    while (!text.empty()) {
        ListColumn column;
        if (!readNumber(text, column.width) || !readAlignment(text, column.align, column.indent)) {
            return std::nullopt;
        }
        while (!text.empty() && (text.front() == '|' || text.front() == 'M')) {
            (text.front() == '|' ? column.rightBorder : column.resizable) = true;
            text.remove_prefix(1);
        }
        if (!text.empty() && text.front() == '~') {
            const auto end = text.find('~', 1);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            column.header = std::string(text.substr(1, end - 1));
            text.remove_prefix(end + 1);
            // After a header, a letter aligns the header; a digit there starts the next column.
            if (!text.empty() && std::string_view("LRCD").find(text.front()) != std::string_view::npos &&
                !readAlignment(text, column.headerAlign, column.headerIndent)) {
                return std::nullopt;
            }
        }
        if (!text.empty() && text.front() == '@') {
            const auto end = text.find('@', 1);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            column.picture = "@" + std::string(text.substr(1, end - 1));
            text.remove_prefix(end + 1);
        }
        columns.push_back(std::move(column));
    }
    return columns;
}

} // namespace runtime
