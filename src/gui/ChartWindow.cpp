// SPDX-License-Identifier: GPL-3.0-or-later
// The chart window on Qt Charts, its buyer chooser and its table.
#include "gui/ChartWindow.h"

#include "core/MessageBox.h"
#include "core/Threads.h"
#include "gui/Accessibility.h"
#include "gui/Dialogs.h"
#include "gui/Window.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSvgGenerator>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <map>

namespace runtime {
namespace {

// Turns monthly completion rows into a bar and line chart with a matching table, and lets the user
// choose buyers and copy, save or print the result. openChart() builds the window, whose
// constructor reads the rows once; a change in the buyer list then runs redraw(), which hands the
// checked codes to chartLines() and rebuilds chart and table from what comes back. That result
// stays in m_lines, month by month with one line per series, and the tooltips and the copy key
// read it too, so its order matters to them all. Saving and printing run through the Scheduler
// because their dialogs wait, and they check afterwards that the window still exists.
constexpr const char* kWholeList = "All buyers";

// "2024-03" one month on.
std::string nextMonth(const std::string& month) {
    int year = std::stoi(month.substr(0, 4));
    int number = std::stoi(month.substr(5, 2)) + 1;
    // December carries into the next year: "2024-12" gives 13 here, which becomes month 1 of 2025,
    // so "2025-01".
    if (number > 12) {
        number = 1;
        ++year;
    }
    const std::string digits = std::to_string(number);
    // The zero before a single digit keeps the text at seven characters, which chartLines() needs
    // to compare months as plain strings.
    return std::to_string(year) + (number < 10 ? "-0" : "-") + digits;
}

// Tests the shape alone, seven characters with a dash in the fifth place. An empty string fails,
// which is how chartLines() recognises a range that was never filled.
bool isMonth(const std::string& text) {
    return text.size() == 7 && text[4] == '-';
}

// One decimal place, shared by the table, the copied text and the tooltip so that they show the
// same figure: 7 days over 3 entries reads "2.3".
std::string average(double days) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", days);
    return text;
}

} // namespace

// Works out the month range, then the series, then the sums, and last writes one line per series
// for each month in the range. It reads nothing from the window, so the result depends on its
// arguments alone.
std::vector<ChartLine> chartLines(const ChartSource& source, const std::vector<ChartRow>& rows,
                                  const std::vector<std::int64_t>& chosen) {
    std::string first = source.firstMonth, last = source.lastMonth;
    for (const ChartRow& row : rows) {
        // An end fixed by the source is left as it is; an open one widens with the rows. The test
        // looks at source.firstMonth, not first, because first is filled by the first row and must
        // still be able to move earlier. It needs first.empty() as well, since no month sorts
        // before an empty string; last needs no such test, as a month sorts after one.
        if (source.firstMonth.empty() && isMonth(row.month) && (first.empty() || row.month < first)) {
            first = row.month;
        }
        if (source.lastMonth.empty() && isMonth(row.month) && row.month > last) {
            last = row.month;
        }
    }
    // Each series' figures by month: the buyers chosen, or the whole list as one.
    std::vector<std::pair<std::int64_t, std::string>> series;
    for (const std::int64_t code : chosen) {
        // A chosen code that the buyer list does not hold still gets its series, labelled with the
        // code itself.
        const auto named = std::find_if(source.buyers.begin(), source.buyers.end(),
                                        [code](const ChartBuyer& buyer) { return buyer.code == code; });
        series.emplace_back(code, named != source.buyers.end() ? named->name : std::to_string(code));
    }
    const bool whole = series.empty();
    if (whole) {
        series.emplace_back(0, kWholeList);
    }
    // Keyed by month and series index, holding the sums of completed entries and of days. Several
    // rows for the same month and buyer add up, and rows outside the range are summed but not read
    // below.
    std::map<std::pair<std::string, std::size_t>, std::pair<std::int64_t, std::int64_t>> figures;
    for (const ChartRow& row : rows) {
        for (std::size_t i = 0; i < series.size(); ++i) {
            if (whole || series[i].first == row.buyer) {
                auto& [completed, days] = figures[{row.month, i}];
                completed += row.completed;
                days += row.days;
            }
        }
    }
    std::vector<ChartLine> lines;
    // With open ends and no usable row, first and last are still empty, so there is nothing to
    // chart. A range whose first month is after its last also gives no lines, since the loop below
    // does not start.
    if (!isMonth(first) || !isMonth(last)) {
        return lines;
    }
    // Comparing strings gives date order because year and month have a fixed width. From "2024-11"
    // to "2025-02" the loop makes four passes, across the change of year.
    for (std::string month = first; month <= last; month = nextMonth(month)) {
        for (std::size_t i = 0; i < series.size(); ++i) {
            // A month without rows is created here with zeros, so no month is skipped and each has
            // the same number of lines. redraw() and barAt() compute positions from that regular
            // layout: month index times series count, plus series index.
            const auto [completed, days] = figures[{month, i}];
            // The average is total days over total entries, not a mean of the rows' own averages:
            // rows of 1 entry in 10 days and 3 entries in 2 days give 12 / 4 = 3.0. Without
            // completions it is 0, which avoids a division by zero.
            lines.push_back({month, series[i].second, completed,
                             completed ? static_cast<double>(days) / static_cast<double>(completed) : 0.0});
        }
    }
    return lines;
}

