// The program's windows under a robot, timed to the list's paint.
#include "Feel.h"

#include "Measure.h"
#include "runtime/Application.h"
#include "runtime/Threads.h"
#include "support/Robot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Notes each paint of a list's rows.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            auto* table = widget ? qobject_cast<QTableView*>(widget->parentWidget()) : nullptr;
            if (table && table->viewport() == widget) {
                painted = true;
            }
        }
        return false;
    }
};

PaintWatch* watch = nullptr;

// The milliseconds from an action to the list painted, every thread waiting again and, when given,
// the condition met; what the event loop does in between is what a user waits for.
double untilPainted(const std::function<void()>& act, const std::function<bool()>& done = {}) {
    auto& scheduler = runtime::Scheduler::instance();
    watch->painted = false;
    const auto start = Clock::now();
    act();
    for (int round = 0; round < 1'000'000; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        scheduler.runReady();
        if (watch->painted && scheduler.idle() && (!done || done())) {
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
    }
    std::fprintf(stderr, "feel: the list was never painted\n");
    std::exit(1);
}

// A user's action, held to the goal.
void report(const char* row, const std::vector<double>& samples) {
    const Timing timing = ofSamples(samples);
    std::printf("%s\t%.3f\t%.3f\tgoal\n", row, timing.median, timing.min);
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

} // namespace

int feelMain(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler(quietPlatform);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    runtime::connectToQt();
    PaintWatch paints;
    watch = &paints;
    application.installEventFilter(&paints);
    constexpr int kSamples = 25;
    {
        support::Robot robot;
        robot.startProgram();
        robot.window("").click("?STRING2");
        robot.settle();

        const long rssBefore = statusKiB("VmRSS");
        QAction* browseAll = menuAction("Browse", "Browse the entire LOG file");
        if (!browseAll) {
            std::fprintf(stderr, "feel: no menu item for the log browse\n");
            return 1;
        }
        const double opened = untilPainted([&] { browseAll->trigger(); });
        robot.settle();
        std::printf("open the log browse from the menu\t%.3f\t%.3f\n", opened, opened);
        std::printf("memory: opening the log browse (KiB of VmRSS)\t%ld\n", statusKiB("VmRSS") - rssBefore);

        auto browse = robot.window("Browse the LOG File");
        QWidget* list = browse.widget("?BROWSE:1");
        auto* table = list->findChild<QTableView*>();
        table->setFocus();
        robot.settle();
        const auto press = [&](Qt::Key key) {
            return untilPainted([&] { QTest::keyClick(table, key); });
        };
        const auto settled = [&](Qt::Key key) {
            QTest::keyClick(table, key);
            robot.settle();
        };
        const int rows = table->model()->rowCount();

        std::vector<double> samples;
        for (int i = 0; i < kSamples; ++i) {
            settled(Qt::Key_Home);
            samples.push_back(press(Qt::Key_Down));
        }
        report("key Down within the page, to the list painted", samples);
        samples.clear();
        for (int i = 0; i < kSamples; ++i) {
            settled(Qt::Key_Home);
            for (int r = 1; r < rows; ++r) {
                settled(Qt::Key_Down);
            }
            samples.push_back(press(Qt::Key_Down));
        }
        report("key Down on the page's last row, to the list painted", samples);
        samples.clear();
        settled(Qt::Key_Home);
        for (int i = 0; i < kSamples; ++i) {
            samples.push_back(press(Qt::Key_PageDown));
        }
        report("key Page Down, to the list painted", samples);
        samples.clear();
        for (int i = 0; i < kSamples; ++i) {
            settled(Qt::Key_Home);
            samples.push_back(press(Qt::Key_End));
        }
        report("key End, to the list painted", samples);
        samples.clear();

        // The thumb let go halfway down its track, through the browse's own thumb logic.
        auto* bar = list->findChild<QScrollBar*>();
        for (int i = 0; i < kSamples; ++i) {
            settled(Qt::Key_Home);
            samples.push_back(untilPainted([&] {
                emit bar->sliderPressed();
                bar->setSliderPosition(50);
                emit bar->sliderMoved(50);
                emit bar->sliderReleased();
            }));
        }
        report("thumb dragged to the middle, to the list painted", samples);
        samples.clear();

        // The requisition order's locator: a requisition typed in the list goes to the locator entry,
        // and Tab finds it.
        for (int i = 0; i < kSamples; ++i) {
            settled(Qt::Key_Home);
            table->setFocus();
            browse.typeKeys("R0" + std::to_string(10 + i));
            QWidget* entry = QApplication::focusWidget();
            samples.push_back(untilPainted([&] { QTest::keyClick(entry, Qt::Key_Tab); }));
            table->setFocus();
            robot.settle();
        }
        report("locator typed, Tab to the list painted at it", samples);
        samples.clear();

        // A new entry through the log form: OK to the browse painted with it.
        for (int i = 0; i < 10; ++i) {
            browse.press("?INSERT:2");
            auto form = robot.window("Adding a LOG Record");
            const std::string requisition = "BENCH" + std::to_string(i);
            form.typeKeys(requisition).key(Qt::Key_Tab);
            form.typeKeys("7").key(Qt::Key_Tab);
            QWidget* ok = form.widget("?OK");
            samples.push_back(untilPainted([&] { QTest::mouseClick(ok, Qt::LeftButton); },
                                           [&] { return browse.highlighted("?BROWSE:1", 0) == requisition; }));
            robot.settle();
        }
        report("log form OK, to the browse painted with the new entry", samples);
        samples.clear();
        // Paging through ten thousand rows: the resident size grows only by what stays.
        settled(Qt::Key_Home);
        const long rssPaging = statusKiB("VmRSS");
        const long peakPaging = statusKiB("VmHWM");
        for (int shown = 0; shown < 10'000; shown += rows) {
            settled(Qt::Key_PageDown);
        }
        std::printf("memory: paging through 10,000 rows (KiB of VmRSS)\t%ld\n", statusKiB("VmRSS") - rssPaging);
        std::printf("memory: paging through 10,000 rows (KiB of VmHWM)\t%ld\n", statusKiB("VmHWM") - peakPaging);
        browse.window().widget()->close();
        robot.settle();
        robot.frame().window().widget()->close();
        robot.settle();
    }
    application.removeEventFilter(&paints);
    return 0;
}

} // namespace bench
