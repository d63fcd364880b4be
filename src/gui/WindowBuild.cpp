// Building a window's widgets from its definition, and the platform's standard actions.
#include "gui/Accessibility.h"
#include "gui/Dialogs.h"
#include "gui/Events.h"
#include "gui/ListBox.h"
#include "gui/WindowImpl.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QValidator>
#include <algorithm>

namespace runtime {
namespace {

QFont windowFont(const WindowDef& def) {
    // A font the system lacks falls back to the desktop's sans font at the same size.
    QFont font = QFontDatabase::families().contains(QString::fromStdString(def.font))
                     ? QFont(QString::fromStdString(def.font))
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(def.fontSize);
    font.setWeight(def.fontWeight >= 700 ? QFont::Bold : QFont::Normal);
    return font;
}

} // namespace

namespace {

// An entry takes, as it is typed or pasted, only what its picture may hold: a text its number of
// characters (Unicode code points: an emoji is one, not the toolkit's two units), a date or a number
// only the characters it is written with. What does not fit is refused whole, never cut inside a
// character, with a beep, and the status bar says what the entry takes.
class PictureFilter final : public QValidator {
public:
    PictureFilter(const Picture& picture, QObject* parent) : QValidator(parent), m_picture(picture) {}
    State validate(QString& input, int&) const override {
        if (m_picture.mayType(input.toStdString())) {
            return Acceptable;
        }
        QApplication::beep();
        Window::showStatus(m_picture.takes());
        return Invalid;
    }

private:
    Picture m_picture;
};

} // namespace

void Window::Impl::build() {
    const WindowDef& def = owner.m_definition;
    const QFont font = windowFont(def);
    // Dialog units as the dialog base units are taken: the average width of the 52 letters, and the
    // font's height.
    const QFontMetricsF metrics(font);
    unitX = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0 / 4.0;
    unitY = metrics.height() / 8.0;
    Window* host = Window::frame();
    switch (def.kind) {
    case WindowKind::Frame:
        buildFrame();
        break;
    case WindowKind::MdiChild: {
        root = new QWidget;
        sub = host && host->m_impl->mdi ? host->m_impl->mdi->addSubWindow(root) : nullptr;
        if (sub) {
            Qt::WindowFlags windowFlags = Qt::SubWindow;
            if (!def.titleBar) {
                windowFlags |= Qt::FramelessWindowHint;
            } else {
                windowFlags |= Qt::WindowTitleHint;
                if (def.systemMenu) {
                    windowFlags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint;
                }
            }
            sub->setWindowFlags(windowFlags);
            sub->setAttribute(Qt::WA_DeleteOnClose, false);
            top = sub;
        } else {
            top = root;
        }
        break;
    }
    case WindowKind::Own: {
        QWidget* parent = host ? host->m_impl->top.data() : nullptr;
        // A close box always, a system menu where the window has one, never a minimise or maximise box:
        // the window manager is told exactly which, so that none of its own are added.
        Qt::WindowFlags windowFlags =
            Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;
        if (def.systemMenu) {
            windowFlags |= Qt::WindowSystemMenuHint;
        }
        root = new QWidget(parent, windowFlags);
        setAccessibleRole(root, QAccessible::Dialog);
        top = root;
        break;
    }
    }
    root->setFont(font);
    top->setWindowTitle(QString::fromStdString(def.title));
    root->setWindowTitle(QString::fromStdString(def.title));
    if (!def.icon.empty()) {
        const QIcon icon(QString::fromStdString(def.icon));
        if (def.kind == WindowKind::Frame) {
            QApplication::setWindowIcon(icon);
        } else {
            top->setWindowIcon(icon);
        }
    }
    if (def.kind != WindowKind::Frame) {
        const QSize designed(owner.pixelsX(def.width), owner.pixelsY(def.height));
        root->resize(designed);
        if (def.resizable) {
            root->setMinimumSize(designed);
        } else {
            root->setFixedSize(designed);
        }
    }
    for (auto& control : controls) {
        buildControl(control);
    }
    findCaptions();
    describe();
    // Prompts label the control that follows them; Alt and the access key go there.
    for (std::size_t i = 0; i + 1 < controls.size(); ++i) {
        if (controls[i].def.kind == ControlKind::Prompt && controls[i].widget && controls[i + 1].widget) {
            static_cast<QLabel*>(controls[i].widget.data())->setBuddy(controls[i + 1].widget);
        }
    }
    // Sheets and panels are backgrounds: whatever lies over them stays visible.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        if (it->widget && (it->def.kind == ControlKind::Sheet || it->def.kind == ControlKind::Panel)) {
            it->widget->lower();
        }
    }
    for (auto& control : controls) {
        if (control.widget) {
            control.widget->setEnabled(control.enabled);
            applyVisibility(control);
            control.widget->installEventFilter(&bridge);
            for (QWidget* child : control.widget->findChildren<QWidget*>()) {
                child->installEventFilter(&bridge);
            }
        }
    }
    if (std::any_of(controls.begin(), controls.end(),
                    [](const ControlState& c) { return c.widget && c.def.kind == ControlKind::Sheet; })) {
        for (const auto& [sequence, step] : {std::pair(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1),
                                             std::pair(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1)}) {
            auto* shortcut = new QShortcut(sequence, root);
            shortcut->setContext(Qt::WindowShortcut);
            QObject::connect(shortcut, &QShortcut::activated, root, [this, step] { turnTab(step); });
        }
    }
    top->installEventFilter(&bridge);
    if (root != top) {
        root->installEventFilter(&bridge);
    }
    if (sub) {
        sub->adjustSize();
        if (def.resizable) {
            sub->setMinimumSize(sub->size());
        }
    }
}

