// SPDX-License-Identifier: GPL-3.0-or-later
// A CSV file as RFC 4180 reads it: fields separated by commas, records ended by CR LF or LF, a field in
// double quotes may hold commas, quotes (doubled) and line ends. A byte-order mark at the start is passed
// over and lines that are wholly empty are skipped. The file is read a block at a time and each record's
// fields are views into the block, so a field costs no allocation of its own.
#pragma once

#include "core/CsvFile.h" // csv::unguarded, the writer's guard taken off

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

class CsvReader {
public:
    // A record longer than this is no record of a list: the file is refused there.
    static constexpr std::size_t MaxRecord = 8u << 20;

    explicit CsvReader(std::string path);
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    bool open(); // false: error() says why
    // The next record's fields, valid until the next call; false at the end of the file, or when it is
    // not CSV from here on (error() then says where and why).
    bool next(std::vector<std::string_view>& fields);
    std::int64_t line() const { return m_recordLine; } // where the record last given begins, from 1
    const std::string& error() const { return m_error; }
    std::int64_t size() const { return m_size; }       // of the file, in bytes
    std::int64_t consumed() const { return m_offset; } // the bytes read up to the record last given

private:
    bool fill(); // more of the file after what is kept; false at its end
    bool fail(std::string why);

    std::string m_path;
    int m_fd = -1;
    std::int64_t m_size = 0;
    std::string m_buffer;      // the block read, its first m_begin bytes used up
    std::size_t m_begin = 0;   // where the next record starts in the buffer
    std::size_t m_end = 0;     // how much of the buffer holds the file's bytes
    bool m_eof = false;        // nothing more to read after m_end
    std::int64_t m_offset = 0; // of m_begin in the file
    std::int64_t m_line = 1;   // the line m_begin is on
    std::int64_t m_recordLine = 0;
    std::string m_error;
};

namespace csv {
// Whether the text is well-formed UTF-8.
bool isUtf8(std::string_view text);
} // namespace csv

} // namespace runtime
