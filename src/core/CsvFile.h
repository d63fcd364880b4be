// SPDX-License-Identifier: GPL-3.0-or-later
// A CSV file as the program writes it: UTF-8 opened by a byte-order mark, so that a spreadsheet reads
// it as UTF-8 by default; RFC 4180 otherwise: fields separated by commas, each record ended by CR LF,
// a field quoted when it holds a comma, a quote or a line end, or is its record's only field and empty,
// with its quotes doubled. A text field that a spreadsheet would take for a formula is guarded (below).
// It is written to a temporary file beside its target and takes the target's place only on commit(), so
// that a file given up, or one that failed, leaves nothing behind.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSaveFile;

namespace runtime {

namespace csv {
// What a file begins with.
inline constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
// A text value that begins with =, +, -, @, TAB, CR or ' is written with one ' before it, so that a
// spreadsheet shows it as text and never runs it as a formula; unguarded() takes that ' away again,
// and only that one, so every value reads back exactly.
bool needsGuard(std::string_view text);
std::string guarded(std::string_view text);
std::string_view unguarded(std::string_view text);
// One field as a record holds it: quoted when it must be, its quotes doubled.
void appendField(std::string& out, std::string_view field);
} // namespace csv

class CsvFile {
public:
    explicit CsvFile(const std::string& path);
    ~CsvFile(); // without commit(), nothing is written
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    bool open(); // the byte-order mark written first
    // A record of fields written as they are (headers, numbers, dates).
    void write(const std::vector<std::string>& fields);
    // A record a field at a time: each field as it is, or as text, guarded; then its end.
    void field(std::string_view value);
    void text(std::string_view value);
    void endRecord();
    bool commit();
    std::string error() const; // why open() or commit() failed

    static std::string record(const std::vector<std::string>& fields); // with its CR LF

private:
    void flushIfFull();

    std::unique_ptr<QSaveFile> m_file;
    std::string m_pending; // records not yet handed to the file
    int m_fields = 0;      // of the record under way
    bool m_lastEmpty = false;
};

} // namespace runtime
