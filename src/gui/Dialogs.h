// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's own dialogs that ask the user for a choice: a file to save to or to read, a printer. The program
// uses the toolkit's forms; tests install a scripted service through the same interface.
#pragma once

#include <optional>
#include <string>

class QFileDialog;
class QPrinter;
class QWidget;

namespace runtime {

class DialogService {
public:
    virtual ~DialogService() = default;
    // The file the user chose to save to, nothing when cancelled; returns once the user has answered.
    virtual std::optional<std::string> saveFileName(const std::string& caption, const std::string& suggested,
                                                    const std::string& filter) = 0;
    // The file the user chose to read, nothing when cancelled; returns once the user has answered.
    virtual std::optional<std::string> openFileName(const std::string& caption, const std::string& filter) = 0;
    // The printer dialog on the given printer, which it sets as the user chooses; false when cancelled.
    virtual bool choosePrinter(QPrinter& printer, const std::string& caption) = 0;
};

// The save dialog that chooseSaveFile() shows, made but not opened.
QFileDialog* makeSaveDialog(QWidget* parent, const std::string& caption, const std::string& suggested,
                            const std::string& filter);

// The open dialog that chooseOpenFile() shows, made but not opened: like the save dialog, it never
// opens the files it lists.
QFileDialog* makeOpenDialog(QWidget* parent, const std::string& caption, const std::string& filter);
std::optional<std::string> chooseOpenFile(const std::string& caption, const std::string& filter);
std::optional<std::string> chooseSaveFile(const std::string& caption, const std::string& suggested,
                                          const std::string& filter);
bool choosePrinter(QPrinter& printer, const std::string& caption);
// Installs the service (nullptr: the toolkit's dialogs).
void setDialogService(DialogService* service);

// The program's printer: what the user chooses in the printer dialog holds for every print of the run.
QPrinter& programPrinter();
// The printer set-up: the printer dialog on the program's printer, opened without waiting for it.
void openPrintSetup();

} // namespace runtime
