// SPDX-License-Identifier: GPL-3.0-or-later
// The robot: runs procedures in-process and drives their windows the way a user does, with real Qt
// key and mouse events (QTest), then lets the scheduler run until every thread waits.
#pragma once

#include "gui/Window.h"

#include <QMessageBox>
#include <Qt>
#include <functional>
#include <string>
#include <vector>

namespace support {

class Robot;

class WindowHandle {
public:
    WindowHandle(Robot& robot, runtime::Window* window) : m_robot(robot), m_window(window) {}

    bool isOpen() const;
    runtime::Window& window() const { return *m_window; }
    std::string title() const;

    WindowHandle& press(const std::string& use); // a left click on a button
    WindowHandle& click(const std::string& use, Qt::MouseButton button = Qt::LeftButton, bool twice = false);
    // A click on a row of a list, from 0.
    WindowHandle& clickRow(const std::string& use, int row, Qt::MouseButton button = Qt::LeftButton,
                           bool twice = false);
    WindowHandle& type(const std::string& use, const std::string& text);              // into an entry, from its start
    WindowHandle& key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier); // to the focused widget

    // Types into whatever has focus, a key at a time, so that focus may move while typing.
    WindowHandle& typeKeys(const std::string& text);
    // A right click on a row of a list, then the item of its popup menu with this text, "&" included;
    // the items the menu held, a separator as "-".
    std::vector<std::string> choosePopup(const std::string& list, int row, const std::string& item);
    // Clicks a tab of a sheet, from 1.
    WindowHandle& selectTab(const std::string& sheet, int tab);
    // The highlighted row's text in a column of a list, from 0.
    std::string highlighted(const std::string& list, int column) const;

    std::string text(const std::string& use) const;
    bool isEnabled(const std::string& use) const;
    bool isVisible(const std::string& use) const;
    QWidget* widget(const std::string& use) const;

private:
    QWidget* require(const std::string& use) const;
    Robot& m_robot;
    runtime::Window* m_window;
};

class Robot {
public:
    Robot();
    ~Robot();

    int start(std::function<void()> procedure, std::size_t stackSize = 0);
    // Starts the main routine, as the program does.
    void startProgram();
    // Ends the program as a test leaves it: any message box still open answered No, or OK, and the
    // frame closed.
    void endProgram();
    // Processes input and lets every thread run until all of them wait.
    void settle();

    WindowHandle window(const std::string& title);
    std::vector<WindowHandle> windows(const std::string& title);
    bool hasWindow(const std::string& title) const;
    WindowHandle frame();
    std::vector<std::string> titles() const;

    // Chooses a menu item of the frame by the texts a user reads ("&" left out).
    void menu(const std::string& menu, const std::string& item);
    std::vector<std::string> menuItems(const std::string& menu) const;

    QMessageBox* messageBox() const; // the open message box, nullptr when none
    void answer(QMessageBox::StandardButton button);
};

} // namespace support
