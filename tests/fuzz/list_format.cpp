// SPDX-License-Identifier: GPL-3.0-or-later
// List formats as window definitions write them: a format that is read, written out again the way the
// definitions spell it, reads as the same columns; and each column's picture is read as pictures are.
#include "Expect.h"
#include "core/ListFormat.h"
#include "core/Picture.h"

#include <string>

using runtime::ListColumn;

namespace {

std::string written(const std::vector<ListColumn>& columns) {
    std::string text;
    for (const auto& column : columns) {
        text += std::to_string(column.width) + column.align + "(" + std::to_string(column.indent) + ")";
        text += column.rightBorder ? "|" : "";
        text += column.resizable ? "M" : "";
        text += "~" + column.header + "~" + column.headerAlign + "(" + std::to_string(column.headerIndent) + ")";
        if (!column.picture.empty()) {
            text += column.picture + "@";
        }
    }
    return text;
}

bool same(const ListColumn& a, const ListColumn& b) {
    return a.width == b.width && a.align == b.align && a.indent == b.indent && a.rightBorder == b.rightBorder &&
           a.resizable == b.resizable && a.header == b.header && a.headerAlign == b.headerAlign &&
           a.headerIndent == b.headerIndent && a.picture == b.picture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const auto columns = runtime::parseListFormat(asText(data, size));
    if (!columns) {
        return 0;
    }
    for (const auto& column : *columns) {
        expect(column.width >= 0 && column.indent >= 0 && column.headerIndent >= 0, "no negative sizes");
        runtime::Picture::parse(column.picture);
    }
    const auto again = runtime::parseListFormat(written(*columns));
    expect(again && again->size() == columns->size(), "a format written out reads again");
    for (std::size_t i = 0; i < columns->size(); ++i) {
        expect(same((*again)[i], (*columns)[i]), "a format written out reads as the same columns");
    }
    return 0;
}
