// SPDX-License-Identifier: GPL-3.0-or-later
// The browse manager's list out of the program: every row of the list to a CSV file, or printed as a
// report, with a progress dialog for a long list.
#include "core/Clock.h"
#include "core/CsvFile.h"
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

constexpr int kRetrievalError = 31; // the error manager's message for a record that cannot be read

// A list longer than this shows its progress, and can be cancelled.
constexpr std::int64_t kProgressAfter = 5000;

std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(' ');
    const auto end = text.find_last_not_of(' ');
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

void tell(const std::string& caption, const std::string& text) {
    runtime::MessageRequest request;
    request.caption = caption;
    request.text = text;
    request.icon = runtime::MessageIcon::Exclamation;
    runtime::showMessage(request);
}

} // namespace

std::vector<runtime::ListColumn> BrowseManager::columns() const {
    const auto* list = m_manager->window().controlDef(m_list);
    return list ? runtime::parseListFormat(list->text).value_or(std::vector<runtime::ListColumn>{})
                : std::vector<runtime::ListColumn>{};
}

void BrowseManager::exportList() {
    if (!m_view) {
        return;
    }
    const std::string caption = "Export to CSV";
    const auto path = runtime::chooseSaveFile(caption, window().title() + ".csv", "CSV files (*.csv)");
    if (!path) {
        return;
    }
    runtime::CsvFile file(*path);
    if (!file.open()) {
        tell(caption, "The file " + *path + " could not be written: " + file.error());
        return;
    }
    const runtime::ListCells cells(columns());
    file.write(cells.headers());
    runtime::Progress progress(caption, "Exporting the list to " + std::filesystem::path(*path).filename().string(),
                               kProgressAfter);
    const ListSource source{*m_view, cells, [this](const runtime::View::Row& row) { return rowValues(row); },
                            percentThrough()};
    switch (streamList(source, &progress, [&file](const std::vector<std::string>& row) { file.write(row); })) {
    case Streamed::Done:
        if (!file.commit()) {
            tell(caption, "The file " + *path + " could not be written: " + file.error());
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
    for (const auto& [captionControl, value] : m_figures) {
        std::string figure = trimmed(w.text(captionControl));
        if (!figure.empty() && figure.back() != ':') {
            figure += ':';
        }
        heading.figures.push_back(figure + " " + trimmed(w.text(value)));
    }
    const runtime::ListCells cells(columns());
    runtime::ListReport report(printer, cells.columns(), heading);
    if (!report.begin()) {
        tell(caption, "The printer could not be started.");
        return;
    }
    runtime::Progress progress(caption, "Printing the list", kProgressAfter);
    const ListSource source{*m_view, cells, [this](const runtime::View::Row& row) { return rowValues(row); },
                            percentThrough()};
    switch (streamList(source, &progress, [&report](const std::vector<std::string>& row) { report.add(row); })) {
    case Streamed::Done:
        if (!report.end()) {
            tell(caption, "The report could not be completed.");
        }
        break;
    case Streamed::Failed:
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
