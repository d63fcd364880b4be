// SPDX-License-Identifier: GPL-3.0-or-later
// The inside of a window, shared by the files that build and run it.
#pragma once

#include "gui/Window.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <map>
#include <optional>
#include <set>

class QFocusEvent;
class QFont;
class QKeyEvent;
class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QStatusBar;
class QTimer;
class QTabWidget;
class QLineEdit;
class QEvent;
class QMenu;
class QMouseEvent;
class QToolBar;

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

// Turns Qt's input on a window's widgets into events for the window's thread: one handler per kind of
// Qt event; each returns true when the event goes no further.
class WindowBridge : public QObject {
public:
    explicit WindowBridge(Window::Impl& impl) : m_impl(impl) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool closeAsked(QObject* watched, QEvent& event);
    bool keyPressed(QObject* watched, const QKeyEvent& key);
    bool mousePressed(QObject* watched, const QMouseEvent& mouse, bool doubleClick);
    void focusIn(QObject* watched);
    void focusOut(QObject* watched, const QFocusEvent& focus);
    void stateChanged(QObject* watched);
    void windowActivated(QObject* watched);
    void resized(QObject* watched);

    Window::Impl& m_impl;
};

// Which window keeps which waiting, and where the keys go. The rules are carried out in several places
// (the functions named); they are written down once, here.
//
// Modality
// - Every window belongs to the thread that opened it. The frame is never kept waiting.
// - A window of its own, as it opens, disables every other open window of its thread that is not kept
//   waiting already, the frame excepted, and becomes their keeper (Window::open, keeper). Windows of
//   other threads stay usable. Each window kept waiting remembers the control that had its keys
//   (resumeFocus), since disabling takes them away.
// - The progress of a thread's long work keeps the windows of that thread waiting in the same way, and
//   only those (Window::KeptWaiting); while it shows, none of them is the window the user works in. As it
//   goes they are usable again, and the newest comes forward with its keys when the user was in the
//   progress.
// - Message boxes and the program's other dialogs (print setup, file choice) are application-modal:
//   while one is open no other window takes input. A box opens over its thread's working window
//   (Window::workingWindowOf: the newest of its open windows that nothing keeps waiting), else over
//   the active one.
//
// The window the user works in
// - The window last pressed a key or a mouse button in, chosen from the Window menu, opened, or, for a
//   window of its own, activated (worked). Never the frame: it hears the key that pressed a button of
//   a window that has gone. Work in a window ends a notice in the status bar.
// - When the frame's area activates a child by itself, that child is the one worked in, unless the user
//   works in a window of its own or in a child kept waiting by one: the area passes those by on its
//   own, and the choice stays (childActivated).
// - The procedure window the user works in (Window::activeProcedureWindow): the active window of its
//   own; with the frame active, the window worked in (else the area's active child) or the keeper that
//   keeps it waiting, up the chain; none otherwise. The toolbar's presses and F1 are for it, and the
//   Edit and Window menus' commands give the keys back to it.
//
// Who gets the keys
// - A window that opens is the one worked in; the frame and a window of its own come to the front
//   active. Every window but the frame hears GainFocus after OpenWindow (Window::open).
// - A window of its own that closes makes usable again the windows it kept waiting; the newest of them
//   comes forward with the keys on the control that had them, an entry selected whole, as Tab leaves
//   it, so that what is typed next replaces it (Window::close, bringForward(true)).
// - Coming forward (bringForward): a child is made the frame's active one, with the frame activated; a
//   window of its own is raised and activated; the keys go back to the control that had them. While a
//   message box (or another application-modal dialog) is open the window only takes the focus back
//   within itself and stays behind: a box keeps the keys (it takes the activation back from any window
//   activated meanwhile) and, once answered, brings forward the window it was asked from.
// - The frame activated (a click on its toolbar or menu bar, its area's active child changing, the
//   window manager): GainFocus goes to the procedure window the user works in, a window of its own
//   that keeps its browse waiting included, so that the toolbar shows that window's buttons; to the
//   frame only when there is none. Any other window that becomes active hears GainFocus itself
//   (activated).
// - A toolbar press hands the keys straight back to the procedure window it is for; when the window
//   manager activates the frame only after the press (within half a second), that window is brought
//   forward again on the next turn of the event loop, and no GainFocus follows. Work in another window
//   ends the hand-back (handBackAfterPress, activated, worked).
// - A frame menu command that acts on the working window (cut, copy, paste, tile, cascade, arrange
//   icons) gives the keys back to it afterwards; one that opens a window (print setup, help) or closes
//   the frame does not (itemChosen).
// - A list's popup menu (Window::popup) is a popup without parent that has the keys while it is open,
//   its first item highlighted when the keyboard opened it at the highlighted row; its thread waits for
//   the choice by yielding, until the menu has hidden and the choice, if any, has been delivered.
// - A fixed window of its own that a window manager minimises all the same comes back, with the frame,
//   and forward. Maximising or restoring a child leaves the keys on the control the user worked in, and
//   the entry the toolkit moves them from meanwhile is not completed (stateChanged).
//
// Keys within a window (handleKey, focusOut)
// - An alerted key or button goes to the procedure as AlertKey: the control's alerts first, then the
//   window's. Esc in a window of its own presses its Cancel or Close button when that is usable;
//   Ctrl+F4 elsewhere closes the frame's active child as its close box does; Enter presses the button
//   that has the focus, else the default button, completing first the entry that has the focus.
// - Leaving an entry by Tab, Shift+Tab, a click or an access key completes it (Accepted), but a click
//   on the Cancel button does not. Ctrl+Tab and Ctrl+Shift+Tab turn the tabs of a window with a sheet;
//   Ctrl+Q and F1 work from every window of the program; Ctrl+X, C and V are the Edit menu's keys.
struct Window::Impl {
    explicit Impl(Window& window) : owner(window), bridge(*this) {}

