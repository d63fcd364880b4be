// SPDX-License-Identifier: GPL-3.0-or-later
// A list printed as a paged report. Each page carries the title, the date, what of its files the list
// holds when that is not all (its range), the page's number of how many, the figures (such as the
// number of entries), and the column headers, then as many rows as it holds.
// The columns take the width their pictures and headers need, and the font shrinks until they all
// fit across the page, so nothing is cut at its right edge; a cell longer than its picture is cut
// short with an ellipsis rather than run into the next one.
//
// Printed to a PDF file, the report is written under a temporary name beside the file and takes its
// place only when it is complete, so that a report given up leaves no partial file.
#pragma once

#include "core/ListFormat.h"

#include <QFont>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QPrinter;

namespace runtime {

// How a column's cells are aligned, by the list format's letter (L, C, R, D), on screen and on paper.
Qt::Alignment alignmentOf(char align);

class ListReport {
public:
    struct Heading {
        std::string title;
        std::string date;
        std::vector<std::string> figures;
        std::string scope;      // a line under the title; none when empty
        std::int64_t rows = -1; // how many rows will be added, for the count of pages; -1 not known
    };
    ListReport(QPrinter& printer, std::vector<ListColumn> columns, Heading heading);
    ~ListReport(); // a report not ended is given up
    ListReport(const ListReport&) = delete;
    ListReport& operator=(const ListReport&) = delete;

    bool begin(); // false when the printer cannot be started
    void add(const std::vector<std::string>& cells);
    bool end();   // false when the report could not be completed
    void abort(); // gives the report up
    int pages() const { return m_page; }

private:
    void layOut();
    double headingHeight() const; // above a page's first row
    void startPage();
    void drawCell(int column, double top, const std::string& text, bool header);

    QPrinter& m_printer;
    std::vector<ListColumn> m_columns;
    Heading m_heading;
    std::unique_ptr<QPainter> m_painter;
    QFont m_font, m_bold, m_titleFont;
    std::vector<double> m_left, m_width; // of each column, in device pixels
    double m_rowHeight = 0, m_top = 0, m_pageHeight = 0, m_pageWidth = 0, m_gap = 0;
    double m_y = 0;
    int m_page = 0;
    int m_pages = 0;               // how many there will be, as far as is known
    int m_perPage = 1;             // rows a page holds
    int m_onPage = 0;              // rows on the page under way
    QString m_target, m_temporary; // a PDF file's name, and the name it is written under meanwhile
};

} // namespace runtime
