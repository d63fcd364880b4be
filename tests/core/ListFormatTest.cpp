// SPDX-License-Identifier: GPL-3.0-or-later
// List formats as the windows write them.
#include "core/ListFormat.h"

#include <gtest/gtest.h>

using namespace runtime;

TEST(ListFormat, ReadsEveryPartOfEachColumn) {
    // In the first column 16 is the width, R(2) the alignment and indent, | the right border, M
    // the resizable mark, ~ID~ the header with its own C(0), and @N03@ the picture, stored without
    // its closing @. The 80 right after it begins the second column.
    const auto columns = parseListFormat("16R(2)|M~ID~C(0)@N03@80L(2)|M~NAME~L(2)@S25@");
    ASSERT_TRUE(columns);
    ASSERT_EQ(columns->size(), 2u);
    const auto& id = (*columns)[0];
    EXPECT_EQ(id.width, 16);
    EXPECT_EQ(id.align, 'R');
    EXPECT_EQ(id.indent, 2);
    EXPECT_TRUE(id.rightBorder);
    EXPECT_TRUE(id.resizable);
    EXPECT_EQ(id.header, "ID");
    EXPECT_EQ(id.headerAlign, 'C');
    EXPECT_EQ(id.headerIndent, 0);
    EXPECT_EQ(id.picture, "@N03");
    const auto& name = (*columns)[1];
    EXPECT_EQ(name.width, 80);
    EXPECT_EQ(name.align, 'L');
    EXPECT_EQ(name.header, "NAME");
    EXPECT_EQ(name.headerAlign, 'L');
    EXPECT_EQ(name.headerIndent, 2);
    EXPECT_EQ(name.picture, "@S25");
}

TEST(ListFormat, ReadsLongFormatsAndRefusesBrokenOnes) {
    const auto log = parseListFormat("64L(2)|M~REQUISITION~L(2)@s15@24R(2)|M~BUYER~C(0)@N03@80R(2)|M~DATE IN~C(0)@D2@"
                                     "80R(2)|M~DATE COMPLETED~C(0)@D2@80L(2)|M~VENDOR~L(2)@S30@28D(4)|M~DAYS~C@N-7@");
    ASSERT_TRUE(log);
    ASSERT_EQ(log->size(), 6u);
    EXPECT_EQ((*log)[3].header, "DATE COMPLETED");
    EXPECT_EQ((*log)[5].align, 'D');
    EXPECT_EQ((*log)[5].indent, 4);
    // This header has C without an indent in brackets, which is accepted.
    EXPECT_EQ((*log)[5].headerAlign, 'C');
    // Among these, 32768 is one past the largest 16-bit signed number, and the long runs of digits
    // exceed a 32-bit int. In the last text the first column is well formed, yet the whole format
    // is refused.
    for (const char* broken : {"16X~ID~", "16R(2~ID~", "16R~ID", "16R@N03", "R(2)", "32768L~ID~", "16R(99999999999)",
                               "64L(12)|888888888888888888888886R("}) {
        EXPECT_FALSE(parseListFormat(broken)) << broken;
    }
}
