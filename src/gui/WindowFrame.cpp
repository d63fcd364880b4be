// SPDX-License-Identifier: GPL-3.0-or-later
// The frame: its working area, menus, toolbar and status bar, the keys it serves for every window, and
// the platform's own actions of menu items and buttons.
#include "gui/Dialogs.h"
#include "gui/Events.h"
#include "gui/ListBox.h"
#include "gui/WindowImpl.h"

#include <QAction>
#include <QApplication>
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
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

namespace runtime {

void Window::Impl::buildFrame(const QFont& font) {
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
    mainWindow->setFont(font);
    buildMenus();
    QToolBar* toolbar = buildToolbar();
    addStandardKeys();
    buildStatusBar();
    // The designed size is the frame's working area, inside its menu bar, toolbar and status bar.
    const int chrome = mainWindow->menuBar()->sizeHint().height() + (toolbar ? toolbar->sizeHint().height() : 0) +
                       statusBar->sizeHint().height();
    mainWindow->resize(owner.pixelsX(def.width), owner.pixelsY(def.height) + chrome);
}

void Window::Impl::buildMenus() {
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
                QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] { listWindows(menu); });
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
            QObject::connect(action, &QAction::triggered, mainWindow, [this, number] { itemChosen(number); });
        }
    }
}

void Window::Impl::listWindows(QMenu* menu) {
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
}

void Window::Impl::itemChosen(int control) {
    const auto* chosen = state(control);
    if (!chosen || !chosen->standard) {
        post(event::Accepted, control);
        return;
    }
    // The menu took the keys from the window the user works in; after a command that acts on it (not
    // one that opens a window of its own) they go back there.
    const int action = chosen->standard;
    const bool actsOnIt = action == standard::Cut || action == standard::Copy || action == standard::Paste ||
                          action == standard::Tile || action == standard::Cascade || action == standard::ArrangeIcons;
    QPointer<QWidget> working;
    if (Window* window = actsOnIt ? Window::activeProcedureWindow() : nullptr) {
        working = window->m_impl->root;
    }
    runStandard(action);
    if (Window* back = Window::of(working)) {
        back->bringForward();
    }
}

QToolBar* Window::Impl::buildToolbar() {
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
        QObject::connect(button, &QToolButton::clicked, mainWindow,
                         [this, number = control.number] { toolPressed(number); });
        control.widget = button;
        // As wide as its buttons reach, and no wider, so that it never sets the frame's width.
        strip->setMinimumWidth(std::max(strip->minimumWidth(), button->geometry().right() + 1));
    }
    return toolbar;
}

void Window::Impl::toolPressed(int control) {
    // A click on the toolbar makes the frame active; the keyboard goes back to the window the press is
    // for, on the control that had it.
    handBackAfterPress(Window::activeProcedureWindow());
    post(event::Accepted, control);
}

void Window::Impl::buildStatusBar() {
    const WindowDef& def = owner.m_definition;
    statusBar = mainWindow->statusBar();
    for (std::size_t zone = 1; zone < def.statusZones.size(); ++zone) {
        auto* label = new QLabel(statusBar);
        label->setFixedWidth(owner.pixelsX(def.statusZones[zone]));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        statusBar->addPermanentWidget(label);
    }
}

void Window::Impl::addStandardKeys() {
    for (const auto& control : controls) {
        auto* action = qobject_cast<QAction*>(control.action);
        const int key = control.standard == standard::Cut     ? Qt::Key_X
                        : control.standard == standard::Copy  ? Qt::Key_C
                        : control.standard == standard::Paste ? Qt::Key_V
                                                              : 0;
        if (action && key) {
            action->setShortcut(QKeySequence(Qt::CTRL | key));
        }
    }
    const auto everywhere = [this](QKeySequence sequence, auto run) {
        auto* shortcut = new QShortcut(sequence, root);
        shortcut->setContext(Qt::ApplicationShortcut);
        QObject::connect(shortcut, &QShortcut::activated, root, run);
    };
    everywhere(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { runStandard(standard::CloseFrame); });
    everywhere(QKeySequence(Qt::Key_F1), [] {
        // Over a list's popup menu, the topic of its commands; the menu goes, nothing chosen.
        if (QWidget* menu = QApplication::activePopupWidget(); menu && menu->objectName() == "PopupMenu") {
            menu->close();
            showHelp(standard::Help, kListCommandsHelp);
            return;
        }
        const Window* working = Window::activeProcedureWindow();
        const std::string key = working ? working->definition().help : std::string();
        showHelp(key.empty() ? standard::HelpContents : standard::Help, key);
    });
}

void Window::Impl::runStandard(int action) {
    Window* host = Window::frame();
    QMdiArea* area = host ? host->m_impl->mdi : nullptr;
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
    case standard::Copy:
    case standard::Paste:
        runClipboard(action);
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
            arrangeIcons(area);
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

void Window::Impl::runClipboard(int action) {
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
    if (action == standard::Copy && list) {
        list->copyHighlighted();
    } else if (edit && action == standard::Cut) {
        edit->cut();
    } else if (edit && action == standard::Copy) {
        edit->copy();
    } else if (edit && action == standard::Paste) {
        edit->paste();
    }
}

// Minimised windows line up along the bottom of the frame, left to right.
void Window::Impl::arrangeIcons(QMdiArea* area) {
    int x = 0;
    for (QMdiSubWindow* window : area->subWindowList()) {
        if (window->isMinimized()) {
            window->move(x, area->viewport()->height() - window->height());
            x += window->width();
        }
    }
}

} // namespace runtime
