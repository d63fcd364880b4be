// SPDX-License-Identifier: GPL-3.0-or-later
// Building a window's widgets from its definition: the window, then one builder per kind of control.
#include "core/Fields.h"
#include "gui/Accessibility.h"
#include "gui/Banded.h"
#include "gui/Events.h"
#include "gui/ListBox.h"
#include "gui/WindowImpl.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QValidator>
#include <algorithm>

namespace runtime {
namespace {

// Turns a window's definition into live Qt widgets. The build measures the font into dialog units,
// makes the shell for the window's kind, gives it a title and size, then sends the controls
// through buildControl, which picks a builder and places the result. The passes after that need
// finished widgets: they pair prompts with their controls, settle the stacking and install the
// event bridge. The builders share root as parent and the units as scale, so both must exist
// before the first control. Signals carry control numbers back to the window, where a press
// becomes a posted event or a platform action.
QFont windowFont(const WindowDef& def) {
    // A font the system lacks falls back to the desktop's sans font at the same size.
    QFont font = QFontDatabase::families().contains(QString::fromStdString(def.font))
                     ? QFont(QString::fromStdString(def.font))
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(def.fontSize);
    // Two weights are told apart: 700 and above is bold, so 400 and 600 both come out normal.
    font.setWeight(def.fontWeight >= 700 ? QFont::Bold : QFont::Normal);
    return font;
}

} // namespace

namespace {

// An entry takes, as it is typed or pasted, only what its picture may hold: a text its number of
// characters (Unicode code points: an emoji is one, not the toolkit's two units), a date or a number
// only the characters it is written with, and no entry a control character. What does not fit is
// refused whole, never cut inside a character nor stripped of its controls, with a beep, and the
// status bar says why.
class PictureFilter final : public QValidator {
public:
    PictureFilter(std::optional<Picture> picture, QObject* parent)
        : QValidator(parent), m_picture(std::move(picture)) {}
    State validate(QString& input, int&) const override {
        const std::string text = input.toStdString();
        // Without a picture the text is refused for control characters alone. The answer is never
        // Intermediate, so a half-typed value counts as acceptable here and does not hold back the
        // line edit's Return signal.
        if (m_picture ? m_picture->mayType(text) : !utf8::hasControl(text)) {
            return Acceptable;
        }
        QApplication::beep();
        Window::showStatus(m_picture ? m_picture->refusal(text) : NoControls);
        // Invalid makes the line edit keep the text it had before the keystroke or paste.
        return Invalid;
    }

private:
    std::optional<Picture> m_picture;
};

} // namespace

void Window::Impl::build() {
    const WindowDef& def = owner.m_definition;
    const QFont font = windowFont(def);
    // Comes before the controls are built, since buildList hands unitX on to its list box.
    setUnits(font);
    switch (def.kind) {
    case WindowKind::Frame:
        buildFrame(font);
        break;
    case WindowKind::MdiChild:
        buildChild();
        break;
    case WindowKind::Own:
        buildOwn();
        break;
    }
    // The children inherit this font from root. It has to be set before they are built, because
    // place measures their natural sizes in it.
    root->setFont(font);
    showTitleAndIcon();
    if (def.kind != WindowKind::Frame) {
        setDesignedSize();
    }
    for (auto& control : controls) {
        buildControl(control);
    }
    findCaptions();
    describe();
    // Runs after the loop because a prompt is tied to the control behind it in the table, whose
    // widget does not exist while the prompt is being built.
    joinControls();
    addTabKeys();
    top->installEventFilter(&bridge);
    // For a window inside the frame, top is the subwindow around root, and events sent to one do
    // not pass the other's filter. Elsewhere the two can be the same widget.
    if (root != top) {
        root->installEventFilter(&bridge);
    }
    // The subwindow is fitted only now that its content has the designed size; for a resizable
    // window the fitted size, borders included, becomes the smallest one.
    if (sub) {
        sub->adjustSize();
        if (def.resizable) {
            sub->setMinimumSize(sub->size());
        }
    }
}

void Window::Impl::setUnits(const QFont& font) {
    // Dialog units as the dialog base units are taken: the average width of the 52 letters, and the
    // font's height.
    const QFontMetricsF metrics(font);
    // A horizontal unit is a quarter of the average letter width, a vertical one an eighth of the
    // height. If the letters measure 312 pixels, the average is 6 and unitX is 1.5; a height of 16
    // gives a unitY of 2. Fractions are kept so that rounding does not add up over a wide window.
    unitX = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0 / 4.0;
    unitY = metrics.height() / 8.0;
}

void Window::Impl::buildChild() {
    const WindowDef& def = owner.m_definition;
    Window* host = Window::frame();
    root = new QWidget;
    sub = host && host->m_impl->mdi ? host->m_impl->mdi->addSubWindow(root) : nullptr;
    // With no frame, or a frame without an area, the window stands alone: root is its own top and
    // sub stays null, which later steps test for.
    if (!sub) {
        top = root;
        return;
    }
    Qt::WindowFlags windowFlags = Qt::SubWindow;
    if (!def.titleBar) {
        windowFlags |= Qt::FramelessWindowHint;
    } else {
        windowFlags |= Qt::WindowTitleHint;
        // The system menu counts only under a title bar, and it brings the close, minimise and
        // maximise buttons with it.
        if (def.systemMenu) {
            windowFlags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint;
        }
    }
    sub->setWindowFlags(windowFlags);
    // The area marks a subwindow it creates for deletion on close. That is turned off because
    // Window::close deletes top itself.
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    top = sub;
}

void Window::Impl::buildOwn() {
    Window* host = Window::frame();
    QWidget* parent = host ? host->m_impl->top.data() : nullptr;
    // A close box always, a system menu where the window has one, never a minimise or maximise box:
    // the window manager is told exactly which, so that none of its own are added.
    Qt::WindowFlags windowFlags =
        Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;
    if (owner.m_definition.systemMenu) {
        windowFlags |= Qt::WindowSystemMenuHint;
    }
    // The window flags keep this a top-level window although it has a parent; as a child of the
    // frame it is also destroyed with it. Without a frame the parent is null.
    root = new QWidget(parent, windowFlags);
    setAccessibleRole(root, QAccessible::Dialog);
    top = root;
}

void Window::Impl::showTitleAndIcon() {
    const WindowDef& def = owner.m_definition;
    top->setWindowTitle(QString::fromStdString(def.title));
    root->setWindowTitle(QString::fromStdString(def.title));
    if (def.icon.empty()) {
        return;
    }
    const QIcon icon(QString::fromStdString(def.icon));
    // The frame's icon is set for the whole application, so windows that name none show it too.
    if (def.kind == WindowKind::Frame) {
        QApplication::setWindowIcon(icon);
    } else {
        top->setWindowIcon(icon);
    }
}

void Window::Impl::setDesignedSize() {
    const WindowDef& def = owner.m_definition;
    // The size is given to root, not top, so the definition's width and height describe the
    // content without the subwindow's borders.
    const QSize designed(owner.pixelsX(def.width), owner.pixelsY(def.height));
    root->resize(designed);
    if (def.resizable) {
        root->setMinimumSize(designed);
    } else {
        root->setFixedSize(designed);
    }
}

void Window::Impl::joinControls() {
    // Prompts label the control that follows them; Alt and the access key go there.
    for (std::size_t i = 0; i + 1 < controls.size(); ++i) {
        // Only the direct neighbour in the table counts: a prompt followed by an entry without a
        // widget, such as a tab, gets no buddy. The cast holds because buildControl makes prompts
        // with buildText, which returns a QLabel.
        if (controls[i].def.kind == ControlKind::Prompt && controls[i].widget && controls[i + 1].widget) {
            static_cast<QLabel*>(controls[i].widget.data())->setBuddy(controls[i + 1].widget);
        }
    }
    // Sheets and panels are backgrounds: whatever lies over them stays visible.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        // Each lower() puts a widget beneath all its siblings, so walking backwards leaves the
        // first background at the very bottom. For a sheet, panel A and panel B in that order, B
        // goes down first and the sheet last, giving sheet, A, B from the bottom up.
        if (it->widget && (it->def.kind == ControlKind::Sheet || it->def.kind == ControlKind::Panel)) {
            it->widget->lower();
        }
    }
    for (auto& control : controls) {
        if (control.widget) {
            control.widget->setEnabled(control.enabled);
            applyVisibility(control);
            control.widget->installEventFilter(&bridge);
            // A composite control's inner widgets receive their own events, which a filter on the
            // outer widget would not see.
            for (QWidget* child : control.widget->findChildren<QWidget*>()) {
                child->installEventFilter(&bridge);
            }
        }
    }
}

