// SPDX-License-Identifier: GPL-3.0-or-later
// Field images: decimals keep to their digits, text to its width.
#include "core/Fields.h"

#include "core/Picture.h"

#include <gtest/gtest.h>

using namespace runtime;

TEST(Fields, DecimalsHoldOnlyWhatFitsTheirDigits) {
    // Checked at compile time: three digits take two bytes, seven take four.
    static_assert(sizeof(Decimal<3>) == 2 && sizeof(Decimal<7>) == 4);
    const struct {
        std::int64_t value;
        bool fitsThree, fitsSeven;
    } cases[] = {
        {0, true, true},          {7, true, true},           {999, true, true},
        {-999, true, true},       {1000, false, true},       {-1000, false, true},
        {9'999'999, false, true}, {-9'999'999, false, true}, {10'000'000, false, false},
    };
    for (const auto& c : cases) {
        Decimal<3> three;
        Decimal<7> seven;
        // 42 goes in first so that a refused value can be told from a field reset to zero. For
        // 1000, three refuses and still holds 42, while seven takes it.
        three.set(42);
        seven.set(42);
        EXPECT_EQ(three.set(c.value), c.fitsThree) << c.value;
        EXPECT_EQ(seven.set(c.value), c.fitsSeven) << c.value;
        EXPECT_EQ(three.value(), c.fitsThree ? c.value : 42) << "a refused value leaves the field as it was";
        EXPECT_EQ(seven.value(), c.fitsSeven ? c.value : 42);
    }
}

TEST(Fields, AValueTooWideForItsFieldIsKeptAsSuchAndShownAsHashes) {
    Decimal<3> code;
    // 1500 has four digits, one more than the field holds. Where set() would refuse it and keep
    // the old value, setOrTooWide() replaces the old value with the TooWide mark. The next value
    // that fits, -7, clears the mark.
    code.setOrTooWide(1500);
    EXPECT_EQ(code.value(), TooWide);
    code.setOrTooWide(-7);
    EXPECT_EQ(code.value(), -7);
    for (const char* text : {"@N03", "@N-7", "@n-10.0"}) {
        const auto picture = Picture::parse(text);
        // The number of hashes follows the picture's width, so a value that is too wide still
        // fills its column exactly.
        EXPECT_EQ(picture->format(TooWide), std::string(static_cast<std::size_t>(picture->width()), '#')) << text;
    }
}

TEST(Fields, TextIsPaddedWithBlanksAndNeverCut) {
    FixedString<5> text;
    // The image is 20 bytes for 5 characters, room for four UTF-8 bytes each. "ab" therefore takes
    // 2 bytes and is followed by 18 blanks.
    EXPECT_EQ(text.padded(), std::string(20, ' '));
    EXPECT_TRUE(text.set("ab"));
    EXPECT_EQ(text.padded(), "ab" + std::string(18, ' '));
    EXPECT_EQ(text.text(), "ab");
    EXPECT_FALSE(text.set("abcdef"));
    EXPECT_EQ(text.text(), "ab");
    EXPECT_TRUE(text.set("abcde"));
    EXPECT_EQ(text.text(), "abcde");
}

// Five characters are five characters in any script, however many bytes each takes.
TEST(Fields, TextHoldsItsNumberOfCharactersInAnyScript) {
    // The count of characters decides, not of bytes: six É are only 12 bytes and are refused,
    // while five emoji fill the 20 bytes completely and are taken.
    const struct {
        const char* value;
        bool fits;
    } cases[] = {
        {"ÉÉÉÉÉ", true}, {"ÉÉÉÉÉÉ", false}, {"שלוםש", true}, {"שלוםשל", false},
        {"😀😀😀😀😀", true}, {"😀😀😀😀😀😀", false}, {"a😀b€c", true},
    };
    for (const auto& c : cases) {
        FixedString<5> text;
        EXPECT_EQ(text.set(c.value), c.fits) << c.value;
        EXPECT_EQ(text.text(), c.fits ? c.value : "") << c.value;
    }
    // The length asked for is in characters, so 2 gives five bytes here, one for "a" and four for
    // the emoji. Asking for more than there is gives the whole text.
    EXPECT_EQ(utf8::prefix("a😀É", 2), "a😀") << "a cut never splits a character";
    EXPECT_EQ(utf8::prefix("ab", 5), "ab");
}

TEST(Fields, EqualValuesHaveEqualImages) {
    Decimal<7> a, b;
    a.set(-3);
    b.set(-3);
    EXPECT_EQ(a, b);
    b.set(3);
    EXPECT_NE(a, b);
    DateField date;
    date.set(730'000);
    EXPECT_EQ(date.day(), 730'000);
}

// No text holds a control character (NUL to U+001F, and DEL): a field refuses it, every picture
// refuses it as typed and as read, saying why; text read or shown shows each one as a space.
// Characters whose UTF-8 bytes lie near the controls' are text like any other.
TEST(Fields, NoTextHoldsAControlCharacter) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL inside the string; a plain literal would end at it. Each control
    // gives one space, so "\r\n" becomes two. U+0080 and U+009F lie outside the refused range and
    // pass unchanged.
    const struct {
        std::string value;
        bool control;
        std::string shown; // each control a space
    } cases[] = {
        {"Acme\0Tools"s, true, "Acme Tools"},
        {"\0"s, true, " "},
        {"Red\x1b[31m", true, "Red [31m"},
        {"tab\there", true, "tab here"},
        {"two\r\nlines", true, "two  lines"},
        {"\x01\x1f", true, "  "},
        {"del\x7f", true, "del "},
        {"Zoë€😀", false, "Zoë€😀"},
        {"\u0080\u009f\u00a0", false, "\u0080\u009f\u00a0"},
        {"~ !", false, "~ !"},
    };
    const auto text = Picture::parse("@s20");
    const auto number = Picture::parse("@N03");
    const auto date = Picture::parse("@D2");
    for (const auto& c : cases) {
        FixedString<20> field;
        // "kept" is there first so that a refusal which emptied or overwrote the field would show.
        field.set("kept");
        EXPECT_EQ(field.set(c.value), !c.control) << c.shown;
        EXPECT_EQ(field.text(), c.control ? "kept" : c.value) << "a refused value leaves the field as it was";
        EXPECT_EQ(utf8::hasControl(c.value), c.control) << c.shown;
        EXPECT_EQ(utf8::withoutControls(c.value), c.shown);
        EXPECT_EQ(text->mayType(c.value), !c.control) << c.shown;
        const auto read = text->read(c.value);
        EXPECT_EQ(read.ok, !c.control) << c.shown;
        EXPECT_EQ(read.error, c.control ? NoControls : "") << c.shown;
        // For text without controls refusal() gives the picture's general takes() message instead.
        EXPECT_EQ(text->refusal(c.value), c.control ? NoControls : text->takes()) << c.shown;
        EXPECT_EQ(text->format(c.value), text->format(c.shown)) << "shown as its cleaned form, which reads back";
    }
    for (const auto& picture : {number, date}) {
        // A tab is not trimmed away as blanks around a number are.
        EXPECT_FALSE(picture->mayType("1\t"));
        EXPECT_EQ(picture->read("1\t").error, NoControls) << "said as it is, not as a number or date";
        // Without the s suffix this would be an empty text, which number and date pictures read as
        // 0.
        EXPECT_EQ(picture->read("\x00"s).error, NoControls);
    }
}
