// SPDX-License-Identifier: GPL-3.0-or-later
// The log browse's list out of the program: every entry to a CSV file read back by a CSV parser, the
// cancel of a long export, and the list printed to PDF, read back as text and as page images.
#include "core/CsvFile.h"
#include "core/Fields.h"
#include "core/Wait.h"
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "gui/Dialogs.h"
#include "storage/Statement.h"
#include "support/ProcedureFixture.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <csv.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <set>
#include <sqlite3.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Log entries made straight in SQL in one transaction: requisitions in order, every third entry's
// buyer missing from BUYER, every fourth still open, and vendors with commas, quotes and accents.
std::string logEntries(int count) {
    return "PRAGMA cache_size = -400000; PRAGMA synchronous = OFF; BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
           "SELECT i + 1 FROM n WHERE i < " +
           std::to_string(count) +
           ") INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, VENDOR, PO_NUMBER, DUE_DATE, DAYS) "
           "SELECT printf('R%07d', i), CASE i % 3 WHEN 0 THEN 5 WHEN 1 THEN 7 ELSE 9 END, "
           "date('1999-01-01', '+' || (i % 900) || ' days'), "
           "CASE WHEN i % 4 = 0 THEN '' ELSE date('1999-01-04', '+' || (i % 900) || ' days') END, "
           "CASE i % 5 WHEN 0 THEN 'Smith, \"Best\" & Co' WHEN 1 THEN 'Müller Büro' ELSE 'Vendor ' || (i % 997) END, "
           "'PO' || i, date('1999-02-01', '+' || (i % 900) || ' days'), CASE WHEN i % 4 = 0 THEN 0 ELSE 3 END "
           "FROM n; COMMIT;";
}

// The rows in requisition order, as the database itself formats them: as the list shows them, or as
// an export writes them (the buyer's code beside the name, dates in ISO 8601 as the file keeps them).
class ExpectedRows {
public:
    enum Form { Listed, Exported };
    explicit ExpectedRows(Form form = Listed) {
        sqlite3_open("LOG.sqlite", &m_db);
        sqlite3_exec(m_db, "ATTACH 'BUYER.sqlite' AS B", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(m_db,
                           form == Listed
                               ? "SELECT REQUISITION, COALESCE(B.BUYER.NAME, ''), "
                                 "COALESCE(strftime('%m/%d/%Y', NULLIF(DATE_IN, '')), ''), "
                                 "COALESCE(strftime('%m/%d/%Y', NULLIF(DATE_COMPLETED, '')), ''), DAYS, VENDOR, "
                                 "PO_NUMBER, COALESCE(strftime('%m/%d/%Y', NULLIF(DUE_DATE, '')), '') "
                                 "FROM LOG LEFT JOIN B.BUYER ON B.BUYER.ID = LOG.BUYER ORDER BY REQUISITION"
                               : "SELECT REQUISITION, LOG.BUYER, COALESCE(B.BUYER.NAME, ''), DATE_IN, DATE_COMPLETED, "
                                 "DAYS, VENDOR, PO_NUMBER, DUE_DATE "
                                 "FROM LOG LEFT JOIN B.BUYER ON B.BUYER.ID = LOG.BUYER ORDER BY REQUISITION",
                           -1, &m_statement, nullptr);
    }
    ~ExpectedRows() {
        sqlite3_finalize(m_statement);
        sqlite3_close(m_db);
    }
    std::optional<std::vector<std::string>> next() {
        if (sqlite3_step(m_statement) != SQLITE_ROW) {
            return std::nullopt;
        }
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(m_statement); ++c) {
            row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(m_statement, c)));
        }
        return row;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

// A CSV file read by libcsv in its strict mode, one record at a time, fields kept exactly as quoted,
// after the byte-order mark that the file must begin with.
struct CsvReader {
    std::vector<std::string> fields;
    std::function<void(const std::vector<std::string>&)> onRecord;

    static void field(void* text, std::size_t length, void* self) {
        static_cast<CsvReader*>(self)->fields.emplace_back(static_cast<const char*>(text), length);
    }
    static void record(int, void* self) {
        auto& reader = *static_cast<CsvReader*>(self);
        reader.onRecord(reader.fields);
        reader.fields.clear();
    }
    bool read(const fs::path& path) {
        csv_parser parser;
        if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0) {
            return false;
        }
        csv_set_space_func(&parser, [](unsigned char) { return 0; }); // no trimming of blanks
        std::ifstream in(path, std::ios::binary);
        std::vector<char> buffer(1 << 16);
        in.read(buffer.data(), 3);
        bool ok = std::string(buffer.data(), 3) == "\xEF\xBB\xBF";
        while (ok && in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto length = static_cast<std::size_t>(in.gcount());
            ok = csv_parse(&parser, buffer.data(), length, field, record, this) == length;
        }
        ok = ok && csv_fini(&parser, field, record, this) == 0;
        csv_free(&parser);
        return ok;
    }
};

