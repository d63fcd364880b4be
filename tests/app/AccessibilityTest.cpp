// SPDX-License-Identifier: GPL-3.0-or-later
// Every window as a screen reader meets it, through the accessibility tree that Qt hands to AT-SPI:
// windows of their own are dialogs with their titles, the controls a user works with have names
// (toolbar buttons their tip of the moment, entries their caption, values their caption and value,
// lists their tab or window), and exactly one control reports the focus.
#include "data/Dictionary.h"
#include "data/Globals.h"
#include "framework/Level.h"
#include "support/ProcedureFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using support::Robot;
using support::WindowHandle;

// One object of the tree as a screen reader sees it.
struct Node {
    QAccessibleInterface* iface;
    QAccessible::Role role;
    std::string name;
    bool focused;
    QWidget* widget; // nullptr for parts of a control (a tab, a cell)
};

// The shown part of the tree below an object: what is invisible, and all below it, is left out.
void walk(QAccessibleInterface* iface, std::vector<Node>& nodes) {
    if (!iface || iface->state().invisible) {
        return;
    }
    QObject* object = iface->object();
    nodes.push_back({iface, iface->role(), iface->text(QAccessible::Name).toStdString(), bool(iface->state().focused),
                     object && object->isWidgetType() ? static_cast<QWidget*>(object) : nullptr});
    for (int i = 0; i < iface->childCount(); ++i) {
        walk(iface->child(i), nodes);
    }
}

std::vector<Node> shown(QObject* root) {
    std::vector<Node> nodes;
    walk(QAccessible::queryAccessibleInterface(root), nodes);
    return nodes;
}

std::string describe(const std::vector<Node>& nodes) {
    std::ostringstream out;
    for (const auto& node : nodes) {
        out << "  " << qAccessibleRoleString(node.role) << " \"" << node.name << "\""
            << (node.focused ? " focused" : "") << "\n";
    }
    return out.str();
}

bool inside(QAccessibleInterface* part, QAccessibleInterface* whole) {
    for (QAccessibleInterface* up = part ? part->parent() : nullptr; up; up = up->parent()) {
        if (up == whole) {
            return true;
        }
    }
    return false;
}

// What holds for the whole program at every step.
void expectReadable(const std::vector<Node>& program) {
    // The program's windows: the frame is a window, the others dialogs, each named by its title.
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    for (int i = 0; i < application->childCount(); ++i) {
        QAccessibleInterface* top = application->child(i);
        if (top->state().invisible) {
            continue;
        }
        auto* window = static_cast<QWidget*>(top->object());
        const auto expected = window == runtime::Window::frame()->widget() ? QAccessible::Window : QAccessible::Dialog;
        EXPECT_EQ(top->role(), expected) << window->windowTitle().toStdString();
        EXPECT_EQ(top->text(QAccessible::Name), window->windowTitle());
        EXPECT_FALSE(window->windowTitle().isEmpty());
    }
    // The controls a user works with have names; a toolbar button's is its tip of the moment.
    for (const auto& node : program) {
        switch (node.role) {
        case QAccessible::Button:
        case QAccessible::EditableText:
        case QAccessible::Table:
        case QAccessible::List:
        case QAccessible::PageTab:
        case QAccessible::MenuItem:
            EXPECT_FALSE(node.name.empty()) << "a nameless " << qAccessibleRoleString(node.role);
            break;
        default:
            break;
        }
        if (auto* button = qobject_cast<QToolButton*>(node.widget); button && button->icon().cacheKey() != 0) {
            EXPECT_EQ(node.name, button->toolTip().toStdString());
        }
    }
    // Only the control that has the focus reports it; a part of a control (the current cell, the
    // current tab) only inside it.
    std::vector<const Node*> controls, parts;
    for (const auto& node : program) {
        if (node.focused) {
            (node.widget ? controls : parts).push_back(&node);
        }
    }
    ASSERT_EQ(controls.size(), QApplication::focusWidget() ? 1u : 0u) << describe(program);
    for (const Node* part : parts) {
        EXPECT_TRUE(!controls.empty() && inside(part->iface, controls[0]->iface)) << part->name;
    }
    if (!controls.empty()) {
        EXPECT_EQ(controls[0]->widget, QApplication::focusWidget());
    }
}

bool has(const std::vector<Node>& nodes, QAccessible::Role role, const std::string& name) {
    return std::any_of(nodes.begin(), nodes.end(), [&](const Node& n) { return n.role == role && n.name == name; });
}

