// SPDX-License-Identifier: GPL-3.0-or-later
// The log file removed or replaced by another program while the program has it open, with a form
// open on an entry: the entry is refused, never confirmed into a file that is no longer in the folder,
// the user is told which file went, and the file now in the folder is left as it was.
#include "log/LogFixture.h"
#include "support/Robot.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QMessageBox>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool anySetAside(const fs::path& folder, const std::string& name) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto file = entry.path().filename().string();
        if (file.starts_with(name + ".") && file.ends_with(".orphan")) {
            return true;
        }
    }
    return false;
}

class FileGoneTest : public logtests::LogFixture {
protected:
    // A list over the log with one entry, and a new entry typed into the form, not yet saved.
    support::WindowHandle typeAnEntry(support::WindowHandle& browse) {
        browse.press("?INSERT:2");
        auto form = robot.window("Adding a LOG Record");
        form.typeKeys("REQ-9").key(Qt::Key_Tab);
        form.typeKeys("7").key(Qt::Key_Tab);
        form.type("?LOG:VENDOR", "Typed Vendor").key(Qt::Key_Tab);
        return form;
    }
    // OK on the form gives the message about the file that went, and the form stays with what was typed.
    void okIsRefused(support::WindowHandle& form) {
        form.press("?OK");
        QMessageBox* box = robot.messageBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowTitle().toStdString(), "File Removed or Replaced");
        EXPECT_EQ(box->text().toStdString(),
                  "LOG.sqlite was removed or replaced by another program while Tovask had it open. This change was "
                  "not saved, and nothing more will be saved to it. Close Tovask and start it again to use the file "
                  "now in the folder.");
        robot.answer(QMessageBox::Ok);
        EXPECT_TRUE(form.isOpen());
        EXPECT_EQ(form.text("?LOG:REQUISITION"), "REQ-9");
        EXPECT_EQ(form.text("?LOG:VENDOR"), "Typed Vendor");
    }
};

TEST_F(FileGoneTest, AnEntryAddedAfterTheFileWasRemovedIsRefusedAndKeptInTheForm) {
    if (support::onServer()) {
        GTEST_SKIP() << "a server's tables are not files in the folder";
    }
    sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, VENDOR) VALUES ('R-1', 5, '1999-05-01', 'Old')");
    auto browse = openBrowse();
    auto form = typeAnEntry(browse);
    fs::remove("LOG.sqlite");
    okIsRefused(form);
    // A second OK is refused just the same: the file stays gone.
    okIsRefused(form);
    EXPECT_FALSE(fs::exists("LOG.sqlite-wal")) << "no journal is left to be applied to a new file";
    EXPECT_TRUE(anySetAside(folder.path(), "LOG.sqlite-wal"));
    form.press("?CANCEL");
    robot.answer(QMessageBox::No);
    EXPECT_FALSE(form.isOpen());
    robot.endProgram();
    EXPECT_FALSE(fs::exists("LOG.sqlite-wal"));
    EXPECT_FALSE(fs::exists("LOG.sqlite-shm"));
    // The next start makes a new file, clean, with none of the old journal in it.
    robot.startProgram();
    robot.window("").click("?STRING2");
    EXPECT_FALSE(robot.messageBox());
    EXPECT_EQ(entries(), 0);
    EXPECT_EQ(testfiles::OtherConnection("LOG.sqlite").value("PRAGMA quick_check"), "ok");
}

