// Field images: decimals keep to their digits, text to its width.
#include "core/Fields.h"

#include "core/Picture.h"

#include <gtest/gtest.h>

using namespace runtime;

TEST(Fields, DecimalsHoldOnlyWhatFitsTheirDigits) {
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
    code.setOrTooWide(1500);
    EXPECT_EQ(code.value(), TooWide);
    code.setOrTooWide(-7);
    EXPECT_EQ(code.value(), -7);
    for (const char* text : {"@N03", "@N-7", "@n-10.0"}) {
        const auto picture = Picture::parse(text);
        EXPECT_EQ(picture->format(TooWide), std::string(static_cast<std::size_t>(picture->width()), '#')) << text;
    }
}

TEST(Fields, TextIsPaddedWithBlanksAndNeverCut) {
    FixedString<5> text;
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
