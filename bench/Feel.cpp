// SPDX-License-Identifier: GPL-3.0-or-later
// The program's windows under a robot, timed to the list's paint.
#include "Feel.h"

#include "Measure.h"
#include "core/Threads.h"
#include "framework/Changes.h"
#include "gui/Application.h"
#include "support/Robot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Notes the first paint of a list's rows after an action, and when it began.
class PaintWatch : public QObject {
public:
    bool painted = false;
    Clock::time_point began;
    // When given, the first paint at which it holds, even one in the middle of the browse's work.
    std::function<bool()> shown;
    std::optional<Clock::time_point> shownAt;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && (!painted || (shown && !shownAt))) {
            auto* widget = qobject_cast<QWidget*>(watched);
            auto* table = widget ? qobject_cast<QTableView*>(widget->parentWidget()) : nullptr;
            if (table && table->viewport() == widget) {
                if (!painted) {
                    painted = true;
                    began = Clock::now();
                }
                if (shown && !shownAt && shown()) {
                    shownAt = Clock::now();
                }
            }
        }
        return false;
    }
};

PaintWatch* watch = nullptr;

// Where the time of the last action went, in milliseconds: everything before the list's paint began
// (the browse reading its page, the rows into the list's model), and the whole.
struct Split {
    double beforePaint = 0;
    double total = 0;
};
Split split;

double millisSince(Clock::time_point start, Clock::time_point end = Clock::now()) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// The milliseconds from an action to the list painted, every thread waiting again and, when given,
// the condition met; what the event loop does in between is what a user waits for.
double untilPainted(const std::function<void()>& act, const std::function<bool()>& done = {}) {
    auto& scheduler = runtime::Scheduler::instance();
    split = {};
    watch->painted = false;
    const auto start = Clock::now();
    act();
    // Bounded by time, not by passes: the loop spins fast while the file's check runs beside it.
    while (millisSince(start) < 60'000) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        scheduler.runReady();
        if (watch->painted && scheduler.idle() && (!done || done())) {
            split.total = millisSince(start);
            split.beforePaint = millisSince(start, watch->began);
            return split.total;
        }
    }
    std::fprintf(stderr, "feel: the list was never painted\n");
    std::exit(1);
}

// Samples of a user's action, with where the time of each went.
struct Samples {
    std::vector<double> total, beforePaint;
    void take(double milliseconds) {
        total.push_back(milliseconds);
        beforePaint.push_back(split.beforePaint);
    }
};

// A user's action, held to the goal; with its parts, the browse's own work before the list's paint
// began (reading its page, the rows into the list's model, the thumb, the statistics) and the rest,
// the paint.
void report(const std::string& row, const Samples& samples, bool parts) {
    const Timing timing = ofSamples(samples.total);
    std::printf("%s\t%.3f\t%.3f\tgoal\n", row.c_str(), timing.median, timing.min);
    if (!parts) {
        return;
    }
    std::vector<double> painting;
    for (std::size_t i = 0; i < samples.total.size(); ++i) {
        painting.push_back(samples.total[i] - samples.beforePaint[i]);
    }
    const Timing before = ofSamples(samples.beforePaint), paint = ofSamples(painting);
    std::printf("%s: before the paint\t%.3f\t%.3f\n", row.c_str(), before.median, before.min);
    std::printf("%s: the paint\t%.3f\t%.3f\n", row.c_str(), paint.median, paint.min);
}

// The browse the actions are timed on, and how their rows are named and reported.
struct Session {
    support::Robot& robot;
    support::WindowHandle& browse;
    QWidget* list;
    QTableView* table;
    int rows;          // on the page
    std::string where; // each row's name ends with it: the window's size and the rows on the page
    int first;         // the typed requisitions and the new entries count from it
    bool parts;

    double press(Qt::Key key) const {
        return untilPainted([&] { QTest::keyClick(table, key); });
    }
    void settled(Qt::Key key) const {
        QTest::keyClick(table, key);
        robot.settle();
    }
};

constexpr int kSamples = 25;

