// SPDX-License-Identifier: GPL-3.0-or-later
// Display pictures: how a field value is shown in a control and read back from what the user typed.
//   @s15 @S25   text of that many characters
//   @D2         a date as mm/dd/yyyy
//   @N03        a whole number in three digits with leading zeros
//   @N-7        a whole number in seven positions, leading minus sign when negative
//   @n-10.0     a number in ten positions without decimals, leading minus sign when negative
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace runtime {

// A field's value as pictures and storage see it: numbers and dates (day numbers) as integers, text as text.
using FieldValue = std::variant<std::int64_t, std::string>;

// What an entry or a list says when it is given a control character (a NUL, an Esc, a tab), which
// no text holds.
inline constexpr const char* NoControls = "Control characters cannot be entered.";

struct PictureInput {
    bool ok = false;
    FieldValue value;
    std::string error; // why the input was refused, for the user
};

class Picture {
public:
    enum class Kind { Text, Number, Date };

    // Accepts the picture with or without its leading '@'; nothing when the picture is not one we know.
    static std::optional<Picture> parse(std::string_view picture);

    Kind kind() const { return m_kind; }
    int width() const { return m_width; }
    const std::string& text() const { return m_text; }

    // The value as shown, exactly width() characters wide (numbers right-aligned, text padded).
    std::string format(const FieldValue& value) const;
    // Reads what the user typed. Input that does not fit is refused, never cut down to another value.
    PictureInput read(std::string_view input) const;
    // Whether an entry may hold this text while it is being typed: no more characters than the
    // picture's width, no control character, and for dates and numbers only the characters they are
    // written with. What passes may still be refused by read() (02/30/1999).
    bool mayType(std::string_view text) const;
    // What the picture takes, said to a user whose input it refused.
    std::string takes() const;
    // Why this text was refused: a control character, or what the picture takes.
    std::string refusal(std::string_view text) const;

private:
    Kind m_kind = Kind::Text;
    int m_width = 0;
    bool m_signed = false;
    bool m_zeroFill = false;
    std::string m_text;
};

} // namespace runtime