// The heading is written even when there are no lines, and each row ends with a newline, so the
// text pastes into a spreadsheet as four columns.
std::string chartText(const std::vector<ChartLine>& lines) {
    std::string text = "Month\tBuyer\tCompleted\tAverage days\n";
    for (const ChartLine& line : lines) {
        text += line.month + "\t" + line.buyer + "\t" + std::to_string(line.completed) + "\t" +
                average(line.averageDays) + "\n";
    }
    return text;
}

namespace {

// Holds the rows as read and the lines last drawn, with the widgets that show them. It deletes
// itself on closing, so work that outlives an event must hold it through a QPointer.
class ChartWindow : public QWidget {
public:
    // The order of the steps matters: the rows come first because they can add buyers, the list is
    // filled before its signal is connected, and the first redraw() waits until the view and the
    // table exist.
    ChartWindow(ChartSource source, QWidget* parent, int from)
        : QWidget(parent, Qt::Window), m_source(std::move(source)), m_from(from) {
        setObjectName("ChartWindow");
        setWindowTitle(QString::fromStdString(m_source.title));
        setAccessibleRole(this, QAccessible::Dialog);
        setAccessibleName(windowTitle());
        setAttribute(Qt::WA_DeleteOnClose);
        resize(860, 520);
        // Grown, it gives the chart the room; made smaller, the axes, the legend and the buyers' names
        // stay readable and every button whole.
        setMinimumSize(640, 400);

        // A source without a function, or one that returns nothing, leaves m_rows empty. The rows
        // are not asked for again, so checking buyers later only regroups these figures.
        if (m_source.rows) {
            m_rows = m_source.rows().value_or(std::vector<ChartRow>{});
        }
        // A buyer with figures but no name of its own is listed by its code.
        for (const ChartRow& row : m_rows) {
            // The search also covers buyers added by earlier passes, so a buyer with twelve rows
            // and no name is listed once.
            const bool listed = std::any_of(m_source.buyers.begin(), m_source.buyers.end(),
                                            [&](const ChartBuyer& buyer) { return buyer.code == row.buyer; });
            if (!listed) {
                m_source.buyers.push_back({row.buyer, std::to_string(row.buyer)});
            }
        }
        auto* buyersLabel = new QLabel("&Buyers:", this);
        m_buyers = new QListWidget(this);
        m_buyers->setObjectName("ChartBuyers");
        m_buyers->setAccessibleName("Buyers");
        m_buyers->setAccessibleDescription("Check the buyers to chart, one series each; none checked charts the "
                                           "whole list. Space checks the highlighted buyer.");
        buyersLabel->setBuddy(m_buyers);
        for (const ChartBuyer& buyer : m_source.buyers) {
            auto* item = new QListWidgetItem(QString::fromStdString(buyer.name), m_buyers);
            // The code travels with the item, and chosen() reads it back from the same role, so
            // the displayed name is not needed to identify the buyer.
            item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(buyer.code));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            const bool checked =
                std::find(m_source.chosen.begin(), m_source.chosen.end(), buyer.code) != m_source.chosen.end();
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        }
        m_buyers->setCurrentRow(0);
        m_buyers->setMaximumWidth(220);
        // Connected only after the items are filled, because setting their data and check state
        // emits this signal too, and redraw() would then use a view and a table not yet made.
        QObject::connect(m_buyers, &QListWidget::itemChanged, this, [this] { redraw(); });