// A grey page image as pdftoppm writes it (binary PGM, 255 the brightest).
struct Page {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    bool read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::string magic;
        int brightest = 0;
        in >> magic >> width >> height >> brightest;
        in.get();
        pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
        return magic == "P5" && brightest == 255 && in.good();
    }
    // Whether any pixel in the columns from x0 up to x1 is darker than paper.
    bool inkBetween(int x0, int x1) const {
        for (int y = 0; y < height; ++y) {
            for (int x = x0; x < x1; ++x) {
                if (pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)] < 200) {
                    return true;
                }
            }
        }
        return false;
    }
};

std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    if (pipe) {
        pclose(pipe);
    }
    return output;
}

class ExportTest : public support::ProcedureFixture {
protected:
    ExportTest() : ProcedureFixture({.buyers = {{5, "Zoë Achterberg"}, {7, "Buyer 7"}}}) {}
    void addEntries(int count) { sql(logEntries(count)); }
    // The item of the list's popup menu, and the work it starts until it is done.
    void choose(support::WindowHandle& browse, const std::string& item) {
        browse.choosePopup("?BROWSE:1", 0, item);
        // A long export yields at each page while its progress shows: the robot goes on until it is done.
        while (progressOpen()) {
            robot.settle();
        }
    }
    static bool progressOpen() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "Progress") {
                return true;
            }
        }
        return false;
    }
    // Files in the folder other than the record files.
    static std::vector<std::string> strayFiles() {
        std::vector<std::string> found; // in name order
        for (const auto& entry : fs::directory_iterator(fs::current_path())) {
            if (entry.path().filename().string().find(".sqlite") == std::string::npos) {
                found.push_back(entry.path().filename().string());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    support::ScriptedDialogs dialogs;
};

// The file dialogs list the folder of the record files without opening any of them: a file that this
// process opens and closes loses the locks the engine holds on it, and the other stations would write
// as if they were alone.
TEST_F(ExportTest, TheSaveDialogListsTheRecordFilesWithoutReleasingTheirLocks) {
    addEntries(3);
    openBrowse(); // the files open, their journals and shared memory locked
    // The locks this process holds on the files' shared memory, which the engine keeps as long as a
    // file is open (a reader's passing locks on the file itself come and go, and are not counted).
    const auto locks = [] {
        std::vector<std::string> inodes;
        for (const char* file : {"LOG.sqlite-shm", "BUYER.sqlite-shm"}) {
            struct stat info {};
            if (::stat(file, &info) == 0) {
                inodes.push_back(":" + std::to_string(info.st_ino));
            }
        }
        std::ifstream in("/proc/locks");
        const std::string self = std::to_string(::getpid());
        int held = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::vector<std::string> field{std::istream_iterator<std::string>(fields), {}};
            const auto pid = std::find(field.begin(), field.end(), self);
            if (pid != field.end() && pid + 1 != field.end() &&
                std::any_of(inodes.begin(), inodes.end(),
                            [&](const std::string& inode) { return (pid + 1)->ends_with(inode); })) {
                ++held;
            }
        }
        return held;
    };
    // A reader's passing lock may be counted in one look and gone in the next: the locks held are the fewest
    // seen over a few looks, and a lock is lost only when no look afterwards finds as many.
    const auto looks = [&](bool fewest) {
        int result = locks();
        for (int i = 0; i < 10; ++i) {
            QTest::qWait(20);
            result = fewest ? std::min(result, locks()) : std::max(result, locks());
        }
        return result;
    };
    const int held = looks(true);
    ASSERT_GT(held, 0) << "the engine locks the files it has open";
    // The export's save dialog, and the import's open dialog.
    for (QFileDialog* dialog : {runtime::makeSaveDialog(nullptr, "Export to CSV", "list.csv", "CSV files (*.csv)"),
                                runtime::makeOpenDialog(nullptr, "Import from CSV", "All files (*)")}) {
        dialog->setDirectory(QDir::currentPath());
        for (auto mode : {QFileDialog::List, QFileDialog::Detail}) {
            dialog->setViewMode(mode);
            dialog->show();
            QTest::qWait(400); // the listing and the files' details are gathered on a thread of the toolkit's
        }
        // None is lost (a reader's lock on the shared memory may come and go meanwhile: one more is no fault).
        EXPECT_GE(looks(false), held) << dialog->windowTitle().toStdString();
        delete dialog;
    }
}

TEST_F(ExportTest, AMillionEntriesGoToCsvEveryRowAndFieldExactAndInOrder) {
    constexpr int kEntries = 1'000'000;
    addEntries(kEntries);
    auto browse = openBrowse();
    dialogs.file = (fs::current_path() / "log.csv").string();
    choose(browse, "Export to CSV\u2026");
    ASSERT_EQ(dialogs.suggested, std::vector<std::string>{"Browse the LOG File.csv"});
    ASSERT_TRUE(fs::exists(*dialogs.file));
    EXPECT_EQ(strayFiles(), std::vector<std::string>{"log.csv"}) << "no temporary file is left beside it";

    ExpectedRows expected(ExpectedRows::Exported);
    std::int64_t records = 0, mismatches = 0;
    CsvReader reader;
    reader.onRecord = [&](const std::vector<std::string>& fields) {
        if (records++ == 0) {
            EXPECT_EQ(fields, (std::vector<std::string>{"REQUISITION", "BUYER CODE", "BUYER NAME", "DATE IN",
                                                        "DATE COMPLETED", "DAYS", "VENDOR", "PO NUMBER", "DUE DATE"}));
            return;
        }
        const auto row = expected.next();
        if (!row || fields != *row) {
            if (++mismatches <= 3) {
                ADD_FAILURE() << "record " << records << " differs: " << fields.at(0);
            }
        }
    };
    ASSERT_TRUE(reader.read(*dialogs.file)) << "strict RFC 4180";
    EXPECT_EQ(records, kEntries + 1);
    EXPECT_EQ(mismatches, 0);
    EXPECT_FALSE(expected.next()) << "every entry was exported";
}

// Values that another program stored with control characters (in a file made before the checks
// refused them) are shown, copied and exported with each control a space: the clipboard and the CSV
// file hold no control but their own separators and line ends, and the CSV reads back strictly.
TEST_F(ExportTest, ControlsStoredByAnotherProgramAreShownCopiedAndExportedAsSpaces) {
    sql("PRAGMA ignore_check_constraints = ON; INSERT INTO LOG (REQUISITION, BUYER, VENDOR, PO_NUMBER) VALUES "
        "('R1', 5, 'Red' || char(27) || '[31m', 'PO' || char(9) || '1' || char(13) || char(10)), "
        "('R2', 7, 'A' || char(0) || substr(replace(hex(zeroblob(100)), '0', 'B'), 1, 200), 'x' || char(127) || 'y')");
    const std::vector<std::string> rows[] = {
        {"R1", "Zoë Achterberg", "", "", "0", "Red [31m", "PO 1", ""},
        {"R2", "Buyer 7", "", "", "0", "A " + std::string(28, 'B'), "x y", ""},
    };
    const std::vector<std::string> exportedRows[] = {
        {"R1", "5", "Zoë Achterberg", "", "", "0", "Red [31m", "PO 1", ""},
        {"R2", "7", "Buyer 7", "", "", "0", "A " + std::string(28, 'B'), "x y", ""},
    };
    const auto onlyOwnControls = [](const std::string& text, const std::string& own) {
        return std::none_of(text.begin(), text.end(), [&](char c) {
            return runtime::utf8::isControl(static_cast<unsigned char>(c)) && own.find(c) == std::string::npos;
        });
    };
    auto browse = openBrowse();
    for (std::size_t column = 0; column < rows[0].size(); ++column) {
        EXPECT_EQ(browse.highlighted("?BROWSE:1", static_cast<int>(column)), rows[0][column]) << column;
    }
    robot.menu("Edit", "Copy");
    const std::string copied = QApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(onlyOwnControls(copied, "\t\n"));
    std::string line;
    for (const auto& cell : rows[0]) {
        line += (line.empty() ? "" : "\t") + cell;
    }
    EXPECT_EQ(copied.substr(copied.find('\n') + 1), line + "\n");

    dialogs.file = (fs::current_path() / "log.csv").string();
    choose(browse, "Export to CSV\u2026");
    std::ifstream in(*dialogs.file, std::ios::binary);
    const std::string exported((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(onlyOwnControls(exported, "\r\n"));
    EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), 3) << "a header and two records, each one line";
    std::vector<std::vector<std::string>> records;
    CsvReader reader;
    reader.onRecord = [&](const std::vector<std::string>& fields) {
        records.push_back(fields);
    };
    ASSERT_TRUE(reader.read(*dialogs.file)) << "strict RFC 4180";
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], exportedRows[0]);
    EXPECT_EQ(records[2], exportedRows[1]);
}

