// SPDX-License-Identifier: GPL-3.0-or-later
// Windows on cooperative threads: windows of their own keep only their own thread waiting, entries
// store through their pictures, alert keys, and message boxes that wait by yielding.
#include "gui/Window.h"

#include "core/MessageBox.h"
#include "core/Threads.h"
#include "gui/Events.h"
#include "gui/KeyCodes.h"
#include "support/Robot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace runtime;

namespace {

WindowDef frameDef() {
    WindowDef def;
    def.title = "Test Frame";
    def.width = 400;
    def.height = 240;
    def.kind = WindowKind::Frame;
    return def;
}

// Each window gets an OK button, so there is a control to take the focus, the keys and the clicks
// that the tests send.
WindowDef windowDef(const std::string& title, WindowKind kind) {
    WindowDef def;
    def.title = title;
    def.width = 120;
    def.height = 60;
    def.kind = kind;
    ControlDef ok;
    ok.use = "?OK";
    ok.kind = ControlKind::Button;
    ok.text = "OK";
    ok.x = 10;
    ok.y = 40;
    ok.width = 40;
    ok.height = 14;
    def.controls.push_back(ok);
    return def;
}

// Waits for events on the window until it is asked to close, then closes it.
void runUntilClosed(Window& window) {
    // Other events are taken and dropped. The close request by itself closes nothing; the window
    // goes when the procedure calls close.
    while (window.waitEvent().kind != event::CloseWindow) {
    }
    window.close();
}

// Each test begins with a frame window on a thread of its own, which stays in runUntilClosed while
// the test starts further threads beside it.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        robot.start([this] {
            Window frame(frameDef());
            frame.open();
            frameOpen = true;
            runUntilClosed(frame);
        });
    }
    support::Robot robot;
    bool frameOpen = false;
};

// Each procedure opens a list and then a form of kind Own, which disables the list of its own
// thread until the form is closed. Closing B's form first, although A started first, shows that
// neither thread has to wait for the other to finish.
TEST_F(WindowTest, TwoThreadsWithWindowsOfTheirOwnGoOnSideBySide) {
    std::vector<std::string> trace;
    const auto procedure = [&](const std::string& name) {
        // The name is copied into the thread's function, since the parameter is a reference that
        // ends when procedure returns. The trace is shared by reference, so both threads write to
        // the one list.
        return [&, name] {
            Window list(windowDef(name + " list", WindowKind::MdiChild));
            list.open();
            Window form(windowDef(name + " form", WindowKind::Own));
            form.open();
            runUntilClosed(form);
            trace.push_back(name + " went on");
            runUntilClosed(list);
            trace.push_back(name + " ended");
        };
    };
    robot.start(procedure("A"), 50000);
    robot.start(procedure("B"), 50000);
    auto aList = robot.window("A list"), bList = robot.window("B list");
    auto aForm = robot.window("A form"), bForm = robot.window("B form");
    EXPECT_FALSE(aList.window().widget()->isEnabled()) << "A's form keeps A's list waiting";
    EXPECT_FALSE(bList.window().widget()->isEnabled());
    EXPECT_TRUE(aForm.window().widget()->isEnabled()) << "but not B's form";
    EXPECT_TRUE(bForm.window().widget()->isEnabled());

    // Closing sends the request to B's thread; settle lets that thread run, so the trace can be
    // compared right after it. B's list is enabled again while A's stays disabled behind its open
    // form.
    bForm.window().widget()->close();
    robot.settle();
    EXPECT_EQ(trace, std::vector<std::string>{"B went on"});
    EXPECT_TRUE(bList.window().widget()->isEnabled());
    EXPECT_FALSE(aList.window().widget()->isEnabled());
    EXPECT_TRUE(aForm.isOpen());

    bList.window().widget()->close();
    robot.settle();
    aForm.window().widget()->close();
    robot.settle();
    aList.window().widget()->close();
    robot.settle();
    EXPECT_EQ(trace, (std::vector<std::string>{"B went on", "B ended", "A went on", "A ended"}));
}