        m_tabs = new QTabWidget(this);
        m_tabs->setObjectName("ChartTabs");
        m_view = new QChartView(this);
        m_view->setObjectName("ChartView");
        m_view->setAccessibleName("Chart");
        m_view->setRenderHint(QPainter::Antialiasing);
        m_view->setFocusPolicy(Qt::NoFocus);
        // Tooltip events for a graphics view arrive at its viewport, so the filter is installed
        // there and not on the view itself.
        m_view->viewport()->installEventFilter(this);
        m_table = new QTableWidget(this);
        m_table->setObjectName("ChartTable");
        m_table->setAccessibleName("Chart figures");
        m_table->setColumnCount(4);
        m_table->setHorizontalHeaderLabels({"Month", "Buyer", "Completed", "Average days"});
        m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->verticalHeader()->hide();
        m_table->horizontalHeader()->setStretchLastSection(true);
        m_tabs->addTab(m_view, "&Chart");
        m_tabs->addTab(m_table, "&Table");
        // A tab chosen by its key (Alt+T) takes the keys into its page, so that a screen reader reads the
        // table at once and the arrow keys walk its rows; on the tabs themselves the keys stay there, and
        // the chart takes none.
        QObject::connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
            QWidget* page = m_tabs->widget(index);
            if (page && page->focusPolicy() != Qt::NoFocus && !m_tabs->tabBar()->hasFocus()) {
                page->setFocus(Qt::ShortcutFocusReason);
            }
        });

        auto* save = new QPushButton("&Save\u2026", this);
        save->setObjectName("ChartSave");
        auto* print = new QPushButton("&Print\u2026", this);
        print->setObjectName("ChartPrint");
        auto* close = new QPushButton("Close", this);
        close->setObjectName("ChartClose");
        QObject::connect(save, &QPushButton::clicked, this, [this] { startSave(); });
        QObject::connect(print, &QPushButton::clicked, this, [this] { startPrint(); });
        // Alt+S and Alt+P start the work at once: a button's own mnemonic clicks it only after a flash.
        for (auto [button, key] : {std::pair{save, Qt::Key_S}, std::pair{print, Qt::Key_P}}) {
            // The key taken from the "&" in the label is cleared first. If button and QShortcut
            // both held Alt+S, Qt would treat the key as ambiguous and not emit activated.
            button->setShortcut(QKeySequence());
            auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | key), this);
            shortcut->setContext(Qt::WindowShortcut);
            QObject::connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
        }
        QObject::connect(close, &QPushButton::clicked, this, &QWidget::close);

        auto* side = new QVBoxLayout;
        side->addWidget(buyersLabel);
        side->addWidget(m_buyers);
        auto* top = new QHBoxLayout;
        top->addLayout(side);
        top->addWidget(m_tabs, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(save);
        buttons->addWidget(print);
        buttons->addWidget(close);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(top, 1);
        layout->addLayout(buttons);
        setTabOrder(m_buyers, m_tabs);
        setTabOrder(m_tabs, m_table);
        setTabOrder(m_table, save);
        setTabOrder(save, print);
        setTabOrder(print, close);

        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        escape->setContext(Qt::WindowShortcut);
        QObject::connect(escape, &QShortcut::activated, this, &QWidget::close);
        auto* copy = new QShortcut(QKeySequence::Copy, this);
        copy->setContext(Qt::WindowShortcut);
        // Copies all of m_lines as it stands when the key is pressed, whichever tab is showing and
        // whatever rows are selected in the table.
        QObject::connect(copy, &QShortcut::activated, this,
                         [this] { QApplication::clipboard()->setText(QString::fromStdString(chartText(m_lines))); });

        redraw();
    }

