// SPDX-License-Identifier: GPL-3.0-or-later
// Reading CSV files.
#include "core/CsvReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runtime {
namespace {

// Reads the file through one buffer and hands out each record as views into it. next() works in
// two passes: a small state machine looks for the record's end, calling fill() whenever the buffer
// runs out, and then the record is split into fields, quotes being removed by rewriting the buffer
// in place. Both steps alter the buffer, which is why the views last only until the following
// call. The first error is kept and ends the reading: next() returns false from then on.
constexpr std::size_t kBlock = 1 << 20;

// Where the scan of a record stands: at a field's start, inside one without quotes, inside quotes, just
// after a quote inside quotes (the field's end, or the first of a doubled quote), or at a CR after a
// field's closing quote (where only the line end may follow).
enum class Scan { Start, Plain, Quoted, QuoteSeen, QuoteCr };

} // namespace

CsvReader::CsvReader(std::string path) : m_path(std::move(path)) {}

CsvReader::~CsvReader() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool CsvReader::open() {
    // A signal can interrupt the call before it opens anything, so it is tried again.
    do {
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
        return fail(std::strerror(errno));
    }
    struct stat info {};
    // Directories, pipes and devices are refused; the descriptor stays in m_fd for the destructor
    // to close.
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return fail("it is not a file");
    }
    m_size = static_cast<std::int64_t>(info.st_size);
    if (fill() && m_end >= 3 && std::memcmp(m_buffer.data(), "\xEF\xBB\xBF", 3) == 0) {
        // The mark counts as consumed, so m_offset goes on matching m_begin's place in the file.
        m_begin = 3;
        m_offset = 3;
    }
    return m_error.empty();
}

// Keeps the first reason only and returns false, so a caller can report and leave in one
// statement.
bool CsvReader::fail(std::string why) {
    if (m_error.empty()) {
        m_error = std::move(why);
    }
    return false;
}

