// SPDX-License-Identifier: GPL-3.0-or-later
// Importing a CSV file into a record file.
#include "framework/ListImport.h"

#include "core/CsvFile.h"
#include "core/CsvReader.h"
#include "core/Fields.h"
#include "core/MessageBox.h"
#include "core/Picture.h"
#include "core/Wait.h"
#include "framework/ImportReview.h"
#include "framework/Level.h"
#include "gui/Dialogs.h"
#include "gui/Progress.h"
#include "gui/Window.h"
#include "storage/Database.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>

namespace framework {
namespace {

// Imports a CSV file in two passes over it, driven by run(). open() matches the header line to the
// columns, check() tries each row and records the refused ones, the user reviews the result, and
// write() reads the file again and adds the remaining rows in one transaction. Both passes turn a
// row into the file's record buffer with fill(), and the duplicate tests then work on that buffer,
// so fill() has to come first for each row. The refused line numbers and the file's stamp carry
// the first pass's findings to the second.
constexpr int kImportFailed = 67; // the error manager's message for a row the file would not take
// A file longer than this shows its progress, and can be cancelled.
constexpr std::int64_t kProgressAfter = 5000;
constexpr std::int64_t kStepEvery = 1000;

// A header as the columns are matched by it: capitals, '_' a blank, blanks single and trimmed.
std::string matchable(std::string_view header) {
    std::string out;
    for (char c : header) {
        // A separator is added only after a character that is not one, so " log__date " becomes
        // "LOG DATE"; the one that may be left at the end is removed below. Letters outside a to z
        // pass unchanged.
        if (c == '_' || c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ') {
                out += ' ';
            }
        } else {
            out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    if (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// The result is a view into the caller's text and lasts only as long as that does. Text of nothing
// but blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

int percentOf(const runtime::CsvReader& reader) {
    // Measured by how much of the file is consumed, as the number of rows is not known before the
    // end. A size of 0 would divide by 0.
    return reader.size() > 0 ? static_cast<int>(reader.consumed() * 100 / reader.size()) : 0;
}

} // namespace

// m_keys gets the unique keys, and the identity key even when it is not unique; a negative
// identity adds none. m_pictures runs parallel to m_columns, and fill() passes over a column whose
// picture did not parse.
ListImport::ListImport(FileManager& file, std::vector<ImportColumn> columns, int identity)
    : m_file(file), m_columns(std::move(columns)), m_identity(identity) {
    const auto& keys = m_file.layout().keys;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (keys[k].unique || static_cast<int>(k) == identity) {
            m_keys.push_back(static_cast<int>(k));
        }
    }
    for (const auto& column : m_columns) {
        m_pictures.push_back(runtime::Picture::parse(column.picture));
    }
}

// Defined here, where CsvReader's header is included, so that destroying m_reader sees the
// complete type.
ListImport::~ListImport() = default;

// column is an index into m_columns, not a position in the CSV file; open() sets m_where, with -1
// for a column the file lacks.
bool ListImport::given(int column) const {
    return m_where.at(static_cast<std::size_t>(column)) >= 0;
}

// A row may have fewer cells than the header line: a column at position 5 of a row with 4 cells
// reads as empty, just as an absent column does. The result is a view, to be used before the next
// row is read.
std::string_view ListImport::cell(int column) const {
    const int at = m_where.at(static_cast<std::size_t>(column));
    return at >= 0 && static_cast<std::size_t>(at) < m_row.size()
               ? runtime::csv::unguarded(m_row[static_cast<std::size_t>(at)])
               : std::string_view();
}

// Messages name a column as the user's own file writes it. For an absent column the first of its
// accepted headers is used, so each column needs at least one.
const std::string& ListImport::header(int column) const {
    const int at = m_where.at(static_cast<std::size_t>(column));
    return at >= 0 ? m_headers.at(static_cast<std::size_t>(at))
                   : m_columns.at(static_cast<std::size_t>(column)).headers.front();
}

// Starts over with a new reader and takes the header line into m_row, so that the caller's next
// read gives the first data row. An empty result means success; otherwise it is a clause that
// run() puts after "cannot be imported: ", hence no capital and no full stop.
std::string ListImport::reopen() {
    m_reader = std::make_unique<runtime::CsvReader>(m_path);
    if (!m_reader->open()) {
        return m_reader->error();
    }
    if (!m_reader->next(m_row)) {
        // next() gives false both at the end and on an error; only the error text tells an empty
        // file from an unreadable one.
        return m_reader->error().empty() ? "it is empty" : m_reader->error();
    }
    for (auto field : m_row) {
        if (!runtime::csv::isUtf8(field)) {
            return "its first line is not UTF-8 text";
        }
    }
    return {};
}

std::vector<std::int64_t> ListImport::stamp() const {
    struct stat info {};
    if (::stat(m_path.c_str(), &info) != 0) {
        return {};
    }
    // Device and inode tell when another file was put under the same path; size and modification
    // time tell when this one was edited in place.
    return {static_cast<std::int64_t>(info.st_dev), static_cast<std::int64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
            static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

std::string ListImport::open(const std::string& path) {
    m_path = path;
    // Taken before the file is read, so that a change made during the reading or the check differs
    // from this stamp when write() compares.
    m_checked = stamp();
    m_headers.clear();
    m_where.assign(m_columns.size(), -1);
    m_good = 0;
    m_refused.clear();
    m_refusedLines.clear();
    if (auto why = reopen(); !why.empty()) {
        return why;
    }
    for (std::size_t at = 0; at < m_row.size(); ++at) {
        m_headers.emplace_back(runtime::csv::unguarded(m_row[at]));
        const std::string name = matchable(m_headers.back());
        for (std::size_t c = 0; c < m_columns.size(); ++c) {
            const auto& names = m_columns[c].headers;
            // A header that matches no column is passed over; its cells stay in the row and go
            // into a saved list of refusals.
            if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return matchable(n) == name; })) {
                continue;
            }
            // Two headers can meet in one column by different spellings, such as "LOG DATE" and
            // "log_date". Nothing tells which one is meant, so the file is refused.
            if (m_where[c] >= 0) {
                return "it has the column " + m_columns[c].headers.front() + " twice";
            }
            m_where[c] = static_cast<int>(at);
        }
    }
    std::string known;
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        known += (known.empty() ? "" : ", ") + m_columns[c].headers.front();
    }
    if (std::all_of(m_where.begin(), m_where.end(), [](int at) { return at < 0; })) {
        return "its first line names none of the columns of the " + m_file.name() + " file (" + known + ")";
    }
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        const auto& column = m_columns[c];
        // A required column may be absent when the column named by its standsIn is in the file; a
        // negative standsIn means that nothing can replace it.
        if (column.required && m_where[c] < 0 && (column.standsIn < 0 || !given(column.standsIn))) {
            return "it has no column " + column.headers.front();
        }
    }
    return {};
}

