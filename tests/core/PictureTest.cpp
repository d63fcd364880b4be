// SPDX-License-Identifier: GPL-3.0-or-later
// Every picture the program uses: what it shows, and what it makes of what the user types.
#include "core/Picture.h"

#include "core/Date.h"

#include <gtest/gtest.h>

using namespace runtime;

namespace {
// Kept as a day number because that is the value a @D2 picture formats and reads.
const std::int64_t June1 = dayNumber(1999, 6, 1).value();
}

TEST(Picture, FormatsEachPictureAtItsWidth) {
    // The sign takes one of the picture's places: @N-7 shows 9'999'999 in seven characters, but
    // -9'999'999 would need eight and becomes hashes. Day 0 and a day past the calendar's end both
    // show as ten blanks, not as hashes.
    const struct {
        const char* picture;
        FieldValue value;
        const char* shown;
    } cases[] = {
        {"@s15", std::string("REQ-1"), "REQ-1          "},
        {"@S20", std::string("PO 77"), "PO 77               "},
        {"@S25", std::string("Jane Doe"), "Jane Doe                 "},
        {"@S30", std::string("Acme"), "Acme                          "},
        {"@D2", June1, "06/01/1999"},
        {"@D2", std::int64_t{0}, "          "},
        {"@D2", std::int64_t{3'652'060}, "          "}, // the day after 12/31/9999
        {"@N03", std::int64_t{7}, "007"},
        {"@N03", std::int64_t{0}, "000"},
        {"@N03", std::int64_t{999}, "999"},
        {"@N-7", std::int64_t{-3}, "     -3"},
        {"@N-7", std::int64_t{10}, "     10"},
        {"@N-7", std::int64_t{9'999'999}, "9999999"},
        {"@N-7", std::int64_t{-9'999'999}, "#######"},
        {"@n-10.0", std::int64_t{4}, "         4"},
        {"@n-10.0", std::int64_t{-12345}, "    -12345"},
    };
    for (const auto& c : cases) {
        const auto picture = Picture::parse(c.picture);
        // parse() gives an empty optional for a picture it does not know, so the test must stop
        // here before using it.
        ASSERT_TRUE(picture) << c.picture;
        EXPECT_EQ(picture->format(c.value), c.shown) << c.picture;
        // The expected texts are plain ASCII, so their size in bytes is also their width in
        // characters.
        EXPECT_EQ(picture->width(), static_cast<int>(std::string(c.shown).size())) << c.picture;
    }
}

TEST(Picture, ReadsWhatFitsAndRefusesWhatDoesNot) {
    // A refused case leaves its value as {}, since it is not compared. The @n-25 cases stand at
    // the edge of a 64-bit integer: 9223372036854775807 is read, and one more is refused although
    // 25 places could hold it. A date may drop leading zeros in month and day but needs a
    // four-digit year. Text loses its trailing blanks and keeps its leading ones.
    const struct {
        const char* picture;
        const char* typed;
        bool ok;
        FieldValue value;
    } cases[] = {
        {"@N03", "7", true, std::int64_t{7}},
        {"@N03", "007", true, std::int64_t{7}},
        {"@N03", "", true, std::int64_t{0}},
        {"@N03", " 42 ", true, std::int64_t{42}},
        {"@N03", "1000", false, {}},
        {"@N03", "-5", false, {}},
        {"@N03", "7a", false, {}},
        {"@N-7", "-3", true, std::int64_t{-3}},
        {"@N-7", "9999999", true, std::int64_t{9'999'999}},
        {"@N-7", "10000000", false, {}},
        {"@n-10.0", "-12345", true, std::int64_t{-12345}},
        {"@n-10.0", "1.5", false, {}},
        {"@n-25", "9223372036854775807", true, std::int64_t{9'223'372'036'854'775'807}},
        {"@n-25", "-9223372036854775807", true, std::int64_t{-9'223'372'036'854'775'807}},
        {"@n-25", "9223372036854775808", false, {}},
        {"@N79", "66666666666666666666", false, {}},
        {"@D2", "06/01/1999", true, June1},
        {"@D2", "6/1/1999", true, June1},
        {"@D2", "", true, std::int64_t{0}},
        {"@D2", "02/30/1999", false, {}},
        {"@D2", "13/01/1999", false, {}},
        {"@D2", "06/01/99", false, {}},
        {"@D2", "1999-06-01", false, {}},
        {"@s15", "REQ-1", true, std::string("REQ-1")},
        {"@s15", "123456789012345", true, std::string("123456789012345")},
        {"@s15", "1234567890123456", false, {}},
        {"@S25", "  indented  ", true, std::string("  indented")},
    };
    for (const auto& c : cases) {
        const auto picture = Picture::parse(c.picture);
        ASSERT_TRUE(picture) << c.picture;
        const auto input = picture->read(c.typed);
        EXPECT_EQ(input.ok, c.ok) << c.picture << " '" << c.typed << "'";
        if (c.ok) {
            EXPECT_EQ(input.value, c.value) << c.picture << " '" << c.typed << "'";
        } else {
            EXPECT_FALSE(input.error.empty()) << "a refusal says why";
        }
    }
}

TEST(Picture, UnknownPicturesAreRejected) {
    // "@s" has no width and "@n-10.2" asks for decimals; both are refused outright, not read as
    // something near them.
    for (const char* text : {"", "@", "@X5", "@D9", "@s", "@n-10.2", "@N0"}) {
        EXPECT_FALSE(Picture::parse(text)) << text;
    }
    EXPECT_TRUE(Picture::parse("N03")) << "the @ is optional";
}

// What an entry takes while it is being typed: enough to reach every value the picture reads, and no
// character that no such value is written with.
TEST(Picture, TakesAsTypedOnlyWhatItsValuesAreWrittenWith) {
    // Unlike read(), mayType() judges unfinished text: "06/1" is no date yet but can become one.
    // "061" is refused because a slash must follow two digits of the month, and "06/15/19990"
    // because the year has a fifth digit. @N03 takes "+1" but not "-1", having no place for a
    // minus. @s5 counts characters, so five É pass with ten bytes.
    const struct {
        const char* picture;
        const char* typed;
        bool taken;
    } cases[] = {
        {"@D2", "06/1", true},    {"@D2", "06/15/1999", true},   {"@D2", "6/5/1999", true},     {"@D2", "061", false},
        {"@D2", "06/151", false}, {"@D2", "06/15/19990", false}, {"@D2", "06/15/1999/", false}, {"@D2", "06-15", false},
        {"@D2", "ab", false},     {"@N03", "12", true},          {"@N03", "1234", false},       {"@N03", "-1", false},
        {"@N03", "+1", true},     {"@N-7", "-123456", true},     {"@N03", "1a", false},         {"@s5", "ÉÉÉÉÉ", true},
        {"@s5", "ÉÉÉÉÉÉ", false},
    };
    for (const auto& c : cases) {
        const auto picture = runtime::Picture::parse(c.picture);
        ASSERT_TRUE(picture) << c.picture;
        EXPECT_EQ(picture->mayType(c.typed), c.taken) << c.picture << " " << c.typed;
    }
}
