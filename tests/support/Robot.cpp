// SPDX-License-Identifier: GPL-3.0-or-later
// The robot's steps.
#include "support/Robot.h"

#include "app/Program.h"
#include "core/Threads.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <stdexcept>

namespace support {
namespace {

// Works the program as a user would: Robot finds windows, menus and message boxes, and
// WindowHandle sends mouse and key events to the controls of one window. Nearly every step ends in
// settle, which lets Qt's events and the scheduler's threads come to rest, so the next step sees
// the result of the last. A step that cannot find its target throws std::runtime_error, which
// fails the test there. A handle holds a bare window pointer, so it is of use only while that
// window is open. Menu texts are compared without their & marks, as this function returns them.
std::string plain(QString text) {
    return text.remove('&').toStdString();
}

} // namespace

Robot::Robot() = default;

// The frame closes after all other windows, and the scheduler's threads are ended after that.
// Message boxes and the help viewer are looked for among Qt's top-level widgets and deleted, so
// that none is left for the next test's messageBox to find.
Robot::~Robot() {
    runtime::Window* frame = runtime::Window::frame();
    for (runtime::Window* window : runtime::Window::openWindows()) {
        if (window != frame) {
            window->close();
        }
    }
    if (frame) {
        frame->close();
    }
    runtime::Scheduler::instance().endAll();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(widget) || widget->objectName() == "HelpViewer") {
            widget->close();
            delete widget;
        }
    }
}

// The new thread has run until it waits, or as long as settle allows, before its number is
// returned.
int Robot::start(std::function<void()> procedure, std::size_t stackSize) {
    const int thread = runtime::Scheduler::instance().start(std::move(procedure), stackSize);
    settle();
    return thread;
}

void Robot::startProgram() {
    start(MainRoutine);
    // The start opens the files, which on a loaded machine may outlast one settle's passes (a server
    // making a file's indexes): it is over once the thread no longer waits for what lies outside.
    QElapsedTimer since;
    since.start();
    // After 60 seconds the wait ends without an error, so a start still under way shows only in
    // the test's next step.
    while (!runtime::Scheduler::instance().idle() && since.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        settle();
    }
}

void Robot::endProgram() {
    while (QMessageBox* box = messageBox()) {
        // A box without a No button gives null here, which buttons() does not contain, so it is
        // answered with Ok. No comes first so that a question is declined, not acted on. The loop
        // goes round again because one answer may bring up another box.
        answer(box->buttons().contains(box->button(QMessageBox::No)) ? QMessageBox::No : QMessageBox::Ok);
    }
    if (hasWindow("Tovask Tracking Program")) {
        frame().window().widget()->close();
        settle();
    }
}

void Robot::settle() {
    auto& scheduler = runtime::Scheduler::instance();
    // One idle pass is not enough, since events handled in the next may wake a thread; three in a
    // row are asked for. Passes that end idle, idle, busy, idle, idle, idle count 1, 2, 0, 1, 2, 3
    // and stop after the sixth. The limit on rounds keeps a program that never rests from hanging
    // the test.
    for (int quiet = 0, round = 0; quiet < 3 && round < 100000; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        scheduler.runReady();
        quiet = scheduler.idle() ? quiet + 1 : 0;
    }
}

// Titles need not be unique: the first match in the order of openWindows is returned, and windows
// gives them all.
WindowHandle Robot::window(const std::string& title) {
    for (runtime::Window* window : runtime::Window::openWindows()) {
        if (window->title() == title) {
            return WindowHandle(*this, window);
        }
    }
    throw std::runtime_error("no open window titled \"" + title + "\"");
}

// No match gives an empty vector, not an exception, so check it before taking back().
std::vector<WindowHandle> Robot::windows(const std::string& title) {
    std::vector<WindowHandle> found;
    for (runtime::Window* window : runtime::Window::openWindows()) {
        if (window->title() == title) {
            found.emplace_back(*this, window);
        }
    }
    return found;
}

bool Robot::hasWindow(const std::string& title) const {
    for (runtime::Window* window : runtime::Window::openWindows()) {
        if (window->title() == title) {
            return true;
        }
    }
    return false;
}