std::string ListImport::fill() {
    const auto& layout = m_file.layout();
    // Cleared for each row, so that a field this file does not fill cannot keep the value of the
    // row before.
    runtime::clearRecord(layout, m_file.buffer());
    // All cells are tested, also those under headers that matched no column.
    for (auto field : m_row) {
        if (!runtime::csv::isUtf8(field)) {
            return "It is not UTF-8 text.";
        }
    }
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        const auto& column = m_columns[c];
        const auto& picture = m_pictures[c];
        // Such a column leaves its field, if it has one, as clearRecord made it, and its entry is
        // not tested for being required.
        if (column.field < 0 || m_where[c] < 0 || !picture) {
            continue;
        }
        const int index = static_cast<int>(c);
        const std::string_view text = cell(index);
        runtime::PictureInput read;
        if (picture->kind() == runtime::Picture::Kind::Date) {
            const std::string_view date = trimmed(text);
            // Ten characters with '-' as the fifth, such as 2024-03-05, are tried as ISO 8601
            // first. What does not convert, 2024-02-30 for one, goes to the column's picture like
            // other text.
            if (const auto iso = date.size() == 10 && date[4] == '-' ? runtime::fromIso(date) : std::nullopt) {
                read = {true, std::int64_t{*iso}, {}};
            } else {
                read = picture->read(text);
                // The message names both accepted forms, as the picture knows only of its own.
                // Text with control characters keeps the picture's error, since there the form of
                // the date is not what is wrong.
                if (!read.ok && !runtime::utf8::hasControl(text)) {
                    read.error = "Enter a date as MM/DD/YYYY or YYYY-MM-DD.";
                }
            }
        } else {
            read = picture->read(text);
        }
        if (!read.ok) {
            return header(index) + ": " + read.error;
        }
        const auto* number = std::get_if<std::int64_t>(&read.value);
        const auto* words = std::get_if<std::string>(&read.value);
        // A number or date of 0 and text of nothing but blanks count as no entry, so a required
        // number cannot be 0.
        if (column.required && ((number && *number == 0) || (words && trimmed(*words).empty()))) {
            return header(index) + ": an entry is required.";
        }
        const auto& spec = layout.fields.at(static_cast<std::size_t>(column.field));
        if (!runtime::setFieldValue(spec, m_file.buffer(), read.value)) {
            return header(index) + ": " + picture->takes();
        }
    }
    return {};
}

