// SPDX-License-Identifier: GPL-3.0-or-later
// The error manager: placeholders filled in their order, and what each level shows and returns.
#include "framework/ErrorManager.h"

#include "storage/Database.h"
#include "support/ManagerFixture.h"

#include <gtest/gtest.h>

using runtime::MessageButton, runtime::MessageButtons, runtime::MessageIcon;

namespace {

// Checks the error manager without a real message box or a real program end. The tests put an
// error into the storage layer, name a file or field, and then either raise a numbered message or
// fill a text directly. The inherited `boxes` keeps each box shown and gives the queued answers,
// and the end of the program arrives as a support::Halted exception.
class ErrorManagerTest : public support::ManagerFixture {};

TEST_F(ErrorManagerTest, FillsThePlaceholdersFromTheErrorState) {
    errors.setFile("LOG");
    errors.setField("LOG:BUYER");
    (void)runtime::Database::instance().fail(runtime::errors::AccessDenied);
    // The second argument is what %Message stands for in the cases below, so the raise has to come
    // before the calls of fill().
    errors.raise(22, "BUYER");
    // The cases show that %Error is the bare text while %ErrorText adds the number in brackets,
    // that a placeholder is filled wherever it occurs, and that a text without any comes back
    // unchanged.
    const struct {
        const char* text;
        const char* filled;
    } cases[] = {
        {"File (%File) could not be opened.  Error: %ErrorText.",
         "File (LOG) could not be opened.  Error: Access Denied (5)."},
        {"The value of %Field must be found in the %Message file.",
         "The value of LOG:BUYER must be found in the BUYER file."},
        {"%ErrorCode/%Error/%ErrorText", "5/Access Denied/Access Denied (5)"},
        {"%File and %File", "LOG and LOG"},
        {"no placeholders", "no placeholders"},
    };
    for (const auto& c : cases) {
        // fill() takes a message that need not be in the table. Only the text varies here; number,
        // level and title are the same in each case.
        EXPECT_EQ(errors.fill({1, framework::level::Notice, "t", c.text}), c.filled);
    }
}

// The storage's reason for a refusal follows its number wherever the error's text goes; the text
// of the error alone (%Error) is the number's own.
TEST_F(ErrorManagerTest, ARefusalsReasonFollowsItsNumber) {
    errors.setFile("LOG");
    (void)runtime::Database::instance().refuse(runtime::errors::AccessDenied,
                                               "you may read the LOG file but not change it");
    errors.raiseQuietly(28);
    // The reason comes after the closing bracket of the number and before the full stop, which
    // belongs to the template. %Error leaves the reason out.
    const struct {
        const char* text;
        const char* filled;
    } cases[] = {
        {"File (%File) could not be opened.  Error: %ErrorText.",
         "File (LOG) could not be opened.  Error: Access Denied (5): you may read the LOG file but not change it."},
        {"%ErrorCode/%Error", "5/Access Denied"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errors.fill({1, framework::level::Notice, "t", c.text}), c.filled);
    }
    (void)runtime::Database::instance().fail(runtime::errors::AccessDenied);
    // The plain failure replaces the refusal in the storage layer, and raising again takes it
    // over, so the earlier reason must be gone from the text.
    errors.raiseQuietly(28);
    EXPECT_EQ(errors.fill(*errors.find(28)),
              "An error (Access Denied (5)) was experienced when making changes to the LOG file.")
        << "no reason, none told";
}

TEST_F(ErrorManagerTest, TextPutInByAStepIsNotSearchedAgain) {
    errors.setFile("%Message");
    errors.raise(26, "%File");
    // %File gives "%Message", which step 7 then fills with the message text "%File", left as it is.
    EXPECT_EQ(errors.fill({1, framework::level::Notice, "t", "[%File]"}), "[%File]");
    // The message text is still "%File" from the raise above. Were %Field filled before the
    // others, its value "%Message" would itself be replaced; coming out as "[%Message]" proves the
    // order.
    errors.setFile("F");
    errors.setField("%Message");
    EXPECT_EQ(errors.fill({1, framework::level::Notice, "t", "[%Field]"}), "[%Message]") << "%Field comes last";
}

TEST_F(ErrorManagerTest, AnOperatingSystemErrorShowsItsOwnTextAndNumber) {
    // For this error the system's own pair, "Permission denied" and 13, takes the place of the
    // general text and code in %ErrorText.
    runtime::Database::instance().setError(
        {runtime::errors::SystemError, "Operating System Error", 13, "Permission denied"});
    errors.setFile("LOG");
    errors.raiseQuietly(28);
    EXPECT_EQ(errors.fill(*errors.find(28)),
              "An error (Permission denied (13)) was experienced when making changes to the LOG file.");
}

TEST_F(ErrorManagerTest, ANoticeShowsOkWithTheInformationIconAndReturnsFive) {
    errors.setField("LOG:BUYER");
    EXPECT_EQ(errors.raise(22, "BUYER"), framework::level::Notice);
    // Stops the test if no box was shown, since the next line takes the first element.
    ASSERT_EQ(boxes.shown().size(), 1u);
    const auto& box = boxes.shown()[0];
    EXPECT_EQ(box.caption, "Field contents error");
    EXPECT_EQ(box.text, "The value of LOG:BUYER must be found in the BUYER file.");
    EXPECT_EQ(box.icon, MessageIcon::Information);
    EXPECT_EQ(box.buttons, MessageButtons::Ok);
}

// Each answer is queued before the raise that uses it, because the box is answered while raise()
// is still running. No gives Cancel and Yes gives GoAhead.
TEST_F(ErrorManagerTest, AQuestionAsksYesOrNoAndReturnsZeroOrFour) {
    boxes.answer(MessageButton::No);
    EXPECT_EQ(errors.raise(37), framework::level::Cancel);
    boxes.answer(MessageButton::Yes);
    EXPECT_EQ(errors.raise(37), framework::level::GoAhead);
    const auto& box = boxes.shown().at(0);
    EXPECT_EQ(box.caption, "Confirm Delete");
    EXPECT_EQ(box.text, "Are you sure you want to delete the highlighted record?");
    EXPECT_EQ(box.icon, MessageIcon::Exclamation);
    EXPECT_EQ(box.buttons, MessageButtons::YesNo);
    // Yes is the preselected button, so a plain Enter confirms the deletion.
    EXPECT_EQ(box.defaultButton, MessageButton::Yes);
}

TEST_F(ErrorManagerTest, AFatalMessageEndsTheProgramWithAFailureStatusAfterOk) {
    errors.setFile("LOG");
    (void)runtime::Database::instance().fail(runtime::errors::FileNotFound);
    // In the tests the end of the program is thrown as an exception that carries the exit status.
    // Reaching FAIL would mean that raise() had returned to its caller.
    try {
        errors.raise(9);
        FAIL() << "a fatal message does not return";
    } catch (const support::Halted& halted) {
        EXPECT_EQ(halted.status, 1) << "a failure the shell can tell";
    }
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, "File Access Error");
    EXPECT_EQ(boxes.shown()[0].text,
              "File (LOG) could not be opened.  Error: File Not Found (2).  Press OK to end this application");
    EXPECT_EQ(boxes.shown()[0].buttons, MessageButtons::Ok);
}

TEST_F(ErrorManagerTest, ALevelZeroMessageShowsNothing) {
    // Adds message 99 to the table so that raise() finds it; without the entry the number would
    // end in the internal error tested below.
    errors.init({{99, framework::level::GoAhead, "Quiet", "nothing"}});
    EXPECT_EQ(errors.raise(99), framework::level::GoAhead);
    EXPECT_TRUE(boxes.shown().empty());
}

// An unknown number cannot be passed over: the box is shown first, and then the program ends.
TEST_F(ErrorManagerTest, ANumberOutsideTheTableStopsTheProgramWithAnInternalError) {
    EXPECT_THROW(errors.raise(4242), support::Halted);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, "Internal Error");
}

} // namespace
