// SPDX-License-Identifier: GPL-3.0-or-later
// Formatting and reading of display pictures.
#include "core/Picture.h"

#include "core/Date.h"
#include "core/Fields.h"

#include <cstdio>
#include <limits>

namespace runtime {
namespace {

// Parses a picture into a kind, a width and flags, then uses them to show values, screen text
// while it is being typed and read finished input. Showing gives text exactly as wide as the
// picture, with a row of '#' for a number that does not fit. The typing check is looser than the
// final reading, because half-typed input has to pass; read() makes the full decision and returns
// either a value or the reason for refusing. Dates travel as day numbers, with 0 for the empty
// date.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// At most four digits, enough for a year or a width, so the int cannot overflow. Signs and blanks
// are refused, not skipped.
std::optional<int> readDigits(std::string_view digits) {
    if (digits.empty() || digits.size() > 4) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : digits) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// Counts bytes, which equals characters here because it is given only the digits and sign of a
// number.
std::string padLeft(std::string text, int width) {
    if (static_cast<int>(text.size()) < width) {
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    }
    return text;
}

PictureInput refuse(std::string why) {
    return PictureInput{false, std::int64_t{0}, std::move(why)};
}

} // namespace

// "@N-05" reads as a number, signed, zero-filled and 5 wide. The leading "@" is optional, and
// m_text keeps the picture as it was given.
std::optional<Picture> Picture::parse(std::string_view text) {
    Picture picture;
    picture.m_text = std::string(text);
    if (!text.empty() && text.front() == '@') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    const char letter = text.front();
    text.remove_prefix(1);
    if (letter == 'D' || letter == 'd') {
        if (text != "2") {
            return std::nullopt;
        }
        picture.m_kind = Kind::Date;
        // Two digits, a slash, two digits, a slash and four digits make 10.
        picture.m_width = 10;
        return picture;
    }
    if (letter == 's' || letter == 'S') {
        picture.m_kind = Kind::Text;
    } else if (letter == 'n' || letter == 'N') {
        picture.m_kind = Kind::Number;
        if (!text.empty() && text.front() == '-') {
            picture.m_signed = true;
            text.remove_prefix(1);
        }
        // A zero is the fill flag only when another digit follows. In "N0" it is the width itself,
        // which the range check below then refuses.
        if (text.size() > 1 && text.front() == '0' && isDigit(text[1])) {
            picture.m_zeroFill = true;
            text.remove_prefix(1);
        }
        // Only whole numbers are shown: a ".0" for no decimal places is accepted, anything else is not.
        if (const auto dot = text.find('.'); dot != std::string_view::npos) {
            // Compares everything from the first dot on, so "5.0" becomes "5" while "5.00" and
            // "5.2" are refused.
            if (text.substr(dot) != ".0") {
                return std::nullopt;
            }
            text = text.substr(0, dot);
        }
    } else {
        return std::nullopt;
    }
    const auto width = readDigits(text);
    if (!width || *width < 1 || *width > 255) {
        return std::nullopt;
    }
    picture.m_width = *width;
    return picture;
}

// A value of the wrong type is not an error: a number given to a text picture shows as blanks, and
// text given to a number picture shows as 0.
std::string Picture::format(const FieldValue& value) const {
    switch (m_kind) {
    case Kind::Text: {
        const std::string_view whole =
            std::holds_alternative<std::string>(value) ? std::string_view(std::get<std::string>(value)) : "";
        const auto width = static_cast<std::size_t>(m_width);
        // A control shows as a space, so that what is shown reads back.
        std::string text = utf8::withoutControls(std::string(utf8::prefix(whole, width)));
        // Padding counts code points, so "é" in a width of 3 gets two blanks. The prefix is never
        // longer than the width, so the subtraction cannot wrap.
        text.append(width - utf8::length(text), ' ');
        return text;
    }
    case Kind::Date: {
        const auto day = std::holds_alternative<std::int64_t>(value) ? std::get<std::int64_t>(value) : 0;
        const auto date = calendarDate(static_cast<DayNumber>(day));
        // Day 0 and numbers outside the calendar have no date and show as blanks of full width.
        if (!date) {
            return std::string(static_cast<std::size_t>(m_width), ' ');
        }
        char text[16];
        std::snprintf(text, sizeof text, "%02u/%02u/%04d", date->month, date->day, date->year);
        return text;
    }
    case Kind::Number:
        break;
    }
    const auto number = std::holds_alternative<std::int64_t>(value) ? std::get<std::int64_t>(value) : 0;
    // Tested before any digits are made: a signed picture of 20 or more would otherwise have room
    // to print this marker as an ordinary number.
    if (number == TooWide) {
        return std::string(static_cast<std::size_t>(m_width), '#');
    }
    std::string text;
    // Negative numbers are padded with blanks even under zero fill, so no zeros land in front of
    // the minus.
    if (m_zeroFill && number >= 0) {
        text = std::to_string(number);
        if (static_cast<int>(text.size()) < m_width) {
            text.insert(0, static_cast<std::size_t>(m_width) - text.size(), '0');
        }
    } else {
        text = padLeft(std::to_string(number), m_width);
    }
    // The sign takes a place: with "N-3", -99 fits but -100 becomes "###". Without the sign flag,
    // -5 becomes "###" too, so that the minus is not silently lost.
    if (static_cast<int>(text.size()) > m_width || (number < 0 && !m_signed)) {
        return std::string(static_cast<std::size_t>(m_width), '#');
    }
    return text;
}

// Accepts what could still grow into valid input, so "-" alone passes a signed picture and "13/"
// passes a date, although read() refuses both.
bool Picture::mayType(std::string_view text) const {
    if (utf8::hasControl(text)) {
        return false;
    }
    if (m_kind == Kind::Text) {
        return utf8::length(text) <= static_cast<std::size_t>(m_width);
    }
    // Bytes can stand for characters here, since only ASCII gets through the loop below. Blanks
    // around the digits count towards the width.
    if (text.size() > static_cast<std::size_t>(m_width)) {
        return false;
    }
    const std::string_view digits = trim(text);
    // A date is at most two digits of month, two of day and four of year between its two slashes.
    std::size_t part = 0, run = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const char c = digits[i];
        // A sign is allowed only in first place; a plus needs no signed picture, a minus does.
        const bool sign = m_kind == Kind::Number && i == 0 && (c == '+' || (c == '-' && m_signed));
        if (m_kind == Kind::Date && c == '/') {
            if (++part > 2) {
                return false;
            }
            run = 0;
            continue;
        }
        if (!isDigit(c) && !sign) {
            return false;
        }
        // The run of digits restarts at each slash, so "123" is refused as a month but
        // "12/31/1999" passes.
        if (m_kind == Kind::Date && ++run > (part < 2 ? 2u : 4u)) {
            return false;
        }
    }
    return true;
}

