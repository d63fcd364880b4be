// SPDX-License-Identifier: GPL-3.0-or-later
// CSV files as RFC 4180 reads them, with the line each record begins on; files that are not CSV stop
// where they stop being it; the formula guard taken off as the writer puts it on.
#include "core/CsvReader.h"

#include "core/CsvFile.h"
#include "support/Scripted.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using runtime::CsvReader;
using Rows = std::vector<std::vector<std::string>>;

// rows and lines are filled in step, so lines[i] is the line on which rows[i] begins; error is
// what the reader reports once next() has returned false.
struct Read {
    Rows rows;
    std::vector<std::int64_t> lines;
    std::string error;
};

Read readText(const std::string& text) {
    {
        // The inner block ends the stream's life, which flushes and closes the file before the
        // reader opens it. Binary mode keeps "\r\n" and "\n" as the case spells them. A later call
        // truncates what an earlier one wrote.
        std::ofstream out("in.csv", std::ios::binary);
        out << text;
    }
    Read read;
    CsvReader reader("in.csv");
    EXPECT_TRUE(reader.open()) << reader.error();
    std::vector<std::string_view> fields;
    while (reader.next(fields)) {
        // A string_view owns no text, so the fields are copied into strings before next() is
        // called again with the same vector.
        read.rows.emplace_back(fields.begin(), fields.end());
        read.lines.push_back(reader.line());
    }
    // next() returns false both at the end of the file and at a fault; the error text tells the
    // two apart.
    read.error = reader.error();
    return read;
}

TEST(CsvReader, ReadsRecordsAsWrittenWithTheLineEachBeginsOn) {
    const struct {
        std::string text;
        Rows rows;
        std::vector<std::int64_t> lines;
    } cases[] = {
        {"A,B\r\n1,2\r\n", {{"A", "B"}, {"1", "2"}}, {1, 2}},
        {"\xEF\xBB\xBF"
         "A,B\n1,2",
         {{"A", "B"}, {"1", "2"}},
         {1, 2}}, // a byte-order mark, LF line ends, no line end at the last record
        {"a,,\r\n,\r\n", {{"a", "", ""}, {"", ""}}, {1, 2}},
        {"\"\"\r\n", {{""}}, {1}},
        {"x\r\n\r\n\ny\r\n", {{"x"}, {"y"}}, {1, 4}}, // empty lines are no records
        {"\"Smith, Jones\",\"12\"\" pipe\"\r\n", {{"Smith, Jones", "12\" pipe"}}, {1}},
        {"\"two\r\nlines\",b\r\nnext\r\n", {{"two\r\nlines", "b"}, {"next"}}, {1, 3}},
        {"5\" pipe,x\n", {{"5\" pipe", "x"}}, {1}}, // a quote inside a field without quotes is kept
        {" blanks kept ,Müller Büro\r\n", {{" blanks kept ", "Müller Büro"}}, {1}},
        {"\"a\"\r\n\"b\"", {{"a"}, {"b"}}, {1, 2}},
    };
    support::TempFolder folder;
    for (const auto& c : cases) {
        const Read read = readText(c.text);
        EXPECT_EQ(read.error, "") << c.text;
        EXPECT_EQ(read.rows, c.rows) << c.text;
        EXPECT_EQ(read.lines, c.lines) << c.text;
    }
}

TEST(CsvReader, AFileThatIsNotCsvStopsWhereItStopsBeingIt) {
    const struct {
        std::string text;
        std::size_t rowsBefore;
        std::string error;
    } cases[] = {
        {"a,b\r\n\"open,c\r\nd,e\r\n", 1, "line 2: a quoted field is not closed"},
        {"a\r\n\"x\"y,z\r\n", 1, "line 2: text follows the closing quote of a field"},
        {"a\r\n\"x\ny\nz\"w\r\n", 1, "line 4: text follows the closing quote of a field"},
        {"a\r\n\"x\"\r\"y\"", 1, "line 2: text follows the closing quote of a field"}, // a CR is no line end
        {"a\n" + std::string(CsvReader::MaxRecord + 10, 'x') + "\n", 1, "line 2 is longer than 8 MB"},
    };
    support::TempFolder folder;
    for (const auto& c : cases) {
        const Read read = readText(c.text);
        EXPECT_EQ(read.rows.size(), c.rowsBefore) << c.error;
        EXPECT_EQ(read.error, c.error);
    }
}

TEST(CsvReader, ALongRecordAcrossManyBlocksComesWhole) {
    support::TempFolder folder;
    // 3u << 20 is 3,145,728 bytes, so the two fields make a record of a little over 6 MB, still
    // under the limit of 8 MB.
    const std::string wide(3u << 20, 'w');
    const Read read = readText("head\r\n\"" + wide + "\",\"" + wide + "\"\r\nlast\r\n");
    // The two assertions end the test before rows[1] and rows[2] could be indexed out of range.
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.rows.size(), 3u);
    EXPECT_EQ(read.rows[1], (std::vector<std::string>{wide, wide}));
    EXPECT_EQ(read.rows[2], std::vector<std::string>{"last"});
    EXPECT_EQ(read.lines, (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(CsvReader, AFileThatCannotBeOpenedSaysWhy) {
    support::TempFolder folder;
    CsvReader missing("missing.csv");
    EXPECT_FALSE(missing.open());
    EXPECT_EQ(missing.error(), "No such file or directory");
    CsvReader folderItself(".");
    EXPECT_FALSE(folderItself.open());
    EXPECT_EQ(folderItself.error(), "it is not a file");
}

TEST(CsvReader, TheFormulaGuardComesOffOnlyBeforeWhatItGuards) {
    // The apostrophe comes off before =, +, -, @, a tab, a CR or another apostrophe, and one at
    // most: "'''x" becomes "''x". Before "x", or alone, it is part of the value.
    const struct {
        std::string cell;
        std::string value;
    } cases[] = {
        {"'=SUM(A1)", "=SUM(A1)"},
        {"'+1", "+1"},
        {"'-1", "-1"},
        {"'@x", "@x"},
        {"'\tx", "\tx"},
        {"'\rx", "\rx"},
        {"''", "'"},
        {"'''x", "''x"},
        {"'x", "'x"},
        {"'", "'"},
        {"=1", "=1"},
        {"O'Hara", "O'Hara"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runtime::csv::unguarded(c.cell), c.value) << c.cell;
    }
}

TEST(CsvReader, TellsUtf8FromOtherBytes) {
    // The refused bytes are, in order: a Latin-1 ü, an overlong NUL, the surrogate U+D800, a
    // three-byte character cut after two bytes, and U+110000, one past the last code point.
    const struct {
        std::string text;
        bool utf8;
    } cases[] = {
        {"plain", true},
        {"Müller", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"M\xFCller", false},
        {"\xC0\x80", false},
        {"\xED\xA0\x80", false},
        {"\xE2\x82", false},
        {"\xF4\x90\x80\x80", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runtime::csv::isUtf8(c.text), c.utf8) << c.text;
    }
}

} // namespace