// The keys that move the highlight and the page, each from the top.
void keys(const Session& s) {
    Samples down;
    for (int i = 0; i < kSamples; ++i) {
        s.settled(Qt::Key_Home);
        down.take(s.press(Qt::Key_Down));
    }
    report("key Down within the page" + s.where, down, s.parts);
    Samples edge;
    for (int i = 0; i < kSamples; ++i) {
        s.settled(Qt::Key_Home);
        for (int r = 1; r < s.rows; ++r) {
            s.settled(Qt::Key_Down);
        }
        edge.take(s.press(Qt::Key_Down));
    }
    report("key Down on the page's last row" + s.where, edge, s.parts);
    Samples pageDown;
    for (int i = 0; i < kSamples; ++i) {
        // Back to the top now and then, well before the end of the smallest file.
        if (i % 8 == 0) {
            s.settled(Qt::Key_Home);
        }
        pageDown.take(s.press(Qt::Key_PageDown));
    }
    report("key Page Down" + s.where, pageDown, s.parts);
    Samples end;
    for (int i = 0; i < kSamples; ++i) {
        s.settled(Qt::Key_Home);
        end.take(s.press(Qt::Key_End));
    }
    report("key End" + s.where, end, s.parts);
}

// The thumb let go halfway down its track, through the browse's own thumb logic.
void thumb(const Session& s) {
    auto* bar = s.list->findChild<QScrollBar*>();
    Samples thumb;
    for (int i = 0; i < kSamples; ++i) {
        s.settled(Qt::Key_Home);
        thumb.take(untilPainted([&] {
            emit bar->sliderPressed();
            bar->setSliderPosition(50);
            emit bar->sliderMoved(50);
            emit bar->sliderReleased();
        }));
    }
    report("thumb dragged to the middle" + s.where, thumb, s.parts);
}

// The requisition order's locator: a requisition typed in the list goes to the locator entry, and
// Tab finds it.
void locator(const Session& s) {
    Samples locator;
    for (int i = 0; i < kSamples; ++i) {
        s.settled(Qt::Key_Home);
        s.table->setFocus();
        s.browse.typeKeys("R0" + std::to_string(10 + s.first + i));
        QWidget* entry = QApplication::focusWidget();
        locator.take(untilPainted([&] { QTest::keyClick(entry, Qt::Key_Tab); }));
        s.table->setFocus();
        s.robot.settle();
    }
    report("locator typed, Tab" + s.where, locator, s.parts);
}

// A new entry through the log form: OK to the browse painted with it.
void formOk(const Session& s) {
    Samples ok;
    for (int i = 0; i < 10; ++i) {
        s.browse.press("?INSERT:2");
        auto form = s.robot.window("Adding a LOG Record");
        const std::string requisition = "BENCH" + std::to_string(s.first + i);
        form.typeKeys(requisition).key(Qt::Key_Tab);
        form.typeKeys("7").key(Qt::Key_Tab);
        QWidget* okButton = form.widget("?OK");
        ok.take(untilPainted([&] { QTest::mouseClick(okButton, Qt::LeftButton); },
                             [&] { return s.browse.highlighted("?BROWSE:1", 0) == requisition; }));
        s.robot.settle();
    }
    report("log form OK to the new entry shown" + s.where, ok, s.parts);
}

