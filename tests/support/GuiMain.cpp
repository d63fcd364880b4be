// SPDX-License-Identifier: GPL-3.0-or-later
// The main of every test executable: a Qt application on the offscreen platform, wired to the
// scheduler as the program wires it, then the tests.
#include "framework/Changes.h"
#include "gui/Application.h"

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string_view>

int main(int argc, char** argv) {
    // --tovask-server=CONNINFO: the suite's cluster, on which each test gets a database of its own.
    constexpr std::string_view server = "--tovask-server=";
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with(server)) {
            setenv("TOVASK_TEST_SERVER", argv[i] + server.size(), 1);
            std::copy(argv + i + 1, argv + argc + 1, argv + i);
            --argc;
            --i;
        }
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TZ", "UTC", 0);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    runtime::connectToQt();
    framework::connectChangesToWindows();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