// Reads the record buffer, so fill() must have run for the row. The result is for comparing only;
// shown gets the same values in their own case for messages and is appended to, so the caller
// passes it empty.
std::string ListImport::keyOf(int key, std::string* shown) const {
    const auto& layout = m_file.layout();
    std::string value;
    for (int f : layout.keys.at(static_cast<std::size_t>(key)).fields) {
        const auto& spec = layout.fields.at(static_cast<std::size_t>(f));
        const runtime::FieldValue v = runtime::fieldValue(spec, m_file.buffer());
        std::string part = std::holds_alternative<std::string>(v) ? std::get<std::string>(v)
                                                                  : std::to_string(std::get<std::int64_t>(v));
        if (shown) {
            *shown += (shown->empty() ? "" : ", ") + part;
        }
        value += runtime::utf8::lowerAscii(std::move(part));
        // The separator keeps the fields apart: without it "ab", "c" and "a", "bc" would both give
        // "abc" and pass for duplicates.
        value += '\x1f';
    }
    return value;
}

ListImport::Outcome ListImport::check(runtime::Progress* progress) {
    m_good = 0;
    m_refused.clear();
    m_refusedLines.clear();
    m_error.clear();
    if (auto why = reopen(); !why.empty()) {
        m_error = why;
        return Outcome::Failed;
    }
    if (auto why = prepare(); !why.empty()) {
        m_error = why;
        return Outcome::Failed;
    }
    auto& stored = m_file.file();
    // An empty file has nothing to be a duplicate of: its rows are checked only against each other.
    const bool storedBefore = stored.records() > 0;
    // The rows that passed by each key's values (text as the keys compare it, case aside).
    std::vector<std::unordered_map<std::string, std::int64_t>> seen(m_keys.size());
    std::int64_t rows = 0;
    while (m_reader->next(m_row)) {
        const std::int64_t line = m_reader->line();
        std::string reason = fill();
        if (reason.empty()) {
            reason = checkRecord();
        }
        for (std::size_t u = 0; reason.empty() && u < m_keys.size(); ++u) {
            std::string shown;
            // One call both looks for the values and records them with this line; when they were
            // there already, the entry keeps the earlier line, which the message names.
            const auto [at, added] = seen[u].try_emplace(keyOf(m_keys[u], &shown), line);
            if (!added) {
                reason = "It repeats " + shown + " of line " + std::to_string(at->second) + ".";
            } else if (storedBefore && stored.isDuplicate(m_keys[u])) {
                // Taken out again, so that a later row with the same values is told that the file
                // has the entry, not that it repeats this refused line.
                seen[u].erase(at);
                reason = "The " + m_file.name() + " file has an entry for " + shown + " already.";
            }
        }
        if (reason.empty()) {
            ++m_good;
        } else {
            // The cells are copied because m_row is used again for the next row.
            m_refused.push_back({line, std::move(reason), std::vector<std::string>(m_row.begin(), m_row.end())});
            // Added in reading order, so the numbers ascend; write() relies on that to skip them
            // in a single pass.
            m_refusedLines.push_back(line);
        }
        if (!runtime::breathe()) {
            return Outcome::Cancelled; // the thread is being ended
        }
        // The count comes first in the condition so that it goes up for each row, with or without
        // a progress window; step() is called at rows 1000, 2000 and so on.
        if (++rows % kStepEvery == 0 && progress && !progress->step(rows, percentOf(*m_reader))) {
            return Outcome::Cancelled;
        }
    }
    // The loop ends the same way at the end of the file and on a read error. Without this test a
    // file read only in part would pass as checked.
    if (!m_reader->error().empty()) {
        m_error = m_reader->error();
        return Outcome::Failed;
    }
    return Outcome::Done;
}

