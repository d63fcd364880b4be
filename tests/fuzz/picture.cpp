// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures and what is typed through them. The input is a picture, a newline, then the typing; the same
// bytes also serve as a stored value to show. What a picture accepts, it shows; what it shows, it reads
// back as the same value; a refusal says why.
#include "core/Picture.h"

#include "Expect.h"

#include <cstdint>
#include <cstring>

using runtime::FieldValue;
using runtime::Picture;

namespace {

void expectReadsBack(const Picture& picture, const FieldValue& value, const char* what) {
    const std::string shown = picture.format(value);
    if (picture.kind() != Picture::Kind::Text) {
        expect(shown.size() == static_cast<std::size_t>(picture.width()), "a number or a date fills its width");
    }
    const auto again = picture.read(shown);
    expect(again.ok && again.value == value, what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view input = asText(data, size);
    const auto newline = input.find('\n');
    const auto picture = Picture::parse(input.substr(0, newline));
    if (!picture || newline == std::string_view::npos) {
        return 0;
    }
    expect(picture->width() >= 1 && picture->width() <= 255, "a picture is 1 to 255 wide");
    const std::string_view typed = input.substr(newline + 1);

    const auto read = picture->read(typed);
    if (read.ok) {
        expectReadsBack(*picture, read.value, "what was accepted is shown so that it reads back the same");
    } else {
        expect(!read.error.empty(), "a refusal says why");
    }

    // Whatever a field holds: a number or a day number out of any range, or text of any length.
    std::int64_t number = 0;
    std::memcpy(&number, typed.data(), std::min(sizeof number, typed.size()));
    switch (picture->kind()) {
    case Picture::Kind::Number: {
        const std::string shown = picture->format(number);
        expect(shown.size() == static_cast<std::size_t>(picture->width()), "a number fills its width");
        if (shown.find('#') == std::string::npos) {
            expectReadsBack(*picture, number, "a number shown reads back the same");
        }
        break;
    }
    case Picture::Kind::Date: {
        // A date field holds a 32-bit day number.
        std::int32_t day = 0;
        std::memcpy(&day, typed.data(), std::min(sizeof day, typed.size()));
        number = day;
        const std::string shown = picture->format(number);
        expect(shown.size() == static_cast<std::size_t>(picture->width()), "a date fills its width");
        if (shown.find_first_not_of(' ') != std::string::npos) {
            expectReadsBack(*picture, number, "a date shown reads back the same");
        }
        break;
    }
    case Picture::Kind::Text: {
        const auto again = picture->read(picture->format(std::string(typed)));
        expect(again.ok, "text shown cut to the width reads back");
        break;
    }
    }
    return 0;
}
