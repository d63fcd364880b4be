// SPDX-License-Identifier: GPL-3.0-or-later
// Byte images of the field types.
#include "core/Fields.h"

#include <array>
#include <cstring>

namespace runtime::utf8 {
namespace {
// Two layers of encoding: the UTF-8 helpers count, cut and screen text by code point, and the byte
// codecs turn text, decimals and day numbers into fixed-width images and back. Text written to a
// field passes the length and control checks first, then is padded with blanks. Decimals pass a
// limit check before a byte is touched, so a refused value leaves the old image in place. Equal
// values written to fields of the same shape give equal bytes, which is what lets records compare
// as memory.
bool continues(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
} // namespace

// Counts the bytes that start a character, so "é1" is three bytes but length 2.
std::size_t length(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        count += continues(c) ? 0 : 1;
    }
    return count;
}

// Stops at the lead byte of the first character past the limit, so the cut falls between
// characters. With "é1" and a limit of 1, byte 0 is counted, byte 1 skipped as a continuation, and
// byte 2 ends the loop: two bytes are kept.
std::string_view prefix(std::string_view text, std::size_t characters) {
    std::size_t at = 0, count = 0;
    for (; at < text.size(); ++at) {
        if (!continues(text[at]) && count++ == characters) {
            break;
        }
    }
    return text.substr(0, at);
}

// The range picks the byte count: U+20AC is below 0x10000, so it becomes E2 82 AC.
std::string encode(char32_t c) {
    std::string text;
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

char32_t first(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    char32_t c = size == 1 ? lead : lead & (0x7F >> size);
    for (std::size_t i = 1; i < size && i < text.size(); ++i) {
        c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    return c;
}

bool hasControl(std::string_view text) {
    for (char c : text) {
        if (isControl(static_cast<unsigned char>(c))) {
            return true;
        }
    }
    return false;
}

// One byte replaces one byte, so the length in bytes and in characters stays the same.
std::string withoutControls(std::string text) {
    for (char& c : text) {
        if (isControl(static_cast<unsigned char>(c))) {
            c = ' ';
        }
    }
    return text;
}

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace runtime::utf8

namespace runtime::bytes {
namespace {
constexpr unsigned kNegative = 0xD;
constexpr unsigned kTooWide = 0xE; // in the sign nibble: the digits mean nothing
} // namespace

std::string text(std::span<const std::byte> field) {
    std::size_t size = field.size();
    // Zero bytes count as padding too, so a zeroed image reads as empty text. Trailing blanks of a
    // stored value are lost; leading ones stay.
    while (size > 0 && (field[size - 1] == std::byte{' '} || field[size - 1] == std::byte{0})) {
        --size;
    }
    return std::string(reinterpret_cast<const char*>(field.data()), size);
}

bool setText(std::span<std::byte> field, std::size_t characters, std::string_view value) {
    // All checks come before the first write. The byte check also keeps the copy inside the field
    // and the padding size below from wrapping.
    if (value.size() > field.size() || utf8::length(value) > characters || utf8::hasControl(value)) {
        return false;
    }
    std::memcpy(field.data(), value.data(), value.size());
    std::memset(field.data() + value.size(), ' ', field.size() - value.size());
    return true;
}

void clearText(std::span<std::byte> field) {
    std::memset(field.data(), ' ', field.size());
}

std::int64_t decimalLimit(int digits) {
    // Every record read asks it of each decimal field.
    static constexpr auto kLimits = [] {
        std::array<std::int64_t, 19> limits{};
        std::int64_t power = 1;
        for (auto& limit : limits) {
            limit = power - 1;
            // Stops multiplying at 10^18, the last power needed, because another step would
            // overflow.
            power = power <= std::numeric_limits<std::int64_t>::max() / 10 ? power * 10 : power;
        }
        return limits;
    }();
    if (digits >= 0 && digits < static_cast<int>(kLimits.size())) {
        return kLimits[static_cast<std::size_t>(digits)];
    }
    std::int64_t limit = 1;
    for (int i = 0; i < digits; ++i) {
        limit *= 10;
    }
    return limit - 1;
}

// Nibble 0 (the high half of the first byte) is the sign; the digits follow, most significant first.
std::int64_t decimal(std::span<const std::byte> field) {
    const auto nibble = [&](std::size_t i) {
        const auto byte = std::to_integer<unsigned>(field[i / 2]);
        return i % 2 == 0 ? byte >> 4 : byte & 0xF;
    };
    if (nibble(0) == kTooWide) {
        return TooWide;
    }
    std::int64_t value = 0;
    // Starts at 1 to skip the sign. The bytes D0 42 have the nibbles D, 0, 4, 2 and read as -42.
    for (std::size_t i = 1; i < field.size() * 2; ++i) {
        value = value * 10 + static_cast<std::int64_t>(nibble(i) % 10);
    }
    return nibble(0) == kNegative ? -value : value;
}

bool setDecimal(std::span<std::byte> field, int digits, std::int64_t value) {
    const std::int64_t limit = decimalLimit(digits);
    // This must precede the negation below: the minimum 64-bit value, which is TooWide, has no
    // positive counterpart.
    if (value > limit || value < -limit) {
        return false;
    }
    const bool negative = value < 0;
    std::uint64_t magnitude = negative ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
    std::memset(field.data(), 0, field.size());
    // The leading zeros are the cleared bytes already.
    for (std::size_t i = field.size() * 2 - 1; i >= 1 && magnitude != 0; --i) {
        const auto digit = static_cast<unsigned>(magnitude % 10);
        magnitude /= 10;
        auto& byte = field[i / 2];
        byte |= std::byte(i % 2 == 0 ? digit << 4 : digit);
    }
    if (negative) {
        field[0] |= std::byte(kNegative << 4);
    }
    return true;
}

void setTooWide(std::span<std::byte> field) {
    // Clearing the digits gives all such fields of one width the same image, so they compare
    // equal.
    std::memset(field.data(), 0, field.size());
    field[0] = std::byte(kTooWide << 4);
}

DayNumber date(std::span<const std::byte> field) {
    std::uint32_t raw = 0;
    // The lowest byte comes first whatever the machine's own byte order, matching setDate: day 300
    // is stored as 2C 01 00 00.
    for (std::size_t i = 0; i < 4; ++i) {
        raw |= std::to_integer<std::uint32_t>(field[i]) << (8 * i);
    }
    return static_cast<DayNumber>(raw);
}

void setDate(std::span<std::byte> field, DayNumber day) {
    const auto raw = static_cast<std::uint32_t>(day);
    for (std::size_t i = 0; i < 4; ++i) {
        field[i] = std::byte((raw >> (8 * i)) & 0xFF);
    }
}

} // namespace runtime::bytes