// A filter applied through its dialog: OK to the filtered rows painted, and to the figures and the thumb
// counted after them, then cleared again. Texts that one entry in five holds, and one in fifty, each
// sample another (a count once made is kept) and none held by the first rows the list shows unfiltered,
// in the vendor's own order, where the text lies far into it, and in the requisition order.
void filters(const Session& s) {
    const auto holds = [&](const std::string& text) {
        const auto* model = s.table->model();
        for (int column = 0; model->rowCount() > 0 && column < model->columnCount(); ++column) {
            if (model->index(0, column).data().toString().toLower().contains(QString::fromStdString(text))) {
                return true;
            }
        }
        return false;
    };
    auto& window = s.browse.window();
    const int before = window.selectedTab(window.control("?CURRENTTAB"));
    for (const auto& [tab, order] : {std::pair{3, "by vendor"}, std::pair{1, "by requisition"}}) {
        s.browse.selectTab("?CURRENTTAB", tab);
        s.robot.settle();
        for (const auto& [share, texts] :
             {std::pair{"one in five", std::vector<std::string>{"vendor 01", "vendor 02", "vendor 03", "vendor 04"}},
              std::pair{"one in fifty", std::vector<std::string>{"vendor 001", "vendor 012", "vendor 023", "vendor 034",
                                                                 "vendor 045"}}}) {
            Samples shown, counted;
            for (const auto& text : texts) {
                s.table->setFocus();
                s.settled(Qt::Key_Home);
                QTest::keyClick(s.table, Qt::Key_L, Qt::ControlModifier);
                s.robot.settle();
                auto dialog = s.robot.window("Filter the LOG File");
                dialog.type("?FILTER:VENDOR", text);
                QWidget* ok = dialog.widget("?OKBUTTON");
                watch->shown = [&] {
                    return holds(text);
                };
                watch->shownAt.reset();
                const auto start = Clock::now();
                counted.take(untilPainted([&] { QTest::mouseClick(ok, Qt::LeftButton); }));
                shown.take(watch->shownAt ? millisSince(start, *watch->shownAt) : split.total);
                watch->shown = nullptr;
                s.table->setFocus();
                QTest::keyClick(s.table, Qt::Key_L, Qt::ControlModifier);
                s.robot.settle();
                s.robot.window("Filter the LOG File").press("?FILTER:CLEAR");
                s.robot.settle();
            }
            const std::string row = std::string("filter of a vendor text ") + share + " holds, OK to ";
            const Timing rows = ofSamples(shown.total), all = ofSamples(counted.total);
            std::printf("%s\t%.3f\t%.3f\tgoal 100\n", (row + "its rows shown, " + order + s.where).c_str(), rows.median,
                        rows.min);
            std::printf("%s\t%.3f\t%.3f\n", (row + "its figures shown, " + order + s.where).c_str(), all.median,
                        all.min);
        }
    }
    s.browse.selectTab("?CURRENTTAB", before);
    s.robot.settle();
}

// The keys, the thumb, the locator and the form's OK, each timed to the list painted again.
void actions(support::Robot& robot, support::WindowHandle& browse, const std::string& size, int first, bool parts) {
    QWidget* list = browse.widget("?BROWSE:1");
    auto* table = list->findChild<QTableView*>();
    table->setFocus();
    robot.settle();
    const int rows = table->model()->rowCount();
    const Session session{robot, browse, list, table, rows, size + ", " + std::to_string(rows) + " rows", first, parts};
    // FEEL_ONLY=filters: the filters' rows alone (on a server's log, say).
    const char* only = std::getenv("FEEL_ONLY");
    if (!only) {
        keys(session);
        thumb(session);
        locator(session);
        formOk(session);
    }
    if (!only || std::string(only) == "filters") {
        filters(session);
    }
}

QAction* menuAction(const QString& menu, const QString& item) {
    auto* frame = qobject_cast<QMainWindow*>(runtime::Window::frame()->widget());
    for (QAction* bar : frame ? frame->menuBar()->actions() : QList<QAction*>{}) {
        if (QString(bar->text()).remove('&') == menu && bar->menu()) {
            emit bar->menu()->aboutToShow();
            for (QAction* action : bar->menu()->actions()) {
                if (QString(action->text()).remove('&') == item) {
                    return action;
                }
            }
        }
    }
    return nullptr;
}