// Cancel in the progress of a long export or print: no file is written, and a file of that name that
// was there before stays as it was.
TEST_F(ExportTest, ACancelledExportOrPrintLeavesNoFileBehind) {
    addEntries(30'000);
    auto browse = openBrowse();
    dialogs.file = (fs::current_path() / "log.csv").string();
    dialogs.pdf = (fs::current_path() / "log.pdf").string();
    std::ofstream(*dialogs.file) << "earlier";
    std::ofstream(*dialogs.pdf) << "earlier";
    const auto content = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The export is faster than one breath of the event loop: it breathes at every chunk here, so that the
    // click on Cancel arrives while it runs.
    struct BreathAtEveryChunk {
        BreathAtEveryChunk() { runtime::setBreathInterval(0); }
        ~BreathAtEveryChunk() { runtime::setBreathInterval(15); }
    } breath;
    for (const char* item : {"Export to CSV\u2026", "Print\u2026"}) {
        bool cancelled = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == "Progress" && widget->isVisible() && !cancelled) {
                    widget->findChild<QPushButton*>("Cancel")->click();
                    cancelled = true;
                }
            }
        });
        poll.start(0);
        choose(browse, item);
        EXPECT_TRUE(cancelled) << item << ": a long list shows its progress with Cancel";
        EXPECT_EQ(strayFiles(), (std::vector<std::string>{"log.csv", "log.pdf"})) << item;
        EXPECT_EQ(content(*dialogs.file), "earlier");
        EXPECT_EQ(content(*dialogs.pdf), "earlier");
        EXPECT_TRUE(browse.isOpen());
    }
}