std::string Picture::takes() const {
    switch (m_kind) {
    case Kind::Text:
        return "Enter at most " + std::to_string(m_width) + " characters.";
    case Kind::Date:
        return "Enter a date as MM/DD/YYYY.";
    case Kind::Number:
        break;
    }
    return "Enter a number of at most " + std::to_string(m_width) + " digits.";
}

// Checks controls first, as read() does, so both give the same reason for the same text.
std::string Picture::refusal(std::string_view text) const {
    return utf8::hasControl(text) ? NoControls : takes();
}

// The kind decides the type of an accepted value: a string for text, a 64-bit integer for dates
// and numbers. Blank input is accepted, as empty text or as 0.
PictureInput Picture::read(std::string_view input) const {
    if (utf8::hasControl(input)) {
        return refuse(NoControls);
    }
    if (m_kind == Kind::Text) {
        // Text keeps its leading blanks; trailing blanks are padding.
        while (!input.empty() && input.back() == ' ') {
            input.remove_suffix(1);
        }
        if (utf8::length(input) > static_cast<std::size_t>(m_width)) {
            return refuse(takes());
        }
        return PictureInput{true, std::string(input), {}};
    }
    input = trim(input);
    if (m_kind == Kind::Date) {
        if (input.empty()) {
            return PictureInput{true, std::int64_t{0}, {}};
        }
        // For "6/1/1999" the slashes are at 1 and 3, giving month 6, day 1 and year 1999. With a
        // slash missing, the day or year stays empty and the date is refused.
        const auto first = input.find('/');
        const auto second = first == std::string_view::npos ? first : input.find('/', first + 1);
        const auto month = readDigits(input.substr(0, first));
        const auto day =
            second == std::string_view::npos ? std::nullopt : readDigits(input.substr(first + 1, second - first - 1));
        const auto yearText = second == std::string_view::npos ? std::string_view() : input.substr(second + 1);
        // The year needs all four digits, so "99" is refused rather than given a century.
        const auto year = yearText.size() == 4 ? readDigits(yearText) : std::nullopt;
        const auto number = (month && day && year && *month <= 12 && *day <= 31)
                                ? dayNumber(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day))
                                : std::nullopt;
        // readDigits() takes up to four digits, so "006/1/1999" would pass as June without these
        // length checks.
        if (!number || input.substr(0, first).size() > 2 || input.substr(first + 1, second - first - 1).size() > 2) {
            return refuse(takes());
        }
        return PictureInput{true, std::int64_t{*number}, {}};
    }
    if (input.empty()) {
        return PictureInput{true, std::int64_t{0}, {}};
    }
    bool negative = false;
    std::string_view digits = input;
    if (digits.front() == '-' || digits.front() == '+') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    const std::string why = takes();
    // A minus uses up one place, as it does in format(), so "N-5" takes -1234 but not -12345. A
    // plus is not stored and costs nothing.
    const int maxDigits = m_width - (negative ? 1 : 0);
    if (digits.empty() || (negative && !m_signed)) {
        return refuse(why);
    }
    std::int64_t value = 0;
    int significant = 0;
    for (char c : digits) {
        if (!isDigit(c)) {
            return refuse(why);
        }
        // Leading zeros are not counted: "000123" has three significant digits and fits a width of
        // 3.
        if (significant > 0 || c != '0') {
            ++significant;
        }
        if (significant > maxDigits) {
            return refuse(why);
        }
        // A picture may be wider than the largest whole number; what is past it does not fit either.
        if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) {
            return refuse("Enter a number of at most " + std::to_string(m_width) + " digits.");
        }
        value = value * 10 + (c - '0');
    }
    // The loop keeps the value within the largest 64-bit integer, so negating it cannot overflow,
    // and no typed number can turn into TooWide.
    return PictureInput{true, std::int64_t{negative ? -value : value}, {}};
}

} // namespace runtime
