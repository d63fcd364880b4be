// SPDX-License-Identifier: GPL-3.0-or-later
// Field types of record buffers: fixed-width text, packed decimals and dates, each a plain byte image
// so that records copy and compare as memory.
#pragma once

#include "core/Date.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace runtime {

// Text is UTF-8; a field or a picture of N characters holds N Unicode code points, whatever the script.
namespace utf8 {
std::size_t length(std::string_view text);                              // in code points
std::string_view prefix(std::string_view text, std::size_t characters); // never splits a character
constexpr std::size_t maxBytes = 4;                                     // of one code point
std::string encode(char32_t character);
char32_t first(std::string_view text); // the first code point, 0 for none
// The C0 controls (NUL to U+001F) and DEL, which no text field holds: they show as nothing or as
// boxes, a NUL ends the text for C and for the engine's length(), an Esc drives a terminal. In UTF-8
// each is one byte that is never part of another character.
constexpr bool isControl(char32_t c) {
    return c < 0x20 || c == 0x7F;
}
bool hasControl(std::string_view text);
std::string withoutControls(std::string text); // each control a space
// The letters A to Z in lower case, every other byte as it is: the case the keys and find ignore.
std::string lowerAscii(std::string text);
} // namespace utf8

// A number that its field cannot hold (another program stored it): read as this value, and shown by
// every picture as a row of '#' of its width, never as another number.
constexpr std::int64_t TooWide = std::numeric_limits<std::int64_t>::min();

// Byte-level codecs shared by the typed fields and by the generic record codec.
namespace bytes {
std::string text(std::span<const std::byte> field); // trailing blanks removed
// False (unchanged) when the value has more characters than the field holds, or a control character.
bool setText(std::span<std::byte> field, std::size_t characters, std::string_view value);
void clearText(std::span<std::byte> field);
std::int64_t decimal(std::span<const std::byte> field);
bool setDecimal(std::span<std::byte> field, int digits, std::int64_t value); // false (unchanged) when it does not fit
void setTooWide(std::span<std::byte> field);                                 // reads back as TooWide
std::int64_t decimalLimit(int digits);                                       // largest magnitude that fits
DayNumber date(std::span<const std::byte> field);
void setDate(std::span<std::byte> field, DayNumber day);
} // namespace bytes

// Text of up to N characters, kept as UTF-8 padded with blanks in room for N characters of any size.
template <std::size_t N> class FixedString {
public:
    FixedString() { clear(); }
    std::string text() const { return bytes::text(image()); }
    std::string_view padded() const { return {reinterpret_cast<const char*>(m_bytes), width}; }
    bool set(std::string_view value) { return bytes::setText(image(), N, value); }
    void clear() { bytes::clearText(image()); }
    bool operator==(const FixedString&) const = default;
    static constexpr std::size_t characters = N;
    static constexpr std::size_t width = N * utf8::maxBytes; // bytes

private:
    std::span<std::byte> image() { return std::span<std::byte>(m_bytes, width); }
    std::span<const std::byte> image() const { return std::span<const std::byte>(m_bytes, width); }
    std::byte m_bytes[width];
};

// A signed whole number of up to Digits decimal digits, packed two digits a byte with a sign nibble.
template <int Digits> class Decimal {
public:
    static constexpr std::size_t width = (Digits + 2) / 2;
    static constexpr int digits = Digits;
    Decimal() { clear(); }
    std::int64_t value() const { return bytes::decimal(image()); }
    bool set(std::int64_t value) { return bytes::setDecimal(image(), Digits, value); }
    // A value read or worked out, not typed: one that does not fit is kept as TooWide.
    void setOrTooWide(std::int64_t value) {
        if (!set(value)) {
            bytes::setTooWide(image());
        }
    }
    void clear() { set(0); }
    bool operator==(const Decimal&) const = default;

private:
    std::span<std::byte> image() { return std::span<std::byte>(m_bytes, width); }
    std::span<const std::byte> image() const { return std::span<const std::byte>(m_bytes, width); }
    std::byte m_bytes[width];
};

// A calendar date held as its day number; 0 is the empty date.
class DateField {
public:
    static constexpr std::size_t width = 4;
    DateField() { clear(); }
    DayNumber day() const { return bytes::date(image()); }
    void set(DayNumber day) { bytes::setDate(image(), day); }
    void clear() { set(0); }
    bool operator==(const DateField&) const = default;

private:
    std::span<std::byte> image() { return std::span<std::byte>(m_bytes, width); }
    std::span<const std::byte> image() const { return std::span<const std::byte>(m_bytes, width); }
    std::byte m_bytes[width];
};

} // namespace runtime