// Cancel in the file or printer dialog writes nothing; a file that cannot be written is a message.
TEST_F(ExportTest, NothingIsWrittenWhenADialogIsCancelledOrTheFileCannotBe) {
    addEntries(10);
    auto browse = openBrowse();
    choose(browse, "Export to CSV\u2026");
    choose(browse, "Print\u2026");
    EXPECT_EQ(dialogs.suggested.size(), 1u);
    EXPECT_EQ(dialogs.printers.size(), 1u);
    EXPECT_EQ(strayFiles(), std::vector<std::string>{});
    dialogs.file = (fs::current_path() / "missing" / "log.csv").string();
    choose(browse, "Export to CSV\u2026");
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle().toStdString(), "Export to CSV");
    EXPECT_TRUE(box->text().contains("missing/log.csv")) << box->text().toStdString();
    robot.answer(QMessageBox::Ok);
    EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

// The report is printed on the program's printer, the one Print Setup chose; every entry appears once,
// each page has the title, the figures and the column headers, and every line keeps its last column:
// nothing runs past the right edge into the margin.
// A narrow column of digits (a buyer's three-digit ID) prints whole: digits are wider than the average
// letter that columns are measured in.
TEST_F(ExportTest, ANarrowColumnOfDigitsPrintsWhole) {
    robot.menu("Browse", "Browse the BUYER file");
    auto buyers = robot.windows("Browse the BUYER File").back();
    dialogs.pdf = (fs::current_path() / "buyers.pdf").string();
    choose(buyers, "Print\u2026");
    ASSERT_TRUE(fs::exists(*dialogs.pdf));
    const std::string text = run("pdftotext -layout buyers.pdf -");
    for (const char* id : {"005", "007"}) {
        EXPECT_NE(text.find(id), std::string::npos) << text;
    }
    EXPECT_EQ(text.find("\u2026"), std::string::npos) << "nothing cut short: " << text;
}