void Window::Impl::place(ControlState& control) {
    const ControlDef& def = control.def;
    QWidget* widget = control.widget;
    const QFontMetrics metrics(widget->font());
    int width = def.width == Auto ? -1 : owner.pixelsX(def.width);
    int height = def.height == Auto ? -1 : owner.pixelsY(def.height);
    if (width < 0) {
        if (control.picture) {
            width = metrics.horizontalAdvance(QString(control.picture->width(), '0')) + 10;
        } else {
            width = widget->sizeHint().width();
        }
    }
    if (height < 0) {
        height = def.kind == ControlKind::Entry ? metrics.height() + 6 : widget->sizeHint().height();
    }
    control.designed = QRect(owner.pixelsX(def.x), owner.pixelsY(def.y), width, height);
    widget->setGeometry(control.designed);
}

void Window::Impl::buildControl(ControlState& control) {
    const ControlDef& def = control.def;
    const QString text = QString::fromStdString(def.text);
    QWidget* widget = nullptr;
    switch (def.kind) {
    case ControlKind::Text:
    case ControlKind::Prompt: {
        auto* label = new QLabel(text, root);
        if (def.kind == ControlKind::Text) {
            label->setTextFormat(Qt::PlainText);
        }
        if (def.flags & flags::Centered) {
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        }
        QFont font = label->font();
        font.setBold(def.flags & flags::Bold);
        font.setItalic(def.flags & flags::Italic);
        label->setFont(font);
        widget = label;
        break;
    }
    case ControlKind::Display: {
        auto* label = new QLabel(root);
        label->setTextFormat(Qt::PlainText);
        const bool number = control.picture && control.picture->kind() == Picture::Kind::Number;
        label->setAlignment((number || (def.flags & flags::Right) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        widget = label;
        break;
    }
    case ControlKind::Entry: {
        auto* edit = new QLineEdit(root);
        if (control.picture) {
            edit->setValidator(new PictureFilter(*control.picture, edit));
        }
        if (def.flags & flags::Right) {
            edit->setAlignment(Qt::AlignRight);
        }
        edit->setReadOnly(def.flags & flags::ReadOnly);
        widget = edit;
        break;
    }
    case ControlKind::Button: {
        auto* button = new QPushButton(text, root);
        button->setAutoDefault(false);
        button->setDefault(control.number == defaultButton);
        const int number = control.number;
        QObject::connect(button, &QPushButton::clicked, root, [this, number] {
            const auto* pressed = state(number);
            if (pressed && pressed->standard) {
                runStandard(pressed->standard);
            } else {
                post(event::Accepted, number);
            }
        });
        widget = button;
        break;
    }
    case ControlKind::List: {
        const int number = control.number;
        auto columns = parseListFormat(def.text).value_or(std::vector<ListColumn>{});
        widget = new ListBox(
            std::move(columns), unitX, [this, number](int kind, int key) { post(kind, number, key); }, root);
        break;
    }
    case ControlKind::Sheet: {
        auto* tabs = new QTabWidget(root);
        const int number = control.number;
        const std::size_t index = byNumber[number];
        for (const auto& other : controls) {
            if (other.def.kind == ControlKind::Tab && other.sheet == number) {
                tabs->addTab(new QWidget, QString::fromStdString(other.def.text));
            }
        }
        QObject::connect(tabs, &QTabWidget::currentChanged, root, [this, index, number] {
            tabChanged(index);
            post(event::NewSelection, number);
        });
        widget = tabs;
        break;
    }
    case ControlKind::Panel: {
        auto* panel = new QFrame(root);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(def.bevel < 0 ? QFrame::Sunken : QFrame::Raised);
        panel->setLineWidth(std::clamp(std::abs(def.bevel), 1, 2));
        panel->setMidLineWidth(std::abs(def.innerBevel));
        widget = panel;
        break;
    }
    case ControlKind::Image: {
        auto* image = new QLabel(root);
        image->setAlignment(Qt::AlignCenter);
        const QSize size(owner.pixelsX(def.width), owner.pixelsY(def.height));
        image->setPixmap(QIcon(QString::fromStdString(def.icon)).pixmap(size));
        widget = image;
        break;
    }
    case ControlKind::Tab:
    case ControlKind::Menu:
    case ControlKind::Item:
    case ControlKind::Separator:
    case ControlKind::ToolButton:
        return; // built with their sheet, or with the frame
    }
    if (!def.tip.empty()) {
        widget->setToolTip(QString::fromStdString(def.tip));
    }
    control.widget = widget;
    place(control);
}

void Window::Impl::buildFrame() {
    const WindowDef& def = owner.m_definition;
    mainWindow = new QMainWindow;
    mainWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    mdi = new QMdiArea(mainWindow);
    QObject::connect(mdi, &QMdiArea::subWindowActivated, mdi, [](QMdiSubWindow* sub) { childActivated(sub); });
    // Windows that do not fit scroll the working area; they never push the frame itself wider.
    mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mainWindow->setCentralWidget(mdi);
    QObject::connect(mdi, &QMdiArea::subWindowActivated, mainWindow, [this](QMdiSubWindow*) { activated(); });
    root = mainWindow;
    top = mainWindow;
    mainWindow->setFont(windowFont(def));

    std::map<std::string, QMenu*> menus;
    for (auto& control : controls) {
        const ControlDef& item = control.def;
        const QString text = QString::fromStdString(item.text);
        const int number = control.number;
        if (item.kind == ControlKind::Menu) {
            QMenu* menu = mainWindow->menuBar()->addMenu(text);
            menu->menuAction()->setStatusTip(QString::fromStdString(item.message));
            menus[item.use] = menu;
            control.action = menu->menuAction();
            if (control.standard == standard::WindowList) {
                QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
                    for (QAction* listed : menu->actions()) {
                        if (listed->property("windowList").toBool()) {
                            menu->removeAction(listed);
                            delete listed;
                        }
                    }
                    const auto windows = mdi->subWindowList();
                    if (!windows.isEmpty()) {
                        menu->addSeparator()->setProperty("windowList", true);
                    }
                    int n = 1;
                    for (QMdiSubWindow* window : windows) {
                        QAction* action = menu->addAction(QString("&%1 %2").arg(n++).arg(window->windowTitle()));
                        action->setProperty("windowList", true);
                        action->setCheckable(true);
                        action->setChecked(window == mdi->activeSubWindow());
                        QObject::connect(action, &QAction::triggered, mdi, [this, window] {
                            mdi->setActiveSubWindow(window);
                            Window::workedIn(window->widget());
                        });
                    }
                });
            }
        } else if (item.kind == ControlKind::Item || item.kind == ControlKind::Separator) {
            QMenu* menu = menus[item.parent];
            if (!menu) {
                continue;
            }
            if (item.kind == ControlKind::Separator) {
                control.action = menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(text);
            action->setStatusTip(QString::fromStdString(item.message));
            action->setEnabled(control.enabled);
            control.action = action;
            QObject::connect(action, &QAction::triggered, mainWindow, [this, number] {
                const auto* chosen = state(number);
                if (chosen && chosen->standard) {
                    // The menu took the keys from the window the user works in; after a command that
                    // acts on it (not one that opens a window of its own) they go back there.
                    const int action = chosen->standard;
                    const bool actsOnIt = action == standard::Cut || action == standard::Copy ||
                                          action == standard::Paste || action == standard::Tile ||
                                          action == standard::Cascade || action == standard::ArrangeIcons;
                    QPointer<QWidget> working;
                    if (Window* window = actsOnIt ? Window::activeProcedureWindow() : nullptr) {
                        working = window->m_impl->root;
                    }
                    runStandard(action);
                    if (Window* back = Window::of(working)) {
                        back->bringForward();
                    }
                } else {
                    post(event::Accepted, number);
                }
            });
        }
    }

    QToolBar* toolbar = nullptr;
    QWidget* strip = nullptr;
    for (auto& control : controls) {
        if (control.def.kind != ControlKind::ToolButton) {
            continue;
        }
        if (!toolbar) {
            toolbar = mainWindow->addToolBar("Toolbar");
            toolbar->setMovable(false);
            toolbar->setFloatable(false);
            toolbar->toggleViewAction()->setVisible(false);
            // The strip is the toolbar, 22 units high: none of the toolkit's margins around it.
            toolbar->setContentsMargins(0, 0, 0, 0);
            toolbar->layout()->setContentsMargins(0, 0, 0, 0);
            toolbar->layout()->setSpacing(0);
            strip = new QWidget(toolbar);
            strip->setFixedHeight(owner.pixelsY(22));
            strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            toolbar->addWidget(strip);
        }
        auto* button = new QToolButton(strip);
        button->setIcon(QIcon(QString::fromStdString(control.def.icon)));
        button->setToolTip(QString::fromStdString(control.def.tip));
        button->setAutoRaise(true);
        button->setGeometry(owner.pixelsX(control.def.x), owner.pixelsY(control.def.y),
                            owner.pixelsX(control.def.width), owner.pixelsY(control.def.height));
        button->setIconSize(QSize(owner.pixelsY(control.def.height) - 6, owner.pixelsY(control.def.height) - 6));
        button->setEnabled(control.enabled);
        button->setFocusPolicy(Qt::NoFocus);
        const int number = control.number;
        QObject::connect(button, &QToolButton::clicked, mainWindow, [this, number] {
            // A click on the toolbar makes the frame active; the keyboard goes back to the window the
            // press is for, on the control that had it.
            handBackAfterPress(Window::activeProcedureWindow());
            post(event::Accepted, number);
        });
        control.widget = button;
        // As wide as its buttons reach, and no wider, so that it never sets the frame's width.
        strip->setMinimumWidth(std::max(strip->minimumWidth(), button->geometry().right() + 1));
    }

    addStandardKeys();

    statusBar = mainWindow->statusBar();
    for (std::size_t zone = 1; zone < def.statusZones.size(); ++zone) {
        auto* label = new QLabel(statusBar);
        label->setFixedWidth(owner.pixelsX(def.statusZones[zone]));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        statusBar->addPermanentWidget(label);
    }
    // The designed size is the frame's working area, inside its menu bar, toolbar and status bar.
    const int chrome = mainWindow->menuBar()->sizeHint().height() + (toolbar ? toolbar->sizeHint().height() : 0) +
                       statusBar->sizeHint().height();
    mainWindow->resize(owner.pixelsX(def.width), owner.pixelsY(def.height) + chrome);
}

void Window::Impl::runStandard(int action) {
    Window* host = Window::frame();
    QMdiArea* area = host ? host->m_impl->mdi : nullptr;
    // The entry the user works in, even when choosing from the menu has taken the focus away from it;
    // not when the focus is on another control (Ctrl+C in a list).
    QWidget* focused = QApplication::focusWidget();
    QLineEdit* edit = qobject_cast<QLineEdit*>(focused);
    const auto windows = Window::openWindows();
    const bool onControl = std::any_of(windows.begin(), windows.end(),
                                       [focused](Window* w) { return w->m_impl->stateOf(focused) != nullptr; });
    if (!edit && !onControl && lastEntry && Window::of(lastEntry) && lastEntry->isVisible() && lastEntry->isEnabled()) {
        edit = lastEntry;
    }
    // The list the user works in, in the same way: Copy takes its highlighted row.
    ListBox* list = nullptr;
    for (QWidget* widget = QApplication::focusWidget(); widget && !list; widget = widget->parentWidget()) {
        list = dynamic_cast<ListBox*>(widget);
    }
    if (!list && !qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        list = dynamic_cast<ListBox*>(lastControl.data());
        list = list && Window::of(list) && list->isVisible() ? list : nullptr;
    }
    if (list) {
        edit = nullptr; // an entry worked in before the list is not the one meant
    }
    switch (action) {
    case standard::CloseFrame:
        if (host) {
            host->m_impl->post(event::CloseWindow);
        }
        break;
    case standard::PrintSetup:
        openPrintSetup();
        break;
    case standard::Cut:
        if (edit) {
            edit->cut();
        }
        break;
    case standard::Copy:
        if (list) {
            list->copyHighlighted();
        } else if (edit) {
            edit->copy();
        }
        break;
    case standard::Paste:
        if (edit) {
            edit->paste();
        }
        break;
    case standard::Tile:
        if (area) {
            area->tileSubWindows();
        }
        break;
    case standard::Cascade:
        if (area) {
            area->cascadeSubWindows();
        }
        break;
    case standard::ArrangeIcons:
        if (area) {
            // Minimised windows line up along the bottom of the frame, left to right.
            int x = 0;
            for (QMdiSubWindow* window : area->subWindowList()) {
                if (window->isMinimized()) {
                    window->move(x, area->viewport()->height() - window->height());
                    x += window->width();
                }
            }
        }
        break;
    case standard::HelpContents:
    case standard::HelpOnHelp:
    case standard::HelpSearch:
        showHelp(action, {});
        break;
    case standard::Help:
        showHelp(action, owner.m_definition.help);
        break;
    default:
        break;
    }
}

} // namespace runtime
