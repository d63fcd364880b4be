// SPDX-License-Identifier: GPL-3.0-or-later
// A sheet whose frame is drawn in bands looks on the screen as the toolkit's own sheet does, in every
// state; a turn of its tab repaints nothing that lies over it; and the focus coming to a list or going
// repaints none of its rows but the one that becomes current for a screen reader.
#include "gui/Banded.h"

#include "core/ListFormat.h"
#include "gui/ListBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace runtime;

namespace {

// What the screen shows of a widget, as the platform holds it.
QImage onScreen(QWidget& widget) {
    QApplication::processEvents();
    const QImage window = QGuiApplication::primaryScreen()->grabWindow(widget.window()->winId()).toImage();
    const qreal ratio = window.devicePixelRatio();
    const QRect at(widget.mapTo(widget.window(), QPoint(0, 0)) * ratio, widget.size() * ratio);
    return window.copy(at);
}

// The paints a widget receives, and what they painted.
class Paints : public QObject {
public:
    explicit Paints(QWidget& widget) { widget.installEventFilter(this); }
    int count = 0;
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

// Side by side in one window: ours and the toolkit's own, of one size, each changed the same way.
template <typename Ours, typename Theirs> struct SideBySide {
    QWidget window;
    Ours* ours;
    Theirs* theirs;
    SideBySide(std::function<Ours*(QWidget*)> makeOurs, std::function<Theirs*(QWidget*)> makeTheirs, QSize size) {
        ours = makeOurs(&window);
        theirs = makeTheirs(&window);
        ours->setGeometry(QRect(QPoint(4, 4), size));
        // Room for either to grow.
        theirs->setGeometry(QRect(QPoint(2 * size.width() + 8, 4), size));
        window.resize(4 * size.width() + 16, 2 * size.height() + 8);
        window.show();
    }
};

TEST(BandedTest, ASheetLooksAsTheToolkitsOwnInEveryState) {
    const auto tabs = [](QTabWidget* sheet) {
        for (const char* name : {"By Requisition", "By Buyer", "By Vendor"}) {
            sheet->addTab(new QWidget, name);
        }
        return sheet;
    };
    // Tall enough for many bands, and an odd height so that the last band is a short one.
    SideBySide<SheetWidget, QTabWidget> sheets(
        [&](QWidget* parent) {
            auto* sheet = new SheetWidget(parent);
            tabs(sheet);
            return sheet;
        },
        [&](QWidget* parent) { return tabs(new QTabWidget(parent)); }, QSize(330, 413));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheets.window));
    const struct {
        const char* state;
        std::function<void(QTabWidget*)> change;
    } cases[] = {
        {"as shown",
         [](QTabWidget*) {
         }},
        {"the second tab turned",
         [](QTabWidget* sheet) {
             sheet->setCurrentIndex(1);
         }},
        {"the last tab turned",
         [](QTabWidget* sheet) {
             sheet->setCurrentIndex(2);
         }},
        {"greyed",
         [](QTabWidget* sheet) {
             sheet->setEnabled(false);
         }},
        {"usable again",
         [](QTabWidget* sheet) {
             sheet->setEnabled(true);
         }},
        {"a part repainted",
         [](QTabWidget* sheet) {
             sheet->update(QRect(3, 150, 40, 200));
         }},
        {"made wider",
         [](QTabWidget* sheet) {
             sheet->resize(sheet->width() + 37, sheet->height());
         }},
    };
    for (const auto& c : cases) {
        c.change(sheets.ours);
        c.change(sheets.theirs);
        EXPECT_EQ(onScreen(*sheets.ours), onScreen(*sheets.theirs)) << c.state;
    }
}

TEST(BandedTest, ATurnOfTheTabRepaintsNothingThatLiesOverTheSheet) {
    QWidget window;
    auto* sheet = new SheetWidget(&window);
    for (const char* name : {"One", "Two"}) {
        sheet->addTab(new QWidget, name);
    }
    sheet->setGeometry(0, 0, 300, 200);
    // A control of the window over the sheet's pane, as a list over a browse's sheet lies.
    auto* over = new QLabel("over the sheet", &window);
    over->setGeometry(20, 60, 200, 100);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    Paints paints(*over);
    sheet->setCurrentIndex(1);
    QApplication::processEvents();
    sheet->setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 0);
    EXPECT_EQ(sheet->currentIndex(), 0);
}

TEST(BandedTest, TheFocusComingToAListOrGoingRepaintsNoneOfItsRows) {
    const auto columns = parseListFormat("20R(2)|M~ID~C(0)@N03@60L(2)|M~NAME~L(2)@S25@");
    ASSERT_TRUE(columns);
    QWidget window;
    auto* list = new ListBox(
        *columns, 1.5, [](int, int) {}, &window);
    list->setGeometry(0, 0, 200, 120);
    auto* entry = new QLineEdit(&window);
    entry->setGeometry(0, 124, 200, 20);
    window.resize(200, 150);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    list->setRows({{std::int64_t{1}, std::string("Ann")}, {std::int64_t{2}, std::string("Bob")}});
    list->setSelection(1);
    entry->setFocus();
    const QImage before = onScreen(*list);
    Paints rows(*list->table()->viewport());
    list->table()->setFocus();
    QApplication::processEvents();
    entry->setFocus();
    QApplication::processEvents();
    // At most the highlighted row, which becomes the current one for a screen reader with the keys.
    const QRect highlighted = list->table()->visualRect(list->table()->model()->index(1, 0)) |
                              list->table()->visualRect(list->table()->model()->index(1, 1));
    EXPECT_TRUE((rows.painted - highlighted).isEmpty()) << rows.painted.boundingRect().height();
    EXPECT_EQ(onScreen(*list), before);
    list->table()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(list->table()->currentIndex().row(), 1);
}

} // namespace