// The way sync clients and backup tools put a file back: a copy made beside it and renamed over it.
TEST_F(FileGoneTest, AnEntryAddedAfterTheFileWasReplacedIsRefusedAndTheNewFileIsUntouched) {
    if (support::onServer()) {
        GTEST_SKIP() << "a server's tables are not files in the folder";
    }
    sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, VENDOR) VALUES ('R-1', 5, '1999-05-01', 'Old')");
    sql("VACUUM INTO 'other.sqlite'");
    ASSERT_EQ(testfiles::OtherConnection("other.sqlite")
                  .exec("INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, VENDOR) VALUES ('R-OTHER', 5, '1999-05-02', "
                        "'Other')"),
              0);
    auto browse = openBrowse();
    auto form = typeAnEntry(browse);
    fs::copy_file("other.sqlite", "LOG.tmp");
    fs::rename("LOG.tmp", "LOG.sqlite");
    const std::string replacement = contents("LOG.sqlite");
    okIsRefused(form);
    EXPECT_EQ(contents("LOG.sqlite"), replacement);
    EXPECT_FALSE(fs::exists("LOG.sqlite-wal")) << "the old file's journal is not left for the new one";
    form.press("?CANCEL");
    robot.answer(QMessageBox::No);
    // The list, reading again, says that the file it shows has gone, and keeps its rows.
    browse.key(Qt::Key_End);
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle().toStdString(), "File Removed or Replaced");
    EXPECT_NE(box->text().toStdString().find("The list shows the file as it was"), std::string::npos);
    robot.answer(QMessageBox::Ok);
    EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "R-1");
    robot.endProgram();
    EXPECT_EQ(contents("LOG.sqlite"), replacement) << "nothing the program did at its end reached the new file";
    testfiles::OtherConnection other("LOG.sqlite");
    EXPECT_EQ(other.value("PRAGMA quick_check"), "ok");
    EXPECT_EQ(other.value("SELECT group_concat(REQUISITION, ',') FROM LOG"), "R-1,R-OTHER");
    robot.startProgram(); // the fixture ends it
}

// After the file was replaced, what the list reads besides its page (the next entry found, the chart's
// figures) is told as the page is: the list's own message, and nothing of the file that went is shown.
TEST_F(FileGoneTest, FindAndTheChartAfterTheFileWasReplacedTellItAsTheListDoes) {
    if (support::onServer()) {
        GTEST_SKIP() << "a server's tables are not files in the folder";
    }
    sql("INSERT INTO LOG (REQUISITION, BUYER, DATE_COMPLETED, VENDOR, DAYS) VALUES ('R-1', 5, '1999-05-01', 'Old', "
        "4), ('R-2', 5, '1999-06-01', 'Older', 6)");
    sql("VACUUM INTO 'other.sqlite'");
    ASSERT_EQ(testfiles::OtherConnection("other.sqlite").exec("DELETE FROM LOG"), 0);
    auto browse = openBrowse();
    browse.click("?BROWSE:1");
    browse.key(Qt::Key_F, Qt::ControlModifier);
    auto finder = robot.window("Find");
    finder.typeKeys("old");
    finder.key(Qt::Key_Return);
    ASSERT_EQ(browse.highlighted("?BROWSE:1", 0), "R-2");
    finder.key(Qt::Key_Escape);
    fs::copy_file("other.sqlite", "LOG.tmp");
    fs::rename("LOG.tmp", "LOG.sqlite");
    const auto chartShown = [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "ChartWindow" && widget->isVisible()) {
                return true;
            }
        }
        return false;
    };
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } reads[] = {
        {"the chart", Qt::Key_G, Qt::ControlModifier},
        {"the next entry found", Qt::Key_F3, Qt::NoModifier},
    };
    for (const auto& read : reads) {
        browse.key(read.key, read.modifiers);
        EXPECT_FALSE(chartShown()) << read.name << ": no chart of the figures of the file that went";
        QMessageBox* box = robot.messageBox();
        if (!box) {
            ADD_FAILURE() << read.name << ": nothing was told";
            continue;
        }
        EXPECT_EQ(box->windowTitle().toStdString(), "File Removed or Replaced") << read.name;
        EXPECT_NE(box->text().toStdString().find("The list shows the file as it was"), std::string::npos) << read.name;
        robot.answer(QMessageBox::Ok);
        EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "R-2") << read.name;
        EXPECT_TRUE(browse.widget("?BROWSE:1")->hasFocus()) << read.name << ": the keys back in the list";
    }
}

} // namespace
