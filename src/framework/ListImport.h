// SPDX-License-Identifier: GPL-3.0-or-later
// A CSV file into a record file, as a list's export writes it or a spreadsheet saves it: its columns
// matched by the headers of its first line, every row read by the form's pictures and rules and checked
// against the file's unique keys (in the file and among the rows), the refused rows shown with their
// lines and reasons, and the rest added in one transaction: all of them, or none.
#pragma once

#include "core/Picture.h"
#include "framework/FileManager.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {
class CsvReader;
class Progress;
} // namespace runtime

namespace framework {

struct ImportColumn {
    std::vector<std::string> headers; // the names a first line may give it, case, '_' and blanks aside
    int field = -1;                   // the primary file's field it fills, from 0; -1: for the record's rules only
    std::string picture;              // how its text is read, as the form's entry reads it
    bool required = false;            // blank or zero refused, as the form refuses it
    int standsIn = -1;                // a column a file may have instead of this one
};

struct ImportRefusal {
    std::int64_t line = 0;
    std::string reason;
    std::vector<std::string> cells; // the row as the file has it
};

class ListImport {
public:
    enum class Outcome { Done, Cancelled, Failed };

    // identity: a key of the file whose values no two entries may share, whether or not the file's key
    // itself allows it (a requisition's number); its duplicates are refused as those of unique keys are.
    ListImport(FileManager& file, std::vector<ImportColumn> columns, int identity = -1);
    virtual ~ListImport();
    ListImport(const ListImport&) = delete;
    ListImport& operator=(const ListImport&) = delete;

    // From the open dialog to the notice of what was added, or the message that says why nothing was.
    void run();

    // Its steps. open() reads the first line and matches its headers: "" when they fit the file, else
    // why the file cannot be imported.
    std::string open(const std::string& path);
    // Every row read and checked, nothing written; Failed when the file stops being CSV (error()).
    Outcome check(runtime::Progress* progress);
    std::int64_t good() const { return m_good; }
    const std::vector<ImportRefusal>& refused() const { return m_refused; }
    // The rows that passed, added in one transaction. Failed: nothing was added; failedLine() is the
    // row that could not be (0 for the transaction itself), error() or the storage's error says why.
    Outcome write(runtime::Progress* progress);
    std::int64_t failedLine() const { return m_failedLine; }
    const std::string& error() const { return m_error; }
    // The refused rows as CSV: their line and reason, then the row as the file has it.
    bool saveRefused(const std::string& path, std::string& why) const;

protected:
    // The record's own rules once the columns have filled it: a value looked up, a figure worked out.
    // The reason it is refused; empty when it goes in.
    virtual std::string checkRecord() { return {}; }
    // Called once before the rows are read, each pass: what the rules look up may be read here.
    virtual std::string prepare() { return {}; }
    bool given(int column) const;                // the file has the column
    std::string_view cell(int column) const;     // its text in the row, the formula guard taken off
    const std::string& header(int column) const; // as the file's first line names it
    FileManager& file() { return m_file; }

private:
    std::string reopen();
    std::vector<std::int64_t> stamp() const; // the file's device, inode, size and time of change, as it is now
    std::string fill();                      // the row into the record buffer: the reason it is refused, or ""
    std::string keyOf(int key, std::string* shown) const; // the buffer's values in the key

    FileManager& m_file;
    std::vector<ImportColumn> m_columns;
    std::vector<int> m_keys; // whose duplicates are refused
    int m_identity = -1;
    std::vector<std::optional<runtime::Picture>> m_pictures; // by column
    std::vector<int> m_where;                                // by column: its place in the row, -1 when not given
    std::vector<std::string> m_headers;                      // the file's
    std::string m_path;
    std::vector<std::int64_t> m_checked; // its stamp as its rows were checked: the write reads those rows
    std::unique_ptr<runtime::CsvReader> m_reader;
    std::vector<std::string_view> m_row;
    std::int64_t m_good = 0;
    std::vector<ImportRefusal> m_refused;
    std::vector<std::int64_t> m_refusedLines; // in order
    std::int64_t m_failedLine = 0;
    std::string m_error;
};

} // namespace framework
