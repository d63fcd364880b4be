// SPDX-License-Identifier: GPL-3.0-or-later
// Moving through a view a page at a time.
#include "framework/BrowsePage.h"

#include <algorithm>

namespace framework {

using runtime::Seek;
using runtime::View;

// Each move reads first and changes the page only when its reads succeed: when one fails (the file
// cannot be read, the server has gone), the page and its highlight stay as they were, rather than
// emptied or half moved.
std::vector<View::Row> BrowsePage::read(const Seek& seek, int count) {
    // The counter is shared by all pages and is increased before it is stored, so the first read
    // gets 1 and a page that has not read yet keeps 0.
    static std::uint64_t reads = 0;
    if (m_beforeRead) {
        m_beforeRead();
    }
    auto rows = m_view->read(seek, count);
    m_lastRead = ++reads;
    // A failure is recorded here but never cleared, so a move made of several reads can test
    // m_failure after any of them; that is why each move empties it first.
    if (m_view->error()) {
        m_failure = m_view->error();
    }
    return rows;
}

// The pointer leads into m_rows and holds only until the rows change; callers that go on to
// replace the page copy the position out first.
const View::Row* BrowsePage::highlighted() const {
    return m_highlight >= 0 && m_highlight < static_cast<int>(m_rows.size())
               ? &m_rows[static_cast<std::size_t>(m_highlight)]
               : nullptr;
}

// An empty page is handled apart because std::clamp needs an upper bound not below its lower one,
// and here it would be -1. On a page of 10 rows, a request for row 12 gives 9.
void BrowsePage::setHighlight(int row) {
    m_highlight = m_rows.empty() ? -1 : std::clamp(row, 0, static_cast<int>(m_rows.size()) - 1);
}

void BrowsePage::first() {
    m_failure = {};
    auto rows = read(Seek::first(), m_size);
    if (m_failure) {
        return;
    }
    m_rows = std::move(rows);
    setHighlight(0);
}

void BrowsePage::last() {
    m_failure = {};
    auto rows = read(Seek::last(), m_size);
    if (m_failure) {
        return;
    }
    m_rows = std::move(rows);
    setHighlight(static_cast<int>(m_rows.size()) - 1);
}

void BrowsePage::down() {
    m_failure = {};
    if (m_rows.empty()) {
        return;
    }
    // Within the page only the highlight moves and nothing is read.
    if (m_highlight + 1 < static_cast<int>(m_rows.size())) {
        ++m_highlight;
        return;
    }
    auto next = read(Seek::after(m_rows.back().position), 1);
    if (m_failure || next.empty()) {
        return;
    }
    m_rows.push_back(std::move(next.front()));
    // A page that is not yet full grows by the row; a full one drops its top row. With a size of
    // 10, rows 5 to 14 become 6 to 15.
    if (static_cast<int>(m_rows.size()) > m_size) {
        m_rows.erase(m_rows.begin());
    }
    setHighlight(static_cast<int>(m_rows.size()) - 1);
}

void BrowsePage::up() {
    m_failure = {};
    if (m_rows.empty()) {
        return;
    }
    if (m_highlight > 0) {
        --m_highlight;
        return;
    }
    auto previous = read(Seek::before(m_rows.front().position), 1);
    if (m_failure || previous.empty()) {
        return;
    }
    m_rows.insert(m_rows.begin(), std::move(previous.front()));
    if (static_cast<int>(m_rows.size()) > m_size) {
        m_rows.pop_back();
    }
    setHighlight(0);
}

// Keeps the highlight on the same line when a whole further page exists. With nothing after the
// page, the highlight goes to its last row instead.
void BrowsePage::pageDown() {
    m_failure = {};
    if (m_rows.empty()) {
        return;
    }
    const int line = m_highlight;
    auto next = read(Seek::after(m_rows.back().position), m_size);
    if (m_failure) {
        return;
    }
    if (next.empty()) {
        setHighlight(static_cast<int>(m_rows.size()) - 1);
        return;
    }
    // A short read means the end is near, so the last full page is shown rather than a partly
    // filled one. With 25 records and a size of 10, going down from 11 to 20 reads only 5 rows,
    // and last() shows 16 to 25.
    if (static_cast<int>(next.size()) < m_size) {
        last();
        return;
    }
    m_rows = std::move(next);
    setHighlight(line);
}

void BrowsePage::pageUp() {
    m_failure = {};
    if (m_rows.empty()) {
        return;
    }
    const int line = m_highlight;
    auto previous = read(Seek::before(m_rows.front().position), m_size);
    if (m_failure) {
        return;
    }
    if (previous.empty()) {
        setHighlight(0);
        return;
    }
    // The mirror of pageDown: from a page starting at the sixth record only 5 rows precede it, so
    // first() shows records 1 to 10.
    if (static_cast<int>(previous.size()) < m_size) {
        first();
        return;
    }
    m_rows = std::move(previous);
    setHighlight(line);
}

// Tops up a short page from the records before its first row. On failure the page may still be
// short, so callers test m_failure before they use it.
void BrowsePage::fillBefore(std::vector<View::Row>& page) {
    if (page.empty() || static_cast<int>(page.size()) >= m_size) {
        return;
    }
    auto before = read(Seek::before(page.front().position), m_size - static_cast<int>(page.size()));
    page.insert(page.begin(), std::make_move_iterator(before.begin()), std::make_move_iterator(before.end()));
}

void BrowsePage::fillAround(const Seek& seek, int line) {
    m_failure = {};
    line = std::clamp(line, 0, m_size - 1);
    auto after = read(seek, m_size);
    if (m_failure) {
        return;
    }
    if (after.empty()) {
        last();
        return;
    }
    auto before = line > 0 ? read(Seek::before(after.front().position), line) : std::vector<View::Row>{};
    if (m_failure) {
        return;
    }
    // The found record sits right after the rows read before it, which may be fewer than line near
    // the start of the view.
    const int target = static_cast<int>(before.size());
    std::vector<View::Row> page(std::make_move_iterator(before.begin()), std::make_move_iterator(before.end()));
    for (auto& row : after) {
        if (static_cast<int>(page.size()) >= m_size) {
            break;
        }
        page.push_back(std::move(row));
    }
    const int added = static_cast<int>(page.size());
    fillBefore(page);
    if (m_failure) {
        return;
    }
    m_rows = std::move(page);
    setHighlight(target + static_cast<int>(m_rows.size()) - added);
}

void BrowsePage::sendAheadAround(const runtime::Position& at, int line) {
    line = std::clamp(line, 0, m_size - 1);
    m_view->sendAhead(Seek::atOrAfter(at), m_size);
    if (line > 0) {
        m_view->sendAhead(Seek::before(at), line);
    }
}

void BrowsePage::reload() {
    m_failure = {};
    if (m_rows.empty()) {
        first();
        return;
    }
    // Copied, since the highlighted row itself goes when m_rows is replaced below.
    const auto kept = highlighted() ? highlighted()->position : runtime::Position{};
    const int line = m_highlight;
    auto page = read(Seek::atOrAfter(m_rows.front().position), m_size);
    if (m_failure) {
        return;
    }
    fillBefore(page);
    if (m_failure) {
        return;
    }
    if (page.empty()) {
        first();
        return;
    }
    m_rows = std::move(page);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].position.row == kept.row) {
            setHighlight(static_cast<int>(i));
            return;
        }
    }
    // The kept record is no longer on the page: the highlight stays on its old line, or on the
    // last row if the page is now shorter.
    setHighlight(line);
}

// Deletes nothing itself: the record must already be gone, or the seek at its position would find
// it again.
void BrowsePage::removeHighlighted() {
    m_failure = {};
    if (!highlighted()) {
        return;
    }
    // The record has gone from the file: the page closes up on the one that followed it.
    const auto gone = highlighted()->position;
    const int line = m_highlight;
    fillAround(Seek::atOrAfter(gone), line);
}

} // namespace framework
