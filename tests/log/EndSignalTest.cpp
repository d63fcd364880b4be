// SPDX-License-Identifier: GPL-3.0-or-later
// The program ended by the system (a logout, a closed terminal, Ctrl+C) while a log form holds an entry:
// nobody is asked, nothing is written, the entry waits in the recovery file, and the next start offers
// it back into a form that writes it only on OK.
#include "app/Program.h"
#include "app/Recovery.h"
#include "core/Threads.h"
#include "gui/Application.h"
#include "log/LogFixture.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace {

using support::WindowHandle;

// Each test ends the running program by a real signal and looks at what is left: the recovery
// file, the database and the files beside it. Then it starts the program again within the same
// process, so whatever the signal switched has to be put back by stopWatching between the two.
class EndSignalTest : public logtests::LogFixture {
protected:
    void TearDown() override {
        LogFixture::TearDown();
        stopWatching();
    }
    static void stopWatching() {
        // Both settings are held for the whole process and outlive the program that was ended.
        // Left on, the next one would close without asking to save.
        runtime::unwatchEndSignals();
        framework::WindowManager::setClosingDownWithoutQuestions(false);
    }
    // A new entry typed into the log form and not saved: a date left half typed, a vendor with quotes.
    WindowHandle typeEntry() {
        // Tab leaves the first two fields, so they pass through their pictures and "7" becomes
        // "007". The due date is typed last and not left, so its half-typed text is still just
        // text in the entry when the signal comes.
        auto browse = openBrowse();
        browse.press("?INSERT:2");
        auto form = robot.window("Adding a LOG Record");
        form.typeKeys("REQ-9").key(Qt::Key_Tab);
        form.typeKeys("7").key(Qt::Key_Tab);
        form.type("?LOG:VENDOR", "Acme \"Best\", Inc.");
        form.type("?LOG:DUE_DATE", "06/3");
        return form;
    }
    void endBySignal(int signal) {
        // Must come before raise: by default these signals would end the test process itself. It
        // is called each time because stopWatching takes the watch away again.
        WatchEndSignals();
        std::raise(signal);
        // The program closes its windows and threads in steps of the scheduler, and settle runs
        // them to the end before anything is compared.
        robot.settle();
    }
    static std::vector<std::string> journals() {
        std::vector<std::string> found;
        for (const auto& file : std::filesystem::directory_iterator(".")) {
            const std::string name = file.path().filename().string();
            // SQLite keeps these files beside a database while it is in use and removes them when
            // the last connection closes properly, so one left over shows a file that was not
            // closed.
            if (name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal")) {
                found.push_back(name);
            }
        }
        return found;
    }
    static QJsonArray keptEntries() {
        QFile file(kRecoveryFile);
        // A missing or unreadable file gives an empty array, so the size check that follows fails
        // instead of this helper.
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QJsonDocument::fromJson(file.readAll()).object().value("entries").toArray();
    }
    static std::map<std::string, std::string> fieldsOf(const QJsonValue& entry) {
        std::map<std::string, std::string> fields;
        for (const auto& field : entry.toObject().value("fields").toArray()) {
            fields[field.toObject().value("use").toString().toStdString()] =
                field.toObject().value("text").toString().toStdString();
        }
        return fields;
    }
    static std::string storedCount() {
        // Asked through a connection of its own, which sees what was really committed to the file
        // and still works when the program has closed its own.
        return testfiles::OtherConnection("LOG.sqlite").value("SELECT count(*) FROM LOG");
    }
};

// One program run for each case. In those that ask to save, the signal arrives while a message box
// is already waiting, and that box has to go as well without counting as an answer.
TEST_F(EndSignalTest, EachEndSignalClosesEverythingWithoutQuestionsAndKeepsTheEntryUnwritten) {
    const struct {
        int signal;
        bool askingToSave; // the user had pressed Cancel and "Save Record" was waiting for an answer
    } cases[] = {{SIGTERM, false}, {SIGTERM, true}, {SIGHUP, false}, {SIGINT, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + (c.askingToSave ? " asking to save" : ""));
        // The entry kept by the case before would otherwise be offered at the next start, and its
        // question would stand in the way of this case.
        QFile::remove(kRecoveryFile);
        // The first case finds the program already running; the later ones start it again, as the
        // signal ended it.
        if (!robot.hasWindow("Tovask Tracking Program")) {
            robot.startProgram();
            robot.window("").click("?STRING2");
        }
        auto form = typeEntry();
        if (c.askingToSave) {
            form.press("?CANCEL");
            ASSERT_TRUE(robot.messageBox());
            ASSERT_EQ(robot.messageBox()->windowTitle(), "Save Record");
        }
        endBySignal(c.signal);
        stopWatching();
        EXPECT_FALSE(robot.messageBox()) << "nobody is asked";
        EXPECT_TRUE(robot.titles().empty());
        EXPECT_TRUE(runtime::Scheduler::instance().threads().empty()) << "the main routine ended";
        // Read after the watch is gone, so the number of the signal has to outlast it.
        EXPECT_EQ(runtime::endSignal(), c.signal) << "the status the program ends with";
        EXPECT_EQ(journals(), std::vector<std::string>{}) << "every file closed as after Exit";
        EXPECT_EQ(storedCount(), "0") << "nothing written without the user's OK";
        const QJsonArray kept = keptEntries();
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(kept[0].toObject().value("form").toString(), "UpdateLOG");
        EXPECT_EQ(kept[0].toObject().value("request").toString(), "insert");
        const auto fields = fieldsOf(kept[0]);
        EXPECT_EQ(fields.at("?LOG:REQUISITION"), "REQ-9");
        EXPECT_EQ(fields.at("?LOG:BUYER"), "007");
        // Nobody typed this date; the form filled it in, and it is kept with the typed fields.
        EXPECT_EQ(fields.at("?LOG:DATE_IN"), "06/01/1999");
        EXPECT_EQ(fields.at("?LOG:VENDOR"), "Acme \"Best\", Inc.");
        EXPECT_EQ(fields.at("?LOG:DUE_DATE"), "06/3") << "the text as typed, not as stored";
        EXPECT_FALSE(fields.contains("?LOG:DAYS")) << "worked out, never typed";
    }
}

