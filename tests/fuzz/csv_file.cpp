// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV writer: rows of fields of any bytes, written to a file as an export writes them, read back by
// libcsv, an RFC 4180 parser of its own (strict, blanks kept), give every row and every field exactly,
// the file opened by its byte-order mark; and a value guarded against a spreadsheet reads back as it was.
#include "Expect.h"
#include "core/CsvFile.h"

#include <cstdlib>
#include <csv.h>
#include <fstream>
#include <fuzzer/FuzzedDataProvider.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

std::string folder() {
    static const std::string made = [] {
        char name[] = "/tmp/tovask-fuzz-csv-XXXXXX";
        expect(::mkdtemp(name) != nullptr, "a folder for the files");
        return std::string(name);
    }();
    return made;
}

Rows parse(const std::string& text) {
    Rows rows(1);
    csv_parser parser;
    expect(csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) == 0, "the parser starts");
    csv_set_space_func(&parser, [](unsigned char) { return 0; }); // blanks are part of a field
    const auto field = [](void* data, std::size_t size, void* rows) {
        static_cast<Rows*>(rows)->back().emplace_back(static_cast<const char*>(data), size);
    };
    const auto record = [](int, void* rows) {
        static_cast<Rows*>(rows)->emplace_back();
    };
    const bool parsed = csv_parse(&parser, text.data(), text.size(), field, record, &rows) == text.size() &&
                        csv_fini(&parser, field, record, &rows) == 0;
    csv_free(&parser);
    expect(parsed, "what the writer wrote parses");
    rows.pop_back(); // the one begun after the last record
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Rows rows(input.ConsumeIntegralInRange<std::size_t>(1, 6));
    for (auto& row : rows) {
        row.resize(input.ConsumeIntegralInRange<std::size_t>(1, 6));
        for (auto& field : row) {
            field = input.ConsumeRandomLengthString(64);
        }
    }
    const std::string path = folder() + "/export.csv";
    std::string records(runtime::csv::byteOrderMark);
    {
        runtime::CsvFile file(path);
        expect(file.open(), "the file opens");
        for (const auto& row : rows) {
            file.write(row);
            records += runtime::CsvFile::record(row);
        }
        expect(file.commit(), "the file is written");
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    expect(whole.str() == records, "the file holds the records as record() spells them");
    expect(parse(whole.str().substr(runtime::csv::byteOrderMark.size())) == rows,
           "every row and every field read back exactly");
    for (const auto& row : rows) {
        for (const auto& field : row) {
            expect(runtime::csv::unguarded(runtime::csv::guarded(field)) == field, "a guarded value reads back");
        }
    }
    return 0;
}
