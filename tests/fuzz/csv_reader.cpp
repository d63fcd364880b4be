// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV reader: any bytes as a file read to their end or to the place the reader stops, never past
// the file; and rows of fields of any bytes, written as the CSV writer writes them, read back exactly.
#include "Expect.h"
#include "core/CsvFile.h"
#include "core/CsvReader.h"

#include <fstream>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

std::string folder() {
    static const std::string made = [] {
        char name[] = "/tmp/tovask-fuzz-csv-reader-XXXXXX";
        expect(::mkdtemp(name) != nullptr, "a folder for the files");
        return std::string(name);
    }();
    return made;
}

Rows readBack(const std::string& path, std::string& error) {
    runtime::CsvReader reader(path);
    expect(reader.open(), "the file opens");
    Rows rows;
    std::vector<std::string_view> fields;
    std::int64_t line = 0;
    while (reader.next(fields)) {
        expect(reader.line() > line, "each record begins on a later line");
        line = reader.line();
        expect(reader.consumed() <= reader.size(), "nothing is read past the file");
        rows.emplace_back(fields.begin(), fields.end());
    }
    error = reader.error();
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string raw = folder() + "/raw.csv";
    {
        std::ofstream out(raw, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string error;
    (void)readBack(raw, error);

    FuzzedDataProvider input(data, size);
    Rows rows(input.ConsumeIntegralInRange<std::size_t>(1, 6));
    for (auto& row : rows) {
        row.resize(input.ConsumeIntegralInRange<std::size_t>(1, 6));
        for (auto& field : row) {
            field = input.ConsumeRandomLengthString(64);
        }
    }
    const std::string written = folder() + "/written.csv";
    {
        std::ofstream out(written, std::ios::binary | std::ios::trunc);
        out << "\xEF\xBB\xBF"; // as the export begins its files: a first field may begin with the same bytes
        for (const auto& row : rows) {
            out << runtime::CsvFile::record(row);
        }
    }
    expect(readBack(written, error) == rows, "every row and every field read back exactly");
    expect(error.empty(), "what the writer wrote is CSV");
    return 0;
}