// A name in a script that the default font lacks prints in its own letters, not as empty boxes: the
// program finds a font that has them (the package depends on one).
TEST_F(ExportTest, NamesInEveryScriptPrintInTheirOwnLetters) {
    const std::vector<std::string> names = {"Zoë Achterberg", "日本商事", "한국상사", "Ελληνικά Είδη", "Сбыт и Ко"};
    sql("BUYER.sqlite", "INSERT INTO BUYER (ID, NAME) VALUES (9, '" + names[1] + "'), (11, '" + names[2] +
                            "'), (12, '" + names[3] + "'), (13, '" + names[4] + "')");
    robot.menu("Browse", "Browse the BUYER file");
    auto buyers = robot.windows("Browse the BUYER File").back();
    dialogs.pdf = (fs::current_path() / "buyers.pdf").string();
    choose(buyers, "Print\u2026");
    ASSERT_TRUE(fs::exists(*dialogs.pdf));
    const std::string text = run("pdftotext -layout buyers.pdf -");
    for (const std::string& name : names) {
        EXPECT_NE(text.find(name), std::string::npos) << name << " in:\n" << text;
    }
}

TEST_F(ExportTest, AHundredEntriesPrintToPdfOnceEachWithTheHeadersOnEveryPageAndNothingCut) {
    addEntries(100);
    auto browse = openBrowse();
    dialogs.pdf = (fs::current_path() / "log.pdf").string();
    choose(browse, "Print\u2026");
    ASSERT_EQ(dialogs.printers, std::vector<QPrinter*>{&runtime::programPrinter()});
    ASSERT_TRUE(fs::exists(*dialogs.pdf));
    EXPECT_EQ(strayFiles(), std::vector<std::string>{"log.pdf"});

    std::vector<std::string> pages;
    std::stringstream text(run("pdftotext -layout log.pdf -"));
    for (std::string page; std::getline(text, page, '\f');) {
        if (page.find_first_not_of(" \n") != std::string::npos) {
            pages.push_back(page);
        }
    }
    ASSERT_GE(pages.size(), 2u) << "a hundred entries take more than a page";
    for (std::size_t p = 0; p < pages.size(); ++p) {
        for (const std::string& expected :
             {std::string("Browse the LOG File"), std::string("06/01/1999"), std::string("Total Records: 100"),
              std::string("Avg. D.T.C.: 3"), "Page " + std::to_string(p + 1) + " of " + std::to_string(pages.size()),
              std::string("REQUISITION"), std::string("BUYER NAME"), std::string("DATE COMPLETED"),
              std::string("VENDOR"), std::string("PO NUMBER"), std::string("DUE DATE")}) {
            EXPECT_NE(pages[p].find(expected), std::string::npos) << "page " << p + 1 << " lacks " << expected;
        }
    }
    const std::string all = text.str();
    ExpectedRows expected;
    int entries = 0;
    while (const auto row = expected.next()) {
        ++entries;
        const auto at = all.find(row->at(0));
        ASSERT_NE(at, std::string::npos) << row->at(0);
        EXPECT_EQ(all.find(row->at(0), at + 1), std::string::npos) << row->at(0) << " printed twice";
        const std::string line = all.substr(at, all.find('\n', at) - at);
        EXPECT_NE(line.find(row->at(5)), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with(row->at(7))) << "the due date closes the line: " << line;
    }
    EXPECT_EQ(entries, 100);

    run("pdftoppm -gray -r 36 log.pdf page");
    int images = 0;
    for (const auto& entry : fs::directory_iterator(fs::current_path())) {
        if (entry.path().extension() != ".pgm") {
            continue;
        }
        ++images;
        Page page;
        ASSERT_TRUE(page.read(entry.path())) << entry.path();
        const int margin = page.width * 3 / 210; // the paper's unprintable edge is wider than 3 mm
        EXPECT_FALSE(page.inkBetween(page.width - margin, page.width)) << entry.path() << ": ink in the right margin";
        EXPECT_TRUE(page.inkBetween(page.width - page.width / 8, page.width - margin)) << "the last column is there";
    }
    EXPECT_EQ(images, static_cast<int>(pages.size()));
}

