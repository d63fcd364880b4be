// The main of every test executable: a Qt application on the offscreen platform, wired to the
// scheduler as the program wires it, then the tests.
#include "runtime/Application.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TZ", "UTC", 0);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    runtime::connectToQt();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