QWidget* helpViewer() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "HelpViewer" && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

struct Named {
    QAccessible::Role role;
    std::string name;
    bool onFrame = false; // the toolbar that serves the window is the frame's
};

struct Case {
    const char* name;
    // Opens the window and leaves it active; returns its widget.
    std::function<QWidget*(Robot&)> open;
    std::vector<Named> controls; // among what the window shows
    bool focus = true;           // a control of it has the focus: the frame alone has none to give it
};

WindowHandle logBrowse(Robot& robot) {
    robot.menu("Browse", "Browse the entire LOG file");
    return robot.windows("Browse the LOG File").back();
}

WindowHandle logForm(Robot& robot) {
    logBrowse(robot).press("?INSERT:2");
    return robot.window("Adding a LOG Record");
}

WindowHandle buyerForm(Robot& robot) {
    robot.menu("Browse", "Browse the BUYER file");
    robot.window("Browse the BUYER File").press("?CHANGE:2");
    return robot.window("Changing a BUYER Record");
}

WindowHandle rangePrompt(Robot& robot, bool purge) {
    if (purge) {
        robot.menu("Edit", "Purge Date Range from LOG File");
        return robot.window("Select Date Range to Purge");
    }
    robot.menu("Browse", "Browse the LOG file for a month");
    return robot.window("Select Date Range to View");
}

QWidget* onTab(WindowHandle window, int tab) {
    window.selectTab("?CURRENTTAB", tab);
    return window.window().widget();
}

using R = QAccessible::Role;