// The ranged list's first tab holds its range only: its print says so under the title, and its
// export's suggested name carries it; the other tabs hold the whole log and name no range.
TEST_F(ExportTest, TheRangedListNamesItsRangeInItsPrintAndItsFileName) {
    addEntries(10);
    robot.menu("Browse", "Browse the LOG file for a month");
    auto prompt = robot.window("Select Date Range to View");
    prompt.type("?STARTING_DATE", "01/05/1999").key(Qt::Key_Tab);
    prompt.type("?ENDING_DATE", "01/08/1999").key(Qt::Key_Tab);
    prompt.press("?OKBUTTON");
    auto browse = robot.windows("Browse the LOG File").back();
    const struct {
        int tab;
        std::string scope; // in the print
        std::string name;  // the export's suggested file name
    } cases[] = {
        {1, "DATE COMPLETED from 01/05/1999 to 01/08/1999",
         "Browse the LOG File, DATE COMPLETED from 01-05-1999 to 01-08-1999.csv"},
        {2, "", "Browse the LOG File.csv"},
    };
    for (const auto& c : cases) {
        browse.selectTab("?CURRENTTAB", c.tab);
        dialogs.suggested.clear();
        dialogs.file = (fs::current_path() / "range.csv").string();
        choose(browse, "Export to CSV\u2026");
        EXPECT_EQ(dialogs.suggested, std::vector<std::string>{c.name});
        dialogs.pdf = (fs::current_path() / "range.pdf").string();
        choose(browse, "Print\u2026");
        const std::string text = run("pdftotext -layout range.pdf -");
        EXPECT_NE(text.find("Page 1 of 1"), std::string::npos) << text;
        if (c.scope.empty()) {
            EXPECT_EQ(text.find(" from "), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find(c.scope), std::string::npos) << text;
        }
    }
}

// Every list of the program has its items after a separator below its own (the lists of a whole
// file the import after them), and exports what it
// lists: the ranged browse its range in completion order, the buyer form's tab that buyer's entries.
TEST_F(ExportTest, EveryListExportsWhatItListsInItsOrder) {
    addEntries(10);
    const struct {
        const char* name;
        std::function<support::WindowHandle()> open;
        const char* list;
        std::vector<std::string> items; // the popup menu's items before the separator
        std::vector<std::string> first; // the first column of the exported rows, the header first
        bool imports = false;           // the list of a whole file offers its import after the two
    } cases[] = {
        {"log browse",
         [&] { return openBrowse(); },
         "?BROWSE:1",
         {"&Insert", "&Change", "&Delete"},
         {"REQUISITION", "R0000001", "R0000002", "R0000003", "R0000004", "R0000005", "R0000006", "R0000007", "R0000008",
          "R0000009", "R0000010"},
         true},
        {"ranged browse",
         [&] {
             robot.menu("Browse", "Browse the LOG file for a month");
             auto prompt = robot.window("Select Date Range to View");
             prompt.type("?STARTING_DATE", "01/05/1999").key(Qt::Key_Tab);
             prompt.type("?ENDING_DATE", "01/08/1999").key(Qt::Key_Tab);
             prompt.press("?OKBUTTON");
             return robot.windows("Browse the LOG File").back();
         },
         "?BROWSE:1",
         {},
         {"REQUISITION", "R0000001", "R0000002", "R0000003"}},
        {"buyer browse",
         [&] {
             robot.menu("Browse", "Browse the BUYER file");
             return robot.window("Browse the BUYER File");
         },
         "?BROWSE:1",
         {"&Insert", "&Change", "&Delete"},
         {"ID", "5", "7"},
         true},
        {"buyer form's log tab",
         [&] {
             robot.window("Browse the BUYER File").press("?CHANGE:2");
             auto form = robot.window("Changing a BUYER Record");
             form.selectTab("?CURRENTTAB", 2);
             return form;
         },
         "?BROWSE:2",
         {"&Insert", "&Change", "&Delete"},
         {"REQUISITION", "R0000003", "R0000006", "R0000009"}},
        {"buyer picker",
         [&] {
             robot.window("Changing a BUYER Record").press("?CANCEL");
             robot.windows("Browse the LOG File").front().press("?INSERT:2");
             robot.window("Adding a LOG Record").type("?LOG:BUYER", "3").key(Qt::Key_Tab);
             return robot.window("Select a BUYER Record");
         },
         "?BROWSE:1",
         {"&Select"},
         {"ID", "5", "7"}},
    };
    for (const auto& c : cases) {
        auto window = c.open();
        const std::string file = std::string(c.name) + ".csv";
        dialogs.file = (fs::current_path() / file).string();
        auto items = window.choosePopup(c.list, 0, "Export to CSV\u2026");
        auto expectedItems = c.items;
        if (!expectedItems.empty()) {
            expectedItems.push_back("-");
        }
        expectedItems.insert(expectedItems.end(), {"Export to CSV\u2026", "Print\u2026", "Find\u2026"});
        if (std::string(c.name) != "buyer picker") {
            expectedItems.insert(expectedItems.end(), {"Filter\u2026", "Clear Filter"}); // the browses' lists
        }
        if (c.imports) {
            expectedItems.push_back("Import from CSV\u2026");
        }
        // The log's lists have their chart besides.
        if (const std::string name = c.name; name.find("log") != std::string::npos || name == "ranged browse") {
            expectedItems.push_back("Chart\u2026");
        }
        EXPECT_EQ(items, expectedItems) << c.name;
        std::vector<std::string> first;
        CsvReader reader;
        reader.onRecord = [&](const std::vector<std::string>& fields) {
            first.push_back(fields.at(0));
        };
        ASSERT_TRUE(reader.read(file)) << c.name;
        EXPECT_EQ(first, c.first) << c.name;
    }
}

