// SPDX-License-Identifier: GPL-3.0-or-later
// List formats: one group per column — width in dialog units; data alignment L, R, C or D with an
// indent in parentheses; "|" for a right border line; "M" for a column the user can resize; the
// header between tildes with its own alignment and indent; the picture between two "@".
//   "16R(2)|M~ID~C(0)@N03@80L(2)|M~NAME~L(2)@S25@"
#pragma once

#include "core/Picture.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

struct ListColumn {
    int width = 0;
    char align = 'L'; // L, R, C or D (on the decimal point)
    int indent = 0;
    bool rightBorder = false;
    bool resizable = false;
    std::string header;
    char headerAlign = 'L';
    int headerIndent = 0;
    std::string picture; // "@N03"
};

// Nothing when the format is malformed.
std::optional<std::vector<ListColumn>> parseListFormat(std::string_view format);

// A row's values as a list shows them: each through its column's picture, without the picture's padding
// (the cell aligns by its column instead).
class ListCells {
public:
    explicit ListCells(std::vector<ListColumn> columns);
    const std::vector<ListColumn>& columns() const { return m_columns; }
    std::vector<std::string> headers() const;
    // One cell per column; a column without a value is empty.
    std::vector<std::string> operator()(const std::vector<FieldValue>& row) const;

private:
    std::vector<ListColumn> m_columns;
    std::vector<std::optional<Picture>> m_pictures;
};

} // namespace runtime