protected:
    // Hovering over a bar shows its figures.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_view->viewport() && event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const std::string tip = barAt(help->pos());
            if (tip.empty()) {
                // Between bars the tip of the last bar is taken away, so that it does not linger
                // over an empty spot.
                QToolTip::hideText();
            } else {
                QToolTip::showText(help->globalPos(), QString::fromStdString(tip), m_view->viewport());
            }
            // The event ends here, so the view does not also look for a tooltip of its own.
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        // The opener is kept as an id and looked up only now, since it may have closed while the
        // chart was open.
        if (Window* from = Window::find(m_from); from && from->isOpen()) {
            from->bringForward();
        }
    }

private:
    // The codes come in list order, which fixes the order of the series and so of their bars. An
    // empty result makes chartLines() chart the whole list.
    std::vector<std::int64_t> chosen() const {
        std::vector<std::int64_t> codes;
        for (int i = 0; i < m_buyers->count(); ++i) {
            if (m_buyers->item(i)->checkState() == Qt::Checked) {
                codes.push_back(m_buyers->item(i)->data(Qt::UserRole).toLongLong());
            }
        }
        return codes;
    }

    // The figures of the bar at a point of the chart's view; "" where there is none.
    std::string barAt(const QPoint& point) const {
        const auto series = m_view->chart()->series();
        // The bars are the first series because redraw() adds them before the average lines.
        auto* bars = series.isEmpty() ? nullptr : qobject_cast<QBarSeries*>(series.front());
        if (!bars || bars->count() == 0) {
            return {};
        }
        const QPointF value = m_view->chart()->mapToValue(m_view->mapToScene(point), bars);
        // A month's bars stand side by side across the middle part of its category, one a series.
        const double width = bars->barWidth();
        // Category i is centred on x = i, so rounding finds the month, and across is the distance
        // from the left edge of its group of bars. With width 0.5 and two series, x = 3.1 gives
        // month 3 and across 3.1 - 2.75 = 0.35; each bar is 0.25 wide, so it is bar 1, and the
        // line is 3 * 2 + 1 = 7.
        const long month = std::lround(value.x());
        const double across = value.x() - (static_cast<double>(month) - width / 2);
        if (month < 0 || across < 0 || across >= width) {
            return {};
        }
        const auto count = static_cast<std::size_t>(bars->count());
        const auto at = static_cast<std::size_t>(month) * count +
                        std::min(count - 1, static_cast<std::size_t>(across / (width / static_cast<double>(count))));
        // A point right of the last month falls past the end of m_lines, and one above the top of
        // the bar is over empty space; neither has a tip.
        if (at >= m_lines.size() || value.y() < 0 || value.y() > static_cast<double>(m_lines[at].completed)) {
            return {};
        }
        const ChartLine& line = m_lines[at];
        return line.buyer + ", " + line.month + ": " + std::to_string(line.completed) + " completed, " +
               average(line.averageDays) + " days on average";
    }

    // The chart and the table drawn again for the buyers checked.
    void redraw() {
        m_lines = chartLines(m_source, m_rows, chosen());
        std::vector<std::string> months, names;
        for (const ChartLine& line : m_lines) {
            // Lines of one month stand together, so comparing with the last month is enough. Names
            // come round again each month and need the full search.
            if (months.empty() || months.back() != line.month) {
                months.push_back(line.month);
            }
            if (std::find(names.begin(), names.end(), line.buyer) == names.end()) {
                names.push_back(line.buyer);
            }
        }
        auto* chart = new QChart;
        chart->setTitle(QString::fromStdString(m_source.title));
        chart->setAnimationOptions(QChart::NoAnimation);
        auto* bars = new QBarSeries;
        std::vector<QBarSet*> sets;
        std::vector<QLineSeries*> averages;
        for (const std::string& name : names) {
            auto* set = new QBarSet(QString::fromStdString(name));
            bars->append(set);
            sets.push_back(set);
            auto* line = new QLineSeries;
            line->setName(QString::fromStdString(name) + ", average days");
            line->setPointsVisible(true);
            averages.push_back(line);
        }
        std::int64_t most = 0;
        double longest = 0;
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            const ChartLine& line = m_lines[i];
            const std::size_t series = i % std::max<std::size_t>(names.size(), 1);
            sets[series]->append(static_cast<qreal>(line.completed));
            // A month without completions has no average: the line goes from the month before to the next.
            if (line.completed) {
                averages[series]->append(static_cast<qreal>(i / names.size()), line.averageDays);
            }
            most = std::max(most, line.completed);
            longest = std::max(longest, line.averageDays);
        }
        // Added before the lines for two reasons: barAt() expects the bars in front, and the
        // chart's theme gives the sets their colours as they are added, which the pens below then
        // read.
        chart->addSeries(bars);
        for (std::size_t i = 0; i < averages.size(); ++i) {
            chart->addSeries(averages[i]);
            // Each buyer's line in the colour of its bars, darker, so that a series reads as one.
            QPen pen(sets[i]->color().darker(140));
            pen.setWidth(2);
            averages[i]->setPen(pen);
            averages[i]->setBrush(pen.color());
        }
        chart->legend()->setAlignment(Qt::AlignBottom);
        auto* monthsAxis = new QBarCategoryAxis;
        monthsAxis->setLabelsAngle(months.size() > 6 ? -60 : 0);
        for (const std::string& month : months) {
            monthsAxis->append(QString::fromStdString(month));
        }
        auto* countAxis = new QValueAxis;
        countAxis->setTitleText("Entries completed");
        countAxis->setLabelFormat("%d");
        // Counts are whole: a short axis has a tick at each, a long one nice numbers of them.
        const std::int64_t top = std::max<std::int64_t>(most, 1);
        // The limit of at least 1 keeps the axis from collapsing when nothing was completed. A
        // highest count of 3 gives four ticks, at 0, 1, 2 and 3, so the whole-number labels do not
        // repeat.
        countAxis->setRange(0, static_cast<qreal>(top));
        if (top <= 5) {
            countAxis->setTickCount(static_cast<int>(top) + 1);
        } else {
            countAxis->applyNiceNumbers();
        }
        auto* daysAxis = new QValueAxis;
        daysAxis->setTitleText("Average days to complete");
        daysAxis->setRange(0, std::max(longest, 1.0));
        daysAxis->applyNiceNumbers();
        // An axis must belong to the chart before a series can be attached to it. Bars and lines
        // share the month axis, so a point sits over its month's bars, while counts and days keep
        // separate scales.
        chart->addAxis(monthsAxis, Qt::AlignBottom);
        chart->addAxis(countAxis, Qt::AlignLeft);
        chart->addAxis(daysAxis, Qt::AlignRight);
        bars->attachAxis(monthsAxis);
        bars->attachAxis(countAxis);
        for (QLineSeries* line : averages) {
            line->attachAxis(monthsAxis);
            line->attachAxis(daysAxis);
        }
        // setChart() takes over the new chart but hands the old one back to the caller, so it is
        // deleted here, once the view no longer uses it. On the first call it is the empty chart
        // the view made for itself.
        QChart* old = m_view->chart();
        m_view->setChart(chart);
        delete old;
        m_view->setAccessibleDescription(QString::fromStdString(std::to_string(months.size()) + " months, " +
                                                                std::to_string(names.size()) +
                                                                " series; the Table tab lists the figures"));

        // Fewer rows than before drops the surplus ones; setItem() below deletes the item it
        // replaces and takes ownership of the new one.
        m_table->setRowCount(static_cast<int>(m_lines.size()));
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            const ChartLine& line = m_lines[i];
            const QString cells[] = {QString::fromStdString(line.month), QString::fromStdString(line.buyer),
                                     QString::number(line.completed),
                                     QString::fromStdString(average(line.averageDays))};
            for (int column = 0; column < 4; ++column) {
                auto* item = new QTableWidgetItem(cells[column]);
                if (column >= 2) {
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                }
                m_table->setItem(static_cast<int>(i), column, item);
            }
        }
        m_table->resizeColumnsToContents();
    }

    // The chart drawn on a painter's device of the given size.
    void render(QPainter& painter, const QRect& target) {
        // Draws just the chart's own rectangle of the scene, scaled into the target with its
        // proportions kept. save() and startPrint() both go through here.
        m_view->chart()->scene()->render(&painter, target, m_view->chart()->sceneBoundingRect());
    }

    void startSave() {
        // The user can close the window while the file dialog is open, which deletes it; the
        // QPointer then reads as null, where a plain pointer would dangle.
        QPointer<ChartWindow> self(this);
        // The dialog call waits for the answer, and the toolkit's service gives up at once outside
        // a scheduler thread, so it cannot be called directly from the click.
        Scheduler::instance().start([self] {
            const std::string caption = "Save Chart";
            const auto path = chooseSaveFile(caption, "chart.png", "PNG image (*.png);;SVG image (*.svg)");
            if (!path || !self) {
                return;
            }
            if (!self->save(*path)) {
                warn(caption, "The file " + *path + " could not be written.");
            }
        });
    }

    bool save(const std::string& path) {
        const QString name = QString::fromStdString(path);
        // The picture takes the chart's size on screen but at least 640 by 400, each side on its
        // own: 500 by 600 becomes 640 by 600.
        const QSize size = m_view->chart()->size().toSize().expandedTo(QSize(640, 400));
        // The ending of the name decides the format, in either letter case, and not the filter
        // picked in the dialog. Other names get a PNG image.
        if (name.endsWith(".svg", Qt::CaseInsensitive)) {
            QSvgGenerator svg;
            svg.setFileName(name);
            svg.setSize(size);
            svg.setViewBox(QRect(QPoint(0, 0), size));
            svg.setTitle(windowTitle());
            QPainter painter;
            if (!painter.begin(&svg)) {
                return false;
            }
            render(painter, QRect(QPoint(0, 0), size));
            return painter.end();
        }
        QImage image(size, QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so it is filled before anything is painted on it.
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the image is saved, since an image should
            // not be written out while a painter is still active on it.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            render(painter, image.rect());
        }
        return image.save(name, "PNG");
    }

    void startPrint() {
        QPointer<ChartWindow> self(this);
        Scheduler::instance().start([self] {
            // This is the program's one shared printer, so what the user sets in the dialog also
            // holds for later prints.
            QPrinter& printer = programPrinter();
            if (!choosePrinter(printer, "Print Chart") || !self) {
                return;
            }
            QPainter painter;
            if (painter.begin(&printer)) {
                const QRect page = painter.viewport();
                const QSizeF chart = self->m_view->chart()->size();
                // The smaller ratio makes the chart fit both ways without distortion. On a page of
                // 4800 by 6600 a chart of 600 by 400 could grow 8 or 16.5 times; 8 is used, giving
                // 4800 by 3200 from the top left corner.
                const double scale = std::min(page.width() / chart.width(), page.height() / chart.height());
                self->render(painter, QRect(page.topLeft(), (chart * scale).toSize()));
                painter.end();
            }
        });
    }

    // Its buyer list can be longer than the one passed in, as the constructor adds buyers found
    // only in the rows. Its chosen codes set the first check marks; after that the list widget
    // holds the choice.
    ChartSource m_source;
    int m_from; // the window it was opened from
    std::vector<ChartRow> m_rows;
    // Replaced as a whole by redraw(), so it matches what the chart and the table show.
    std::vector<ChartLine> m_lines;
    QListWidget* m_buyers;
    QTabWidget* m_tabs;
    QChartView* m_view;
    QTableWidget* m_table;
};

} // namespace

// The window deletes itself when closed, so the caller must not delete it or rely on the pointer
// after that. Without an opener the id passed is 0.
QWidget* openChart(ChartSource source, Window* from) {
    Window* frame = Window::frame();
    QWidget* over = frame ? frame->widget() : nullptr;
    auto* window = new ChartWindow(std::move(source), over, from ? from->id() : 0);
    // Centred over the frame, as a window of its own opens, and whole on the screen.
    if (over) {
        const QRect screen = over->screen()->availableGeometry();
        QPoint at = over->frameGeometry().center() - QPoint(window->width() / 2, window->height() / 2);
        // QRect's right() is the last column inside, hence the + 1: on a screen from 0 to 1919 a
        // window 860 wide can start at 1060 at most. The outer max comes last, so a window wider
        // than the screen keeps its left edge visible.
        at.setX(std::max(screen.left(), std::min(at.x(), screen.right() + 1 - window->width())));
        at.setY(std::max(screen.top(), std::min(at.y(), screen.bottom() + 1 - window->height())));
        window->move(at);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace runtime