// All or nothing: once the transaction is open, each way out before its end goes through stop,
// which rolls it back. A Failed with m_error empty means that the storage engine's own error is
// the reason, and run() reports it differently.
ListImport::Outcome ListImport::write(runtime::Progress* progress) {
    m_failedLine = 0;
    m_error.clear();
    if (auto why = reopen(); !why.empty()) {
        m_error = why;
        return Outcome::Failed;
    }
    // Another program that changed the file, or put another in its place, since the user saw its rows
    // would have rows added that nobody checked.
    if (stamp() != m_checked) {
        m_error = "it was changed after its rows were checked. Import it again to check them anew";
        return Outcome::Failed;
    }
    if (auto why = prepare(); !why.empty()) {
        m_error = why;
        return Outcome::Failed;
    }
    auto& db = runtime::Database::instance();
    auto& stored = m_file.file();
    stored.bulk(true); // outside the transaction: the engine may not change some of it inside one
    if (db.begin()) {
        stored.bulk(false);
        return Outcome::Failed;
    }
    // Entries another station added since the rows were checked are asked after again, inside the
    // transaction: a duplicate of one stops the import, never slips in.
    const bool storedNow = m_identity >= 0 && stored.records() > 0;
    auto refused = m_refusedLines.begin();
    std::int64_t rows = 0;
    const auto stop = [&](Outcome outcome) {
        // The rollback's own error would hide the one that stopped the import.
        const runtime::StorageError error = db.lastError();
        (void)db.rollback();
        // After the rollback, for the reason that had it switched on before the transaction began.
        stored.bulk(false);
        db.setError(error);
        return outcome;
    };
    while (m_reader->next(m_row)) {
        const std::int64_t line = m_reader->line();
        while (refused != m_refusedLines.end() && *refused < line) {
            ++refused;
        }
        if (refused != m_refusedLines.end() && *refused == line) {
            continue;
        }
        // The check kept no records, so the row is converted again, and checkRecord tests it
        // against what is stored now.
        std::string reason = fill();
        if (reason.empty()) {
            reason = checkRecord();
        }
        if (reason.empty() && storedNow && stored.isDuplicate(m_identity)) {
            std::string shown;
            keyOf(m_identity, &shown);
            reason = "The " + m_file.name() + " file has an entry for " + shown + " already.";
        }
        if (!reason.empty()) {
            // Something the row depends on changed since it was checked (its buyer went, an entry came).
            m_failedLine = line;
            m_error = reason;
            return stop(Outcome::Failed);
        }
        if (stored.add()) {
            // m_error stays empty here: the reason is the storage error, which stop keeps for
            // run() to raise.
            m_failedLine = line;
            return stop(Outcome::Failed);
        }
        if (!runtime::breathe()) {
            return stop(Outcome::Cancelled);
        }
        if (++rows % kStepEvery == 0 && progress && !progress->step(rows, percentOf(*m_reader))) {
            return stop(Outcome::Cancelled);
        }
    }
    if (!m_reader->error().empty()) {
        m_error = m_reader->error();
        return stop(Outcome::Failed);
    }
    const bool failed = static_cast<bool>(db.end({}));
    // Kept across the end of bulk mode, which could otherwise replace the error that run() is to
    // report.
    const runtime::StorageError error = db.lastError();
    stored.bulk(false);
    db.setError(error);
    return failed ? Outcome::Failed : Outcome::Done;
}

