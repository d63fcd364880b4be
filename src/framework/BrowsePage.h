// SPDX-License-Identifier: GPL-3.0-or-later
// The visible page of a browse: the rows of one page read from a view, and the highlighted row. It
// holds only that page; every move reads what it needs by seeking on the key, so a move costs the
// same on a file of ten records and of a million.
#pragma once

#include "storage/View.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace framework {

class BrowsePage {
public:
    BrowsePage() = default;
    explicit BrowsePage(runtime::View& view) : m_view(&view) {}
    void setView(runtime::View& view) { m_view = &view; }
    // Called before each read from the file: what is read beside the page may be sent ahead with it.
    void setBeforeRead(std::function<void()> beforeRead) { m_beforeRead = std::move(beforeRead); }

    void setSize(int rows) { m_size = rows < 1 ? 1 : rows; }
    int size() const { return m_size; }
    const std::vector<runtime::View::Row>& rows() const { return m_rows; }
    int highlight() const { return m_highlight; } // -1 when the page is empty
    const runtime::View::Row* highlighted() const;
    void setHighlight(int row);
    bool empty() const { return m_rows.empty(); }

    void first();
    void last();
    void down(); // one row; at the page's edge one row is read
    void up();
    void pageDown(); // a page re-read after the last row
    void pageUp();
    // The page around the first record the seek finds, that record highlighted on the given line
    // where the records before it allow; the last page when the seek finds nothing.
    void fillAround(const runtime::Seek& seek, int line);
    // The reads fillAround(Seek::atOrAfter(at), line) makes when the record at is there, sent ahead
    // (View::sendAhead), its beforeRead left out.
    void sendAheadAround(const runtime::Position& at, int line);
    // The page read again from its top row, the same record highlighted if it is still there.
    void reload();
    // Removes the highlighted row and fills the page again.
    void removeHighlighted();

    runtime::StorageResult error() const { return m_view->error(); }
    // A move whose read failed leaves the page as it was; the error of the last such failure, taken once.
    runtime::StorageResult takeFailure() { return std::exchange(m_failure, {}); }
    // Names the page's last read from the file, uniquely among every page's reads: the list shown is
    // as fresh as that read.
    std::uint64_t lastRead() const { return m_lastRead; }

private:
    std::vector<runtime::View::Row> read(const runtime::Seek& seek, int count);
    void fillBefore(std::vector<runtime::View::Row>& page);

    runtime::View* m_view = nullptr;
    std::vector<runtime::View::Row> m_rows;
    int m_highlight = -1;
    int m_size = 1;
    runtime::StorageResult m_failure;
    std::uint64_t m_lastRead = 0;
    std::function<void()> m_beforeRead;
};

} // namespace framework
