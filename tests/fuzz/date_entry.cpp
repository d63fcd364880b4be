// SPDX-License-Identifier: GPL-3.0-or-later
// A date entry (@D2) and the dates of the files: what is typed as MM/DD/YYYY is accepted only when it
// names a real date, and then as that very date; ISO text as the files hold it reads back as written.
#include "Expect.h"
#include "core/Date.h"
#include "core/Picture.h"

#include <cstdint>
#include <string>
#include <vector>

using runtime::Picture;

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The typing as month, day and year: digits only, of 1-2, 1-2 and 4 digits, or nothing.
std::vector<int> mmddyyyy(std::string_view text) {
    std::vector<int> parts;
    const std::size_t widths[] = {2, 2, 4};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto slash = i < 2 ? text.find('/') : text.size();
        if (slash == std::string_view::npos) {
            return {};
        }
        const auto part = text.substr(0, slash);
        if (part.empty() || part.size() > widths[i] || (i == 2 && part.size() != 4) ||
            part.find_first_not_of("0123456789") != std::string_view::npos) {
            return {};
        }
        parts.push_back(std::stoi(std::string(part)));
        text.remove_prefix(std::min(text.size(), slash + 1));
    }
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view typed = asText(data, size);
    static const Picture picture = *Picture::parse("@D2");
    const auto read = picture.read(typed);
    const std::vector<int> named = mmddyyyy(trimmed(typed));
    if (!read.ok) {
        expect(!read.error.empty(), "a refusal says why");
        expect(named.empty() ||
                   !runtime::dayNumber(named[2], static_cast<unsigned>(named[0]), static_cast<unsigned>(named[1])),
               "a real date written MM/DD/YYYY is accepted");
    } else if (trimmed(typed).empty()) {
        expect(read.value == runtime::FieldValue{std::int64_t{0}}, "nothing typed is the empty date");
    } else {
        const auto day = std::get<std::int64_t>(read.value);
        const auto date = runtime::calendarDate(static_cast<runtime::DayNumber>(day));
        expect(date.has_value() && !named.empty(), "only MM/DD/YYYY is accepted");
        expect(date->month == static_cast<unsigned>(named[0]) && date->day == static_cast<unsigned>(named[1]) &&
                   date->year == named[2],
               "the date accepted is the date typed");
        expect(runtime::fromIso(runtime::toIso(static_cast<runtime::DayNumber>(day))) == day,
               "a date written to the files reads back");
        const auto again = picture.read(picture.format(read.value));
        expect(again.ok && again.value == read.value, "a date shown reads back the same");
    }

    if (const auto iso = runtime::fromIso(typed)) {
        expect(runtime::toIso(*iso) == typed, "the files' dates read back as written");
    }
    return 0;
}