WindowHandle Robot::frame() {
    runtime::Window* frame = runtime::Window::frame();
    if (!frame) {
        throw std::runtime_error("the frame is not open");
    }
    return WindowHandle(*this, frame);
}

std::vector<std::string> Robot::titles() const {
    std::vector<std::string> result;
    for (runtime::Window* window : runtime::Window::openWindows()) {
        result.push_back(window->title());
    }
    return result;
}

static QMenu* findMenu(const std::string& text) {
    runtime::Window* frame = runtime::Window::frame();
    auto* main = frame ? qobject_cast<QMainWindow*>(frame->widget()) : nullptr;
    if (!main) {
        throw std::runtime_error("the frame is not open");
    }
    for (QAction* action : main->menuBar()->actions()) {
        // An entry of the menu bar that opens no menu is passed over, even if its text matches.
        if (plain(action->text()) == text && action->menu()) {
            return action->menu();
        }
    }
    throw std::runtime_error("no menu \"" + text + "\"");
}

void Robot::menu(const std::string& menuText, const std::string& itemText) {
    QMenu* menu = findMenu(menuText);
    // The menu is never really shown, so the signal is sent by hand: whatever the program does to
    // the items on opening must happen before they are searched.
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && plain(action->text()) == itemText) {
            // Qt ignores trigger() on a disabled action, so without this check the step would seem
            // to succeed and do nothing.
            if (!action->isEnabled()) {
                throw std::runtime_error("menu item \"" + itemText + "\" is disabled");
            }
            action->trigger();
            settle();
            return;
        }
    }
    throw std::runtime_error("no menu item \"" + itemText + "\"");
}

// Unlike menu, this sends no aboutToShow, so the items are read as they stand. Separators come
// back as "-".
std::vector<std::string> Robot::menuItems(const std::string& menuText) const {
    std::vector<std::string> items;
    for (QAction* action : findMenu(menuText)->actions()) {
        items.push_back(action->isSeparator() ? "-" : plain(action->text()));
    }
    return items;
}

QMessageBox* Robot::messageBox() const {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Boxes that exist but are hidden do not count, so an answered box that is not yet deleted
        // is not found again.
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

void Robot::answer(QMessageBox::StandardButton button) {
    QMessageBox* box = messageBox();
    if (!box || !box->button(button)) {
        throw std::runtime_error("no message box with that button");
    }
    QTest::mouseClick(box->button(button), Qt::LeftButton);
    settle();
}

// Compares the pointer without following it, so it may be asked after the window has gone; the
// other methods need the window alive.
bool WindowHandle::isOpen() const {
    for (runtime::Window* window : runtime::Window::openWindows()) {
        if (window == m_window) {
            return true;
        }
    }
    return false;
}

std::string WindowHandle::title() const {
    return m_window->title();
}

QWidget* WindowHandle::widget(const std::string& use) const {
    return m_window->widget(m_window->control(use));
}

// The steps that act on a control come through here, so a missing one fails with its name and
// window instead of a null pointer; widget itself may return null.
QWidget* WindowHandle::require(const std::string& use) const {
    QWidget* widget = this->widget(use);
    if (!widget) {
        throw std::runtime_error("no control " + use + " in \"" + m_window->title() + "\"");
    }
    return widget;
}

WindowHandle& WindowHandle::press(const std::string& use) {
    return click(use);
}

WindowHandle& WindowHandle::click(const std::string& use, Qt::MouseButton button, bool twice) {
    QWidget* widget = require(use);
    if (twice) {
        QTest::mouseDClick(widget, button);
    } else {
        QTest::mouseClick(widget, button);
    }
    m_robot.settle();
    return *this;
}

WindowHandle& WindowHandle::clickRow(const std::string& use, int row, Qt::MouseButton button, bool twice) {
    // The control's widget holds the table as a child. Rows count from 0, so a list of three takes
    // 0 to 2.
    auto* table = require(use)->findChild<QTableView*>();
    if (!table || row < 0 || row >= table->model()->rowCount()) {
        throw std::runtime_error("no row " + std::to_string(row) + " in " + use);
    }
    // visualRect is in the viewport's coordinates, which is why the click goes to the viewport and
    // not to the table.
    const QPoint point = table->visualRect(table->model()->index(row, 0)).center();
    if (twice) {
        QTest::mouseDClick(table->viewport(), button, Qt::NoModifier, point);
    } else {
        QTest::mouseClick(table->viewport(), button, Qt::NoModifier, point);
    }
    m_robot.settle();
    return *this;
}

std::vector<std::string> WindowHandle::choosePopup(const std::string& list, int row, const std::string& item) {
    std::vector<std::string> items;
    QTimer poll;
    // The menu may hold up the click that opens it until it is closed, so the choice is made from
    // a timer, started before the click, that fires while events are being processed.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() != "PopupMenu" || !widget->isVisible()) {
                continue;
            }
            // Stopped before the action is triggered: if that runs events of its own, the timer
            // would otherwise list the items a second time.
            poll.stop();
            auto* menu = static_cast<QMenu*>(widget);
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                items.push_back(action->isSeparator() ? "-" : action->text().toStdString());
                if (!action->isSeparator() && action->text().toStdString() == item) {
                    chosen = action;
                }
            }
            if (chosen) {
                chosen->trigger();
            }
            // Hidden whether or not the item was found, so the click can return; an unknown item
            // triggers nothing, and the caller sees it only in the returned list.
            menu->hide();
        }
    });
    poll.start(0);
    clickRow(list, row, Qt::RightButton);
    m_robot.settle();
    return items;
}

