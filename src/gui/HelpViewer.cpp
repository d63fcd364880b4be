// SPDX-License-Identifier: GPL-3.0-or-later
// The help viewer window. It waits for nobody and keeps nobody waiting.
#include "gui/HelpViewer.h"

#include "gui/Accessibility.h"
#include "gui/Window.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace runtime {
namespace {

struct Topic {
    QString key;
    QString title;
    QString text; // plain text, for the search
};

class HelpWindow : public QWidget {
public:
    explicit HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
        setWindowTitle("Tovask Help");
        setObjectName("HelpViewer");
        setAccessibleRole(this, QAccessible::Dialog);
        resize(720, 480);
        m_search = new QLineEdit(this);
        m_search->setPlaceholderText("Search for help on...");
        m_search->setObjectName("HelpSearch");
        m_list = new QListWidget(this);
        m_list->setObjectName("HelpTopics");
        m_page = new QTextBrowser(this);
        m_page->setObjectName("HelpPage");
        m_page->setSearchPaths({":/help"});
        // A screen reader names what the placeholder and the layout show.
        m_search->setAccessibleName("Search for help on");
        m_list->setAccessibleName("Help topics");
        auto* side = new QVBoxLayout;
        side->addWidget(m_search);
        side->addWidget(m_list);
        auto* layout = new QHBoxLayout(this);
        layout->addLayout(side, 1);
        layout->addWidget(m_page, 3);
        for (const QString& file : QDir(":/help").entryList({"*.html"}, QDir::Files, QDir::Name)) {
            QFile source(":/help/" + file);
            source.open(QIODevice::ReadOnly);
            const QString html = QString::fromUtf8(source.readAll());
            const auto title = QRegularExpression("<title>(.*)</title>").match(html).captured(1);
            QString text = html;
            text.remove(QRegularExpression("<[^>]*>"));
            m_topics.push_back({file.chopped(5), title.isEmpty() ? file.chopped(5) : title, text});
        }
        // The contents come first, how to use help last, the topics by title in between.
        std::stable_sort(m_topics.begin(), m_topics.end(), [](const Topic& a, const Topic& b) {
            const auto rank = [](const Topic& t) {
                return t.key == "index" ? 0 : t.key == "using-help" ? 2 : 1;
            };
            return std::pair(rank(a), a.title) < std::pair(rank(b), b.title);
        });
        filter();
        // The topic list is as wide as its longest title, so that every title shows whole.
        m_list->setMinimumWidth(m_list->sizeHintForColumn(0) + 2 * m_list->frameWidth() +
                                m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8);
        layout->setStretch(0, 0);
        // Esc closes the viewer, as its close box does.
        connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
        connect(m_search, &QLineEdit::textChanged, this, [this] { filter(); });
        connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
            if (row >= 0) {
                open(m_list->item(row)->data(Qt::UserRole).toString());
            }
        });
        m_list->installEventFilter(this);
    }

    void open(const QString& key) {
        const QString known = QFile::exists(":/help/" + key + ".html") ? key : "index";
        m_page->setSource(QUrl("qrc:/help/" + known + ".html"));
        m_page->setAccessibleName(m_page->documentTitle());
        for (int row = 0; row < m_list->count(); ++row) {
            if (m_list->item(row)->data(Qt::UserRole).toString() == known) {
                const QSignalBlocker block(m_list);
                m_list->setCurrentRow(row);
            }
        }
        placeCurrent();
    }

    void startSearch() {
        m_search->setFocus();
        m_search->selectAll();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_list && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            placeCurrent(); // before the list hears of it, so that it finds its current item in place
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    // The list's current item is the topic shown only while the list has the focus: a screen reader
    // takes the current item for the focused control.
    void placeCurrent() {
        const QSignalBlocker block(m_list);
        const QModelIndexList shown = m_list->selectionModel()->selectedIndexes();
        const QModelIndex current = m_list->hasFocus() && !shown.isEmpty() ? shown.first() : QModelIndex();
        m_list->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    }

    void filter() {
        const QStringList words = m_search->text().split(' ', Qt::SkipEmptyParts);
        const QSignalBlocker block(m_list);
        m_list->clear();
        for (const auto& topic : m_topics) {
            bool matches = true;
            for (const auto& word : words) {
                matches = matches && (topic.text.contains(word, Qt::CaseInsensitive) ||
                                      topic.title.contains(word, Qt::CaseInsensitive));
            }
            if (matches) {
                auto* item = new QListWidgetItem(topic.title, m_list);
                item->setData(Qt::UserRole, topic.key);
            }
        }
    }

    QLineEdit* m_search;
    QListWidget* m_list;
    QTextBrowser* m_page;
    std::vector<Topic> m_topics;
};

QPointer<HelpWindow> g_viewer;

QWidget* host() {
    Window* frame = Window::frame();
    return frame ? frame->widget() : nullptr;
}

// Beside the frame where the screen has room for it, on the right or else on the left; otherwise over
// the frame's right side; always whole on the screen.
void placeBeside(QWidget& viewer, QWidget* frame) {
    const QRect screen = (frame ? frame->screen() : viewer.screen())->availableGeometry();
    viewer.resize(std::min(viewer.width(), screen.width()), std::min(viewer.height(), screen.height()));
    if (!frame) {
        viewer.move(screen.center() - QPoint(viewer.width() / 2, viewer.height() / 2));
        return;
    }
    const QRect beside = frame->frameGeometry();
    // Before it is first shown the window manager's frame is not known yet: room is kept for one.
    const QSize outer = viewer.isVisible()
                            ? viewer.frameGeometry().size()
                            : viewer.size() + QSize(8, viewer.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8);
    int x = beside.right() + 1;
    if (x + outer.width() > screen.right() + 1) {
        x = beside.left() - outer.width() >= screen.left() ? beside.left() - outer.width()
                                                           : screen.right() + 1 - outer.width();
    }
    const int y = std::max(screen.top(), std::min(beside.top(), screen.bottom() + 1 - outer.height()));
    viewer.move(std::max(screen.left(), x), y);
}

} // namespace

void showHelpTopic(int action, const std::string& key) {
    if (!g_viewer) {
        g_viewer = new HelpWindow(host());
        g_viewer->setAttribute(Qt::WA_DeleteOnClose);
    }
    switch (action) {
    case standard::HelpOnHelp:
        g_viewer->open("using-help");
        break;
    case standard::Help:
        g_viewer->open(QString::fromStdString(key));
        break;
    default:
        g_viewer->open("index");
        break;
    }
    if (!g_viewer->isVisible()) {
        placeBeside(*g_viewer, host());
    }
    g_viewer->show();
    g_viewer->raise();
    g_viewer->activateWindow();
    if (action == standard::HelpSearch) {
        g_viewer->startSearch();
    }
}

} // namespace runtime
