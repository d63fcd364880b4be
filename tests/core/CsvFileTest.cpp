// SPDX-License-Identifier: GPL-3.0-or-later
// CSV records as RFC 4180 writes them, text guarded against a spreadsheet's formulas, and a CSV file
// that begins with its byte-order mark and appears only when it is complete.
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
    EXPECT_EQ(read(), "\xEF\xBB\xBF"
                      "a,b\r\n");
}

// A text value a spreadsheet would take for a formula or change gets one ' before it, inside the
// quotes when it needs them; the reader's unguarded() gives back every value exactly, a value that
// begins with ' itself included. Fields written as they are (numbers, dates) are never guarded.
TEST(CsvFile, TextThatASpreadsheetWouldRunIsGuardedAndReadsBackExactly) {
    const struct {
        std::string value;
        std::string written; // by text(), in its record
    } cases[] = {
        {"=SUM(A1)", "'=SUM(A1)"},
        {"+31 20 555", "'+31 20 555"},
        {"-5", "'-5"},
        {"@home", "'@home"},
        {"\tTab", "'\tTab"},
        {"\rCR", "\"'\rCR\""},
        {"'quoted", "''quoted"},
        {"''", "'''"},
        {"'", "''"},
        {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
        {"=a,b", "\"'=a,b\""},
        {"Åsa Nørgaard", "Åsa Nørgaard"},
        {"a=b", "a=b"},
        {"", "\"\""},
        {" =lead", " =lead"},
    };
    support::TempFolder folder;
    for (const auto& c : cases) {
        {
            CsvFile file("out.csv");
            ASSERT_TRUE(file.open());
            file.text(c.value);
            file.endRecord();
            file.field("-5");
            file.field("=1");
            file.endRecord();
            ASSERT_TRUE(file.commit());
        }
        std::ifstream in("out.csv", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "\xEF\xBB\xBF" + c.written + "\r\n-5,=1\r\n") << c.value;
        EXPECT_EQ(runtime::csv::unguarded(runtime::csv::guarded(c.value)), c.value) << c.value;
    }
    // What no writer guarded reads as it is.
    for (const char* plain : {"'a", "'", "'x'", "a'=b"}) {
        EXPECT_EQ(runtime::csv::unguarded(plain), plain);
    }
}

} // namespace
