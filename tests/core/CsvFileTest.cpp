// SPDX-License-Identifier: GPL-3.0-or-later
// CSV records as RFC 4180 writes them, and a CSV file that appears only when it is complete.
#include "core/CsvFile.h"

#include "support/Scripted.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using runtime::CsvFile;

TEST(CsvFile, QuotesOnlyTheFieldsThatNeedItAndDoublesTheirQuotes) {
    const struct {
        std::vector<std::string> fields;
        std::string record;
    } cases[] = {
        {{"REQ-1", "Acme", "06/01/1999"}, "REQ-1,Acme,06/01/1999\r\n"},
        {{"", "", ""}, ",,\r\n"},
        {{""}, "\"\"\r\n"}, // an empty line would be skipped as no record at all
        {{"Smith, Jones"}, "\"Smith, Jones\"\r\n"},
        {{"12\" pipe", "x"}, "\"12\"\" pipe\",x\r\n"},
        {{"two\nlines", "cr\r"}, "\"two\nlines\",\"cr\r\"\r\n"},
        {{" blanks kept "}, " blanks kept \r\n"},
        {{"Müller Büro"}, "Müller Büro\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CsvFile::record(c.fields), c.record) << c.record;
    }
}

TEST(CsvFile, TheFileAppearsOnlyOnCommitAndReplacesAnEarlierOne) {
    support::TempFolder folder;
    const auto read = [] {
        std::ifstream in("out.csv", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    {
        CsvFile file("out.csv");
        ASSERT_TRUE(file.open());
        file.write({"a", "b"});
        EXPECT_FALSE(std::filesystem::exists("out.csv"));
    } // given up
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::current_path()));
    std::ofstream("out.csv") << "old";
    CsvFile file("out.csv");
    ASSERT_TRUE(file.open());
    file.write({"a", "b"});
    EXPECT_EQ(read(), "old") << "the earlier file stays whole until the new one is complete";
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(read(), "a,b\r\n");
}

} // namespace
