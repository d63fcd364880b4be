// SPDX-License-Identifier: GPL-3.0-or-later
// A CSV file as RFC 4180 writes it, in UTF-8: fields separated by commas, each record ended by CR LF,
// a field quoted when it holds a comma, a quote or a line end, or is its record's only field and empty,
// with its quotes doubled. It is written to a temporary file beside its target and takes the target's
// place only on commit(), so that a file given up, or one that failed, leaves nothing behind.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QSaveFile;

namespace runtime {

class CsvFile {
public:
    explicit CsvFile(const std::string& path);
    ~CsvFile(); // without commit(), nothing is written
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    bool open();
    void write(const std::vector<std::string>& fields);
    bool commit();
    std::string error() const; // why open() or commit() failed

    static std::string record(const std::vector<std::string>& fields); // with its CR LF

private:
    std::unique_ptr<QSaveFile> m_file;
    std::string m_pending; // records not yet handed to the file
};

} // namespace runtime
