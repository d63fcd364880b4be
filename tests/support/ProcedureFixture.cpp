// SPDX-License-Identifier: GPL-3.0-or-later
// The program up and down around each procedure test.
#include "support/ProcedureFixture.h"

#include "data/Dictionary.h"
#include "framework/Level.h"
#include "support/TestFiles.h"

#include <QMainWindow>
#include <QStatusBar>

namespace support {

// Starts the program through the robot, then brings it to the state m_start describes: welcome
// closed, buyers inserted, log SQL run last. The helpers below work from outside the program,
// through a second connection or the server, or through its frame. A failed insert ends SetUp at
// once, and TearDown still runs.
void ProcedureFixture::SetUp() {
    robot.startProgram();
    if (m_start.welcomeGone) {
        robot.window("").click("?STRING2");
    }
    for (const auto& [id, name] : m_start.buyers) {
        BUYER.ID.set(id);
        BUYER.NAME.set(name);
        ASSERT_EQ(BuyerFileManager.insert(), framework::level::GoAhead);
    }
    if (!m_start.log.empty()) {
        sql(m_start.log);
    }
}

void ProcedureFixture::TearDown() {
    robot.endProgram();
}

void ProcedureFixture::sql(const char* file, const std::string& statement) {
    ASSERT_EQ(testfiles::OtherConnection(file).exec(statement), 0);
}

// The new browse is taken to be the last window of that title, so several may be open.
WindowHandle ProcedureFixture::openBrowse() {
    robot.menu("Browse", "Browse the entire LOG file");
    return robot.windows("Browse the LOG File").back();
}

std::string ProcedureFixture::status() {
    return static_cast<QMainWindow*>(robot.frame().window().widget())->statusBar()->currentMessage().toStdString();
}

void ProcedureFixture::endConnections() {
    ASSERT_TRUE(serverExecute("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                              folder.database() + "'"));
}

// Refuses new connections only; those already open last until endConnections.
void ProcedureFixture::allowConnections(bool allowed) {
    ASSERT_TRUE(
        serverExecute("ALTER DATABASE " + folder.database() + " ALLOW_CONNECTIONS " + (allowed ? "true" : "false")));
}

} // namespace support