TEST_F(EndSignalTest, TheNextStartOffersTheEntryAndYesPutsItIntoAFormThatWritesOnlyOnOk) {
    const struct {
        QMessageBox::StandardButton answer;
        bool formOpens;
    } answers[] = {{QMessageBox::Yes, true}, {QMessageBox::No, false}};
    for (const auto& a : answers) {
        SCOPED_TRACE(a.answer);
        if (!robot.hasWindow("Tovask Tracking Program")) {
            robot.startProgram();
        }
        auto form = typeEntry();
        // Completes the date that typeEntry leaves half typed, since this entry is to be written
        // with OK in the end.
        form.type("?LOG:DUE_DATE", "06/30/1999");
        endBySignal(SIGTERM);
        stopWatching();
        ASSERT_EQ(keptEntries().size(), 1);

        robot.startProgram();
        QMessageBox* box = robot.messageBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowTitle(), "Recover Unsaved Entry");
        EXPECT_EQ(box->text(), "An entry was not saved when the program was ended (Adding a LOG Record). Do you want "
                               "to put it back into its form?");
        robot.answer(a.answer);
        // The entry leaves the file for both answers, so a No is final and the next start does not
        // ask again.
        EXPECT_FALSE(QFile::exists(kRecoveryFile)) << "answered, the entry leaves the file";
        EXPECT_EQ(robot.hasWindow("Adding a LOG Record"), a.formOpens);
        // Holds after Yes too: putting the entry back into its form writes nothing yet.
        EXPECT_EQ(entries(), 0);
        if (!a.formOpens) {
            continue;
        }
        auto recovered = robot.window("Adding a LOG Record");
        EXPECT_EQ(recovered.text("?LOG:REQUISITION"), "REQ-9");
        EXPECT_EQ(recovered.text("?LOG:BUYER"), "007");
        // The name is not a field of the log entry; it shows that the form looked the buyer up
        // from the recovered number.
        EXPECT_EQ(recovered.text("?BUY:NAME"), "Buyer 7");
        EXPECT_EQ(recovered.text("?LOG:VENDOR"), "Acme \"Best\", Inc.");
        EXPECT_EQ(recovered.text("?LOG:DUE_DATE"), "06/30/1999");
        recovered.press("?OK");
        EXPECT_FALSE(recovered.isOpen());
        EXPECT_EQ(entries(), 1);
        EXPECT_EQ(stored("REQ-9", "VENDOR"), "Acme \"Best\", Inc.");
        // The form shows "007" through its picture, while the number stored is plain 7.
        EXPECT_EQ(stored("REQ-9", "BUYER"), "7");
        // The second round expects an empty log again before and after its own answer.
        sql("DELETE FROM LOG");
    }
}

// A change is put back over the record as it is stored now; a record gone meanwhile comes back as a new one.
TEST_F(EndSignalTest, AChangeIsPutBackOverItsRecordOrAsANewOneWhenTheRecordIsGone) {
    // Both rounds keep the same change, from "Old" to "New", and differ only in whether the record
    // is deleted while the program is not running. The title of the recovered form tells which way
    // was taken.
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "still there");
        if (!robot.hasWindow("Tovask Tracking Program")) {
            robot.startProgram();
        }
        // Put in before the browse is opened, so that the list reads this one record and Change
        // has it to work on.
        sql("DELETE FROM LOG; INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, VENDOR) VALUES ('R-1', 5, '1999-05-01', "
            "'Old')");
        auto browse = openBrowse();
        browse.press("?CHANGE:2");
        robot.window("Changing a LOG Record").type("?LOG:VENDOR", "New");
        endBySignal(SIGHUP);
        stopWatching();
        if (removed) {
            sql("DELETE FROM LOG");
        }
        robot.startProgram();
        ASSERT_TRUE(robot.messageBox());
        robot.answer(QMessageBox::Yes);
        auto form = robot.window(removed ? "Adding a LOG Record" : "Changing a LOG Record");
        // The requisition was never typed in this test. In the round where the record is gone it
        // can come only from the kept entry, which therefore holds the untouched fields too.
        EXPECT_EQ(form.text("?LOG:REQUISITION"), "R-1");
        EXPECT_EQ(form.text("?LOG:VENDOR"), "New");
        // Before OK the database is as it was left: the old vendor, or no record at all.
        EXPECT_EQ(stored("R-1", "VENDOR"), removed ? "(none)" : "Old");
        form.press("?OK");
        EXPECT_FALSE(form.isOpen());
        // One entry in both rounds: the change went into the existing record instead of adding a
        // second, and the deleted one was added once.
        EXPECT_EQ(entries(), 1);
        EXPECT_EQ(stored("R-1", "VENDOR"), "New");
    }
}

} // namespace
