// SPDX-License-Identifier: GPL-3.0-or-later
// Streaming a list's rows from its view.
#include "framework/ListExport.h"

#include "core/Wait.h"
#include "gui/Progress.h"

namespace framework {
namespace {
constexpr int kChunk = 1000;
}

Streamed streamList(const ListSource& source, runtime::Progress* progress,
                    const std::function<void(const std::vector<std::string>&)>& take) {
    std::int64_t done = 0;
    std::optional<runtime::Position> last;
    for (;;) {
        const auto chunk = last ? source.view.read(runtime::Seek::after(*last), kChunk)
                                : source.view.read(runtime::Seek::first(), kChunk);
        if (source.view.error()) {
            return Streamed::Failed;
        }
        for (const auto& row : chunk) {
            take(source.cells(source.values(row)));
            // Row by row the event loop runs now and then, whether the progress shows or not.
            if (!runtime::breathe()) {
                return Streamed::Cancelled; // the thread is being ended
            }
        }
        done += static_cast<std::int64_t>(chunk.size());
        if (static_cast<int>(chunk.size()) < kChunk) {
            return Streamed::Done;
        }
        last = chunk.back().position;
        if (progress && !progress->step(done, source.percent ? source.percent(chunk.back()) : 0)) {
            return Streamed::Cancelled;
        }
    }
}

} // namespace framework
