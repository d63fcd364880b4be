// SPDX-License-Identifier: GPL-3.0-or-later
// The file and printer dialogs on Qt. Each opens without a nested event loop: the asking thread
// yields until the dialog has finished.
#include "gui/Dialogs.h"

#include "core/Threads.h"
#include "gui/Window.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <memory>

namespace runtime {
namespace {

QWidget* parentWindow() {
    QWidget* active = QApplication::activeWindow();
    if (!active && Window::frame()) {
        active = Window::frame()->widget();
    }
    return active;
}

// Opens a dialog and yields until it finishes; whether it was accepted. Outside a thread nothing can
// wait: the dialog goes, unanswered.
bool answered(QDialog* dialog) {
    auto& scheduler = Scheduler::instance();
    const int thread = scheduler.current();
    auto result = std::make_shared<std::optional<bool>>();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [result, thread](int code) {
        *result = code == QDialog::Accepted;
        Scheduler::instance().wake(thread);
    });
    if (thread == 0) {
        dialog->deleteLater();
        return false;
    }
    dialog->open();
    scheduler.waitUntil([&result] { return result->has_value(); });
    return **result;
}

// Names a file's kind by its name alone. The toolkit's own provider reads a file whose name it does
// not know to tell its kind, and opening and closing the record files' journal and shared-memory
// files from this process releases the locks the database engine holds on them: other stations
// would then write as if alone. The dialog's own widgets (never the desktop's, which would read
// them too) and this provider never open a file they list.
class NamesOnly final : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QAbstractFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override { return icon(info.isDir() ? Folder : File); }
    QString type(const QFileInfo& info) const override {
        return info.isDir()              ? QStringLiteral("Folder")
               : info.suffix().isEmpty() ? QStringLiteral("File")
                                         : info.suffix().toUpper() + QStringLiteral(" File");
    }
};

} // namespace

QFileDialog* makeSaveDialog(QWidget* parent, const std::string& caption, const std::string& suggested,
                            const std::string& filter) {
    auto* dialog = new QFileDialog(parent, QString::fromStdString(caption), QString(), QString::fromStdString(filter));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    auto* names = new NamesOnly;
    dialog->setIconProvider(names);
    QObject::connect(dialog, &QObject::destroyed, [names] { delete names; });
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(QString::fromStdString(suggested));
    dialog->setDefaultSuffix(QFileInfo(QString::fromStdString(suggested)).suffix());
    return dialog;
}

QFileDialog* makeOpenDialog(QWidget* parent, const std::string& caption, const std::string& filter) {
    auto* dialog = new QFileDialog(parent, QString::fromStdString(caption), QString(), QString::fromStdString(filter));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    auto* names = new NamesOnly;
    dialog->setIconProvider(names);
    QObject::connect(dialog, &QObject::destroyed, [names] { delete names; });
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return dialog;
}

namespace {

// The file a file dialog was answered with; nothing when it was cancelled.
std::optional<std::string> chosenFile(QFileDialog* dialog) {
    auto chosen = std::make_shared<QString>();
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& file) { *chosen = file; });
    if (!answered(dialog) || chosen->isEmpty()) {
        return std::nullopt;
    }
    return chosen->toStdString();
}

class QtDialogs final : public DialogService {
public:
    std::optional<std::string> saveFileName(const std::string& caption, const std::string& suggested,
                                            const std::string& filter) override {
        return chosenFile(makeSaveDialog(parentWindow(), caption, suggested, filter));
    }
    std::optional<std::string> openFileName(const std::string& caption, const std::string& filter) override {
        return chosenFile(makeOpenDialog(parentWindow(), caption, filter));
    }
    bool choosePrinter(QPrinter& printer, const std::string& caption) override {
        auto* dialog = new QPrintDialog(&printer, parentWindow());
        dialog->setWindowTitle(QString::fromStdString(caption));
        // A list prints whole: no page range to choose.
        dialog->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintCollateCopies |
                           QAbstractPrintDialog::PrintShowPageSize);
        return answered(dialog);
    }
};

QtDialogs g_qtDialogs;
DialogService* g_service = &g_qtDialogs;

} // namespace

std::optional<std::string> chooseSaveFile(const std::string& caption, const std::string& suggested,
                                          const std::string& filter) {
    return g_service->saveFileName(caption, suggested, filter);
}

std::optional<std::string> chooseOpenFile(const std::string& caption, const std::string& filter) {
    return g_service->openFileName(caption, filter);
}

bool choosePrinter(QPrinter& printer, const std::string& caption) {
    return g_service->choosePrinter(printer, caption);
}

void setDialogService(DialogService* service) {
    g_service = service ? service : &g_qtDialogs;
}

QPrinter& programPrinter() {
    // Made once and never destroyed: the toolkit's print plugins may be gone by the time static objects
    // are, and the operating system takes it back at the end.
    static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

void openPrintSetup() {
    // Set-up chooses the printer, its paper and orientation; what to print is asked when printing.
    auto* dialog = new QPrintDialog(&programPrinter(), parentWindow());
    dialog->setObjectName("PrintSetup");
    dialog->setWindowTitle("Print Setup");
    dialog->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    if (auto* buttons = dialog->findChild<QDialogButtonBox*>()) {
        if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) {
            ok->setText("OK");
        }
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
}

} // namespace runtime