    // The window of its own that keeps this one waiting, if any.
    Window* keeper() const;
    // A window of its own opens: the other windows of its thread wait for it.
    void keepThreadWaiting();
    // A window of its own closes: the windows it kept waiting are usable again; the newest of them.
    Window* releaseWaiting();
    // For any keeper, a window of its own or a dialog: the other open windows of the thread that are not
    // kept waiting yet, the frame and except aside, made unusable, each remembering the control that had
    // its keys; their numbers. And those windows made usable again; the newest of them.
    static std::vector<int> keepWaiting(int thread, const Window* except);
    static Window* letGo(std::vector<int>& kept);
    // Kept waiting by a dialog of the program's (Window::KeptWaiting).
    bool keptByDialog() const { return dialogKept.count(owner.m_id) != 0; }
    inline static std::set<int> dialogKept;
    // The user works in this window now.
    void worked();
    void placeOwn();
    void placeChild();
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
    void setUnits(const QFont& font);
    void buildChild();
    void buildOwn();
    void showTitleAndIcon();
    void setDesignedSize();
    // After the controls are built: prompts to what they label, backgrounds lowered, each control's
    // state applied and its input watched.
    void joinControls();
    void addTabKeys();
    void buildControl(ControlState& control);
    // One builder per kind of control; buildControl places the widget each returns.
    QWidget* buildText(const ControlState& control);
    QWidget* buildDisplay(const ControlState& control);
    QWidget* buildEntry(const ControlState& control);
    QWidget* buildButton(const ControlState& control);
    QWidget* buildList(const ControlState& control);
    QWidget* buildSheet(const ControlState& control);
    QWidget* buildPanel(const ControlState& control);
    QWidget* buildImage(const ControlState& control);
    void place(ControlState& control);
    // The frame: its area, menus, toolbar and status bar.
    void buildFrame(const QFont& font);
    void buildMenus();
    void listWindows(QMenu* menu); // the Window menu's list of the frame's windows, as it opens
    QToolBar* buildToolbar();
    void buildStatusBar();
    // What a button press, a menu item and a toolbar press do.
    void buttonPressed(int control);
    void itemChosen(int control);
    void toolPressed(int control);
    void applyVisibility(ControlState& control);
    // Screen readers: each control's caption, found once the controls are placed, and the names read
    // from the captions, the values shown and the tips, again whenever one of them changes (0: all).
    void findCaptions();
    void describe(int control = 0);
    void tabChanged(std::size_t sheet);
    void runStandard(int action);
    // Cut, copy and paste: on the entry the user works in, copy on the list the user works in.
    void runClipboard(int action);
    static void arrangeIcons(QMdiArea* area);
    // The frame's keys of the desktop: Ctrl+X, C and V on the Edit menu's items, Ctrl+Q for Exit, and
    // F1 for the help of the window the user works in, from any window of the program (over a list's popup
    // menu, the help of its commands).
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
