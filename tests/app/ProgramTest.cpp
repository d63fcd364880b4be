// The program as a user starts it: a first start in an empty folder, a second start, and a start
// where LOG cannot be opened.
#include "app/Program.h"

#include "runtime/TestFiles.h"
#include "support/Scripted.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

namespace {

struct Run {
    int status;
    std::string output;
};

// Starts tovask in the current folder and waits for it to end.
Run runProgram() {
    const int raw = std::system((std::string(TOVASK_PROGRAM) + " >output.txt 2>&1").c_str());
    std::ifstream file("output.txt");
    std::stringstream output;
    output << file.rdbuf();
    std::filesystem::remove("output.txt");
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, output.str()};
}

TEST(Program, AFirstStartCreatesBothFilesSilentlyAndASecondStartOpensThem) {
    support::TempFolder folder;
    for (int start = 1; start <= 2; ++start) {
        const auto run = runProgram();
        EXPECT_EQ(run.status, 0) << "start " << start;
        EXPECT_EQ(run.output, "") << "start " << start;
        EXPECT_TRUE(std::filesystem::exists("LOG.sqlite"));
        EXPECT_TRUE(std::filesystem::exists("BUYER.sqlite"));
    }
    EXPECT_FALSE(std::filesystem::exists("tovask.INI")) << "the settings file is named, never written";
}

TEST(Program, ALogThatCannotBeOpenedEndsTheProgramAfterTheFileAccessError) {
    support::TempFolder folder;
    ASSERT_EQ(runProgram().status, 0);
    testfiles::OtherConnection other("LOG.sqlite");
    ASSERT_EQ(other.exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM LOG"), 0);
    const auto run = runProgram();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "File Access Error: File (LOG) could not be opened.  Error: Access Denied (5).  Press OK "
                          "to end this application\n");
}

TEST(Program, TheMainRoutineRunsAndTearsDownInOrder) {
    support::TempFolder folder;
    support::ScriptedMessageBoxes boxes;
    MainRoutine();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(std::filesystem::exists("LOG.sqlite"));
    MainRoutine();
    EXPECT_TRUE(boxes.shown().empty()) << "the program can run its main routine again after tearing down";
}

} // namespace