WindowHandle& WindowHandle::type(const std::string& use, const std::string& text) {
    QWidget* widget = require(use);
    QTest::mouseClick(widget, Qt::LeftButton);
    widget->setFocus(Qt::MouseFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // Selected text is replaced by the first key: typing "7" over "5" leaves "7", not "57".
        // Controls other than a line edit get the keys on top of what they hold.
        edit->selectAll();
    }
    QTest::keyClicks(widget, QString::fromStdString(text));
    m_robot.settle();
    return *this;
}

WindowHandle& WindowHandle::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* target = QApplication::focusWidget();
    // Focus in another window does not count: the key then goes to this window's own widget.
    if (!target || runtime::Window::of(target) != m_window) {
        target = m_window->widget();
    }
    QTest::keyClick(target, key, modifiers);
    m_robot.settle();
    return *this;
}

WindowHandle& WindowHandle::typeKeys(const std::string& text) {
    // A character beyond ASCII comes as a key that carries its text, as a keyboard layout sends it.
    for (const auto unit : QString::fromStdString(text).toUcs4()) {
        const auto c = static_cast<char32_t>(unit);
        // Focus is looked up anew for each character, because the one before may have moved it to
        // another control. Unlike key, this follows the focus even into another window.
        QWidget* target = QApplication::focusWidget();
        if (!target) {
            target = m_window->widget();
        }
        if (c < 0x80) {
            QTest::keyClick(target, static_cast<char>(c));
        } else {
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString::fromUcs4(&c, 1), Qt::NoModifier);
        }
        m_robot.settle();
    }
    return *this;
}

WindowHandle& WindowHandle::selectTab(const std::string& sheet, int tab) {
    auto* tabs = qobject_cast<QTabWidget*>(require(sheet));
    if (!tabs) {
        throw std::runtime_error(sheet + " is not a sheet");
    }
    // Tabs count from 1 for the test and from 0 in Qt, so tab 1 clicks the rectangle of index 0.
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(tab - 1).center());
    m_robot.settle();
    return *this;
}

std::string WindowHandle::highlighted(const std::string& list, int column) const {
    const int control = m_window->control(list);
    return m_window->cell(control, m_window->selection(control), column);
}

std::string WindowHandle::text(const std::string& use) const {
    return m_window->text(m_window->control(use));
}
bool WindowHandle::isEnabled(const std::string& use) const {
    return m_window->isEnabled(m_window->control(use));
}
// A control that does not exist counts as not visible, and so does one whose parent is hidden,
// such as a control on a sheet's other tab.
bool WindowHandle::isVisible(const std::string& use) const {
    QWidget* widget = this->widget(use);
    return widget && widget->isVisible();
}

} // namespace support