// Five entries completed on the first five days of June 1999, taking one to five days: 3 on average.
const std::vector<Case> kCases = {
    {"TheWelcome", nullptr, {{R::Window, "Welcome to the Tovask Program"}, {R::StaticText, "Version 1.0"}}},
    {"TheFrame",
     [](Robot& robot) { return robot.frame().window().widget(); },
     {{R::Button, "Go to the First Page"}, {R::Button, "Get Help"}, {R::MenuItem, "Edit"}},
     false},
    {"TheLogBrowse",
     [](Robot& robot) { return logBrowse(robot).window().widget(); },
     {{R::Window, "Browse the LOG File"},
      {R::Table, "Browse the LOG File"},
      {R::ColumnHeader, "REQUISITION"},
      {R::PageTab, "By Requisition"},
      {R::EditableText, "Enter Requisition:"},
      {R::StaticText, "Avg. D.T.C.: 3"},
      {R::StaticText, "Total Records: 5"},
      {R::Button, "Go to the Next Record", true}}},
    {"TheLogBrowseByBuyer",
     [](Robot& robot) { return onTab(logBrowse(robot), 2); },
     {{R::EditableText, "Enter Buyer Code:"}, {R::StaticText, "Total Records: 5"}}},
    {"TheLogBrowseByVendor",
     [](Robot& robot) { return onTab(logBrowse(robot), 3); },
     {{R::EditableText, "Enter Vendor:"}}},
    {"TheLogBrowseByPoNumber",
     [](Robot& robot) { return onTab(logBrowse(robot), 4); },
     {{R::EditableText, "Enter PO Number:"}}},
    {"TheLogBrowseByDueDate",
     [](Robot& robot) { return onTab(logBrowse(robot), 5); },
     {{R::EditableText, "Enter Due Date:"}}},
    {"TheLogForm",
     [](Robot& robot) { return logForm(robot).window().widget(); },
     {{R::Dialog, "Adding a LOG Record"},
      {R::EditableText, "REQUISITION:"},
      {R::EditableText, "DAYS TO COMPLETE:"},
      {R::Button, "OK"},
      {R::Button, "Save record and add another", true}}},
    {"TheBuyerPicker",
     [](Robot& robot) {
         auto form = logForm(robot);
         form.typeKeys("R-9").key(Qt::Key_Tab);
         form.typeKeys("9").key(Qt::Key_Tab);
         return robot.window("Select a BUYER Record").window().widget();
     },
     {{R::Dialog, "Select a BUYER Record"}, {R::Table, "Select a BUYER Record"}, {R::ColumnHeader, "NAME"}}},
    {"TheBuyerBrowse",
     [](Robot& robot) {
         robot.menu("Browse", "Browse the BUYER file");
         return robot.window("Browse the BUYER File").window().widget();
     },
     {{R::Table, "Browse the BUYER File"}, {R::PageTab, "By Buyer ID"}}},
    {"TheBuyerForm",
     [](Robot& robot) { return buyerForm(robot).window().widget(); },
     {{R::Dialog, "Changing a BUYER Record"}, {R::EditableText, "ID:"}, {R::EditableText, "NAME:"}}},
    {"TheBuyerFormsLogList",
     [](Robot& robot) { return onTab(buyerForm(robot), 2); },
     {{R::Table, "Log File"}, {R::Button, "Insert"}}},
    {"TheViewRangePrompt",
     [](Robot& robot) { return rangePrompt(robot, false).window().widget(); },
     {{R::Dialog, "Select Date Range to View"},
      {R::EditableText, "Starting Date:"},
      {R::EditableText, "Ending Date:"}}},
    {"ThePurgeRangePrompt",
     [](Robot& robot) { return rangePrompt(robot, true).window().widget(); },
     {{R::Dialog, "Select Date Range to Purge"}, {R::StaticText, "RECORDS SELECTED IN RANGE!"}}},
    {"TheRangedLogBrowse",
     [](Robot& robot) {
         auto prompt = rangePrompt(robot, false);
         prompt.type("?STARTING_DATE", "06/02/1999").key(Qt::Key_Tab);
         prompt.type("?ENDING_DATE", "06/04/1999").key(Qt::Key_Tab);
         prompt.press("?OKBUTTON");
         // The desktop gives the keyboard back to the frame once the prompt has gone.
         robot.frame().window().widget()->activateWindow();
         robot.settle();
         return robot.windows("Browse the LOG File").back().window().widget();
     },
     {{R::Table, "Browse the LOG File"}, {R::StaticText, "Total Records: 3"}, {R::StaticText, "Avg. D.T.C.: 3"}}},
    {"TheHelpViewer",
     [](Robot& robot) {
         logBrowse(robot).press("?HELP");
         return helpViewer();
     },
     {{R::Dialog, "Tovask Help"},
      {R::EditableText, "Search for help on"},
      {R::List, "Help topics"},
      {R::StaticText, "Browsing the log"}}},
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The program started over a log of five entries and two buyers, with or without its welcome.
support::ProcedureStart withFiveEntries(bool welcomeGone) {
    return {.welcomeGone = welcomeGone,
            .log = "INSERT INTO LOG (REQUISITION, BUYER, DATE_IN, DATE_COMPLETED, VENDOR, DAYS) VALUES "
                   "('R-1', 5, '1999-05-31', '1999-06-01', 'Acme', 1), "
                   "('R-2', 7, '1999-05-31', '1999-06-02', 'Bolt', 2), "
                   "('R-3', 5, '1999-05-31', '1999-06-03', 'Cogs', 3), "
                   "('R-4', 7, '1999-05-31', '1999-06-04', 'Dent', 4), "
                   "('R-5', 5, '1999-05-31', '1999-06-05', 'Eddy', 5)"};
}

class AccessibilityTest : public support::ProcedureFixture, public ::testing::WithParamInterface<Case> {
protected:
    AccessibilityTest() : ProcedureFixture(withFiveEntries(GetParam().open != nullptr)) {}
};

TEST_P(AccessibilityTest, TheWindowReadsAsItShows) {
    QWidget* window = GetParam().open ? GetParam().open(robot) : robot.window("").window().widget();
    ASSERT_TRUE(window);
    const auto program = shown(qApp);
    expectReadable(program);
    EXPECT_TRUE(!GetParam().focus || QApplication::focusWidget());
    const auto nodes = shown(window);
    const auto frame = shown(robot.frame().window().widget());
    for (const auto& [role, name, onFrame] : GetParam().controls) {
        EXPECT_TRUE(has(onFrame ? frame : nodes, role, name)) << qAccessibleRoleString(role) << " \"" << name << "\"\n"
                                                              << describe(nodes);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, AccessibilityTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

class DescriptionTest : public support::ProcedureFixture {};

// The purge's warning is what a screen reader reads first: the dialog's description as it opens, and
// its two lines before the dates and the buttons among the controls; the prompt that only views a range
// warns of nothing.
TEST_F(DescriptionTest, ThePurgesWarningIsTheDialogsDescriptionAndReadsFirst) {
    QWidget* purge = rangePrompt(robot, true).window().widget();
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(purge);
    EXPECT_EQ(dialog->text(QAccessible::Description).toStdString(),
              "NOTE:  THIS WILL PERMANENTLY REMOVE RECORDS SELECTED IN RANGE!");
    const auto nodes = shown(purge);
    const auto at = [&](QAccessible::Role role, const std::string& name) {
        const auto found =
            std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.role == role && n.name == name; });
        EXPECT_NE(found, nodes.end()) << name << "\n" << describe(nodes);
        return found - nodes.begin();
    };
    const auto first = at(R::StaticText, "NOTE:  THIS WILL PERMANENTLY REMOVE");
    const auto second = at(R::StaticText, "RECORDS SELECTED IN RANGE!");
    EXPECT_LT(first, second);
    for (const auto& [role, name] : std::vector<std::pair<R, std::string>>{
             {R::EditableText, "Starting Date:"}, {R::EditableText, "Ending Date:"}, {R::Button, "OK"}}) {
        EXPECT_LT(second, at(role, name)) << name << "\n" << describe(nodes);
    }
    robot.window("Select Date Range to Purge").press("?CANCELBUTTON");

    QWidget* view = rangePrompt(robot, false).window().widget();
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(view)->text(QAccessible::Description).isEmpty());
}