// The value passes through the picture both ways: 5 is shown as "005", and a typed "7" is stored
// as 7 and shown as "007". The later texts are typed without Tab until the "+", so they change
// what the entry shows but store nothing.
TEST_F(WindowTest, AnEntryStoresThroughItsPictureWhenTheUserLeavesIt) {
    Decimal<3> code;
    code.set(5);
    std::vector<int> accepted;
    robot.start([&] {
        WindowDef def = windowDef("Entry", WindowKind::Own);
        ControlDef entry;
        entry.use = "?CODE";
        entry.kind = ControlKind::Entry;
        entry.picture = "@N03";
        entry.x = 10;
        entry.y = 10;
        entry.width = 40;
        entry.height = 10;
        entry.binding = bind(code);
        // Put in ahead of the OK button, which gives Tab another control to go to.
        def.controls.insert(def.controls.begin(), entry);
        Window window(def);
        window.open();
        for (Event e = window.waitEvent(); e.kind != event::CloseWindow; e = window.waitEvent()) {
            if (e.kind == event::Accepted) {
                // Reads the bound variable and not the entry's text, so it records that the value
                // was already stored when the event came.
                accepted.push_back(static_cast<int>(code.value()));
            }
        }
        window.close();
    });
    auto window = robot.window("Entry");
    EXPECT_EQ(window.text("?CODE"), "005");
    window.type("?CODE", "7").key(Qt::Key_Tab);
    EXPECT_EQ(accepted, std::vector<int>{7});
    EXPECT_EQ(window.text("?CODE"), "007") << "shown again through the picture";
    window.type("?CODE", "1000");
    EXPECT_EQ(window.text("?CODE"), "100") << "the entry takes no more than the picture's digits";
    window.type("?CODE", "-5");
    EXPECT_EQ(window.text("?CODE"), "5") << "no sign is typed where none is taken";
    // A lone "+" can be typed but is no number. Leaving the entry is where it is refused: the
    // variable keeps 7, the text stays for the user to correct and no second value is accepted.
    window.type("?CODE", "+").key(Qt::Key_Tab);
    EXPECT_EQ(accepted, std::vector<int>{7}) << "a value the picture refuses is not stored";
    EXPECT_EQ(code.value(), 7);
    EXPECT_EQ(window.text("?CODE"), "+");
    EXPECT_EQ(window.window().focus(), window.window().control("?CODE")) << "the entry keeps focus until it fits";
    // The procedure works on code and accepted by reference, so it is brought to its end before
    // they go out of scope.
    window.window().widget()->close();
    robot.settle();
}

// Both inputs go to the OK button and not to the window itself, so the test also shows that keys
// and clicks alerted on the window are caught when a control inside it receives them.
TEST_F(WindowTest, AlertedKeysAndClicksReachTheProcedureWithTheirCodes) {
    std::vector<int> keys;
    robot.start([&] {
        Window window(windowDef("Alerts", WindowKind::MdiChild));
        window.open();
        window.alert(keys::CtrlApostrophe);
        window.alert(keys::MouseRight);
        for (Event e = window.waitEvent(); e.kind != event::CloseWindow; e = window.waitEvent()) {
            if (e.kind == event::AlertKey) {
                keys.push_back(e.key);
            }
        }
        window.close();
    });
    auto window = robot.window("Alerts");
    QTest::keyClick(window.widget("?OK"), Qt::Key_Apostrophe, Qt::ControlModifier);
    robot.settle();
    window.click("?OK", Qt::RightButton);
    // The first code is written as a number, which holds the value that procedures receive for
    // Ctrl+' even if the named constant were changed.
    EXPECT_EQ(keys, (std::vector<int>{734, keys::MouseRight}));
    window.window().widget()->close();
    robot.settle();
}

TEST_F(WindowTest, AMessageBoxKeepsOnlyItsThreadWaiting) {
    // Cancel is not among the Yes and No buttons of the box, so as long as answer holds it,
    // showMessage has not returned.
    MessageButton answer = MessageButton::Cancel;
    bool otherRan = false;
    robot.start([&] {
        answer = showMessage(
            {"Confirm Delete", "Are you sure?", MessageIcon::Exclamation, MessageButtons::YesNo, MessageButton::Yes});
    });
    QMessageBox* box = robot.messageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), "Confirm Delete");
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Yes));
    // The box is modal for the user's input, yet that must not stop the scheduler: the thread
    // started next runs to its end while the box is still unanswered.
    EXPECT_TRUE(box->isModal());
    robot.start([&] { otherRan = true; });
    EXPECT_TRUE(otherRan) << "other threads go on while the box waits";
    EXPECT_EQ(answer, MessageButton::Cancel);
    robot.answer(QMessageBox::No);
    EXPECT_EQ(answer, MessageButton::No);
}

} // namespace
