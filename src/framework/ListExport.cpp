// SPDX-License-Identifier: GPL-3.0-or-later
// Streaming a list's rows from its view.
#include "framework/ListExport.h"

#include "core/CsvFile.h"
#include "core/Date.h"
#include "core/Wait.h"
#include "gui/Progress.h"

#include <charconv>

namespace framework {
namespace {
constexpr int kChunk = 1000;
// An export's rows are read in larger steps: each is a seek, and nothing of a row is kept.
constexpr int kExportChunk = 4000;

// A text column as a record would hold it (SqlCodec): what fits the field, each control a space, the
// trailing blanks removed. A value that needs neither cut nor change is used where it lies.
std::string_view asStored(std::string_view text, const runtime::FieldSpec& field, std::string& scratch) {
    bool clean = text.size() <= field.characters;
    for (std::size_t i = 0; clean && i < text.size(); ++i) {
        clean = !runtime::utf8::isControl(static_cast<unsigned char>(text[i]));
    }
    if (!clean) {
        scratch.assign(text);
        for (char& c : scratch) {
            if (runtime::utf8::isControl(static_cast<unsigned char>(c))) {
                c = ' ';
            }
        }
        text = runtime::utf8::prefix(scratch, field.characters);
    }
    const auto end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

} // namespace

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

namespace {

// Every chunk of a view's rows from its start to take; between chunks the event loop runs now and
// then and the progress is shown.
Streamed scanAll(runtime::View& view, runtime::Progress* progress,
                 const std::function<int(const runtime::Position&)>& percent,
                 const std::function<void(const runtime::View::Columns&)>& take) {
    std::int64_t done = 0;
    runtime::Position last;
    for (bool first = true;; first = false) {
        const int rows =
            view.scan(first ? runtime::Seek::first() : runtime::Seek::after(last), kExportChunk, take, last);
        if (view.error()) {
            return Streamed::Failed;
        }
        done += rows;
        if (rows < kExportChunk) {
            return Streamed::Done;
        }
        if (!runtime::breathe()) {
            return Streamed::Cancelled; // the thread is being ended
        }
        if (progress && !progress->step(done, percent ? percent(last) : 0)) {
            return Streamed::Cancelled;
        }
    }
}

// The view's files read as a long read while it lasts.
class LongRead {
public:
    explicit LongRead(const runtime::View& view) : m_view(view) { m_view.longRead(true); }
    ~LongRead() { m_view.longRead(false); }
    LongRead(const LongRead&) = delete;
    LongRead& operator=(const LongRead&) = delete;

private:
    const runtime::View& m_view;
};

} // namespace

Streamed exportRows(const ExportSource& source, runtime::Progress* progress, runtime::CsvFile& file) {
    for (const auto& column : source.columns) {
        file.field(column.header);
    }
    file.endRecord();
    std::string scratch;
    char digits[24];
    const LongRead longRead(source.view);
    return scanAll(source.view, progress, source.percent, [&](const runtime::View::Columns& row) {
        for (std::size_t c = 0; c < source.columns.size(); ++c) {
            const auto& column = source.columns[c];
            const int field = column.field;
            switch (column.spec->kind) {
            case runtime::FieldKind::Text:
                file.text(row.isNull(column.file, field)
                              ? std::string_view()
                              : asStored(row.text(column.file, field), *column.spec, scratch));
                break;
            case runtime::FieldKind::Decimal: {
                // A column without a value is the record's 0.
                const std::int64_t value = row.isNull(column.file, field) ? 0 : row.integer(column.file, field);
                const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
                file.field(std::string_view(digits, static_cast<std::size_t>(end - digits)));
                break;
            }
            case runtime::FieldKind::Date: {
                // The engine keeps a date as its ISO 8601 text already; what is no date is none.
                const auto text = row.isNull(column.file, field) ? std::string_view() : row.text(column.file, field);
                const auto day = runtime::fromIso(text);
                file.field(day && *day != 0 ? text : std::string_view());
                break;
            }
            }
        }
        file.endRecord();
    });
}

std::optional<std::int64_t> countRows(runtime::View& view) {
    std::int64_t rows = 0;
    const auto counted = scanAll(view, nullptr, {}, [&rows](const runtime::View::Columns&) { ++rows; });
    return counted == Streamed::Done ? std::optional(rows) : std::nullopt;
}

} // namespace framework
