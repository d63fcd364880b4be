// SPDX-License-Identifier: GPL-3.0-or-later
// The list control shows each new page as it is: what the screen holds after a page, a new highlight
// or both is what the list draws from scratch.
#include "gui/ListBox.h"

#include "core/ListFormat.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace runtime;

namespace {

using Page = std::vector<std::vector<FieldValue>>;

// The braces are evaluated left to right, so first has already gone up when the third value is
// worked out: page({"Ann", "Bob"}) gives (1, "Ann", 14) and (2, "Bob", 21). The rows depend on
// nothing else, so page({"Bob", "Cy", "Dee"}, 2) begins with exactly the last two rows of
// page({"Ann", "Bob", "Cy"}), which is what makes it a page moved by one.
Page page(std::initializer_list<const char*> names, int first = 1) {
    Page rows;
    for (const char* name : names) {
        rows.push_back({std::int64_t{first++}, std::string(name), std::int64_t{first * 7}});
    }
    return rows;
}

// What the window shows on the screen, as the platform holds it.
QImage onScreen(QWidget& window) {
    // Setting rows merely asks for a repaint; the pending paint events have to run before the grab
    // or the picture would be an older one.
    QApplication::processEvents();
    return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage();
}

TEST(ListBoxTest, TheScreenShowsEachNewPageAndHighlightAsTheListDrawsThemAfresh) {
    const struct {
        const char* change;
        Page before;
        int highlightBefore;
        Page after;
        int highlightAfter;
    } cases[] = {
        {"the same page, the highlight moved", page({"Ann", "Bob", "Cy"}), 0, page({"Ann", "Bob", "Cy"}), 1},
        {"a row changed in the middle", page({"Ann", "Bob", "Cy", "Dee"}), 1,
         page({"Ann", "Bobby Long Name Here", "Cy", "Dee"}), 1},
        {"the page moved by one row", page({"Ann", "Bob", "Cy"}), 2, page({"Bob", "Cy", "Dee"}, 2), 2},
        {"a whole new page", page({"Ann", "Bob", "Cy"}), 0, page({"Eve", "Fay", "Gus"}, 20), 0},
        {"a shorter page", page({"Ann", "Bob", "Cy"}), 2, page({"Zed"}, 30), 0},
        {"a longer page", page({"Zed"}, 30), 0, page({"Ann", "Bob", "Cy"}), 2},
        {"an empty page", page({"Ann", "Bob"}), 1, {}, -1},
    };
    const auto columns = parseListFormat("20R(2)|M~ID~C(0)@N03@60L(2)|M~NAME~L(2)@S25@30C(0)~DAYS~C(0)@N-7@");
    // Stops here on a format that does not parse, because the loop below dereferences columns.
    ASSERT_TRUE(columns);
    for (const auto& c : cases) {
        QWidget window;
        window.resize(260, 140);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Builds a list over the whole window and leaves it to the window as its parent. The same
        // steps make the list under test and the fresh one, so the two pictures can differ by
        // nothing but what was shown before.
        const auto showing = [&](const Page& rows, int highlight) {
            auto* list = new ListBox(
                *columns, 2.0, [](int, int) {}, &window);
            list->setGeometry(0, 0, 260, 140);
            list->show();
            list->setRows(rows);
            list->setSelection(highlight);
            return list;
        };
        ListBox* list = showing(c.before, c.highlightBefore);
        // The picture is thrown away, but taking it paints the first page. Without it the list
        // would paint just once, with the second page already in, and nothing would have to be
        // updated.
        onScreen(window);
        list->setRows(c.after);
        list->setSelection(c.highlightAfter);
        const QImage shown = onScreen(window);
        EXPECT_EQ(list->rowCount(), static_cast<int>(c.after.size())) << c.change;
        for (std::size_t row = 0; row < c.after.size(); ++row) {
            EXPECT_EQ(list->cell(static_cast<int>(row), 1), std::get<std::string>(c.after[row][1])) << c.change;
        }
        // The old list goes first, so that the fresh one stands alone at the same place when it is
        // painted.
        delete list;
        // A list that never showed anything else, in its place.
        showing(c.after, c.highlightAfter);
        EXPECT_TRUE(shown == onScreen(window)) << c.change;
    }
}

} // namespace
