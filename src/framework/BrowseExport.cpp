// SPDX-License-Identifier: GPL-3.0-or-later
// The browse manager's list out of the program: every row of the list to a CSV file, or printed as a
// report, with a progress dialog for a long list.
#include "core/Clock.h"
#include "core/CsvFile.h"
#include "core/Date.h"
#include "core/MessageBox.h"
#include "core/Picture.h"
#include "framework/BrowseManager.h"
#include "framework/ListExport.h"
#include "gui/Dialogs.h"
#include "gui/ListReport.h"
#include "gui/Progress.h"
#include "gui/Window.h"

#include <filesystem>

namespace framework {
namespace {

// Writes the rows of a browse's view to a CSV file or prints them as a report. Both ways stream
// the rows under a progress dialog and end as done, failed or cancelled; only a finished run
// commits the file or ends the report. The CSV takes its columns from exportColumns, which adds
// extra fields to the listed ones, while the report prints the listed columns only. Neither does
// anything until the browse has its view.
constexpr int kRetrievalError = 31; // the error manager's message for a record that cannot be read

// A list longer than this shows its progress, and can be cancelled.
constexpr std::int64_t kProgressAfter = 5000;

// Strips spaces only, not tabs. Text of nothing but spaces gives an empty string; for "  ab " the
// first and last letters are at 2 and 3, so two characters are taken.
std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(' ');
    const auto end = text.find_last_not_of(' ');
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// A line of text as part of a file's name: no folder separators, nothing a file system refuses.
std::string inFileName(std::string text) {
    for (char& c : text) {
        if (c == '/' || c == '\\' || c == ':' || runtime::utf8::isControl(static_cast<unsigned char>(c))) {
            c = '-';
        }
    }
    return text;
}

} // namespace

// Reads the columns from the format text of the list control. A missing control or a format that
// cannot be parsed gives no columns instead of an error.
std::vector<runtime::ListColumn> BrowseManager::columns() const {
    const auto* list = m_manager->window().controlDef(m_list);
    return list ? runtime::parseListFormat(list->text).value_or(std::vector<runtime::ListColumn>{})
                : std::vector<runtime::ListColumn>{};
}

// before is the place of a listed column, counted from 0; the number of listed columns puts the
// extra after the last one.
void BrowseManager::addExportColumn(int before, std::string header, Pair pair) {
    m_exportExtras.push_back(ExportExtra{before, std::move(header), pair});
}

// Merges the listed columns with the extras. Column c of the list belongs to pair c, and a listed
// column without a pair is left out. The result keeps pointers to the field descriptions, so the
// layouts have to outlive it.
std::vector<ExportColumn>
BrowseManager::exportColumns(const std::vector<runtime::ListColumn>& listed, const std::vector<Pair>& pairs,
                             const std::vector<ExportExtra>& extras,
                             const std::function<const runtime::RecordLayout&(int file)>& layoutOf) {
    const auto column = [&layoutOf](std::string header, const Pair& pair) {
        return ExportColumn{std::move(header), pair.file, pair.field,
                            &layoutOf(pair.file).fields.at(static_cast<std::size_t>(pair.field))};
    };
    std::vector<ExportColumn> result;
    // Runs one step past the last column, for the extras that follow it. With three listed columns
    // and extras before 0 and 3, the result is extra, three columns, extra. Extras at the same
    // place keep the order in which they were added.
    for (std::size_t c = 0; c <= listed.size(); ++c) {
        for (const auto& extra : extras) {
            if (extra.before == static_cast<int>(c)) {
                result.push_back(column(extra.header, extra.pair));
            }
        }
        if (c < listed.size() && c < pairs.size()) {
            result.push_back(column(listed[c].header, pairs[c]));
        }
    }
    return result;
}

std::vector<ExportColumn> BrowseManager::exportColumns() const {
    // File 0 is the primary file and file n the join n - 1. The return type is spelled out because
    // a lambda would otherwise return a copy of the layout, and exportColumns keeps pointers into
    // it.
    return exportColumns(columns(), m_pairs, m_exportExtras, [this](int file) -> const runtime::RecordLayout& {
        return file == 0 ? m_primary->layout() : m_joins.at(static_cast<std::size_t>(file - 1)).file->layout();
    });
}

// percentThrough works on a whole row, but here only a position's key is at hand. So a blank
// primary record is made with just the first key field filled in, and that row is measured. The
// function returned refers to this browse and must not outlive it.
std::function<int(const runtime::Position&)> BrowseManager::percentAt() const {
    auto through = percentThrough();
    // The key's first value as a record holds it (a date as its day number) stands for the row.
    return [this, through = std::move(through)](const runtime::Position& position) {
        if (position.key.empty()) {
            return 0;
        }
        const auto& field = m_primary->layout().fields.at(static_cast<std::size_t>(firstKeyField()));
        runtime::View::Row row;
        row.records.emplace_back(m_primary->layout().size);
        runtime::clearRecord(m_primary->layout(), row.records.back());
        runtime::FieldValue value = position.key.front();
        if (field.kind == runtime::FieldKind::Date && std::holds_alternative<std::string>(value)) {
            // The key has the date as ISO text, while the record field takes a day number; text
            // that is no date becomes 0.
            value = std::int64_t{runtime::fromIso(std::get<std::string>(value)).value_or(0)};
        }
        (void)runtime::setFieldValue(field, row.records.back(), value); // a key value read from the file fits it
        return through(row);
    };
}

void BrowseManager::exportList() {
    if (!m_view) {
        return;
    }
    const std::string caption = "Export to CSV";
    const std::string scoped = scope();
    const auto path = runtime::chooseSaveFile(
        caption, window().title() + (scoped.empty() ? "" : ", " + inFileName(scoped)) + ".csv", "CSV files (*.csv)");
    if (!path) {
        return;
    }
    runtime::CsvFile file(*path);
    // Opened before any row is read, so that a path that cannot be written is reported at once and
    // not after a long export.
    if (!file.open()) {
        runtime::warn(caption, "The file " + *path + " could not be written: " + file.error());
        return;
    }
    runtime::Progress progress(caption, "Exporting the list to " + std::filesystem::path(*path).filename().string(),
                               kProgressAfter);
    const ExportSource source{*m_view, exportColumns(), percentAt()};
    switch (exportRows(source, &progress, file)) {
    case Streamed::Done:
        // The commit can fail too, even after every row was exported, so it has its own message.
        if (!file.commit()) {
            runtime::warn(caption, "The file " + *path + " could not be written: " + file.error());
        }
        break;
    case Streamed::Failed:
        m_primary->errors().setFile(m_primary->name());
        m_primary->errors().raise(kRetrievalError);
        break;
    case Streamed::Cancelled:
        break; // the file goes unwritten
    }
}

// Asks for the printer, gathers the heading, counts the rows and then streams them into the
// report. The view is therefore gone through twice.
void BrowseManager::printList() {
    if (!m_view) {
        return;
    }
    const std::string caption = "Print";
    QPrinter& printer = runtime::programPrinter();
    if (!runtime::choosePrinter(printer, caption)) {
        return;
    }
    auto& w = window();
    runtime::ListReport::Heading heading;
    heading.title = w.title();
    heading.date = runtime::Picture::parse("@D2")->format(static_cast<std::int64_t>(runtime::clock().today()));
    heading.scope = scope();
    for (const auto& [captionControl, value] : m_figures) {
        std::string figure = trimmed(w.text(captionControl));
        // The caption gets a colon unless it ends in one: "Entries" and "Entries:" with the value
        // 42 both print as "Entries: 42".
        if (!figure.empty() && figure.back() != ':') {
            figure += ':';
        }
        heading.figures.push_back(figure + " " + trimmed(w.text(value)));
    }
    // The rows counted first, so that each page can say how many there are.
    const auto rows = countRows(*m_view);
    if (!rows) {
        // No count does not have to mean a failure: only an error in the view is reported,
        // otherwise printing ends without a message.
        if (m_view->error()) {
            m_primary->errors().setFile(m_primary->name());
            m_primary->errors().raise(kRetrievalError);
        }
        return;
    }
    // The count has to be in the heading before the report is made from it below.
    heading.rows = *rows;
    const runtime::ListCells cells(columns());
    runtime::ListReport report(printer, cells.columns(), heading);
    if (!report.begin()) {
        runtime::warn(caption, "The printer could not be started.");
        return;
    }
    runtime::Progress progress(caption, "Printing the list", kProgressAfter);
    const ListSource source{*m_view, cells, [this](const runtime::View::Row& row) { return rowValues(row); },
                            percentThrough()};
    switch (streamList(source, &progress, [&report](const std::vector<std::string>& row) { report.add(row); })) {
    case Streamed::Done:
        if (!report.end()) {
            runtime::warn(caption, "The report could not be completed.");
        }
        break;
    case Streamed::Failed:
        // A report that has begun is aborted on failure and on cancelling alike, here before the
        // message is raised.
        report.abort();
        m_primary->errors().setFile(m_primary->name());
        m_primary->errors().raise(kRetrievalError);
        break;
    case Streamed::Cancelled:
        report.abort();
        break;
    }
}

} // namespace framework