void Window::Impl::addTabKeys() {
    if (std::none_of(controls.begin(), controls.end(),
                     [](const ControlState& c) { return c.widget && c.def.kind == ControlKind::Sheet; })) {
        return;
    }
    for (const auto& [sequence, step] : {std::pair(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1),
                                         std::pair(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1)}) {
        // Being children of root, the shortcuts go when the window's widgets are deleted and are
        // made anew by the next build.
        auto* shortcut = new QShortcut(sequence, root);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, root, [this, step] { turnTab(step); });
    }
}

// Sets a control's geometry in pixels; control.widget must already be set. A width or height of
// Auto is replaced by a natural size, and the result is kept in designed.
void Window::Impl::place(ControlState& control) {
    const ControlDef& def = control.def;
    QWidget* widget = control.widget;
    const QFontMetrics metrics(widget->font());
    int width = def.width == Auto ? -1 : owner.pixelsX(def.width);
    int height = def.height == Auto ? -1 : owner.pixelsY(def.height);
    if (width < 0) {
        if (control.picture) {
            // Room for as many zeros as the picture is wide, plus 10 pixels: a picture of width 8
            // with 7-pixel digits gives 66.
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
    QWidget* widget = nullptr;
    switch (control.def.kind) {
    case ControlKind::Text:
    case ControlKind::Prompt:
        widget = buildText(control);
        break;
    case ControlKind::Display:
        widget = buildDisplay(control);
        break;
    case ControlKind::Entry:
        widget = buildEntry(control);
        break;
    case ControlKind::Button:
        widget = buildButton(control);
        break;
    case ControlKind::List:
        widget = buildList(control);
        break;
    case ControlKind::Sheet:
        widget = buildSheet(control);
        break;
    case ControlKind::Panel:
        widget = buildPanel(control);
        break;
    case ControlKind::Image:
        widget = buildImage(control);
        break;
    case ControlKind::Tab:
    case ControlKind::Menu:
    case ControlKind::Item:
    case ControlKind::Separator:
    case ControlKind::ToolButton:
        // Their widget stays null, which is why the later passes test it before use.
        return; // built with their sheet, or with the frame
    }
    if (!control.def.tip.empty()) {
        widget->setToolTip(QString::fromStdString(control.def.tip));
    }
    // Stored before place, which reads the widget from the control.
    control.widget = widget;
    place(control);
}

QWidget* Window::Impl::buildText(const ControlState& control) {
    const ControlDef& def = control.def;
    auto* label = new QLabel(QString::fromStdString(def.text), root);
    if (def.kind == ControlKind::Text) {
        // Keeps a caption that looks like markup from being read as rich text.
        label->setTextFormat(Qt::PlainText);
    }
    if (def.flags & flags::Centered) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    QFont font = label->font();
    font.setBold(def.flags & flags::Bold);
    font.setItalic(def.flags & flags::Italic);
    label->setFont(font);
    return label;
}

QWidget* Window::Impl::buildDisplay(const ControlState& control) {
    auto* label = new QLabel(root);
    label->setTextFormat(Qt::PlainText);
    // A number is right-aligned by its picture alone; other displays need the Right flag.
    const bool number = control.picture && control.picture->kind() == Picture::Kind::Number;
    label->setAlignment((number || (control.def.flags & flags::Right) ? Qt::AlignRight : Qt::AlignLeft) |
                        Qt::AlignVCenter);
    return label;
}

QWidget* Window::Impl::buildEntry(const ControlState& control) {
    auto* edit = new QLineEdit(root);
    // The filter holds its own copy of the picture, and the edit owns the filter.
    edit->setValidator(new PictureFilter(control.picture, edit));
    if (control.def.flags & flags::Right) {
        edit->setAlignment(Qt::AlignRight);
    }
    edit->setReadOnly(control.def.flags & flags::ReadOnly);
    return edit;
}

QWidget* Window::Impl::buildButton(const ControlState& control) {
    auto* button = new QPushButton(QString::fromStdString(control.def.text), root);
    // Stops a button from turning into the default one when it takes the focus; the mark stays
    // with the control numbered defaultButton.
    button->setAutoDefault(false);
    button->setDefault(control.number == defaultButton);
    QObject::connect(button, &QPushButton::clicked, root, [this, number = control.number] { buttonPressed(number); });
    return button;
}

void Window::Impl::buttonPressed(int control) {
    const auto* pressed = state(control);
    // A nonzero standard action runs directly and no Accepted event is posted. With zero, or a
    // number that has no state, the event goes out.
    if (pressed && pressed->standard) {
        runStandard(pressed->standard);
    } else {
        post(event::Accepted, control);
    }
}

QWidget* Window::Impl::buildList(const ControlState& control) {
    const int number = control.number;
    // A list keeps its column format in the text field; a format that does not parse gives a list
    // without columns.
    auto columns = parseListFormat(control.def.text).value_or(std::vector<ListColumn>{});
    return new ListBox(
        std::move(columns), unitX, [this, number](int kind, int key) { post(kind, number, key); }, root);
}

QWidget* Window::Impl::buildSheet(const ControlState& control) {
    auto* tabs = new SheetWidget(root);
    const int number = control.number;
    const std::size_t index = byNumber[number];
    for (const auto& other : controls) {
        if (other.def.kind == ControlKind::Tab && other.sheet == number) {
            // The pages stay empty: the controls of a tab are children of root lying over the
            // sheet, shown or hidden from outside it.
            tabs->addTab(new QWidget, QString::fromStdString(other.def.text));
        }
    }
    // Connected after the tabs are added, because adding the first one moves the current index
    // from -1 to 0 and would signal a change while controls are still being built. Window::open
    // calls tabChanged for each sheet instead.
    QObject::connect(tabs, &QTabWidget::currentChanged, root, [this, index, number] {
        tabChanged(index);
        post(event::NewSelection, number);
    });
    return tabs;
}

QWidget* Window::Impl::buildPanel(const ControlState& control) {
    auto* panel = new QFrame(root);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(control.def.bevel < 0 ? QFrame::Sunken : QFrame::Raised);
    // The edge is one or two pixels wide: a bevel of 0 still gives 1, and -3 gives 2.
    panel->setLineWidth(std::clamp(std::abs(control.def.bevel), 1, 2));
    panel->setMidLineWidth(std::abs(control.def.innerBevel));
    return panel;
}

QWidget* Window::Impl::buildImage(const ControlState& control) {
    auto* image = new QLabel(root);
    image->setAlignment(Qt::AlignCenter);
    const QSize size(owner.pixelsX(control.def.width), owner.pixelsY(control.def.height));
    // An icon may return a smaller pixmap than asked for; the centred alignment then leaves it in
    // the middle.
    image->setPixmap(QIcon(QString::fromStdString(control.def.icon)).pixmap(size));
    return image;
}

} // namespace runtime