// The cells of the first sheet of a spreadsheet's content.xml, row by row: each cell's value type, its
// date value and its text; empty cells repeated as they are.
struct SheetCell {
    std::string type, date, text;
};
std::vector<std::vector<SheetCell>> sheetCells(const std::string& xml) {
    const auto unescaped = [](std::string text) {
        for (const auto& [entity, character] : std::initializer_list<std::pair<std::string, std::string>>{
                 {"&apos;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
            for (std::size_t at; (at = text.find(entity)) != std::string::npos;) {
                text.replace(at, entity.size(), character);
            }
        }
        return text;
    };
    const std::regex row("<table:table-row[^>]*>(.*?)</table:table-row>");
    const std::regex cell("<table:table-cell([^>]*?)(/>|>(.*?)</table:table-cell>)");
    const std::regex type("office:value-type=\"([a-z]+)\""), date("office:date-value=\"([^\"]+)\""),
        repeated("table:number-columns-repeated=\"([0-9]+)\""), paragraph("<text:p>(.*?)</text:p>");
    std::vector<std::vector<SheetCell>> rows;
    for (std::sregex_iterator r(xml.begin(), xml.end(), row), end; r != end; ++r) {
        rows.emplace_back();
        const std::string inside = (*r)[1];
        for (std::sregex_iterator c(inside.begin(), inside.end(), cell); c != end; ++c) {
            const std::string attributes = (*c)[1], content = (*c)[3];
            std::smatch m;
            SheetCell found;
            if (std::regex_search(attributes, m, type)) {
                found.type = m[1];
            }
            if (std::regex_search(attributes, m, date)) {
                found.date = m[1];
            }
            if (std::regex_search(content, m, paragraph)) {
                found.text = unescaped(m[1]);
            }
            const int times = std::regex_search(attributes, m, repeated) ? std::min(std::stoi(m[1]), 20) : 1;
            rows.back().insert(rows.back().end(), static_cast<std::size_t>(times), found);
        }
    }
    return rows;
}

// An export opened by a spreadsheet: read by the program's own rule it gives every value back; opened
// by LibreOffice Calc's import as it comes (no options given) under an English and a German locale,
// its dates are date cells and a value that begins like a formula is text, never a formula; opened as
// UTF-8 (what the byte-order mark says, and what Calc's import dialog chooses by it) every character
// is as it was. Runs only where LibreOffice is installed.
TEST_F(ExportTest, ASpreadsheetOpensTheExportWithDateCellsAndNoFormulas) {
    sql("BUYER.sqlite", "UPDATE BUYER SET NAME = 'Åsa Nørgaard' WHERE ID = 7");
    sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, VENDOR, PO_NUMBER, DUE_DATE, DAYS) VALUES "
        "('R1', 7, '2026-01-31', '2026-03-02', '=SUM(A1)', '+31 20 555', '2026-12-24', 30), "
        "('R2', 5, '1999-06-01', '', '@Müller, \"Büro\"', '-7', '', 0), "
        "('R3', 9, '2026-02-28', '', '''quoted', 'PO 3', '2026-03-01', 0)");
    const std::vector<std::vector<std::string>> values = {
        {"REQUISITION", "BUYER CODE", "BUYER NAME", "DATE IN", "DATE COMPLETED", "DAYS", "VENDOR", "PO NUMBER",
         "DUE DATE"},
        {"R1", "7", "Åsa Nørgaard", "2026-01-31", "2026-03-02", "30", "=SUM(A1)", "+31 20 555", "2026-12-24"},
        {"R2", "5", "Zoë Achterberg", "1999-06-01", "", "0", "@Müller, \"Büro\"", "-7", ""},
        {"R3", "9", "", "2026-02-28", "", "0", "'quoted", "PO 3", "2026-03-01"},
    };
    auto browse = openBrowse();
    // The export maps the files and widens their cache while it reads, and sets both back after.
    const auto readSettings = [] {
        std::vector<std::string> settings;
        for (const char* pragma : {"PRAGMA \"LOG\".mmap_size", "PRAGMA \"LOG\".cache_size",
                                   "PRAGMA \"BUYER\".mmap_size", "PRAGMA \"BUYER\".cache_size"}) {
            const auto rows = runtime::textRows(pragma, {});
            settings.push_back(rows && !rows->empty() ? rows->front().at(0) : "?");
        }
        return settings;
    };
    const auto before = readSettings();
    ASSERT_EQ(std::count(before.begin(), before.end(), "?"), 0) << "the engine tells its settings";
    dialogs.file = (fs::current_path() / "log.csv").string();
    choose(browse, "Export to CSV\u2026");
    EXPECT_EQ(readSettings(), before);
    std::vector<std::vector<std::string>> records;
    CsvReader reader;
    reader.onRecord = [&](const std::vector<std::string>& fields) {
        std::vector<std::string> record;
        for (const auto& field : fields) {
            record.emplace_back(runtime::csv::unguarded(field));
        }
        records.push_back(record);
    };
    ASSERT_TRUE(reader.read(*dialogs.file)) << "strict RFC 4180, opened by its byte-order mark";
    EXPECT_EQ(records, values);

    if (run("command -v soffice").empty()) {
        GTEST_SKIP() << "LibreOffice is not installed";
    }
    const auto converted = [&](const std::string& locale, const std::string& filter) {
        const fs::path out = fs::current_path() / ("ods-" + locale + (filter.empty() ? "" : "-utf8"));
        run("LANG=" + locale + " LC_ALL=" + locale + " soffice --headless -env:UserInstallation=file://" +
            (fs::current_path() / "profile").string() + (filter.empty() ? "" : " --infilter='" + filter + "'") +
            " --convert-to ods --outdir '" + out.string() + "' log.csv >/dev/null 2>&1");
        return sheetCells(run("unzip -p '" + (out / "log.ods").string() + "' content.xml"));
    };
    const std::set<std::size_t> dateColumns = {3, 4, 8};
    for (const std::string locale : {"en_US.UTF-8", "de_DE.UTF-8"}) {
        const auto sheet = converted(locale, "");
        ASSERT_GE(sheet.size(), values.size()) << locale;
        for (std::size_t r = 1; r < values.size(); ++r) {
            for (std::size_t c = 0; c < values[r].size(); ++c) {
                const std::string& value = values[r][c];
                const SheetCell cell = c < sheet[r].size() ? sheet[r][c] : SheetCell{};
                if (value.empty()) {
                    EXPECT_EQ(cell.type, "") << locale << " row " << r << " column " << c;
                } else if (dateColumns.contains(c)) {
                    EXPECT_EQ(cell.type, "date") << locale << ": " << value;
                    EXPECT_EQ(cell.date, value) << locale;
                } else if (c == 6 || c == 7) {
                    // Guarded: text, never a formula or a number; read in a single-byte Western set,
                    // the ASCII ones are exact.
                    EXPECT_EQ(cell.type, "string") << locale << ": " << value;
                    if (std::all_of(value.begin(), value.end(), [](char ch) { return ch > 0; })) {
                        EXPECT_EQ(cell.text, runtime::csv::guarded(value)) << locale;
                    }
                }
            }
        }
        for (std::size_t c = 0; c < values[0].size(); ++c) {
            EXPECT_TRUE(sheet[0][c].text.ends_with(values[0][c])) << locale << ": " << sheet[0][c].text;
        }
        const auto asUtf8 = converted(locale, "Text - txt - csv (StarCalc):44,34,76");
        ASSERT_GE(asUtf8.size(), values.size()) << locale;
        for (std::size_t r = 0; r < values.size(); ++r) {
            EXPECT_EQ(asUtf8[r][2].text, values[r][2]) << locale << ": every character as it was";
            EXPECT_EQ(asUtf8[r][6].text, r == 0 ? values[r][6] : runtime::csv::guarded(values[r][6])) << locale;
        }
        EXPECT_EQ(asUtf8[0][0].text, "REQUISITION") << "the byte-order mark is no part of the first header";
    }
}

} // namespace