// The platform's notes on what it cannot do for a window (raise it, size hints) are no news here.
void quietPlatform(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtWarningMsg && type != QtDebugMsg && type != QtInfoMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

// The log browse opened from the menu: the time to its list painted and what the process grows by.
bool openLogBrowse(support::Robot& robot) {
    const long rssBefore = statusKiB("VmRSS");
    QAction* browseAll = menuAction("Browse", "Browse the entire LOG file");
    if (!browseAll) {
        std::fprintf(stderr, "feel: no menu item for the log browse\n");
        return false;
    }
    const double opened = untilPainted([&] { browseAll->trigger(); });
    robot.settle();
    std::printf("open the log browse from the menu\t%.3f\t%.3f\n", opened, opened);
    std::printf("memory: opening the log browse (KiB of VmRSS)\t%ld\n", statusKiB("VmRSS") - rssBefore);
    return true;
}

// The frame on a full HD screen and the browse maximised in it: the page a user mostly reads.
void maximise(support::Robot& robot, QWidget* list) {
    runtime::Window::frame()->widget()->resize(1920, 1080);
    robot.settle();
    for (QWidget* w = list; w; w = w->parentWidget()) {
        if (auto* child = qobject_cast<QMdiSubWindow*>(w)) {
            child->showMaximized();
        }
    }
    robot.settle();
}

// Paging through ten thousand rows: the resident size grows only by what stays.
void pagingMemory(support::Robot& robot, QTableView* table) {
    table->setFocus();
    const auto settled = [&](Qt::Key key) {
        QTest::keyClick(table, key);
        robot.settle();
    };
    const int rows = table->model()->rowCount();
    settled(Qt::Key_Home);
    const long rssPaging = statusKiB("VmRSS");
    const long peakPaging = statusKiB("VmHWM");
    for (int shown = 0; shown < 10'000; shown += rows) {
        settled(Qt::Key_PageDown);
    }
    std::printf("memory: paging through 10,000 rows (KiB of VmRSS)\t%ld\n", statusKiB("VmRSS") - rssPaging);
    std::printf("memory: paging through 10,000 rows (KiB of VmHWM)\t%ld\n", statusKiB("VmHWM") - peakPaging);
}

// The month view's step locator over the completions of two years: a digit typed in the list moves
// to the next entry whose completion date starts with it.
bool monthLocator(support::Robot& robot) {
    QAction* month = menuAction("Browse", "Browse the LOG file for a month");
    if (!month) {
        std::fprintf(stderr, "feel: no menu item for the month view\n");
        return false;
    }
    month->trigger();
    robot.settle();
    auto prompt = robot.window("Select Date Range to View");
    for (const auto& [use, date] : {std::pair{"?STARTING_DATE", "01/01/1999"}, {"?ENDING_DATE", "12/31/2000"}}) {
        prompt.type(use, date);
        prompt.key(Qt::Key_Tab);
    }
    prompt.press("?OKBUTTON");
    auto ranged = robot.windows("Browse the LOG File").back();
    auto* rangedTable = ranged.widget("?BROWSE:1")->findChild<QTableView*>();
    rangedTable->setFocus();
    robot.settle();
    Samples typed;
    for (int i = 0; i < 25; ++i) {
        QTest::keyClick(rangedTable, Qt::Key_Home);
        robot.settle();
        typed.take(untilPainted([&] { QTest::keyClick(rangedTable, '7'); }));
    }
    report("locator character typed in the month view, maximised in full HD, " +
               std::to_string(rangedTable->model()->rowCount()) + " rows",
           typed, true);
    return true;
}

} // namespace

int feelMain(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(quietPlatform);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    runtime::connectToQt();
    framework::connectChangesToWindows();
    PaintWatch paints;
    watch = &paints;
    application.installEventFilter(&paints);
    {
        support::Robot robot;
        robot.startProgram();
        // The welcome window closes itself after a while, which a long start may outlast.
        if (robot.hasWindow("")) {
            robot.window("").click("?STRING2");
        }
        robot.settle();
        if (!openLogBrowse(robot)) {
            return 1;
        }
        auto browse = robot.window("Browse the LOG File");
        QWidget* list = browse.widget("?BROWSE:1");
        actions(robot, browse, ", as designed", 0, false);
        maximise(robot, list);
        actions(robot, browse, ", maximised in full HD", 100, true);
        pagingMemory(robot, list->findChild<QTableView*>());
        if (!monthLocator(robot)) {
            return 1;
        }
        browse.window().widget()->close();
        robot.settle();
        robot.frame().window().widget()->close();
        robot.settle();
    }
    application.removeEventFilter(&paints);
    return 0;
}

} // namespace bench
