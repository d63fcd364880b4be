// SPDX-License-Identifier: GPL-3.0-or-later
// The program's accessible interfaces. The toolkit's own ones say that a plain widget has the focus
// when the widget it hands the focus to has it, and that the current tab of a tab bar has the focus
// wherever the focus is: a screen reader then hears of several focused controls at once. Plain
// widgets, the windows inside the frame and tab bars get interfaces here that report the focus only
// where it is.
#include "gui/Accessibility.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <map>
#include <vector>

namespace runtime {
namespace {

constexpr const char* kRoleProperty = "tovaskAccessibleRole";

QString withoutAccessKeys(QString text) {
    // "&&" is a plain ampersand; a single "&" marks the access key.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            text.remove(i, 1);
        }
    }
    return text;
}

// A plain widget: a window's root, a container that hands the focus on to a control inside it.
class PlainWidget : public QAccessibleWidget {
public:
    explicit PlainWidget(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}

    QAccessible::Role role() const override {
        const QVariant role = widget()->property(kRoleProperty);
        return role.isValid() ? static_cast<QAccessible::Role>(role.toInt()) : QAccessibleWidget::role();
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.focused = QApplication::focusWidget() == widget();
        return state;
    }
};

// A window inside the frame: named by its title (or by the name the window gives it), with the
// widget it holds as its one child.
class MdiWindow : public QAccessibleWidget {
public:
    explicit MdiWindow(QMdiSubWindow* window) : QAccessibleWidget(window, QAccessible::Window) {}

    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return widget()->windowTitle();
        }
        return QAccessibleWidget::text(type);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.focused = QApplication::focusWidget() == widget();
        return state;
    }
    int childCount() const override { return held() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && held() ? QAccessible::queryAccessibleInterface(held()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && held() && child->object() == held() ? 0 : -1;
    }

private:
    QWidget* held() const { return static_cast<QMdiSubWindow*>(widget())->widget(); }
};

// One tab of a tab bar, which has no widget of its own.
class Tab : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    Tab(QTabBar* bar, int index) : m_bar(bar), m_index(index) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_bar.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QString text(QAccessible::Text type) const override {
        if (!isValid()) {
            return {};
        }
        switch (type) {
        case QAccessible::Name:
            return withoutAccessKeys(m_bar->tabText(m_index));
        case QAccessible::Description:
            return m_bar->tabToolTip(m_index);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect local = m_bar->tabRect(m_index);
        return QRect(m_bar->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const bool current = m_index == m_bar->currentIndex();
        state.selectable = true;
        state.selected = current;
        state.focusable = m_bar->focusPolicy() != Qt::NoFocus;
        state.focused = current && m_bar->hasFocus();
        state.disabled = !m_bar->isEnabled() || !m_bar->isTabEnabled(m_index);
        state.invisible = !m_bar->isVisible() || !m_bar->isTabVisible(m_index);
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid()) {
            m_bar->setCurrentIndex(m_index);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QTabBar> m_bar;
    int m_index;
};

class TabBar : public QAccessibleWidget {
public:
    explicit TabBar(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    ~TabBar() override {
        for (const auto& [index, id] : m_tabs) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return bar()->count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= bar()->count()) {
            return nullptr;
        }
        if (const auto found = m_tabs.find(index); found != m_tabs.end()) {
            return QAccessible::accessibleInterface(found->second);
        }
        auto* tab = new Tab(bar(), index);
        m_tabs[index] = QAccessible::registerAccessibleInterface(tab);
        return tab;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [index, id] : m_tabs) {
            if (QAccessible::accessibleInterface(id) == child) {
                return index;
            }
        }
        return -1;
    }
    QAccessibleInterface* focusChild() const override {
        return bar()->hasFocus() && bar()->currentIndex() >= 0 ? child(bar()->currentIndex()) : nullptr;
    }
    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return withoutAccessKeys(bar()->tabText(bar()->currentIndex()));
        }
        return QAccessibleWidget::text(type);
    }

private:
    QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }
    mutable std::map<int, QAccessible::Id> m_tabs;
};

// The program: its windows, as the toolkit lists them, and a list's popup menu while it is open. The
// toolkit leaves popups out, so that a screen reader would never learn that one opened or what it
// offers; the frame's menus are reached through its menu bar instead.
class Program : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(popups().size()); }
    QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) {
            return QAccessibleApplication::child(index);
        }
        const auto open = popups();
        const auto at = static_cast<std::size_t>(index - windows);
        return at < open.size() ? QAccessible::queryAccessibleInterface(open[at]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int found = QAccessibleApplication::indexOfChild(child);
        if (found >= 0 || !child) {
            return found;
        }
        const auto open = popups();
        const auto it = std::find(open.begin(), open.end(), child->object());
        return it == open.end() ? -1 : QAccessibleApplication::childCount() + int(it - open.begin());
    }
    QAccessibleInterface* focusChild() const override {
        const auto open = popups();
        return open.empty() ? QAccessibleApplication::focusChild() : QAccessible::queryAccessibleInterface(open.back());
    }

private:
    static std::vector<QWidget*> popups() {
        std::vector<QWidget*> open;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMenu*>(widget) && widget->objectName() == QLatin1String("PopupMenu") &&
                widget->isVisible()) {
                open.push_back(widget);
            }
        }
        return open;
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("QApplication") && object == qApp) {
        return new Program;
    }
    auto* widget = object && object->isWidgetType() ? static_cast<QWidget*>(object) : nullptr;
    if (!widget) {
        return nullptr;
    }
    if (className == QLatin1String("QMdiSubWindow")) {
        return new MdiWindow(static_cast<QMdiSubWindow*>(widget));
    }
    if (className == QLatin1String("QTabBar")) {
        return new TabBar(static_cast<QTabBar*>(widget));
    }
    // A sheet hands the focus to its tab bar; a plain widget (a window's root, a list's frame) to a
    // control inside it.
    if (className == QLatin1String("QTabWidget") ||
        (className == QLatin1String("QWidget") && widget->metaObject() == &QWidget::staticMetaObject)) {
        return new PlainWidget(widget);
    }
    return nullptr;
}

} // namespace

void installAccessibility() {
    static const bool installed = (QAccessible::installFactory(factory), true);
    (void)installed;
}

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

QString captioned(const QString& caption, const QString& value) {
    QString base = withoutAccessKeys(caption).trimmed();
    if (base.isEmpty()) {
        return value;
    }
    if (value.isEmpty()) {
        return base;
    }
    if (base.endsWith(':')) {
        base.chop(1);
    }
    return base + ": " + value;
}

} // namespace runtime