bool CsvReader::fill() {
    if (m_eof || m_fd < 0) {
        return false;
    }
    // The unread bytes move to the front: with m_begin 100 and m_end 150 they end up at 0 to 50.
    // Positions a caller holds are stale afterwards, and only their distance from m_begin still
    // counts.
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    // Room for at least a whole block; a record longer than the buffer makes it grow.
    if (m_buffer.size() - m_end < kBlock) {
        m_buffer.resize(m_end + kBlock);
    }
    for (;;) {
        const ssize_t got = ::read(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end);
        if (got > 0) {
            m_end += static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Set after an error as well, so the file is not read again.
        m_eof = true;
        if (got < 0) {
            fail(std::strerror(errno));
        }
        return false;
    }
}

bool CsvReader::next(std::vector<std::string_view>& fields) {
    fields.clear();
    for (;;) {
        if (!m_error.empty()) {
            return false;
        }
        // First the record's end: the first line end outside quotes, reading on as far as it takes.
        std::size_t at = m_begin;
        std::int64_t inner = 0; // line ends inside quotes
        Scan state = Scan::Start;
        bool found = false;
        while (!found) {
            for (; at < m_end; ++at) {
                const char c = m_buffer[at];
                switch (state) {
                case Scan::Start:
                    if (c == '"') {
                        state = Scan::Quoted;
                        continue;
                    }
                    // The first character of an unquoted field may itself be the comma or line end
                    // that closes an empty field, so it is judged by the next case.
                    state = Scan::Plain;
                    [[fallthrough]];
                case Scan::Plain:
                    if (c == ',') {
                        state = Scan::Start;
                    } else if (c == '\n') {
                        found = true;
                    }
                    break;
                case Scan::Quoted:
                    if (c == '"') {
                        state = Scan::QuoteSeen;
                    } else if (c == '\n') {
                        ++inner;
                    }
                    break;
                // In "a""b" the second quote leads here and the third goes back to Quoted; a comma
                // or line end instead closes the field.
                case Scan::QuoteSeen:
                    if (c == '"') {
                        state = Scan::Quoted;
                    } else if (c == ',') {
                        state = Scan::Start;
                    } else if (c == '\n') {
                        found = true;
                    } else if (c == '\r') {
                        state = Scan::QuoteCr;
                    } else {
                        return fail("line " + std::to_string(m_line + inner) +
                                    ": text follows the closing quote of a field");
                    }
                    break;
                case Scan::QuoteCr:
                    if (c == '\n') {
                        found = true;
                    } else if (c != '\r') {
                        return fail("line " + std::to_string(m_line + inner) +
                                    ": text follows the closing quote of a field");
                    }
                    break;
                }
                if (found) {
                    break;
                }
            }
            // Checked before more is read, so an unclosed quote cannot pull a huge file into
            // memory.
            if (found || at - m_begin > MaxRecord) {
                break;
            }
            // The distance survives fill() moving the bytes, and the scan resumes where it stopped
            // with its state intact.
            const std::size_t scanned = at - m_begin;
            if (!fill()) {
                if (!m_error.empty()) {
                    return false;
                }
                at = m_begin + scanned;
                if (at == m_begin) {
                    return false; // the end of the file
                }
                if (state == Scan::Quoted) {
                    return fail("line " + std::to_string(m_line) + ": a quoted field is not closed");
                }
                break; // the last record, without a line end
            }
            at = m_begin + scanned;
        }
        if (at - m_begin > MaxRecord) {
            return fail("line " + std::to_string(m_line) + " is longer than " + std::to_string(MaxRecord >> 20) +
                        " MB");
        }
        // The next record starts after the LF, while this one ends before it and before one CR, if
        // there is one.
        const std::size_t next = found ? at + 1 : at;
        std::size_t end = at;
        if (end > m_begin && m_buffer[end - 1] == '\r') {
            --end;
        }
        m_recordLine = m_line;
        m_line += inner + (found ? 1 : 0);
        const std::size_t begin = m_begin;
        m_offset += static_cast<std::int64_t>(next - m_begin);
        m_begin = next;
        // Line and offset have already moved on, so skipped lines still count.
        if (end == begin) {
            continue; // an empty line
        }
        // Then its fields, each taken out of its quotes where it lies.
        char* p = m_buffer.data() + begin;
        char* const e = m_buffer.data() + end;
        for (;;) {
            if (p < e && *p == '"') {
                char* const start = ++p;
                // The write position never overtakes the read position, since a doubled quote
                // takes two characters and leaves one: "a""b" becomes a"b, a view of three
                // characters.
                char* out = p;
                // The scan found the closing quote; the end of the record bounds the search all the same.
                while (p < e) {
                    if (*p == '"') {
                        if (p + 1 < e && p[1] == '"') {
                            *out++ = '"';
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    *out++ = *p++;
                }
                fields.emplace_back(start, static_cast<std::size_t>(out - start));
                while (p < e && *p == '\r') {
                    ++p; // a CR between the closing quote and the line end
                }
                if (p == e) {
                    break;
                }
                ++p; // the comma
                continue;
            }
            char* const start = p;
            while (p < e && *p != ',') {
                ++p;
            }
            fields.emplace_back(start, static_cast<std::size_t>(p - start));
            // Only the record's end stops the loop, not a comma: for a, the pass after the comma
            // starts at the end and adds an empty second field.
            if (p == e) {
                break;
            }
            ++p;
        }
        return true;
    }
}

namespace csv {

// Decodes each sequence and checks its value; empty text passes.
bool isUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const e = p + text.size();
    while (p < e) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        std::uint32_t code = 0;
        // The lead byte's high bits tell how many bytes follow, and its low bits begin the code.
        if ((c & 0xE0) == 0xC0) {
            more = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The sequence needs more + 1 bytes; one cut off by the end of the text is refused before
        // it is read.
        if (e - p <= more) {
            return false;
        }
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
            // Each following byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
            code = (code << 6) | (p[i] & 0x3F);
        }
        // No overlong form, no surrogate, nothing past the last code point.
        static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        // The least value depends on the length: C0 AF decodes to 0x2F, below the 0x80 that two
        // bytes must reach, and is refused.
        if (code < least[more] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        p += more + 1;
    }
    return true;
}

} // namespace csv
} // namespace runtime