class PopupTest : public support::ProcedureFixture {
protected:
    PopupTest() : ProcedureFixture(withFiveEntries(true)) {}
};

// The list's popup menu opens from the keyboard (the Menu key, Shift+F10) at the highlighted row, the
// same menu as a right click, and reads to a screen reader as a popup menu of the program with its
// items and the first one focused, as the frame's menus do.
TEST_F(PopupTest, TheListsPopupOpensFromTheKeyboardAndReadsAsAPopupMenu) {
    robot.menu("Browse", "Browse the entire LOG file");
    auto browse = robot.window("Browse the LOG File");
    browse.clickRow("?BROWSE:1", 2);
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    const int windows = application->childCount();
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers{}},
                                         std::pair{Qt::Key_F10, Qt::KeyboardModifiers{Qt::ShiftModifier}}}) {
        browse.key(key, modifiers);
        QPointer<QMenu> menu;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* open = qobject_cast<QMenu*>(widget); open && open->isVisible()) {
                menu = open;
            }
        }
        ASSERT_TRUE(menu) << "the key opens the popup";
        QWidget* list = browse.widget("?BROWSE:1");
        const QRect row =
            list->findChild<QTableView*>()->visualRect(list->findChild<QTableView*>()->model()->index(2, 0));
        const QPoint rowOnScreen = list->findChild<QTableView*>()->viewport()->mapToGlobal(row.bottomLeft());
        EXPECT_LE((menu->geometry().topLeft() - rowOnScreen).manhattanLength(), 4) << "at the highlighted row";

        ASSERT_EQ(application->childCount(), windows + 1) << "the popup is among the program's windows";
        QAccessibleInterface* popup = application->child(windows);
        EXPECT_EQ(popup->role(), QAccessible::PopupMenu);
        EXPECT_EQ(popup->parent(), application);
        EXPECT_EQ(application->indexOfChild(popup), windows);
        std::vector<std::string> items;
        for (int i = 0; i < popup->childCount(); ++i) {
            if (popup->child(i)->role() == QAccessible::MenuItem) {
                items.push_back(popup->child(i)->text(QAccessible::Name).toStdString());
            }
        }
        EXPECT_EQ(items, (std::vector<std::string>{"Insert", "Change", "Delete", "Export to CSV\u2026", "Print\u2026",
                                                   "Find\u2026", "Filter\u2026", "Clear Filter",
                                                   "Import from CSV\u2026", "Chart\u2026"}));
        ASSERT_TRUE(menu->activeAction());
        EXPECT_EQ(menu->activeAction()->text().toStdString(), "&Insert") << "the first item has the keys";
        QTest::keyClick(menu, Qt::Key_Escape);
        robot.settle();
        EXPECT_TRUE(!menu || !menu->isVisible());
        EXPECT_EQ(application->childCount(), windows);
        EXPECT_EQ(browse.highlighted("?BROWSE:1", 0), "R-3") << "nothing chosen, nothing done";
    }
    // An item chosen with the keys acts as when clicked: Change opens the form on the highlighted entry.
    browse.key(Qt::Key_Menu);
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    robot.settle();
    ASSERT_TRUE(robot.hasWindow("Changing a LOG Record"));
    EXPECT_EQ(robot.window("Changing a LOG Record").text("?LOG:REQUISITION"), "R-3");
    robot.window("Changing a LOG Record").press("?CANCEL");
}

} // namespace