bool ListImport::saveRefused(const std::string& path, std::string& why) const {
    runtime::CsvFile out(path);
    if (!out.open()) {
        why = out.error();
        return false;
    }
    std::vector<std::string> row{"LINE", "REASON"};
    // The file's own headers follow, so that the cells after LINE and REASON stand under the names
    // they had. A row longer or shorter than the header line is written with the cells it has.
    row.insert(row.end(), m_headers.begin(), m_headers.end());
    out.write(row);
    for (const auto& refusal : m_refused) {
        row = {std::to_string(refusal.line), refusal.reason};
        row.insert(row.end(), refusal.cells.begin(), refusal.cells.end());
        out.write(row);
    }
    // The list counts as saved only when commit() succeeds; until then the caller must not take it
    // as written.
    if (!out.commit()) {
        why = out.error();
        return false;
    }
    return true;
}

// A file that cannot be used or is read-only ends the import before a CSV file is asked for, so
// the user does not choose one in vain.
void ListImport::run() {
    const std::string caption = "Import from CSV";
    if (m_file.use() != level::GoAhead) {
        return;
    }
    if (m_file.readOnly()) {
        m_file.refuseWrite();
        return;
    }
    const auto path = runtime::chooseOpenFile(caption, "CSV files (*.csv);;All files (*)");
    if (!path) {
        return;
    }
    const std::filesystem::path chosen(*path);
    const std::string name = chosen.filename().string();
    if (const auto why = open(*path); !why.empty()) {
        runtime::warn(caption, "The file " + name + " cannot be imported: " + why + ".");
        return;
    }
    {
        // The block ends the check's progress before the review window opens and the second
        // progress begins.
        runtime::Progress progress(caption, "Checking the rows of " + name, kProgressAfter);
        switch (check(&progress)) {
        case Outcome::Done:
            break;
        case Outcome::Cancelled:
            return;
        case Outcome::Failed:
            runtime::warn(caption, "The file " + name + " cannot be imported: " + m_error + ".");
            return;
        }
    }
    // This is a file with a header line and no rows after it. When rows were read but all refused,
    // the review opens and shows why.
    if (m_good == 0 && m_refused.empty()) {
        runtime::warn(caption, "The file " + name + " holds no rows to import.");
        return;
    }
    // Called from the review while it is open: a cancelled file dialog or a failed save leaves the
    // review as it was. For "log.csv" the name offered is "log refused.csv".
    const auto saveList = [&] {
        const auto to =
            runtime::chooseSaveFile("Save List", chosen.stem().string() + " refused.csv", "CSV files (*.csv)");
        std::string why;
        if (to && !saveRefused(*to, why)) {
            runtime::warn("Save List", "The file " + *to + " could not be written: " + why);
        }
    };
    if (!reviewImport(caption, m_file.name(), m_good, m_refused, saveList)) {
        return;
    }
    if (m_file.writable() != level::GoAhead) {
        return;
    }
    runtime::Progress progress(caption, "Importing the rows of " + name, kProgressAfter);
    switch (write(&progress)) {
    case Outcome::Done:
        // The number counted by the check is also the number written, since Done means that each
        // row not refused was added.
        runtime::Window::showNotice(std::to_string(m_good) +
                                    (m_good == 1 ? " record imported from " : " records imported from ") + name);
        break;
    case Outcome::Cancelled:
        runtime::Window::showNotice("Import cancelled: nothing was imported from " + name);
        break;
    case Outcome::Failed:
        // A text in m_error is a reason found by the import itself and is shown as it is; with
        // none, the error manager raises the storage error that write() kept.
        if (!m_error.empty()) {
            // A row's reason names its line; one that stopped the import before any row does not.
            runtime::warn(caption, "Nothing was imported from " + name + ": " +
                                       (m_failedLine ? "line " + std::to_string(m_failedLine) + ": " : "") + m_error +
                                       (m_failedLine ? "" : "."));
        } else {
            m_file.errors().setFile(m_file.name());
            m_file.errors().raise(kImportFailed,
                                  m_failedLine ? "line " + std::to_string(m_failedLine) + " of " + name : name);
        }
        break;
    }
}

} // namespace framework
