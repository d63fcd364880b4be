// The inside of a window, shared by the files that build and run it.
#pragma once

#include "gui/Window.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <map>
#include <optional>
#include <set>

class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QStatusBar;
class QTimer;
class QTabWidget;
class QLineEdit;
class QEvent;

namespace runtime {

struct ControlState {
    ControlDef def;
    int number = 0;
    QPointer<QWidget> widget;
    QRect designed;            // in pixels, "auto" sizes as the contents asked when the window was built
    QObject* action = nullptr; // a menu item's QAction
    std::optional<Picture> picture;
    int standard = 0;
    bool hidden = false;
    bool enabled = true;
    int tab = 0;         // the index of the tab it lies on, 0 when on none
    int sheet = 0;       // for a tab: the number of its sheet
    int tabIndex = 0;    // for a tab: its place on the sheet, from 0
    int caption = 0;     // the fixed text or prompt that a screen reader reads as its name, 0 when none
    std::string refusal; // for an entry whose text was refused: why, until it is stored
};

// Turns Qt's input on a window's widgets into events for the window's thread.
class WindowBridge : public QObject {
public:
    explicit WindowBridge(Window::Impl& impl) : m_impl(impl) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Window::Impl& m_impl;
};

struct Window::Impl {
    explicit Impl(Window& window) : owner(window), bridge(*this) {}

    // The window of its own that keeps this one waiting, if any.
    Window* keeper() const;
    // The user works in this window now.
    void worked();
    void placeOwn();
    // The frame's area made this child its active one: the user's choice (a click, a key, the Window
    // menu) unless the user works in a window of its own or in a child that waits for one, which
    // the area passes by on its own.
    static void childActivated(QMdiSubWindow* sub);

    Window& owner;
    QPointer<QWidget> root; // holds the controls
    QPointer<QWidget> top;  // the widget that is shown and closed: the frame, a subwindow, a window
    QMainWindow* mainWindow = nullptr;
    QMdiArea* mdi = nullptr;
    QMdiSubWindow* sub = nullptr;
    QStatusBar* statusBar = nullptr;
    int timer = 0; // the clock's timer, 0 when none
    std::vector<ControlState> controls;
    std::map<int, std::size_t> byNumber;
    std::set<int> windowAlerts;
    std::map<int, std::set<int>> controlAlerts;
    std::vector<int> disabledWindows; // windows of the thread kept waiting by this one
    int defaultButton = 0;
    int cancelButton = 0;
    QPointer<QWidget> resumeFocus; // where focus goes back to once a window kept waiting is usable again
    bool open = false;
    bool closing = false;
    bool stateChanging = false;   // maximised or restored; the focus the toolkit moves meanwhile is not the user's
    QPointer<QWidget> stateFocus; // where the focus was before
    double unitX = 1.5, unitY = 1.625;
    WindowBridge bridge;
    // The entry the user last worked in, in any window: the Edit menu's cut, copy and paste act on it
    // when the menu itself has taken the focus.
    inline static QPointer<QLineEdit> lastEntry;
    // The control, of any kind, that last took the focus: Copy takes a list's highlighted row when it is one.
    inline static QPointer<QWidget> lastControl;

    ControlState* state(int number);
    const ControlState* state(int number) const;
    ControlState* stateOf(QObject* widget);
    void post(int kind, int control = 0, int key = 0);
    void build();
    void buildControl(ControlState& control);
    void buildFrame();
    void place(ControlState& control);
    void applyVisibility(ControlState& control);
    // Screen readers: each control's caption, found once the controls are placed, and the names read
    // from the captions, the values shown and the tips, again whenever one of them changes (0: all).
    void findCaptions();
    void describe(int control = 0);
    void tabChanged(std::size_t sheet);
    void runStandard(int action);
    // The frame's keys of the desktop: Ctrl+X, C and V on the Edit menu's items, Ctrl+Q for Exit, and
    // F1 for the help of the window the user works in, from any window of the program.
    void addStandardKeys();
    bool handleKey(QObject* watched, int code, bool isEnter);
    void turnTab(int step);
    static void showStatus(const std::string& message);
    static inline bool notice = false; // a notice is in the status bar; a control's message waits
    // The window became active; frameActivated: the frame itself, not a window inside it.
    void activated(bool frameActivated = false);
    // With wholeEntry, an entry that gets the keys back is selected whole, as Tab leaves it: the user
    // comes back from a window this one waited for, and types the entry's value anew.
    void bringForward(bool wholeEntry = false);
    // A press on the frame's toolbar is for this window: the frame made active by that click, even
    // late, hands the keys back to it.
    static void handBackAfterPress(Window* working);
    inline static int handBackTo = 0;             // the window a toolbar press was for; 0 once another is chosen
    inline static std::int64_t handBackUntil = 0; // until when, in milliseconds of the steady clock
};

} // namespace runtime
