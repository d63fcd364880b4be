// SPDX-License-Identifier: GPL-3.0-or-later
// Every row of a list out of the program: read from its view in the list's order and range a page at a
// time, each page after the last row of the one before, so that memory stays that of one page on a
// file of any size; each row as the list shows it, or to a CSV file as its fields are.
#pragma once

#include "core/ListFormat.h"
#include "storage/View.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace runtime {
class CsvFile;
class Progress;
} // namespace runtime

namespace framework {

enum class Streamed { Done, Cancelled, Failed };

struct ListSource {
    runtime::View& view;
    const runtime::ListCells& cells;
    // The values of a view's row for the list's columns.
    std::function<std::vector<runtime::FieldValue>(const runtime::View::Row&)> values;
    // How far through the list a row lies, in percent; for the progress shown.
    std::function<int(const runtime::View::Row&)> percent;
};

// Hands each row's cells to take, in order, letting the event loop run now and then. Failed: the view
// could not be read (its error() says why); Cancelled: the user cancelled the progress, or the thread
// is being ended.
Streamed streamList(const ListSource& source, runtime::Progress* progress,
                    const std::function<void(const std::vector<std::string>&)>& take);

// A column of a CSV export: its header, and the field of the view's rows it holds.
struct ExportColumn {
    std::string header;
    int file = 0; // 0 the view's primary file, then its joined files in their order
    int field = 0;
    const runtime::FieldSpec* spec = nullptr; // of that field, in its file's layout
};

struct ExportSource {
    runtime::View& view;
    std::vector<ExportColumn> columns;
    // How far through the list a row at a position lies, in percent; for the progress shown.
    std::function<int(const runtime::Position&)> percent;
};

// The headers, then every row of the view to the file as the CSV format has its fields: text as
// stored (each control a space, no trailing blanks, guarded), dates as ISO 8601, numbers in plain
// digits. The rows come straight from the engine's columns, so a million of them cost about what the
// engine takes to read them; the view's files are read as a long read meanwhile.
Streamed exportRows(const ExportSource& source, runtime::Progress* progress, runtime::CsvFile& file);

// How many rows the view has in its order and range; nothing when it could not be read.
std::optional<std::int64_t> countRows(runtime::View& view);

} // namespace framework
