// SPDX-License-Identifier: GPL-3.0-or-later
// Every row of a list out of the program: read from its view in the list's order and range a page at a
// time, each page after the last row of the one before, so that memory stays that of one page on a
// file of any size; each row as the list shows it.
#pragma once

#include "core/ListFormat.h"
#include "storage/View.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace runtime {
class Progress;
}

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

} // namespace framework
