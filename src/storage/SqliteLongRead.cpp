// SPDX-License-Identifier: GPL-3.0-or-later
// A long read of an embedded file: the file mapped into memory, so that the engine reads its pages
// where they lie instead of copying each, and a larger cache; both as they were once it is over. The
// sizes are only a matter of speed: a pragma refused changes nothing else.
#include "storage/Database.h"
#include "storage/SqliteStore.h"
#include "storage/Statement.h"

#include <charconv>

namespace runtime {
namespace {
constexpr const char* kSettings[] = {"mmap_size", "cache_size"};
constexpr const char* kLongRead[] = {"2147418112", "-65536"}; // the engine's largest map by default; 64 MiB
} // namespace

void SqliteStore::longRead(bool on) {
    auto& db = Database::instance();
    if (on == !m_readSettings.empty()) {
        return;
    }
    for (std::size_t i = 0; i < std::size(kSettings); ++i) {
        const std::string pragma = "PRAGMA " + m_schema + "." + kSettings[i];
        if (on) {
            const auto rows = textRows(pragma, {});
            // Written back as a number of the program's own, never as the text the engine gave.
            std::int64_t size = 0;
            const std::string text = rows && !rows->empty() && !rows->front().empty() ? rows->front().front() : "";
            const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), size);
            m_readSettings.push_back(
                failed == std::errc() && end == text.data() + text.size() && !text.empty() ? std::to_string(size) : "");
            (void)db.execute(pragma + " = " + kLongRead[i]);
        } else if (!m_readSettings[i].empty()) {
            (void)db.execute(pragma + " = " + m_readSettings[i]);
        }
    }
    if (!on) {
        m_readSettings.clear();
    }
}

} // namespace runtime
